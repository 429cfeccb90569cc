#include "DAXSu/DAXSUSignals.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "DAXSu/DAXSURequest.h"

namespace {

// A child on a pseudo-terminal of the test's own (24 rows, 80 columns),
// its control pipe a FIFO whose reader is the test.
struct Child {
    pid_t pid = -1;     // the front end: signals go here
    pid_t leader = -1;  // the session leader above it, waited for
    int master = -1;
    int reader = -1;
    int ready = -1;  // the child writes one byte per step it reached
    std::string folder;
};

Child Start(std::function<void(int step)> body) {
    Child c;
    char pattern[] = "/tmp/daxsusig-XXXXXX";
    c.folder = mkdtemp(pattern);
    std::string const fifo = c.folder + "/control";
    mkfifo(fifo.c_str(), 0600);
    c.reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    int slave = -1;
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = 80;
    openpty(&c.master, &slave, nullptr, nullptr, &ws);
    int steps[2];
    EXPECT_EQ(pipe(steps), 0);
    c.leader = fork();
    if (c.leader == 0) {
        close(c.master);
        close(steps[0]);
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        // The front end runs in a process group of its own below the
        // session leader, as under a shell: a group without a parent in the
        // session is orphaned, and the kernel drops its stop signals.
        pid_t const front = fork();
        if (front == 0) {
            setpgid(0, 0);
            signal(SIGTTOU, SIG_IGN);
            tcsetpgrp(slave, getpid());
            signal(SIGTTOU, SIG_DFL);
            for (int fd = 0; fd < 3; ++fd)
                dup2(slave, fd);
            pid_t const self = getpid();
            (void)!write(steps[1], &self, sizeof self);
            rmRUXRequestMgr.GetUnixTerminal()->OpenTerminal();
            ControlPipe.SetPipePath(MuscleString(fifo.c_str()));
            ControlPipe.Open(1);
            body(steps[1]);
            _exit(0);
        }
        close(steps[1]);
        int status = 0;
        waitpid(front, &status, 0);
        if (WIFSIGNALED(status)) {
            signal(WTERMSIG(status), SIG_DFL);
            raise(WTERMSIG(status));
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 99);
    }
    close(slave);
    close(steps[1]);
    c.ready = steps[0];
    pollfd wait{c.ready, POLLIN, 0};
    if (poll(&wait, 1, 20000) > 0)
        (void)!read(c.ready, &c.pid, sizeof c.pid);
    return c;
}

// Waits for the child's next step byte.
bool Step(Child const& c) {
    pollfd wait{c.ready, POLLIN, 0};
    char byte = 0;
    return poll(&wait, 1, 20000) > 0 && read(c.ready, &byte, 1) == 1;
}

void Tell(int fd) {
    char const byte = 's';
    (void)!write(fd, &byte, 1);
}

// Drains until `count` signals were handled (the test sends them one by one).
void Serve(int steps, int count) {
    InstallSignalHandlers();
    Tell(steps);
    for (int handled = 0; handled < count;) {
        pollfd wait{GetSignalPipe(), POLLIN, 0};
        int const ready = poll(&wait, 1, 20000);
        if (ready < 0 && errno == EINTR)
            continue;  // the signal itself interrupts the wait, as in the relay
        if (ready <= 0)
            _exit(3);
        DrainSignals();
        ++handled;
        Tell(steps);
    }
}

// Every control record the reader has, as texts.
std::vector<std::string> Records(int reader) {
    std::vector<std::string> texts;
    for (;;) {
        int32_t length = 0;
        if (read(reader, &length, sizeof length) != sizeof length || length < 1 || length > 64)
            break;
        std::string text(static_cast<size_t>(length), '\0');
        if (read(reader, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            break;
        texts.push_back(text.substr(0, text.size() - 1));
    }
    return texts;
}

// Whether the process reaches the stopped state (bounded wait).
bool WaitUntilStopped(pid_t pid) {
    std::string const path = "/proc/" + std::to_string(pid) + "/stat";
    for (int i = 0; i < 2000; ++i) {
        std::ifstream stat(path);
        std::string line;
        std::getline(stat, line);
        size_t const close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T')
            return true;
        usleep(5000);
    }
    return false;
}

int Finish(Child& c) {
    int status = 0;
    waitpid(c.leader, &status, 0);
    close(c.master);
    close(c.reader);
    close(c.ready);
    std::system(("rm -rf " + c.folder).c_str());
    return status;
}

TEST(DAXSUSignalsTest, InterruptAndWindowSizeBecomeRecords) {
    Child c = Start([](int steps) { Serve(steps, 2); });
    ASSERT_TRUE(Step(c));
    kill(c.pid, SIGINT);
    ASSERT_TRUE(Step(c));
    kill(c.pid, SIGWINCH);
    ASSERT_TRUE(Step(c));
    std::vector<std::string> const records = Records(c.reader);
    int const status = Finish(c);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(records, (std::vector<std::string>{"1,2,0,0", "2,0,24,80"}));
}

TEST(DAXSUSignalsTest, StopAndContinueAlternate) {
    Child c = Start([](int steps) { Serve(steps, 3); });
    ASSERT_TRUE(Step(c));
    kill(c.pid, SIGTSTP);  // relayed: the front end runs on
    ASSERT_TRUE(Step(c));
    kill(c.pid, SIGTSTP);  // the second stops the front end itself
    EXPECT_TRUE(WaitUntilStopped(c.pid));
    kill(c.pid, SIGCONT);  // relayed once, in the same pass that stopped
    ASSERT_TRUE(Step(c));
    kill(c.pid, SIGCONT);  // a second continue in a row: not relayed
    ASSERT_TRUE(Step(c));
    std::vector<std::string> const records = Records(c.reader);
    int const status = Finish(c);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(records, (std::vector<std::string>{"1,20,0,0", "1,18,0,0"}));
}

TEST(DAXSUSignalsTest, TerminateDuringTheRelayRestoresEchoThenEnds) {
    Child c = Start([](int steps) {
        CQZGOSOUnixTerminal* terminal = rmRUXRequestMgr.GetUnixTerminal();
        terminal->SetTerminalProperties();
        Serve(steps, 1);
    });
    ASSERT_TRUE(Step(c));
    termios during{};
    tcgetattr(c.master, &during);
    EXPECT_EQ(during.c_lflag & ECHO, 0u);
    kill(c.pid, SIGTERM);
    std::vector<std::string> records;
    int status = 0;
    waitpid(c.leader, &status, 0);
    termios after{};
    tcgetattr(c.master, &after);
    records = Records(c.reader);
    close(c.master);
    close(c.reader);
    close(c.ready);
    std::system(("rm -rf " + c.folder).c_str());
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_NE(after.c_lflag & ECHO, 0u);
    EXPECT_EQ(records, (std::vector<std::string>{"1,15,0,0"}));
}

TEST(DAXSUSignalsTest, HangUpBeforeTheRelayRestoresTheTerminalThenEnds) {
    Child c = Start([](int steps) {
        SaveTerminalForSignals(STDIN_FILENO);
        InstallTerminatingHandlers();
        rmRUXRequestMgr.GetUnixTerminal()->SetTerminalProperties();
        Tell(steps);
        pause();
    });
    ASSERT_TRUE(Step(c));
    kill(c.pid, SIGHUP);
    int status = 0;
    waitpid(c.leader, &status, 0);
    termios after{};
    tcgetattr(c.master, &after);
    close(c.master);
    close(c.reader);
    close(c.ready);
    std::system(("rm -rf " + c.folder).c_str());
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << status;
    EXPECT_NE(after.c_lflag & ECHO, 0u);
    EXPECT_NE(after.c_lflag & ICANON, 0u);
}

}  // namespace
