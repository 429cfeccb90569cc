// Threads of the OS layer, their alive files, attached threads and
// thread-local storage keys.
#include "VQOSLib/xthreadsunix.h"

#include "VQOSLib/xsignalsunix.h"
#include "VQOSLib/xsyncunix.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Handed to a new thread; lives on the creator's stack until the started
// event is set, so the new thread copies what it needs first.
struct StartBlock {
    XThreadFunction function;
    void* argument;
    UXHandle* handle;
    XHANDLE startedEvent;
    int status;  // 0, or why the thread could not set itself up
};

// The calling thread's alive file while it is an attached layer thread.
thread_local int t_aliveFd = -1;
thread_local char t_alivePath[UX_MAX_PATH + 64];

bool alivePath(char* buffer, size_t size, pid_t processId, int64_t threadId) {
    int n = snprintf(buffer, size, "%s%s%s%ld-%ld-%s", Get_UXOBJECT_OBJECTS_PATH(), "Threads", "/",
                     static_cast<long>(processId), static_cast<long>(threadId), "~Alive");
    return n > 0 && static_cast<size_t>(n) < size;
}

// Runs however the thread ends (return, cancellation, pthread_exit): marks
// the thread ended, wakes its waiters and lets go of its object.
struct ThreadExit {
    UXHandle* handle;
    UXObjectData* data;
    UXNameSpaceEntry* entry;
    ~ThreadExit() {
        uxVQOSLibThreadTerm();
        uxAcquireLock(data);
        // After the last handle was closed the entry may belong to another
        // object: only the data, which this thread still holds, is touched.
        // After the layer's end the entry is gone with its name space.
        if (!data->threadDetached && uxObjectDataIsLive(data)) {
            entry->state.thread.ended = 1;
            uxWakeUpOnObject(data->syncWrite);
        }
        uxReleaseLock(data);
        uxReleaseObjectHolder(data);
    }
};

void* threadBody(void* parameter) {
    auto* block = static_cast<StartBlock*>(parameter);
    XThreadFunction function = block->function;
    void* argument = block->argument;
    UXHandle* handle = block->handle;
    ThreadExit exitAction{handle, handle->data, handle->state};
    signal(SIGALRM, SIG_IGN);

    uxAcquireLock(handle->data);
    handle->state->state.thread.threadId = uxGetCurrentThreadId();
    uxReleaseLock(handle->data);

    int status = uxVQOSLibThreadInit();
    if (status == 0 && pthread_setspecific(uxCurrThreadHandleKey(), handle) != 0)
        status = EAGAIN;
    block->status = status;
    // From here on the block may be gone.
    if (!XSetEvent(block->startedEvent))
        return nullptr;
    if (status == 0)
        function(argument);
    return nullptr;
}

UXHandle* threadHandle(XHANDLE handle) {
    return uxHandleOfType(handle, UX_OBJECT_THREAD);
}

bool threadAlive(const UXObjectState& s) {
    return !s.thread.ended && s.thread.started &&
           uxIsThreadAlive(s.thread.processId, s.thread.threadId);
}

// What XCreateThread returns when it closed the handle at once: not null, and
// refused by every handle operation.
UXHandle g_closedThreadHandle{};

}  // namespace

bool uxIsThreadAlive(pid_t processId, int64_t threadId) {
    if (threadId <= 0 || processId <= 0)
        return false;
    if (processId == getpid()) {
        // Signal 0 only checks that the thread exists.
        return syscall(SYS_tgkill, processId, static_cast<pid_t>(threadId), 0) == 0 ||
               errno == EPERM;
    }
    char path[UX_MAX_PATH + 64];
    if (!alivePath(path, sizeof path, processId, threadId))
        return false;
    int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0)
        return false;
    bool alive = lockf(fd, F_TEST, 0) != 0 && (errno == EACCES || errno == EAGAIN);
    close(fd);
    if (!alive)
        unlink(path);
    return alive;
}

int uxVQOSLibThreadInit() {
    int r = uxInitObjectsInterface();
    if (r != 0)
        return r;
    char folder[UX_MAX_PATH + 1];
    snprintf(folder, sizeof folder, "%sThreads/", Get_UXOBJECT_OBJECTS_PATH());
    uxCreatePath(folder);
    if (!alivePath(t_alivePath, sizeof t_alivePath, getpid(), uxGetCurrentThreadId()))
        return ENAMETOOLONG;
    int fd = open(t_alivePath, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0)
        return errno;
    if (lockf(fd, F_LOCK, 0) != 0) {
        int e = errno;
        close(fd);
        unlink(t_alivePath);
        return e;
    }
    t_aliveFd = fd;
    return 0;
}

void uxVQOSLibThreadTerm() {
    if (t_aliveFd < 0)
        return;
    close(t_aliveFd);
    unlink(t_alivePath);
    t_aliveFd = -1;
}

int uxAttachThread(XThreadFunction function, void* argument, pthread_t* thread) {
    if (function == nullptr || thread == nullptr)
        return EINVAL;
    return pthread_create(thread, nullptr, function, argument);
}

XHANDLE uxCreateThread(XThreadFunction function, void* argument) {
    if (function == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    XHANDLE handle = nullptr;
    int r = uxCreateObject(&handle, UX_OBJECT_THREAD, nullptr, nullptr);
    if (r != 0) {
        errno = r;
        return nullptr;
    }
    auto* h = static_cast<UXHandle*>(handle);
    auto& state = h->state->state.thread;
    state.processId = getpid();
    state.started = 0;
    StartBlock block{function, argument, h, XCreateEvent(nullptr, true, false, nullptr), 0};
    if (block.startedEvent == nullptr) {
        r = errno;
        uxReleaseLock(h->data);
        uxCloseHandle(handle);
        errno = r;
        return nullptr;
    }
    // The running thread is one more holder of the object.
    uxAddObjectHolder(h->data);
    r = pthread_create(&h->data->thread, nullptr, threadBody, &block);
    if (r == 0)
        state.started = 1;
    uxReleaseLock(h->data);
    if (r != 0) {
        uxReleaseObjectHolder(h->data);
        XCloseObject(block.startedEvent);
        uxCloseHandle(handle);
        errno = r;
        return nullptr;
    }
    // The thread sets the event whether or not it could set itself up.
    XWaitForSingleObject(block.startedEvent, XINFINITE);
    XCloseObject(block.startedEvent);
    if (block.status != 0) {
        // It ends without running the function; closing lets go of it.
        uxCloseHandle(handle);
        errno = block.status;
        return nullptr;
    }
    return handle;
}

XHANDLE XCreateThread(void*, XThreadFunction function, void* argument, bool closeAtOnce, void*) {
    XHANDLE handle = uxCreateThread(function, argument);
    if (handle != nullptr && closeAtOnce) {
        uxCloseHandle(handle);
        return &g_closedThreadHandle;
    }
    return handle;
}

bool XTerminateThread(XHANDLE thread, int64_t exitCode) {
    UXHandle* h = threadHandle(thread);
    if (h == nullptr || uxAcquireLock(h->data) != 0)
        return false;
    auto& state = h->state->state;
    int error = 0;
    if (!threadAlive(state)) {
        error = EINVAL;
    } else if (state.thread.processId != getpid()) {
        error = EACCES;
    } else {
        error = pthread_cancel(h->data->thread);
    }
    state.thread.exitCode = exitCode;
    uxReleaseLock(h->data);
    if (error != 0)
        errno = error;
    return error == 0;
}

bool XGetThreadExitCode(XHANDLE thread, int64_t* exitCode) {
    UXHandle* h = threadHandle(thread);
    if (h == nullptr || exitCode == nullptr || uxAcquireLock(h->data) != 0) {
        errno = EINVAL;
        return false;
    }
    const auto& state = h->state->state;
    *exitCode = threadAlive(state) ? X_STILL_ACTIVE : state.thread.exitCode;
    uxReleaseLock(h->data);
    return true;
}

XHANDLE uxGetCurrentThread() {
    return pthread_getspecific(uxCurrThreadHandleKey());
}
XHANDLE XGetCurrentThread() {
    return uxGetCurrentThread();
}

void* uxRunAsThread(XThreadFunction function, void* argument) {
    struct Term {
        ~Term() { uxVQOSLibThreadTerm(); }
    } term;
    int r = uxVQOSLibThreadInit();
    if (r != 0) {
        printf("lock alive file, errno=%d\n", r);
        return reinterpret_cast<void*>(static_cast<intptr_t>(r));
    }
    void* volatile result = nullptr;
    sigjmp_buf jumpBuffer;
    if (sigsetjmp(jumpBuffer, 1) == 0) {
        if (ux_EnterGuardedSection(nullptr, jumpBuffer) == 0) {
            result = function(argument);
            ux_DestroyGuardedSection(nullptr);
        }
    } else {
        // A fault ended the section.
        ux_LeaveGuardedSection(nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr);
        result = nullptr;
    }
    return result;
}

void* XRunAsThread(XThreadFunction function, void* argument) {
    return uxRunAsThread(function, argument);
}

// ---- thread-local storage -----------------------------------------------------

int64_t XTlsAlloc() {
    return XTlsAllocWithDestructor(nullptr);
}

int64_t XTlsAllocWithDestructor(void (*destructor)(void*)) {
    pthread_key_t key;
    if (pthread_key_create(&key, destructor) != 0)
        return -1;
    return static_cast<int64_t>(key);
}

bool XTlsFree(int64_t key) {
    return pthread_key_delete(static_cast<pthread_key_t>(key)) == 0;
}

void* XTlsGetValue(int64_t key) {
    return pthread_getspecific(static_cast<pthread_key_t>(key));
}

bool XTlsSetValue(int64_t key, void* value) {
    return pthread_setspecific(static_cast<pthread_key_t>(key), value) == 0;
}
