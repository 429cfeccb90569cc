#pragma once
// The history of the host's processes as the kernel reports it: the
// daemon follows the fork, exec and exit events of the process events
// connector (a netlink socket that only root in the initial namespaces may
// open) and keeps, for each process that was forked or ran a new program
// since, when it was forked, by whom, and since when its program is in
// place. With that it can tell whether a process above a caller ran the
// program it runs now already before the caller was forked from it, or
// took it on later (a shell that forks the client in the background and
// then runs another program in its own place).
//
// Order: every event is numbered in the order the socket delivers it; the
// kernel queues a child's fork event before the child runs, and an exec
// event when the new program is in place, so a number compares events as
// they happened. The listener thread reads the events as they come; a
// question reads what is still queued itself only where the answer needs
// it (ParentCounts' Look, RunsWhatItWasForkedWith): then what happened
// before the question is known when it is answered.
//
// What is kept: one record per process, found by its process id, dropped
// when the process exits, so the records never outnumber the processes that
// live. The processes that live when the events are first followed get a
// record at once, with no fork seen (none will come for them): a process
// without a record was forked since, its fork read or still queued. A
// child that never ran a program of its own (a subshell) takes over its
// parent's program time at its fork. When events are lost (the socket's
// queue overflowed), every record is dropped: whatever the lost events held
// cannot be told any more, and only processes forked afterwards count. The
// kernel reports the loss once, before the older events still queued, and
// drops every later event until the queue is read empty: the events read
// after the report are older than what was dropped, so they are discarded
// until a read finds the queue empty, and no record is rebuilt from them.
// The listener then gives every process that lives a record anew, with no
// fork seen and no program time (so that, for ParentCounts, it stands for
// nothing), for its uids (below).
//
// The socket's user's processes: beside each record the daemon keeps the
// real and effective uid the kernel gives the process, and a list of the
// processes of each uid (by either), so that the search for the processes
// that hold a client's socket (QZSocketPeerProcess::ProcessesHoldingSocket,
// where the kernel's walk of the tasks is not loaded) lists the descriptor
// tables of that uid's processes only and reads nothing of another user's.
// The list is kept only once a search has asked for it (ProcessesOfUid,
// whose first question makes it): a daemon whose searches take the kernel's
// walk asks for it by ProcessesForWalk instead, and no status file is read
// for it, by the listener or by a question (those reads, made under the
// lock for every exec on the host, would slow the listener until the queue
// overflows, and the ancestry rule would lose its events): the kernel's
// walk reads the uids it does not know. The uids come from the process's status file when the list
// is made (at that first question, and again by the listener after a loss), from a uid event (the
// setuid family: the new real and effective uid), and from the parent at a
// fork (a child has the uids of the thread that forked it: the parent's as
// the record tells them only when the process's main thread forked it, and
// only when the parent's uids came from an event or were read before the
// queue was last read empty; else the fork event may be older than what was
// read). After an exec the uids are not known (a set-id program changes the
// effective uid) until the status file is read again: by the listener after
// each read of the queue, and by a question for the list itself
// (ProcessesOfUid) for those still unknown then, so that no process whose
// uids are not known is left out. Only the main thread's uids count, as the
// status file shows them. An exit removes. Where the list cannot be trusted
// (no connector, events lost and the list not yet made again, a status file
// that cannot be read), ProcessesOfUid answers nothing and the search scans
// /proc: an incomplete list never decides who holds a socket.
//
// What is asked for: fork, exec, exit and uid changes only, through the
// connector's event filter where the kernel has it (Linux 6.6 on), so that
// the other kinds (a command name, a gid or a session changed), which any
// user may cause in any number, never reach the queue. A uid event needs a
// real change of a uid: a process whose real, effective and saved uids are
// the same (every process an ordinary user starts) cannot cause one; only
// root, a set-id program while it runs, or a process of a user namespace
// with more than one uid mapped (subordinate uids an administrator gave the
// user) can. A kernel without the filter sends every kind; the daemon reads
// and drops the others (Filtered()).
//
// Threads: one listener thread reads the socket between Start and Stop, at
// most one batch every few milliseconds (what a busy host's forks queue
// meanwhile is read at once, not on a wake each); the questions come from
// the request threads. Everything is under one lock.
// Daemon() is the process-wide instance that the daemon starts and stops;
// tests make their own and feed them events through the event input.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The real and effective uid of a process by its status file now (the ids
// the kernel gives it, not its folder's owner, root's for a process that is
// not dumpable), read through `proc`, an open /proc folder, at the entry
// `pid`. The "Uid:" line comes within the first dozen lines, after the
// command name (at most 64 characters, each escaped in at most four).
struct QZStatusUids {
    enum class Read { kRead, kGone, kUnreadable };
    Read read = Read::kUnreadable;
    uid_t real = 0;
    uid_t effective = 0;
    static QZStatusUids Of(int proc, char const* pid);
};

class QZProcessEvents {
public:
    QZProcessEvents();
    ~QZProcessEvents();
    QZProcessEvents(QZProcessEvents const&) = delete;
    QZProcessEvents& operator=(QZProcessEvents const&) = delete;

    static QZProcessEvents& Daemon();

    // Opens the connector, asks for its events and starts the listener
    // thread. False, with the reason, when the connector cannot be opened
    // (not root, another namespace, a kernel without it): then no parent's
    // facts count (ParentCounts says why). True when already running.
    bool Start(std::string& reason);
    // Ends the listener thread and closes the socket; the records are
    // dropped. Safe to call when not started.
    void Stop();
    bool IsFollowing() const;
    // Whether the events come from the kernel's connector (not a test's).
    bool ReadsConnector() const;
    // Whether the kernel sends only the events asked for (its event filter
    // took the request); false before Start and where it has no filter.
    bool Filtered() const;
    // How many times events were lost since Start (or FollowForTest).
    uint64_t Losses() const;

    // What a question needs of the events still queued when it is asked.
    enum class Look {
        // Every one read first: the answer holds for what happened before
        // the question (a parent's facts read, then confirmed).
        kEveryEvent,
        // A first look, ahead of the parent's facts, whose counting answer
        // a later look with kEveryEvent confirms: the records as the
        // listener left them, and the queue read first only where the
        // child has no record (its fork may still be queued). No event can
        // turn any other answer that does not count: events only add forks
        // of new processes, programs started anew, exits and losses. (Only
        // a record whose exit is still queued can stand for a new process
        // under the same id, and then also only to refuse.)
        kAheadOfConfirmation,
    };

    // Whether the facts read from `parent` count for `child`: the kernel
    // reported child's fork by `parent`, `parent` was forked before it (it is
    // the same process, not a later one under a reused id), and the program
    // that `parent` runs (by its own exec, or its parent's taken over at its
    // fork) was in place before `child` was forked, with no event lost since.
    // False with the reason otherwise; `lost` (when given) tells whether the
    // facts cannot be told because events were lost while the processes ran
    // (the reason then says so), not because of what they did.
    bool ParentCounts(pid_t child, pid_t parent, std::string& reason, bool* lost = nullptr,
                      Look look = Look::kEveryEvent);

    // The processes whose real and effective uids are both `uid`, by pid,
    // as the events and the status files read since tell them, every event
    // queued by then read first (what `read` is told: how many status files
    // this question read, of processes whose uids were not known). None,
    // with `why`, where the list cannot be trusted: then no list is to
    // decide who holds a socket.
    std::optional<std::vector<pid_t>> ProcessesOfUid(uid_t uid, std::string* why = nullptr,
                                                     size_t* read = nullptr);

    // Where the kernel's walk looks for `uid`'s processes itself (by their
    // numbers, its own reading of their credentials deciding): the
    // processes the list has as `uid`'s (`pids`), and those whose uids it
    // does not know (`unknown`, each with the mark KernelTold checks),
    // every event queued by then read first. No status file is read for
    // it, here or by the listener: at the first question (and at the first
    // after a loss) the list is made with every process that lives in it,
    // its uids not known, and the walk tells them (KernelTold). None, with
    // `why`, where the events are not followed, or were lost and the
    // kernel has not yet reported every event since. After each read of
    // the queue the listener asks the kernel's walk itself for the uids of
    // the processes whose uids the list does not know (those that ran a
    // program since), so that a question mostly finds none.
    struct ForWalk {
        std::vector<pid_t> pids;
        struct Unknown {
            pid_t pid = 0;
            uint64_t mark = 0;
        };
        std::vector<Unknown> unknown;
    };
    std::optional<ForWalk> ProcessesForWalk(uid_t uid, std::string* why = nullptr);
    // The uids the kernel's walk read of processes whose uids the list did
    // not know (ForWalk::unknown): each taken where the record is still
    // that of the process the walk was handed (its mark unchanged: no exec,
    // uid event or exit came since the list was taken).
    struct Told {
        pid_t pid = 0;
        uint64_t mark = 0;
        uid_t real = 0;
        uid_t effective = 0;
    };
    void KernelTold(std::vector<Told> const& told);

    // Whether the fork of `child` cannot be in the record: none was seen and
    // `child` started before the events were followed (its start as its
    // stat file tells it, in a clock tick before the one the record began
    // in), every event queued by then read first; and `parent` ran no
    // program that the record saw start (false, with the reason, where it
    // did). Then only the kernel's own facts can tell whether `parent`
    // forked it and ran no other program since (QZCallerWalks::Lineage).
    bool ForkedBeforeRecord(pid_t child, pid_t parent, std::string& reason);

    // Whether `process` was forked since the record started and has run no
    // program of its own since (a subshell): it runs its parent's program.
    // Every event queued by then is read first.
    bool RunsWhatItWasForkedWith(pid_t process);

    // The event input: the listener's, or a test's after FollowForTest.
    void Forked(pid_t parent, pid_t child);
    void Executed(pid_t process);
    // A uid event of a process's main thread.
    void UidsChanged(pid_t process, uid_t real, uid_t effective);
    void Exited(pid_t process);
    void Lost();
    // Follows events fed by the caller, without a connector.
    void FollowForTest();
    // The number of processes with a record (bounded by the live processes).
    size_t Tracked() const;
    // The status files read for the uids' lists since this instance began.
    uint64_t StatusReads() const;
    // Test hooks. The receive buffer Start asks for (0: the daemon's own).
    void SetReceiveBufferForTest(int bytes);
    // Reads one datagram as the listener reads what the connector sent.
    void HandleForTest(char const* datagram, size_t length);
    // Holds the listener (and every question) off the socket while the
    // returned lock is held, so that a test can fill the queue.
    std::unique_lock<std::mutex> HoldForTest();
    // Holds the listener alone off the socket while the returned lock is
    // held: the events queued meanwhile are read by the questions that
    // read the queue, or once it is let go.
    std::unique_lock<std::mutex> PauseListenerForTest();

private:
    struct Record {
        uint64_t forked = 0;  // the fork event's number; 0: not seen
        pid_t parent = 0;     // the parent at that fork
        uint64_t image = 0;   // since when its program is in place; 0: unknown
        bool ran = false;     // ran a program of its own since its fork
        // Its real and effective uid, as far as known.
        enum class Uids { kUnknown, kKnown, kGone } uids = Uids::kUnknown;
        uid_t real = 0;
        uid_t effective = 0;
        // Read from its status file (not told by an event) while m_emptied
        // was this number.
        bool uidsRead = false;
        uint64_t uidsReadWhen = 0;
        // Set anew each time its uids become not known (KernelTold).
        uint64_t unknownMark = 0;
    };

    void Listen();
    // Reads every queued message without waiting; under m_lock.
    void DrainLocked();
    void HandleLocked(char const* message, size_t length);
    // Asks the kernel for fork, exec, exit and uid events only, and tells whether it
    // took the filter; under m_lock, after the listen request was answered.
    void FilterLocked();
    // Whether `pid` started after the events were followed (false when its
    // start cannot be read).
    bool StartedSinceFollowed(pid_t pid) const;
    // A record, with no fork seen, for every process that lives now; with
    // `uids`, their uids read and the list of the uids' processes made anew.
    // False where /proc cannot be listed.
    bool RecordLivingLocked(bool uids);
    // The uids of `pid`'s record set to what an event told or a read found
    // (`read`), and the lists of the uids moved with them.
    void SetUidsLocked(pid_t pid, Record& record, uid_t real, uid_t effective, bool read);
    // The record's uids no longer known (`unknown`: to be read again) or
    // gone, and it out of the lists.
    void ForgetUidsLocked(pid_t pid, Record& record, Record::Uids now);
    void EndedLocked(pid_t pid);
    // Reads the status file of each process whose uids are not known;
    // false when one cannot be read. `read` counts the files read.
    bool ReadUnknownUidsLocked(size_t* read);
    // The processes whose uids are not known, each with its mark.
    std::vector<ForWalk::Unknown> UnknownLocked();
    // The uids of the processes `unknown` names, as the kernel's walk reads
    // their credentials (QZCallerWalks::TasksHoldingAmong), made without the
    // lock and taken as KernelTold takes them: no status file is read.
    // Those it does not find stay not known.
    void LearnUids(std::vector<ForWalk::Unknown> const& unknown);
    // After the listener's read: the unknown uids read, or the list made
    // anew after a loss; for the walk's list, the processes whose uids are
    // not known, for the listener to learn from the kernel's walk
    // (LearnUids) once it has let the lock go.
    std::vector<ForWalk::Unknown> KeepListLocked();
    // The answer of ParentCounts from the records as they are.
    bool ParentCountsLocked(pid_t child, pid_t parent, std::string& reason, bool* lost);
    // `byMainThread`: the parent's main thread forked it.
    void ForkedLocked(pid_t parent, pid_t child, bool byMainThread = true);
    void ExecutedLocked(pid_t process);
    void LostLocked();

    mutable std::mutex m_lock;
    // Held by the listener while it reads (PauseListenerForTest).
    std::mutex m_listenerGate;
    std::unordered_map<pid_t, Record> m_records;
    // The processes of each uid (by their real or their effective uid), and
    // those whose uids are not known.
    std::unordered_map<uid_t, std::unordered_set<pid_t>> m_byUid;
    std::unordered_set<pid_t> m_unknownUids;
    // The uids' lists were made since Start and since the last loss.
    bool m_listMade = false;
    // A search asked for the lists: they are kept from then on.
    bool m_listWanted = false;
    // The kernel's walk asked for them (ProcessesForWalk): the listener
    // learns the unknown uids from the kernel.
    bool m_walkList = false;
    uint64_t m_statusReads = 0;
    uint64_t m_unknownMarks = 0;
    // How many times a read of the queue found it empty.
    uint64_t m_emptied = 0;
    uint64_t m_number = 0;
    bool m_following = false;
    // Set by a loss: the events still queued are older than those dropped.
    bool m_discarding = false;
    uint64_t m_losses = 0;
    bool m_filtered = false;
    // A command-name event of this thread came (FilterLocked's probe).
    pid_t m_probe = 0;
    bool m_probeSeen = false;
    // When the events were followed, in clock ticks since boot (the unit
    // of a process's start time in /proc/<pid>/stat).
    unsigned long long m_followedSince = 0;
    int m_receiveBuffer = 0;
    std::vector<char> m_storage;  // the messages of one read
    int m_socket = -1;
    int m_wake = -1;  // an eventfd that ends the listener's wait
    int m_ack = -1;   // the kernel's answer to the listen request; -1: none yet
    std::atomic<bool> m_stop{false};
    std::thread m_listener;
};
