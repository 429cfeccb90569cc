// addfd ring|flight APPFILE [ARGS]: runs APPFILE with ARGS in a child under
// a seccomp filter of the child's own whose listener (user notification of
// socket()) the child hands to this process before its exec. At APPFILE's
// first socket() this process puts its own connection to the daemon into
// APPFILE's table (SECCOMP_IOCTL_NOTIF_ADDFD, close-on-exec, after the
// exec) and lets the call go on; then it hides its own reference of the
// connection, which no descriptor table of its shows from there on:
//  - ring: registered as the fixed file of an io_uring of its own, its
//    descriptor closed; the request and the answer go through the ring;
//  - flight: sent to itself over a local socket pair with SCM_RIGHTS and
//    not received, taken back now and then to see whether the answer has
//    come (as inflight does).
// A daemon that looks for the tables that hold the socket finds APPFILE's
// alone.

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/io_uring.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "DescriptorPassing.h"
#include "HostileModes.h"
#include "HostileRequest.h"

namespace hostile {

namespace {

// Installs a filter that stops socket() for a user notification and gives
// its listener; -1 on failure. No new privileges are taken first, as an
// unprivileged process must.
int StopSocketCalls() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return -1;
    return static_cast<int>(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                                      SECCOMP_FILTER_FLAG_NEW_LISTENER, &program));
}

// Answers the stopped calls of `listener` until it ends: the first with
// `connection` put into the caller's table (close-on-exec) beforehand,
// each let go on as the call it was. `added` is set once it is put.
void Supervise(int listener, int connection, std::atomic<bool>* added) {
    for (;;) {
        seccomp_notif request{};
        if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (!added->load()) {
            seccomp_notif_addfd add{};
            add.id = request.id;
            add.srcfd = static_cast<__u32>(connection);
            add.newfd_flags = O_CLOEXEC;
            if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_ADDFD, &add) >= 0)
                added->store(true);
        }
        seccomp_notif_resp response{};
        response.id = request.id;
        response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        ::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
    }
}

// An io_uring of a few entries and one fixed file, by its system calls.
class Ring {
public:
    bool Set(int file) {
        io_uring_params params{};
        m_fd = static_cast<int>(::syscall(__NR_io_uring_setup, 4, &params));
        if (m_fd < 0)
            return false;
        size_t const sqSize = params.sq_off.array + params.sq_entries * sizeof(unsigned);
        size_t const cqSize = params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe);
        size_t const both = sqSize > cqSize ? sqSize : cqSize;
        void* rings = ::mmap(nullptr, both, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, m_fd,
                             IORING_OFF_SQ_RING);
        void* entries =
            ::mmap(nullptr, params.sq_entries * sizeof(io_uring_sqe), PROT_READ | PROT_WRITE,
                   MAP_SHARED | MAP_POPULATE, m_fd, IORING_OFF_SQES);
        if ((params.features & IORING_FEAT_SINGLE_MMAP) == 0 || rings == MAP_FAILED ||
            entries == MAP_FAILED)
            return false;
        char* const base = static_cast<char*>(rings);
        m_sqTail = reinterpret_cast<unsigned*>(base + params.sq_off.tail);
        m_sqMask = *reinterpret_cast<unsigned*>(base + params.sq_off.ring_mask);
        m_sqArray = reinterpret_cast<unsigned*>(base + params.sq_off.array);
        m_cqHead = reinterpret_cast<unsigned*>(base + params.cq_off.head);
        m_cqTail = reinterpret_cast<unsigned*>(base + params.cq_off.tail);
        m_cqMask = *reinterpret_cast<unsigned*>(base + params.cq_off.ring_mask);
        m_cqes = reinterpret_cast<io_uring_cqe*>(base + params.cq_off.cqes);
        m_sqes = static_cast<io_uring_sqe*>(entries);
        return ::syscall(__NR_io_uring_register, m_fd, IORING_REGISTER_FILES, &file, 1) == 0;
    }
    // One operation on the fixed file, waited for: its result.
    int Run(unsigned char opcode, void* buffer, size_t length) {
        unsigned const tail = *m_sqTail;
        unsigned const index = tail & m_sqMask;
        io_uring_sqe& entry = m_sqes[index];
        std::memset(&entry, 0, sizeof entry);
        entry.opcode = opcode;
        entry.flags = IOSQE_FIXED_FILE;
        entry.fd = 0;
        entry.addr = reinterpret_cast<__u64>(buffer);
        entry.len = static_cast<__u32>(length);
        m_sqArray[index] = index;
        __atomic_store_n(m_sqTail, tail + 1, __ATOMIC_RELEASE);
        if (::syscall(__NR_io_uring_enter, m_fd, 1, 1, IORING_ENTER_GETEVENTS, nullptr, 0) < 0)
            return -1;
        unsigned const head = __atomic_load_n(m_cqHead, __ATOMIC_ACQUIRE);
        if (head == __atomic_load_n(m_cqTail, __ATOMIC_ACQUIRE))
            return -1;
        int const result = m_cqes[head & m_cqMask].res;
        __atomic_store_n(m_cqHead, head + 1, __ATOMIC_RELEASE);
        return result;
    }

private:
    int m_fd = -1;
    unsigned* m_sqTail = nullptr;
    unsigned m_sqMask = 0;
    unsigned* m_sqArray = nullptr;
    unsigned* m_cqHead = nullptr;
    unsigned* m_cqTail = nullptr;
    unsigned m_cqMask = 0;
    io_uring_cqe* m_cqes = nullptr;
    io_uring_sqe* m_sqes = nullptr;
};

// The request sent and the answer read through the ring alone.
int ThroughTheRing(Ring& ring, std::string const& request) {
    std::string message = request;
    for (size_t sent = 0; sent < message.size();) {
        int const wrote = ring.Run(IORING_OP_SEND, message.data() + sent, message.size() - sent);
        if (wrote <= 0)
            return kFailed;
        sent += static_cast<size_t>(wrote);
    }
    std::string answer;
    char buffer[4096];
    for (;;) {
        int const got = ring.Run(IORING_OP_RECV, buffer, sizeof buffer);
        if (got <= 0)
            break;
        answer.append(buffer, static_cast<size_t>(got));
    }
    return Judge(answer);
}

// The request sent corked (the kernel holds it back until the connection
// is in flight), then the connection in flight but for a glance now and
// then, as inflight does.
int InFlightOnly(int connection, std::string const& request) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return kFailed;
    int const cork = 1;
    ::setsockopt(connection, IPPROTO_TCP, TCP_CORK, &cork, sizeof cork);
    if (!SendAll(connection, request))
        return kFailed;
    int outcome = kFailed;
    for (int round = 0; round < 60 && connection >= 0; ++round) {
        if (!fdpass::Send(pair[0], connection, 'p'))
            break;
        ::close(connection);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        connection = fdpass::Receive(pair[1], MSG_CMSG_CLOEXEC);
        pollfd waiting{connection, POLLIN, 0};
        if (connection >= 0 && ::poll(&waiting, 1, 0) == 1) {
            outcome = Judge(ReadAnswer(connection));
            break;
        }
    }
    if (connection >= 0)
        ::close(connection);
    return outcome;
}

}  // namespace

int AddFd(Target const& target, std::vector<std::string> const& args) {
    if (args.size() < 2 || (args[0] != "ring" && args[0] != "flight"))
        return kUsage;
    bool const ring = args[0] == "ring";
    std::vector<std::string> const program(args.begin() + 1, args.end());
    std::vector<char const*> const argv = Argv(program);
    int const connection = Connect(target.port, true);
    int handed[2];
    if (connection < 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, handed) != 0) {
        std::printf("failed: no connection\n");
        return kFailed;
    }
    std::string const request = RequestMessage(target);
    pid_t const child = ::fork();
    if (child == 0) {
        int const listener = StopSocketCalls();
        if (listener < 0 || !fdpass::Send(handed[1], listener))
            ::_exit(126);
        ::close(listener);
        ::execv(argv[0], const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    ::close(handed[1]);
    int const listener = fdpass::Receive(handed[0], MSG_CMSG_CLOEXEC);
    ::close(handed[0]);
    int outcome = kFailed;
    std::atomic<bool> added{false};
    if (listener >= 0) {
        std::thread(Supervise, listener, connection, &added).detach();
        for (int wait = 0; wait < 500 && !added.load(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!added.load()) {
        std::printf("failed: the connection was not put into the program's table\n");
    } else if (ring) {
        Ring made;
        if (made.Set(connection)) {
            ::close(connection);
            outcome = ThroughTheRing(made, request);
        } else {
            std::printf("failed: no ring\n");
        }
    } else {
        outcome = InFlightOnly(connection, request);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return outcome;
}

}  // namespace hostile
