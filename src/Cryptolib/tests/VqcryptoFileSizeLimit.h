#pragma once
// For tests of writers that must leave the old file whole when a write
// fails: while the object lives, no file of this process may grow beyond
// `bytes` (a longer write fails with EFBIG; SIGXFSZ is ignored meanwhile).
// Limit and signal handler are restored when it goes. One per process at a
// time; the test thread only.

#include <signal.h>
#include <sys/resource.h>

class VqcryptoFileSizeLimit {
public:
    explicit VqcryptoFileSizeLimit(rlim_t bytes) {
        m_set = getrlimit(RLIMIT_FSIZE, &m_saved) == 0;
        m_handler = signal(SIGXFSZ, SIG_IGN);
        rlimit small = m_saved;
        small.rlim_cur = bytes;
        m_set = m_set && setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~VqcryptoFileSizeLimit() {
        if (m_set)
            setrlimit(RLIMIT_FSIZE, &m_saved);
        signal(SIGXFSZ, m_handler);
    }
    VqcryptoFileSizeLimit(const VqcryptoFileSizeLimit&) = delete;
    VqcryptoFileSizeLimit& operator=(const VqcryptoFileSizeLimit&) = delete;

    // False when the limit could not be set (the test then proves nothing).
    bool Set() const { return m_set; }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
    bool m_set = false;
};
