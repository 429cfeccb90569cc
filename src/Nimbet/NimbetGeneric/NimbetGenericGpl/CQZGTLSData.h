#pragma once
// One value of type T per thread under a process-wide key.
//
// The holder is meant to be a global constructed during static initialisation
// (g_ThreadError, the log manager's per-thread context), before any thread
// runs. A use from another static constructor that runs before the holder's
// own creates the key first, so the order of static initialisation does not
// matter. A thread's value is created with `new` on its first GetValue/GetRef
// and deleted when the thread ends (the key's destructor function), so
// short-lived threads leave nothing behind. The value of the thread that
// destroys the holder is deleted by the holder's destructor.
//
// Thread-safety: each thread reaches only its own value; no lock is taken.
// Failure: the constructor throws the text "No more TLS available"
// (a char const*) when no key can be created; allocation failure propagates
// as std::bad_alloc.

#include <pthread.h>

template <class T>
class CQZGTLSData {
public:
    CQZGTLSData() { CreateKey(); }

    virtual ~CQZGTLSData() {
        delete static_cast<T*>(pthread_getspecific(TLSIndex));
        pthread_setspecific(TLSIndex, nullptr);
        pthread_key_delete(TLSIndex);
        s_bKeyCreated = false;
    }

    CQZGTLSData(CQZGTLSData const&) = delete;
    CQZGTLSData& operator=(CQZGTLSData const&) = delete;

    // The calling thread's value, created on first use.
    T* GetValue() {
        CreateKey();
        T* value = static_cast<T*>(pthread_getspecific(TLSIndex));
        if (value == nullptr) {
            value = new T;
            pthread_setspecific(TLSIndex, value);
        }
        return value;
    }

    T& GetRef() { return *GetValue(); }

    // The calling thread's value, or null; creates and frees nothing.
    T* Clean() { return s_bKeyCreated ? static_cast<T*>(pthread_getspecific(TLSIndex)) : nullptr; }

    static pthread_key_t TLSIndex;

private:
    // Once per holder; the first call happens during static initialisation,
    // on one thread.
    static void CreateKey() {
        if (s_bKeyCreated)
            return;
        if (pthread_key_create(&TLSIndex, &DeleteValue) != 0)
            throw "No more TLS available";
        s_bKeyCreated = true;
    }

    static void DeleteValue(void* value) { delete static_cast<T*>(value); }

    static bool s_bKeyCreated;  // constant-initialised: false before any constructor runs
};

template <class T>
pthread_key_t CQZGTLSData<T>::TLSIndex;
template <class T>
bool CQZGTLSData<T>::s_bKeyCreated = false;
