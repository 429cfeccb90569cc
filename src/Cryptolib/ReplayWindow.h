#pragma once
// ReplayWindow: both halves of a session's sequence-number scheme. It hands
// out the outgoing sequence numbers and judges every incoming (number,
// previous number) pair, so that a recorded message cannot be played again, a
// message whose predecessor never arrived is refused, and numbers cannot run
// far ahead of what was seen.
//
// One window is shared by a seal and all its clones; the reference count
// (AddRef / Release) decides when it goes: the owner deletes it when Release
// returns 0.
// Thread-safety: every member may be called from any thread. Accept runs under
// the window lock; NextSequence, AddRef and Release use atomic counters and
// never take that lock.
// Failure: Accept returns 0 or one of the refusal codes below and never
// throws. A refusal leaves the window exactly as it was.

#include "VQOSLib/xsyncunix.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <set>

enum : uint32_t {
    VQCRYPTO_REPLAY_OUT_OF_ORDER = 25,  // not above its predecessor, or below the window and not missing
    VQCRYPTO_REPLAY_REPEATED = 26,      // already received
    VQCRYPTO_REPLAY_BROKEN_CHAIN = 27,  // the predecessor was not received
    VQCRYPTO_REPLAY_TOO_FAR = 28,       // too far ahead, or too many numbers would go missing
};

class ReplyAttackException : public std::exception {
public:
    explicit ReplyAttackException(uint32_t code) : m_code(code) {}
    uint32_t Code() const { return m_code; }
    const char* what() const noexcept override { return "ReplyAttackException"; }

private:
    uint32_t m_code;
};

class ReplayWindow {
public:
    static constexpr int64_t kWindowBits = 1024;
    static constexpr size_t kMaxMissing = 1024;

    ReplayWindow();
    ~ReplayWindow();
    ReplayWindow(const ReplayWindow&) = delete;
    ReplayWindow& operator=(const ReplayWindow&) = delete;

    // The next outgoing sequence number; the first call gives 0.
    int64_t NextSequence();
    int64_t AddRef();
    int64_t Release();
    // 0 when (number, previous) is accepted and recorded, else 25 to 28.
    uint32_t Accept(int64_t number, int64_t previous);

private:
    void AcceptLocked(int64_t number, int64_t previous);  // throws ReplyAttackException
    bool BitSet(int64_t n) const;
    void SetBit(int64_t n, bool on);

    std::atomic<int64_t> m_outgoing{-1};
    std::atomic<int64_t> m_refs{1};
    uint64_t m_bits[kWindowBits / 64] = {};
    int64_t m_base = 0;
    std::set<int64_t> m_missing;
    XCRITICAL_SECTION m_lock{};
};
