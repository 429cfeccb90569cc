#include "QZProviderEngine/CKWDLockable.h"

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGRWLock.h"
#include "QZProviderEngine/CKWDExceptions.h"

namespace {
constexpr char kUnit[] = "KWDLockable";
}

CKWDLockable::CKWDLockable(CQZGRWLock* lock, unsigned int method) : m_pLock(lock) {
    if (method == LOCK_METHOD_READ) {
        m_pLock->LockForRead();
    } else if (method == LOCK_METHOD_WRITE) {
        m_pLock->LockForWrite();
    } else {
        KWD_THROW(CKWDKeywardInternalErrorException, "CKWDLockable", -1,
                  "310E Invalid lock method [%d]", static_cast<int>(method));
    }
}

CKWDLockable::~CKWDLockable() {
    m_pLock->ReleaseLock();
}
