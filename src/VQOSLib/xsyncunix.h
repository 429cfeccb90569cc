// Synchronisation objects of the OS layer: events, mutexes, critical
// sections, semaphores and use-count events, the waits on them, a shared
// resource made of several critical sections and a single-writer /
// multiple-reader lock.
//
// Objects are handles of the object model (xobjectsunix.h) and are closed with
// XCloseObject. Every state change happens under the object lock and writes a
// wake token; waiters sleep in poll() on the sync pipes of the objects.
//
// Failure: creations return null, changes false, waits a wait result (below);
// errno holds the system error. Nothing throws. All functions may be called
// from any thread.
#pragma once

#include "VQOSLib/xobjectsunix.h"

#include <cstdint>

// Result of a wait: 0..count-1 the index of the (first) signalled object.
using XWAITRESULT = uint64_t;
inline constexpr XWAITRESULT XWAIT_FAILED = 0x1000;  // bad arguments or a failed sleep
// 0x1000 + i: the handle at index i is not valid or cannot be waited on.
inline constexpr XWAITRESULT XWAIT_TIMEOUT = 0xFFFFF;
// Time-outs are milliseconds: -1 waits without limit, 0 tests once, values
// below -1 are refused.
inline constexpr int64_t XINFINITE = -1;
inline constexpr int UX_MAX_WAIT_OBJECTS = 8192;
// A semaphore's maximum must be below this.
inline constexpr int64_t UX_SEMAPHORE_LIMIT = 32768;

// ---- events ----------------------------------------------------------------
// An existing named event keeps its state.
XHANDLE XCreateEvent(void* attributes, bool manualReset, bool initialState, const char* name);
bool XSetEvent(XHANDLE event);
// Also takes the wake tokens that are waiting, so waiters do not spin on a
// reset event.
bool XResetEvent(XHANDLE event);

// ---- mutexes ---------------------------------------------------------------
// Not counted: the owner waiting again gets it at once and one release frees
// it. A mutex whose owner thread has ended is taken over by the next caller.
// With ownership asked for and the mutex held by a live thread, the handle is
// returned with errno EEXIST.
XHANDLE XCreateMutex(void* attributes, bool takeOwnership, const char* name);
// A handle on an existing named mutex, or null (errno ENOENT).
XHANDLE XOpenMutex(uint32_t access, bool inherit, const char* name);
// Only the owner (same process and thread) may release; false otherwise.
bool XReleaseMutex(XHANDLE mutex);

// ---- critical sections (counted) ------------------------------------------
struct XCRITICAL_SECTION {
    XHANDLE handle;
    int64_t holder;  // thread holding it through a shared resource, -1 when none
};
XHANDLE XCreateCriticalSection(XCRITICAL_SECTION* section);
void XEnterCriticalSection(XCRITICAL_SECTION* section);
bool XTryEnterCriticalSection(XCRITICAL_SECTION* section);
// Only the owner acts; anybody else changes nothing.
void XLeaveCriticalSection(XCRITICAL_SECTION* section);
void XDeleteCriticalSection(XCRITICAL_SECTION* section);

// ---- semaphores ------------------------------------------------------------
// Refused when initial < 0, initial > maximum or maximum >= 32768. The count
// lives in a private System V semaphore (mode 0600) removed with the last handle.
XHANDLE XCreateSemaphore(void* attributes, int64_t initialCount, int64_t maximumCount,
                         const char* name);
// Refused (false, errno EINVAL) when the count is not above 0, not below the
// maximum, or would raise the semaphore past its maximum.
bool XReleaseSemaphore(XHANDLE semaphore, int64_t releaseCount);

// ---- use-count events ------------------------------------------------------
// Signalled while the use count is 0.
XHANDLE XCreateUseCountEvent();
bool XIncrementUseCountEvent(XHANDLE event);
bool XDecrementUseCountEvent(XHANDLE event);
bool XGetUseCountEventCount(XHANDLE event, int64_t* count);
XWAITRESULT XWaitForUseCountEvent(XHANDLE event, int64_t timeoutMs);
bool XCloseUseCountEvent(XHANDLE event);

// ---- waits -----------------------------------------------------------------
// A wait for all takes every object at once or none: an unsatisfied pass
// changes nothing (no auto-reset signal is lost, no count is taken), and a
// wait for all with time-out 0 succeeds only when all are signalled.
// A wait with time-out 0 reports a free mutex without taking it.
// Thread handles are signalled once the thread has ended; process handles
// can only be waited for alone (XWaitForSingleObject).
XWAITRESULT XWaitForSingleObject(XHANDLE handle, int64_t timeoutMs);
// Differs only for process handles: a child ended by a signal gives 128 plus
// the signal number as exit code, and time-out 0 tests once.
XWAITRESULT XWaitForSingleObjectOrReturn(XHANDLE handle, int64_t timeoutMs);
XWAITRESULT XWaitForMultipleObjects(uint64_t count, const XHANDLE* handles, bool waitAll,
                                    int64_t timeoutMs);
XWAITRESULT uxWaitForMultipleObjects(uint64_t count, const XHANDLE* handles, bool waitAll,
                                     int64_t timeoutMs);

struct XSpecialWaitRecord {
    uint64_t count;
    uint64_t unused;
    XHANDLE* handles;
};
// Copies the handle array into a new record; null when memory is short.
XSpecialWaitRecord* XSpecialWaitForMultipleInit(uint64_t count, const XHANDLE* handles);
XWAITRESULT XSpecialWaitForMultiple(XSpecialWaitRecord* record, bool waitAll, int64_t timeoutMs);
// Frees the record and clears the caller's pointer.
void XSpecialWaitForMultipleCleanup(XSpecialWaitRecord** record);
