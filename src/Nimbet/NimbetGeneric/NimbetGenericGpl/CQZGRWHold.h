#pragma once
// Holds a CQZGRWLock for reading or writing until the end of the scope, so
// that a throw (from a write callback, an assertion) never leaves it held.
// The lock is not re-entrant: a thread holding it must not take it again.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGRWLock.h"

class CQZGRWHold {
public:
    enum Mode { kRead, kWrite };
    CQZGRWHold(CQZGRWLock& lock, Mode mode) : m_lock(lock) {
        if (mode == kWrite)
            m_lock.LockForWrite();
        else
            m_lock.LockForRead();
    }
    ~CQZGRWHold() { m_lock.ReleaseLock(); }
    CQZGRWHold(CQZGRWHold const&) = delete;
    CQZGRWHold& operator=(CQZGRWHold const&) = delete;

private:
    CQZGRWLock& m_lock;
};
