/*
 * Defines send, initgroups and ioctl for the test program; each first looks at fault state that
 * the OSOFault functions set, and otherwise calls the definition that dlsym finds next. The send
 * and pidfd faults are atomics, while the group list and its armed flag are changed together under
 * g_lock. Each wrapper looks up its successor once, at its first call without a fault, and keeps
 * it in a static.
 */
#include "OSObjects/tests/OSOFaultInjection.h"

#include <dlfcn.h>
#include <grp.h>
#include <linux/ioctl.h>
#include <sys/socket.h>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <mutex>

namespace {

std::atomic<int> g_zeroSends{0};
std::atomic<bool> g_pidfdInfoRefused{false};
std::mutex g_lock;
bool g_groupsArmed = false;
std::vector<gid_t> g_groups;

template <class F>
F Next(char const* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

void OSOFault::SendReturnsZero(int count) {
    g_zeroSends = count;
}

void OSOFault::InitGroupsSets(std::vector<gid_t> groups) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_groups = std::move(groups);
    g_groupsArmed = true;
}

void OSOFault::PidfdInfoRefused(bool refused) {
    g_pidfdInfoRefused = refused;
}

void OSOFault::Clear() {
    g_zeroSends = 0;
    g_pidfdInfoRefused = false;
    std::lock_guard<std::mutex> hold(g_lock);
    g_groupsArmed = false;
}

extern "C" ssize_t send(int fd, void const* data, size_t size, int flags) {
    // A failed exchange reloads left, so threads racing here use up the count exactly: armed with
    // 2, two calls return 0 and the third goes on.
    for (int left = g_zeroSends.load(); left > 0;) {
        if (g_zeroSends.compare_exchange_weak(left, left - 1))
            return 0;
    }
    static auto const next = Next<ssize_t (*)(int, void const*, size_t, int)>("send");
    return next(fd, data, size, flags);
}

extern "C" int initgroups(char const* user, gid_t group) {
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (g_groupsArmed) {
            // Disarmed before setgroups runs, so the fault is spent even when setgroups fails.
            g_groupsArmed = false;
            return ::setgroups(g_groups.size(), g_groups.data());
        }
    }
    static auto const next = Next<int (*)(char const*, gid_t)>("initgroups");
    return next(user, group);
}

// PIDFD_GET_INFO: _IOWR(0xFF, 11, struct pidfd_info).
extern "C" int ioctl(int fd, unsigned long request, ...) {
    va_list rest;
    va_start(rest, request);
    void* const argument = va_arg(rest, void*);
    va_end(rest);
    if (g_pidfdInfoRefused.load() && _IOC_TYPE(request) == 0xFF && _IOC_NR(request) == 11) {
        errno = ENOTTY;
        return -1;
    }
    static auto const next = Next<int (*)(int, unsigned long, ...)>("ioctl");
    return next(fd, request, argument);
}
