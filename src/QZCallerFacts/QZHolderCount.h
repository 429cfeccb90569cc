#pragma once
// What the kernel's count of a process's descriptor table and of the
// socket's references (QZCallerWalks::CountHolders) decides of that process
// as the one holder of a connection's client socket: the part of the
// identification of a caller (QZSocketPeerProcess) that stands on counts
// and on pins.
//
// At counts a process the holder search looks at before any walk (the one
// that connected the socket, a remembered caller): it is the one holder
// only where its table holds every reference of the socket's open file and
// is its own, and the pin its count was made through is handed out, so
// that the process counted is the process pinned. NotTiedToTheWalk judges
// a holder a walk found, once pinned: it must be the process the walk saw
// (the same start), and, where the kernel counts, hold every reference of
// the socket's open file in its table, counted again once after a pause
// before a refusal, for references that come and go.
//
// Threads: no state but the test hook, which is set while no search runs.
// Never throws: a process that cannot be pinned or counted holds nothing
// (At), a refusal is its reason (NotTiedToTheWalk), which the caller raises.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "OSObjects/CQZGOSOProcess.h"

namespace QZHolderCount {

// What the count at a process says of it: the socket's one holder; no
// holder of the socket's user (ended, another user's, not holding it, not
// pinned); or a holder that may not be alone (or a count not made), for
// which every process is to be walked.
enum class Count { kOneHolder, kHoldsNothing, kWalkEvery };

// The count at process `pid` for the socket inode and its user `uid`,
// through the pidfd of a pin made for it; `counted` is told one more count
// made, and for kOneHolder `pin` is given that pin.
Count At(int pid, uint64_t inode, uid_t uid, size_t& counted,
         std::optional<CQZGOSOProcessPin>& pin);

// The start a walk read of the process it found holding the socket, before
// it saw its table hold it (0: not told): in clock ticks of
// /proc/<pid>/stat (`inTicks`) after the events' list and the scan, else in
// nanoseconds of the kernel's boot-time clock after the kernel's walks.
struct WalkedStart {
    uint64_t start = 0;
    bool inTicks = false;
};

// Why the process a walk found, pinned as `pin`, is not taken as the
// socket's one holder: it is not the process the walk saw (`walked`), or
// the kernel's count through its pidfd, made again once after a pause,
// does not place every reference of the socket's open file in its table.
// Where the kernel gives no count (QZCallerWalks::CanCount), or tells no
// poll apart, only the start is compared. Empty where it is taken.
std::string NotTiedToTheWalk(CQZGOSOProcessPin const& pin, uint64_t inode, uid_t uid,
                             WalkedStart walked);

// Test hook, set while no identification runs: `between` (empty: none)
// runs between a count that did not place every reference and the count
// made again.
void SetRecountForTest(std::function<void()> between);

}  // namespace QZHolderCount
