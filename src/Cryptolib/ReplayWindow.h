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
// the window lock; NextSequence, AddRef and Release use the counters' own
// locks and never take the window lock.
// Failure: Accept returns 0 or a refusal (vqcrypto_status.h: 25 out of
// order, 26 replay, 27 broken chain, 28 too far ahead) and never
// throws. A refusal leaves the window exactly as it was.

#include "Cryptolib/XInterLockedType.h"
#include "Cryptolib/vqcrypto_status.h"  // the refusal codes 25 to 28
#include "VQOSLib/xsyncunix.h"

#include <cstdint>
#include <exception>
#include <set>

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

    XInterLockedInt64 m_outgoing{-1};
    XInterLockedInt64 m_refs{1};
    uint64_t m_bits[kWindowBits / 64] = {};
    int64_t m_base = 0;
    std::set<int64_t> m_missing;
    XCRITICAL_SECTION m_lock{};
};
