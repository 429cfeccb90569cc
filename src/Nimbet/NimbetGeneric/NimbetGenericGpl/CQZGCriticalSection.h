#pragma once
// CQZGCriticalSection: a recursive mutex of the system's thread library.
// The same thread may lock it again while holding it and must release it as often
// as it locked it, so that a locked public operation may call another locked
// operation of the same object. Lock/Release return the pthread result (0 on
// success). A Lock that finds the mutex held by another thread tries again
// briefly before it waits. Not copyable.

#include <pthread.h>

class CQZGCriticalSection {
public:
    CQZGCriticalSection();
    virtual ~CQZGCriticalSection();
    CQZGCriticalSection(CQZGCriticalSection const&) = delete;
    CQZGCriticalSection& operator=(CQZGCriticalSection const&) = delete;

    int Lock();
    int EnterSection();
    int Release();
    int LeaveSection();

    // Initialise / destroy the mutex. The constructor and destructor call them; a
    // caller that destroys the mutex itself creates it again before the object is
    // used or destroyed.
    void CreateSection();
    void DeleteSection();

private:
    static constexpr int kSpinTries = 100;
    pthread_mutex_t m_mutex;
};
