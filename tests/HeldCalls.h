#pragma once
// System calls of a daemon that a test holds at the very moment they are
// made: a seccomp filter of the daemon's own (installed in its child right
// before the exec, DaemonLaunch::beforeExec) sends each call of the numbers
// given to this test's thread, whose `answer` runs while the call waits (a
// second user may act at that step), and then lets it go on or answers it
// itself. Races of the daemon are so arranged and never left to luck.
// x86-64 calls only; needs a kernel with seccomp user notifications.

#include <fcntl.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DescriptorPassing.h"
#include "OSObjects/tests/OSOSeccompNotices.h"

namespace keyward_held {

class HeldCalls {
public:
    // Runs while a call waits; the call then goes on as made
    // (`reply.flags` SECCOMP_USER_NOTIF_FLAG_CONTINUE) unless the answer
    // makes it fail (flags 0, `reply.error` a negative errno).
    // An answer that sets kLater in `reply.flags` keeps the call waiting
    // and sends its reply itself (Send, from any thread) while the calls
    // that follow are answered.
    using Answer =
        std::function<void(HeldCalls const&, seccomp_notif const&, seccomp_notif_resp& reply)>;
    static constexpr uint32_t kLater = 1u << 31;

    HeldCalls(std::vector<unsigned> const& calls, Answer answer) : m_answer(std::move(answer)) {
        ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, m_channel);
        m_wake = ::eventfd(0, EFD_CLOEXEC);
        // Made here: the child between its fork and its exec may only make
        // system calls.
        m_filter = osotest::NoticeFilter(calls);
    }
    ~HeldCalls() {
        Stop();
        for (int fd : {m_channel[0], m_channel[1], m_wake, m_listener})
            if (fd != -1)
                ::close(fd);
    }
    HeldCalls(HeldCalls const&) = delete;
    HeldCalls& operator=(HeldCalls const&) = delete;

    // In the daemon's child, right before its exec (system calls only): the
    // filter, and its listener sent to the test.
    static void InstallInChild(void* self) {
        auto& held = *static_cast<HeldCalls*>(self);
        int const listener = osotest::InstallNoticeFilter(held.m_filter);
        if (listener < 0)
            ::_exit(kNoFilter);
        if (!fdpass::Send(held.m_channel[1], listener))
            ::_exit(kNoFilter);
        ::close(listener);
    }

    // In the test, right after the launch: takes the listener and serves
    // it; false when the child sent none.
    bool Follow() {
        pollfd waiting{m_channel[0], POLLIN, 0};
        if (::poll(&waiting, 1, 10000) != 1)
            return false;
        m_listener = fdpass::Receive(m_channel[0], MSG_CMSG_CLOEXEC);
        if (m_listener < 0)
            return false;
        m_thread = std::thread([this] { Serve(); });
        return true;
    }

    // After the daemon has ended: the serving thread stops (every call it
    // would make from here on fails with ENOSYS).
    void Stop() {
        uint64_t const one = 1;
        if (m_thread.joinable() && ::write(m_wake, &one, sizeof one) == sizeof one)
            m_thread.join();
    }

    // The text at `address` in the memory of the held call's process, read
    // while the call still waits (so the memory was the caller's); "" when
    // it cannot be read.
    std::string Text(seccomp_notif const& call, uint64_t address) const {
        char text[4096] = {};
        std::string const memory = "/proc/" + std::to_string(call.pid) + "/mem";
        int const fd = ::open(memory.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return "";
        ssize_t const got = ::pread(fd, text, sizeof text - 1, static_cast<off_t>(address));
        ::close(fd);
        uint64_t id = call.id;
        if (got <= 0 || ::ioctl(m_listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &id) != 0)
            return "";
        return std::string(text, ::strnlen(text, static_cast<size_t>(got)));
    }

    // Places a copy of `fd` in the held call's process (close-on-exec when
    // `closeOnExec`); its number there, or -1.
    int Place(seccomp_notif const& call, int fd, int closeOnExec) const {
        seccomp_notif_addfd add{};
        add.id = call.id;
        add.srcfd = static_cast<uint32_t>(fd);
        add.newfd_flags = static_cast<uint32_t>(closeOnExec);
        return ::ioctl(m_listener, SECCOMP_IOCTL_NOTIF_ADDFD, &add);
    }

    // Sends the reply an answer kept for later (kLater cleared); a call
    // given up meanwhile is not told.
    void Send(seccomp_notif_resp reply) const {
        reply.flags &= ~kLater;
        ::ioctl(m_listener, SECCOMP_IOCTL_NOTIF_SEND, &reply);
    }

    // The child's exit status when it could not install the filter.
    static constexpr int kNoFilter = 121;

private:
    void Serve() {
        osotest::ServeNotices(m_listener, m_wake,
                              [this](seccomp_notif const& call, seccomp_notif_resp& reply) {
                                  m_answer(*this, call, reply);
                                  return (reply.flags & kLater) == 0;
                              });
    }

    std::vector<sock_filter> m_filter;
    Answer m_answer;
    int m_channel[2] = {-1, -1};
    int m_wake = -1;
    int m_listener = -1;
    std::thread m_thread;
};

}  // namespace keyward_held
