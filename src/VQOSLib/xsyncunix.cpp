// Events, mutexes, critical sections, semaphores, use-count events and the
// waits on them.
//
// Wake tokens: a change that may satisfy a waiter writes a token into the
// object's sync pipe. A waiter never takes a token from an object it finds
// signalled (another waiter that has scanned but not yet slept may need it);
// it takes every waiting token from an object it finds not signalled, under
// that object's lock. A token written after that observation survives until
// the waiter sleeps, so no change is lost, and stale tokens do not make
// sleeping waiters spin.
#include "VQOSLib/xsyncunix.h"

#include "VQOSLib/xprocessunix.h"
#include "VQOSLib/xthreadsunix.h"

#include <poll.h>
#include <sys/sem.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// A mutex or critical section held by a live thread is re-examined at least
// this often, so that an owner that ends without releasing is noticed.
constexpr int kOwnerRecheckMs = 100;

int64_t monotonicMs() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool ownerAlive(const UXProcessData& owner) {
    return uxIsThreadAlive(owner.processId, owner.threadId);
}

// Semaphore operations keep the system's undo adjustment balanced: both the
// take and the give are undone at process exit, so the adjustment never
// drifts towards its limit however often the semaphore is used.
int semaphoreAdd(int semId, int delta) {
    struct sembuf op;
    op.sem_num = 0;
    op.sem_op = static_cast<short>(delta);
    op.sem_flg = static_cast<short>(SEM_UNDO | (delta < 0 ? IPC_NOWAIT : 0));
    for (;;) {
        if (semop(semId, &op, 1) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

// What an examination took, so that an unsatisfied wait for all can give it back.
struct Taken {
    bool taken = false;
    UXObjectState before{};
};

enum class Seen { Signalled, NotSignalled, Unwaitable };

// Examines one object for the caller under its object lock and takes it when
// it is signalled (as far as the type and `timeoutMs` allow).
// `ownerWatch` is set when a live thread holds a mutex or section.
Seen examine(UXHandle* h, int64_t timeoutMs, Taken* taken, bool* ownerWatch) {
    UXObjectState& s = h->state->state;
    UXObjectData* d = h->data;
    taken->taken = false;
    taken->before = s;
    switch (h->type) {
        case UX_OBJECT_EVENT:
            if (!s.event.signaled)
                return Seen::NotSignalled;
            if (!s.event.manualReset) {
                s.event.signaled = 0;
                taken->taken = true;
            }
            return Seen::Signalled;
        case UX_OBJECT_MUTEX: {
            bool mine = s.mutex.owned && uxIsProcessDataCurrentProcess(&s.mutex.owner);
            if (s.mutex.owned && !mine && ownerAlive(s.mutex.owner)) {
                *ownerWatch = true;
                return Seen::NotSignalled;
            }
            // A test with time-out 0 reports a free mutex without taking it.
            if (!mine && timeoutMs != 0) {
                s.mutex.owned = 1;
                uxInitProcessData(&s.mutex.owner);
                taken->taken = true;
            }
            return Seen::Signalled;
        }
        case UX_OBJECT_CRITICALSECTION: {
            bool mine = s.section.owned && uxIsProcessDataCurrentProcess(&s.section.owner);
            if (mine) {
                ++s.section.recursion;
            } else if (!s.section.owned || !ownerAlive(s.section.owner)) {
                s.section.owned = 1;
                uxInitProcessData(&s.section.owner);
                s.section.recursion = 1;
            } else {
                *ownerWatch = true;
                return Seen::NotSignalled;
            }
            taken->taken = true;
            return Seen::Signalled;
        }
        case UX_OBJECT_THREAD:
            if (!s.thread.ended && s.thread.started &&
                !uxIsThreadAlive(s.thread.processId, s.thread.threadId))
                s.thread.ended = 1;
            return s.thread.ended ? Seen::Signalled : Seen::NotSignalled;
        case UX_OBJECT_SEMAPHORE: {
            int r = semaphoreAdd(d->semId, -1);
            if (r == EAGAIN)
                return Seen::NotSignalled;
            if (r != 0)
                return Seen::Unwaitable;
            taken->taken = true;
            return Seen::Signalled;
        }
        case UX_OBJECT_PIPE: {
            int socket = h->listening ? h->acceptedSocket : h->dataSocket;
            if (socket < 0)
                return Seen::Unwaitable;
            struct pollfd p = {socket, POLLIN, 0};
            int r = poll(&p, 1, 0);
            if (r < 0 && errno != EINTR) {
                perror("select error");
                return Seen::Unwaitable;
            }
            return r > 0 ? Seen::Signalled : Seen::NotSignalled;
        }
        case UX_OBJECT_USECOUNTEVENT:
            return s.useCount.signaled ? Seen::Signalled : Seen::NotSignalled;
        default:
            return Seen::Unwaitable;
    }
}

// Gives back what examine() took.
void giveBack(UXHandle* h, const Taken& taken) {
    if (!taken.taken)
        return;
    if (h->type == UX_OBJECT_SEMAPHORE) {
        semaphoreAdd(h->data->semId, 1);
    } else {
        h->state->state = taken.before;
    }
}

// The descriptor a waiter sleeps on for an object found not signalled; takes
// the object's stale tokens (under its lock) unless `keepTokens`.
// -1 when the pipe failed.
int sleepDescriptor(UXHandle* h, bool keepTokens = false) {
    if (!keepTokens && uxDrainSyncPipe(h->data->syncRead) != 0)
        return -1;
    if (h->type == UX_OBJECT_PIPE) {
        // Data comes from another process whose tokens never reach this
        // pipe: sleep on the socket itself.
        return h->listening ? h->acceptedSocket : h->dataSocket;
    }
    return h->data->syncRead;
}

bool isNamedMutex(const UXHandle* h) {
    return h->type == UX_OBJECT_MUTEX && h->data->named;
}

// One pass of a wait for any object. Returns the result, or XWAIT_TIMEOUT + 1
// to ask for a sleep on `fds`.
constexpr XWAITRESULT kSleep = XWAIT_TIMEOUT + 1;

XWAITRESULT passAny(uint64_t count, const XHANDLE* handles, int64_t timeoutMs,
                    std::vector<pollfd>& fds, bool* ownerWatch) {
    for (uint64_t i = 0; i < count; ++i) {
        if (!uxVerifyObject(handles[i]))
            return XWAIT_FAILED + i;
        auto* h = static_cast<UXHandle*>(handles[i]);
        if (h->type == UX_OBJECT_PROCESS)
            return XWAIT_FAILED + i;
        bool named = isNamedMutex(h);
        if (named)
            pthread_mutex_lock(uxNamedMutexAccessMutex());
        if (uxAcquireLock(h->data) != 0) {
            if (named)
                pthread_mutex_unlock(uxNamedMutexAccessMutex());
            return XWAIT_FAILED + i;
        }
        Taken taken;
        Seen seen = examine(h, timeoutMs, &taken, ownerWatch);
        int fd = seen == Seen::NotSignalled ? sleepDescriptor(h) : 0;
        uxReleaseLock(h->data);
        if (named)
            pthread_mutex_unlock(uxNamedMutexAccessMutex());
        if (seen == Seen::Unwaitable || fd < 0)
            return XWAIT_FAILED + i;
        if (seen == Seen::Signalled)
            return i;
        fds.push_back({fd, POLLIN, 0});
    }
    return kSleep;
}

// One pass of a wait for all objects: under the locks of all of them at once,
// either every object is taken or none is.
XWAITRESULT passAll(uint64_t count, const XHANDLE* handles, int64_t timeoutMs,
                    std::vector<pollfd>& fds, bool* ownerWatch) {
    std::vector<UXHandle*> hs(count);
    bool anyNamedMutex = false;
    for (uint64_t i = 0; i < count; ++i) {
        if (!uxVerifyObject(handles[i]))
            return XWAIT_FAILED + i;
        hs[i] = static_cast<UXHandle*>(handles[i]);
        if (hs[i]->type == UX_OBJECT_PROCESS)
            return XWAIT_FAILED + i;
        anyNamedMutex = anyNamedMutex || isNamedMutex(hs[i]);
    }
    // Locks are taken in address order, once per object, so that two waits
    // over the same objects in different orders cannot block each other.
    std::vector<UXObjectData*> locks;
    locks.reserve(count);
    for (UXHandle* h : hs)
        locks.push_back(h->data);
    std::sort(locks.begin(), locks.end());
    const std::vector<UXObjectData*> listed = locks;
    locks.erase(std::unique(locks.begin(), locks.end()), locks.end());
    // An object listed twice may have been taken by its first listing and
    // given back: it may be signalled, so its tokens stay for other waiters.
    auto listedTwice = [&](const UXObjectData* d) {
        auto range = std::equal_range(listed.begin(), listed.end(), d);
        return range.second - range.first > 1;
    };

    if (anyNamedMutex)
        pthread_mutex_lock(uxNamedMutexAccessMutex());
    size_t locked = 0;
    XWAITRESULT result = kSleep;
    for (; locked < locks.size(); ++locked) {
        if (uxAcquireLock(locks[locked]) != 0)
            break;
    }
    if (locked < locks.size()) {
        for (uint64_t i = 0; i < count; ++i)
            if (hs[i]->data == locks[locked]) {
                result = XWAIT_FAILED + i;
                break;
            }
    } else {
        std::vector<Taken> taken(count);
        std::vector<bool> waiting(count, false);
        bool all = true;
        for (uint64_t i = 0; i < count && result == kSleep; ++i) {
            // With time-out 0 nothing is taken: the mutex rule above, and the
            // other objects are given back below unless all are signalled.
            Seen seen = examine(hs[i], timeoutMs, &taken[i], ownerWatch);
            if (seen == Seen::Unwaitable)
                result = XWAIT_FAILED + i;
            if (seen == Seen::NotSignalled) {
                all = false;
                waiting[i] = true;
            }
        }
        if (result == kSleep && all) {
            result = 0;
        } else {
            for (uint64_t i = count; i-- > 0;)
                giveBack(hs[i], taken[i]);
            for (uint64_t i = 0; i < count && result == kSleep; ++i) {
                if (!waiting[i])
                    continue;
                int fd = sleepDescriptor(hs[i],
                                         listed.size() != locks.size() && listedTwice(hs[i]->data));
                if (fd < 0)
                    result = XWAIT_FAILED + i;
                else
                    fds.push_back({fd, POLLIN, 0});
            }
        }
    }
    for (size_t i = locked; i-- > 0;)
        uxReleaseLock(locks[i]);
    if (anyNamedMutex)
        pthread_mutex_unlock(uxNamedMutexAccessMutex());
    return result;
}

}  // namespace

// ---- waits ------------------------------------------------------------------

XWAITRESULT uxWaitForMultipleObjects(uint64_t count, const XHANDLE* handles, bool waitAll,
                                     int64_t timeoutMs) {
    if (count < 1 || count > UX_MAX_WAIT_OBJECTS || handles == nullptr || handles[0] == nullptr ||
        timeoutMs < -1)
        return XWAIT_FAILED;
    int64_t start = monotonicMs();
    std::vector<pollfd> fds;
    fds.reserve(count);
    for (;;) {
        fds.clear();
        bool ownerWatch = false;
        XWAITRESULT r = waitAll ? passAll(count, handles, timeoutMs, fds, &ownerWatch)
                                : passAny(count, handles, timeoutMs, fds, &ownerWatch);
        if (r != kSleep)
            return r;
        if (timeoutMs == 0)
            return XWAIT_TIMEOUT;
        int sleepMs = -1;
        if (timeoutMs != XINFINITE) {
            int64_t remaining = start + timeoutMs - monotonicMs();
            if (remaining <= 0)
                return XWAIT_TIMEOUT;
            sleepMs = static_cast<int>(std::min<int64_t>(remaining, 1 << 30));
        }
        if (ownerWatch && (sleepMs < 0 || sleepMs > kOwnerRecheckMs))
            sleepMs = kOwnerRecheckMs;
        // poll, not select: descriptors may lie above the 1024 a select set holds.
        if (poll(fds.data(), fds.size(), sleepMs) < 0 && errno != EINTR)
            return XWAIT_FAILED;
    }
}

XWAITRESULT XWaitForMultipleObjects(uint64_t count, const XHANDLE* handles, bool waitAll,
                                    int64_t timeoutMs) {
    return uxWaitForMultipleObjects(count, handles, waitAll, timeoutMs);
}

XWAITRESULT XWaitForSingleObject(XHANDLE handle, int64_t timeoutMs) {
    if (uxVerifyObjectType(handle, UX_OBJECT_PROCESS))
        return uxWaitForProcess(handle, timeoutMs, false);
    return uxWaitForMultipleObjects(1, &handle, true, timeoutMs);
}

XWAITRESULT XWaitForSingleObjectOrReturn(XHANDLE handle, int64_t timeoutMs) {
    if (uxVerifyObjectType(handle, UX_OBJECT_PROCESS))
        return uxWaitForProcess(handle, timeoutMs, true);
    return uxWaitForMultipleObjects(1, &handle, true, timeoutMs);
}

XSpecialWaitRecord* XSpecialWaitForMultipleInit(uint64_t count, const XHANDLE* handles) {
    if (count < 1 || count > UX_MAX_WAIT_OBJECTS || handles == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    auto* record = static_cast<XSpecialWaitRecord*>(calloc(1, sizeof(XSpecialWaitRecord)));
    if (record == nullptr)
        return nullptr;
    record->handles = static_cast<XHANDLE*>(calloc(count, sizeof(XHANDLE)));
    if (record->handles == nullptr) {
        free(record);
        return nullptr;
    }
    memcpy(record->handles, handles, count * sizeof(XHANDLE));
    record->count = count;
    return record;
}

XWAITRESULT XSpecialWaitForMultiple(XSpecialWaitRecord* record, bool waitAll, int64_t timeoutMs) {
    if (record == nullptr)
        return XWAIT_FAILED;
    return uxWaitForMultipleObjects(record->count, record->handles, waitAll, timeoutMs);
}

void XSpecialWaitForMultipleCleanup(XSpecialWaitRecord** record) {
    if (record == nullptr || *record == nullptr)
        return;
    free((*record)->handles);
    free(*record);
    *record = nullptr;
}

// ---- creation ---------------------------------------------------------------

namespace {

// Creates the object and runs `setUp(handle, existed)` under its lock; a
// false answer closes the handle again. Null with errno on failure.
template <typename SetUp>
XHANDLE create(uint32_t type, const char* name, SetUp setUp) {
    XHANDLE handle = nullptr;
    int existed = 0;
    int r = uxCreateObject(&handle, type, name, &existed);
    if (r != 0) {
        errno = r;
        return nullptr;
    }
    auto* h = static_cast<UXHandle*>(handle);
    int error = 0;
    bool ok = setUp(h, existed != 0, &error);
    uxReleaseLock(h->data);
    if (!ok) {
        uxCloseHandle(handle);
        errno = error;
        return nullptr;
    }
    if (error != 0)
        errno = error;
    return handle;
}

// Runs `change(handle)` under the object lock of a handle of `type`.
template <typename Change>
bool change(XHANDLE handle, uint32_t type, Change change) {
    UXHandle* h = uxHandleOfType(handle, type);
    if (h == nullptr || uxAcquireLock(h->data) != 0)
        return false;
    int error = 0;
    bool ok = change(h, &error);
    uxReleaseLock(h->data);
    if (!ok)
        errno = error;
    return ok;
}

bool wake(UXHandle* h, int* error) {
    if (uxWakeUpOnObject(h->data->syncWrite) == 0)
        return true;
    *error = errno;
    return false;
}

// Setting up or taking over a mutex for the caller: a mutex held by another
// live thread stays as it is (EEXIST).
void takeMutex(UXHandle* h, int* error) {
    auto& m = h->state->state.mutex;
    if (m.owned && !uxIsProcessDataCurrentProcess(&m.owner) && ownerAlive(m.owner)) {
        *error = EEXIST;
        return;
    }
    m.owned = 1;
    uxInitProcessData(&m.owner);
}

}  // namespace

XHANDLE XCreateEvent(void*, bool manualReset, bool initialState, const char* name) {
    return create(UX_OBJECT_EVENT, name, [&](UXHandle* h, bool existed, int*) {
        if (!existed) {
            h->state->state.event.signaled = initialState ? 1 : 0;
            h->state->state.event.manualReset = manualReset ? 1 : 0;
        }
        return true;
    });
}

bool XSetEvent(XHANDLE event) {
    return change(event, UX_OBJECT_EVENT, [](UXHandle* h, int* error) {
        h->state->state.event.signaled = 1;
        return wake(h, error);
    });
}

bool XResetEvent(XHANDLE event) {
    return change(event, UX_OBJECT_EVENT, [](UXHandle* h, int*) {
        h->state->state.event.signaled = 0;
        uxDrainSyncPipe(h->data->syncRead);
        return true;
    });
}

XHANDLE XCreateMutex(void*, bool takeOwnership, const char* name) {
    return create(UX_OBJECT_MUTEX, name, [&](UXHandle* h, bool, int* error) {
        if (takeOwnership)
            takeMutex(h, error);
        return true;
    });
}

XHANDLE XOpenMutex(uint32_t, bool, const char* name) {
    if (name == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    return create(UX_OBJECT_MUTEX, name, [](UXHandle*, bool existed, int* error) {
        if (!existed)
            *error = ENOENT;
        return existed;
    });
}

bool XReleaseMutex(XHANDLE mutex) {
    return change(mutex, UX_OBJECT_MUTEX, [](UXHandle* h, int* error) {
        auto& m = h->state->state.mutex;
        if (!m.owned || !uxIsProcessDataCurrentProcess(&m.owner)) {
            *error = EPERM;
            return false;
        }
        m.owned = 0;
        m.owner = UXProcessData{};
        return wake(h, error);
    });
}

XHANDLE XCreateCriticalSection(XCRITICAL_SECTION* section) {
    if (section == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    section->holder = -1;
    section->handle =
        create(UX_OBJECT_CRITICALSECTION, nullptr, [](UXHandle*, bool, int*) { return true; });
    return section->handle;
}

void XEnterCriticalSection(XCRITICAL_SECTION* section) {
    if (section != nullptr)
        XWaitForSingleObject(section->handle, XINFINITE);
}

bool XTryEnterCriticalSection(XCRITICAL_SECTION* section) {
    return section != nullptr && XWaitForSingleObject(section->handle, 0) == 0;
}

void XLeaveCriticalSection(XCRITICAL_SECTION* section) {
    if (section == nullptr)
        return;
    change(section->handle, UX_OBJECT_CRITICALSECTION, [](UXHandle* h, int* error) {
        auto& c = h->state->state.section;
        if (!c.owned || !uxIsProcessDataCurrentProcess(&c.owner))
            return true;
        if (--c.recursion > 0)
            return true;
        c.owned = 0;
        c.recursion = 0;
        c.owner = UXProcessData{};
        return wake(h, error);
    });
}

void XDeleteCriticalSection(XCRITICAL_SECTION* section) {
    if (section == nullptr)
        return;
    uxCloseHandle(section->handle);
    section->handle = nullptr;
}

XHANDLE XCreateSemaphore(void*, int64_t initialCount, int64_t maximumCount, const char* name) {
    if (initialCount < 0 || maximumCount < initialCount || maximumCount >= UX_SEMAPHORE_LIMIT) {
        errno = EINVAL;
        return nullptr;
    }
    return create(UX_OBJECT_SEMAPHORE, name, [&](UXHandle* h, bool existed, int* error) {
        if (existed)
            return true;  // an existing named semaphore keeps its count
        // A private set, readable and changeable by this user only: the
        // objects are process-local, so no key needs to be found by others.
        int id = semget(IPC_PRIVATE, 1, IPC_CREAT | IPC_EXCL | 0600);
        if (id < 0) {
            *error = errno;
            return false;
        }
        if (semctl(id, 0, SETVAL, static_cast<int>(initialCount)) != 0) {
            *error = errno;
            semctl(id, 0, IPC_RMID);
            return false;
        }
        h->data->semId = id;
        h->state->state.semaphore.maximum = maximumCount;
        return true;
    });
}

bool XReleaseSemaphore(XHANDLE semaphore, int64_t releaseCount) {
    return change(semaphore, UX_OBJECT_SEMAPHORE, [&](UXHandle* h, int* error) {
        int64_t maximum = h->state->state.semaphore.maximum;
        int current = semctl(h->data->semId, 0, GETVAL);
        if (current < 0) {
            *error = errno;
            return false;
        }
        // The release itself must be below the maximum, and the count must
        // not rise past it.
        if (releaseCount <= 0 || releaseCount >= maximum || current + releaseCount > maximum) {
            *error = EINVAL;
            return false;
        }
        int r = semaphoreAdd(h->data->semId, static_cast<int>(releaseCount));
        if (r != 0) {
            *error = r;
            return false;
        }
        return wake(h, error);
    });
}

XHANDLE XCreateUseCountEvent() {
    return create(UX_OBJECT_USECOUNTEVENT, nullptr, [](UXHandle* h, bool, int*) {
        h->state->state.useCount.signaled = 1;
        h->state->state.useCount.useCount = 0;
        return true;
    });
}

bool XIncrementUseCountEvent(XHANDLE event) {
    return change(event, UX_OBJECT_USECOUNTEVENT, [](UXHandle* h, int* error) {
        auto& u = h->state->state.useCount;
        if (++u.useCount == 1) {
            u.signaled = 0;
            if (uxDrainSyncPipe(h->data->syncRead) != 0) {
                *error = EIO;
                return false;
            }
        }
        return true;
    });
}

bool XDecrementUseCountEvent(XHANDLE event) {
    return change(event, UX_OBJECT_USECOUNTEVENT, [](UXHandle* h, int* error) {
        auto& u = h->state->state.useCount;
        if (u.useCount > 0)
            --u.useCount;
        if (u.useCount == 0) {
            u.signaled = 1;
            return wake(h, error);
        }
        return true;
    });
}

bool XGetUseCountEventCount(XHANDLE event, int64_t* count) {
    if (count == nullptr) {
        errno = EINVAL;
        return false;
    }
    return change(event, UX_OBJECT_USECOUNTEVENT, [&](UXHandle* h, int*) {
        *count = h->state->state.useCount.useCount;
        return true;
    });
}

XWAITRESULT XWaitForUseCountEvent(XHANDLE event, int64_t timeoutMs) {
    if (!uxVerifyObjectType(event, UX_OBJECT_USECOUNTEVENT))
        return XWAIT_FAILED;
    return XWaitForSingleObject(event, timeoutMs);
}

bool XCloseUseCountEvent(XHANDLE event) {
    if (!uxVerifyObjectType(event, UX_OBJECT_USECOUNTEVENT)) {
        errno = EINVAL;
        return false;
    }
    return uxCloseHandle(event);
}
