#pragma once
// A child process for the tests that look at another process: it runs a
// body after fork and is killed and reaped when the test ends; the exec of
// an argument vector, the environment a child execs with, the bounded read
// of a child's output, the real path of a file and the copy of a program to
// run, as those tests start, hear and name programs.

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace osotest {

// A child process, killed and reaped when the test ends.
class Child {
public:
    // Runs `body` in the child after fork; the parent returns once the child
    // has signalled (body writes to `ready`) or has exec-ed (the pipe is
    // close-on-exec, so exec ends it).
    explicit Child(std::function<void(int ready)> body) {
        int sync[2];
        EXPECT_EQ(0, ::pipe2(sync, O_CLOEXEC));
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(sync[0]);
            body(sync[1]);
            ::_exit(127);
        }
        ::close(sync[1]);
        char c;
        (void)::read(sync[0], &c, 1);
        ::close(sync[0]);
    }
    ~Child() {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

inline void Exec(std::vector<char const*> argv) {
    argv.push_back(nullptr);
    ::execv(argv[0], const_cast<char* const*>(argv.data()));
}

// The environment for a child's exec: this process's own with each of
// `assignments` ("NAME=value") in place of its name, of a name given twice
// the last, closed by a null; it points into environ and `assignments`.
// It is made before the fork: a child of a process with threads that
// allocates can wait forever on a lock one of them held at the fork, so a
// child that is handed it ready-made only makes system calls.
inline std::vector<char const*> EnvironmentWith(std::vector<std::string> const& assignments) {
    auto const nameOf = [](std::string_view assignment) {
        return assignment.substr(0, assignment.find('=') + 1);  // "NAME="
    };
    auto const givenAfter = [&](size_t first, std::string_view assignment) {
        return std::any_of(
            assignments.begin() + static_cast<std::ptrdiff_t>(first), assignments.end(),
            [&](std::string const& given) { return nameOf(given) == nameOf(assignment); });
    };
    std::vector<char const*> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (!givenAfter(0, *entry))
            environment.push_back(*entry);
    for (size_t i = 0; i < assignments.size(); ++i)
        if (!givenAfter(i + 1, assignments[i]))
            environment.push_back(assignments[i].c_str());
    environment.push_back(nullptr);
    return environment;
}

// What `child` writes to `out` (the read end of its output, closed here)
// until it closes it, appended to `text`, and its wait status; it is ended
// with SIGKILL after `seconds`.
inline int CollectOutput(pid_t child, int out, int seconds, std::string& text) {
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    char buffer[4096];
    for (;;) {
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        pollfd waiting{out, POLLIN, 0};
        if (left <= 0 || ::poll(&waiting, 1, static_cast<int>(left)) <= 0) {
            ::kill(child, SIGKILL);
            break;
        }
        ssize_t const n = ::read(out, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(out);
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

inline std::string RealPath(char const* path) {
    char real[PATH_MAX];
    return ::realpath(path, real) ? real : "";
}

// `from` copied to `to` (created, or truncated when it is there) with
// `from`'s permission bits, through descriptors closed on exec; false, with
// a test failure that names the step, the path and errno, when a step
// failed. A process that another thread of the test starts during the copy
// would otherwise keep the new file open for writing (std::filesystem's
// copy leaves its descriptors open across exec), and every exec of the
// copy fail with ETXTBSY while that process lives.
inline bool CopyClosedOnExec(std::string const& from, std::string const& to) {
    auto const failed = [&](char const* step, std::string const& path) {
        int const error = errno;
        ADD_FAILURE() << "copying " << from << " to " << to << ": " << step << " " << path << ": "
                      << std::strerror(error) << " (errno " << error << ")";
        return false;
    };
    struct Descriptor {
        int fd;
        ~Descriptor() {
            if (fd >= 0)
                ::close(fd);
        }
    };
    Descriptor const in{::open(from.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat source {};
    if (in.fd < 0 || ::fstat(in.fd, &source) != 0)
        return failed(in.fd < 0 ? "open" : "fstat", from);
    Descriptor out{::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
    if (out.fd < 0)
        return failed("open", to);
    char block[65536];
    for (ssize_t got; (got = ::read(in.fd, block, sizeof block)) != 0;) {
        if (got < 0)
            return failed("read", from);
        for (ssize_t put = 0; put < got;) {
            ssize_t const n = ::write(out.fd, block + put, static_cast<size_t>(got - put));
            if (n < 0)
                return failed("write", to);
            put += n;
        }
    }
    if (::fchmod(out.fd, source.st_mode & 07777) != 0)
        return failed("fchmod", to);
    if (::close(std::exchange(out.fd, -1)) != 0)
        return failed("close", to);
    return true;
}

}  // namespace osotest
