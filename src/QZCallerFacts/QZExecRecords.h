#pragma once
// The kernel's record of each process's last exec (kernel/QZExecRecords.bpf.c,
// tracing programs attached to the exec's and the exit's tracepoints): the
// argument vector as the kernel copied it into the new program's memory
// (for a script run through its #! line, the interpreter's words and the
// script's path as exec was given it), with the process's start time.
// A process can rewrite its command line in its own memory afterwards (or
// have another process of its user write /proc/<pid>/mem), and the /proc
// text then shows what it wrote; the record does not change.
//
// Started once by the daemon (Start), where the kernel has BTF and the
// tracing programs' attach points and the daemon may load them (CAP_BPF and
// CAP_PERFMON, or root without a lockdown): from then on every exec on the
// host runs the program (a few map operations and one copy of at most
// 1 KiB of the new program's arguments), every process's end the other. Where they are not running
// there is no record of any process (Of gives none), and so also for a process whose last exec came
// before the start, and where the kernel's maps were full at its exec.
//
// Safe on any thread at once once started; the programs stay attached (and
// their maps open, close-on-exec) for the process's life.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace QZExecRecords {

// Loads and attaches the programs, at the first call; empty while they run,
// else why not (the same text on every call). The other calls never load
// them: until Start has them running there are no records.
std::string Start();
// Whether Start has them running.
bool Running();

// A process's last exec as the kernel recorded it: the argument vector's
// bytes from its start, each word with its NUL, as the kernel copied them
// (at most 1 KiB of them), and the whole vector's length.
struct Exec {
    std::string arguments;
    size_t argumentLength = 0;
};

// The record of the last exec of process `pid`, whose start is
// `startTicks` (clock ticks since boot, its stat line's): none where the
// programs do not run, where the process that has the pid now made no exec
// since they started (its record must be of that start), or where its
// record could not be kept or read.
std::optional<Exec> Of(int pid, unsigned long long startTicks);

// What the program at the exec's tracepoint has cost this process's
// attachment of it so far, as the kernel counts it (its run time and runs,
// counted only while the kernel's statistics are on: `bpf_stats_enabled`, or
// a BPF_ENABLE_STATS descriptor held): nanoseconds a run; none where it does
// not run or has not run while counted.
std::optional<double> NanosecondsAnExec();

}  // namespace QZExecRecords
