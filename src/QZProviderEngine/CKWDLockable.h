#pragma once
// A scoped reader or writer lock: the constructor takes the lock (method 0
// read, 1 write), the destructor releases it, so the lock is held for exactly
// one block, also when that block throws.
//
// The lock is not owned. A method other than 0 or 1 throws
// CKWDKeywardInternalErrorException "310E Invalid lock method [%d]" without
// taking the lock. The object belongs to one thread's block.

class CQZGRWLock;

class CKWDLockable {
public:
    static constexpr unsigned int LOCK_METHOD_READ = 0;
    static constexpr unsigned int LOCK_METHOD_WRITE = 1;

    CKWDLockable(CQZGRWLock* lock, unsigned int method);
    ~CKWDLockable();
    CKWDLockable(CKWDLockable const&) = delete;
    CKWDLockable& operator=(CKWDLockable const&) = delete;

private:
    CQZGRWLock* m_pLock;
};
