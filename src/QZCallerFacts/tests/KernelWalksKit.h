#pragma once
// Whether this host can load the kernel's walks of a caller (QZCallerWalks.h),
// told from the machine's own facts and not from the load itself: where the
// host can (the process may load tracing programs, the kernel has BTF and no
// lockdown that hides its memory, and is new enough for the programs' fields
// and helpers), a refused load or a failed verification is a fault of the
// programs, and the tests that need the walks fail; elsewhere they skip,
// naming the machine fact.

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstddef>
#include <iterator>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "QZCallerFacts/QZCallerWalks.h"

namespace walkskit {

// Makes the kernel answer the system call `number` of the calling thread,
// and of what it runs from now on, with the error `error`, as a kernel
// without it (ENOSYS) or one that refuses it (EPERM) does; the other
// threads are not touched. False when the filter cannot be set.
inline bool RefuseSystemCall(long number, int error) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(number), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(error)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// The walks a test needs, by the kernel release each needs: the walks of a
// process's descriptors; with them the walk of the host's processes (the
// kernel's iterator over its processes, run from a program); with those the
// walk of the areas (its inode fields and helpers).
enum class Walks { kDescriptors = 601, kProcesses = 607, kAreas = 611 };

// Empty where this host can load `walks`; otherwise the fact that keeps it
// from them.
inline std::string WhyTheHostCannotLoad(Walks walks) {
    std::ifstream status("/proc/self/status");
    std::string line;
    unsigned long long effective = 0;
    while (std::getline(status, line))
        if (line.rfind("CapEff:", 0) == 0)
            effective = std::stoull(line.substr(7), nullptr, 16);
    constexpr int kSysAdmin = 21, kPerfmon = 38, kBpf = 39;
    bool const mayLoad = (effective >> kSysAdmin & 1) != 0 ||
                         ((effective >> kPerfmon & 1) != 0 && (effective >> kBpf & 1) != 0);
    if (!mayLoad)
        return "this process may not load tracing programs (no CAP_BPF and CAP_PERFMON)";
    if (::access("/sys/kernel/btf/vmlinux", R_OK) != 0)
        return "the kernel has no BTF (/sys/kernel/btf/vmlinux)";
    std::ifstream lockdown("/sys/kernel/security/lockdown");
    std::string modes;
    if (std::getline(lockdown, modes) && modes.find("[confidentiality]") != std::string::npos)
        return "the kernel's lockdown hides its memory from tracing programs";
    utsname names{};
    int major = 0, minor = 0;
    if (::uname(&names) != 0 || std::sscanf(names.release, "%d.%d", &major, &minor) != 2)
        return "the kernel's release cannot be read";
    if (major * 100 + minor < static_cast<int>(walks))
        return std::string("the kernel (") + names.release + ") is older than the walks' fields";
    return "";
}

// The same for the walks of a process's descriptors, with (`areas`) or
// without the walk of the areas.
inline std::string WhyTheHostCannotLoad(bool areas) {
    return WhyTheHostCannotLoad(areas ? Walks::kAreas : Walks::kDescriptors);
}

}  // namespace walkskit

// A test that needs the kernel's walks (`areas`: the walk of the areas
// too): fails where the host can load them and they are not loaded, skips
// with the machine fact where it cannot.
#define NEEDS_THE_KERNELS_WALKS(areas)                                                           \
    do {                                                                                         \
        std::string const why =                                                                  \
            (areas) ? QZCallerWalks::AreasUnavailable() : QZCallerWalks::Unavailable();          \
        if (!why.empty()) {                                                                      \
            if (std::string const fact = walkskit::WhyTheHostCannotLoad(                         \
                    (areas) ? walkskit::Walks::kAreas : walkskit::Walks::kDescriptors);          \
                !fact.empty())                                                                   \
                GTEST_SKIP() << "machine fact: " << fact;                                        \
            FAIL() << "this host can load the kernel's walks, yet they are not loaded: " << why; \
        }                                                                                        \
    } while (false)
