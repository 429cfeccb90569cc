#include "QZCallerFacts/QZHolderRoads.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <unordered_map>
#include <utility>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"
#include "OSObjects/CQZGOSOExceptions.h"
#include "QZCallerFacts/QZAuthLog.h"
#include "QZCallerFacts/QZCallerWalks.h"
#include "QZCallerFacts/QZCandidateNumbers.h"
#include "QZCallerFacts/QZConnectHints.h"
#include "QZCallerFacts/QZDescriptorFolders.h"
#include "QZCallerFacts/QZHeldDescriptors.h"
#include "QZCallerFacts/QZHolderCount.h"
#include "QZCallerFacts/QZProcessEvents.h"
#include "VQOSLib/xerrnonoteunix.h"

using namespace QZDescriptorFolders;
using QZHolderRoads::Clock;
using QZHolderRoads::Report;
using QZHolderRoads::Road;

namespace {

constexpr char kUnit[] = "QZCallerFacts/QZCallerFacts/QZHolderRoads";
constexpr char kClass[] = "QZHolderRoads";

// Tells how a holder search went: to the caller and to the trace.
void Sought(Road road, size_t examined, uint64_t inode, uid_t uid, Report* search) {
    if (search != nullptr)
        *search = {road, examined, {}, false};
    QZ_AUTH_TRACE(kClass,
                  "The holders of socket inode %llu were sought by %s, which examined %zu "
                  "processes for user [%u]",
                  static_cast<unsigned long long>(inode), QZHolderRoads::Name(road), examined,
                  static_cast<unsigned>(uid));
}

// Tells the caller the starts of the holders a walk found.
void Started(Report* search, std::vector<uint64_t> const& starts, bool inTicks) {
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

bool Late(Clock::time_point deadline) {
    return deadline != Clock::time_point{} && Clock::now() >= deadline;
}

// The process the kernel's record of connects names as the one that
// connected the socket (QZConnectHints), where the count at it says it is
// the one holder: 0 where no process is named, or the count says otherwise
// (with `walk` where the rest of the search must walk every process, the
// remembered ones passed over: the named process holds the socket but not
// alone, or cannot be counted). `pin` is told the pin the count was made
// through, where it names the holder.
int ConnectorAlone(uint64_t inode, uid_t uid, Clock::time_point deadline, size_t& counted,
                   bool& walk, std::optional<CQZGOSOProcessPin>& pin) {
    int const pid = QZConnectHints::Connector(inode);
    if (pid <= 0 || Late(deadline))
        return 0;
    QZHolderCount::Count const count = QZHolderCount::At(pid, inode, uid, counted, pin);
    walk = count == QZHolderCount::Count::kWalkEvery;
    return count == QZHolderCount::Count::kOneHolder ? pid : 0;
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
int RememberedAlone(uint64_t inode, uid_t uid, Clock::time_point deadline, size_t& counted,
                    std::optional<CQZGOSOProcessPin>& pin) {
    QZCandidateNumbers::Numbers const pids = QZCandidateNumbers::Processes(uid);
    for (size_t i = 0; i < pids.count && counted < kRememberedCounted; ++i) {
        if (Late(deadline))
            return 0;
        switch (QZHolderCount::At(pids.fds[i], inode, uid, counted, pin)) {
            case QZHolderCount::Count::kOneHolder:
                return pids.fds[i];
            case QZHolderCount::Count::kWalkEvery:
                return 0;
            case QZHolderCount::Count::kHoldsNothing:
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

// The holder search as it goes from road to road: what the roads hand on to
// one another, and the answer of the road that found the holders.
struct HolderHunt {
    uint64_t const inode;
    uid_t const uid;
    Clock::time_point const deadline;
    // Why there is no walk of the tasks by the kernel, and why no list of
    // the user's processes: for the trace of the scan.
    std::string why = "the request's deadline has passed";
    std::string noList = "the request's deadline has passed";
    // The processes counted by the kernel so far; whether a count asked for
    // every process walked; the pin of the one holder a count found.
    size_t counted = 0;
    bool walk = false;
    std::optional<CQZGOSOProcessPin> counter{};
    // Of the roads that look at processes one by one: past the deadline no
    // further process is looked at, and how many were.
    bool late = false;
    size_t looked = 0;
    // The answer: the holders, the processes examined, and beside the
    // holders a walk found (not a count) their starts.
    std::vector<int> holders{};
    size_t examined = 0;
    std::vector<uint64_t> starts{};
    bool startsInTicks = false;
    bool pinned = false;  // a count found the one holder, pinned in `counter`
    // Where a road could not answer (/proc not listed), why: no road after
    // it is tried.
    std::string failure{};

    bool InTime() {
        late = late || Late(deadline);
        return !late;
    }
    // Each process's start is read before its table is seen to hold the
    // socket: a process that has ended holds nothing.
    void LookAt(int pid) {
        ++looked;
        unsigned long long start = 0;
        try {
            start = CQZGOSOProcess::GetProcessStartTime(pid);
        } catch (CQZGException const&) {
            return;
        }
        if (QZHeldDescriptors::Find(pid, inode, false) >= 0) {
            holders.push_back(pid);
            starts.push_back(start);
        }
    }
    // The one holder a count found.
    bool Counted(int pid) {
        if (pid <= 0)
            return false;
        holders = {pid};
        examined = counted;
        pinned = true;
        return true;
    }
    // The holders a walk of the kernel's found.
    bool Walked(std::vector<int> pids, size_t compared, std::vector<uint64_t> const& walkStarts) {
        holders = std::move(pids);
        examined = counted + compared;
        starts = walkStarts;
        return true;
    }
};

// A road of the holder search: when it applies, and its search, which
// answers true where it found the holders (in the hunt's answer, even none)
// and false where it hands the search on to the next road.
struct HolderRoadRow {
    Road road;
    bool (*applies)(HolderHunt& hunt);
    bool (*search)(HolderHunt& hunt);
};

bool Always(HolderHunt& /*hunt*/) {
    return true;
}

bool InTimeForAWalk(HolderHunt& hunt) {
    return !Late(hunt.deadline);
}

// The process that connected the socket, where the kernel keeps it (in the
// initial pid namespace, whose numbers it keeps), then those the search
// remembers: each the holder only by the kernel's count.
bool ConnectorCounted(HolderHunt& hunt) {
    return hunt.Counted(
        ConnectorAlone(hunt.inode, hunt.uid, hunt.deadline, hunt.counted, hunt.walk, hunt.counter));
}

bool RememberedCounted(HolderHunt& hunt) {
    return hunt.Counted(
        RememberedAlone(hunt.inode, hunt.uid, hunt.deadline, hunt.counted, hunt.counter));
}

// The kernel's walk of the user's processes the events list, where the
// daemon's pid namespace is the initial one.
bool ListedWalkApplies(HolderHunt& hunt) {
    return InTimeForAWalk(hunt) && QZCallerWalks::CanWalkListed(&hunt.why) &&
           InInitialPidNamespace();
}

bool ListedWalked(HolderHunt& hunt) {
    std::string noList;
    if (auto const listed = WalkOfTheListed(hunt.inode, hunt.uid, &noList))
        return hunt.Walked(listed->holding.pids, listed->looked, listed->holding.starts);
    QZ_AUTH_TRACE(kClass, "No walk of the user's processes the events list (%s)", noList.c_str());
    return false;
}

// One walk of the host's tasks, which passes over every task of another
// user inside the kernel; it is begun only within the deadline (past it the
// scan gives up at once), and its answer, once made, is taken.
bool TasksWalked(HolderHunt& hunt) {
    auto walked = QZCallerWalks::TasksHoldingSocket(hunt.inode, hunt.uid, &hunt.why);
    return walked && hunt.Walked(std::move(walked->pids), walked->compared, walked->starts);
}

// The list of the user's processes that the process events keep, where it
// can be trusted: only their tables are read (and the status files of the
// processes whose uids the events did not tell).
bool EventsListLookedAt(HolderHunt& hunt) {
    auto const listed =
        QZProcessEvents::Daemon().ProcessesOfUid(hunt.uid, &hunt.noList, &hunt.examined);
    if (!listed)
        return false;
    for (pid_t const pid : *listed) {
        if (!hunt.InTime())
            break;
        ++hunt.examined;
        hunt.LookAt(pid);
    }
    hunt.startsInTicks = true;
    return true;
}

// Else the scan of /proc: the status file of every process, the table of
// the user's. A list cut short by an error is looked at as far as it was read.
bool ProcScanned(HolderHunt& hunt) {
    QZ_AUTH_TRACE(kClass,
                  "No walk of the tasks by the kernel (%s), no list of the user's processes (%s): "
                  "/proc is scanned",
                  hunt.why.c_str(), hunt.noList.c_str());
    hunt.examined = 0;
    OpenFolder const proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (proc.fd == -1) {
        int const error = errno;
        CQZGOSODescriptorShortage::Note(error);
        hunt.failure =
            StFormatMsg("/proc cannot be listed, errno %d%s", error, XErrnoNote(error).c_str());
        return true;
    }
    ForEachNumberedEntry(proc.fd, [&](char const* name) {
        if (!hunt.InTime())
            return;
        ++hunt.examined;
        if (RunsAs(proc.fd, name, hunt.uid))
            hunt.LookAt(std::atoi(name));
    });
    hunt.startsInTicks = true;
    return true;
}

// The roads in the order they are tried; the last always answers.
constexpr HolderRoadRow kHolderRoads[] = {
    {Road::kConnectorAlone, [](HolderHunt&) { return InInitialPidNamespace(); }, &ConnectorCounted},
    {Road::kRememberedAlone, [](HolderHunt& hunt) { return !hunt.walk; }, &RememberedCounted},
    {Road::kListedWalk, &ListedWalkApplies, &ListedWalked},
    {Road::kTaskWalk, &InTimeForAWalk, &TasksWalked},
    {Road::kProcessEvents, [](HolderHunt& hunt) { return hunt.InTime(); }, &EventsListLookedAt},
    {Road::kProcScan, &Always, &ProcScanned},
};

}  // namespace

char const* QZHolderRoads::Name(Road road) {
    switch (road) {
        case Road::kConnectorAlone:
            return "the count of the socket's references at the process that connected it";
        case Road::kRememberedAlone:
            return "the count of the socket's references at a remembered process";
        case Road::kListedWalk:
            return "the kernel's walk of the user's processes the events list";
        case Road::kTaskWalk:
            return "the kernel's walk of the tasks";
        case Road::kProcessEvents:
            return "the process events' list of the user's processes";
        case Road::kProcScan:
            return "the scan of /proc";
    }
    return "no road";
}

QZHolderRoads::Answer QZHolderRoads::Seek(uint64_t inode, uid_t uid, Clock::time_point deadline,
                                          Report* report,
                                          std::optional<CQZGOSOProcessPin>* holderPin) {
    if (holderPin != nullptr)
        holderPin->reset();
    HolderHunt hunt{.inode = inode, .uid = uid, .deadline = deadline};
    for (HolderRoadRow const& row : kHolderRoads) {
        if (!row.applies(hunt) || !row.search(hunt))
            continue;
        if (!hunt.failure.empty())
            return {.failure = std::move(hunt.failure)};
        Sought(row.road, hunt.examined, inode, uid, report);
        if (!hunt.pinned)
            Started(report, hunt.starts, hunt.startsInTicks);
        else if (holderPin != nullptr)
            *holderPin = std::move(hunt.counter);
        return {.holders = std::move(hunt.holders), .late = hunt.late, .looked = hunt.looked};
    }
    return {.failure = "no road of the holder search answered"};
}
