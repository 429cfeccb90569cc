#pragma once
// The cache's reader/writer lock: shared for look-ups, exclusive for
// changes, with the interface of std::shared_mutex (lock, unlock,
// lock_shared, unlock_shared, try_lock_shared) so that the standard holds
// work on it.
//
// Writers go first: once a writer waits, a new shared hold waits behind it
// (try_lock_shared fails), and the writer gets the lock when the holds
// taken before it end. Look-ups that keep overlapping (one user's steady
// stream) thus never keep a change (another user's fetched password, the
// refresh) waiting without bound, as the C library's default lock, which
// lets a reader in whenever the lock is held shared, would.
//
// Not re-entrant: a thread that holds it, shared or exclusive, never takes
// it again. A failure of the C library's lock calls (only for a lock used
// against that rule, or out of memory at making it) ends the process:
// the cache cannot go on without its lock.

#include <pthread.h>

class CQZCacheLock {
public:
    CQZCacheLock();
    ~CQZCacheLock();
    CQZCacheLock(CQZCacheLock const&) = delete;
    CQZCacheLock& operator=(CQZCacheLock const&) = delete;

    void lock();
    void unlock();
    void lock_shared();
    bool try_lock_shared();
    void unlock_shared();

private:
    pthread_rwlock_t m_lock;
};
