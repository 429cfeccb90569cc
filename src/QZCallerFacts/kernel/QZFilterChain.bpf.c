// The kernel's walk of the seccomp filter chains of one process's threads
// (QZFilterChain.h), as a BPF iterator over the tasks of the process of the
// pidfd it is made with: built with clang for the BPF target, its
// structures relocated by libbpf to the running kernel's own (its BTF).
// Only the fields read are declared.
//
// "filter_chain": for each thread, the filters of its chain (its newest,
// task->seccomp.filter, and each one's ->prev), and the classic program of
// the newest as the thread laid it (the kernel keeps it, beside the program
// it made of it, where it was built with checkpoint/restore: where it kept
// none, the walk is not taken), told as records (QZFilterChainRecords.h)
// and ended by an end record; a walk without its end record did not
// complete.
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
    struct pid* thread_pid;
} PRESERVE;

struct bpf_iter__task {
    struct bpf_iter_meta* meta;
    struct task_struct* task;
} PRESERVE;

// The record being told, kept off the program's stack (one per processor;
// an iterator's program runs without being moved between them).
struct {
    __uint(type, BPF_MAP_TYPE_PERCPU_ARRAY);
    __uint(max_entries, 1);
    __type(key, __u32);
    __type(value, struct ChainRecord);
} told SEC(".maps");

// Whether the walk has ended (told its end record, a failure among them):
// kept by the iterator's own record number, the map's one entry per walk.
static void End(struct seq_file* seq, struct ChainRecord* out, enum Outcome outcome) {
    __builtin_memset(out, 0, sizeof *out);
    out->kind = kEnd;
    out->outcome = outcome;
    bpf_seq_write(seq, out, sizeof *out);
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

SEC("iter/task")
int filter_chain(struct bpf_iter__task* ctx) {
    struct seq_file* seq = ctx->meta->seq;
    struct task_struct* task = ctx->task;
    __u32 const zero = 0;
    struct ChainRecord* out = bpf_map_lookup_elem(&told, &zero);
    if (out == 0)
        return 0;
    // Past the last thread: the end of a walk that read everything.
    if (task == 0) {
        End(seq, out, kWhole);
        return 0;
    }
    long const tid = OwnNumber(task);
    if (tid <= 0) {
        End(seq, out, kUnread);
        return 0;
    }
    struct seccomp_filter* const newest = BPF_CORE_READ(task, seccomp.filter);
    __u32 filters = 0;
    struct seccomp_filter* at = newest;
    for (__u32 i = 0; i < QZ_CHAIN_MOST_FILTERS && at != 0; ++i) {
        filters += 1;
        if (bpf_probe_read_kernel(&at, sizeof at, &at->prev) != 0) {
            End(seq, out, kUnread);
            return 0;
        }
    }
    if (at != 0) {
        End(seq, out, kTooLong);
        return 0;
    }
    __u32 length = 0;
    struct ChainInstruction* code = 0;
    if (newest != 0) {
        struct sock_fprog_kern* const original = BPF_CORE_READ(newest, prog, orig_prog);
        if (original == 0) {
            End(seq, out, kNoOriginal);
            return 0;
        }
        length = BPF_CORE_READ(original, len);
        code = BPF_CORE_READ(original, filter);
        if (length == 0 || code == 0) {
            End(seq, out, kUnread);
            return 0;
        }
        if (length > QZ_CHAIN_MOST_CODE) {
            End(seq, out, kTooLong);
            return 0;
        }
    }
    __builtin_memset(out, 0, sizeof *out);
    out->kind = kThread;
    out->tid = (__u32)tid;
    out->filters = filters;
    out->length = length;
    bpf_seq_write(seq, out, sizeof *out);
    for (__u32 first = 0; first < QZ_CHAIN_MOST_CODE && first < length; first += QZ_CHAIN_CODE) {
        __u32 const left = length - first;
        __u32 const used = left < QZ_CHAIN_CODE ? left : QZ_CHAIN_CODE;
        __builtin_memset(out, 0, sizeof *out);
        out->kind = kCode;
        out->tid = (__u32)tid;
        out->length = used;
        out->first = first;
        // The whole record's code is read where the program fills it; the
        // last part reads only the instructions left.
        long const read =
            used == QZ_CHAIN_CODE
                ? bpf_probe_read_kernel(out->code, sizeof out->code, code + first)
                : bpf_probe_read_kernel(out->code, (used & (QZ_CHAIN_CODE - 1)) * sizeof *code,
                                        code + first);
        if (read != 0) {
            End(seq, out, kUnread);
            return 0;
        }
        bpf_seq_write(seq, out, sizeof *out);
    }
    return 0;
}

char LICENSE[] SEC("license") = "GPL";
