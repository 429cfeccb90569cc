#pragma once
// System calls held by a seccomp filter and answered by the test, for the
// tests that arrange a race at the very moment a call is made: the filter
// that sends the calls of some numbers to a listener, its installation in
// the calling thread (and the threads it then starts), and the serving of
// the listener, where the test acts while each call waits and then lets it
// go on or makes it fail. x86-64 calls only; needs a kernel with seccomp
// user notifications.

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

namespace osotest {

// A filter that holds the calls numbered `calls` for the listener and
// lets every other call (and every call of another architecture) go on.
// Made before a fork whose child installs it: that child may only make
// system calls.
inline std::vector<sock_filter> NoticeFilter(std::vector<unsigned> const& calls) {
    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    auto const count = static_cast<unsigned char>(calls.size());
    for (unsigned char i = 0; i < count; ++i)
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, calls[i],
                                  static_cast<unsigned char>(count - i), 0));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
    return filter;
}

// Lays `filter` on the calling thread (no-new-privileges first, as an
// unprivileged filter needs); its listener, or -1. System calls only.
inline int InstallNoticeFilter(std::vector<sock_filter>& filter) {
    sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return -1;
    return static_cast<int>(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                                      SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
}

// Runs while a call waits at the listener; `reply` lets it go on as made
// (its id, SECCOMP_USER_NOTIF_FLAG_CONTINUE) unless the answer makes it
// fail (flags 0, `error` a negative errno). True: the reply is sent once the
// answer returns; false: the answer keeps the call waiting and sends the
// reply itself (SECCOMP_IOCTL_NOTIF_SEND, from any thread) later.
using NoticeAnswer = std::function<bool(seccomp_notif const& call, seccomp_notif_resp& reply)>;

// Serves the calls held at `listener`, one at a time on this thread, until
// `wake` is readable or no process is left on the listener's filter.
inline void ServeNotices(int listener, int wake, NoticeAnswer const& answer) {
    // The kernel's structures may be larger than this build's headers know.
    seccomp_notif_sizes sizes{};
    ::syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes);
    std::vector<char> call(std::max<size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)));
    std::vector<char> response(
        std::max<size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)));
    for (;;) {
        pollfd watched[2] = {{listener, POLLIN, 0}, {wake, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0)
            continue;
        if (watched[1].revents != 0 || (watched[0].revents & (POLLHUP | POLLERR)) != 0)
            return;
        std::fill(call.begin(), call.end(), 0);
        if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, call.data()) != 0)
            continue;
        std::fill(response.begin(), response.end(), 0);
        auto& reply = *reinterpret_cast<seccomp_notif_resp*>(response.data());
        auto const& held = *reinterpret_cast<seccomp_notif*>(call.data());
        reply.id = held.id;
        reply.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        // ENOENT: the call was given up meanwhile (a signal, the end).
        if (answer(held, reply))
            ::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &reply);
    }
}

}  // namespace osotest
