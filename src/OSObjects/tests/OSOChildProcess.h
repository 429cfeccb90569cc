#pragma once
// A child process for the tests that look at another process: it runs a
// body after fork and is killed and reaped when the test ends; the exec of
// an argument vector and the real path of a file, as those tests start and
// name programs.

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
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

inline std::string RealPath(char const* path) {
    char real[PATH_MAX];
    return ::realpath(path, real) ? real : "";
}

}  // namespace osotest
