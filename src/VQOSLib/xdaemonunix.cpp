#include "VQOSLib/xdaemonunix.h"

#include <fcntl.h>
#include <strings.h>
#include <syslog.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "VQOSLib/xdescriptorunix.h"
#include "VQOSLib/xerrnonoteunix.h"
#include "VQOSLib/xsyslogunix.h"

namespace {

constexpr const char* kIdentity = "Morvane";
constexpr int kStartFailed = 99;
constexpr size_t kResponseBlock = 2048;
constexpr int kLastDescriptorToClose = 16383;
constexpr int kStartRecordFlushMilliseconds = 1000;

// The OWBDAE texts carry at most an error number; the finished text, with
// the system's text of that number after it, is the record. The starting
// process ends with _exit right after some of them: the record is given its
// time to go out first.
void LogStartRecord(const char* text) {
    if (XSysLogWrite(kIdentity, LOG_DAEMON, LOG_ERR, text) == 0) {
        XSysLogFlush(kStartRecordFlushMilliseconds);
    }
}

void LogStartRecordWithError(const char* format, int error) {
    char text[256];
    snprintf(text, sizeof text, format, error);
    const std::string noted = text + XErrnoNote(error);
    LogStartRecord(noted.c_str());
}

void RequireRoot() {
    if (geteuid() != 0 && getuid() != 0) {
        fputs("OWBDAE01S Daemon must be started by root user.\n", stdout);
        fflush(stdout);
        exit(kStartFailed);
    }
}

void IgnoreStartSignals() {
    signal(SIGHUP, SIG_IGN);
    signal(SIGCHLD, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
}

// The standard streams lead nowhere in a daemon. Standard error is opened for
// reading, as input is: writes to it fail quietly instead of reaching a file.
// `error` false leaves standard error as it is (the handshake's child keeps
// the starting command's until its start is over).
void ReopenStandardStreams(bool error = true) {
    const struct {
        int fd;
        int mode;
    } streams[] = {{STDIN_FILENO, O_RDONLY}, {STDOUT_FILENO, O_WRONLY}, {STDERR_FILENO, O_RDONLY}};
    for (const auto& stream : streams) {
        if (stream.fd == STDERR_FILENO && !error) {
            continue;
        }
        const int fd = open("/dev/null", stream.mode | O_CLOEXEC);
        if (fd >= 0) {
            XPlaceDescriptor(fd, stream.fd);
            if (fd != stream.fd) {
                close(fd);
            }
        }
    }
}

// The child side of the handshake; returns only in the daemon after `run`.
int RunChild(int readEnd, int writeEnd, XDaemonInitFn initialise, XDaemonRunFn run) {
    if (close(readEnd) != 0) {
        LogStartRecordWithError("OWBDAE06E Failed to close pipe end. Error: %d", errno);
        return kStartFailed;
    }
    setsid();
    // What the start writes on standard error (why it failed) reaches the
    // starting command's, which waits for the result; the daemon's own is
    // /dev/null once the start is over.
    ReopenStandardStreams(false);
    openlog(kIdentity, LOG_PID, LOG_DAEMON);
    const int result = initialise != nullptr ? initialise() : 0;
    fflush(stderr);
    ReopenStandardStreams();
    char block[kResponseBlock] = {};
    snprintf(block, sizeof block, "%d", result);
    if (!XWriteAll(writeEnd, block, sizeof block)) {
        LogStartRecordWithError("OWBDAE05E Write child response failed. Error: %d", errno);
        return kStartFailed;
    }
    if (result != 0) {
        // The starting command reports this start as failed: no daemon may stay.
        exit(kStartFailed);
    }
    if (run != nullptr) {
        run();
    }
    closelog();
    close(writeEnd);
    return 0;
}

// The starting process ends with _exit: the process's state (its exit
// handlers, static objects, the layer's object folder) now belongs to the
// daemon child and must not be torn down here.
[[noreturn]] void FinishParent(int readEnd, int writeEnd) {
    if (close(writeEnd) != 0) {
        LogStartRecordWithError("OWBDAE06E Failed to close pipe end. Error: %d", errno);
        _exit(kStartFailed);
    }
    char response[kResponseBlock + 1] = {};
    if (XReadUpTo(readEnd, response, kResponseBlock) < 0) {
        LogStartRecordWithError("OWBDAE04E Read child response failed. Error: %d", errno);
        _exit(kStartFailed);
    }
    close(readEnd);
    _exit(strcasecmp(response, "0") == 0 ? 0 : kStartFailed);
}

// Buffered output would otherwise be written twice, by both processes.
pid_t ForkFlushed() {
    fflush(nullptr);
    return fork();
}

}  // namespace

int XRunAsDaemon(const char* /*displayName*/, XDaemonInitFn initialise, XDaemonRunFn run,
                 XDaemonStopFn /*stop*/) {
    RequireRoot();
    IgnoreStartSignals();
    int ends[2];
    // Close-on-exec: the handshake is between this process and its forked
    // child only, never for a program either of them starts.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        LogStartRecordWithError("OWBDAE03E Daemon pipe creation failed. Error: %d", errno);
        return kStartFailed;
    }
    const pid_t child = ForkFlushed();
    if (child < 0) {
        LogStartRecord("OWBDAE02S Daemon creation error.");
        close(ends[0]);
        close(ends[1]);
        return kStartFailed;
    }
    if (child == 0) {
        return RunChild(ends[0], ends[1], initialise, run);
    }
    FinishParent(ends[0], ends[1]);
}

namespace {
// The start runs once per process, before any thread: a plain static is
// enough to carry the run callback through the start without a result.
XDaemonRunResultFn g_RunWithResult = nullptr;

void RunIgnoringResult() {
    if (g_RunWithResult != nullptr) {
        (void)g_RunWithResult();
    }
}
}  // namespace

int XRunDaemon(const char* serviceName, XDaemonInitFn initialise, XDaemonRunResultFn run,
               XDaemonStopResultFn /*stop*/) {
    g_RunWithResult = run;
    return XRunAsDaemon(serviceName, initialise, run != nullptr ? &RunIgnoringResult : nullptr,
                        nullptr);
}

int XRunInForeground(XDaemonInitFn initialise, XDaemonRunResultFn run) {
    RequireRoot();
    IgnoreStartSignals();
    // The service manager keeps the daemon's standard output and error (its
    // journal); only the input leads nowhere.
    if (const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0) {
        XPlaceDescriptor(fd, STDIN_FILENO);
        if (fd != STDIN_FILENO) {
            close(fd);
        }
    }
    openlog(kIdentity, LOG_PID, LOG_DAEMON);
    const int result = initialise != nullptr ? initialise() : 0;
    fflush(stderr);
    if (result != 0) {
        closelog();
        return kStartFailed;
    }
    if (run != nullptr) {
        (void)run();
    }
    closelog();
    return 0;
}

int XDetachAsDaemon(const char* /*displayName*/, XDaemonRunFn main, void* /*unused1*/,
                    void* /*unused2*/) {
    RequireRoot();
    IgnoreStartSignals();
    const pid_t child = ForkFlushed();
    if (child < 0) {
        LogStartRecord("OWBDAE02S Daemon creation error.");
        return kStartFailed;
    }
    if (child > 0) {
        _exit(0);
    }
    setsid();
    ReopenStandardStreams();
    for (int fd = 3; fd <= kLastDescriptorToClose; ++fd) {
        close(fd);
    }
    openlog(kIdentity, LOG_PID, LOG_DAEMON);
    if (main != nullptr) {
        main();
    }
    closelog();
    return 0;
}

int XDetachAsDaemonEx(void* /*unused1*/, void* /*unused2*/, XDaemonRunFn main) {
    return XDetachAsDaemon(nullptr, main, nullptr, nullptr);
}

int XDetachAsDaemonSimple(void* /*unused*/, XDaemonRunFn main) {
    return XDetachAsDaemon(nullptr, main, nullptr, nullptr);
}
