/*
 * Lends and takes back socket descriptors kept in a row of slots, with inUse marking the lent
 * ones. GetSocket goes through TryLend to FindFreeSocket, which probes idle connections and clears
 * dead ones on the way; ReleaseSocket stores the descriptor the borrower ended with. The slots are
 * shared under m_Lock, and m_PoolSize has to equal the length of m_Slots, since the scans index by
 * it. SetPoolSize changes both while no slot is lent.
 */
#include "Nimbet/NimbetServer/ServerBase/CQZSSocketPooling.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <typeinfo>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGRWHold.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSServerTrace.h"
#include "VQOSLib/xtime.h"

namespace {

constexpr char kSource[] = "CQZSSocketPooling";
constexpr int kWaitTries = 20;
constexpr std::uint32_t kWaitMs = 50;
constexpr std::uint32_t kResizeWaitMs = 1000;
constexpr long kAbnormalCategory = 1;

// Whether the connection behind an idle descriptor is gone: the peer closed
// or reset it, or the descriptor no longer names an open file. Unread bytes
// alone do not count (the transport replaces such a connection itself).
enum class Liveness { kAlive, kClosed, kNotOpen };

Liveness Probe(int descriptor) {
    // POLLRDHUP has to be asked for, while POLLHUP, POLLERR and POLLNVAL are reported in any case.
    // The timeout of 0 keeps the probe from stalling other threads, as it runs under the pool's
    // write lock.
    pollfd item{descriptor, POLLIN | POLLRDHUP, 0};
    int ready;
    do {
        ready = ::poll(&item, 1, 0);
    } while (ready < 0 && errno == EINTR);
    // 0 means that nothing has happened on the connection; a failed poll counts as alive too.
    if (ready <= 0)
        return Liveness::kAlive;
    if ((item.revents & POLLNVAL) != 0)
        return Liveness::kNotOpen;
    if ((item.revents & (POLLHUP | POLLERR | POLLRDHUP)) != 0)
        return Liveness::kClosed;
    char probe;
    // The peek leaves the byte in the receive queue for the next borrower; a result of 0 means the
    // peer has ended its side.
    ssize_t const got = ::recv(descriptor, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got == 0 || (got < 0 && (errno == ECONNRESET || errno == ENOTCONN)))
        return Liveness::kClosed;
    return Liveness::kAlive;
}

}  // namespace

CQZSSocketPooling::CQZSSocketPooling(std::uint32_t poolSize) : m_PoolSize(poolSize) {
    m_Slots.reserve(poolSize);
    for (std::uint32_t i = 0; i < poolSize; ++i)
        m_Slots.push_back(std::make_unique<SocketEntry>());
    CQZSTrace(SQZSTraceContext(), typeid(this).name(), kSource, __LINE__,
              "Socket Pooling was created (pool size = %d).", static_cast<int>(poolSize));
}

CQZSSocketPooling::~CQZSSocketPooling() {
    CQZSTrace(SQZSTraceContext(), typeid(this).name(), kSource, __LINE__,
              "Socket Pooling is ending...");
    // The idle connections are the pool's alone: close them rather than
    // leave them open for the rest of the process.
    for (std::unique_ptr<SocketEntry>& entry : m_Slots)
        if (entry->inUse == 0 && entry->descriptor != kNoSocket)
            CloseSlot(*entry, __LINE__);
    m_Slots.clear();
    CQZSTrace(SQZSTraceContext(), typeid(this).name(), kSource, __LINE__,
              "Socket Pooling was ended successfully.");
}

void CQZSSocketPooling::CloseSlot(SocketEntry& entry, int line) {
    CQZSTrace(SQZSTraceContext(), typeid(this).name(), kSource, line, "closing socket [%d]",
              entry.descriptor);
    ::close(entry.descriptor);
    // The system may give the closed number to another file, so the slot must forget it before it
    // could be closed a second time.
    entry.descriptor = kNoSocket;
}

bool CQZSSocketPooling::FindFreeSocket(bool needOpen, int& slot) {
    for (std::uint32_t i = 0; i < m_PoolSize; ++i) {
        SocketEntry& entry = *m_Slots[i];
        if (entry.inUse != 0)
            continue;
        if (needOpen) {
            if (entry.descriptor == kNoSocket)
                continue;
            // With slot 0 lent, slot 1 closed by its peer and slot 2 alive, this scan empties slot
            // 1 and picks slot 2.
            Liveness const state = Probe(entry.descriptor);
            if (state == Liveness::kClosed)
                CloseSlot(entry, __LINE__);
            else if (state == Liveness::kNotOpen)
                entry.descriptor = kNoSocket;  // closed behind the pool's back
            if (state != Liveness::kAlive)
                continue;
        }
        slot = static_cast<int>(i);
        return true;
    }
    return false;
}

bool CQZSSocketPooling::AreAllSocketsFree() const {
    for (std::unique_ptr<SocketEntry> const& entry : m_Slots)
        if (entry->inUse != 0)
            return false;
    return true;
}

bool CQZSSocketPooling::TryLend(bool needOpen, int& slot, int& descriptor) {
    // Search and marking share one write hold, so two threads cannot be lent the same slot.
    CQZGRWHold hold(m_Lock, CQZGRWHold::kWrite);
    int found = -1;
    if (!FindFreeSocket(needOpen, found))
        return false;
    SocketEntry& entry = *m_Slots[static_cast<std::uint32_t>(found)];
    entry.inUse = 1;
    slot = found;
    descriptor = entry.descriptor;
    return true;
}

long CQZSSocketPooling::GetSocket(int& slot, int& descriptor) {
    slot = -1;
    if (TryLend(true, slot, descriptor) || TryLend(false, slot, descriptor))
        return 0;
    for (int tries = 0; tries < kWaitTries; ++tries) {
        if (TryLend(false, slot, descriptor))
            return 0;
        // No lock is held here, as TryLend dropped its hold on return, so ReleaseSocket can free a
        // slot meanwhile.
        XSleep(kWaitMs);
    }
    return g_ThreadError.GetRef().SetError(kAbnormalCategory, "QZSGN002E");
}

long CQZSSocketPooling::ReleaseSocket(std::uint32_t slot, int& descriptor) {
    char const* broken = "Assertion: SocketID out of the pool.";
    {
        CQZGRWHold hold(m_Lock, CQZGRWHold::kWrite);
        if (slot < m_PoolSize) {
            SocketEntry& entry = *m_Slots[slot];
            if (entry.inUse != 0) {
                if (entry.descriptor != descriptor)
                    entry.replaced = 1;
                // A borrower that was lent 17 and reconnected as 21 leaves 21 here for the next
                // one. The copy must come before the caller's variable is reset.
                entry.descriptor = descriptor;
                entry.inUse = 0;
                descriptor = kNoSocket;
                return 0;
            }
            broken = "Assertion: Socket in use is marked as free.";
        }
    }
    // Raised after the lock has been left; nothing changed.
    CQZSThrowAssertion(broken, 0, 0, typeid(this).name(), kSource, __LINE__);
}

long CQZSSocketPooling::SetPoolSize(std::uint32_t n) {
    CQZSTrace(SQZSTraceContext(), typeid(this).name(), kSource, __LINE__,
              "SetPoolSize is called. SocketsInPool=%d.", static_cast<int>(n));
    // An unchanged size returns without waiting for borrowers. The size may change once this lock
    // is left, so the branches below compare with m_PoolSize again.
    m_Lock.LockForRead();
    bool const same = n == m_PoolSize;
    m_Lock.ReleaseLock();
    if (same)
        return 0;
    m_Lock.LockForWrite();
    // Growing waits here as well as shrinking, with no limit on the rounds. The lock is let go for
    // the sleep so that borrowers can give slots back, and the loop ends with the write lock held.
    while (!AreAllSocketsFree()) {
        m_Lock.ReleaseLock();
        XSleep(kResizeWaitMs);
        m_Lock.LockForWrite();
    }
    // The write hold taken above, released on every way out.
    struct Held {
        CQZGRWLock& lock;
        ~Held() { lock.ReleaseLock(); }
    } const held{m_Lock};
    if (m_PoolSize > n) {
        CQZSTrace(SQZSTraceContext(), typeid(this).name(), kSource, __LINE__,
                  "SetPoolSize reducing pool!!!");
        CQZSTrace(SQZSTraceContext(), typeid(this).name(), kSource, __LINE__,
                  "SetPoolSize: FirstIter=%d.", static_cast<int>(n) + 1);
        // Destroying a SocketEntry does not close its descriptor, so that is done first: going
        // from 5 slots to 3, slots 3 and 4 are closed and then cut off.
        for (std::uint32_t i = n; i < m_PoolSize; ++i)
            if (m_Slots[i]->descriptor != kNoSocket)
                CloseSlot(*m_Slots[i], __LINE__);
        CQZSTrace(SQZSTraceContext(), typeid(this).name(), kSource, __LINE__,
                  "SetPoolSize erase vector from FirstIter to the end.");
        m_Slots.resize(n);
    } else {
        for (std::uint32_t i = m_PoolSize; i < n; ++i)
            m_Slots.push_back(std::make_unique<SocketEntry>());
    }
    m_PoolSize = n;
    return 0;
}

void CQZSSocketPooling::CloseAllUnusedSockets() {
    CQZGRWHold hold(m_Lock, CQZGRWHold::kWrite);
    CQZSTrace(SQZSTraceContext(), typeid(this).name(), kSource, __LINE__,
              "In CloseAllUnusedSockets");
    for (std::unique_ptr<SocketEntry>& entry : m_Slots)
        if (entry->inUse == 0 && entry->descriptor != kNoSocket)
            CloseSlot(*entry, __LINE__);
}

MuscleString CQZSSocketPooling::GetSocketsList() {
    CQZGRWHold hold(m_Lock, CQZGRWHold::kRead);
    MuscleString list;
    for (std::unique_ptr<SocketEntry> const& entry : m_Slots) {
        // Slots with 17, none and 21 give "17, 21". A lent slot shows the descriptor it was lent
        // with until it is released.
        if (entry->descriptor == kNoSocket)
            continue;
        if (list.Length() != 0)
            list += MuscleString(", ");
        list << entry->descriptor;
    }
    return list;
}

std::uint32_t CQZSSocketPooling::GetPoolSize() {
    CQZGRWHold hold(m_Lock, CQZGRWHold::kRead);
    return m_PoolSize;
}
