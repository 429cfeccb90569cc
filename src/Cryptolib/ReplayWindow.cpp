#include "Cryptolib/ReplayWindow.h"

#include <new>
#include <vector>

namespace {

// Holds the window lock for one Accept, released on every way out.
class WindowLockGuard {
public:
    explicit WindowLockGuard(XCRITICAL_SECTION* section) : m_section(section) {
        XEnterCriticalSection(m_section);
    }
    ~WindowLockGuard() { XLeaveCriticalSection(m_section); }
    WindowLockGuard(const WindowLockGuard&) = delete;
    WindowLockGuard& operator=(const WindowLockGuard&) = delete;

private:
    XCRITICAL_SECTION* m_section;
};

uint64_t BitIndex(int64_t n) {
    // Numbers that reach the bit set are never below the base (>= 0), but
    // the modulo is taken on the unsigned value so that no sign can leak in.
    return static_cast<uint64_t>(n) % static_cast<uint64_t>(ReplayWindow::kWindowBits);
}

}  // namespace

ReplayWindow::ReplayWindow() {
    XCreateCriticalSection(&m_lock);
}

ReplayWindow::~ReplayWindow() {
    for (auto& word : m_bits)
        word = 0;
    m_missing.clear();
    XDeleteCriticalSection(&m_lock);
}

int64_t ReplayWindow::NextSequence() {
    return m_outgoing.Increment();
}
int64_t ReplayWindow::AddRef() {
    return m_refs.Increment();
}
int64_t ReplayWindow::Release() {
    return m_refs.Decrement();
}

bool ReplayWindow::BitSet(int64_t n) const {
    uint64_t i = BitIndex(n);
    return (m_bits[i / 64] >> (i % 64)) & 1u;
}

void ReplayWindow::SetBit(int64_t n, bool on) {
    uint64_t i = BitIndex(n);
    uint64_t mask = uint64_t{1} << (i % 64);
    if (on)
        m_bits[i / 64] |= mask;
    else
        m_bits[i / 64] &= ~mask;
}

uint32_t ReplayWindow::Accept(int64_t number, int64_t previous) {
    try {
        WindowLockGuard guard(&m_lock);
        AcceptLocked(number, previous);
        return 0;
    } catch (const ReplyAttackException& e) {
        return e.Code();
    } catch (const std::bad_alloc&) {
        // No room to record a missing number: the pair cannot be judged and
        // is refused like any other pair that would overflow the window.
        return VQCRYPTO_REPLAY_TOO_FAR;
    }
}

void ReplayWindow::AcceptLocked(int64_t n, int64_t p) {
    // 1. A late arrival of a number that left the window unreceived.
    if (m_missing.count(n) != 0) {
        if (m_missing.count(p) != 0)
            throw ReplyAttackException(VQCRYPTO_REPLAY_BROKEN_CHAIN);
        m_missing.erase(n);
        return;
    }
    // 2. Order.
    if (!(p < n && n >= m_base))
        throw ReplyAttackException(VQCRYPTO_REPLAY_OUT_OF_ORDER);
    // 3. Replay.
    if (n < m_base + kWindowBits && BitSet(n))
        throw ReplyAttackException(VQCRYPTO_REPLAY_REPEATED);
    // 4. Chain. A predecessor below the base counts as received only when it
    // is not a missing number; its bit would belong to a number of the
    // current window and says nothing about it.
    bool received;
    if (p < m_base)
        received = m_missing.count(p) == 0;
    else
        received = p < m_base + kWindowBits && BitSet(p);
    if (!received)
        throw ReplyAttackException(VQCRYPTO_REPLAY_BROKEN_CHAIN);
    // 5. Slide. All checks run before anything changes, so a refusal leaves
    // the window whole rather than half-slid.
    if (n >= m_base + kWindowBits) {
        int64_t newBase = n - (kWindowBits - 1);
        if (newBase - m_base > kWindowBits)
            throw ReplyAttackException(VQCRYPTO_REPLAY_TOO_FAR);
        std::vector<int64_t> leaving;
        for (int64_t k = m_base; k < newBase; ++k)
            if (!BitSet(k))
                leaving.push_back(k);
        if (m_missing.size() + leaving.size() > kMaxMissing)
            throw ReplyAttackException(VQCRYPTO_REPLAY_TOO_FAR);
        std::set<int64_t> missing =
            m_missing;  // built aside: an allocation failure changes nothing
        missing.insert(leaving.begin(), leaving.end());
        m_missing.swap(missing);
        for (int64_t k = m_base; k < newBase; ++k)
            SetBit(k, false);
        m_base = newBase;
    }
    // 6. Record.
    SetBit(n, true);
}
