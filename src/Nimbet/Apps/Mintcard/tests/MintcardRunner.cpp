#include "Nimbet/Apps/Mintcard/tests/MintcardRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

extern char** environ;

namespace {

std::vector<char*> Argv(std::vector<std::string> const& args) {
    std::vector<char*> argv{const_cast<char*>(MINTCARD_PROGRAM)};
    for (std::string const& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

int ExitCode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The child's side of a run: its folder, then the program.
[[noreturn]] void Exec(std::vector<std::string> const& args, std::string const& folder) {
    if (chdir(folder.c_str()) != 0)
        _exit(126);
    std::vector<char*> argv = Argv(args);
    execve(MINTCARD_PROGRAM, argv.data(), environ);
    _exit(127);
}

}  // namespace

MintcardRun RunMintcard(std::vector<std::string> const& args, std::string const& folder) {
    int out[2];
    int err[2];
    MintcardRun run;
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        return run;
    pid_t const pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        int const null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        Exec(args, folder);
    }
    close(out[1]);
    close(err[1]);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&run.out, &run.err};
    int open = 2;
    while (open > 0 && poll(fds, 2, 30000) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            ssize_t const n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                texts[i]->append(buffer, static_cast<size_t>(n));
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = ExitCode(status);
    return run;
}

pid_t StartMintcard(std::vector<std::string> const& args, std::string const& folder) {
    pid_t const pid = fork();
    if (pid == 0) {
        int const null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        Exec(args, folder);
    }
    return pid;
}

int WaitMintcard(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return ExitCode(status);
}

MintcardRun RunMintcardOnTerminal(std::vector<std::string> const& args, std::string const& folder,
                                  std::vector<PromptAnswer> const& answers) {
    MintcardRun run;
    int master = -1;
    pid_t const pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return run;
    if (pid == 0)
        Exec(args, folder);
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    size_t next = 0;
    size_t answeredAt = 0;  // output seen when the last answer was typed
    for (;;) {
        if (next < answers.size() && run.out.size() > answeredAt &&
            run.out.size() >= answers[next].prompt.size() &&
            run.out.compare(run.out.size() - answers[next].prompt.size(),
                            answers[next].prompt.size(), answers[next].prompt) == 0) {
            if (answers[next].hidden) {
                termios modes{};
                while (tcgetattr(master, &modes) == 0 && (modes.c_lflag & ECHO) != 0 &&
                       std::chrono::steady_clock::now() < deadline)
                    usleep(1000);
            }
            std::string const line = answers[next].answer + "\n";
            if (write(master, line.data(), line.size()) < 0)
                break;
            answeredAt = run.out.size();
            ++next;
            continue;
        }
        pollfd fd{master, POLLIN, 0};
        int const left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              deadline - std::chrono::steady_clock::now())
                                              .count());
        if (left <= 0 || poll(&fd, 1, left) <= 0)
            break;
        char buffer[4096];
        ssize_t const n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;  // the program ended (EIO on the master)
        run.out.append(buffer, static_cast<size_t>(n));
    }
    close(master);
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    run.status = ExitCode(status);
    return run;
}
