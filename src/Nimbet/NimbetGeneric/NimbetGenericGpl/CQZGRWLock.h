#pragma once
// A reader/writer lock over the OS layer's single-writer multiple-reader lock.
//
// Any number of threads may hold it shared (LockForRead) or one thread
// exclusively (LockForWrite). Writers have preference: while a thread waits
// for the exclusive hold, new shared holders wait too, so a thread that
// already reads must not ask to read again while a writer may be waiting.
// Holds are not re-entrant; ReleaseLock must only be called by a holder and
// releases whichever hold it has.
//
// Owns the OS lock: the constructor creates it, the destructor deletes it.
// Thread-safe: every operation may be called from any thread. Failures of
// the OS layer are passed on as its results (0 on success; -1 for a lock
// that could not be made); nothing throws.

struct XSWMRLock;

class CQZGRWLock {
public:
    // The count is passed to the OS layer, which does not use it.
    CQZGRWLock();
    explicit CQZGRWLock(unsigned long count);
    virtual ~CQZGRWLock();
    CQZGRWLock(CQZGRWLock const&) = delete;
    CQZGRWLock& operator=(CQZGRWLock const&) = delete;

    long LockForRead();
    long LockForWrite();
    // Takes the exclusive hold only when nobody holds the lock; never waits.
    bool LockForWriteIfCan();
    long ReleaseLock();

private:
    XSWMRLock* m_hLock;  // owned; null when the OS layer could not make it
};
