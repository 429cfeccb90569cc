#pragma once
// The roads of the holder search: which processes of the socket's user hold
// a connection's client socket where no lock file names its holder, the
// part of the identification of a caller (QZSocketPeerProcess) that decides
// which processes are looked at, in which order, and which road's answer is
// taken.
//
// The roads are one table, tried in order; each row says when its road
// applies and what it searches, and the first road that finds the holders
// (even none) gives the answer: the count at the process the kernel's
// record of connects names as the one that connected the socket
// (QZConnectHints), the count at the few processes the search remembers
// (QZCandidateNumbers::Processes), each the holder only where the kernel's
// count says it is the one (QZHolderCount::At); the kernel's walk of the
// user's processes the events list (QZProcessEvents::ProcessesForWalk), the
// kernel's walk of every task, the events' list looked at process by
// process, and the scan of /proc, which always answers. A count that asks
// for every process to be walked passes over the remembered ones.
//
// Threads: no state of its own; safe on several threads at once. Never
// throws: what the search could not do (past the deadline, /proc not
// listed) is in its answer, for the caller to raise.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OSObjects/CQZGOSOProcess.h"

namespace QZHolderRoads {

using Clock = std::chrono::steady_clock;

// The road a holder search took, and how many processes it examined one
// by one (whose status it read, or whose descriptors it compared): what
// a search costs, as the daemon's trace tells it.
enum class Road {
    kConnectorAlone,
    kRememberedAlone,
    kListedWalk,
    kTaskWalk,
    kProcessEvents,
    kProcScan
};
// Beside the holders a walk found (not a count: the kernel's walks, the
// events' list, the scan), in `starts`, each one's start as the road
// read it before it saw its table hold the socket: the kernel's
// boot-time clock in nanoseconds on the kernel's walks
// (QZCallerWalks::TasksHolding), /proc/<pid>/stat's clock ticks on the
// events' list and the scan (`startsInTicks`); 0 where not told.
struct Report {
    Road road = Road::kProcScan;
    size_t examined = 0;
    std::vector<uint64_t> starts;
    bool startsInTicks = false;
};
char const* Name(Road road);

// What a search found: the holders; `late` where the deadline passed before
// the search was done, with how many processes were `looked` at one by one
// by then; `failure` (empty: none) where no road could answer.
struct Answer {
    std::vector<int> holders{};
    bool late = false;
    size_t looked = 0;
    std::string failure{};
};

// The processes whose real and effective uids are `uid` and whose
// descriptors hold the socket inode, as QZSocketPeerProcess::
// ProcessesHoldingSocket describes, by the first road that answers. Past
// `deadline` (the epoch: none) no walk is begun and no further process is
// looked at. `report` (when not null) is told how the search went, where a
// road answered; `holderPin` (when not null), where a count found the one
// holder, the pin that count was made through, else it is emptied.
Answer Seek(uint64_t inode, uid_t uid, Clock::time_point deadline, Report* report,
            std::optional<CQZGOSOProcessPin>* holderPin);

}  // namespace QZHolderRoads
