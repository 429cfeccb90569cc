#pragma once
// The descriptor-making calls of a daemon under test, held by a seccomp
// filter of its own and answered by the test (tests/HeldCalls.h): refused as
// at the open files limit on demand, and its pipes made past that limit.

#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/seccomp.h>
#include <linux/sock_diag.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "HeldCalls.h"
#include "ProcessSockets.h"

// The daemon's calls that make a descriptor (open, openat, socket, accept4,
// pidfd_open), each held by a seccomp filter of the daemon's own (HeldCalls)
// until this test's thread lets it go on, or, while Refuse is on, answers
// about every fourth with EMFILE, as the kernel answers a process at its
// open files limit.
//
// Its pipes (pipe, pipe2) are never refused, also past the open files
// limit that Limit sets: the undefined-behaviour checker of a sanitized
// build makes a pipe to look at an object's type the first time it meets
// that type at a call, and takes a failed pipe for a wrong type, which
// stops the process ("invalid vptr", the memory "cannot be printed"); a
// daemon at its limit was stopped so about once in fifteen runs, at a type
// that only its shortage met. Such a pipe is made here and its ends are
// placed in the daemon (SECCOMP_IOCTL_NOTIF_ADDFD) under a soft limit
// raised for that moment, while every other call that is held waits. The
// daemon's requests make no pipe: its shortage stays whole.
//
// With `receives`, its receives (recvfrom) are held too, for
// HoldNextTableAnswer.
class DescriptorCalls {
public:
    explicit DescriptorCalls(bool receives = false)
        : m_held(Calls(receives),
                 [this](keyward_held::HeldCalls const& held, seccomp_notif const& call,
                        seccomp_notif_resp& reply) { Answer(held, call, reply); }) {}
    // The serving thread ends first: it alone adds replies kept for later.
    ~DescriptorCalls() {
        m_held.Stop();
        for (std::thread& later : m_later)
            later.join();
    }
    DescriptorCalls(DescriptorCalls const&) = delete;
    DescriptorCalls& operator=(DescriptorCalls const&) = delete;

    // For DaemonLaunch: the filter, installed in the daemon's child.
    static void InstallInChild(void* self) {
        keyward_held::HeldCalls::InstallInChild(&static_cast<DescriptorCalls*>(self)->m_held);
    }
    // In the test, right after the fork: takes the listener and serves it;
    // false when the child sent none.
    bool Follow() { return m_held.Follow(); }
    void Refuse(bool refuse) { m_refusing = refuse; }
    // From here on every open and openat of a path that ends with `name`
    // (none when empty) is answered with EMFILE, as the kernel answers a
    // process at its limit at that moment.
    void RefuseOpensOf(std::string name) {
        std::lock_guard<std::mutex> hold(m_nameLock);
        m_name = std::move(name);
    }
    // From here on every socket of `family` and `protocol` (none when
    // `family` is 0) is refused with EMFILE, as at the limit: where one
    // socket is already open, another one is not.
    void RefuseSocketsOf(int family, int protocol) {
        m_socketProtocol = protocol;
        m_socketFamily = family;
    }
    // For a daemon made with `receives`: its next receive on a socket of
    // the kernel's socket table (sock_diag) waits `wait` before it is made,
    // while its other calls go on: a look-up of the table held that long.
    void HoldNextTableAnswer(std::chrono::milliseconds wait) { m_holdNext = wait.count(); }
    // Whether such a receive was held.
    bool TableAnswerHeld() const { return m_tableAnswerHeld; }
    // For a daemon started with an open files limit of `descriptors` (its
    // hard limit kRoom above, set before its exec; see LimitAtExec): its
    // pipes are made here past that limit from its first call on.
    void LimitedAtExec(int descriptors) {
        std::lock_guard<std::mutex> hold(m_limitLock);
        m_limited = -1;
        m_limit = descriptors;
    }
    // In the daemon's child before its exec, after InstallInChild: the open
    // files limit LimitedAtExec names, its hard limit kRoom above.
    static void LimitAtExec(int descriptors) {
        rlimit const limit{static_cast<rlim_t>(descriptors),
                           static_cast<rlim_t>(descriptors + kRoom)};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    // The calls refused so far.
    unsigned Refused() const { return m_refused; }
    // Lowers the open files limit of the daemon, `pid`, to `descriptors`
    // (its hard limit kRoom above, for the pipes); false when it failed.
    bool Limit(pid_t pid, int descriptors) {
        std::lock_guard<std::mutex> hold(m_limitLock);
        rlimit const limit{static_cast<rlim_t>(descriptors),
                           static_cast<rlim_t>(descriptors + kRoom)};
        if (::prlimit(pid, RLIMIT_NOFILE, &limit, nullptr) != 0)
            return false;
        m_limited = pid;
        m_limit = descriptors;
        return true;
    }
    // After the daemon has ended: every call it makes from here on would
    // fail (ENOSYS).
    void Stop() { m_held.Stop(); }

private:
    static std::vector<unsigned> Calls(bool receives) {
        std::vector<unsigned> calls{SYS_pipe2,  SYS_pipe,    SYS_openat,    SYS_open,
                                    SYS_socket, SYS_accept4, SYS_pidfd_open};
        if (receives)
            calls.push_back(SYS_recvfrom);
        return calls;
    }

    // Whether descriptor `fd` of the held call's process is a netlink
    // socket of the kernel's socket table (sock_diag).
    static bool IsTableSocket(seccomp_notif const& call, int fd) {
        auto const pid = static_cast<pid_t>(call.pid);
        std::error_code gone;
        std::string const target = std::filesystem::read_symlink(
            "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), gone);
        auto const protocols = keyward_sockets::NetlinkProtocols(pid);
        auto const socket = protocols.find(keyward_sockets::SocketInode(target));
        return !gone && socket != protocols.end() && socket->second == NETLINK_SOCK_DIAG;
    }

    void Answer(keyward_held::HeldCalls const& held, seccomp_notif const& call,
                seccomp_notif_resp& reply) {
        if (call.data.nr == SYS_recvfrom) {
            long const wait = m_holdNext;
            if (wait > 0 && IsTableSocket(call, static_cast<int>(call.data.args[0])) &&
                m_holdNext.exchange(0) > 0) {
                m_tableAnswerHeld = true;
                reply.flags |= keyward_held::HeldCalls::kLater;
                m_later.emplace_back([&held, reply, wait] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
                    held.Send(reply);
                });
            }
        } else if (call.data.nr == SYS_pipe2 || call.data.nr == SYS_pipe) {
            MakePipe(held, call, reply);
        } else if ((m_refusing && m_chance() % 4 == 0) || OpensTheName(held, call) ||
                   MakesTheSocket(call)) {
            reply.flags = 0;
            reply.error = -EMFILE;
            ++m_refused;
        }
    }

    // Answers the held pipe call: the kernel makes it where no limit was
    // set; past one, its ends are made here and placed in the daemon under
    // the limit raised for as long as that takes (a few more descriptors
    // for each try, since the daemon's calls that are not held may take
    // them meanwhile), and the descriptors written where the call asked.
    void MakePipe(keyward_held::HeldCalls const& held, seccomp_notif const& call,
                  seccomp_notif_resp& reply) {
        std::lock_guard<std::mutex> hold(m_limitLock);
        if (m_limited == 0)
            return;
        reply.flags = 0;
        int const flags = call.data.nr == SYS_pipe2 ? static_cast<int>(call.data.args[1]) : 0;
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC | (flags & (O_NONBLOCK | O_DIRECT))) != 0) {
            reply.error = -errno;
            return;
        }
        int placed[2] = {-1, -1};
        for (int room = 2, end = 0; room <= kRoom && end < 2; room *= 2) {
            rlimit const raised{static_cast<rlim_t>(m_limit + room),
                                static_cast<rlim_t>(m_limit + kRoom)};
            if (::prlimit(static_cast<pid_t>(call.pid), RLIMIT_NOFILE, &raised, nullptr) != 0)
                break;
            for (; end < 2; ++end) {
                placed[end] = held.Place(call, ends[end], flags & O_CLOEXEC);
                if (placed[end] < 0)
                    break;
            }
        }
        rlimit const limit{static_cast<rlim_t>(m_limit), static_cast<rlim_t>(m_limit + kRoom)};
        ::prlimit(static_cast<pid_t>(call.pid), RLIMIT_NOFILE, &limit, nullptr);
        ::close(ends[0]);
        ::close(ends[1]);
        std::string const memory = "/proc/" + std::to_string(call.pid) + "/mem";
        int const fd = ::open(memory.c_str(), O_WRONLY | O_CLOEXEC);
        bool const written =
            placed[1] >= 0 && fd >= 0 &&
            ::pwrite(fd, placed, sizeof placed, static_cast<off_t>(call.data.args[0])) ==
                static_cast<ssize_t>(sizeof placed);
        if (fd >= 0)
            ::close(fd);
        if (!written)
            reply.error = -EMFILE;  // an end placed stays in the daemon
    }

    // Whether the call makes a socket of the family and protocol refused.
    bool MakesTheSocket(seccomp_notif const& call) const {
        int const family = m_socketFamily;
        return family != 0 && call.data.nr == SYS_socket &&
               static_cast<int>(call.data.args[0]) == family &&
               static_cast<int>(call.data.args[2]) == m_socketProtocol;
    }

    // Whether the call opens a path that ends with m_name.
    bool OpensTheName(keyward_held::HeldCalls const& held, seccomp_notif const& call) {
        std::string name;
        {
            std::lock_guard<std::mutex> hold(m_nameLock);
            name = m_name;
        }
        uint64_t const at = call.data.nr == SYS_openat ? call.data.args[1]
                            : call.data.nr == SYS_open ? call.data.args[0]
                                                       : 0;
        if (name.empty() || at == 0)
            return false;
        std::string const opened = held.Text(call, at);
        return opened.size() >= name.size() &&
               opened.compare(opened.size() - name.size(), name.size(), name) == 0;
    }

    std::atomic<bool> m_refusing{false};
    std::atomic<unsigned> m_refused{0};
    std::minstd_rand m_chance{42};
    std::atomic<long> m_holdNext{0};
    std::atomic<bool> m_tableAnswerHeld{false};
    // The threads that send replies kept for later (the serving thread's
    // only: no lock).
    std::vector<std::thread> m_later;
    std::atomic<int> m_socketFamily{0};
    std::atomic<int> m_socketProtocol{0};
    std::mutex m_nameLock;
    std::string m_name;
    // How far a pipe may raise the limit (the soft one: raising the hard
    // limit takes a privilege the test may lack).
    static constexpr int kRoom = 32;
    std::mutex m_limitLock;
    // The daemon once Limit has lowered its limit (-1: from its exec on).
    pid_t m_limited = 0;
    int m_limit = 0;
    // Last: its thread, which answers through the members above, ends first.
    keyward_held::HeldCalls m_held;
};
