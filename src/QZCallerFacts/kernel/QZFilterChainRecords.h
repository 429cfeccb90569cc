#pragma once
// The records the kernel's walk of a process's seccomp filter chains tells:
// declared here once, for the program (QZFilterChain.bpf.c, compiled as C
// for the BPF target) and for the code that reads them (QZFilterChain.cpp,
// compiled as C++ for the host). The sizes below hold in both compilers, so
// a record with a hole one of them fills otherwise does not build.
//
// A walk's bytes are records of one size, one after another: for each
// thread of the process a kThread record, then the kCode records of its
// newest filter's program in order; then one kEnd record whose outcome
// says whether the walk read everything. Nothing follows it.

#include <linux/types.h>

#ifdef __cplusplus
#define QZ_CHAIN_ENUM(name) enum name : __u32
#define QZ_CHAIN_ASSERT static_assert
namespace QZFilterChainRecords {
#else
#define QZ_CHAIN_ENUM(name) enum name
#define QZ_CHAIN_ASSERT _Static_assert
#endif

// What a record is (its first word).
QZ_CHAIN_ENUM(Kind){
    kThread = 1,  // a thread: its number, its filters, its newest one's length
    kCode = 2,    // a part of the newest filter's program of the thread before it
    kEnd = 3,     // the end of the walk, with its outcome
};

// The outcomes an end record tells: only kWhole is a walk taken.
QZ_CHAIN_ENUM(Outcome){
    kWhole = 0,       // every thread's chain counted and its newest program read
    kNoOriginal = 1,  // a filter kept no classic program (a kernel without checkpoint/restore)
    kUnread = 2,      // a filter, its program or a thread's number could not be read
    kTooLong = 3,     // a chain longer, or a program longer, than the walk reads
};

// The instructions of a program that one kCode record holds, the filters of
// one chain and the instructions of one program the walk reads at most (the
// kernel's own most for a classic program is 4096 instructions, and for
// the programs of one chain 32768 with 4 more for each filter).
#define QZ_CHAIN_CODE 32
#define QZ_CHAIN_MOST_FILTERS 8192
#define QZ_CHAIN_MOST_CODE 4096

// A classic BPF instruction, as the kernel keeps it (struct sock_filter).
struct ChainInstruction {
    __u16 code;
    __u8 jt;
    __u8 jf;
    __u32 k;
};

struct ChainRecord {
    __u32 kind;  // enum Kind
    // kThread, kCode: the thread, as its own pid namespace numbers it (what
    // its gettid answers).
    __u32 tid;
    __u32 filters;  // kThread: the filters of its chain
    // kThread: the newest filter's program's length in instructions (0:
    // no filter); kCode: the instructions of `code` used.
    __u32 length;
    __u32 first;    // kCode: the index of code[0] in the program
    __u32 outcome;  // kEnd: enum Outcome
    __u32 pad[2];
    struct ChainInstruction code[QZ_CHAIN_CODE];  // kCode
};
QZ_CHAIN_ASSERT(sizeof(struct ChainInstruction) == 8, "an instruction is laid out as the kernel's");
QZ_CHAIN_ASSERT(sizeof(struct ChainRecord) == 32 + 8 * QZ_CHAIN_CODE,
                "a record is laid out alike on both sides");

#ifdef __cplusplus
}  // namespace QZFilterChainRecords
#endif
