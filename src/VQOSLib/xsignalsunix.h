// Process-wide signal handling and guarded sections of the OS layer.
//
// One global handler is installed for SIGSEGV and SIGABRT, and for SIGINT,
// SIGTERM, SIGHUP and SIGPIPE unless the caller's skip set holds them (never for
// SIGCHLD). On a signal it looks at the calling thread only:
//  - SIGSEGV or SIGABRT inside a guarded section records the signal, its
//    error-number field and the processor context in the section and resumes
//    the thread at the section's saved point (siglongjmp with -1; the signal
//    mask saved by sigsetjmp(buf, 1) comes back, so the signal is not left
//    blocked and the next fault is caught again);
//  - otherwise it calls the thread's slot for the signal when the thread has a
//    handler table, else the process handler; an empty slot or SIG_IGN calls
//    nothing. A real fault outside any section then restores the default
//    action, so the faulting instruction ends the process instead of looping.
// The handler is async-signal-safe: it takes no lock, allocates nothing and
// reads only the calling thread's own records (thread-local pointers that are
// set before the records are used and cleared before they are freed).
//
// Records are per thread: a guarded-section object (several nest, the newest
// counts) and one handler-table object. All live in one process-wide list
// guarded by a mutex (never taken by the signal handler); a thread's records
// are destroyed, wiped, when the thread ends. Functions report failure as an
// error number and leave it in errno; nothing throws.
#pragma once

#include <ucontext.h>
#include <csetjmp>
#include <csignal>
#include <cstdint>

using XSignalHandlerFn = void (*)(int signalNumber);
// Answers whether a section ended by a fault may be closed (0: keep it).
using XExceptionFilterFn = int (*)(int code);
// Receives one line of text (a dump line or a stack frame).
using XExceptionWriterFn = void (*)(const char* text);
using XExceptionCallbackFn = void (*)(void* context, int code);
using XExceptionLoggerFn = void (*)(void* context, int code);

constexpr uint32_t kXExceptionObjectMagic = 543345;
constexpr int kXHandlerTableSlots = 255;
constexpr unsigned kXExceptionGuardedSection = 1;
constexpr unsigned kXExceptionHandlerTable = 2;
// Flags of ux_LeaveGuardedSection.
constexpr unsigned kXLeaveDump = 1;
constexpr unsigned kXLeaveCallThreadHandler = 2;

// What a guarded section keeps.
struct XUserContext {
    uint64_t reserved;
    sigjmp_buf jumpBuffer;    // the caller's armed point, copied at entry
    int32_t signalNumber;     // the signal that ended the section
    int32_t code;             // the error-number field of the signal information
    int32_t contextCaptured;  // 1 when `context` holds the processor context
    ucontext_t context;
    char componentName[256];
};

struct XExceptionObject {
    uint32_t magic;                  // kXExceptionObjectMagic
    pthread_t thread;                // the owner
    uint32_t flags;                  // kXExceptionGuardedSection or kXExceptionHandlerTable
    XUserContext* userContext;       // guarded sections
    XSignalHandlerFn* handlerTable;  // handler tables: kXHandlerTableSlots slots
    XExceptionObject* next;          // the process-wide list
    XExceptionObject* outer;         // the thread's enclosing section, if any
};

struct XVQOSLibProperties;

// The layer's start of signal handling (XInitVQOSLib): ux_InitExceptionHandling
// with the properties' skip set (none without properties).
int XInitExceptionHandling(XSignalHandlerFn handler, const XVQOSLibProperties* properties);
// Copies the skip set (only SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD, SIGABRT
// and SIGSEGV count), makes `handler` the process handler when given and
// installs the global handler. 0 or the first failing installation's errno.
int ux_InitExceptionHandling(XSignalHandlerFn handler, const sigset_t* signalsToSkip);
// No effect: the machinery stays until the process ends.
void XCleanupExceptionHandling();
// Destroys every record of every thread. 0.
int ux_DestroyExceptionHandling();

// Mode 2: the calling thread ignores SIGINT and SIGTERM; any other mode sets its
// slots for SIGSEGV, SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGPIPE and SIGABRT to
// `handler`. 0 or an error number.
int XSetSignalsHandling(int mode, XSignalHandlerFn handler);
// Sets one slot of the calling thread's table (created on first use). Signal
// numbers outside 0..254 give EINVAL and change nothing.
int ux_SetLocalSignalHandler(int signalNumber, XSignalHandlerFn handler);

// Opens a guarded section for the calling thread at `jumpBuffer`, which the
// caller has just armed with sigsetjmp(jumpBuffer, 1) in a frame that stays
// live until the section ends. 0, or ENOMEM with nothing registered.
int ux_EnterGuardedSection(const char* componentName, const sigjmp_buf jumpBuffer);
// Ends the calling thread's newest section normally. 0, or ENOENT without one.
int ux_DestroyGuardedSection(const char* componentName);
// After a fault ended the section (sigsetjmp returned non-zero), in this order:
// calls `callback`(context, code); asks `filter`(code) and returns 0 keeping
// the section when it answers 0; dumps the section through `writer` with flags
// kXLeaveDump; destroys the section; with kXLeaveCallThreadHandler calls the
// thread's slot for the recorded signal; jumps to `continueAt` when given.
// Returns the recorded signal number, or 0 (errno 0) when the thread has no
// section.
int ux_LeaveGuardedSection(const char* componentName, XExceptionFilterFn filter,
                           XExceptionWriterFn writer, unsigned flags, sigjmp_buf* continueAt,
                           XExceptionCallbackFn callback, void* callbackContext);
// Writes "Exception code %08X at address %08X occurred in %s component\n" when
// the section holds no processor context; nothing when it does.
void ux_DumpUserContext(const XExceptionObject* object, XExceptionWriterFn writer);
void ux_DumpUserContext_INTEL(const XExceptionObject* object, XExceptionWriterFn writer);

// Calls `logger`(loggerContext, code) when given, then answers `filter`(code),
// or 1 without a filter.
int XInternalExceptionFilter(void* unused1, XExceptionFilterFn filter, void* unused2, int code,
                             void* unused3, XExceptionLoggerFn logger, void* loggerContext);
// Hands the symbolic text of up to 64 frames of the calling thread's stack to
// `writer`. Not for use inside a signal handler.
void XLogStackWalk(void* unused, XExceptionWriterFn writer);
// A long jump to a point armed with sigsetjmp.
[[noreturn]] void Xlongjmp(sigjmp_buf jumpBuffer, int value);
