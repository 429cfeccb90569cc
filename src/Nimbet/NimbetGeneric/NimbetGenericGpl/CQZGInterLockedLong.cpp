#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGInterLockedLong.h"

namespace {
// Holds the counter's mutex for one operation.
class Hold {
public:
    explicit Hold(pthread_mutex_t& m) : m_mutex(m) { pthread_mutex_lock(&m_mutex); }
    ~Hold() { pthread_mutex_unlock(&m_mutex); }
    Hold(Hold const&) = delete;
    Hold& operator=(Hold const&) = delete;

private:
    pthread_mutex_t& m_mutex;
};
}  // namespace

CQZGInterLockedLong::CQZGInterLockedLong() : m_value(0) {
    pthread_mutex_init(&m_mutex, nullptr);
}

CQZGInterLockedLong::~CQZGInterLockedLong() {
    pthread_mutex_destroy(&m_mutex);
}

int64_t CQZGInterLockedLong::Increment() {
    Hold hold(m_mutex);
    return ++m_value;
}

int64_t CQZGInterLockedLong::Decrement() {
    Hold hold(m_mutex);
    return --m_value;
}

int64_t CQZGInterLockedLong::GetValue() {
    Hold hold(m_mutex);
    return m_value;
}

int64_t CQZGInterLockedLong::operator++() {
    return Increment();
}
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

int64_t CQZGInterLockedLong::operator=(int32_t value) {
    Hold hold(m_mutex);
    m_value = static_cast<int64_t>(value);
    return m_value;
}
