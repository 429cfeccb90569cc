#pragma once
// The kernel's own walks of a calling process: BPF iterators
// (kernel/QZCallerWalks.bpf.c) that read a process's descriptor table in one
// pass inside the kernel, where a look from outside costs a system call a
// descriptor (a comparison, or a link read), and the areas it maps with the
// facts of their files' inodes, where the maps text costs the kernel a line
// of text an area and a stat a file (QZKernelWalk.h runs that one, in the
// reader processes).
//
// The programs are loaded once, at the first walk asked, from the object the
// build made of their source, through its skeleton (QZCallerWalks.skel.h,
// which embeds the object in this component and names each program and map
// as a member), their structures relocated to the running kernel's (its
// BTF, /sys/kernel/btf/vmlinux). The records they tell are declared once,
// for both sides, in kernel/QZCallerWalksRecords.h.
// Where the kernel has no such iterator, no BTF, or refuses the load (no
// CAP_BPF and CAP_PERFMON, a seccomp filter, a lockdown), every walk answers
// "not walked" (std::nullopt), and the caller makes its own look from /proc:
// no walk ever refuses anything by itself. Each walk is made for the process
// of a pidfd (the pinned caller), so it reads that process and no other
// that took its pid; it is taken only when it ended whole (its end record
// read, telling that every slot was read and the table was the same one at
// the end): a walk cut short, a table replaced during it, an anchor that no
// longer holds the socket, a slot the kernel could not read, any failure of
// a system call on the way answer "not walked" as well.
//
// What a walk of a table that changes under it sees is what a walk from
// outside sees: every descriptor open on the socket for the whole walk is
// met, with the flag it has when its slot is compared; one made and another
// closed during it may or may not be (a descriptor moved from a slot not yet
// compared to one compared already is not met). The caller's rules hold a
// walk to that.
//
// Safe on any thread at once; the descriptors of the loaded programs stay
// open (close-on-exec) for the process's life.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace QZCallerWalks {

// A descriptor of the walked process on the socket, with its close-on-exec
// flag as its table held it.
struct Holder {
    int fd = -1;
    bool closeOnExec = false;
};

// What the walk of the holders read of the walked process last, when it
// had compared its table: whether a tracer was attached, and which (as the
// daemon's pid namespace numbers its first thread; 0 where it has no number
// there), and the inode number of the user namespace of its credentials,
// as its /proc/<pid>/ns/user shows it (0: not told, where the kernel keeps
// it in no field the program knows), and its seccomp mode, as its status
// file's "Seccomp:" tells it (-1: not told).
// Beside them, its parent as the walk found it last: the process its
// exit is told to (its first thread, as the daemon's pid namespace numbers
// it; 0 where it has none there), whether that parent ran no other program
// since it forked the walked process (the kernel's count of its execs is
// the one it had at that fork), and whether it may have adopted the process
// instead (it is a child subreaper, a process above it is one, or it is the
// init of its pid namespace), and whether the walked process was forked
// under a child subreaper (the kernel's mark, copied at the fork and never
// cleared: a subreaper that adopted it and cleared its flag since shows no
// other sign). Not known (nullopt): a kernel that keeps the
// counts in no 64-bit field, or the flags in no field known.
struct Lineage {
    int parent = 0;
    bool sameProgram = false;
    bool subreaper = false;
    bool subreaperAbove = false;
    bool namespaceInit = false;
    bool forkedUnderSubreaper = false;
};
// With them, where the walk followed the process's list of threads to its
// end (`threadsTold`), whether any of its threads was traced, and the
// tracer of the first of them that was (as `tracer`); not told on a
// kernel that keeps the list in no field the program knows, or of a list
// too long for one walk or whose links could not be read.
struct HeldEnd {
    bool traced = false;
    int tracer = 0;
    uint64_t userNamespace = 0;
    int seccompMode = -1;
    std::optional<Lineage> lineage;
    bool threadsTold = false;
    bool threadTraced = false;
    int threadTracer = 0;
};

// The descriptors of the process of `pidfd` (numbered `pid` in the daemon's
// pid namespace: walked through this thread's kept link of that number,
// QZKernelWalk::ReadKept; 0: through a link made from `pidfd`) on the
// socket of inode `inode`,
// in rising order, found by comparing every slot of its table with the open
// file that its descriptor `anchor` holds, which must be a socket of that
// inode at the start and at the end of the walk. std::nullopt: not walked
// (above), `why` (when not null) says why. `end` (when not null) is told,
// for a walk taken, what the walk read of the process at its end.
std::optional<std::vector<Holder>> SocketHolders(int pidfd, int pid, uint64_t inode, int anchor,
                                                 std::string* why = nullptr,
                                                 HeldEnd* end = nullptr);

// A socket descriptor of the walked process and its socket's inode.
struct Socket {
    int fd = -1;
    uint64_t inode = 0;
};
// Every descriptor of the process of `pidfd` that holds a socket, in rising
// order (an iterator over its files): for a search with no descriptor
// known. std::nullopt: not walked.
std::optional<std::vector<Socket>> Sockets(int pidfd, std::string* why = nullptr);

// The processes that hold the socket of inode `inode` and whose real and
// effective uid (their credentials) are `uid`, by one walk of every process
// of the host inside the kernel: a process of another user is passed over
// at its first test, and only the tables of `uid`'s processes are compared
// with the socket; `compared` counts them. Each pid is as the daemon's pid
// namespace numbers it (a process it does not see is passed over), in the
// kernel's order of its processes. Only a process's first thread's table is
// read, as its /proc folder shows it. Beside each pid, in `starts`, the
// process's start as the walk read it before it compared its table: the
// kernel's boot-time clock in nanoseconds when its first thread began (0:
// not told), as CountHolders tells it, so that a process pinned after the
// walk is tied to the one the walk saw.
// std::nullopt: not walked (above; also where the daemon's user namespace
// numbers users otherwise than the kernel does).
struct TasksHolding {
    std::vector<int> pids;
    std::vector<uint64_t> starts;
    size_t compared = 0;
};
std::optional<TasksHolding> TasksHoldingSocket(uint64_t inode, uid_t uid,
                                               std::string* why = nullptr);

// The same where the daemon knows where its user's processes are: the
// processes of `listed` (the list of `uid`'s processes that the process
// events keep) and of `unknown` (those whose uids the events do not know),
// each looked up by its number (the daemon's pid namespace must be the
// initial one), and among them the tables of those whose credentials are
// `uid`'s compared: no process the lists do not name is met. `uids` is
// told the real and effective uid each process of `unknown` found has now,
// `looked` how many of both were found. Lists longer than one walk takes
// are walked in parts.
struct TaskUids {
    int pid = 0;
    uid_t real = 0;
    uid_t effective = 0;
};
struct TasksListed {
    TasksHolding holding;
    std::vector<TaskUids> uids;
    size_t looked = 0;
};
// Whether TasksHoldingAmong may walk here (the walk loaded, the daemon's
// user namespace numbering users as the kernel does); else why not.
bool CanWalkListed(std::string* why = nullptr);
std::optional<TasksListed> TasksHoldingAmong(std::vector<int> const& listed,
                                             std::vector<int> const& unknown, uint64_t inode,
                                             uid_t uid, std::string* why = nullptr);

// What the kernel's walk of one process (a candidate the search remembers,
// by its pidfd, numbered `pid` as SocketHolders takes it) counts of its
// table and of the socket of inode `inode`:
// whether its real and effective uid are `uid`, how many slots of its table
// (its first thread's) hold the socket, the references of the socket's open
// file, the tasks that use the table and the process's threads among them.
// Every descriptor on a socket holds its one open file and one reference of
// it, so where the references are the slots and the table is the process's
// own (its users are its threads), no other table holds the socket
// (OneHolder): a reference of anything else (a system call on the socket in
// progress, the socket in flight in a message, a ring of submitted work)
// only makes the count larger. The references of the polls waiting on the
// socket (a task in poll or select holds one while it waits) are not
// counted: no table holds them. Each is known by the waker of a poll's
// entries, which the programs learn from a poll of the daemon's own at
// their load (the kernel's symbols are not read: without CAP_SYSLOG they
// show no address); where it could not be learned, `pollsKnown` is false
// and the references are 0. Nor, where the table is shared by the
// process's threads, those of its threads that wait in the socket's queue
// in a system call of their own (`blocked`: a receive, a send waiting for
// room), each of which holds one for its call: they are the table's own. A
// count that changed during the walk, or that the kernel keeps in no field
// the program knows, is 0 (not known, `notCounted` says why), and no holder
// is one then. `start` is the process's start, as TasksHolding tells it.
struct Counted {
    enum class NotCounted { kCounted, kChanged, kPollsUnknown, kQueueUnread, kNoCount };
    bool theUsers = false;  // its real and effective uid are the one asked
    int pid = 0;            // as the daemon's pid namespace numbers it (0: none)
    uint32_t slots = 0;
    uint32_t references = 0;
    uint32_t tableUsers = 0;
    uint32_t threadsUsing = 0;
    uint32_t blocked = 0;
    uint64_t start = 0;
    NotCounted notCounted = NotCounted::kCounted;
    // The references that neither the slots nor the blocked calls of its
    // threads account for (negative where the slots outnumber them); only
    // where the references are known.
    long long Unplaced() const;
    bool pollsKnown = false;  // the poll waker learned (PollsUnknown)
    bool OneHolder() const;
};
// std::nullopt: not walked (above; also where the daemon's user namespace
// numbers users otherwise than the kernel does).
std::optional<Counted> CountHolders(int pidfd, int pid, uint64_t inode, uid_t uid,
                                    std::string* why = nullptr);
// Whether CountHolders may count here (the walk loaded, the daemon's user
// namespace numbering users as the kernel does); else why not. Where it may,
// a count not made is a walk that did not end whole (above).
bool CanCount(std::string* why = nullptr);
// Why a count's references are not known, as a text.
char const* NotCountedText(Counted::NotCounted notCounted);

// Why the programs are not loaded; empty while they are (loads them first).
std::string Unavailable();
// Why the count of a process's references knows no poll waiting on the
// socket (the programs not loaded, the poll waker not learned: a poll of the
// daemon's own it could not make or read); empty where it knows them
// (loads them first).
std::string PollsUnknown();
// The same for the walk of the areas, which a kernel may refuse alone.
std::string AreasUnavailable();

// The descriptors of the walk of the areas a process maps (the program
// "mappings" and its map, QZKernelWalk.h) for a reader process to inherit,
// each above 15 and close-on-exec; false (both -1) where the programs are
// not loaded (loads them first), or where the kernel refused that walk
// alone (a kernel older than its fields or helpers: the descriptors are
// walked all the same). Once loaded, the same walk is this process's own
// too (QZKernelWalk::SetMappings).
bool MappingsForReaders(int& program, int& lastMap);

// Test hooks, set while no walk runs: kAsTheKernelAllows (the default);
// kRefused: as where the kernel refuses the load, every walk not walked;
// kCutShort: each walk's records read without its end record, as a walk
// that did not complete; kThreadsUntold: the walk of the holders taken,
// its threads told as not read (HeldEnd::threadsTold false), as on a
// kernel whose list of threads the program does not know.
enum class Mode { kAsTheKernelAllows, kRefused, kCutShort, kThreadsUntold };
void SetModeForTest(Mode mode);
// The walks that ended whole, by the calling thread so far.
size_t WholeWalksForTest();

}  // namespace QZCallerWalks
