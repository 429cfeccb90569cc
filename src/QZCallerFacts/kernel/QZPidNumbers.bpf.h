#pragma once
// A pid's numbers in the pid namespaces that see it (the kernel's struct
// pid: one struct upid a level, from the initial namespace down to the
// deepest), declared once for the programs that read them
// (QZCallerWalks.bpf.c, QZFilterChain.bpf.c): only the fields read, relocated
// by libbpf to the running kernel's layout. Included after the BPF headers,
// with PRESERVE defined.
#include <stdbool.h>

struct pid_namespace;
struct upid {
    int nr;
    struct pid_namespace* ns;
} PRESERVE;
struct pid {
    unsigned int level;
    struct upid numbers[1];
} PRESERVE;

// The deepest pid namespace a pid may be numbered in.
#define kPidLevels 32

// The number of `pid` at namespace level `level`, read into `number`;
// false where it cannot be read (a level too deep, a read the kernel
// refused).
static __always_inline bool NumberAt(struct pid* pid, unsigned int level, struct upid* number) {
    if (level >= kPidLevels)
        return false;
    __u64 const size = bpf_core_type_size(struct upid);
    __u64 const numbers = bpf_core_field_offset(struct pid, numbers);
    return bpf_probe_read_kernel(number, sizeof *number,
                                 (char*)pid + numbers + (level & (kPidLevels - 1)) * size) == 0;
}
