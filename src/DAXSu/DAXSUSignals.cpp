#include "DAXSu/DAXSUSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "DAXSu/DAXSURequest.h"
#include "DAXSu/DAXSUSession.h"
#include "KeywardProtocol/CAppControlData.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"

namespace {

int g_selfPipe[2] = {-1, -1};
// The user's terminal and its attributes before the front end changed them;
// read by the terminating handler.
int g_terminalFd = -1;
termios g_savedAttributes{};
volatile sig_atomic_t g_haveAttributes = 0;

// Alternation of stop and continue (relay loop only).
bool g_relayStop = true;
bool g_relayContinue = true;

void SetDisposition(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the relay's wait is interrupted
    sigaction(signal, &action, nullptr);
}

void RestoreTerminalNow() {
    if (g_haveAttributes != 0 && g_terminalFd >= 0)
        tcsetattr(g_terminalFd, TCSANOW, &g_savedAttributes);
}

[[noreturn]] void EndBy(int signal) {
    RestoreTerminalNow();
    SetDisposition(signal, SIG_DFL);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal);
    _exit(128 + signal);  // not reached: the default action ends the process
}

void EndBySignalHandler(int signal) {
    EndBy(signal);
}

void Send(CAppControlData const& record, int signal) {
    try {
        ControlPipe.WriteWithLength(record.ToString());
    } catch (CQZGException const& e) {
        DAXSULogTrace(__LINE__,
                      "070W Failed to pass signal [%d] to the privileged command process. "
                      "Reason: [%s]",
                      signal, e.GetMessage().c_str());
    }
}

void ResetTerminalModes() {
    try {
        rmRUXRequestMgr.GetUnixTerminal()->SetEchoOff();
        rmRUXRequestMgr.GetUnixTerminal()->SetCanonicalOff();
    } catch (CQZGException const&) {
    }
}

void Relay(int signal) {
    switch (signal) {
        case SIGTSTP:
            if (!g_relayStop) {
                movesig2(signal);
                return;
            }
            break;
        case SIGCONT:
            if (!g_relayContinue) {
                DAXSULogTrace(__LINE__,
                              "073I Received signal [%d], not passing signal to the privileged "
                              "command process",
                              signal);
                return;
            }
            break;
        default:
            break;
    }
    DAXSULogTrace(__LINE__,
                  "069I Received signal [%d], passing signal to the privileged command process",
                  signal);
    switch (signal) {
        case SIGINT:
            Send(CAppControlData(signal), signal);
            break;
        case SIGQUIT:
        case SIGTERM:
            Send(CAppControlData(signal), signal);
            try {
                rmRUXRequestMgr.GetUnixTerminal()->RevertTerminalProperties();
            } catch (CQZGException const&) {
            }
            EndBy(signal);
        case SIGHUP:
            EndBy(signal);
        case SIGTSTP:
            g_relayStop = false;
            g_relayContinue = true;
            Send(CAppControlData(signal), signal);
            break;
        case SIGCONT:
            g_relayContinue = false;
            g_relayStop = true;
            Send(CAppControlData(signal), signal);
            ResetTerminalModes();
            break;
        case SIGWINCH: {
            winsize size{};
            // Zeros when the size cannot be read: never undefined values.
            if (ioctl(rmRUXRequestMgr.GetUnixTerminal()->GetFD(), TIOCGWINSZ, &size) == -1)
                size = winsize{};
            Send(CAppControlData(size), signal);
            break;
        }
        default:
            break;
    }
}

}  // namespace

void SaveTerminalForSignals(int terminalFd) {
    g_haveAttributes = 0;
    g_terminalFd = terminalFd;
    if (terminalFd >= 0 && tcgetattr(terminalFd, &g_savedAttributes) == 0)
        g_haveAttributes = 1;
}

void InstallTerminatingHandlers() {
    for (int signal : {SIGQUIT, SIGTERM, SIGHUP})
        SetDisposition(signal, EndBySignalHandler);
}

void InstallSignalHandlers() {
    if (g_selfPipe[0] == -1 && pipe2(g_selfPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_selfPipe[0] = g_selfPipe[1] = -1;
        return;
    }
    g_relayStop = true;
    g_relayContinue = true;
    for (int signal : {SIGINT, SIGQUIT, SIGTSTP, SIGCONT, SIGTERM, SIGWINCH, SIGHUP})
        SetDisposition(signal, movesig);
}

int GetSignalPipe() {
    return g_selfPipe[0];
}

void DrainSignals() {
    unsigned char signals[64];
    for (;;) {
        ssize_t const got = read(g_selfPipe[0], signals, sizeof signals);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        for (ssize_t i = 0; i < got; ++i)
            Relay(signals[i]);
    }
}

void movesig(int signal) {
    int const saved = errno;
    unsigned char const number = static_cast<unsigned char>(signal);
    // A full pipe (64 KiB of pending signals) drops the signal: the loop is
    // far behind already.
    (void)!write(g_selfPipe[1], &number, 1);
    errno = saved;
}

void movesig2(int signal) {
    DAXSULogTrace(__LINE__,
                  "073I Received signal [%d], not passing signal to the privileged command process",
                  signal);
    SetDisposition(signal, SIG_DFL);
    raise(signal);  // SIGTSTP stops the front end here until it is continued
    SetDisposition(signal, movesig);
}
