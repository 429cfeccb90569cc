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
    // The sections of this system are held for a few instructions: a thread
    // that finds one taken tries again for a moment before it sleeps in the
    // kernel (a sleep and the wake-up that ends it cost far more).
    for (int i = 0; i < kSpinTries; ++i) {
        if (pthread_mutex_trylock(&m_mutex) == 0)
            return 0;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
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
