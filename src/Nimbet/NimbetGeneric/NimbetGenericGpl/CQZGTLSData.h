#pragma once
// One value of type T per thread under a key of the holder's own.
//
// Each holder creates its own key, so two holders of the same T never share
// values and destroying one leaves the other's key alone.
//
// The constructor is constexpr, so a global holder (g_ThreadError) is
// constant-initialised before any static constructor runs: a use from another
// static constructor finds a valid, empty holder whatever the order of static
// initialisation. The key is created on first use. A thread's value is created
// with `new` on its first GetValue/GetRef and deleted when the thread ends (the
// key's destructor function), so short-lived threads leave nothing behind. The
// value of the thread that destroys the holder is deleted by the holder's
// destructor.
//
// Thread-safety: each thread reaches only its own value; creating the key is
// serialised by the holder's own mutex, and afterwards no lock is taken.
// Failure: the first use throws the text "No more TLS available" (a
// char const*) when no key can be created (a later use tries again);
// allocation failure propagates as std::bad_alloc.

#include <pthread.h>

#include <atomic>
#include <mutex>

template <class T>
class CQZGTLSData {
public:
    constexpr CQZGTLSData() = default;

    virtual ~CQZGTLSData() {
        if (m_bKeyCreated.load(std::memory_order_acquire)) {
            delete static_cast<T*>(pthread_getspecific(m_TLSIndex));
            pthread_setspecific(m_TLSIndex, nullptr);
            pthread_key_delete(m_TLSIndex);
            m_bKeyCreated.store(false, std::memory_order_release);
        }
    }

    CQZGTLSData(CQZGTLSData const&) = delete;
    CQZGTLSData& operator=(CQZGTLSData const&) = delete;

    // The calling thread's value, created on first use.
    T* GetValue() {
        CreateKey();
        T* value = static_cast<T*>(pthread_getspecific(m_TLSIndex));
        if (value == nullptr) {
            value = new T;
            pthread_setspecific(m_TLSIndex, value);
        }
        return value;
    }

    T& GetRef() { return *GetValue(); }

    // Deletes the calling thread's value now, as the thread's end would. A
    // thread that signals its end to others calls it first, so nothing of it
    // outlives that signal (a process ending right after it leaks nothing).
    void Release() {
        if (!m_bKeyCreated.load(std::memory_order_acquire))
            return;
        delete static_cast<T*>(pthread_getspecific(m_TLSIndex));
        pthread_setspecific(m_TLSIndex, nullptr);
    }

    // The calling thread's value, or null; creates and frees nothing.
    T* Clean() {
        return m_bKeyCreated.load(std::memory_order_acquire)
                   ? static_cast<T*>(pthread_getspecific(m_TLSIndex))
                   : nullptr;
    }

private:
    void CreateKey() {
        if (m_bKeyCreated.load(std::memory_order_acquire))
            return;
        std::lock_guard<std::mutex> lock(m_KeyLock);
        if (m_bKeyCreated.load(std::memory_order_relaxed))
            return;
        if (pthread_key_create(&m_TLSIndex, &DeleteValue) != 0)
            throw "No more TLS available";
        m_bKeyCreated.store(true, std::memory_order_release);
    }

    static void DeleteValue(void* value) { delete static_cast<T*>(value); }

    std::mutex m_KeyLock;
    pthread_key_t m_TLSIndex{};
    std::atomic<bool> m_bKeyCreated{false};
};
