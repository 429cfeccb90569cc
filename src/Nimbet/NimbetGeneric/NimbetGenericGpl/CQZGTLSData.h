#pragma once
// One value of type T per thread under a key of the holder's own.
//
// Each holder creates its own key, so two holders of the same T never share
// values and destroying one leaves the other's key alone.
//
// The holder is meant to be a global constructed during static initialisation
// (g_ThreadError), or made with `new` then (the log manager's per-thread
// context), before any thread runs. A use of a global holder from another
// static constructor that runs before the holder's own creates the key first:
// the zero-initialised storage of a global reads as "no key yet", and the
// holder's constructor keeps a key that such a use created, so the order of
// static initialisation does not matter. A thread's value is created with
// `new` on its first GetValue/GetRef and deleted when the thread ends (the
// key's destructor function), so short-lived threads leave nothing behind.
// The value of the thread that destroys the holder is deleted by the
// holder's destructor.
//
// Thread-safety: each thread reaches only its own value; no lock is taken.
// Failure: the constructor throws the text "No more TLS available"
// (a char const*) when no key can be created; allocation failure propagates
// as std::bad_alloc.

#include <pthread.h>

#include <cstdint>

template <class T>
class CQZGTLSData {
public:
    CQZGTLSData() { CreateKey(); }

    virtual ~CQZGTLSData() {
        if (HasKey()) {
            delete static_cast<T*>(pthread_getspecific(m_TLSIndex));
            pthread_setspecific(m_TLSIndex, nullptr);
            pthread_key_delete(m_TLSIndex);
        }
        SetKeyMark(0);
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

    // The calling thread's value, or null; creates and frees nothing.
    T* Clean() { return HasKey() ? static_cast<T*>(pthread_getspecific(m_TLSIndex)) : nullptr; }

private:
    // Once per holder; the first call happens during static initialisation,
    // on one thread.
    void CreateKey() {
        if (HasKey())
            return;
        if (pthread_key_create(&m_TLSIndex, &DeleteValue) != 0)
            throw "No more TLS available";
        SetKeyMark(OwnMark());
    }

    static void DeleteValue(void* value) { delete static_cast<T*>(value); }

    // "Key created" is kept as a mark derived from the holder's own address
    // rather than a flag: the constructor must keep a key that a use before it
    // created, and it also runs on storage from `new` whose bytes are not
    // zero, where a stray non-zero flag would read as "created" but a value
    // equal to the mark practically never occurs. The mark is read atomically
    // and written as volatile so that the compiler treats neither the
    // constructor's read nor the destructor's reset as a dead access.
    static constexpr std::uintptr_t kMarkSalt = 0x5A17C0DEu;
    std::uintptr_t OwnMark() const { return reinterpret_cast<std::uintptr_t>(this) ^ kMarkSalt; }
    bool HasKey() const { return __atomic_load_n(&m_KeyMark, __ATOMIC_RELAXED) == OwnMark(); }
    void SetKeyMark(std::uintptr_t mark) {
        *static_cast<std::uintptr_t volatile*>(&m_KeyMark) = mark;
    }

    // No initialisers, so that the constructor does not reset what a use
    // before it stored; zero in a global until then.
    pthread_key_t m_TLSIndex;
    std::uintptr_t m_KeyMark;
};
