// Threads of the OS layer as waitable handles, the liveness test of a thread
// of this or another process, running a function as an attached thread inside
// a guarded section, and thread-local storage keys.
//
// A thread handle is signalled once its thread has ended, however it ended.
// While a thread runs it holds an exclusive lock on its alive file
//   <objects path>Threads/<pid>-<tid>-~Alive
// so other processes can tell whether it still runs. Thread ids are system
// thread ids (gettid).
//
// Failure: creations return null, the others false or -1, with errno set.
// All functions may be called from any thread. Nothing throws.
#pragma once

#include "VQOSLib/xobjectsunix.h"

#include <sys/types.h>
#include <cstdint>

using XThreadFunction = void* (*)(void* argument);

// Exit code reported while a thread runs.
inline constexpr int64_t X_STILL_ACTIVE = 259;

// Starts `function(argument)` on a new system thread and returns once the
// thread holds its alive-file lock. When the new thread cannot set itself up
// it ends without running the function and the creation fails (null). With
// `closeAtOnce` the handle is closed before returning and the result is not a
// usable handle (only non-null on success).
XHANDLE XCreateThread(void* attributes, XThreadFunction function, void* argument, bool closeAtOnce,
                      void* unused);
XHANDLE uxCreateThread(XThreadFunction function, void* argument);
// Cancels a live thread of this process and stores the exit code. A live
// thread of another process fails with errno 13, an ended one with 22 (the
// exit code is stored in every case).
bool XTerminateThread(XHANDLE thread, int64_t exitCode);
// 259 while the thread is alive, the stored exit code (0 unless
// XTerminateThread stored one) after.
bool XGetThreadExitCode(XHANDLE thread, int64_t* exitCode);
// The calling thread's handle when it was started by XCreateThread, else null.
XHANDLE XGetCurrentThread();
XHANDLE uxGetCurrentThread();

// True while the thread runs. For a thread of this process the system is
// asked directly; for another process the thread's alive-file lock decides.
bool uxIsThreadAlive(pid_t processId, int64_t threadId);

// Runs `function(argument)` on the calling thread as an attached layer thread:
// with an alive file and inside a guarded section. Returns the function's
// result, 0 when a fault ended the section, or errno when the alive file could
// not be locked.
void* XRunAsThread(XThreadFunction function, void* argument);
void* uxRunAsThread(XThreadFunction function, void* argument);
// Creates and locks, or removes, the calling thread's alive file: 0 or errno.
int uxVQOSLibThreadInit();
void uxVQOSLibThreadTerm();
// Starts a plain system thread with default attributes: 0 or an error number.
int uxAttachThread(XThreadFunction function, void* argument, pthread_t* thread);

// ---- thread-local storage -------------------------------------------------
// A new key without destructor, or -1.
int64_t XTlsAlloc();
// A new key whose non-null value `destructor` receives when its thread ends, or -1.
int64_t XTlsAllocWithDestructor(void (*destructor)(void*));
bool XTlsFree(int64_t key);
void* XTlsGetValue(int64_t key);
bool XTlsSetValue(int64_t key, void* value);
