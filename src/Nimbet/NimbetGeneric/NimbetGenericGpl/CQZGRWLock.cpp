/*
 * Forwards each operation to the OS layer's lock after testing the handle, so an object whose lock
 * could not be created answers -1 or false instead of passing null on.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGRWLock.h"

#include "VQOSLib/xswmrunix.h"

CQZGRWLock::CQZGRWLock() : CQZGRWLock(9999999UL) {}

CQZGRWLock::CQZGRWLock(unsigned long count)
    : m_hLock(XCreateSWMRLock(reinterpret_cast<void*>(count))) {}

CQZGRWLock::~CQZGRWLock() {
    if (m_hLock != nullptr)
        XSWMRLockDelete(m_hLock);
}

long CQZGRWLock::LockForRead() {
    if (m_hLock == nullptr)
        return -1;
    XSWMRLockWaitRead(m_hLock);
    return 0;
}

long CQZGRWLock::LockForWrite() {
    if (m_hLock == nullptr)
        return -1;
    XSWMRLockWaitWrite(m_hLock);
    return 0;
}

// False stands both for a hold that was not granted and for a missing OS lock.
bool CQZGRWLock::LockForWriteIfCan() {
    return m_hLock != nullptr && XSWMRLockWriteIfCan(m_hLock);
}

long CQZGRWLock::ReleaseLock() {
    if (m_hLock == nullptr)
        return -1;
    XSWMRLockRelease(m_hLock);
    return 0;
}
