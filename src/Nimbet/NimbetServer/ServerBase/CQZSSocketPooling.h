#pragma once
// The pool of open Vault connections of one Vault: it lends socket
// descriptors that earlier service runs left open, so that the next run
// uses an open connection instead of connecting again, and takes them back
// with whatever descriptor the run ends with (the same one, a new one after
// a reconnect, or kNoSocket after it closed the connection).
//
// The pool never opens a connection and never reads or writes one. It owns
// the descriptors of its idle slots: it closes them on CloseAllUnusedSockets,
// when a slot is removed by SetPoolSize and when the pool is destroyed. An
// idle connection whose peer has closed it is closed instead of lent.
// Descriptor 0 is a descriptor like any other; kNoSocket (-1) marks a slot
// without a connection.
//
// A slot's index is the id a borrower keeps and gives back. Lending is one
// first-fit scan from index 0, open connections before empty slots; with
// no free slot GetSocket waits up to about a second (20 sleeps of 50 ms)
// and fails with QZSGN002E on the error stack. Giving back a slot that is
// outside the pool or not lent raises CQZGExceptionAssertion and changes
// nothing.
//
// Threads: every operation may be called from any thread at once; the pool's
// reader/writer lock (writers preferred) is held only while slots are
// scanned and changed, never while sleeping, and never together with the
// Vault manager's lock.

#include <cstdint>
#include <memory>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGRWLock.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

class CQZSSocketPooling {
public:
    static constexpr int kNoSocket = -1;

    explicit CQZSSocketPooling(std::uint32_t poolSize);
    virtual ~CQZSSocketPooling();
    CQZSSocketPooling(CQZSSocketPooling const&) = delete;
    CQZSSocketPooling& operator=(CQZSSocketPooling const&) = delete;

    // Lends a slot: 0 with its index and its descriptor (kNoSocket for an
    // empty slot), or the negative number of QZSGN002E with the index -1
    // and the descriptor untouched.
    long GetSocket(int& slot, int& descriptor);
    // Takes a lent slot back with the descriptor its borrower ends with and
    // sets the borrower's variable to kNoSocket; 0. The index is unsigned,
    // so the -1 of a failed GetSocket lies outside the pool.
    long ReleaseSocket(std::uint32_t slot, int& descriptor);
    // Changes the number of slots; shrinking waits until no slot is lent
    // and keeps the first n slots. 0.
    long SetPoolSize(std::uint32_t n);
    // Closes the connections of the slots that are not lent.
    void CloseAllUnusedSockets();
    // The descriptors of all slots, lent or not, in index order, "%d"
    // separated by ", "; empty when no slot holds one.
    MuscleString GetSocketsList();
    std::uint32_t GetPoolSize();

private:
    struct SocketEntry {
        int descriptor = kNoSocket;
        std::uint8_t replaced = 0;  // given back with another descriptor than lent
        std::uint8_t inUse = 0;
    };

    // Under the write lock: the lowest slot not in use (holding an open,
    // live connection when needOpen); false when there is none.
    bool FindFreeSocket(bool needOpen, int& slot);
    bool AreAllSocketsFree() const;
    bool TryLend(bool needOpen, int& slot, int& descriptor);
    // Closes an idle slot's connection; the slot becomes empty.
    void CloseSlot(SocketEntry& entry, int line);

    CQZGRWLock m_Lock;
    std::uint32_t m_PoolSize;
    std::vector<std::unique_ptr<SocketEntry>> m_Slots;
};
