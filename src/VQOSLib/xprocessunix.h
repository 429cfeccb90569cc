// Child processes of the OS layer as waitable handles.
//
// A command line is split with parse_cmdline; its first argument is the
// program path, executed directly (no search of PATH, no shell) with the given
// environment block, or the current environment when none is given.
//
// A child that cannot execute its program is not reported as started: the
// creation returns false (no handle) with errno set to the reason the child
// reported through a close-on-exec status pipe, and the child ends with exit
// code 127 after printing the reason ("exec error: ..." on standard error).
//
// Failure: X functions return false or null with errno. All functions may be
// called from any thread. Nothing throws.
#pragma once

#include "VQOSLib/xobjectsunix.h"
#include "VQOSLib/xsyncunix.h"

#include <sys/types.h>
#include <cstddef>
#include <cstdint>

// Exit code of a child ended because its program could not be executed.
inline constexpr int X_EXEC_FAILED_EXIT = 127;

// Called in the child before the program starts, with the write end of a
// pipe whose contents the creator receives as answer. A non-zero result skips
// the program start (the child then ends with exit code 0).
using XProcessCallback = int (*)(void* context, void* value, int writeEnd);

bool XCreateProcess(const char* commandLine, const char* environmentBlock, void* unused,
                    XHANDLE* process);
// Places *standardOutput on descriptor 1 and *standardError on descriptor 2 of
// the child (either may be null) and closes them there.
bool XCreateProcessWithOutputRedirection(const char* commandLine, const char* environmentBlock,
                                         void* unused, const int* standardError,
                                         const int* standardOutput, XHANDLE* process);
// Runs `callback` in the child (in `folder` when given) and copies what it
// wrote, up to `answerSize` bytes, into `answer`.
bool XCreateProcessWithCallBack(const char* commandLine, const char* environmentBlock,
                                const char* folder, XProcessCallback callback, void* context,
                                void* value, char* answer, size_t answerSize, XHANDLE* process);
bool XCreateProcessWithCallBackAndArgs(char* const* arguments, const char* environmentBlock,
                                       const char* folder, XProcessCallback callback, void* context,
                                       void* value, char* answer, size_t answerSize,
                                       XHANDLE* process);
// Sends the kill signal; true when it was sent.
bool XTerminateProcess(XHANDLE process);
// 259 while the child is known to run, its exit code once a wait saw it end.
bool XGetExitCodeProcess(XHANDLE process, int64_t* exitCode);
// The child's process id, or 0 with errno EINVAL for another handle type.
pid_t XGetProcessId(XHANDLE process);

// The wait behind XWaitForSingleObject (orReturn false) and
// XWaitForSingleObjectOrReturn (orReturn true) for process handles.
// A child ended by a signal gives 128 plus the signal number in both.
XWAITRESULT uxWaitForProcess(XHANDLE process, int64_t timeoutMs, bool orReturn);
