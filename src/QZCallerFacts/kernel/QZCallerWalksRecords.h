#pragma once
// The records the kernel's walks of a caller tell, and the entries their
// maps hold: declared here once, for the programs (QZCallerWalks.bpf.c,
// compiled as C for the BPF target) and for the code that reads them
// (QZCallerWalks.cpp, QZKernelWalk.cpp, compiled as C++ for the host). Both
// compilers lay each record out from this one text; the sizes below hold in
// each of them, so a record with a hole one of them fills differently does
// not build.
//
// A walk's bytes are records one after another: the walk's own (kHolder,
// kSocket, kArea; the walk "holders" ends its own with one kLine and one
// kThreads), then one end record (kEnd) whose outcome says whether the walk
// read everything; nothing follows it.

#include <linux/types.h>

#ifdef __cplusplus
#define QZ_WALK_ENUM(name) enum name : __u32
#define QZ_WALK_ASSERT static_assert
namespace QZCallerWalksRecords {
#else
#define QZ_WALK_ENUM(name) enum name
#define QZ_WALK_ASSERT _Static_assert
#endif

// What a record is (its first word).
QZ_WALK_ENUM(Kind){
    kHolder = 1,    // holders: a descriptor on the socket, with its flag (struct Record)
    kSocket = 2,    // sockets: a socket descriptor and its inode (struct Record)
    kEnd = 3,       // the end of a walk, with its outcome (struct Record, `fd`)
    kArea = 4,      // mappings: an area and its file (struct Area)
    kTask = 5,      // tasks_holding: a process that holds the socket (struct Record)
    kAlone = 6,     // alone: what the process's table and the socket's file count (struct Alone)
    kUids = 7,      // tasks_listed: a listed process's real and effective uid (struct Uids)
    kBeside = 8,    // alone: what else the count read of the process and the socket (struct Beside)
    kLine = 9,      // holders: the process's parent and the programs each ran (struct Line)
    kThreads = 10,  // holders: whether any thread of the process is traced (struct Threads)
};

// The outcomes an end record tells (its `fd`): only kWhole is a walk taken.
QZ_WALK_ENUM(Outcome){
    kWhole = 0,     // every slot compared, the table the same at the end
    kNoTable = 1,   // the process has no table (it is ending)
    kNoAnchor = 2,  // the anchor's slot holds no socket file of the inode
    kGrown = 3,     // the process's table was replaced during the walk
    kTooMany = 4,   // more holders than one walk tells
    kUnread = 5,    // a slot or flag could not be read
    kNotAsked = 6,  // no question of the reading thread
    kNoPid = 7,     // a process's pid in the reading thread's namespace cannot be read
    kNoLookUp = 8,  // the kernel looks no task up by its number for a program
    kNoPoll = 9,    // poll_waker: no poll of the daemon's own waits alone on its socket
};

// A descriptor the walks "holders" and "sockets" tell, a process the walk
// "tasks_holding" tells, or the end of any walk.
struct Record {
    __u32 kind;  // enum Kind
    __u32 fd;    // the descriptor (kTask: the first found); kEnd: the enum Outcome
    // The socket's inode; the end of the walk "tasks_holding": how many
    // processes' tables it compared.
    __u64 inode;
    __u32 closeOnExec;  // kHolder: 1 where the descriptor closes at exec
    __u32 pid;          // kTask: the process, as the reading thread's pid namespace numbers it
    // The end of the walk "holders" (whole): 1 where the process was traced
    // when the walk ended, 0 where not.
    __u32 traced;
    // With `traced`: the tracer (its first thread), as the reading thread's
    // pid namespace numbers it; 0 where it has no number there, and where
    // none traces.
    __u32 tracer;
};
QZ_WALK_ASSERT(sizeof(struct Record) == 32, "a record is laid out alike on both sides");

// The end record of the walk "holders" that read everything (kEnd, kWhole),
// read in place of a Record: with whether the process was traced (as a
// Record's `traced` and `tracer`), the inode number of the user namespace
// its credentials were in when the walk ended, as its /proc/<pid>/ns/user
// shows it (0: not told, where the kernel keeps it in no field known), and
// the seccomp mode of the walked task when the walk ended, as its status
// file's "Seccomp:" tells it (`seccompKnown` 0: not told).
struct HoldersEnd {
    __u32 kind;     // kEnd
    __u32 outcome;  // kWhole
    __u64 userNamespace;
    __u32 seccompKnown;
    __u32 seccompMode;
    __u32 traced;
    __u32 tracer;
};
QZ_WALK_ASSERT(sizeof(struct HoldersEnd) == sizeof(struct Record),
               "a holders walk's end is read as a record");

// What the walk "holders" that compared the whole table tells last, before
// its end record, of the process and the parent it has now (its real
// parent, the thread its exit is told to): the kernel counts each task's
// execs (a task's `self_exec_id`, one more at each exec, a new task's
// its maker's) and keeps in each task the count its parent had when it
// forked it (`parent_exec_id`), so that where the two are equal the parent
// ran no other program since it forked the process. The counts are only
// told with kLineKnown; the flags tell whether the parent may have adopted
// the process instead of forking it (an orphan goes to the nearest child
// subreaper above its dead parent, else to the init of its pid namespace).
QZ_WALK_ENUM(LineFlag){
    kLineKnown = 1,            // both counts and the flags below read
    kParentSubreaper = 2,      // the parent is a child subreaper (PR_SET_CHILD_SUBREAPER)
    kLineSubreaper = 4,        // a process above the parent is one
    kParentNamespaceInit = 8,  // the parent is the init of its pid namespace
    // The process was forked under a child subreaper (its own
    // has_child_subreaper, copied at its fork and never cleared): one that
    // has cleared its flag since may still have adopted it.
    kForkedUnderSubreaper = 16,
};
struct Line {
    __u32 kind;   // kLine
    __u32 flags;  // enum LineFlag
    // The process's `parent_exec_id` and its parent's `self_exec_id` now.
    __u64 forkedUnder;
    __u64 parentRuns;
    // The parent (its first thread), as the reading thread's pid namespace
    // numbers it; 0 where it has no number there.
    __u32 parent;
    __u32 pad;
};
QZ_WALK_ASSERT(sizeof(struct Line) == sizeof(struct Record), "a line is read as a record");

// What the walk "holders" that compared the whole table tells after its
// line (struct Line), before its end record: whether any thread of the
// process was traced, read from each thread on the process's list of its
// threads (a tracer attaches to one thread, and each thread's is its own),
// which the walk follows to its end under the kernel's read lock of it.
// `told` 0: not told (the list longer than QZ_WALK_THREADS, a link that
// could not be read, a kernel whose list is in no field known): the other
// fields are then 0.
#define QZ_WALK_THREADS 65536
struct Threads {
    __u32 kind;     // kThreads
    __u32 told;     // 1 where every thread on the list was read
    __u32 threads;  // the threads read
    __u32 traced;   // 1 where one of them was traced
    // The tracer of the first of them that was traced (its first thread), as
    // the reading thread's pid namespace numbers it; 0 where it has no
    // number there, and where none traces.
    __u32 tracer;
    __u32 pad;
    __u64 pad2;
};
QZ_WALK_ASSERT(sizeof(struct Threads) == sizeof(struct Record), "the threads are read as a record");

// A process the walks "tasks_holding" and "tasks_listed" tell (kTask), read
// in place of a Record (its `pid` where a Record's is): with its start, the
// kernel's boot-time clock in nanoseconds when its first thread began (0:
// not told, where the kernel keeps it in no field the program knows), read
// before its table is compared.
struct TaskHeld {
    __u32 kind;  // kTask
    __u32 fd;    // the first descriptor found on the socket
    __u64 inode;
    __u32 pad;
    __u32 pid;
    __u64 start;
};
QZ_WALK_ASSERT(sizeof(struct TaskHeld) == sizeof(struct Record),
               "a process found is read as a record");
QZ_WALK_ASSERT(__builtin_offsetof(struct TaskHeld, pid) == __builtin_offsetof(struct Record, pid),
               "a process found has its number where a record has it");

// What a reading thread asks the walk "holders": the value of its entry in
// the map "asked", by its thread id, written before it reads the iterator
// and removed after.
struct Question {
    __u64 inode;   // the socket's inode
    __s32 anchor;  // a descriptor known to hold it
    __u32 pad;
};
QZ_WALK_ASSERT(sizeof(struct Question) == 16, "a question is laid out alike on both sides");

// What a reading thread asks the walk "tasks_holding": the value of its
// entry in the map "sought", by its thread id, written before it reads the
// iterator and removed after. The walk counts in `compared` the processes
// whose tables it compared.
struct Search {
    __u64 inode;  // the socket's inode
    __u32 uid;    // its user: only a process whose real and effective uid it is
    __u32 compared;
};
QZ_WALK_ASSERT(sizeof(struct Search) == 16, "a search is laid out alike on both sides");

// What the walk "alone" tells of the process it is made for, asked as the
// walk "tasks_holding" is (struct Search in "sought"): the slots of its
// table that hold the socket, and the counts that say whether any other
// table holds it. A count read twice alike during the walk is told; one
// that differed, or that this kernel keeps in no field known, is told as 0.
struct Alone {
    __u32 kind;  // kAlone
    __u32 slots;
    __u64 inode;  // the socket's inode
    // The references of the socket's open file but those of the polls that
    // wait on it (0: not known, or no slot holds it).
    __u32 references;
    __u32 pid;  // the process, as the reading thread's pid namespace numbers it (0: none)
    // The tasks that use its table, as the table counts them (0: not
    // known), and those of them that are the process's threads.
    __u32 tableUsers;
    __u32 threadsUsing;
};
QZ_WALK_ASSERT(sizeof(struct Alone) == 32, "a count is laid out alike on both sides");

// The record that follows a count (struct Alone) of the walk "alone": the
// process's threads that use its table and wait in the socket's queue in a
// system call of their own (each such entry's owner is the waiting thread:
// a receive, a send that waits for room), read twice alike with the other
// counts; the process's start, as a process found is told with it (struct
// TaskHeld); and why the references are told as not known (0 where they
// are told, or no slot holds the socket).
QZ_WALK_ENUM(NotCounted){
    kCounted = 0,
    kChanged = 1,       // a count differed between its two reads
    kPollsUnknown = 2,  // the poll's waker is not known here: no poll is told apart
    kQueueUnread = 3,   // the socket's queue of waiters could not be read whole
    kNoCount = 4,       // the kernel keeps the file's references in no field known
};
struct Beside {
    __u32 kind;  // kBeside
    __u32 blocked;
    __u64 start;
    __u32 notCounted;  // enum NotCounted
    __u32 pad;
    __u64 pad2;
};
QZ_WALK_ASSERT(sizeof(struct Beside) == 32, "a count's second record is laid out alike");

// The processes the walk "tasks_listed" looks at, by their numbers in the
// initial pid namespace: the value of the reading thread's entry in the
// map "listed", asked with a search in "sought" as "tasks_holding" is. The
// walk tells each process it finds from `told` on (its first thread) with
// its real and effective uid (struct Uids), and each that holds the socket
// as "tasks_holding" does (kTask); its end record tells in `inode` the
// tables it compared and in `pid` the processes it found. One program run
// writes at most the iterator's buffer (8 pages): a list tells the uids of
// at most QZ_WALK_TOLD processes.
#define QZ_WALK_LISTED 4096
#define QZ_WALK_TOLD 512
struct Listed {
    __u32 count;
    __u32 told;
    __s32 pids[QZ_WALK_LISTED];
};

// A listed process's uids as its credentials hold them.
struct Uids {
    __u32 kind;  // kUids
    __u32 pid;   // its number, as listed
    __u32 real;
    __u32 effective;
    __u64 pad[2];
};
QZ_WALK_ASSERT(sizeof(struct Uids) == 32, "a process's uids are laid out alike on both sides");

// What the walk "mappings" tells of an area (struct Area, `flags`).
QZ_WALK_ENUM(AreaFlag){
    kExecutable = 1,   // the area may be run now (VM_EXEC)
    kNoPlainFile = 2,  // a file on a mount of no mount namespace
    kNoPath = 4,       // its path could not be made
    kSamePath = 8,     // its path is the area's before (none follows)
};

// An area of a file, its path's bytes (`pathLength`, no NUL) after it,
// padded to 8 bytes; none after an area of kSamePath.
struct Area {
    __u32 kind;  // kArea
    __u32 flags;
    __u64 start;
    __u64 end;
    __u64 inode;
    __s64 changedSec;
    __u32 changedNsec;
    __u32 device;  // the kernel's own encoding: major << 20 | minor
    __u32 mode;
    __u32 owner;
    __u64 magic;
    __u32 pathLength;
    __u32 pad;
};
QZ_WALK_ASSERT(sizeof(struct Area) == 72, "an area is laid out alike on both sides");

// The file whose path the reading thread's walk of the areas told last:
// the value of its entry in the map "told_last", by its thread id, which
// must be there before the walk (without it every area's path is told); the
// walk empties it at its first call, so that it is kept across walks. The kernel's addresses of the
// file's dentry, mount and inode.
struct LastTold {
    __u64 dentry;
    __u64 mnt;
    __u64 inode;
};
QZ_WALK_ASSERT(sizeof(struct LastTold) == 24, "an entry is laid out alike on both sides");

#ifdef __cplusplus
}  // namespace QZCallerWalksRecords
#endif
#undef QZ_WALK_ENUM
#undef QZ_WALK_ASSERT
