#include "QZCache/CQZCacheLock.h"

#include <cerrno>
#include <cstdlib>

namespace {

void Require(int status) {
    if (status != 0)
        std::abort();
}

}  // namespace

CQZCacheLock::CQZCacheLock() {
    pthread_rwlockattr_t attributes;
    Require(pthread_rwlockattr_init(&attributes));
    // The only kind of the C library's lock whose waiting writer holds new
    // readers back; it is not re-entrant for readers, as this lock never is.
    Require(
        pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP));
    Require(pthread_rwlock_init(&m_lock, &attributes));
    pthread_rwlockattr_destroy(&attributes);
}

CQZCacheLock::~CQZCacheLock() {
    pthread_rwlock_destroy(&m_lock);
}

void CQZCacheLock::lock() {
    Require(pthread_rwlock_wrlock(&m_lock));
}

void CQZCacheLock::unlock() {
    Require(pthread_rwlock_unlock(&m_lock));
}

void CQZCacheLock::lock_shared() {
    Require(pthread_rwlock_rdlock(&m_lock));
}

bool CQZCacheLock::try_lock_shared() {
    int const status = pthread_rwlock_tryrdlock(&m_lock);
    if (status == EBUSY)
        return false;
    Require(status);
    return true;
}

void CQZCacheLock::unlock_shared() {
    Require(pthread_rwlock_unlock(&m_lock));
}
