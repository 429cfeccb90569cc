// The kernel's own walks of a caller, as BPF iterators (QZCallerWalks.h):
// built with clang for the BPF target, its structures relocated by libbpf to
// the running kernel's own (its BTF), so nothing here is tied to one
// kernel's layout. Only the fields read are declared. Each walk is made for
// one process, the process of the pidfd its iterator is made with, and tells
// what it found as records (QZCallerWalksRecords.h) followed by an end
// record; a walk without its end record did not complete.
//
// "holders": the descriptors of the process's table on one socket, found by
// comparing every slot of the table with the socket's open file (a socket
// has one, which every descriptor on it shares), each told with its
// close-on-exec flag; the socket's inode and one descriptor known to hold it
// (the anchor) are asked of the thread that reads the iterator (its entry in
// the map "asked"). The table is read under the kernel's read lock of it
// (RCU): a table grown meanwhile (a new one copied from it) is told as such
// at the end, and the anchor's slot must hold a socket file of that inode.
// At its end it tells the process's line and whether any of its threads is
// traced (the process's list of threads followed under the same lock).
//
// "sockets": every file of the process's table that is a socket of the
// socket file system, with its number and inode (an iterator over the
// task's files, for a search with no descriptor known).
//
// "mappings": every area of the process's address space that maps a file
// (an iterator over the task's areas, which holds the process's address
// space lock as its maps text does), each with its range, whether it is
// executable, the device and inode of the file, the facts of its inode
// (mode, owner, change time, its file system's magic number) and the path
// the kernel shows for it (made as d_path makes it, as the maps text shows
// it: a memory file's "/memfd:<name> (deleted)" among them). An area whose
// file is no plain one (a file an overlay stands in for with its own, on a
// mount of no mount namespace, not removed) or whose path cannot be made
// here is told as such: the walk is then not taken.
#include <linux/bpf.h>
#include <linux/types.h>
#include <stdbool.h>

#include <bpf/bpf_core_read.h>
#include <bpf/bpf_helpers.h>

#include "QZCallerWalksRecords.h"

#define PRESERVE __attribute__((preserve_access_index))

struct seq_file;

struct bpf_iter_meta {
    struct seq_file* seq;
    __u64 seq_num;
} PRESERVE;

struct super_block {
    unsigned long s_magic;
    unsigned int s_dev;
} PRESERVE;

typedef struct {
    unsigned int val;
} kuid_t;

struct inode {
    unsigned short i_mode;
    kuid_t i_uid;
    __u64 i_ino;
    struct super_block* i_sb;
    long long i_ctime_sec;
    __u32 i_ctime_nsec;
} PRESERVE;

struct qstr {
    __u32 len;
    const unsigned char* name;
} PRESERVE;
struct hlist_bl_node {
    struct hlist_bl_node** pprev;
} PRESERVE;
struct dentry_operations {
    char* (*d_dname)(void);
} PRESERVE;
struct dentry {
    struct hlist_bl_node d_hash;
    struct dentry* d_parent;
    struct qstr d_name;
    struct dentry_operations const* d_op;
} PRESERVE;
struct vfsmount {
    struct dentry* mnt_root;
} PRESERVE;
struct path {
    struct vfsmount* mnt;
    struct dentry* dentry;
} PRESERVE;

struct file {
    struct inode* f_inode;
    struct path f_path;
    void* private_data;  // a socket file's: its struct socket
} PRESERVE;

// An open file's count of references, as each kernel keeps it: the count
// less one (f_ref) in newer kernels, the count itself (f_count) in older.
typedef struct {
    long long counter;
} atomic64_t;
typedef struct {
    atomic64_t refcnt;
} file_ref_t;
struct file___ref {
    file_ref_t f_ref;
} PRESERVE;
struct file___count {
    atomic64_t f_count;
} PRESERVE;

// The kernel's mount, around the vfsmount a path holds.
struct mnt_namespace;
struct mount {
    struct mount* mnt_parent;
    struct dentry* mnt_mountpoint;
    struct vfsmount mnt;
    struct mnt_namespace* mnt_ns;
} PRESERVE;
struct fs_struct {
    struct path root;
} PRESERVE;

struct vm_area_struct {
    unsigned long vm_start;
    unsigned long vm_end;
    unsigned long vm_flags;
    struct file* vm_file;
} PRESERVE;

struct fdtable {
    unsigned int max_fds;
    struct file** fd;
    unsigned long* close_on_exec;
} PRESERVE;

typedef struct {
    int counter;
} atomic_t;
struct files_struct {
    atomic_t count;  // the tasks that use the table
    struct fdtable* fdt;
} PRESERVE;

struct ns_common {
    unsigned int inum;
} PRESERVE;
struct user_namespace {
    struct ns_common ns;
} PRESERVE;

struct cred {
    kuid_t uid;
    kuid_t euid;
    struct user_namespace* user_ns;
} PRESERVE;

#include "QZPidNumbers.bpf.h"

struct seccomp {
    int mode;
} PRESERVE;

struct list_head {
    struct list_head* next;
} PRESERVE;

// A process's shared state: whether it adopts the orphans below it, and
// the list of its threads (each linked by its thread_node).
struct signal_struct {
    unsigned int is_child_subreaper : 1;
    unsigned int has_child_subreaper : 1;
    struct list_head thread_head;
} PRESERVE;

struct task_struct {
    int pid;
    int tgid;
    unsigned int ptrace;
    struct seccomp seccomp;
    struct task_struct* parent;
    struct task_struct* real_parent;
    struct task_struct* group_leader;
    struct signal_struct* signal;
    __u64 self_exec_id;
    __u64 parent_exec_id;
    struct files_struct* files;
    struct fs_struct* fs;
    struct cred const* real_cred;
    struct pid* thread_pid;
    __u64 start_boottime;
    struct list_head thread_node;
} PRESERVE;

#define SOCKFS_MAGIC 0x534F434BUL
#define S_IFMT 00170000
#define S_IFSOCK 0140000

// What a reading thread asks the holders walk (struct Question): its
// entry, by its thread id (a thread that finds the map full makes no walk).
struct {
    __uint(type, BPF_MAP_TYPE_HASH);
    __uint(max_entries, 1024);
    __type(key, __u32);
    __type(value, struct Question);
} asked SEC(".maps");

struct bpf_iter__task {
    struct bpf_iter_meta* meta;
    struct task_struct* task;
} PRESERVE;

// The slots read at once, and the holders one walk tells.
#define kChunk 16
#define kHeldMax 32

struct scan {
    struct file** slots;
    struct file* socket;
    unsigned int size;
    unsigned int held;
    unsigned int outcome;
    __u32 fds[kHeldMax];
};

// A process's descriptor table as a walk reads it: the process's table
// (files_struct), its array of slots (fdtable), the slots and their count.
struct table_read {
    struct files_struct* files;
    struct fdtable* fdt;
    struct file** slots;
    unsigned int size;
};

// The table of `task` read into `read`; false where it has none (a
// process that is ending).
static __always_inline bool TableOf(struct task_struct* task, struct table_read* read) {
    struct files_struct* const files = BPF_CORE_READ(task, files);
    struct fdtable* const fdt = BPF_CORE_READ(files, fdt);
    if (files == 0 || fdt == 0)
        return false;
    read->files = files;
    read->fdt = fdt;
    read->slots = BPF_CORE_READ(fdt, fd);
    read->size = BPF_CORE_READ(fdt, max_fds);
    return true;
}

// Whether open file `file` is a socket of the socket file system whose
// inode is `inode`.
static __always_inline bool SocketOf(struct file* file, __u64 inode) {
    struct inode* node = BPF_CORE_READ(file, f_inode);
    return node != 0 && BPF_CORE_READ(node, i_ino) == inode &&
           (BPF_CORE_READ(node, i_mode) & S_IFMT) == S_IFSOCK &&
           BPF_CORE_READ(node, i_sb, s_magic) == SOCKFS_MAGIC;
}

// The slots of chunk `index` of a table of `size` slots read into `chunk`;
// false where there are none to compare: past the table's end, or (with
// `outcome` set to kUnread) where the kernel could not read them. A table's
// size is a multiple of the bits of a word (the kernel sizes tables so), and
// so of kChunk: a chunk is read whole.
static __always_inline bool ReadChunk(struct file** slots, unsigned int size, __u32 index,
                                      struct file** chunk, unsigned int* outcome) {
    __u32 const first = index * kChunk;
    if (first >= size)
        return false;
    if (bpf_probe_read_kernel(chunk, kChunk * sizeof *chunk, slots + first) == 0)
        return true;
    *outcome = kUnread;
    return false;
}

// Compares the slots of chunk `index` with the socket's file.
static long CompareChunk(__u32 index, struct scan* scan) {
    __u32 const first = index * kChunk;
    struct file* chunk[kChunk] = {};
    if (!ReadChunk(scan->slots, scan->size, index, chunk, &scan->outcome))
        return 1;
    for (__u32 i = 0; i < kChunk; ++i) {
        if (chunk[i] != scan->socket)
            continue;
        if (scan->held >= kHeldMax) {
            scan->outcome = kTooMany;
            return 1;
        }
        scan->fds[scan->held & (kHeldMax - 1)] = first + i;
        scan->held += 1;
    }
    return 0;
}

static __always_inline int PidHere(struct task_struct* task);

static void End(struct seq_file* seq, enum Outcome outcome) {
    struct Record out = {};
    out.kind = kEnd;
    out.fd = outcome;
    bpf_seq_write(seq, &out, sizeof out);
}

// The socket file that the reading thread's question (its entry in
// "asked") names in the table of the process the iterator is at, at its
// first thread (null at any other: the process's own table is its first
// thread's, and its threads that share it are met too, and passed over):
// the file in the anchor's slot, which must be a socket of the question's
// inode; `read` is told the table read, `told` the question. Null where
// there is none, the walk's end told then: no question, no table, an anchor
// whose slot holds no such file.
static __always_inline struct file* AnchoredSocket(struct bpf_iter__task* ctx,
                                                   struct table_read* read,
                                                   struct Question** told) {
    struct seq_file* seq = ctx->meta->seq;
    struct task_struct* task = ctx->task;
    if (task == 0 || task->pid != task->tgid)
        return 0;
    __u32 const reader = (__u32)bpf_get_current_pid_tgid();
    struct Question* question = bpf_map_lookup_elem(&asked, &reader);
    if (question == 0) {
        End(seq, kNotAsked);
        return 0;
    }
    if (!TableOf(task, read)) {
        End(seq, kNoTable);
        return 0;
    }
    __s32 const anchor = question->anchor;
    struct file* socket = 0;
    if (anchor < 0 || (__u32)anchor >= read->size || read->slots == 0 ||
        bpf_probe_read_kernel(&socket, sizeof socket, read->slots + anchor) != 0 || socket == 0 ||
        !SocketOf(socket, question->inode)) {
        End(seq, kNoAnchor);
        return 0;
    }
    *told = question;
    return socket;
}

// The record kLine of `task` (struct Line): its parent now, whether that
// one ran another program since it forked `task` (the kernel's counts of
// execs), and whether it may have adopted it (also as a subreaper that
// cleared its flag since: `task`'s own mark of a fork under one). The
// counts are told only where the kernel keeps them as 64 bits (Linux 5.7
// on; a 32-bit count may have wrapped), the flags only where its fields are
// known.
static __always_inline void Lineage(struct seq_file* seq, struct task_struct* task) {
    struct Line out = {};
    out.kind = kLine;
    struct task_struct* const parent = task->real_parent;
    struct task_struct* const leader = parent != 0 ? parent->group_leader : 0;
    struct signal_struct* const shared = parent != 0 ? parent->signal : 0;
    struct signal_struct* const ownSignal = task->signal;
    if (leader != 0 && shared != 0 && ownSignal != 0 &&
        bpf_core_field_size(task->self_exec_id) == 8 &&
        bpf_core_field_size(task->parent_exec_id) == 8 &&
        bpf_core_field_exists(shared->is_child_subreaper) &&
        bpf_core_field_exists(shared->has_child_subreaper)) {
        int const number = PidHere(leader);
        out.parent = number > 0 ? (__u32)number : 0;
        // The parent's number in its own pid namespace (the deepest).
        struct pid* const its = leader->thread_pid;
        struct upid own = {};
        bool const numbered = its != 0 && NumberAt(its, its->level, &own);
        if (numbered) {
            __u32 flags = kLineKnown;
            if (BPF_CORE_READ_BITFIELD_PROBED(shared, is_child_subreaper))
                flags |= kParentSubreaper;
            if (BPF_CORE_READ_BITFIELD_PROBED(shared, has_child_subreaper))
                flags |= kLineSubreaper;
            if (BPF_CORE_READ_BITFIELD_PROBED(ownSignal, has_child_subreaper))
                flags |= kForkedUnderSubreaper;
            if (own.nr == 1)
                flags |= kParentNamespaceInit;
            out.flags = flags;
            out.forkedUnder = task->parent_exec_id;
            out.parentRuns = parent->self_exec_id;
        }
    }
    bpf_seq_write(seq, &out, sizeof out);
}

// The list of a process's threads as the walk "holders" follows it, from
// the node after its head (the shared state's thread_head) on, each
// thread's tracer read; `tracer` is the first traced thread's (its ptrace
// parent). Addresses as numbers: every read is a read of the kernel's
// memory that may fail, and a failed one ends the walk of the list.
struct threads_read {
    __u64 head;
    __u64 at;
    __u64 tracer;
    __u32 threads;
    bool traced;
    bool ended;   // the head met again: every thread read
    bool unread;  // a link or a tracer could not be read
};

static long ReadThread(__u32 index, struct threads_read* read) {
    struct list_head* const at = (struct list_head*)read->at;
    if (read->at == read->head) {
        read->ended = true;
        return 1;
    }
    struct task_struct* const thread =
        (void*)((char*)at - bpf_core_field_offset(struct task_struct, thread_node));
    unsigned int ptrace = 0;
    struct list_head* next = 0;
    if (at == 0 || bpf_core_read(&ptrace, sizeof ptrace, &thread->ptrace) != 0 ||
        bpf_core_read(&next, sizeof next, &at->next) != 0 || next == 0) {
        read->unread = true;
        return 1;
    }
    read->threads += 1;
    if (ptrace != 0 && !read->traced) {
        struct task_struct* tracer = 0;
        if (bpf_core_read(&tracer, sizeof tracer, &thread->parent) != 0 || tracer == 0) {
            read->unread = true;
            return 1;
        }
        read->traced = true;
        read->tracer = (__u64)tracer;
    }
    read->at = (__u64)next;
    return 0;
}

// The record kThreads of process `task` (struct Threads): its list of
// threads followed to its end, each thread's tracer read (the first thread,
// a leader that ended before its threads among them: it stays on the list
// until the last ends). Not told where the kernel keeps the list in no
// field known, where it is longer than QZ_WALK_THREADS, where a link could
// not be read, or where it holds no thread.
static __always_inline void ThreadsOf(struct seq_file* seq, struct task_struct* task) {
    struct Threads out = {};
    out.kind = kThreads;
    struct threads_read read = {};
    if (bpf_core_field_exists(((struct signal_struct*)0)->thread_head) &&
        bpf_core_field_exists(((struct task_struct*)0)->thread_node)) {
        struct signal_struct* const shared = BPF_CORE_READ(task, signal);
        if (shared != 0) {
            read.head = (__u64)__builtin_preserve_access_index(&shared->thread_head);
            read.at = (__u64)BPF_CORE_READ(shared, thread_head.next);
            bpf_loop(QZ_WALK_THREADS, ReadThread, &read, 0);
        }
    }
    if (read.ended && !read.unread && read.threads > 0) {
        out.told = 1;
        out.threads = read.threads;
        if (read.traced) {
            out.traced = 1;
            struct task_struct* const tracer = (struct task_struct*)read.tracer;
            struct task_struct* const leader = BPF_CORE_READ(tracer, group_leader);
            int const number = leader != 0 ? PidHere(leader) : 0;
            out.tracer = number > 0 ? (__u32)number : 0;
        }
    }
    bpf_seq_write(seq, &out, sizeof out);
}

SEC("iter/task")
int holders(struct bpf_iter__task* ctx) {
    struct seq_file* seq = ctx->meta->seq;
    struct task_struct* task = ctx->task;
    struct table_read read = {};
    struct Question* question = 0;
    struct file* const socket = AnchoredSocket(ctx, &read, &question);
    if (socket == 0)
        return 0;
    struct fdtable* const table = read.fdt;
    struct scan scan = {};
    scan.slots = read.slots;
    scan.size = read.size;
    unsigned long* flags = BPF_CORE_READ(table, close_on_exec);
    __s32 const anchor = question->anchor;
    __u64 const inode = question->inode;
    if (flags == 0) {
        End(seq, kNoAnchor);
        return 0;
    }
    if (scan.size % kChunk != 0) {
        End(seq, kUnread);
        return 0;
    }
    scan.socket = socket;
    bpf_loop((scan.size + kChunk - 1) / kChunk, CompareChunk, &scan, 0);
    if (scan.outcome != kWhole) {
        End(seq, (enum Outcome)scan.outcome);
        return 0;
    }
    // Each holder's flag, read after every slot was compared; then the
    // table must be the one compared, and still hold the socket at the
    // anchor.
    for (__u32 i = 0; i < kHeldMax; ++i) {
        if (i >= scan.held)
            break;
        __u32 const fd = scan.fds[i];
        unsigned long word = 0;
        if (bpf_probe_read_kernel(&word, sizeof word, flags + fd / (8 * sizeof word)) != 0) {
            End(seq, kUnread);
            return 0;
        }
        struct Record out = {};
        out.kind = kHolder;
        out.fd = fd;
        out.inode = inode;
        out.closeOnExec = (word >> (fd % (8 * sizeof word))) & 1;
        bpf_seq_write(seq, &out, sizeof out);
    }
    struct file* still = 0;
    if (BPF_CORE_READ(task, files, fdt) != table) {
        End(seq, kGrown);
        return 0;
    }
    if (bpf_probe_read_kernel(&still, sizeof still, scan.slots + anchor) != 0 || still != socket) {
        End(seq, kNoAnchor);
        return 0;
    }
    Lineage(seq, task);
    ThreadsOf(seq, task);
    // Last, the user namespace of the process's credentials (as its
    // ns/user link shows it), and whether a tracer is attached now (the
    // kernel's ptrace link, as the status file's TracerPid tells it), and
    // which: its first thread's number in the reading thread's pid
    // namespace.
    struct HoldersEnd out = {};
    out.kind = kEnd;
    out.outcome = kWhole;
    if (bpf_core_field_exists(((struct cred*)0)->user_ns) &&
        bpf_core_field_exists(((struct ns_common*)0)->inum))
        out.userNamespace = BPF_CORE_READ(task, real_cred, user_ns, ns.inum);
    // Its seccomp mode (a kernel without seccomp has no such field).
    if (bpf_core_field_exists(((struct task_struct*)0)->seccomp)) {
        out.seccompKnown = 1;
        out.seccompMode = (__u32)BPF_CORE_READ(task, seccomp.mode);
    }
    if (task->ptrace != 0) {
        out.traced = 1;
        struct task_struct* parent = task->parent;
        struct task_struct* tracer = parent != 0 ? parent->group_leader : 0;
        int const number = tracer != 0 ? PidHere(tracer) : 0;
        out.tracer = number > 0 ? (__u32)number : 0;
    }
    bpf_seq_write(seq, &out, sizeof out);
    return 0;
}

struct bpf_iter__task_file {
    struct bpf_iter_meta* meta;
    struct task_struct* task;
    __u32 fd;
    struct file* file;
} PRESERVE;

SEC("iter/task_file")
int sockets(struct bpf_iter__task_file* ctx) {
    struct seq_file* seq = ctx->meta->seq;
    struct task_struct* task = ctx->task;
    struct file* file = ctx->file;
    if (task == 0 || file == 0) {
        // The iterator's stop with nothing left: the end of the walk.
        End(seq, kWhole);
        return 0;
    }
    if (task->pid != task->tgid)
        return 0;
    struct inode* inode = file->f_inode;
    if (inode == 0 || (inode->i_mode & S_IFMT) != S_IFSOCK || inode->i_sb == 0 ||
        inode->i_sb->s_magic != SOCKFS_MAGIC)
        return 0;
    struct Record out = {};
    out.kind = kSocket;
    out.fd = ctx->fd;
    out.inode = inode->i_ino;
    bpf_seq_write(seq, &out, sizeof out);
    return 0;
}

// "tasks_holding": every process of the host whose real and effective uid
// are the socket's user's and whose table holds a descriptor on the socket
// of that inode, each told with its pid as the reading thread's pid
// namespace numbers it (a process it does not see is passed over), for a
// search with no process known. The kernel's iterator over its processes
// (their first threads) is run from one program; a process of any other
// user is passed over at its first test; the tables of the others are
// compared slot by slot, in chunks, with the socket: each slot's file is
// the socket's where its inode is a socket of that number.
struct {
    __uint(type, BPF_MAP_TYPE_HASH);
    __uint(max_entries, 1024);
    __type(key, __u32);
    __type(value, struct Search);
} sought SEC(".maps");

// The reading thread's search, at the first thread of the process the
// iterator is at (null at any other); where it has none, the end told as
// such and null.
static __always_inline struct Search* SearchAsked(struct bpf_iter__task* ctx) {
    struct task_struct* task = ctx->task;
    if (task == 0 || task->pid != task->tgid)
        return 0;
    __u32 const reader = (__u32)bpf_get_current_pid_tgid();
    struct Search* search = bpf_map_lookup_elem(&sought, &reader);
    if (search == 0)
        End(ctx->meta->seq, kNotAsked);
    return search;
}

// The end of a walk of processes that ended whole: the tables it compared,
// and (kTask walks of a list) the processes it found.
static __always_inline void EndWhole(struct seq_file* seq, struct Search* search, __u32 found) {
    struct Record out = {};
    out.kind = kEnd;
    out.fd = kWhole;
    out.inode = search->compared;
    out.pid = found;
    bpf_seq_write(seq, &out, sizeof out);
}

// Whether the real and effective uid of `task` (its credentials) are `uid`.
static __always_inline bool RunsAs(struct task_struct* task, __u32 uid) {
    struct cred const* cred = task->real_cred;
    return cred != 0 && cred->uid.val == uid && cred->euid.val == uid;
}

struct holding {
    struct file** slots;
    unsigned int size;
    __u64 inode;
    int found;
    unsigned int outcome;
};

// Looks for the socket in the slots of chunk `index`: stops at the first
// slot that holds it.
static long FindInChunk(__u32 index, struct holding* holding) {
    __u32 const first = index * kChunk;
    struct file* chunk[kChunk] = {};
    if (!ReadChunk(holding->slots, holding->size, index, chunk, &holding->outcome))
        return 1;
    for (__u32 i = 0; i < kChunk; ++i) {
        if (chunk[i] != 0 && SocketOf(chunk[i], holding->inode)) {
            holding->found = (int)(first + i);
            return 1;
        }
    }
    return 0;
}

// The number `task` (a process's first thread) has in the reading thread's
// pid namespace; 0 where it has none there (a process of a namespace above
// or beside it), -1 where it cannot be read.
static __always_inline int PidHere(struct task_struct* task) {
    struct task_struct* self = (struct task_struct*)bpf_get_current_task_btf();
    struct pid* own = self->thread_pid;
    // Read as the kernel's memory: `task` may be one a walk found by its
    // links, of no type the verifier knows.
    struct pid* its = BPF_CORE_READ(task, thread_pid);
    if (own == 0 || its == 0)
        return -1;
    unsigned int const level = own->level;
    if (level >= kPidLevels)
        return -1;
    // Numbered in fewer namespaces than the reader: of one above it.
    if (BPF_CORE_READ(its, level) < level)
        return 0;
    struct upid ownUpid = {};
    struct upid itsUpid = {};
    if (!NumberAt(own, level, &ownUpid) || !NumberAt(its, level, &itsUpid))
        return -1;
    return ownUpid.ns == itsUpid.ns ? itsUpid.nr : 0;
}

// When `task` began, in nanoseconds of the kernel's boot-time clock (as
// /proc/<pid>/stat tells it in clock ticks); 0 where the kernel keeps it in
// no field known here.
static __always_inline __u64 StartOf(struct task_struct* task) {
    if (!bpf_core_field_exists(task->start_boottime))
        return 0;
    return BPF_CORE_READ(task, start_boottime);
}

// The kernel's iterator over its processes, run from within a program.
struct bpf_iter_task {
    __u64 opaque[3];
} __attribute__((aligned(8)));
extern int bpf_iter_task_new(struct bpf_iter_task* it, struct task_struct* task,
                             unsigned int flags) __weak __ksym;
extern struct task_struct* bpf_iter_task_next(struct bpf_iter_task* it) __weak __ksym;
extern void bpf_iter_task_destroy(struct bpf_iter_task* it) __weak __ksym;
#define BPF_TASK_ITER_ALL_PROCS 0
#define BPF_TASK_ITER_PROC_THREADS 2

// Tells process `task` where its table holds the socket; false where the
// walk is not whole (its end told).
static __always_inline bool TellIfHolding(struct seq_file* seq, struct task_struct* task,
                                          struct Search* search) {
    // The first test: a process of another user is passed over.
    if (!RunsAs(task, search->uid))
        return true;
    // Its start, before its table is compared: the process whose table held
    // the socket began then.
    __u64 const start = StartOf(task);
    struct table_read read = {};
    // A process that is ending has no table: it holds nothing.
    if (!TableOf(task, &read))
        return true;
    struct holding holding = {};
    holding.slots = read.slots;
    holding.size = read.size;
    holding.inode = search->inode;
    holding.found = -1;
    if (holding.slots == 0 || holding.size % kChunk != 0) {
        End(seq, kUnread);
        return false;
    }
    search->compared += 1;
    bpf_loop((holding.size + kChunk - 1) / kChunk, FindInChunk, &holding, 0);
    if (holding.outcome != kWhole) {
        End(seq, (enum Outcome)holding.outcome);
        return false;
    }
    if (holding.found < 0)
        return true;
    int const pid = PidHere(task);
    // A process of no pid of the reading thread's namespace is not seen
    // from it (nor in its /proc).
    if (pid == 0)
        return true;
    if (pid < 0) {
        End(seq, kNoPid);
        return false;
    }
    struct TaskHeld out = {};
    out.kind = kTask;
    out.fd = (__u32)holding.found;
    out.inode = holding.inode;
    out.pid = (__u32)pid;
    out.start = start;
    bpf_seq_write(seq, &out, sizeof out);
    return true;
}

// Made over the reading process (its link, once, by its pidfd): at its
// first thread, every process of the host is walked by the kernel's
// iterator over its processes (their first threads alone), and the end is
// told with how many tables were compared.
SEC("iter/task")
int tasks_holding(struct bpf_iter__task* ctx) {
    struct seq_file* seq = ctx->meta->seq;
    struct Search* search = SearchAsked(ctx);
    if (search == 0)
        return 0;
    struct bpf_iter_task processes;
    struct task_struct* task = 0;
    bool whole = true;
    bpf_iter_task_new(&processes, 0, BPF_TASK_ITER_ALL_PROCS);
    while ((task = bpf_iter_task_next(&processes)) != 0) {
        if (!TellIfHolding(seq, task, search)) {
            whole = false;
            break;
        }
    }
    bpf_iter_task_destroy(&processes);
    if (whole)
        EndWhole(seq, search, 0);
    return 0;
}

// "alone": whether the process the iterator is made for (by its pidfd: a
// process the search remembers) is the one holder of the socket of the
// question in "sought", told by the socket's open file itself. Every
// descriptor on a socket holds its one open file, and each holds one
// reference of it: where the file's references are as many as the slots of
// the process's table that hold it, and the table is its own (the table's
// count of users is the count of the process's threads that use it, so no
// other process shares it), no other table holds it. A reference of
// anything else (a system call on the socket in progress, the socket in
// flight in a message, a ring of submitted work, a mapping) only makes the
// count larger, and the search then walks every process; the references
// of the polls that wait on the socket (a task in poll or select holds one
// while it waits, as a client waiting for its answer does; each is found in
// the socket's queue of waiters, by the poll's waker and its file) are not
// counted, since no table holds them; nor, where the process's threads
// share its table, the calls of its threads that wait in the socket's queue
// (told apart, BlockedOn). The process's start is told beside. The walk itself
// takes no reference of the file or of the table. Each count is read
// before and after the other's (the slots compared twice): a count that
// differs is told as not known (0), and a table replaced meanwhile ends the
// walk as such. Told, for a process whose real and effective uid are the
// socket's user's: one record (struct Alone); for any other, none.
struct counting {
    struct file** slots;
    unsigned int size;
    __u64 inode;
    struct file* socket;
    unsigned int held;
    unsigned int outcome;
};

// Counts the slots of chunk `index` that hold the socket: the first met by
// its inode, then every slot of that open file.
static long CountInChunk(__u32 index, struct counting* counting) {
    struct file* chunk[kChunk] = {};
    if (!ReadChunk(counting->slots, counting->size, index, chunk, &counting->outcome))
        return 1;
    for (__u32 i = 0; i < kChunk; ++i) {
        if (chunk[i] == 0)
            continue;
        if (counting->socket != 0) {
            if (chunk[i] == counting->socket)
                counting->held += 1;
        } else if (SocketOf(chunk[i], counting->inode)) {
            counting->socket = chunk[i];
            counting->held = 1;
        }
    }
    return 0;
}

// The references of open file `file` as a count; 0 where this kernel keeps
// them in no field known here, or they read as no count (a file being
// released, a count saturated).
static __always_inline __u64 References(struct file* file) {
    if (bpf_core_field_exists(((struct file___ref*)0)->f_ref)) {
        long long const stored = BPF_CORE_READ((struct file___ref*)file, f_ref.refcnt.counter);
        return stored < 0 ? 0 : (__u64)stored + 1;
    }
    if (bpf_core_field_exists(((struct file___count*)0)->f_count)) {
        long long const count = BPF_CORE_READ((struct file___count*)file, f_count.counter);
        return count <= 0 ? 0 : (__u64)count;
    }
    return 0;
}

// A socket's queue of waiters, and a poll's (poll, select) entry in it: a
// task that waits in poll on a file holds a reference of it there
// (entry->filp) until the poll ends.
struct wait_queue_head {
    struct list_head head;
} PRESERVE;
struct socket_wq {
    struct wait_queue_head wait;
} PRESERVE;
struct socket {
    struct socket_wq wq;
} PRESERVE;
struct wait_queue_entry {
    void* private;  // a poll's: its struct poll_wqueues
    void* func;
    struct list_head entry;
} PRESERVE;
struct poll_table_entry {
    struct file* filp;
    struct wait_queue_entry wait;
} PRESERVE;
struct poll_wqueues {
    struct task_struct* polling_task;
} PRESERVE;
// The waiters read at most.
#define kWaitersRead 16

// The waker of a poll's entries, as the walk "poll_waker" learned it from
// the daemon's own poll (entry 0; 0 until it is learned). Its address is
// read by the programs alone: no walk tells it.
struct {
    __uint(type, BPF_MAP_TYPE_ARRAY);
    __uint(max_entries, 1);
    __type(key, __u32);
    __type(value, __u64);
} poll_waker_learned SEC(".maps");

// The polls that wait on socket file `file` (a file of the socket file
// system), each holding a reference of it; -1 where they cannot be counted
// (more waiters than are read, a queue that cannot be read, no poll's waker
// learned).
static __always_inline int PollsOn(struct file* file) {
    __u32 zero = 0;
    __u64 const* learned = bpf_map_lookup_elem(&poll_waker_learned, &zero);
    if (learned == 0 || *learned == 0)
        return -1;
    void* const waker = (void*)*learned;
    struct socket* sock = (struct socket*)BPF_CORE_READ(file, private_data);
    if (sock == 0)
        return -1;
    struct list_head* head = __builtin_preserve_access_index(&sock->wq.wait.head);
    struct list_head* at = BPF_CORE_READ(head, next);
    int polls = 0;
    for (int i = 0; i < kWaitersRead; ++i) {
        if (at == head)
            return polls;
        if (at == 0)
            return -1;
        struct wait_queue_entry* entry =
            (void*)((char*)at - bpf_core_field_offset(struct wait_queue_entry, entry));
        if (BPF_CORE_READ(entry, func) == waker) {
            struct poll_table_entry* poll =
                (void*)((char*)entry - bpf_core_field_offset(struct poll_table_entry, wait));
            if (BPF_CORE_READ(poll, filp) == file)
                polls += 1;
        }
        at = BPF_CORE_READ(at, next);
    }
    return at == head ? polls : -1;
}

// Whether the poll's waker is known here (PollsOn counts nothing without it).
static __always_inline bool PollWakerKnown(void) {
    __u32 zero = 0;
    __u64 const* learned = bpf_map_lookup_elem(&poll_waker_learned, &zero);
    return learned != 0 && *learned != 0;
}

// "poll_waker": the waker of a poll's entries, learned from the one task
// that waits on a socket the daemon made for this (a socket pair of its
// own, one end polled by a thread of its own and by no other task), the
// socket asked as the walk "holders" asks it (struct Question in "asked":
// its inode and the daemon's descriptor on it), the walk made over the
// daemon's own process. The socket's queue must hold that one waiter, whose
// entry is a poll's on the socket's file by a thread of the daemon's: its
// waker is kept in "poll_waker_learned" (once: a later walk leaves it), and
// only the end is told: kWhole where it is kept, kNoPoll where no such poll
// waits there (yet).
SEC("iter/task")
int poll_waker(struct bpf_iter__task* ctx) {
    struct seq_file* seq = ctx->meta->seq;
    struct task_struct* task = ctx->task;
    struct table_read read = {};
    struct Question* question = 0;
    struct file* const socket = AnchoredSocket(ctx, &read, &question);
    if (socket == 0)
        return 0;
    struct socket* sock = (struct socket*)BPF_CORE_READ(socket, private_data);
    if (sock == 0) {
        End(seq, kNoPoll);
        return 0;
    }
    struct list_head* head = __builtin_preserve_access_index(&sock->wq.wait.head);
    struct list_head* first = BPF_CORE_READ(head, next);
    if (first == 0 || first == head || BPF_CORE_READ(first, next) != head) {
        End(seq, kNoPoll);
        return 0;
    }
    struct wait_queue_entry* entry =
        (void*)((char*)first - bpf_core_field_offset(struct wait_queue_entry, entry));
    struct poll_table_entry* poll =
        (void*)((char*)entry - bpf_core_field_offset(struct poll_table_entry, wait));
    struct poll_wqueues* polling = (struct poll_wqueues*)BPF_CORE_READ(entry, private);
    void* const waker = BPF_CORE_READ(entry, func);
    if (waker == 0 || polling == 0 || BPF_CORE_READ(poll, filp) != socket ||
        BPF_CORE_READ(polling, polling_task, tgid) != task->tgid) {
        End(seq, kNoPoll);
        return 0;
    }
    __u32 zero = 0;
    __u64* kept = bpf_map_lookup_elem(&poll_waker_learned, &zero);
    if (kept == 0) {
        End(seq, kNoPoll);
        return 0;
    }
    if (*kept == 0)
        *kept = (__u64)waker;
    End(seq, kWhole);
    return 0;
}

// The threads of process `task` whose table is `files`.
static __always_inline __u32 ThreadsUsing(struct task_struct* task, struct files_struct* files) {
    struct bpf_iter_task threads;
    struct task_struct* thread = 0;
    __u32 using = 0;
    bpf_iter_task_new(&threads, task, BPF_TASK_ITER_PROC_THREADS);
    while ((thread = bpf_iter_task_next(&threads)) != 0)
        if (thread->files == files)
            using += 1;
    bpf_iter_task_destroy(&threads);
    return using;
}

// The threads of process `task` whose table is `files` that wait in the
// queue of socket file `file` in a system call of their own: the owner of
// such an entry is the waiting thread itself (a poll's entry is owned by
// its poll, a ring's by its request), and a thread of a table that other
// tasks use holds a reference of the file for its call. Each thread is
// counted once; -1 where the queue cannot be read whole (as PollsOn).
static __attribute__((noinline)) int BlockedOn(struct file* file, struct task_struct* task,
                                               struct files_struct* files) {
    struct socket* sock = (struct socket*)BPF_CORE_READ(file, private_data);
    if (sock == 0)
        return -1;
    struct list_head* head = __builtin_preserve_access_index(&sock->wq.wait.head);
    struct list_head* at = BPF_CORE_READ(head, next);
    void* owners[kWaitersRead] = {};
    for (int i = 0; i < kWaitersRead; ++i) {
        if (at == head)
            break;
        if (at == 0)
            return -1;
        struct wait_queue_entry* entry =
            (void*)((char*)at - bpf_core_field_offset(struct wait_queue_entry, entry));
        owners[i] = BPF_CORE_READ(entry, private);
        at = BPF_CORE_READ(at, next);
    }
    if (at != head)
        return -1;
    struct bpf_iter_task threads;
    struct task_struct* thread = 0;
    int blocked = 0;
    bpf_iter_task_new(&threads, task, BPF_TASK_ITER_PROC_THREADS);
    while ((thread = bpf_iter_task_next(&threads)) != 0) {
        if (thread->files != files)
            continue;
        for (int i = 0; i < kWaitersRead; ++i) {
            if (owners[i] == (void*)thread) {
                blocked += 1;
                break;
            }
        }
    }
    bpf_iter_task_destroy(&threads);
    return blocked;
}

SEC("iter/task")
int alone(struct bpf_iter__task* ctx) {
    struct seq_file* seq = ctx->meta->seq;
    struct task_struct* task = ctx->task;
    struct Search* search = SearchAsked(ctx);
    if (search == 0)
        return 0;
    if (!RunsAs(task, search->uid)) {
        End(seq, kWhole);
        return 0;
    }
    struct table_read read = {};
    if (!TableOf(task, &read)) {
        End(seq, kNoTable);
        return 0;
    }
    struct files_struct* const files = read.files;
    struct fdtable* const table = read.fdt;
    struct counting counting = {};
    counting.slots = read.slots;
    counting.size = read.size;
    counting.inode = search->inode;
    if (counting.slots == 0 || counting.size % kChunk != 0) {
        End(seq, kUnread);
        return 0;
    }
    __u32 const chunks = (counting.size + kChunk - 1) / kChunk;
    bpf_loop(chunks, CountInChunk, &counting, 0);
    if (counting.outcome != kWhole) {
        End(seq, (enum Outcome)counting.outcome);
        return 0;
    }
    struct Alone out = {};
    out.kind = kAlone;
    out.inode = search->inode;
    out.slots = counting.held;
    int const pid = PidHere(task);
    out.pid = pid > 0 ? (__u32)pid : 0;
    struct Beside beside = {};
    beside.kind = kBeside;
    beside.start = StartOf(task);
    if (counting.socket != 0) {
        struct file* const socket = counting.socket;
        __u64 const references = References(socket);
        int const polls = PollsOn(socket);
        int const blocked = BlockedOn(socket, task, files);
        int const users = BPF_CORE_READ(files, count.counter);
        out.threadsUsing = ThreadsUsing(task, files);
        unsigned int const first = counting.held;
        counting.held = 0;
        bpf_loop(chunks, CountInChunk, &counting, 0);
        if (counting.outcome != kWhole) {
            End(seq, (enum Outcome)counting.outcome);
            return 0;
        }
        bool const steady = counting.held == first && PollsOn(socket) == polls &&
                            BlockedOn(socket, task, files) == blocked &&
                            References(socket) == references;
        beside.notCounted = !steady                                     ? kChanged
                            : references == 0                           ? kNoCount
                            : blocked < 0                               ? kQueueUnread
                            : polls < 0 && !PollWakerKnown()            ? kPollsUnknown
                            : polls < 0                                 ? kQueueUnread
                            : references < (__u64)polls                 ? kChanged
                            : references - (__u64)polls > 0xFFFFFFFFULL ? kNoCount
                                                                        : kCounted;
        if (beside.notCounted == kCounted)
            out.references = (__u32)(references - (__u64)polls);
        beside.blocked = blocked > 0 ? (__u32)blocked : 0;
        if (BPF_CORE_READ(files, count.counter) == users && users > 0)
            out.tableUsers = (__u32)users;
    }
    if (BPF_CORE_READ(task, files, fdt) != table) {
        End(seq, kGrown);
        return 0;
    }
    bpf_seq_write(seq, &out, sizeof out);
    bpf_seq_write(seq, &beside, sizeof beside);
    End(seq, kWhole);
    return 0;
}

// "tasks_listed": the processes of the numbers in the reading thread's
// entry of "listed" (the socket's user's processes as the daemon's process
// events list them, and those whose uids they do not know), each looked up
// by its number in the initial pid namespace, and those whose credentials
// are the socket's user's compared as "tasks_holding" compares them: the
// list says where to look, the credentials decide, and no task of another
// user that the list does not name is met. Each process found is told with
// its uids (those from the list's `told` on, whose uids the daemon does not
// know), so that the list learns them. Made over the reading process (its
// link, once): at its first thread.
struct {
    __uint(type, BPF_MAP_TYPE_HASH);
    __uint(max_entries, 1024);
    __uint(map_flags, BPF_F_NO_PREALLOC);
    __type(key, __u32);
    __type(value, struct Listed);
} listed SEC(".maps");

extern struct task_struct* bpf_task_from_pid(__s32 pid) __weak __ksym;
extern void bpf_task_release(struct task_struct* task) __weak __ksym;
struct bpf_iter_num {
    __u64 opaque[1];
} __attribute__((aligned(8)));
extern int bpf_iter_num_new(struct bpf_iter_num* it, int start, int end) __weak __ksym;
extern int* bpf_iter_num_next(struct bpf_iter_num* it) __weak __ksym;
extern void bpf_iter_num_destroy(struct bpf_iter_num* it) __weak __ksym;

SEC("iter/task")
int tasks_listed(struct bpf_iter__task* ctx) {
    struct seq_file* seq = ctx->meta->seq;
    struct Search* search = SearchAsked(ctx);
    if (search == 0)
        return 0;
    __u32 const reader = (__u32)bpf_get_current_pid_tgid();
    struct Listed* list = bpf_map_lookup_elem(&listed, &reader);
    if (list == 0) {
        End(seq, kNotAsked);
        return 0;
    }
    if ((void*)bpf_task_from_pid == 0 || (void*)bpf_iter_num_new == 0) {
        End(seq, kNoLookUp);
        return 0;
    }
    __u32 count = list->count;
    if (count > QZ_WALK_LISTED)
        count = QZ_WALK_LISTED;
    __u32 found = 0;
    bool whole = true;
    struct bpf_iter_num each;
    int* at = 0;
    bpf_iter_num_new(&each, 0, (int)count);
    while ((at = bpf_iter_num_next(&each)) != 0) {
        __s32 const pid = list->pids[*at & (QZ_WALK_LISTED - 1)];
        struct task_struct* task = bpf_task_from_pid(pid);
        if (task == 0)
            continue;
        if (task->pid == task->tgid) {
            found += 1;
            struct Uids uids = {};
            uids.kind = (__u32)*at >= list->told ? kUids : 0;
            uids.pid = (__u32)pid;
            struct cred const* cred = task->real_cred;
            if (cred != 0 && uids.kind == kUids) {
                uids.real = cred->uid.val;
                uids.effective = cred->euid.val;
                bpf_seq_write(seq, &uids, sizeof uids);
            }
            whole = TellIfHolding(seq, task, search);
        }
        bpf_task_release(task);
        if (!whole)
            break;
    }
    bpf_iter_num_destroy(&each);
    if (whole)
        EndWhole(seq, search, found);
    return 0;
}

#define kPathMax 4096
#define kNameMax 255
#define kDepth 64
#define VM_EXEC 0x4UL

// The area being told, and its path, made from its end backwards in
// `path` (the room after it is where the verifier sees a name of any
// length at any place land; a name that does not fit is refused before):
// one for each processor (a program runs on one to its end).
struct told {
    struct Area area;
    char path[kPathMax];
    char room[kNameMax + 1];
};
struct {
    __uint(type, BPF_MAP_TYPE_PERCPU_ARRAY);
    __uint(max_entries, 1);
    __type(key, __u32);
    __type(value, struct told);
} telling SEC(".maps");

// " (deleted)", the kernel's mark of a removed file after its path.
#define kDeletedLength 10
static __always_inline void MarkDeleted(char* at) {
    at[0] = ' ';
    at[1] = '(';
    at[2] = 'd';
    at[3] = 'e';
    at[4] = 'l';
    at[5] = 'e';
    at[6] = 't';
    at[7] = 'e';
    at[8] = 'd';
    at[9] = ')';
}

// The name maker of the kernel's memory files (memfd, shared memory): where
// the kernel has none of that name, 0.
extern void const simple_dname __ksym __weak;

// A kernel pointer read as a value, made one the program may read through
// again (as untrusted: each read may fail, none may write).
extern void* bpf_rdonly_cast(void const* object, __u32 btf_id) __ksym;

static __always_inline struct mount* MountOf(struct vfsmount* mnt) {
    return (struct mount*)((char*)mnt - bpf_core_field_offset(struct mount, mnt));
}

// "/" and the name of `dentry` put before the path made so far, which
// begins at *at; false where it does not fit or cannot be read.
static __always_inline bool PrependName(struct told* told, __u32* at, struct dentry* dentry) {
    __u32 const length = dentry->d_name.len;
    unsigned char const* name = dentry->d_name.name;
    if (length == 0 || length > kNameMax || length + 1 > *at || name == 0)
        return false;
    *at -= length;
    if (bpf_probe_read_kernel(told->path + (*at & (kPathMax - 1)), length & kNameMax, name) != 0)
        return false;
    *at -= 1;
    told->path[*at & (kPathMax - 1)] = '/';
    return true;
}

// The path of `dentry` on `mnt` as the reading thread's root sees it,
// made as the kernel's d_path makes it (its names from the file up to the
// root, through each mount to the one it is mounted on, " (deleted)" after
// the path of a file removed), at the end of told->path; its length, or -1
// where the kernel would show another text: a name its file system makes
// itself, a file the reading thread's root does not lead to (a mount of
// another mount namespace, or of none), a path too deep or too long.
static __always_inline int MakePath(struct told* told, struct dentry* dentry,
                                    struct vfsmount* mnt) {
    struct task_struct* self = (struct task_struct*)bpf_get_current_task_btf();
    struct fs_struct* fs = self->fs;
    if (fs == 0)
        return -1;
    struct dentry* rootDentry = fs->root.dentry;
    struct vfsmount* rootMnt = fs->root.mnt;
    struct dentry* const file = dentry;
    __u32 at = kPathMax;
    // A name its file system makes itself: the kernel's memory files make
    // "/<name> (deleted)" (simple_dname), any other is not made here.
    struct dentry_operations const* ops = dentry->d_op;
    if (ops != 0 && ops->d_dname != 0) {
        if ((void*)ops->d_dname != (void*)&simple_dname || (void*)&simple_dname == 0)
            return -1;
        at -= kDeletedLength;
        MarkDeleted(told->path + kPathMax - kDeletedLength);
        if (!PrependName(told, &at, dentry))
            return -1;
        return (int)(kPathMax - at);
    }
    // A dentry unhashed and not its file system's root: removed.
    if (dentry->d_hash.pprev == 0 && dentry->d_parent != dentry) {
        at -= kDeletedLength;
        MarkDeleted(told->path + kPathMax - kDeletedLength);
    }
    struct mount* mount = MountOf(mnt);
    for (int depth = 0; depth < kDepth; ++depth) {
        // Up to the reading thread's root, or to the root of a mount that
        // is mounted on none (of another mount namespace, or of none, as
        // the kernel's memory files are): the names met, after "/" where
        // there were none.
        bool const top = dentry == rootDentry && mnt == rootMnt;
        struct mount* parent = 0;
        if (!top && dentry == mnt->mnt_root)
            parent = BPF_CORE_READ(mount, mnt_parent);
        if (top || (dentry == mnt->mnt_root && (parent == 0 || parent == mount))) {
            if (at == kPathMax || (dentry == file && at == kPathMax - kDeletedLength)) {
                at -= 1;
                told->path[at & (kPathMax - 1)] = '/';
            }
            return (int)(kPathMax - at);
        }
        if (dentry == mnt->mnt_root) {
            struct dentry* point = BPF_CORE_READ(mount, mnt_mountpoint);
            if (point == 0)
                return -1;
            dentry = bpf_rdonly_cast(point, bpf_core_type_id_kernel(struct dentry));
            mount = parent;
            mnt = bpf_rdonly_cast((char*)parent + bpf_core_field_offset(struct mount, mnt),
                                  bpf_core_type_id_kernel(struct vfsmount));
            continue;
        }
        struct dentry* up = dentry->d_parent;
        if (up == 0 || up == dentry)
            return -1;
        if (!PrependName(told, &at, dentry))
            return -1;
        dentry = up;
    }
    return -1;
}

// The file whose path the reading thread's walk told last (struct
// LastTold): the areas of one file mostly follow one another, and its path
// is made once for them.
struct {
    __uint(type, BPF_MAP_TYPE_HASH);
    __uint(max_entries, 1024);
    __type(key, __u32);
    __type(value, struct LastTold);
} told_last SEC(".maps");

struct bpf_iter__task_vma {
    struct bpf_iter_meta* meta;
    struct task_struct* task;
    struct vm_area_struct* vma;
} PRESERVE;

SEC("iter/task_vma")
int mappings(struct bpf_iter__task_vma* ctx) {
    struct seq_file* seq = ctx->meta->seq;
    struct task_struct* task = ctx->task;
    struct vm_area_struct* vma = ctx->vma;
    // An area that maps no file tells nothing: passed over before any
    // look-up (a thread's stack and its guard are two such areas), but at
    // the walk's first call, which clears what the thread told last.
    if (task != 0 && vma != 0 && vma->vm_file == 0 && ctx->meta->seq_num != 0)
        return 0;
    // The reading thread's entry outlives its walks: at a walk's first call
    // nothing of it is told yet.
    __u32 const reader = (__u32)bpf_get_current_pid_tgid();
    struct LastTold* last = bpf_map_lookup_elem(&told_last, &reader);
    if (last != 0 && ctx->meta->seq_num == 0)
        __builtin_memset(last, 0, sizeof *last);
    if (task == 0 || vma == 0) {
        // The iterator's stop with nothing left: the end of the walk.
        End(seq, kWhole);
        return 0;
    }
    if (task->pid != task->tgid)
        return 0;
    struct file* file = vma->vm_file;
    if (file == 0)
        return 0;
    __u32 zero = 0;
    struct told* told = bpf_map_lookup_elem(&telling, &zero);
    if (told == 0)
        return 0;
    struct Area* out = &told->area;
    __builtin_memset(out, 0, sizeof *out);
    out->kind = kArea;
    out->start = vma->vm_start;
    out->end = vma->vm_end;
    if (vma->vm_flags & VM_EXEC)
        out->flags |= kExecutable;
    struct inode* inode = file->f_inode;
    if (inode != 0) {
        out->inode = inode->i_ino;
        out->mode = inode->i_mode;
        out->owner = inode->i_uid.val;
        out->changedSec = inode->i_ctime_sec;
        // Past the nanoseconds the kernel keeps a mark of its own there.
        out->changedNsec = inode->i_ctime_nsec & ((1U << 30) - 1);
        struct super_block* sb = inode->i_sb;
        if (sb != 0) {
            out->device = sb->s_dev;
            out->magic = sb->s_magic;
        }
    }
    struct vfsmount* mnt = file->f_path.mnt;
    struct dentry* dentry = file->f_path.dentry;
    // The path of the file the area before was of (the same dentry on the
    // same mount, and the same inode) is not told again (kSamePath).
    if (last != 0 && last->dentry == (__u64)dentry && last->mnt == (__u64)mnt &&
        last->inode == (__u64)inode && dentry != 0) {
        out->flags |= kSamePath;
        bpf_seq_write(seq, out, sizeof *out);
        return 0;
    }
    // A mount of no mount namespace of the system's (none, or the kernel's
    // own) holds the kernel's memory files, all of them removed, and the
    // files an overlay maps in place of its own, for which the maps text
    // shows the overlay's path: a file there that is not removed is told as
    // no plain file.
    unsigned long const ns = (unsigned long)BPF_CORE_READ(MountOf(mnt), mnt_ns);
    bool const internal = ns == 0 || ns >= (unsigned long)-4095;
    struct dentry_operations const* ops = dentry != 0 ? dentry->d_op : 0;
    bool const named = ops != 0 && ops->d_dname != 0;
    bool const removed =
        named || (dentry != 0 && dentry->d_hash.pprev == 0 && dentry->d_parent != dentry);
    if (mnt == 0 || dentry == 0 || (internal && !removed))
        out->flags |= kNoPlainFile;
    int const made = (out->flags & kNoPlainFile) != 0 ? -1 : MakePath(told, dentry, mnt);
    __u32 length = 0;
    if (made <= 0)
        out->flags |= kNoPath;
    else
        length = (__u32)made & (kPathMax - 1);
    out->pathLength = length;
    if (last != 0 && length > 0) {
        last->dentry = (__u64)dentry;
        last->mnt = (__u64)mnt;
        last->inode = (__u64)inode;
    }
    bpf_seq_write(seq, out, sizeof *out);
    if (length > 0) {
        bpf_seq_write(seq, told->path + ((kPathMax - length) & (kPathMax - 1)), length);
        __u64 zeros = 0;
        __u32 const pad = (8 - (length & 7)) & 7;
        if (pad > 0)
            bpf_seq_write(seq, &zeros, pad & 7);
    }
    return 0;
}

// The kernel lends the helpers that read its memory and write the
// iterator's text only to programs under this licence.
char LICENSE[] SEC("license") = "GPL";
