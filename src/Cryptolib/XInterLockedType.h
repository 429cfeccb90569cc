#pragma once
// XInterLockedType<T>: a value with a mutex of its own, changed and read back
// in one locked step, so that concurrent increments and decrements each see
// a distinct result. XInterLockedInt64 is the 64-bit signed form that the
// session seals' replay window counts with (outgoing sequence numbers and the
// window's reference count).
//
// Thread-safety: every member may be called from any thread.
// Failure: none; members do not throw.

#include <cstdint>
#include <mutex>

template <typename T>
class XInterLockedType {
public:
    explicit XInterLockedType(T initial = T{}) : m_value(initial) {}
    virtual ~XInterLockedType() = default;
    XInterLockedType(const XInterLockedType&) = delete;
    XInterLockedType& operator=(const XInterLockedType&) = delete;

    // Changes the value and returns the new one.
    T Increment() {
        std::lock_guard<std::mutex> hold(m_lock);
        return ++m_value;
    }
    T Decrement() {
        std::lock_guard<std::mutex> hold(m_lock);
        return --m_value;
    }
    T Get() const {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_value;
    }

private:
    mutable std::mutex m_lock;
    T m_value;
};

class XInterLockedInt64 : public XInterLockedType<std::int64_t> {
public:
    using XInterLockedType<std::int64_t>::XInterLockedType;
};
