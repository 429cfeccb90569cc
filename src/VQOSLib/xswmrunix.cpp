// Shared resource over critical sections, and the single-writer /
// multiple-reader lock.
#include "VQOSLib/xswmrunix.h"

#include "VQOSLib/xthreadsunix.h"

#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

// ---- shared resource ------------------------------------------------------

XSharedResource* XCreateSharedResource(int64_t count) {
    if (count == -1)
        count = sysconf(_SC_NPROCESSORS_CONF);
    // Also catches a failed sysconf, which returns -1.
    if (count < 1) {
        errno = EINVAL;
        return nullptr;
    }
    auto* resource = static_cast<XSharedResource*>(calloc(1, sizeof(XSharedResource)));
    if (resource == nullptr)
        return nullptr;
    resource->sections = static_cast<XCRITICAL_SECTION*>(
        calloc(static_cast<size_t>(count), sizeof(XCRITICAL_SECTION)));
    if (resource->sections == nullptr) {
        free(resource);
        return nullptr;
    }
    for (int64_t i = 0; i < count; ++i) {
        if (XCreateCriticalSection(&resource->sections[i]) == nullptr) {
            int e = errno;
            // Only the sections before i were created, so a failure at i = 2 makes the delete
            // close sections 0 and 1. errno is put back afterwards because the cleanup calls may
            // change it.
            resource->count = i;
            XDeleteSharedResource(resource);
            errno = e;
            return nullptr;
        }
        resource->count = i + 1;
    }
    return resource;
}

void XLockSharedResource(XSharedResource* resource, int mode) {
    if (resource == nullptr)
        return;
    int64_t self = uxGetCurrentThreadId();
    if (mode == 1) {
        // Shared: any one free section will do; meant for short holds.
        for (;;) {
            for (int64_t i = 0; i < resource->count; ++i) {
                if (XTryEnterCriticalSection(&resource->sections[i])) {
                    // Written only after entering; the unlock finds the caller's sections by this
                    // mark.
                    resource->sections[i].holder = self;
                    return;
                }
            }
            sched_yield();
        }
    }
    // Ascending order keeps two exclusive callers from each holding a section the other waits for.
    for (int64_t i = 0; i < resource->count; ++i) {
        XEnterCriticalSection(&resource->sections[i]);
        resource->sections[i].holder = self;
    }
}

// Takes no mode: the holder marks show whether the caller has one section or all of them.
void XUnlockSharedResource(XSharedResource* resource) {
    if (resource == nullptr)
        return;
    int64_t self = uxGetCurrentThreadId();
    for (int64_t i = 0; i < resource->count; ++i) {
        if (resource->sections[i].holder != self)
            continue;
        // Cleared while the section is still held. After the leave, another thread may already
        // have written its own id here.
        resource->sections[i].holder = -1;
        XLeaveCriticalSection(&resource->sections[i]);
    }
}

void XDeleteSharedResource(XSharedResource* resource) {
    if (resource == nullptr)
        return;
    for (int64_t i = 0; i < resource->count; ++i)
        XDeleteCriticalSection(&resource->sections[i]);
    free(resource->sections);
    free(resource);
}

// ---- single-writer / multiple-reader lock --------------------------------------

XSWMRLock* XCreateSWMRLock(void*) {
    // Zeroed memory is the free state: no readers, no writer, none waiting.
    auto* lock = static_cast<XSWMRLock*>(calloc(1, sizeof(XSWMRLock)));
    if (lock == nullptr)
        return nullptr;
    if (pthread_mutex_init(&lock->mutex, nullptr) != 0) {
        free(lock);
        return nullptr;
    }
    if (pthread_cond_init(&lock->condition, nullptr) != 0) {
        pthread_mutex_destroy(&lock->mutex);
        free(lock);
        return nullptr;
    }
    return lock;
}

// A thread that already holds a read lock must not ask for another: if a writer is waiting, it
// waits for state 0 while this call waits for the writer, and neither proceeds.
void XSWMRLockWaitRead(XSWMRLock* lock) {
    if (lock == nullptr)
        return;
    pthread_mutex_lock(&lock->mutex);
    // Readers yield to waiting writers.
    while (lock->waitingWriters > 0 || lock->state == -1)
        pthread_cond_wait(&lock->condition, &lock->mutex);
    ++lock->state;
    pthread_mutex_unlock(&lock->mutex);
}

void XSWMRLockWaitWrite(XSWMRLock* lock) {
    if (lock == nullptr)
        return;
    pthread_mutex_lock(&lock->mutex);
    if (lock->state != 0) {
        // From here on new readers are held back, so the reader count can only fall, for example
        // 2, 1, 0.
        ++lock->waitingWriters;
        while (lock->state != 0)
            pthread_cond_wait(&lock->condition, &lock->mutex);
        --lock->waitingWriters;
    }
    lock->state = -1;
    pthread_mutex_unlock(&lock->mutex);
}

// Never waits for the lock to become free. It looks only at state, so it can get in ahead of a
// writer that is still waking up.
bool XSWMRLockWriteIfCan(XSWMRLock* lock) {
    if (lock == nullptr)
        return false;
    pthread_mutex_lock(&lock->mutex);
    bool taken = lock->state == 0;
    if (taken)
        lock->state = -1;
    pthread_mutex_unlock(&lock->mutex);
    return taken;
}

void XSWMRLockRelease(XSWMRLock* lock) {
    if (lock == nullptr)
        return;
    pthread_mutex_lock(&lock->mutex);
    if (lock->state == -1)
        lock->state = 0;
    else if (lock->state > 0)
        --lock->state;
    // Readers and writers share one condition, so all are woken. A single signal could reach a
    // reader that goes back to sleep because a writer waits, leaving that writer asleep.
    if (lock->state == 0)
        pthread_cond_broadcast(&lock->condition);
    pthread_mutex_unlock(&lock->mutex);
}

void XSWMRLockDelete(XSWMRLock* lock) {
    if (lock == nullptr)
        return;
    // No thread may hold or wait for the lock at this point.
    pthread_mutex_destroy(&lock->mutex);
    pthread_cond_destroy(&lock->condition);
    explicit_bzero(lock, sizeof *lock);
    free(lock);
}
