#pragma once
// The entries the kernel's records of execs hold (QZExecRecords.bpf.c),
// declared here once for the programs (compiled as C for the BPF target)
// and for the daemon that reads them (QZExecRecords.cpp, compiled as C++ for
// the host). Both compilers lay each entry out from this one text; the sizes
// below hold in each of them.

#include <linux/types.h>

#ifdef __cplusplus
#define QZ_EXEC_ASSERT static_assert
namespace QZExecRecordsEntries {
#else
#define QZ_EXEC_ASSERT _Static_assert
#endif

// The bytes of the argument vector an entry keeps, from its start (the
// kernel's copy in the new program's memory, arg_start to arg_end).
#define QZ_EXEC_ARGUMENT_BYTES 1024

// The last exec of a process, by its id (the map "execs"): taken away and
// written anew once each exec is done, taken away at the process's end.
struct Exec {
    __u64 started;          // the process's start, ns since boot (start_boottime)
    __u32 argumentLength;   // the vector's whole length (arg_end - arg_start)
    __u32 argumentsCopied;  // the bytes of it in `arguments` (0: none could be read)
    char arguments[QZ_EXEC_ARGUMENT_BYTES];
};
QZ_EXEC_ASSERT(sizeof(struct Exec) == 16 + QZ_EXEC_ARGUMENT_BYTES,
               "an exec is laid out alike on both sides");

#ifdef __cplusplus
}  // namespace QZExecRecordsEntries
#endif
#undef QZ_EXEC_ASSERT
