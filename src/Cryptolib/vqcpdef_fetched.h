#pragma once
// OpenSSL algorithm objects that the default providers fetch once and share:
// a digest, a cipher, a MAC context to copy. A fetch walks OpenSSL's method
// store (locks, name look-ups, property matching) and costs more than hashing
// a short message, so no operation fetches on its own.
//
// An object belongs to the FIPS mode it was fetched under: once the mode is
// switched (vqcrypto_fips_generation changes) the next Get fetches again, from
// the providers of the new mode. Objects of an earlier mode are kept until
// the default providers' OpenSSL set-up is counted down to nothing
// (vqcpdef_shutdown_openssl, at library stop), since another thread may still
// use one; they are freed then, all at once.
//
// Get is thread-safe and takes no lock once the object of the current mode is
// there. A failed fetch is not kept: Get gives null and the next call tries
// again. The objects are the cache's: callers never free them.

#include "Cryptolib/vqcrypto_fips_switch.h"

#include <atomic>
#include <mutex>
#include <new>

class VQCpdefFetchedBase {
public:
    VQCpdefFetchedBase(const VQCpdefFetchedBase&) = delete;
    VQCpdefFetchedBase& operator=(const VQCpdefFetchedBase&) = delete;
    // Frees every object of every cache. Only while no provider is in use.
    static void ClearAll();

protected:
    VQCpdefFetchedBase();  // joins the list of caches (static objects only)
    ~VQCpdefFetchedBase() = default;
    virtual void Clear() = 0;

private:
    VQCpdefFetchedBase* m_next;
};

template <class T>
class VQCpdefFetched final : public VQCpdefFetchedBase {
public:
    using Fetch = T* (*)(const void* what);
    using Free = void (*)(T*);
    VQCpdefFetched(Fetch fetch, Free release, const void* what)
        : m_fetch(fetch), m_free(release), m_what(what) {}

    T* Get() {
        const unsigned generation = vqcrypto_fips_generation();
        Entry* entry = m_current.load(std::memory_order_acquire);
        if (entry != nullptr && entry->generation == generation) {
            return entry->object;
        }
        return Refetch(generation);
    }

private:
    struct Entry {
        unsigned generation;
        T* object;
        Entry* older;
    };

    T* Refetch(unsigned generation) {
        std::lock_guard<std::mutex> hold(m_lock);
        Entry* entry = m_current.load(std::memory_order_relaxed);
        if (entry != nullptr && entry->generation == generation) {
            return entry->object;
        }
        T* object = m_fetch(m_what);
        if (object == nullptr) {
            return nullptr;
        }
        auto* fresh = new (std::nothrow) Entry{generation, object, entry};
        if (fresh == nullptr) {
            m_free(object);
            return nullptr;
        }
        m_current.store(fresh, std::memory_order_release);
        return object;
    }

    void Clear() override {
        std::lock_guard<std::mutex> hold(m_lock);
        Entry* entry = m_current.exchange(nullptr, std::memory_order_acq_rel);
        while (entry != nullptr) {
            Entry* older = entry->older;
            m_free(entry->object);
            delete entry;
            entry = older;
        }
    }

    const Fetch m_fetch;
    const Free m_free;
    const void* const m_what;
    std::mutex m_lock;
    std::atomic<Entry*> m_current{nullptr};
};
