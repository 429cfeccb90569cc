// Child processes of the OS layer.
//
// Everything the child needs (argument and environment arrays) is built in
// the parent before fork: between fork and exec a child of a threaded process
// may only make async-signal-safe calls, so it never allocates.
#include "VQOSLib/xprocessunix.h"

#include "VQOSLib/xcmdlineunix.h"
#include "VQOSLib/xdescriptorunix.h"
#include "VQOSLib/xthreadsunix.h"
#include "VQOSLib/xtime.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace {

constexpr int kPollStepMs = 100;

// The argument and environment arrays of a child.
struct Launch {
    std::vector<char*> argv;     // ends with null
    std::vector<char> argChars;  // storage of a split command line
    std::vector<char*> envp;     // ends with null; points into the block
    char* const* env = nullptr;
};

// Splits a command line the way every process starter of the system does.
bool splitCommandLine(const char* commandLine, Launch& launch) {
    if (commandLine == nullptr || commandLine[0] == '\0')
        return false;
    int numargs = 0;
    int numchars = 0;
    parse_cmdline(commandLine, nullptr, nullptr, &numargs, &numchars);
    if (numargs < 2 || numchars < 1)
        return false;
    launch.argv.assign(static_cast<size_t>(numargs), nullptr);
    launch.argChars.assign(static_cast<size_t>(numchars), '\0');
    parse_cmdline(commandLine, launch.argv.data(), launch.argChars.data(), &numargs, &numchars);
    launch.argv.back() = nullptr;
    return launch.argv[0] != nullptr && launch.argv[0][0] != '\0';
}

// An environment block (texts each ended by NUL, then an empty text) viewed
// as an array; the current environment when no block is given.
void environmentArray(const char* block, Launch& launch) {
    if (block == nullptr) {
        launch.env = environ;
        return;
    }
    for (const char* p = block; *p != '\0'; p += strlen(p) + 1)
        launch.envp.push_back(const_cast<char*>(p));
    launch.envp.push_back(nullptr);
    launch.env = launch.envp.data();
}

// Prints why the child's start failed, then writes the reason into the status
// pipe (after the text, so that a creator that has learnt of the failure also
// finds the text written) and ends the child. Runs between fork and exec:
// only calls that take no lock (the reason text comes from the fixed table,
// not the locale's translation).
[[noreturn]] void childFail(int statusFd, int error, const char* what, const char* program,
                            bool commandText) {
    const char* reason = strerrordesc_np(error);
    if (reason == nullptr)
        reason = "Unknown error";
    char line[1024];
    int n =
        commandText
            ? snprintf(
                  line, sizeof line,
                  "Error creating process for command. Error: %d, Executable: [%s], Reason: %s\n",
                  error, program != nullptr ? program : "", reason)
            : snprintf(line, sizeof line, "%s: %s\n", what, reason);
    ssize_t ignored = 0;
    if (n > 0)
        ignored = write(commandText ? STDOUT_FILENO : STDERR_FILENO, line,
                        static_cast<size_t>(n) < sizeof line ? n : sizeof line - 1);
    ignored = write(statusFd, &error, sizeof error);
    (void)ignored;
    _exit(X_EXEC_FAILED_EXIT);
}

struct ChildSetup {
    const int* standardOutput = nullptr;
    const int* standardError = nullptr;
    const char* folder = nullptr;
    XProcessCallback callback = nullptr;
    void* context = nullptr;
    void* value = nullptr;
    char* answer = nullptr;
    size_t answerSize = 0;
    // The start with a callback reports a failed program start with the
    // command's own text on standard output.
    bool commandText = false;
};

void closeFd(int& fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// Reads until the size is reached or the writer closed; the count read.
size_t readAll(int fd, char* buffer, size_t size) {
    size_t total = 0;
    while (total < size) {
        ssize_t n = read(fd, buffer + total, size - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        total += static_cast<size_t>(n);
    }
    return total;
}

// Starts the child. Success only once the program runs: the status pipe is
// closed by the exec, and carries the error number when the start failed.
bool launchProcess(Launch& launch, const ChildSetup& setup, XHANDLE* process) {
    if (process == nullptr) {
        errno = EINVAL;
        return false;
    }
    *process = nullptr;
    if (strnlen(launch.argv[0], UX_MAX_PATH + 1) > UX_MAX_PATH) {
        errno = ENAMETOOLONG;
        return false;
    }
    XHANDLE handle = nullptr;
    int r = uxCreateObject(&handle, UX_OBJECT_PROCESS, nullptr, nullptr);
    if (r != 0) {
        errno = r;
        return false;
    }
    auto* h = static_cast<UXHandle*>(handle);
    uxReleaseLock(h->data);

    int status[2] = {-1, -1};
    int answer[2] = {-1, -1};
    if (pipe2(status, O_CLOEXEC) != 0 ||
        (setup.callback != nullptr && pipe2(answer, O_CLOEXEC) != 0)) {
        int e = errno;
        closeFd(status[0]);
        closeFd(status[1]);
        uxCloseHandle(handle);
        errno = e;
        return false;
    }
    pid_t pid = fork();
    if (pid < 0) {
        int e = errno;
        closeFd(status[0]);
        closeFd(status[1]);
        closeFd(answer[0]);
        closeFd(answer[1]);
        uxCloseHandle(handle);
        errno = e;
        return false;
    }
    if (pid == 0) {
        close(status[0]);
        if (answer[0] >= 0)
            close(answer[0]);
        // The caller's descriptors are close-on-exec as every descriptor of
        // the layer; placing them on 1 and 2 makes those reach the program.
        if (setup.standardOutput != nullptr &&
            XPlaceDescriptor(*setup.standardOutput, STDOUT_FILENO) != 0)
            childFail(status[1], errno, "dup2", launch.argv[0], setup.commandText);
        if (setup.standardError != nullptr &&
            XPlaceDescriptor(*setup.standardError, STDERR_FILENO) != 0)
            childFail(status[1], errno, "dup2", launch.argv[0], setup.commandText);
        if (setup.standardOutput != nullptr && *setup.standardOutput > STDERR_FILENO)
            close(*setup.standardOutput);
        if (setup.standardError != nullptr && *setup.standardError > STDERR_FILENO &&
            (setup.standardOutput == nullptr || *setup.standardError != *setup.standardOutput))
            close(*setup.standardError);
        if (setup.folder != nullptr && chdir(setup.folder) != 0)
            childFail(status[1], errno, "chdir error", launch.argv[0], setup.commandText);
        if (setup.callback != nullptr) {
            int skip = setup.callback(setup.context, setup.value, answer[1]);
            close(answer[1]);
            if (skip != 0)
                _exit(0);
        }
        execve(launch.argv[0], launch.argv.data(), launch.env);
        childFail(status[1], errno, "exec error", launch.argv[0], setup.commandText);
    }

    close(status[1]);
    if (answer[1] >= 0)
        close(answer[1]);
    if (answer[0] >= 0) {
        size_t n = setup.answer != nullptr ? readAll(answer[0], setup.answer, setup.answerSize) : 0;
        if (setup.answer != nullptr && n < setup.answerSize)
            setup.answer[n] = '\0';
        close(answer[0]);
    }
    int childError = 0;
    size_t got = readAll(status[0], reinterpret_cast<char*>(&childError), sizeof childError);
    close(status[0]);

    uxAcquireLock(h->data);
    h->state->state.process.processId = pid;
    h->state->state.process.threadId = 0;
    uxReleaseLock(h->data);
    if (got == sizeof childError) {
        // The program never ran: collect the child and report why.
        int waitStatus = 0;
        while (waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
        }
        uxCloseHandle(handle);
        errno = childError != 0 ? childError : ECHILD;
        return false;
    }
    *process = handle;
    return true;
}

UXHandle* processHandle(XHANDLE handle) {
    return uxHandleOfType(handle, UX_OBJECT_PROCESS);
}

int64_t exitCodeOf(int waitStatus) {
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return -1;
}

}  // namespace

bool XCreateProcess(const char* commandLine, const char* environmentBlock, void* reserved,
                    XHANDLE* process) {
    // No redirection: the child keeps this process's standard output and error.
    return XCreateProcessWithOutputRedirection(commandLine, environmentBlock, reserved, nullptr,
                                               nullptr, process);
}

bool XCreateProcessWithOutputRedirection(const char* commandLine, const char* environmentBlock,
                                         void*, const int* standardError, const int* standardOutput,
                                         XHANDLE* process) {
    Launch launch;
    if (!splitCommandLine(commandLine, launch)) {
        errno = EINVAL;
        return false;
    }
    environmentArray(environmentBlock, launch);
    ChildSetup setup;
    setup.standardOutput = standardOutput;
    setup.standardError = standardError;
    return launchProcess(launch, setup, process);
}

bool XCreateProcessWithCallBackAndArgs(char* const* arguments, const char* environmentBlock,
                                       const char* folder, XProcessCallback callback, void* context,
                                       void* value, char* answer, size_t answerSize,
                                       XHANDLE* process) {
    if (arguments == nullptr || arguments[0] == nullptr || arguments[0][0] == '\0') {
        errno = EINVAL;
        return false;
    }
    Launch launch;
    for (char* const* a = arguments; *a != nullptr; ++a)
        launch.argv.push_back(*a);
    launch.argv.push_back(nullptr);
    environmentArray(environmentBlock, launch);
    ChildSetup setup;
    setup.folder = folder;
    setup.callback = callback;
    setup.context = context;
    setup.value = value;
    setup.answer = answer;
    setup.answerSize = answerSize;
    setup.commandText = true;
    return launchProcess(launch, setup, process);
}

bool XCreateProcessWithCallBack(const char* commandLine, const char* environmentBlock,
                                const char* folder, XProcessCallback callback, void* context,
                                void* value, char* answer, size_t answerSize, XHANDLE* process) {
    Launch launch;
    if (!splitCommandLine(commandLine, launch)) {
        errno = EINVAL;
        return false;
    }
    return XCreateProcessWithCallBackAndArgs(launch.argv.data(), environmentBlock, folder, callback,
                                             context, value, answer, answerSize, process);
}

bool XTerminateProcess(XHANDLE process) {
    UXHandle* h = processHandle(process);
    if (h == nullptr || uxAcquireLock(h->data) != 0)
        return false;
    bool ok = false;
    // Once collected, the process id may belong to somebody else.
    if (!h->data->stillRunning)
        errno = ESRCH;
    else
        ok = kill(h->state->state.process.processId, SIGKILL) == 0;
    uxReleaseLock(h->data);
    return ok;
}

bool XGetExitCodeProcess(XHANDLE process, int64_t* exitCode) {
    UXHandle* h = processHandle(process);
    if (h == nullptr || exitCode == nullptr || uxAcquireLock(h->data) != 0) {
        errno = EINVAL;
        return false;
    }
    *exitCode = h->data->stillRunning ? X_STILL_ACTIVE : h->data->exitCode;
    uxReleaseLock(h->data);
    return true;
}

pid_t XGetProcessId(XHANDLE process) {
    UXHandle* h = processHandle(process);
    return h == nullptr ? 0 : h->state->state.process.processId;
}

XWAITRESULT uxWaitForProcess(XHANDLE process, int64_t timeoutMs, bool orReturn) {
    UXHandle* h = processHandle(process);
    if (h == nullptr || timeoutMs < -1)
        return XWAIT_FAILED;
    bool blocking = timeoutMs == XINFINITE || (!orReturn && timeoutMs == 0);
    bool once = orReturn && timeoutMs == 0;
    pid_t pid = h->state->state.process.processId;
    int64_t slept = 0;
    for (;;) {
        uxAcquireLock(h->data);
        bool running = h->data->stillRunning != 0;
        uxReleaseLock(h->data);
        if (!running)
            return 0;  // a wait already saw the end

        int waitStatus = 0;
        pid_t r = waitpid(pid, &waitStatus, blocking ? 0 : WNOHANG);
        uxAcquireLock(h->data);
        if (r == pid && (WIFEXITED(waitStatus) || WIFSIGNALED(waitStatus))) {
            h->data->stillRunning = 0;
            h->data->exitCode = exitCodeOf(waitStatus);
            uxReleaseLock(h->data);
            return 0;
        }
        bool collectedElsewhere = r < 0 && errno == ECHILD && !h->data->stillRunning;
        if (r == 0)
            h->data->exitCode = X_STILL_ACTIVE;
        uxReleaseLock(h->data);
        if (collectedElsewhere)
            return 0;
        if (r < 0 && errno != EINTR)
            return 0xFFFFFFFFull;
        if (r < 0 && blocking)
            continue;
        if (once || (!blocking && slept >= timeoutMs))
            return XWAIT_TIMEOUT;
        if (!blocking) {
            XSleep(kPollStepMs);
            slept += kPollStepMs;
        }
    }
}
