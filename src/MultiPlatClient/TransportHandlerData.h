#pragma once
// The transport's handler data: the request time-out that bounds every
// socket wait, the last communication error, the cancel state and the
// service hook switches.
//
// One record per thread (thread_local): each service call runs on its
// caller's thread and reads only what that thread wrote, so the time-outs,
// cancels and last errors of sessions served by different threads of the
// daemon never leak into each other. A record comes into being zeroed, with
// the service hook enabled, at the thread's first use.

#include <cstdint>

class Comm_server_block;

struct TransportHandlerData {
    std::int32_t bHookArmed = 0;
    std::int32_t bCancelRequested = 0;
    std::int64_t lTransStatusCode = 0;
    std::int64_t lRequestTimeout = 0;  // milliseconds
    std::int32_t iHandlerCode = 0;
    std::int32_t iLastCommError = 0;
    std::int32_t bServiceHookEnabled = 1;
};

// Last communication error codes.
enum : std::int32_t {
    COMM_ERROR_TIMEOUT = 501,
    COMM_ERROR_PENDING_READ = 510,
    COMM_ERROR_CONNECT = 516,
    COMM_ERROR_RESET = 532,
};

// The calling thread's record.
TransportHandlerData* GetTransportHandlerData();

std::int64_t GetRequestTimeout();
void SetRequestTimeout(std::int64_t milliseconds);
std::int32_t GetLastCommError();
void SetLastCommError(std::int32_t code);
std::int32_t GetHookArmed();
void SetHookArmed(std::int32_t armed);
std::int32_t GetCancelRequested();
void SetCancelRequested(std::int32_t requested);
std::int64_t GetTransStatusCode();
void SetTransStatusCode(std::int64_t code);
void SetServiceHookEnabled(std::int32_t enabled);
// 1 while a transport operation runs, 0 after.
void SetThreadHandlerCode(std::int32_t code);
std::int32_t GetThreadHandlerCode();
void ClearThreadHandlerCode();

// 1 when a cancel was requested, or the user interface shows a progress
// display that the user stopped.
int IsTransferCancelled();
// Lets the user interface run between network steps (see the slot
// InServerSvcHook); 0 when the hook is off or a cancel is pending.
int CallServerSvcHook();
// Writes the automatic-logoff text into the block.
void ReportAutomaticLogoff(Comm_server_block* block);
