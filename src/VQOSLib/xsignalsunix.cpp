#include "VQOSLib/xsignalsunix.h"

#include <execinfo.h>
#include <pthread.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "VQOSLib/xobjectsunix.h"

namespace {

// The calling thread's records as the signal handler sees them. Trivial, so a
// read from the handler needs no initialisation guard. The pointers count only
// while `generation` equals g_generation (ux_DestroyExceptionHandling moves
// it on when it frees every thread's records).
struct ThreadSignalState {
    uint64_t generation;
    XExceptionObject* section;   // newest guarded section
    XExceptionObject* handlers;  // handler table
};

thread_local ThreadSignalState t_state;
std::atomic<uint64_t> g_generation{1};

sigset_t GlobalSignalSetToSkip;
std::atomic<XSignalHandlerFn> pfnGlobalHandler{nullptr};

pthread_mutex_t mxExceptionObjects = PTHREAD_MUTEX_INITIALIZER;
XExceptionObject* pExceptionObjects = nullptr;

class ListLock {
public:
    ListLock() { pthread_mutex_lock(&mxExceptionObjects); }
    ~ListLock() { pthread_mutex_unlock(&mxExceptionObjects); }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;
};

void DestroyObject(XExceptionObject* object) {
    if (object == nullptr) {
        return;
    }
    if (object->handlerTable != nullptr) {
        explicit_bzero(object->handlerTable, sizeof(XSignalHandlerFn) * kXHandlerTableSlots);
        free(object->handlerTable);
    }
    if (object->userContext != nullptr) {
        explicit_bzero(object->userContext, sizeof(XUserContext));
        free(object->userContext);
    }
    explicit_bzero(object, sizeof(XExceptionObject));
    free(object);
}

// Caller holds the list lock.
void Unlink(XExceptionObject* object) {
    for (XExceptionObject** link = &pExceptionObjects; *link != nullptr; link = &(*link)->next) {
        if (*link == object) {
            *link = object->next;
            return;
        }
    }
}

void UnlinkAndDestroy(XExceptionObject* object) {
    {
        ListLock lock;
        Unlink(object);
    }
    DestroyObject(object);
}

// Destroys the records of a thread when it ends, so no other thread has to
// probe whether their owner still exists.
struct ThreadReaper {
    bool armed = false;
    ~ThreadReaper() {
        if (!armed || t_state.generation != g_generation.load()) {
            return;
        }
        const pthread_t self = pthread_self();
        t_state = ThreadSignalState{};
        ListLock lock;
        for (XExceptionObject** link = &pExceptionObjects; *link != nullptr;) {
            XExceptionObject* object = *link;
            if (pthread_equal(object->thread, self) != 0) {
                *link = object->next;
                DestroyObject(object);
            } else {
                link = &object->next;
            }
        }
    }
};
thread_local ThreadReaper t_reaper;

// The calling thread's state, outside the signal handler: records of an
// earlier generation are gone and no longer count.
ThreadSignalState& CurrentState() {
    t_reaper.armed = true;
    const uint64_t generation = g_generation.load();
    if (t_state.generation != generation) {
        t_state = ThreadSignalState{generation, nullptr, nullptr};
    }
    return t_state;
}

XExceptionObject* NewObject(unsigned flags) {
    auto* object = static_cast<XExceptionObject*>(calloc(1, sizeof(XExceptionObject)));
    if (object == nullptr) {
        return nullptr;
    }
    object->magic = kXExceptionObjectMagic;
    object->thread = pthread_self();
    object->flags = flags;
    return object;
}

void Push(XExceptionObject* object) {
    ListLock lock;
    object->next = pExceptionObjects;
    pExceptionObjects = object;
}

// Async-signal-safe: no locks, no allocation; only the calling thread's
// records and the atomics are read.
void GlobalSignalHandler(int signalNumber, siginfo_t* info, void* processorContext) {
    const int savedErrno = errno;
    const ThreadSignalState& state = t_state;
    const bool current = state.generation == g_generation.load(std::memory_order_relaxed);
    if ((signalNumber == SIGSEGV || signalNumber == SIGABRT) && current &&
        state.section != nullptr) {
        XUserContext* section = state.section->userContext;
        section->contextCaptured = 0;
        if (processorContext != nullptr) {
            // Only the part the kernel fills: the record it passes is shorter
            // than the library's ucontext_t.
            const auto* from = static_cast<const ucontext_t*>(processorContext);
            section->context.uc_flags = from->uc_flags;
            section->context.uc_link = from->uc_link;
            section->context.uc_stack = from->uc_stack;
            section->context.uc_mcontext = from->uc_mcontext;
            section->contextCaptured = 1;
        }
        section->signalNumber = signalNumber;
        section->code = info != nullptr ? info->si_errno : 0;
        siglongjmp(section->jumpBuffer, -1);
    }
    XSignalHandlerFn handler = nullptr;
    if (current && state.handlers != nullptr) {
        if (signalNumber >= 0 && signalNumber < kXHandlerTableSlots) {
            handler = state.handlers->handlerTable[signalNumber];
        }
    } else {
        handler = pfnGlobalHandler.load(std::memory_order_relaxed);
    }
    if (handler != nullptr && handler != SIG_IGN) {
        handler(signalNumber);
    }
    if (signalNumber == SIGSEGV && info != nullptr && info->si_code > 0) {
        // A real fault would come back at once: let it take the default action.
        signal(SIGSEGV, SIG_DFL);
    }
    errno = savedErrno;
}

int Install(int signalNumber) {
    struct sigaction action {};
    action.sa_sigaction = GlobalSignalHandler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return sigaction(signalNumber, &action, nullptr) == 0 ? 0 : errno;
}

void CopyKnownSignalSet(const sigset_t* from, sigset_t* to) {
    sigemptyset(to);
    if (from == nullptr) {
        return;
    }
    for (int known : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD, SIGABRT, SIGSEGV}) {
        if (sigismember(from, known) == 1) {
            sigaddset(to, known);
        }
    }
}

int ux_SetGlobalSignalHandler() {
    for (int always : {SIGSEGV, SIGABRT}) {
        if (const int error = Install(always); error != 0) {
            return error;
        }
    }
    for (int optional : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        if (sigismember(&GlobalSignalSetToSkip, optional) == 1) {
            continue;
        }
        if (const int error = Install(optional); error != 0) {
            return error;
        }
    }
    return 0;
}

}  // namespace

int ux_InitExceptionHandling(XSignalHandlerFn handler, const sigset_t* signalsToSkip) {
    CopyKnownSignalSet(signalsToSkip, &GlobalSignalSetToSkip);
    if (handler != nullptr) {
        pfnGlobalHandler.store(handler);
    }
    const int error = ux_SetGlobalSignalHandler();
    errno = error;
    return error;
}

int XInitExceptionHandling(XSignalHandlerFn handler, const XVQOSLibProperties* properties) {
    return ux_InitExceptionHandling(handler,
                                    properties != nullptr ? properties->skipSignals : nullptr);
}

void XCleanupExceptionHandling() {}

int ux_DestroyExceptionHandling() {
    ListLock lock;
    g_generation.fetch_add(1);
    while (pExceptionObjects != nullptr) {
        XExceptionObject* object = pExceptionObjects;
        pExceptionObjects = object->next;
        DestroyObject(object);
    }
    return 0;
}

int ux_SetLocalSignalHandler(int signalNumber, XSignalHandlerFn handler) {
    if (signalNumber < 0 || signalNumber >= kXHandlerTableSlots) {
        errno = EINVAL;
        return EINVAL;
    }
    ThreadSignalState& state = CurrentState();
    if (state.handlers == nullptr) {
        XExceptionObject* object = NewObject(kXExceptionHandlerTable);
        if (object != nullptr) {
            object->handlerTable = static_cast<XSignalHandlerFn*>(
                calloc(kXHandlerTableSlots, sizeof(XSignalHandlerFn)));
        }
        if (object == nullptr || object->handlerTable == nullptr) {
            DestroyObject(object);
            errno = ENOMEM;
            return ENOMEM;
        }
        Push(object);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        state.handlers = object;
    }
    state.handlers->handlerTable[signalNumber] = handler;
    return 0;
}

int XSetSignalsHandling(int mode, XSignalHandlerFn handler) {
    if (mode == 2) {
        for (int ignored : {SIGINT, SIGTERM}) {
            if (const int error = ux_SetLocalSignalHandler(ignored, SIG_IGN); error != 0) {
                return error;
            }
        }
        return 0;
    }
    for (int handled : {SIGSEGV, SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGPIPE, SIGABRT}) {
        if (const int error = ux_SetLocalSignalHandler(handled, handler); error != 0) {
            return error;
        }
    }
    return 0;
}

int ux_EnterGuardedSection(const char* componentName, const sigjmp_buf jumpBuffer) {
    ThreadSignalState& state = CurrentState();
    XExceptionObject* object = NewObject(kXExceptionGuardedSection);
    if (object != nullptr) {
        object->userContext = static_cast<XUserContext*>(calloc(1, sizeof(XUserContext)));
    }
    if (object == nullptr || object->userContext == nullptr) {
        DestroyObject(object);
        errno = ENOMEM;
        return ENOMEM;
    }
    if (componentName != nullptr) {
        snprintf(object->userContext->componentName, sizeof object->userContext->componentName,
                 "%s", componentName);
    }
    memcpy(object->userContext->jumpBuffer, jumpBuffer, sizeof(sigjmp_buf));
    object->outer = state.section;
    Push(object);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    state.section = object;
    return 0;
}

namespace {

// Unpublishes the calling thread's newest section before freeing it, so the
// handler never sees a freed record.
void CloseNewestSection(ThreadSignalState& state) {
    XExceptionObject* object = state.section;
    state.section = object->outer;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    UnlinkAndDestroy(object);
}

}  // namespace

int ux_DestroyGuardedSection(const char* /*componentName*/) {
    ThreadSignalState& state = CurrentState();
    if (state.section == nullptr) {
        errno = ENOENT;
        return ENOENT;
    }
    CloseNewestSection(state);
    return 0;
}

int ux_LeaveGuardedSection(const char* /*componentName*/, XExceptionFilterFn filter,
                           XExceptionWriterFn writer, unsigned flags, sigjmp_buf* continueAt,
                           XExceptionCallbackFn callback, void* callbackContext) {
    ThreadSignalState& state = CurrentState();
    if (state.section == nullptr) {
        errno = 0;
        return 0;
    }
    const int code = state.section->userContext->code;
    if (callback != nullptr) {
        callback(callbackContext, code);
    }
    if (filter != nullptr && filter(code) == 0) {
        return 0;
    }
    if ((flags & kXLeaveDump) != 0) {
        ux_DumpUserContext(state.section, writer);
    }
    const int signalNumber = state.section->userContext->signalNumber;
    CloseNewestSection(state);
    if ((flags & kXLeaveCallThreadHandler) != 0 && state.handlers != nullptr && signalNumber >= 0 &&
        signalNumber < kXHandlerTableSlots) {
        XSignalHandlerFn handler = state.handlers->handlerTable[signalNumber];
        if (handler != nullptr && handler != SIG_IGN) {
            handler(signalNumber);
        }
    }
    if (continueAt != nullptr) {
        siglongjmp(*continueAt, -1);
    }
    return signalNumber;
}

void ux_DumpUserContext(const XExceptionObject* object, XExceptionWriterFn writer) {
    if (object == nullptr || object->userContext == nullptr || writer == nullptr) {
        return;
    }
    const XUserContext* section = object->userContext;
    if (section->contextCaptured != 0) {
        return;
    }
    char line[512];
    snprintf(line, sizeof line, "Exception code %08X at address %08X occurred in %s component\n",
             static_cast<unsigned>(section->code), 0U, section->componentName);
    writer(line);
}

void ux_DumpUserContext_INTEL(const XExceptionObject* object, XExceptionWriterFn writer) {
    ux_DumpUserContext(object, writer);
}

int XInternalExceptionFilter(void* /*unused1*/, XExceptionFilterFn filter, void* /*unused2*/,
                             int code, void* /*unused3*/, XExceptionLoggerFn logger,
                             void* loggerContext) {
    if (logger != nullptr) {
        logger(loggerContext, code);
    }
    return filter != nullptr ? filter(code) : 1;
}

void XLogStackWalk(void* /*unused*/, XExceptionWriterFn writer) {
    if (writer == nullptr) {
        return;
    }
    void* frames[64];
    const int count = backtrace(frames, 64);
    char** symbols = backtrace_symbols(frames, count);
    if (symbols == nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        writer(symbols[i]);
    }
    free(symbols);
}

void Xlongjmp(sigjmp_buf jumpBuffer, int value) {
    siglongjmp(jumpBuffer, value);
}
