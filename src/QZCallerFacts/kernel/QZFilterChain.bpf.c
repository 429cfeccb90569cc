// The kernel's walk of the seccomp filter chains of one process's threads
// (QZFilterChain.h), as a BPF iterator over the tasks of the process of the
// pidfd it is made with: built with clang for the BPF target, its
// structures relocated by libbpf to the running kernel's own (its BTF).
// Only the fields read are declared.
//
// "filter_chain": for each thread (or the one asked), the filters of its
// chain (its newest, task->seccomp.filter, and each one's ->prev), and a
// window of the stream of their classic programs as the thread laid them,
// newest first (the kernel keeps each, beside the program it made of it,
// where it was built with checkpoint/restore: where it kept none, the walk
// is not taken), told as records (QZFilterChainRecords.h) and ended by an
// end record; a walk without its end record did not complete. A thread's
// records are gathered in the reading thread's scratch and told at once.
#include <linux/bpf.h>
#include <linux/types.h>

#include <bpf/bpf_core_read.h>
#include <bpf/bpf_helpers.h>

#include "QZFilterChainRecords.h"

#define PRESERVE __attribute__((preserve_access_index))

struct seq_file;

struct bpf_iter_meta {
    struct seq_file* seq;
    __u64 seq_num;
} PRESERVE;

struct sock_fprog_kern {
    __u16 len;
    struct ChainInstruction* filter;
} PRESERVE;

struct bpf_prog {
    struct sock_fprog_kern* orig_prog;
} PRESERVE;

struct seccomp_filter {
    struct seccomp_filter* prev;
    struct bpf_prog* prog;
} PRESERVE;

struct seccomp {
    struct seccomp_filter* filter;
} PRESERVE;

#include "QZPidNumbers.bpf.h"

struct task_struct {
    struct seccomp seccomp;
    __u64 start_time;
    struct pid* thread_pid;
} PRESERVE;

struct bpf_iter__task {
    struct bpf_iter_meta* meta;
    struct task_struct* task;
} PRESERVE;

// What each reading thread asks (its id the key; QZKernelWalk::PutForThread).
struct {
    __uint(type, BPF_MAP_TYPE_HASH);
    __uint(max_entries, 4096);
    __type(key, __u32);
    __type(value, struct ChainAsk);
} asked SEC(".maps");

// Each reading thread's walk of the thread it reads (its id the key; its
// entry put by it, QZKernelWalk::PutForThread): never shared between walks
// made at once, which a processor's own would be under preemption.
struct {
    __uint(type, BPF_MAP_TYPE_HASH);
    __uint(map_flags, BPF_F_NO_PREALLOC);
    __uint(max_entries, 4096);
    __type(key, __u32);
    __type(value, struct ChainScratch);
} scratch SEC(".maps");

static void End(struct seq_file* seq, enum Outcome outcome) {
    struct ChainRecord out = {};
    out.kind = kEnd;
    out.outcome = outcome;
    bpf_seq_write(seq, &out, sizeof out);
}

// The number `task` has in its own (deepest) pid namespace; -1 where it
// cannot be read.
static __always_inline long OwnNumber(struct task_struct* task) {
    struct pid* its = BPF_CORE_READ(task, thread_pid);
    if (its == 0)
        return -1;
    struct upid number = {};
    if (!NumberAt(its, BPF_CORE_READ(its, level), &number))
        return -1;
    return number.nr;
}

// A walk down one thread's chain, a step at a time (bpf_loop): each filter
// counted, the programs of those the window reaches read, the window's
// parts gathered in the reading thread's scratch. Its numbers are kept in
// that map's value rather than on the program's stack: they are then
// unknown to the verifier, which checks each step once, not once a value.
typedef struct ChainScratch Chain;

// Moves the walk past its filter: false where the chain cannot be read on.
static __always_inline bool Past(Chain* chain) {
    struct seccomp_filter* const at = (struct seccomp_filter*)chain->at;
    struct seccomp_filter* next = 0;
    if (bpf_probe_read_kernel(&next, sizeof next, &at->prev) != 0) {
        chain->outcome = kUnread;
        return false;
    }
    chain->at = (__u64)next;
    chain->filter += 1;
    chain->base += chain->parts;
    chain->read = 0;
    chain->part = 0;
    chain->parts = 0;
    if (chain->filter >= QZ_CHAIN_MOST_FILTERS && next != 0) {
        chain->outcome = kTooLong;
        return false;
    }
    return true;
}

// Reads the program of the walk's filter.
static __always_inline bool ReadProgram(Chain* chain) {
    // Read from a local: a relocated read of the walk's own structure fails.
    struct seccomp_filter* const at = (struct seccomp_filter*)chain->at;
    struct sock_fprog_kern* const original = BPF_CORE_READ(at, prog, orig_prog);
    if (original == 0) {
        chain->outcome = kNoOriginal;
        return false;
    }
    __u32 const length = BPF_CORE_READ(original, len);
    struct ChainInstruction* const code = BPF_CORE_READ(original, filter);
    if (length == 0 || code == 0) {
        chain->outcome = kUnread;
        return false;
    }
    if (length > QZ_CHAIN_MOST_CODE) {
        chain->outcome = kTooLong;
        return false;
    }
    if (chain->filter == 0)
        chain->newest = length;
    chain->length = length;
    chain->code = (__u64)code;
    chain->parts = (length + QZ_CHAIN_CODE - 1) / QZ_CHAIN_CODE;
    chain->part = 0;
    chain->read = 1;
    return true;
}

// Gathers part `part` of the walk's filter as record `slot` of the window.
static __always_inline bool Gather(Chain* chain, __u32 slot) {
    if (slot >= QZ_CHAIN_WINDOW) {
        chain->outcome = kUnread;
        return false;
    }
    __u32 const first = chain->part * QZ_CHAIN_CODE;
    if (first >= chain->length || first >= QZ_CHAIN_MOST_CODE) {
        chain->outcome = kUnread;
        return false;
    }
    __u32 const left = chain->length - first;
    __u32 const used = left < QZ_CHAIN_CODE ? left : QZ_CHAIN_CODE;
    struct ChainRecord* const out = &chain->records[slot + 1];
    struct ChainInstruction const* const code = (struct ChainInstruction const*)chain->code;
    __builtin_memset(out, 0, sizeof *out);
    out->kind = kCode;
    out->tid = chain->tid;
    out->filters = chain->filter;
    out->length = used;
    out->first = first;
    out->outcome = chain->length;
    // The whole record's code is read where the program fills it; the last
    // part reads only the instructions left.
    long const read =
        used == QZ_CHAIN_CODE
            ? bpf_probe_read_kernel(out->code, sizeof out->code, code + first)
            : bpf_probe_read_kernel(out->code, (used & (QZ_CHAIN_CODE - 1)) * sizeof *code,
                                    code + first);
    if (read != 0) {
        chain->outcome = kUnread;
        return false;
    }
    chain->told += 1;
    chain->part += 1;
    return true;
}

// One step of the walk: 1 once it ended (past the oldest filter, or a
// failure in `outcome`). A filter takes a step to be read (and passed, where
// the window begins after it), one for each part gathered and one to be
// passed: at most two steps a filter and one a part.
static long Step(__u32 index, void* unused) {
    (void)index;
    (void)unused;
    __u32 const reader = (__u32)bpf_get_current_pid_tgid();
    Chain* const chain = bpf_map_lookup_elem(&scratch, &reader);
    if (chain == 0)
        return 1;
    if (chain->at == 0 || chain->outcome != kWhole)
        return 1;
    __u32 const end = chain->from + QZ_CHAIN_WINDOW;
    if (chain->read == 0) {
        // A filter whose records all come after the window is only counted.
        if (chain->base >= end) {
            chain->more = 1;
            return Past(chain) ? 0 : 1;
        }
        if (!ReadProgram(chain))
            return 1;
        // The parts before the window are passed over at once.
        if (chain->base + chain->parts <= chain->from)
            return Past(chain) ? 0 : 1;
        if (chain->base < chain->from)
            chain->part = chain->from - chain->base;
        return 0;
    }
    if (chain->part >= chain->parts)
        return Past(chain) ? 0 : 1;
    __u32 const at = chain->base + chain->part;
    if (at >= end) {
        chain->more = 1;
        return Past(chain) ? 0 : 1;
    }
    return Gather(chain, at - chain->from) ? 0 : 1;
}

SEC("iter/task")
int filter_chain(struct bpf_iter__task* ctx) {
    struct seq_file* seq = ctx->meta->seq;
    struct task_struct* task = ctx->task;
    // Past the last thread: the end of a walk that read everything.
    if (task == 0) {
        End(seq, kWhole);
        return 0;
    }
    __u32 const reader = (__u32)bpf_get_current_pid_tgid();
    struct ChainAsk const* const question = bpf_map_lookup_elem(&asked, &reader);
    struct ChainAsk const ask = question != 0 ? *question : (struct ChainAsk){0, 0};
    long const tid = OwnNumber(task);
    if (tid <= 0) {
        End(seq, kUnread);
        return 0;
    }
    if (ask.tid != 0 && (__u32)tid != ask.tid)
        return 0;
    Chain* const chain = bpf_map_lookup_elem(&scratch, &reader);
    if (chain == 0) {
        End(seq, kUnread);
        return 0;
    }
    // The walk's numbers anew (its records are written before they are told).
    __builtin_memset(chain, 0, __builtin_offsetof(Chain, records));
    chain->at = (__u64)BPF_CORE_READ(task, seccomp.filter);
    chain->tid = (__u32)tid;
    chain->from = ask.from;
    // Enough steps for the longest chain the walk reads (Step).
    bpf_loop(2 * QZ_CHAIN_MOST_FILTERS + QZ_CHAIN_WINDOW + 2, Step, 0, 0);
    if (chain->outcome != kWhole) {
        End(seq, (enum Outcome)chain->outcome);
        return 0;
    }
    if (chain->at != 0) {
        End(seq, kTooLong);
        return 0;
    }
    __u32 const gathered = chain->told;
    if (gathered > QZ_CHAIN_WINDOW) {
        End(seq, kUnread);
        return 0;
    }
    struct ChainRecord* const thread = &chain->records[0];
    __builtin_memset(thread, 0, sizeof *thread);
    thread->kind = kThread;
    thread->tid = (__u32)tid;
    thread->filters = chain->filter;
    thread->length = chain->newest;
    thread->first = ask.from;
    thread->outcome = chain->more;
    thread->start = BPF_CORE_READ(task, start_time);
    __u32 const records = gathered + 1;
    bpf_seq_write(seq, chain->records,
                  (records <= QZ_CHAIN_WINDOW + 1 ? records : 1) * sizeof *thread);
    return 0;
}

char LICENSE[] SEC("license") = "GPL";
