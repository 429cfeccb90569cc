// The kernel's record of each process's last exec (QZExecRecords.h): the
// argument vector as the kernel copied it into the new program's memory,
// before that program ran an instruction (for a script run through its #!
// line, the interpreter's words and the script's path as exec was given
// it). What the process later writes over its own command line (prctl, its
// memory, another process's write to /proc/<pid>/mem) changes nothing
// here. Built with clang for the BPF target, its structures relocated by
// libbpf to the running kernel's (its BTF); only the fields read are
// declared. The entries are declared in QZExecRecordsEntries.h. Only
// tracepoints are used: a kernel that refuses programs at a function's
// entry (no trampolines) still has them.
//
// "exec_done" (the exec's tracepoint, the new program in place): the
// process's record is taken away and written anew, with its start time, so
// that an exec whose record cannot be written leaves none (never an older
// one). "task_ends" (a task's end): the process's record at its leader's
// end.
#include <linux/bpf.h>
#include <linux/types.h>
#include <stdbool.h>

#include <bpf/bpf_core_read.h>
#include <bpf/bpf_helpers.h>
#include <bpf/bpf_tracing.h>

#include "QZExecRecordsEntries.h"

#define PRESERVE __attribute__((preserve_access_index))

struct linux_binprm;

struct mm_struct {
    unsigned long arg_start;
    unsigned long arg_end;
} PRESERVE;

struct task_struct {
    int pid;
    int tgid;
    __u64 start_boottime;
    struct mm_struct* mm;
} PRESERVE;

// The last exec of each process, by process id. A process whose record
// finds the map full has none.
struct {
    __uint(type, BPF_MAP_TYPE_HASH);
    __uint(max_entries, 65536);
    __uint(map_flags, BPF_F_NO_PREALLOC);
    __type(key, __u32);
    __type(value, struct Exec);
} execs SEC(".maps");

// Where a record is made before it is written (larger than a program's
// stack).
struct {
    __uint(type, BPF_MAP_TYPE_PERCPU_ARRAY);
    __uint(max_entries, 1);
    __type(key, __u32);
    __type(value, struct Exec);
} making SEC(".maps");

SEC("tp_btf/sched_process_exec")
int BPF_PROG(exec_done, struct task_struct* task, int oldPid, struct linux_binprm* bprm) {
    __u32 const process = (__u32)BPF_CORE_READ(task, tgid);
    __u32 const first = 0;
    bpf_map_delete_elem(&execs, &process);
    struct Exec* made = bpf_map_lookup_elem(&making, &first);
    if (made == NULL)
        return 0;
    made->started = BPF_CORE_READ(task, start_boottime);
    struct mm_struct* const mm = BPF_CORE_READ(task, mm);
    unsigned long const start = BPF_CORE_READ(mm, arg_start);
    unsigned long const end = BPF_CORE_READ(mm, arg_end);
    __u64 const length = end > start ? end - start : 0;
    // Bounded as a 64-bit number, as the verifier follows the size.
    __u64 const copied = length < QZ_EXEC_ARGUMENT_BYTES ? length : QZ_EXEC_ARGUMENT_BYTES;
    made->argumentLength = length < 0xffffffffULL ? (__u32)length : 0xffffffffU;
    made->argumentsCopied = 0;
    if (copied > 0 && bpf_probe_read_user(made->arguments, copied, (void const*)start) == 0)
        made->argumentsCopied = (__u32)copied;
    bpf_map_update_elem(&execs, &process, made, BPF_ANY);
    return 0;
}

SEC("tp_btf/sched_process_exit")
int BPF_PROG(task_ends, struct task_struct* task) {
    __u32 const id = (__u32)BPF_CORE_READ(task, pid);
    __u32 const process = (__u32)BPF_CORE_READ(task, tgid);
    if (id == process)
        bpf_map_delete_elem(&execs, &process);
    return 0;
}

char LICENSE[] SEC("license") = "GPL";
