/*
 * Wraps one atomic 64-bit value; the operators go through the named methods, so both share the
 * same arithmetic and ordering.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGInterLockedLong.h"

CQZGInterLockedLong::CQZGInterLockedLong() = default;

CQZGInterLockedLong::~CQZGInterLockedLong() = default;

// fetch_add gives the value before the addition, hence the + 1: a counter at 4 returns 5, without
// a second read that could see another thread's change.
int64_t CQZGInterLockedLong::Increment() {
    return m_value.fetch_add(1) + 1;
}

int64_t CQZGInterLockedLong::Decrement() {
    return m_value.fetch_sub(1) - 1;
}

int64_t CQZGInterLockedLong::GetValue() {
    return m_value.load();
}

int64_t CQZGInterLockedLong::operator++() {
    return Increment();
}

// Unlike the built-in postfix form, this does not return the old value.
int64_t CQZGInterLockedLong::operator++(int) {
    return Increment();
}

int64_t CQZGInterLockedLong::operator--() {
    return Decrement();
}

int64_t CQZGInterLockedLong::operator--(int) {
    return Decrement();
}

CQZGInterLockedLong::operator long() {
    return static_cast<long>(GetValue());
}

// Returns the argument rather than reading the counter again, so a concurrent change does not show
// in the result.
int64_t CQZGInterLockedLong::operator=(int32_t value) {
    m_value.store(static_cast<int64_t>(value));
    return static_cast<int64_t>(value);
}
