#pragma once
// CQZGInterLockedLong: a signed 64-bit counter shared between threads (reference
// counts, statistics). Every single operation is atomic (a lock-free atomic
// of its own, sequentially consistent); a read followed by a write by the
// caller is not atomic as a whole. Not copyable.

#include <atomic>
#include <cstdint>

class CQZGInterLockedLong {
public:
    CQZGInterLockedLong();
    virtual ~CQZGInterLockedLong();
    CQZGInterLockedLong(CQZGInterLockedLong const&) = delete;
    CQZGInterLockedLong& operator=(CQZGInterLockedLong const&) = delete;

    int64_t Increment();  // the new value
    int64_t Decrement();  // the new value
    int64_t GetValue();
    // Both forms of ++ and -- return the new value.
    int64_t operator++();
    int64_t operator++(int);
    int64_t operator--();
    int64_t operator--(int);
    operator long();
    // Sets the value (sign-extended); returns the value set.
    int64_t operator=(int32_t value);

private:
    std::atomic<int64_t> m_value{0};
};
