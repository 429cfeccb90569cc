#include "QZCallerFacts/QZCallerWalks.h"

#include <bpf/libbpf.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "QZCallerFacts/QZKernelLoad.h"
#include "QZCallerFacts/QZKernelWalk.h"
#include "QZCallerFacts/kernel/QZCallerWalksRecords.h"
// Made by the build from kernel/QZCallerWalks.bpf.c (bpftool gen skeleton).
#include "QZCallerWalks.skel.h"

namespace {

using QZCallerWalksRecords::Alone;
using QZCallerWalksRecords::Outcome;
using QZCallerWalksRecords::Question;
using QZCallerWalksRecords::Record;
using QZCallerWalksRecords::Search;

// What the end record's outcome says, for a walk not taken: each outcome
// the programs tell has its text (the compiler holds the switch to their
// declaration: an outcome added without one does not build).
char const* OutcomeText(uint32_t told) {
    switch (static_cast<Outcome>(told)) {
        case QZCallerWalksRecords::kWhole:
            return "the walk ended whole";
        case QZCallerWalksRecords::kNoTable:
            return "the process has no descriptor table";
        case QZCallerWalksRecords::kNoAnchor:
            return "the anchor descriptor does not hold the socket";
        case QZCallerWalksRecords::kGrown:
            return "the descriptor table was replaced during the walk";
        case QZCallerWalksRecords::kTooMany:
            return "more descriptors hold the socket than one walk tells";
        case QZCallerWalksRecords::kUnread:
            return "a slot of the table could not be read";
        case QZCallerWalksRecords::kNotAsked:
            return "the walk found no question of this thread";
        case QZCallerWalksRecords::kNoPid:
            return "a process's number in the daemon's pid namespace could not be read";
        case QZCallerWalksRecords::kNoLookUp:
            return "the kernel looks no task up by its number for a program";
        case QZCallerWalksRecords::kNoPoll:
            return "no poll of the daemon's own waits alone on its socket";
    }
    return "the walk ended with an outcome it does not tell";
}

std::atomic<QZCallerWalks::Mode> g_mode{QZCallerWalks::Mode::kAsTheKernelAllows};
// Counted a thread: a test asks what its own calls walked, which the
// process events' thread, walking for the uids of new processes beside it,
// does not move.
thread_local size_t t_whole = 0;

// The loaded programs, or why not.
struct Loaded {
    keyward_caller_walks* walks = nullptr;
    int holders = -1;      // the program "holders"
    int sockets = -1;      // the program "sockets"
    int asked = -1;        // the map "asked"
    int tasks = -1;        // the program "tasks_holding", linked over this process
    int sought = -1;       // the map "sought"
    int alone = -1;        // the program "alone"
    int listedTasks = -1;  // the program "tasks_listed", linked over this process
    int listed = -1;       // the map "listed"
    int pollWaker = -1;    // the program "poll_waker"
    int mappings = -1;     // the program "mappings", as the readers get it
    int last = -1;         // the map "told_last", as the readers get it
    std::string why;
    std::string areasWhy;      // why the walk of the areas is not loaded
    std::string processesWhy;  // why the walk of the processes is not loaded
    std::string pollsWhy;      // why the poll waker is not learned
};

// A copy of `fd` above the descriptors a reader's start places (the
// standard streams, its socket and these two), close-on-exec; -1 when none.
int Above(int fd) {
    return fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 16);
}

// The walks' object opened and loaded, the walk of the areas and the walk
// of the processes left out unless asked for; null with `why` when the
// kernel refused it (told once, by Unavailable, with the line in which
// libbpf names the program the kernel refused).
keyward_caller_walks* Load(bool withAreas, bool withProcesses, std::string& why) {
    return QZKernelLoad::Load<keyward_caller_walks>(
        "walks", false, why, [&](keyward_caller_walks* walks) {
            if (!withAreas)
                bpf_program__set_autoload(walks->progs.mappings, false);
            if (!withProcesses) {
                bpf_program__set_autoload(walks->progs.tasks_holding, false);
                bpf_program__set_autoload(walks->progs.alone, false);
                bpf_program__set_autoload(walks->progs.tasks_listed, false);
                bpf_program__set_autoload(walks->progs.poll_waker, false);
            }
        });
}

// A descriptor closed when it goes.
struct Closed {
    int fd;
    ~Closed() {
        if (fd >= 0)
            ::close(fd);
    }
};

// The poll waker learned by the program "poll_waker" (its map keeps it,
// where the count of a process's references reads it) from a poll of this
// process's own: a thread waits in poll on one end of a socket pair made
// for it, which no other task knows, and the walk over this process,
// asked that end, reads the one waiter on it, tried again until the
// thread is in its poll; the other end shut then ends the poll. Empty where
// it is learned, else why not. The address is not read here.
std::string LearnPollWaker(int program, int asked) {
    // A thread that has not begun its poll within this has been given no
    // processor: the polls are then not known.
    constexpr int kTries = 400;
    constexpr auto kApart = std::chrono::microseconds(500);
    if (program < 0 || asked < 0)
        return "the walk that learns it is not loaded";
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return std::string("no socket pair of its own (") + std::strerror(errno) + ")";
    Closed const polled{ends[0]}, waking{ends[1]};
    struct stat about {};
    Closed const self{static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0))};
    if (::fstat(polled.fd, &about) != 0 || self.fd < 0)
        return std::string("its socket or its own process cannot be read (") +
               std::strerror(errno) + ")";
    std::thread poller;
    try {
        poller = std::thread([fd = polled.fd] {
            pollfd waiting{fd, POLLIN, 0};
            while (::poll(&waiting, 1, -1) < 0 && errno == EINTR) {
            }
        });
    } catch (std::system_error const& failed) {
        return std::string("no thread to poll (") + failed.what() + ")";
    }
    Question const question{static_cast<uint64_t>(about.st_ino), polled.fd, 0};
    std::string why = "the thread did not begin its poll";
    bool learned = false;
    for (int i = 0; i < kTries && !learned; ++i) {
        std::string bytes;
        Record end{};
        if (!QZKernelWalk::PutForThread(asked, &question))
            why = std::string("the walk cannot be asked (") + std::strerror(errno) + ")";
        else if (QZKernelWalk::Read(program, self.fd, bytes, sizeof end, &why) &&
                 bytes.size() == sizeof end) {
            std::memcpy(&end, bytes.data(), sizeof end);
            learned =
                end.kind == QZCallerWalksRecords::kEnd && end.fd == QZCallerWalksRecords::kWhole;
            if (!learned)
                why = end.kind == QZCallerWalksRecords::kEnd
                          ? OutcomeText(end.fd)
                          : "the walk told a record it does not make";
        }
        if (!learned)
            std::this_thread::sleep_for(kApart);
    }
    // The other end shut: the polled end reads its end, and the poll returns.
    ::shutdown(waking.fd, SHUT_RDWR);
    poller.join();
    return learned ? "" : why;
}

Loaded const& Programs() {
    static Loaded const loaded = [] {
        Loaded made;
        // A kernel that refuses the walk of the areas alone, or with it the
        // walk of the processes (one older than their fields, helpers or
        // iterator), still walks the descriptors.
        bool withAreas = true, withProcesses = true;
        made.walks = Load(true, true, made.why);
        if (made.walks == nullptr) {
            std::string const both = made.why;
            for (auto [areas, processes] :
                 {std::pair{true, false}, {false, true}, {false, false}}) {
                made.walks = Load(areas, processes, made.why);
                if (made.walks != nullptr) {
                    withAreas = areas;
                    withProcesses = processes;
                    break;
                }
            }
            if (!withAreas)
                made.areasWhy = both;
            if (!withProcesses)
                made.processesWhy = both;
        }
        if (made.walks == nullptr)
            return made;
        made.why.clear();
        made.holders = bpf_program__fd(made.walks->progs.holders);
        made.sockets = bpf_program__fd(made.walks->progs.sockets);
        made.asked = bpf_map__fd(made.walks->maps.asked);
        if (made.holders < 0 || made.sockets < 0 || made.asked < 0) {
            made.why = "the walks' object lacks a loaded program or map";
            return made;
        }
        // The link of the walk of the processes over the daemon's own
        // process (from which it walks every process) is made once: each
        // walk makes only its iterator of it.
        if (withProcesses) {
            made.tasks =
                QZKernelWalk::OwnProcessLink(bpf_program__fd(made.walks->progs.tasks_holding));
            made.sought = bpf_map__fd(made.walks->maps.sought);
            made.alone = bpf_program__fd(made.walks->progs.alone);
            made.listedTasks =
                QZKernelWalk::OwnProcessLink(bpf_program__fd(made.walks->progs.tasks_listed));
            made.listed = bpf_map__fd(made.walks->maps.listed);
            if (made.tasks < 0 || made.sought < 0)
                made.processesWhy = "the walk of the processes cannot be linked";
            made.pollWaker = bpf_program__fd(made.walks->progs.poll_waker);
            made.pollsWhy = LearnPollWaker(made.pollWaker, made.asked);
        } else {
            made.pollsWhy = "the walk of the processes is not loaded";
        }
        if (!made.pollsWhy.empty())
            made.pollsWhy = "the poll waker could not be learned: " + made.pollsWhy;
        if (withAreas) {
            made.mappings = Above(bpf_program__fd(made.walks->progs.mappings));
            made.last = Above(bpf_map__fd(made.walks->maps.told_last));
        }
        if (made.mappings >= 0 && made.last >= 0)
            QZKernelWalk::SetMappings(made.mappings, made.last);
        return made;
    }();
    return loaded;
}

bool Fail(std::string* why, std::string const& text) {
    if (why != nullptr)
        *why = text;
    return false;
}

// Whether the bytes of a walk read so far end with its end record: every
// record of the walks read by Walk is a Record's size, and the end record
// is the last thing each of them writes (each writes at its process's
// first thread alone, or at the iterator's stop), so the walk is whole as
// soon as it is read, and the read that would return nothing is not made.
bool EndRead(std::string const& bytes) {
    if (bytes.empty() || bytes.size() % sizeof(Record) != 0)
        return false;
    uint32_t kind = 0;
    std::memcpy(&kind, bytes.data() + bytes.size() - sizeof(Record), sizeof kind);
    return kind == QZCallerWalksRecords::kEnd;
}

// The records of one walk of `program` over the process of `pidfd`, the
// end record taken off; false (with `why`) when the walk did not end whole.
// `pidfd` kEveryTask: a walk of every process, `program` its link. `pid`
// (0: not told) the number of the process of `pidfd`, walked through the
// thread's kept link (QZKernelWalk::ReadKept). `last` (when not null) is
// told the end record.
constexpr int kEveryTask = -2;
bool Walk(int program, int pidfd, int pid, std::vector<Record>& records, std::string* why,
          Record* last = nullptr) {
    // A table's sockets, at most some millions.
    constexpr size_t kLimit = 64 * 1024 * 1024;
    std::string bytes;
    if (!(pidfd == kEveryTask ? QZKernelWalk::ReadLink(program, bytes, kLimit, why, EndRead)
          : pid > 0           ? QZKernelWalk::ReadKept(program, pid, bytes, kLimit, why, EndRead)
                              : QZKernelWalk::Read(program, pidfd, bytes, kLimit, why, EndRead)))
        return false;
    bool ended = false;
    if (bytes.size() % sizeof(Record) != 0)
        return Fail(why, "the walk told a record cut short");
    for (size_t at = 0; at < bytes.size(); at += sizeof(Record)) {
        Record record;
        std::memcpy(&record, bytes.data() + at, sizeof record);
        // Nothing may follow the end record.
        if (ended)
            return Fail(why, "the walk told more after its end");
        if (record.kind == QZCallerWalksRecords::kEnd) {
            if (record.fd != QZCallerWalksRecords::kWhole)
                return Fail(why, OutcomeText(record.fd));
            ended = true;
            if (last != nullptr)
                *last = record;
            continue;
        }
        records.push_back(record);
    }
    if (g_mode.load() == QZCallerWalks::Mode::kCutShort)
        ended = false;
    if (!ended)
        return Fail(why, "the walk did not complete");
    ++t_whole;
    return true;
}

// Whether this process's user namespace numbers every user as the kernel
// does (its uid map the identity of the whole range, as the initial
// namespace's is): only then is a task's uid, as the walk of the tasks
// reads it, the uid the daemon is told for a socket. Read once.
bool IdentityUserMapping() {
    static bool const identity = [] {
        std::FILE* map = std::fopen("/proc/self/uid_map", "re");
        if (map == nullptr)
            return false;
        unsigned long long inside = 0, outside = 0, count = 0;
        int const read = std::fscanf(map, "%llu %llu %llu", &inside, &outside, &count);
        bool const more = read == 3 && std::fscanf(map, "%llu", &inside) == 1;
        std::fclose(map);
        return read == 3 && !more && inside == 0 && outside == 0 && count == 4294967295ULL;
    }();
    return identity;
}

// The loaded programs where a walk may be made; null with `why` otherwise.
Loaded const* Usable(int pidfd, std::string* why) {
    if (g_mode.load() == QZCallerWalks::Mode::kRefused) {
        Fail(why, "the kernel refused the walks (as a test asked)");
        return nullptr;
    }
    if (pidfd < 0 && pidfd != kEveryTask) {
        Fail(why, "no pidfd of the process");
        return nullptr;
    }
    Loaded const& loaded = Programs();
    if (!loaded.why.empty()) {
        Fail(why, loaded.why);
        return nullptr;
    }
    return &loaded;
}

// Puts this thread's question in the map "asked" (or "sought"): its entry
// is kept for the thread's life and set anew before each walk, which only
// this thread's links read. False, with `why`, when it cannot be put.
bool Ask(int map, void const* question, std::string* why) {
    if (QZKernelWalk::PutForThread(map, question))
        return true;
    Fail(why, std::string("the walk cannot be asked (") + std::strerror(errno) + ")");
    return false;
}

// The walk of the processes' program `program` (a member of Loaded) over
// the process of `pidfd` (kEveryTask: its link), asked the search for the
// socket of inode `inode` and its user `uid`, as Walk gives it.
bool WalkSought(int pidfd, int pid, uint64_t inode, uid_t uid, int Loaded::*program,
                std::vector<Record>& records, std::string* why, Record* last = nullptr) {
    Loaded const* loaded = Usable(pidfd, why);
    if (loaded == nullptr)
        return false;
    if (!IdentityUserMapping())
        return Fail(why, "the daemon's user namespace numbers users otherwise than the kernel");
    if (loaded->*program < 0 || loaded->sought < 0)
        return Fail(why, loaded->processesWhy.empty() ? "the walk of the processes is not loaded"
                                                      : loaded->processesWhy);
    Search const search{inode, static_cast<uint32_t>(uid), 0};
    return Ask(loaded->sought, &search, why) &&
           Walk(loaded->*program, pidfd, pid, records, why, last);
}

// A process found holding the socket (kTask), with its start, added to
// `holding`; false (with `why`) for any other record.
bool TakeTask(Record const& record, uint64_t inode, QZCallerWalks::TasksHolding& holding,
              std::string* why) {
    if (record.kind != QZCallerWalksRecords::kTask || record.inode != inode || record.pid == 0 ||
        record.pid > static_cast<uint32_t>(INT32_MAX))
        return Fail(why, "the walk told a record it does not make");
    QZCallerWalksRecords::TaskHeld task;
    std::memcpy(&task, &record, sizeof task);
    holding.pids.push_back(static_cast<int>(task.pid));
    holding.starts.push_back(task.start);
    return true;
}

}  // namespace

namespace QZCallerWalks {

std::optional<std::vector<Holder>> SocketHolders(int pidfd, int pid, uint64_t inode, int anchor,
                                                 std::string* why, HeldEnd* told) {
    Loaded const* loaded = Usable(pidfd, why);
    if (loaded == nullptr)
        return std::nullopt;
    if (anchor < 0) {
        Fail(why, "no descriptor known to hold the socket");
        return std::nullopt;
    }
    Question const question{inode, anchor, 0};
    if (!Ask(loaded->asked, &question, why))
        return std::nullopt;
    std::vector<Record> records;
    Record end{};
    if (!Walk(loaded->holders, pidfd, pid, records, why, &end))
        return std::nullopt;
    // The holders, then the line (kLine) and the threads (kThreads) last.
    if (records.size() < 2 || records.back().kind != QZCallerWalksRecords::kThreads ||
        records[records.size() - 2].kind != QZCallerWalksRecords::kLine) {
        Fail(why, "the walk told no line or no threads of the process");
        return std::nullopt;
    }
    QZCallerWalksRecords::Threads threads;
    std::memcpy(&threads, &records.back(), sizeof threads);
    records.pop_back();
    QZCallerWalksRecords::Line line;
    std::memcpy(&line, &records.back(), sizeof line);
    records.pop_back();
    std::vector<Holder> held;
    for (Record const& record : records) {
        if (record.kind != QZCallerWalksRecords::kHolder || record.inode != inode ||
            (!held.empty() && static_cast<int>(record.fd) <= held.back().fd)) {
            Fail(why, "the walk told a record it does not make");
            return std::nullopt;
        }
        held.push_back({static_cast<int>(record.fd), record.closeOnExec != 0});
    }
    // The anchor held the socket at both ends of the walk.
    if (held.empty()) {
        Fail(why, "the walk met no descriptor on the socket");
        return std::nullopt;
    }
    if (told != nullptr) {
        QZCallerWalksRecords::HoldersEnd last;
        std::memcpy(&last, &end, sizeof last);
        *told =
            HeldEnd{last.traced != 0, static_cast<int>(last.tracer), last.userNamespace,
                    last.seccompKnown != 0 ? static_cast<int>(last.seccompMode) : -1, std::nullopt};
        if (threads.told != 0 && g_mode.load() != QZCallerWalks::Mode::kThreadsUntold &&
            threads.tracer <= static_cast<uint32_t>(INT32_MAX)) {
            told->threadsTold = true;
            told->threadTraced = threads.traced != 0;
            told->threadTracer = static_cast<int>(threads.tracer);
        }
        if ((line.flags & QZCallerWalksRecords::kLineKnown) != 0 &&
            line.parent <= static_cast<uint32_t>(INT32_MAX))
            told->lineage =
                Lineage{static_cast<int>(line.parent),
                        line.forkedUnder == line.parentRuns,
                        (line.flags & QZCallerWalksRecords::kParentSubreaper) != 0,
                        (line.flags & QZCallerWalksRecords::kLineSubreaper) != 0,
                        (line.flags & QZCallerWalksRecords::kParentNamespaceInit) != 0,
                        (line.flags & QZCallerWalksRecords::kForkedUnderSubreaper) != 0};
    }
    return held;
}

std::optional<std::vector<Socket>> Sockets(int pidfd, std::string* why) {
    Loaded const* loaded = Usable(pidfd, why);
    if (loaded == nullptr)
        return std::nullopt;
    std::vector<Record> records;
    if (!Walk(loaded->sockets, pidfd, 0, records, why))
        return std::nullopt;
    std::vector<Socket> sockets;
    for (Record const& record : records) {
        if (record.kind != QZCallerWalksRecords::kSocket) {
            Fail(why, "the walk told a record it does not make");
            return std::nullopt;
        }
        sockets.push_back({static_cast<int>(record.fd), record.inode});
    }
    return sockets;
}

std::optional<TasksHolding> TasksHoldingSocket(uint64_t inode, uid_t uid, std::string* why) {
    std::vector<Record> records;
    Record end{};
    if (!WalkSought(kEveryTask, 0, inode, uid, &Loaded::tasks, records, why, &end))
        return std::nullopt;
    TasksHolding holding;
    holding.compared = static_cast<size_t>(end.inode);
    for (Record const& record : records) {
        if (!TakeTask(record, inode, holding, why))
            return std::nullopt;
    }
    return holding;
}

bool CanWalkListed(std::string* why) {
    Loaded const* loaded = Usable(kEveryTask, why);
    if (loaded == nullptr)
        return false;
    if (loaded->listed < 0 || loaded->listedTasks < 0)
        return Fail(why, "the walk of the listed processes is not loaded");
    if (!IdentityUserMapping())
        return Fail(why, "the daemon's user namespace numbers users otherwise than the kernel");
    return true;
}

std::optional<TasksListed> TasksHoldingAmong(std::vector<int> const& listed,
                                             std::vector<int> const& unknown, uint64_t inode,
                                             uid_t uid, std::string* why) {
    if (!CanWalkListed(why))
        return std::nullopt;
    Loaded const* loaded = &Programs();
    TasksListed walked;
    // The list's entry of this thread, kept for its life (some 16 KiB).
    thread_local std::unique_ptr<QZCallerWalksRecords::Listed> part =
        std::make_unique<QZCallerWalksRecords::Listed>();
    // Each part: the listed processes not walked yet, then as many of the
    // unknown as one walk may tell.
    size_t fromListed = 0, fromUnknown = 0;
    do {
        size_t const taken = std::min<size_t>(QZ_WALK_LISTED, listed.size() - fromListed);
        size_t const told =
            std::min<size_t>({QZ_WALK_TOLD, QZ_WALK_LISTED - taken, unknown.size() - fromUnknown});
        std::copy(listed.begin() + static_cast<ptrdiff_t>(fromListed),
                  listed.begin() + static_cast<ptrdiff_t>(fromListed + taken), part->pids);
        std::copy(unknown.begin() + static_cast<ptrdiff_t>(fromUnknown),
                  unknown.begin() + static_cast<ptrdiff_t>(fromUnknown + told), part->pids + taken);
        part->count = static_cast<uint32_t>(taken + told);
        part->told = static_cast<uint32_t>(taken);
        fromListed += taken;
        fromUnknown += told;
        if (!Ask(loaded->listed, part.get(), why))
            return std::nullopt;
        std::vector<Record> records;
        Record end{};
        if (!WalkSought(kEveryTask, 0, inode, uid, &Loaded::listedTasks, records, why, &end))
            return std::nullopt;
        walked.holding.compared += static_cast<size_t>(end.inode);
        walked.looked += end.pid;
        for (Record const& record : records) {
            if (record.kind == QZCallerWalksRecords::kUids) {
                QZCallerWalksRecords::Uids told;
                std::memcpy(&told, &record, sizeof told);
                walked.uids.push_back({static_cast<int>(told.pid), told.real, told.effective});
                continue;
            }
            if (!TakeTask(record, inode, walked.holding, why))
                return std::nullopt;
        }
    } while (fromListed < listed.size() || fromUnknown < unknown.size());
    return walked;
}

long long Counted::Unplaced() const {
    // A call of a thread takes a reference of its own only where other
    // tasks use its table.
    long long const held = static_cast<long long>(slots) + (tableUsers > 1 ? blocked : 0);
    return static_cast<long long>(references) - held;
}

bool Counted::OneHolder() const {
    return theUsers && pid > 0 && slots > 0 && references > 0 && Unplaced() == 0 &&
           tableUsers > 0 && tableUsers == threadsUsing;
}

bool CanCount(std::string* why) {
    Loaded const* loaded = Usable(kEveryTask, why);
    if (loaded == nullptr)
        return false;
    if (loaded->alone < 0 || loaded->sought < 0)
        return Fail(why, loaded->processesWhy.empty() ? "the walk of the processes is not loaded"
                                                      : loaded->processesWhy);
    if (!IdentityUserMapping())
        return Fail(why, "the daemon's user namespace numbers users otherwise than the kernel");
    return true;
}

char const* NotCountedText(Counted::NotCounted notCounted) {
    switch (notCounted) {
        case Counted::NotCounted::kCounted:
            return "counted";
        case Counted::NotCounted::kChanged:
            return "a count changed while it was read";
        case Counted::NotCounted::kPollsUnknown:
            return "polls not known: the poll's waker is not known here";
        case Counted::NotCounted::kQueueUnread:
            return "the socket's queue of waiters cannot be read whole";
        case Counted::NotCounted::kNoCount:
            return "the kernel keeps the file's references in no field known";
    }
    return "not counted";
}

std::optional<Counted> CountHolders(int pidfd, int pid, uint64_t inode, uid_t uid,
                                    std::string* why) {
    std::vector<Record> records;
    if (!WalkSought(pidfd, pid, inode, uid, &Loaded::alone, records, why))
        return std::nullopt;
    Counted counted;
    if (records.empty())
        return counted;
    static_assert(sizeof(Alone) == sizeof(Record), "a count is read as a record");
    Alone told;
    QZCallerWalksRecords::Beside beside{};
    std::memcpy(&told, &records.front(), sizeof told);
    if (records.size() == 2)
        std::memcpy(&beside, &records.back(), sizeof beside);
    if (records.size() != 2 || told.kind != QZCallerWalksRecords::kAlone || told.inode != inode ||
        told.pid > static_cast<uint32_t>(INT32_MAX) ||
        beside.kind != QZCallerWalksRecords::kBeside ||
        beside.notCounted > QZCallerWalksRecords::kNoCount) {
        Fail(why, "the walk told a record it does not make");
        return std::nullopt;
    }
    counted.blocked = beside.blocked;
    counted.start = beside.start;
    counted.notCounted = static_cast<Counted::NotCounted>(beside.notCounted);
    counted.theUsers = true;
    counted.pid = static_cast<int>(told.pid);
    counted.slots = told.slots;
    counted.references = told.references;
    counted.tableUsers = told.tableUsers;
    counted.threadsUsing = told.threadsUsing;
    counted.pollsKnown = Programs().pollsWhy.empty();
    return counted;
}

std::string Unavailable() {
    return Programs().why;
}

std::string PollsUnknown() {
    Loaded const& loaded = Programs();
    return loaded.why.empty() ? loaded.pollsWhy : loaded.why;
}

std::string AreasUnavailable() {
    Loaded const& loaded = Programs();
    if (!loaded.why.empty())
        return loaded.why;
    if (loaded.mappings < 0 || loaded.last < 0)
        return loaded.areasWhy.empty() ? "the walk of the areas cannot be handed on"
                                       : loaded.areasWhy;
    return "";
}

bool MappingsForReaders(int& program, int& lastMap) {
    Loaded const& loaded = Programs();
    program = loaded.why.empty() ? loaded.mappings : -1;
    lastMap = loaded.why.empty() ? loaded.last : -1;
    return program >= 0 && lastMap >= 0;
}

void SetModeForTest(Mode mode) {
    g_mode.store(mode);
}

size_t WholeWalksForTest() {
    return t_whole;
}

}  // namespace QZCallerWalks
