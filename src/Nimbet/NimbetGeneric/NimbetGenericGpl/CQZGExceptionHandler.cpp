/*
 * Keeps one handler object and turns its fault switch on and off under the object's own lock, and
 * separately turns the calling thread's stack into text. CreateInstance() must run before
 * GetInstance() is used, since the getter creates nothing.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionHandler.h"

#include <execinfo.h>

#include <cstdlib>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGCriticalSection.h"

CQZGExceptionHandler* CQZGExceptionHandler::m_pInstance = nullptr;

CQZGExceptionHandler::CQZGExceptionHandler() : m_pLock(new CQZGCriticalSection) {}

// EnableHandling() takes m_pLock, so it must run before the lock is deleted.
CQZGExceptionHandler::~CQZGExceptionHandler() {
    EnableHandling();
    delete m_pLock;
}

// The null test makes repeated calls harmless, but it takes no lock, so calls must not overlap.
int CQZGExceptionHandler::CreateInstance() {
    if (m_pInstance == nullptr)
        m_pInstance = new CQZGExceptionHandler;
    return 0;
}

CQZGExceptionHandler* CQZGExceptionHandler::GetInstance() {
    return m_pInstance;
}

int CQZGExceptionHandler::DisableHandling() {
    m_pLock->Lock();
    m_bLetSystemHandle = true;
    m_pLock->Release();
    return 0;
}

int CQZGExceptionHandler::EnableHandling() {
    m_pLock->Lock();
    m_bLetSystemHandle = false;
    m_pLock->Release();
    return 0;
}

int CQZGExceptionHandler::GetStackTrace(void* /*context*/, std::vector<MuscleString>& frames) {
    void* addresses[kMaxFrames];
    int count = backtrace(addresses, kMaxFrames);
    // Returns one malloc'd block that holds both the pointer array and the texts, so a single free
    // releases everything. On null, frames stays as it was and the result is still 0.
    char** symbols = backtrace_symbols(addresses, count);
    if (symbols == nullptr)
        return 0;
    for (int i = 0; i < count; ++i)
        frames.push_back(MuscleString(symbols[i]));
    std::free(symbols);
    return 0;
}

int CQZGExceptionHandler::GetStackTrace(std::vector<MuscleString>& frames) {
    return GetStackTrace(nullptr, frames);
}
