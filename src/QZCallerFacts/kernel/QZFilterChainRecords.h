#pragma once
// The records the kernel's walk of a process's seccomp filter chains tells:
// declared here once, for the program (QZFilterChain.bpf.c, compiled as C
// for the BPF target) and for the code that reads them (QZFilterChain.cpp,
// compiled as C++ for the host). The sizes below hold in both compilers, so
// a record with a hole one of them fills otherwise does not build.
//
// A walk reads one window of each thread's chain. A thread's chain is told
// as a stream of kCode records, each filter's program in order from the
// newest filter to the oldest; a walk tells, for each thread of the process
// (or the one thread asked), a kThread record and the kCode records of the
// stream from the one asked (`from`) on, at most QZ_CHAIN_WINDOW of them;
// then one kEnd record whose outcome says whether the walk read
// everything. Nothing follows it. One thread's records of a walk are told
// at once and fit the kernel's buffer of a walk's reading (32 KiB); a
// longer stream is read by further walks, a window at a time.
//
// What a walk is asked: the reading thread's entry in the map "asked"
// (keyed by its id); a reading thread that put none reads the first window
// of every thread.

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
    kThread = 1,  // a thread: its number, its filters, its newest one's length, the window told
    kCode = 2,    // a part of a filter's program of the thread before it
    kEnd = 3,     // the end of the walk, with its outcome
};

// The outcomes an end record tells: only kWhole is a walk taken.
QZ_CHAIN_ENUM(Outcome){
    kWhole = 0,       // every thread's chain counted and its window read
    kNoOriginal = 1,  // a filter kept no classic program (a kernel without checkpoint/restore)
    kUnread = 2,      // a filter, its program or a thread's number could not be read
    kTooLong = 3,     // a chain longer, or a program longer, than the walk reads
};

// The instructions of a program that one kCode record holds; the filters
// of one chain and the instructions of one program the walk reads at most
// (the kernel's own most for a classic program is 4096 instructions, and
// for the programs of one chain 32768 with 4 more for each filter, so at
// most 6554 filters); the kCode records one walk tells of a thread (with
// its kThread record, 113 records of 288 bytes: within the 32 KiB of a
// walk's reading).
#define QZ_CHAIN_CODE 32
#define QZ_CHAIN_MOST_FILTERS 8192
#define QZ_CHAIN_MOST_CODE 4096
#define QZ_CHAIN_WINDOW 112

// What a reading thread asks of its walks.
struct ChainAsk {
    __u32 tid;   // the one thread told, as its own pid namespace numbers it (0: every thread)
    __u32 from;  // the first kCode record of each thread's stream told
};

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
    // kThread: the filters of its chain; kCode: its filter's place in the
    // chain (0: the newest).
    __u32 filters;
    // kThread: the newest filter's program's length in instructions (0:
    // no filter); kCode: the instructions of `code` used.
    __u32 length;
    // kThread: the first kCode record of the stream told (as asked); kCode:
    // the index of code[0] in its filter's program.
    __u32 first;
    // kEnd: enum Outcome; kThread: 1 where the stream goes on past the
    // records told, else 0; kCode: its filter's program's length.
    __u32 outcome;
    // kThread: the thread's start (the kernel's, in nanoseconds since boot),
    // which tells it from a later thread of the same number.
    __u64 start;
    struct ChainInstruction code[QZ_CHAIN_CODE];  // kCode
};
// What a walk keeps of the thread it reads between its steps, and the
// records it gathers for it: the reading thread's own (the map "scratch",
// keyed by its id, its entry put by that thread before its first walk), so
// that walks made at once, on one processor or several, keep apart.
struct ChainScratch {
    __u64 at;    // the filter the walk is at (0: past the oldest)
    __u64 code;  // its program, once read
    __u32 tid;
    __u32 from;     // the window's first record of the stream
    __u32 filter;   // the place of `at` in the chain (0: the newest)
    __u32 base;     // the stream's records before those of `at`
    __u32 length;   // its program's length, once read
    __u32 part;     // its next record to tell (of those it makes)
    __u32 parts;    // the records its program makes
    __u32 read;     // whether its program is read
    __u32 told;     // the records gathered
    __u32 newest;   // the newest filter's program's length
    __u32 more;     // whether the stream goes on past the window
    __u32 outcome;  // enum Outcome
    // The thread's kThread record, then its kCode records.
    struct ChainRecord records[QZ_CHAIN_WINDOW + 1];
};

QZ_CHAIN_ASSERT(sizeof(struct ChainInstruction) == 8, "an instruction is laid out as the kernel's");
QZ_CHAIN_ASSERT(sizeof(struct ChainRecord) == 32 + 8 * QZ_CHAIN_CODE,
                "a record is laid out alike on both sides");
QZ_CHAIN_ASSERT((QZ_CHAIN_WINDOW + 1) * sizeof(struct ChainRecord) <= 32 * 1024,
                "a thread's records of a walk fit the kernel's buffer of its reading");

#ifdef __cplusplus
}  // namespace QZFilterChainRecords
#endif
