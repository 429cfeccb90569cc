// The kernel's own walks of a caller, as BPF iterators (QZCallerWalks.h):
// built with clang for the BPF target, its structures relocated by libbpf to
// the running kernel's own (its BTF), so nothing here is tied to one
// kernel's layout. Only the fields read are declared. Each walk is made for
// one process, the process of the pidfd its iterator is made with, and tells
// what it found as fixed records (struct record) followed by an end record;
// a walk without its end record did not complete.
//
// "holders": the descriptors of the process's table on one socket, found by
// comparing every slot of the table with the socket's open file (a socket
// has one, which every descriptor on it shares), each told with its
// close-on-exec flag; the socket's inode and one descriptor known to hold it
// (the anchor) are asked of the thread that reads the iterator (its entry in
// the map "asked"). The table is read under the kernel's read lock of it
// (RCU): a table grown meanwhile (a new one copied from it) is told as such
// at the end, and the anchor's slot must hold a socket file of that inode.
//
// "sockets": every file of the process's table that is a socket of the
// socket file system, with its number and inode (an iterator over the
// task's files, for a search with no descriptor known).
#include <linux/bpf.h>
#include <linux/types.h>

#include <bpf/bpf_core_read.h>
#include <bpf/bpf_helpers.h>

#define PRESERVE __attribute__((preserve_access_index))

struct seq_file;

struct bpf_iter_meta {
    struct seq_file* seq;
} PRESERVE;

struct super_block {
    unsigned long s_magic;
} PRESERVE;

struct inode {
    unsigned short i_mode;
    __u64 i_ino;
    struct super_block* i_sb;
} PRESERVE;

struct file {
    struct inode* f_inode;
} PRESERVE;

struct fdtable {
    unsigned int max_fds;
    struct file** fd;
    unsigned long* close_on_exec;
} PRESERVE;

struct files_struct {
    struct fdtable* fdt;
} PRESERVE;

struct task_struct {
    int pid;
    int tgid;
    struct files_struct* files;
} PRESERVE;

#define SOCKFS_MAGIC 0x534F434BUL
#define S_IFMT 00170000
#define S_IFSOCK 0140000

// The records (read by QZCallerWalks.cpp, which holds the same layout).
enum {
    kHolder = 1,  // holders: a descriptor on the socket, with its flag
    kSocket = 2,  // sockets: a socket descriptor and its inode
    kEnd = 3,     // the end of a walk, with its outcome
};
// The outcomes an end record tells (`fd`).
enum {
    kWhole = 0,     // every slot compared, the table the same at the end
    kNoTable = 1,   // the process has no table (it is ending)
    kNoAnchor = 2,  // the anchor's slot holds no socket file of the inode
    kGrown = 3,     // the process's table was replaced during the walk
    kTooMany = 4,   // more holders than one walk tells
    kUnread = 5,    // a slot or flag could not be read
    kNotAsked = 6,  // no question of the reading thread
};
struct record {
    __u32 kind;
    __u32 fd;
    __u64 inode;
    __u32 closeOnExec;
    __u32 pad;
};

// What a reading thread asks the holders walk: its entry, by its thread id,
// written before it reads the iterator and removed after.
struct question {
    __u64 inode;
    __s32 anchor;
    __u32 pad;
};
struct {
    __uint(type, BPF_MAP_TYPE_HASH);
    __uint(max_entries, 4096);
    __type(key, __u32);
    __type(value, struct question);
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

// Compares the slots of chunk `index` with the socket's file. A table's
// size is a multiple of the bits of a word (the kernel sizes tables so),
// and so of kChunk: a chunk is read whole.
static long CompareChunk(__u32 index, struct scan* scan) {
    __u32 const first = index * kChunk;
    if (first >= scan->size)
        return 1;
    struct file* chunk[kChunk] = {};
    if (bpf_probe_read_kernel(chunk, sizeof chunk, scan->slots + first) != 0) {
        scan->outcome = kUnread;
        return 1;
    }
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

static void End(struct seq_file* seq, __u32 outcome) {
    struct record out = {};
    out.kind = kEnd;
    out.fd = outcome;
    bpf_seq_write(seq, &out, sizeof out);
}

SEC("iter/task")
int holders(struct bpf_iter__task* ctx) {
    struct seq_file* seq = ctx->meta->seq;
    struct task_struct* task = ctx->task;
    if (task == 0)
        return 0;
    // The process's own table: its first thread's (its threads that share
    // the table are met here too, and passed over).
    if (task->pid != task->tgid)
        return 0;
    __u32 const reader = (__u32)bpf_get_current_pid_tgid();
    struct question* question = bpf_map_lookup_elem(&asked, &reader);
    if (question == 0) {
        End(seq, kNotAsked);
        return 0;
    }
    struct files_struct* files = BPF_CORE_READ(task, files);
    struct fdtable* table = BPF_CORE_READ(files, fdt);
    if (files == 0 || table == 0) {
        End(seq, kNoTable);
        return 0;
    }
    struct scan scan = {};
    scan.slots = BPF_CORE_READ(table, fd);
    scan.size = BPF_CORE_READ(table, max_fds);
    unsigned long* flags = BPF_CORE_READ(table, close_on_exec);
    __s32 const anchor = question->anchor;
    __u64 const inode = question->inode;
    struct file* socket = 0;
    if (anchor < 0 || (__u32)anchor >= scan.size || scan.slots == 0 || flags == 0 ||
        bpf_probe_read_kernel(&socket, sizeof socket, scan.slots + anchor) != 0 || socket == 0) {
        End(seq, kNoAnchor);
        return 0;
    }
    struct inode* node = BPF_CORE_READ(socket, f_inode);
    if (node == 0 || (BPF_CORE_READ(node, i_mode) & S_IFMT) != S_IFSOCK ||
        BPF_CORE_READ(node, i_ino) != inode || BPF_CORE_READ(node, i_sb, s_magic) != SOCKFS_MAGIC) {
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
        End(seq, scan.outcome);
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
        struct record out = {};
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
    End(seq, kWhole);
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
    struct record out = {};
    out.kind = kSocket;
    out.fd = ctx->fd;
    out.inode = inode->i_ino;
    bpf_seq_write(seq, &out, sizeof out);
    return 0;
}

// The kernel lends the helpers that read its memory and write the
// iterator's text only to programs under this licence.
char LICENSE[] SEC("license") = "GPL";
