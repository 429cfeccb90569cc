/*
 * Keeps the transport's state in one record per thread and answers from it whether to go on with a
 * transfer or let the user interface run. The setters and getters need no lock, because a thread
 * reaches only its own record through them; a cancel set on one thread is not seen on another.
 */
#include "MultiPlatClient/TransportHandlerData.h"

#include "MultiPlatClient/CMLTLogger.h"
#include "MultiPlatClient/CommMessages.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/UICallbacks.h"

namespace {
thread_local TransportHandlerData t_HandlerData;
}  // namespace

TransportHandlerData* GetTransportHandlerData() {
    return &t_HandlerData;
}

std::int64_t GetRequestTimeout() {
    return t_HandlerData.lRequestTimeout;
}
void SetRequestTimeout(std::int64_t milliseconds) {
    t_HandlerData.lRequestTimeout = milliseconds;
}
std::int32_t GetLastCommError() {
    return t_HandlerData.iLastCommError;
}
void SetLastCommError(std::int32_t code) {
    t_HandlerData.iLastCommError = code;
}
std::int32_t GetHookArmed() {
    return t_HandlerData.bHookArmed;
}
void SetHookArmed(std::int32_t armed) {
    t_HandlerData.bHookArmed = armed;
}
std::int32_t GetCancelRequested() {
    return t_HandlerData.bCancelRequested;
}
void SetCancelRequested(std::int32_t requested) {
    t_HandlerData.bCancelRequested = requested;
}
std::int64_t GetTransStatusCode() {
    return t_HandlerData.lTransStatusCode;
}
void SetTransStatusCode(std::int64_t code) {
    t_HandlerData.lTransStatusCode = code;
}
void SetServiceHookEnabled(std::int32_t enabled) {
    t_HandlerData.bServiceHookEnabled = enabled;
}
void SetThreadHandlerCode(std::int32_t code) {
    t_HandlerData.iHandlerCode = code;
}

std::int32_t GetThreadHandlerCode() {
    return t_HandlerData.iHandlerCode;
}

void ClearThreadHandlerCode() {
    t_HandlerData.iHandlerCode = 0;
}

// A requested cancel answers at once; otherwise the stop state is asked for only while a progress
// display is active.
int IsTransferCancelled() {
    if (t_HandlerData.bCancelRequested != 0)
        return 1;
    return UIIsProgressActive() != 0 && UIIsProgressStopped() != 0 ? 1 : 0;
}

int CallServerSvcHook() {
    if (t_HandlerData.bServiceHookEnabled == 0)
        return 0;
    // Disarming makes this skip happen once per arming. The cancel flag stays set, so
    // IsTransferCancelled still answers 1, while the next call here goes through to the user
    // interface.
    if (t_HandlerData.bHookArmed == 1 && t_HandlerData.bCancelRequested == 1) {
        t_HandlerData.bHookArmed = 0;
        return 0;
    }
    return UIInServerSvcHook();
}

// The trace is only for a session that was waiting for notifications; the error text is set for
// every service.
void ReportAutomaticLogoff(Comm_server_block* block) {
    if (block->uiCurrentService == kServiceWaitForNotification)
        CMLTLogger::Trace(__FILE__, __LINE__, "%s",
                          "Receive failed, probabely due to unlock/logoff/relogon. SyncWithSession "
                          "is needed.");
    SetCommErrorText(block, kOWBCM040S, block->szServerAddress);
}
