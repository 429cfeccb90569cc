#include "QZCallerFacts/QZExecRecords.h"

#include <bpf/bpf.h>
#include <bpf/libbpf.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "QZCallerFacts/QZKernelLoad.h"
#include "QZCallerFacts/kernel/QZExecRecordsEntries.h"
#include "QZExecRecords.skel.h"

namespace {

struct Loaded {
    keyward_exec_records* programs = nullptr;
    int execs = -1;  // the map "execs"
    std::string why;
};

Loaded const& Programs() {
    static Loaded const loaded = [] {
        Loaded made;
        // A failed load is told once, by Start.
        keyward_exec_records* const programs =
            QZKernelLoad::Load<keyward_exec_records>("records of execs", true, made.why);
        if (programs == nullptr)
            return made;
        made.programs = programs;
        made.execs = bpf_map__fd(programs->maps.execs);
        return made;
    }();
    return loaded;
}

// Set once Start has the programs running: the other calls never load them,
// so a daemon whose setting keeps no records (Start not called) has none.
std::atomic<bool> g_started{false};

}  // namespace

namespace QZExecRecords {

std::string Start() {
    std::string const why = Programs().why;
    if (why.empty())
        g_started.store(true, std::memory_order_release);
    return why;
}

bool Running() {
    return g_started.load(std::memory_order_acquire);
}

std::optional<Exec> Of(int pid, unsigned long long startTicks) {
    if (!Running() || pid <= 0)
        return std::nullopt;
    Loaded const& loaded = Programs();
    if (loaded.programs == nullptr)
        return std::nullopt;
    uint32_t const key = static_cast<uint32_t>(pid);
    // Read into memory of this thread's: an entry is larger than a stack
    // should carry.
    thread_local QZExecRecordsEntries::Exec entry;
    if (bpf_map_lookup_elem(loaded.execs, &key, &entry) != 0)
        return std::nullopt;
    // The kernel shows a start in clock ticks of its own, whole ones.
    long const ticks = ::sysconf(_SC_CLK_TCK);
    if (ticks <= 0 || entry.started / (1000000000ULL / static_cast<uint64_t>(ticks)) != startTicks)
        return std::nullopt;
    if (entry.argumentsCopied == 0 || entry.argumentsCopied > sizeof entry.arguments ||
        entry.argumentsCopied > entry.argumentLength)
        return std::nullopt;
    Exec exec;
    exec.arguments.assign(entry.arguments, entry.argumentsCopied);
    exec.argumentLength = entry.argumentLength;
    return exec;
}

std::optional<double> NanosecondsAnExec() {
    if (!Running())
        return std::nullopt;
    Loaded const& loaded = Programs();
    if (loaded.programs == nullptr)
        return std::nullopt;
    bpf_prog_info info{};
    uint32_t size = sizeof info;
    if (bpf_obj_get_info_by_fd(bpf_program__fd(loaded.programs->progs.exec_done), &info, &size) !=
            0 ||
        info.run_cnt == 0)
        return std::nullopt;
    return static_cast<double>(info.run_time_ns) / static_cast<double>(info.run_cnt);
}

}  // namespace QZExecRecords
