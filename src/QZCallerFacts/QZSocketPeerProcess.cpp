#include "QZCallerFacts/QZSocketPeerProcess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/QZGShortText.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/ShownText.h"
#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/CQZGOSOProcess.h"
#include "OSObjects/CQZGOSOSocket.h"
#include "OSObjects/CQZGOSOSocketTable.h"
#include "OSObjects/CQZGOSOUserLockFolder.h"
#include "QZCallerFacts/QZAuthLog.h"
#include "QZCallerFacts/QZCallerWalks.h"
#include "QZCallerFacts/QZCandidateNumbers.h"
#include "QZCallerFacts/QZConnectHints.h"
#include "QZCallerFacts/QZDescriptorFolders.h"
#include "QZCallerFacts/QZProcessEvents.h"
#include "QZCallerFacts/QZUserLockFolders.h"
#include "VQOSLib/xerrnonoteunix.h"

// The folders through which a process's descriptors are read, their
// listings and links.
using namespace QZDescriptorFolders;

namespace {

constexpr char kUnit[] = "QZCallerFacts/QZCallerFacts/QZSocketPeerProcess";
constexpr char kClass[] = "QZSocketPeerProcess";
// The pause before a count that found a reference not placed is made again.
constexpr std::chrono::milliseconds kRecountPause{2};

[[noreturn]] void NotFound(std::string const& reason) {
    KWD_AUTH_RAISE(QZPeerProcessNotFound, kClass, -1, "Failed to identify the calling process (%s)",
                   reason.c_str());
}

// The connection this thread serves, as the accept loop saw it (innermost
// AcceptedScope), or null.
thread_local QZSocketPeerProcess::Accepted const* t_accepted = nullptr;

QZSocketPeerProcess::Accepted const* AcceptedFor(int socket) {
    return t_accepted != nullptr && t_accepted->socket == socket ? t_accepted : nullptr;
}

using SocketNumbers = QZCandidateNumbers::Numbers;

CQZGOSOSocketTable::Socket FindPeerSocket(int socket, QZSocketPeerProcess::Table table);

}  // namespace

uint64_t QZSocketPeerProcess::FindPeerSocketInode(int socket, Table table) {
    return FindPeerSocket(socket, table).inode;
}

QZSocketPeerProcess::AcceptedScope::AcceptedScope(Accepted const& accepted)
    : m_accepted(accepted), m_previous(t_accepted), m_served(QZCandidateNumbers::Published()) {
    t_accepted = &m_accepted;
}

QZSocketPeerProcess::Accepted const* QZSocketPeerProcess::Serving() {
    return t_accepted;
}

QZSocketPeerProcess::AcceptedScope::~AcceptedScope() {
    t_accepted = m_previous;
    // The connection is over: its number may be any other's now. What an
    // outer scope published stands again.
    QZCandidateNumbers::Publish(m_served);
}

int QZSocketPeerProcess::PeerPort(int socket) {
    if (Accepted const* accepted = AcceptedFor(socket);
        accepted != nullptr && accepted->peerPort >= 0)
        return accepted->peerPort;
    return CQZGOSOSocket::GetSocketPeerNumber(socket);
}

namespace {

CQZGOSOSocketTable::Socket FindPeerSocket(int socket, QZSocketPeerProcess::Table table) {
    using Table = QZSocketPeerProcess::Table;
    CQZGOSOSocketTable::Source const source =
        table == Table::Netlink  ? CQZGOSOSocketTable::Source::Netlink
        : table == Table::Procfs ? CQZGOSOSocketTable::Source::Procfs
                                 : CQZGOSOSocketTable::Source::Any;
    if (QZSocketPeerProcess::Accepted const* accepted = AcceptedFor(socket);
        accepted != nullptr && accepted->inode != 0 && table == QZSocketPeerProcess::Table::Any)
        return {accepted->inode, accepted->uid};
    CQZGOSOSocketTable::Socket client;
    try {
        // A table of this look-up's own: the accept loop has told the
        // connection's facts in the daemon, so a pool thread asks only
        // where it could not (its own descriptors short, for one), and what
        // that made it open is closed again at once, not kept for good on
        // every thread that asked once.
        CQZGOSOSocketTable table(CQZGOSOSocketTable::Answer::Queued);
        client = table.FindPeer(socket, source);
    } catch (SocketTableNotConnected const&) {
        NotFound(StFormatMsg("socket %d is no connected TCP socket", socket));
    } catch (SocketTableNoSuchSocket const&) {
        NotFound("the kernel knows no client end of the connection");
    } catch (SocketTableUnavailable const& e) {
        NotFound(e.GetMessage());
    }
    // A client end without an inode has no process that holds it.
    if (client.inode == 0)
        NotFound("the kernel knows no client end of the connection");
    return client;
}

[[noreturn]] void Unconfirmed(std::string const& reason) {
    KWD_AUTH_RAISE(QZPeerProcessUnconfirmed, kClass, -1,
                   "The calling process is not confirmed (%s)", reason.c_str());
}

// The number of a descriptor of `pid` on the socket inode, -1 when none
// is: as ProcessHoldsSocket describes, read through `folder`, the numbers
// the candidate memories order (QZCandidateNumbers::Order, with the seen
// number first where `seenFirst`) read first, and the search's finds told
// back to them.
// With `pidfd` (-1: none), the pinned process's, a search whose remembered
// numbers name no descriptor of the socket asks the kernel's walk of its
// files (QZCallerWalks::Sockets) before it lists the folder: the numbers it
// finds on the socket are then read by their links as the others are.
// With `hintFrom` (null: none), the lock file that named the process, a
// search whose remembered numbers name no descriptor of the socket reads
// the link of the number it names (QZCandidateNumbers::Hint) first.
int FindSocketDescriptorIn(DescriptorFolder const& folder, int pid, uint64_t inode, bool seenFirst,
                           int pidfd = -1, char const* hintFrom = nullptr) {
    SocketLink const wanted(inode);
    SocketNumbers const candidates = QZCandidateNumbers::Order(pid, inode, seenFirst);
    if (candidates.count > 0) {
        // The first by its full name; the directory is opened only when
        // more are read.
        OpenFolder dir;
        int found = -1;
        for (size_t i = 0; i < candidates.count && found < 0; ++i) {
            QZGShortText<96> name;
            int const fd = candidates.fds[i];
            int at = AT_FDCWD;
            if (i == 0) {
                name << folder.Path() << "/" << fd;
            } else {
                if (dir.fd == -1 && (dir.fd = folder.Open()) == -1)
                    break;
                at = dir.fd;
                name << fd;
            }
            if (wanted.At(at, name.Cstr(), fd) == SocketLink::Names::TheSocket)
                found = fd;
        }
        if (found >= 0) {
            QZCandidateNumbers::Remember(pid, found, candidates);
            return found;
        }
    }
    if (int const hint = hintFrom != nullptr ? QZCandidateNumbers::Hint(hintFrom, candidates) : -1;
        hint >= 0) {
        QZGShortText<96> name;
        name << folder.Path() << "/" << hint;
        if (wanted.At(AT_FDCWD, name.Cstr(), hint) == SocketLink::Names::TheSocket) {
            SocketNumbers met;
            met.Add(hint);
            QZCandidateNumbers::Remember(pid, hint, met);
            return hint;
        }
    }
    if (pidfd >= 0) {
        std::string why;
        if (auto const sockets = QZCallerWalks::Sockets(pidfd, &why)) {
            // The highest first, as the listing reads them.
            for (auto it = sockets->rbegin(); it != sockets->rend(); ++it) {
                QZCandidateNumbers::Seen(it->inode, it->fd);
                QZGShortText<96> name;
                name << folder.Path() << "/" << it->fd;
                if (it->inode == inode &&
                    wanted.At(AT_FDCWD, name.Cstr(), it->fd) == SocketLink::Names::TheSocket) {
                    SocketNumbers met;
                    met.Add(it->fd);
                    QZCandidateNumbers::Remember(pid, it->fd, met);
                    return it->fd;
                }
            }
        } else {
            QZ_AUTH_TRACE(kClass, "No walk of the files of process %d by the kernel (%s)", pid,
                          why.c_str());
        }
    }
    int found = -1;
    SocketNumbers met;
    ForEachSocketDescriptor(
        folder, inode,
        [&](int fd) {
            found = fd;
            return false;
        },
        met);
    if (found >= 0)
        QZCandidateNumbers::Remember(pid, found, met);
    return found;
}

// A table of fewer open descriptors than this is listed whole
// (HoldersByComparison).
constexpr long kSweptFrom = 256;

// The descriptors of the thread of `folder` on the socket inode, in rising
// order, compared by the kernel with `known` (kcmp) as HoldersByComparison
// does, but with less of the folder listed. The kernel's list of a descriptor
// folder costs one to three times a comparison for each descriptor, so the
// numbers below the count of open descriptors (the folder's size), where a
// table mostly holds one on each, are compared without being listed, and
// the folder is listed from that number up only. Each descriptor open from
// the start of the comparisons to the end of the list is met in one or the
// other; the link of `known` is read again after. Taken when `known` names
// the socket and the table holds at least kSweptFrom descriptors. False when
// not taken, when the kernel does not compare or the list cannot be read,
// or when `known` no longer names the socket at the end: the caller then
// lists the whole folder.
bool HoldersBySweep(DescriptorFolder const& folder, uint64_t inode, int known,
                    std::vector<int>& fds) {
    if (known < 0)
        return false;
    struct stat listing {};
    if (::stat(folder.Path(), &listing) != 0 || listing.st_size < kSweptFrom ||
        listing.st_size > INT_MAX)
        return false;
    int const counted = static_cast<int>(listing.st_size);
    SocketLink const wanted(inode);
    QZGShortText<96> name;
    name << folder.Path() << "/" << known;
    if (wanted.At(AT_FDCWD, name.Cstr(), known) != SocketLink::Names::TheSocket)
        return false;
    // 1 held, 0 not, -1 not compared.
    auto const compare = [&](int fd) {
        return fd == known ? 1 : SameOpenFile(folder.Tid(), known, fd);
    };
    for (int fd = 0; fd < counted; ++fd) {
        int const same = compare(fd);
        if (same < 0)
            return false;
        if (same == 1)
            fds.push_back(fd);
    }
    // The folder's entries past "." and ".." are its descriptors in rising
    // order, one position each: the list from position counted + 2 starts
    // at that number.
    OpenFolder const dir(folder.Open());
    if (dir.fd == -1 || ::lseek(dir.fd, static_cast<off_t>(counted) + 2, SEEK_SET) < 0)
        return false;
    bool compared = true;
    bool const listed = ForEachNumberedEntry(dir.fd, [&](char const* entry) {
        int const fd = std::atoi(entry);
        int const same = fd < counted ? 0 : compare(fd);
        compared = compared && same >= 0;
        if (same == 1)
            fds.push_back(fd);
    });
    return listed && compared &&
           wanted.At(AT_FDCWD, name.Cstr(), known) == SocketLink::Names::TheSocket;
}

// The descriptors in `folder` on the socket inode, in rising order, found
// by comparing each with one that holds it (the anchor) instead of reading
// every link. A socket has one open file, which every descriptor on it
// shares however it came by it (dup, inheritance, a passed descriptor), so
// a descriptor that is not that open file does not hold the socket. The
// anchor is `known` when its link names the socket, else the first found
// by reading links from the highest number down; its link is read again
// after the comparisons, so that they were made against the socket. A
// descriptor the kernel does not compare is looked at by its link. False
// when the list cannot be read, no descriptor holds the socket, or the
// anchor no longer does at the end: the caller then reads every link.
bool HoldersByComparison(ListedDescriptors const& listed, int tid, uint64_t inode, int known,
                         std::vector<int>& fds, SocketNumbers& met) {
    if (!listed.read || listed.cut)
        return false;
    std::vector<DescriptorEntry> const& entries = listed.entries;
    SocketLink const wanted(inode);
    auto const holds = [&](DescriptorEntry const& entry) {
        return ReadsTheSocket(wanted, listed.dir.fd, entry, met);
    };
    // Entries at and above `below` have been read by their links.
    size_t below = entries.size();
    auto const knownEntry =
        std::find_if(entries.begin(), entries.end(),
                     [&](DescriptorEntry const& entry) { return entry.fd == known; });
    DescriptorEntry const* anchor =
        knownEntry != entries.end() && holds(*knownEntry) ? &*knownEntry : nullptr;
    while (anchor == nullptr && below > 0)
        if (holds(entries[--below]))
            anchor = &entries[below];
    if (anchor == nullptr)
        return false;
    for (size_t i = 0; i < entries.size(); ++i) {
        DescriptorEntry const& entry = entries[i];
        bool held = &entry == anchor;
        if (!held && i < below) {
            int const same = SameOpenFile(tid, anchor->fd, entry.fd);
            held = same < 0 ? holds(entry) : same == 1;
        }
        if (held)
            fds.push_back(entry.fd);
    }
    return wanted.At(listed.dir.fd, anchor->name, anchor->fd) == SocketLink::Names::TheSocket;
}

// The same through the folder this thread reads when `spread`, which is
// the look-up of the one process taken for the caller (not the scan of
// every process): the seen number first.
int FindSocketDescriptor(int pid, uint64_t inode, bool spread, int* read = nullptr, int pidfd = -1,
                         char const* hintFrom = nullptr) {
    return ReadThrough(
        pid, spread,
        [&](DescriptorFolder const& folder) {
            return FindSocketDescriptorIn(folder, pid, inode, spread, pidfd, hintFrom);
        },
        read);
}

}  // namespace

bool QZSocketPeerProcess::ProcessHoldsSocket(int pid, uint64_t inode) {
    // Asked of every process by the scan: through each one's own folder,
    // with no look at its threads.
    return FindSocketDescriptor(pid, inode, false) >= 0;
}

std::vector<QZSocketPeerProcess::HeldDescriptor> QZSocketPeerProcess::SocketDescriptors(
    int pid, uint64_t inode, int known, int sharedBy) {
    SocketNumbers met;
    DescriptorFolder const chosen = sharedBy > 0
                                        ? DescriptorFolder(pid, DescriptorFolder::Shared{sharedBy})
                                        : DescriptorFolder(pid, true);
    std::vector<HeldDescriptor> held =
        ReadThrough(pid, chosen, [&](DescriptorFolder const& folder) {
            met = SocketNumbers{};
            std::vector<int> fds;
            // A table that one read of its folder lists (fewer than some 250
            // descriptors) is compared as listed; a larger one is swept
            // (HoldersBySweep), or listed whole where that is not taken.
            bool compared = false;
            {
                ListedDescriptors const first(folder, ListedDescriptors::Reads::One);
                compared = HoldersByComparison(first, folder.Tid(), inode, known, fds, met);
                if (!compared && first.read && first.cut) {
                    fds.clear();
                    met = SocketNumbers{};
                    compared = HoldersBySweep(folder, inode, known, fds);
                    if (compared) {
                        met.Add(known);
                    } else {
                        fds.clear();
                        compared = HoldersByComparison(ListedDescriptors(folder), folder.Tid(),
                                                       inode, known, fds, met);
                    }
                }
            }
            if (!compared) {
                fds.clear();
                met = SocketNumbers{};
                ForEachSocketDescriptor(
                    folder, inode,
                    [&](int fd) {
                        fds.push_back(fd);
                        return true;
                    },
                    met);
                std::reverse(fds.begin(), fds.end());
            }
            std::vector<HeldDescriptor> seen;
            for (int fd : fds) {
                long const flags = CQZGOSOProcess::GetDescriptorFlags(pid, fd);
                seen.push_back({fd, flags >= 0 && (flags & O_CLOEXEC) != 0});
            }
            return seen;
        });
    if (!held.empty())
        QZCandidateNumbers::Remember(pid, held.back().fd, met);
    return held;
}

namespace {

[[noreturn]] void TimedOut(size_t looked, uid_t uid) {
    KWD_AUTH_RAISE(QZPeerProcessSearchTimedOut, kClass, -1,
                   "339E The calling process was not found within the request's time-out: "
                   "the connection's lock file names no holder, and none of the %zu "
                   "processes of user [%u] looked at by then holds its socket",
                   looked, static_cast<unsigned>(uid));
}

// Tells how a holder search went: to the caller and to the trace.
void Sought(QZSocketPeerProcess::HolderRoad road, size_t examined, uint64_t inode, uid_t uid,
            QZSocketPeerProcess::HolderSearch* search) {
    if (search != nullptr)
        *search = {road, examined, {}, false};
    QZ_AUTH_TRACE(kClass,
                  "The holders of socket inode %llu were sought by %s, which examined %zu "
                  "processes for user [%u]",
                  static_cast<unsigned long long>(inode), QZSocketPeerProcess::RoadName(road),
                  examined, static_cast<unsigned>(uid));
}

// Tells the caller the starts of the holders a walk found.
void Started(QZSocketPeerProcess::HolderSearch* search, std::vector<uint64_t> const& starts,
             bool inTicks) {
    if (search == nullptr)
        return;
    search->starts = starts;
    search->startsInTicks = inTicks;
}

// Whether the process of the entry `pid` of the open /proc folder `proc`
// has `uid` as its real and effective uid, by its status file now
// (QZStatusUids). A process that has ended or cannot be read is none of
// the user's.
bool RunsAs(int proc, char const* pid, uid_t uid) {
    QZStatusUids const uids = QZStatusUids::Of(proc, pid);
    return uids.read == QZStatusUids::Read::kRead && uids.real == uid && uids.effective == uid;
}

// What the kernel's count of the table of process `pid` and of the socket's
// references (QZCallerWalks::CountHolders) says of it as the socket's holder.
// The count is made through the pidfd of the pin made for it, and for the
// one holder that pin is kept in `pin`: the process counted is the process
// pinned, with no moment between them in which the pid could name another.
enum class Count { kOneHolder, kHoldsNothing, kWalkEvery };
Count CountAt(int pid, uint64_t inode, uid_t uid, size_t& counted,
              std::optional<CQZGOSOProcessPin>& pin) {
    std::optional<CQZGOSOProcessPin> made;
    try {
        made.emplace(pid, CQZGOSOProcessPin::SameAskedLater::Yes);
    } catch (CQZGException const&) {
        return Count::kHoldsNothing;
    }
    if (!made->HasPidfd())
        return Count::kHoldsNothing;
    ++counted;
    std::string why;
    auto const count = QZCallerWalks::CountHolders(made->Pidfd(), inode, uid, &why);
    if (!count) {
        QZ_AUTH_TRACE(kClass, "No count of the holders at process %d by the kernel (%s)", pid,
                      why.c_str());
        return Count::kWalkEvery;
    }
    if (!count->theUsers || count->slots == 0)
        return Count::kHoldsNothing;
    if (count->pid == pid && count->OneHolder()) {
        pin = std::move(made);
        return Count::kOneHolder;
    }
    if (!count->pollsKnown) {
        QZ_AUTH_TRACE(kClass,
                      "Process %d holds socket inode %llu on %u slots, polls not known (%s): "
                      "every process is walked",
                      pid, static_cast<unsigned long long>(inode), count->slots,
                      QZCallerWalks::PollsUnknown().c_str());
        return Count::kWalkEvery;
    }
    QZ_AUTH_TRACE(kClass,
                  "Process %d holds socket inode %llu on %u slots of the %u references of "
                  "its file, its table used by %u tasks of which %u are its threads: every "
                  "process is walked",
                  pid, static_cast<unsigned long long>(inode), count->slots, count->references,
                  count->tableUsers, count->threadsUsing);
    return Count::kWalkEvery;
}

bool Late(QZSocketPeerProcess::Clock::time_point deadline) {
    return deadline != QZSocketPeerProcess::Clock::time_point{} &&
           QZSocketPeerProcess::Clock::now() >= deadline;
}

// The process the kernel's record of connects names as the one that
// connected the socket (QZConnectHints), where the count at it says it is
// the one holder: 0 where no process is named, or the count says otherwise
// (with `walk` where the rest of the search must walk every process, the
// remembered ones passed over: the named process holds the socket but not
// alone, or cannot be counted). `pin` is told the pin the count was made
// through, where it names the holder.
int ConnectorAlone(uint64_t inode, uid_t uid, QZSocketPeerProcess::Clock::time_point deadline,
                   size_t& counted, bool& walk, std::optional<CQZGOSOProcessPin>& pin) {
    int const pid = QZConnectHints::Connector(inode);
    if (pid <= 0 || Late(deadline))
        return 0;
    Count const count = CountAt(pid, inode, uid, counted, pin);
    walk = count == Count::kWalkEvery;
    return count == Count::kOneHolder ? pid : 0;
}

// The processes counted at most (the connector among them).
constexpr size_t kRememberedCounted = 4;

// The remembered process that is the one holder of the socket by the
// kernel's count (CountAt), looked at in the order QZCandidateNumbers gives
// (callers of the socket's user the daemon identified last); 0 where none
// is: none of them holds it, the first that holds it does not hold every
// reference or shares its table, the walk is not there, or the deadline
// passed. `counted` tells how many were counted; `pin` is told the one
// holder's pin, the one its count was made through.
int RememberedAlone(uint64_t inode, uid_t uid, QZSocketPeerProcess::Clock::time_point deadline,
                    size_t& counted, std::optional<CQZGOSOProcessPin>& pin) {
    QZCandidateNumbers::Numbers const pids = QZCandidateNumbers::Processes(uid);
    for (size_t i = 0; i < pids.count && counted < kRememberedCounted; ++i) {
        if (Late(deadline))
            return 0;
        switch (CountAt(pids.fds[i], inode, uid, counted, pin)) {
            case Count::kOneHolder:
                return pids.fds[i];
            case Count::kWalkEvery:
                return 0;
            case Count::kHoldsNothing:
                break;
        }
    }
    return 0;
}

// Whether the daemon's pid namespace is the initial one, where the
// kernel's look-up of a task by its number takes the numbers the daemon
// sees (and the process events give). Read once.
bool InInitialPidNamespace() {
    static bool const initial = [] {
        char link[64] = {};
        ssize_t const got = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
        return got > 0 && std::string(link, static_cast<size_t>(got)) == "pid:[4026531836]";
    }();
    return initial;
}

// The kernel's walk of the processes the events list as `uid`'s and of
// those whose uids they do not know, the uids it read of the latter told
// back to the list; none (with `why`) where the list or the walk is not
// there.
std::optional<QZCallerWalks::TasksListed> WalkOfTheListed(uint64_t inode, uid_t uid,
                                                          std::string* why) {
    auto const listed = QZProcessEvents::Daemon().ProcessesForWalk(uid, why);
    if (!listed)
        return std::nullopt;
    std::vector<int> const pids(listed->pids.begin(), listed->pids.end());
    std::vector<int> unknown;
    std::unordered_map<int, uint64_t> marks;
    for (QZProcessEvents::ForWalk::Unknown const& each : listed->unknown) {
        unknown.push_back(each.pid);
        marks.emplace(each.pid, each.mark);
    }
    auto walked = QZCallerWalks::TasksHoldingAmong(pids, unknown, inode, uid, why);
    if (!walked)
        return std::nullopt;
    std::vector<QZProcessEvents::Told> told;
    for (QZCallerWalks::TaskUids const& uids : walked->uids)
        if (auto const mark = marks.find(uids.pid); mark != marks.end())
            told.push_back({uids.pid, mark->second, uids.real, uids.effective});
    if (!told.empty())
        QZProcessEvents::Daemon().KernelTold(told);
    return walked;
}

}  // namespace

char const* QZSocketPeerProcess::RoadName(HolderRoad road) {
    switch (road) {
        case HolderRoad::kConnectorAlone:
            return "the count of the socket's references at the process that connected it";
        case HolderRoad::kRememberedAlone:
            return "the count of the socket's references at a remembered process";
        case HolderRoad::kListedWalk:
            return "the kernel's walk of the user's processes the events list";
        case HolderRoad::kTaskWalk:
            return "the kernel's walk of the tasks";
        case HolderRoad::kProcessEvents:
            return "the process events' list of the user's processes";
        case HolderRoad::kProcScan:
            return "the scan of /proc";
    }
    return "no road";
}

std::vector<int> QZSocketPeerProcess::ProcessesHoldingSocket(
    uint64_t inode, uid_t uid, Clock::time_point deadline, HolderSearch* search,
    std::optional<CQZGOSOProcessPin>* holderPin) {
    // Where the kernel gives it, one walk of the host's tasks, which passes
    // over every task of another user inside the kernel; it is begun only
    // within the deadline (past it the scan below gives up at once), and
    // its answer, once made, is taken.
    std::string why = "the request's deadline has passed";
    std::optional<QZCallerWalks::TasksHolding> walked;
    size_t counted = 0;
    // The process that connected the socket, where the kernel keeps it (in
    // the initial pid namespace, whose numbers it keeps), then those the
    // search remembers: each the holder only by the kernel's count.
    bool walk = false;
    if (holderPin != nullptr)
        holderPin->reset();
    std::optional<CQZGOSOProcessPin> counter;
    auto const counterPin = [&] {
        if (holderPin != nullptr)
            *holderPin = std::move(counter);
    };
    if (InInitialPidNamespace())
        if (int const connector = ConnectorAlone(inode, uid, deadline, counted, walk, counter);
            connector > 0) {
            Sought(HolderRoad::kConnectorAlone, counted, inode, uid, search);
            counterPin();
            return {connector};
        }
    if (int const alone = walk ? 0 : RememberedAlone(inode, uid, deadline, counted, counter);
        alone > 0) {
        Sought(HolderRoad::kRememberedAlone, counted, inode, uid, search);
        counterPin();
        return {alone};
    }
    if ((deadline == Clock::time_point{} || Clock::now() < deadline) &&
        QZCallerWalks::CanWalkListed(&why) && InInitialPidNamespace()) {
        std::string noList;
        if (auto const listed = WalkOfTheListed(inode, uid, &noList)) {
            Sought(HolderRoad::kListedWalk, counted + listed->looked, inode, uid, search);
            Started(search, listed->holding.starts, false);
            return listed->holding.pids;
        }
        QZ_AUTH_TRACE(kClass, "No walk of the user's processes the events list (%s)",
                      noList.c_str());
    }
    if (deadline == Clock::time_point{} || Clock::now() < deadline)
        walked = QZCallerWalks::TasksHoldingSocket(inode, uid, &why);
    if (walked) {
        Sought(HolderRoad::kTaskWalk, counted + walked->compared, inode, uid, search);
        Started(search, walked->starts, false);
        return std::move(walked->pids);
    }
    std::vector<int> holders;
    std::vector<uint64_t> starts;
    size_t looked = 0;
    size_t examined = 0;
    // Past the deadline no further process is looked at.
    bool late = false;
    auto inTime = [&] {
        late = late || (deadline != Clock::time_point{} && Clock::now() >= deadline);
        return !late;
    };
    // Each process's start is read before its table is seen to hold the
    // socket: a process that has ended holds nothing.
    auto lookAt = [&](int pid) {
        ++looked;
        unsigned long long start = 0;
        try {
            start = CQZGOSOProcess::GetProcessStartTime(pid);
        } catch (CQZGException const&) {
            return;
        }
        if (ProcessHoldsSocket(pid, inode)) {
            holders.push_back(pid);
            starts.push_back(start);
        }
    };
    // Else the list of the user's processes that the process events keep,
    // where it can be trusted: only their tables are read (and the status
    // files of the processes whose uids the events did not tell).
    std::string noList = "the request's deadline has passed";
    std::optional<std::vector<pid_t>> listed;
    if (inTime())
        listed = QZProcessEvents::Daemon().ProcessesOfUid(uid, &noList, &examined);
    if (listed) {
        for (pid_t const pid : *listed) {
            if (!inTime())
                break;
            ++examined;
            lookAt(pid);
        }
        Sought(HolderRoad::kProcessEvents, examined, inode, uid, search);
        Started(search, starts, true);
        if (late)
            TimedOut(looked, uid);
        return holders;
    }
    QZ_AUTH_TRACE(kClass,
                  "No walk of the tasks by the kernel (%s), no list of the user's processes (%s): "
                  "/proc is scanned",
                  why.c_str(), noList.c_str());
    examined = 0;
    OpenFolder const proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (proc.fd == -1) {
        int const error = errno;
        CQZGOSODescriptorShortage::Note(error);
        NotFound(
            StFormatMsg("/proc cannot be listed, errno %d%s", error, XErrnoNote(error).c_str()));
    }
    // A list cut short by an error is looked at as far as it was read.
    ForEachNumberedEntry(proc.fd, [&](char const* name) {
        if (!inTime())
            return;
        ++examined;
        if (RunsAs(proc.fd, name, uid))
            lookAt(std::atoi(name));
    });
    Sought(HolderRoad::kProcScan, examined, inode, uid, search);
    Started(search, starts, true);
    if (late)
        TimedOut(looked, uid);
    return holders;
}

namespace {

// The holder that the lock file at `lockFile` names, as GetProcessPid gives
// it for a file of `uid`'s, and in `pin` its pin; -1 when the file names
// none (missing, another user's, not locked, not a regular file).
int LockHolder(MuscleString const& lockFile, uid_t uid, std::optional<CQZGOSOProcessPin>& pin) {
    try {
        // Only a file of the user whose socket it is can be the caller's.
        return CQZGOSOProcess::GetProcessPid(lockFile, uid, &pin);
    } catch (CQZGException const& e) {
        QZ_AUTH_TRACE(kClass, "No lock holder of [%s] (%s)", ShownField(lockFile.Cstr()).c_str(),
                      e.GetMessage().c_str());
    }
    return -1;
}

std::function<void()>& RecountForTest() {
    static std::function<void()> between;
    return between;
}

// Why the process a walk found, pinned as `pin`, is not tied to the process
// the walk saw: the start the walk read (`search`) is not the pinned
// process's (the kernel's count of it, `count`, in the same clock and unit,
// after the kernel's walks; its /proc/<pid>/stat after the events' list and
// the scan). Empty where it is tied.
std::string NotTheOneWalked(CQZGOSOProcessPin const& pin,
                            QZSocketPeerProcess::HolderSearch const& search,
                            QZCallerWalks::Counted const* count) {
    uint64_t const walked = search.starts.empty() ? 0 : search.starts.front();
    uint64_t pinned = 0;
    if (search.startsInTicks) {
        try {
            pinned = CQZGOSOProcess::GetProcessStartTime(pin.Pid());
        } catch (CQZGException const&) {
        }
    } else if (count != nullptr) {
        pinned = count->start;
    }
    if (walked != 0 && pinned == walked)
        return std::string();
    return StFormatMsg(
        "process %d, pinned after the walk that found it holding the connection's client "
        "socket, is not tied to the process that walk saw: it began at %llu, the one seen at "
        "%llu (%s)",
        pin.Pid(), static_cast<unsigned long long>(pinned), static_cast<unsigned long long>(walked),
        search.startsInTicks ? "clock ticks of /proc/<pid>/stat"
                             : "nanoseconds of the kernel's boot-time clock");
}

// Why the kernel's count at the pinned process `pid` does not make it the
// socket's one holder (QZCallerWalks::Counted::OneHolder); empty where it
// does.
std::string NotAlone(QZCallerWalks::Counted const& count, int pid) {
    using QZCallerWalks::Counted;
    if (!count.theUsers)
        return StFormatMsg(
            "the real and effective uid of process %d are no longer the socket's "
            "user's",
            pid);
    if (count.pid != pid)
        return StFormatMsg("the kernel's count at process %d numbers it %d", pid, count.pid);
    if (count.slots == 0)
        return StFormatMsg("process %d no longer holds the connection's client socket", pid);
    if (count.tableUsers == 0 || count.tableUsers != count.threadsUsing)
        return StFormatMsg(
            "the descriptor table of process %d is used by %u tasks, of which %u "
            "are its threads: another process shares it",
            pid, count.tableUsers, count.threadsUsing);
    if (count.notCounted != Counted::NotCounted::kCounted || count.references == 0)
        return StFormatMsg(
            "the references of the socket's open file cannot be counted at "
            "process %d (%s)",
            pid, QZCallerWalks::NotCountedText(count.notCounted));
    long long const unplaced = count.Unplaced();
    if (unplaced < 0)
        return StFormatMsg(
            "the socket's open file has %u references beside the polls that wait on it, fewer "
            "than process %d accounts for (%u slots of its table, %u calls of its threads "
            "waiting on the socket): the count is not one of its holders",
            count.references, pid, count.slots, count.tableUsers > 1 ? count.blocked : 0U);
    if (unplaced > 0)
        return StFormatMsg(
            "a reference no descriptor table shows: the socket's open file has %u references "
            "beside the polls that wait on it, and process %d accounts for %lld of them (%u "
            "slots of its table, %u calls of its threads waiting on the socket); the other %lld "
            "are held where no table of it shows them (a ring's registered file, a message in "
            "flight, another process's table)",
            count.references, pid, static_cast<long long>(count.references) - unplaced, count.slots,
            count.tableUsers > 1 ? count.blocked : 0U, unplaced);
    return std::string();
}

// Where a walk (not a count) found the process pinned as `pin` to be the
// socket's one holder: the pinned process is tied to the process the walk
// saw (NotTheOneWalked), and the kernel's count through its pidfd must
// place every reference of the socket's open file in its table
// (NotAlone). A count that does not is made again once, after a pause,
// for the references that come and go (a system call on the socket in
// progress on a table its threads share, a reader of the process's
// descriptor folders, the daemon's own reads of them); what it finds then
// refuses: QZPeerProcessNotFound. Where the kernel gives no count here
// (QZCallerWalks::CanCount), only the tie by the start is made.
void TieToTheWalk(CQZGOSOProcessPin const& pin, uint64_t inode, uid_t uid,
                  QZSocketPeerProcess::HolderSearch const& search) {
    int const pid = pin.Pid();
    std::string why;
    if (!QZCallerWalks::CanCount(&why)) {
        if (std::string const other = NotTheOneWalked(pin, search, nullptr); !other.empty())
            NotFound(other);
        QZ_AUTH_TRACE(kClass,
                      "No count of the socket's references at process %d by the kernel (%s): "
                      "the holder is taken as the walk found it",
                      pid, why.c_str());
        return;
    }
    for (int counts = 1;; ++counts) {
        auto const count = QZCallerWalks::CountHolders(pin.Pidfd(), inode, uid, &why);
        // A kernel whose poll waker the walk does not know tells no poll
        // apart (a host's fact, not the caller's): as where it gives no
        // count, only the starts are compared.
        if (count && count->notCounted == QZCallerWalks::Counted::NotCounted::kPollsUnknown) {
            if (std::string const other = NotTheOneWalked(pin, search, &*count); !other.empty())
                NotFound(other);
            QZ_AUTH_TRACE(kClass,
                          "No count of the socket's references at process %d (%s): the holder "
                          "is taken as the walk found it",
                          pid, QZCallerWalks::NotCountedText(count->notCounted));
            return;
        }
        std::string reason =
            count ? NotAlone(*count, pid)
                  : StFormatMsg("no count of the holders at process %d by the kernel (%s)", pid,
                                why.c_str());
        if (count && reason.empty())
            reason = NotTheOneWalked(pin, search, &*count);
        if (reason.empty()) {
            QZ_AUTH_TRACE(kClass,
                          "Process %d, pinned after the walk, is the one it saw, and holds every "
                          "reference of the socket's open file (count %d)",
                          pid, counts);
            return;
        }
        if (counts == 2)
            NotFound(reason);
        QZ_AUTH_TRACE(kClass, "At the first count of process %d, %s: it is counted again", pid,
                      reason.c_str());
        std::this_thread::sleep_for(kRecountPause);
        if (RecountForTest())
            RecountForTest()();
    }
}

std::function<void(std::vector<int>&)>& WalkedForTest() {
    static std::function<void(std::vector<int>&)> change;
    return change;
}

}  // namespace

void QZSocketPeerProcess::SetWalkedForTest(std::function<void(std::vector<int>&)> change) {
    WalkedForTest() = std::move(change);
}

void QZSocketPeerProcess::SetRecountForTest(std::function<void()> between) {
    RecountForTest() = std::move(between);
}

QZSocketPeerProcess::Peer QZSocketPeerProcess::IdentifyPeerProcess(int socket,
                                                                   MuscleString const& lockFile) {
    CQZGOSOSocketTable::Socket const client = FindPeerSocket(socket, Table::Any);
    uint64_t const inode = client.inode;
    QZUserLockFolders::Ensure(client.uid);
    int holder = -1;
    // The lock holder's pin, made as its uids were read.
    std::optional<CQZGOSOProcessPin> lockPin;
    // The lock file that named the holder, whose text may hint at the
    // descriptor (QZCandidateNumbers::Hint).
    std::string named;
    if (lockFile.Length() > 0) {
        // The same name in the socket's user's own folder first, where no
        // one else can make one and a client makes its file where it can;
        // then the shared folder (a client of an earlier library, or one
        // whose folder was not made yet).
        std::string const own = CQZGOSOUserLockFolder::SecondPlace(lockFile.Cstr(), client.uid);
        if (!own.empty()) {
            holder = LockHolder(MuscleString(own.c_str()), client.uid, lockPin);
            if (holder > 0)
                named = own;
        }
        if (holder <= 0) {
            holder = LockHolder(lockFile, client.uid, lockPin);
            if (holder > 0)
                named = lockFile.Cstr();
        }
    }
    // An open-file-description lock names no process (-1), one of another
    // pid namespace names 0: neither is a holder here, and every process is
    // looked at. A holder that is known is the only process looked at.
    bool const known = holder > 0;
    // The holder's pin where the kernel's count at it found it: the pidfd
    // the count was made through.
    std::optional<CQZGOSOProcessPin> countedPin;
    HolderSearch search;
    if (!known) {
        Accepted const* const accepted = AcceptedFor(socket);
        std::vector<int> holders = ProcessesHoldingSocket(
            inode, client.uid, accepted != nullptr ? accepted->deadline : Clock::time_point{},
            &search, &countedPin);
        if (WalkedForTest() && search.road != HolderRoad::kConnectorAlone &&
            search.road != HolderRoad::kRememberedAlone)
            WalkedForTest()(holders);
        if (holders.size() != 1)
            NotFound(
                StFormatMsg("the connection's client socket is held by %zu processes whose "
                            "real and effective uid is its user's [%u]",
                            holders.size(), static_cast<unsigned>(client.uid)));
        holder = holders.front();
    }
    // Pinned first (a lock holder as its uids were read, a holder the
    // kernel counted through the pin its count was made through), then seen
    // to hold the socket: what is read about the pid from here on is about
    // the process that held it. The pin's Same() below, after the look at
    // the socket, also tells of a process that had already ended when it
    // was pinned.
    std::optional<CQZGOSOProcessPin>& made = known ? lockPin : countedPin;
    std::unique_ptr<CQZGOSOProcessPin> pin;
    try {
        pin = made && made->Pid() == holder ? std::make_unique<CQZGOSOProcessPin>(std::move(*made))
                                            : std::make_unique<CQZGOSOProcessPin>(
                                                  holder, CQZGOSOProcessPin::SameAskedLater::Yes);
    } catch (CQZGException const&) {
    }
    // A holder a walk found, pinned now, is tied to the one the walk saw and
    // counted alone.
    bool const walked = !known && search.road != HolderRoad::kConnectorAlone &&
                        search.road != HolderRoad::kRememberedAlone;
    if (pin && walked)
        TieToTheWalk(*pin, inode, client.uid, search);
    int readBy = 0;
    int const descriptor = pin ? FindSocketDescriptor(holder, inode, true, &readBy, pin->Pidfd(),
                                                      named.empty() ? nullptr : named.c_str())
                               : -1;
    if (descriptor < 0 || !pin->Same())
        NotFound(known ? StFormatMsg("the lock file names process %d, which does not hold the "
                                     "connection's socket",
                                     holder)
                       : StFormatMsg("process %d, which held the connection's client socket, "
                                     "no longer does",
                                     holder));
    QZCandidateNumbers::Identified(holder, descriptor, client.uid);
    QZ_AUTH_TRACE(kClass,
                  known ? "The lock holder %d holds the connection's socket"
                        : "The connection's client socket is held by process %d",
                  holder);
    return Peer{std::move(*pin), inode, descriptor, readBy};
}

int QZSocketPeerProcess::FindPeerProcess(int socket, MuscleString const& lockFile) {
    return IdentifyPeerProcess(socket, lockFile).Pid();
}

namespace {

// The daemon's user namespace, read at the first look and kept: a process
// that runs more than one thread cannot enter another user namespace (the
// kernel refuses setns and unshare of one to it), and the daemon looks from
// its pool's threads only, which run from before its first request to its
// end. A look that fails keeps nothing: the next one reads again.
CQZGOSOProcess::UserNamespace const& DaemonUserNamespace() {
    static CQZGOSOProcess::UserNamespace const own = CQZGOSOProcess::OwnUserNamespace();
    return own;
}

// Whether `inode` (0: not known) is the inode number of the daemon's user
// namespace; false where that cannot be read.
bool IsDaemonUserNamespace(uint64_t inode) {
    try {
        return inode != 0 && inode == DaemonUserNamespace().inode;
    } catch (CQZGException const&) {
        return false;
    }
}

}  // namespace

std::string QZSocketPeerProcess::ForeignUserNamespace(int pid) {
    try {
        if (CQZGOSOProcess::InUserNamespace(pid, DaemonUserNamespace()))
            return std::string();
        if (!CQZGOSOProcess::InRootMadeUserNamespace(pid))
            return StFormatMsg(
                "process %d is in a user namespace other than the daemon's, where a "
                "process may set the image and command line the kernel shows of it (a user "
                "other than root made it or one above it)",
                pid);
        if (CQZGOSOProcess::MayActAsRootInItsUserNamespace(pid))
            return StFormatMsg(
                "process %d is in a user namespace other than the daemon's, where a "
                "process may set the image and command line the kernel shows of it (root made "
                "it, but the process holds capabilities there or is its root)",
                pid);
        QZ_AUTH_TRACE(kClass,
                      "Process %d is in a user namespace that root made, holding no capability "
                      "there and not its root",
                      pid);
        return std::string();
    } catch (CQZGException const& e) {
        return StFormatMsg("the user namespace of process %d cannot be read (%s)", pid,
                           e.GetMessage().c_str());
    }
}

namespace {

// The descriptors of the pinned process on the socket, each with its
// close-on-exec flag: by the kernel's walk of its table where it ends whole
// (QZCallerWalks::SocketHolders, anchored at the descriptor the
// identification found), else compared one by one (SocketDescriptors).
// `end` is told what the walk read of the process at its end, for a walk
// taken (left empty otherwise).
std::vector<QZSocketPeerProcess::HeldDescriptor> HoldersNow(
    QZSocketPeerProcess::Peer const& peer, std::optional<QZCallerWalks::HeldEnd>& end) {
    std::string why;
    QZCallerWalks::HeldEnd walkedEnd;
    if (auto const walked = QZCallerWalks::SocketHolders(peer.pin.Pidfd(), peer.inode,
                                                         peer.descriptor, &why, &walkedEnd)) {
        std::vector<QZSocketPeerProcess::HeldDescriptor> held;
        for (QZCallerWalks::Holder const& holder : *walked)
            held.push_back({holder.fd, holder.closeOnExec});
        end = walkedEnd;
        return held;
    }
    QZ_AUTH_TRACE(kClass,
                  "No walk of the descriptors of process %d by the kernel (%s): each is "
                  "compared with the socket",
                  peer.Pid(), why.c_str());
    return QZSocketPeerProcess::SocketDescriptors(peer.Pid(), peer.inode, peer.descriptor,
                                                  peer.readBy);
}

}  // namespace

void QZSocketPeerProcess::ConfirmPeerProcess(Peer const& peer, int* tracer, int* seccompMode) {
    int const pid = peer.Pid();
    std::optional<QZCallerWalks::HeldEnd> end;
    std::vector<HeldDescriptor> const held = HoldersNow(peer, end);
    // Its user namespace, after every other fact of the process: one that is
    // in the daemon's user namespace now was in it when they were read (no
    // process returns to an ancestor namespace). The walk's end tells it of
    // the pinned process where the walk was taken and the kernel keeps it in
    // a field the walk knows; any other namespace, or none told, is judged
    // by its ns/user link as ForeignUserNamespace reads it (before the look
    // below that tells the pid is still the pinned process's).
    if (!end || !IsDaemonUserNamespace(end->userNamespace))
        if (std::string const foreign = ForeignUserNamespace(pid); !foreign.empty())
            Unconfirmed(foreign);
    // Read from the pinned process only if it is still there (its pid is
    // not given to another process while it exists).
    if (!peer.pin.Same())
        Unconfirmed(StFormatMsg("process %d has ended since it was identified", pid));
    if (held.empty())
        Unconfirmed(StFormatMsg("process %d no longer holds the connection's socket", pid));
    for (HeldDescriptor const& descriptor : held)
        if (!descriptor.closeOnExec)
            Unconfirmed(StFormatMsg(
                "process %d holds the connection's socket on descriptor %d, which is not "
                "close-on-exec: the socket may have come to it through an exec of another "
                "program",
                pid, descriptor.fd));
    QZ_AUTH_TRACE(kClass, "Process %d still holds the connection's socket, close-on-exec", pid);
    if (seccompMode != nullptr)
        *seccompMode = end ? end->seccompMode : -1;
    if (tracer == nullptr)
        return;
    // Without the walk's end both facts come from one read of the status.
    if (!end && seccompMode != nullptr) {
        std::tie(*tracer, *seccompMode) = CQZGOSOProcess::GetTracerPidAndSeccompMode(pid);
        return;
    }
    if (end)
        *tracer = !end->traced ? 0 : end->tracer > 0 ? end->tracer : -1;
    else
        *tracer = CQZGOSOProcess::GetTracerPid(pid);
}
