#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGCriticalSection.h"

CQZGCriticalSection::CQZGCriticalSection() {
    CreateSection();
}

CQZGCriticalSection::~CQZGCriticalSection() {
    DeleteSection();
}

void CQZGCriticalSection::CreateSection() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

void CQZGCriticalSection::DeleteSection() {
    pthread_mutex_destroy(&m_mutex);
}

int CQZGCriticalSection::Lock() {
    return pthread_mutex_lock(&m_mutex);
}

int CQZGCriticalSection::EnterSection() {
    return Lock();
}

int CQZGCriticalSection::Release() {
    return pthread_mutex_unlock(&m_mutex);
}

int CQZGCriticalSection::LeaveSection() {
    return Release();
}
