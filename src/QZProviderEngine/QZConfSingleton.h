#pragma once
// The creation on first use that the configuration's singletons share: a
// published instance is read without a lock (acquire), a missing one is
// made under `creation` and published (release), so concurrent first calls
// make exactly one. A `make` that throws leaves no instance and passes the
// exception on.

#include <atomic>
#include <mutex>

template <class T, class Make>
T* QZCreateOnce(std::atomic<T*>& instance, std::mutex& creation, Make make) {
    T* current = instance.load(std::memory_order_acquire);
    if (current != nullptr)
        return current;
    std::lock_guard<std::mutex> hold(creation);
    current = instance.load(std::memory_order_relaxed);
    if (current == nullptr) {
        current = make();
        instance.store(current, std::memory_order_release);
    }
    return current;
}
