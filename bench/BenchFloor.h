#pragma once
// The floor of a request: a minimal server of the provider's exchange (a
// process of its own whose threads each accept, read a request up to its
// NUL, write a 1.5 KB answer and a NUL and close), which the benchmarks put
// beside the daemon so that a figure shows what the kernel's own loopback
// exchange costs in the same minutes. A request that starts with decimal
// digits is answered that many microseconds after it has arrived (at most a
// second), as a server that works on it for so long: a client that waits
// for its answer pays its return to a processor whose caches others used.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"

constexpr size_t kFloorAnswer = 1536;
constexpr size_t kFloorRequest = 1024;

// Reads until a NUL arrives; false on an error or an early end.
inline bool ReceiveToNul(int fd, std::string& buffer) {
    buffer.clear();
    char chunk[4096];
    for (;;) {
        ssize_t const got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            return false;
        buffer.append(chunk, static_cast<size_t>(got));
        if (std::memchr(chunk, '\0', static_cast<size_t>(got)) != nullptr)
            return true;
    }
}

// The floor server's life, in a child process: `threads` threads accepting
// on one listener until the parent goes away.
[[noreturn]] inline void FloorServer(int listener, int parentPipe, int threads) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::string const answer = std::string(kFloorAnswer, 'a') + '\0';
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i)
        pool.emplace_back([&] {
            std::string request;
            for (;;) {
                int const fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0)
                    continue;
                if (ReceiveToNul(fd, request)) {
                    long const waitUs = std::strtol(request.c_str(), nullptr, 10);
                    if (waitUs > 0 && waitUs <= 1000000)
                        std::this_thread::sleep_for(std::chrono::microseconds(waitUs));
                    BenchSendAll(fd, answer.data(), answer.size());
                }
                ::close(fd);
            }
        });
    char ignored;
    while (::read(parentPipe, &ignored, 1) > 0) {
    }
    ::_exit(0);
}

// The floor server started: its port (0 when it could not start) and its
// process, whose processor time a figure may count.
struct Floor {
    int port = 0;
    pid_t pid = -1;
};

// Forks the floor server with `threads` threads (before any thread of this
// program exists).
inline Floor StartFloor(int threads) {
    BenchListener const listener = BenchListen(1024);
    if (listener.fd < 0)
        return {};
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    pid_t const pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[1]);
        FloorServer(listener.fd, pipeFds[0], threads);
    }
    ::close(pipeFds[0]);  // the write end stays open until this program ends
    ::close(listener.fd);
    if (pid <= 0)
        return {};
    return {listener.port, pid};
}
