#pragma once
// Support of the client kit's tests: a private temporary folder, the descriptors the process has
// open, and the text of the exception of the generic family that a call raises.

#include <gtest/gtest.h>

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"

class QorlinTempFolder {
public:
    QorlinTempFolder();
    ~QorlinTempFolder();
    QorlinTempFolder(QorlinTempFolder const&) = delete;
    QorlinTempFolder& operator=(QorlinTempFolder const&) = delete;

    std::string const& Path() const { return m_path; }
    std::string Write(std::string const& name, std::string const& content) const;

private:
    std::string m_path;
};

// A client program run as a user runs it: standard input from /dev/null,
// its standard output and error taken from files; its environment is this
// process's, the entries of `extraEnv` ("NAME=value") in place of the
// variables they name.
struct QorlinOutcome {
    int status = -1;  // exit status, or 128 + signal
    pid_t pid = 0;
    std::string out;
    std::string err;
};
QorlinOutcome QorlinRunProgram(char const* path, char const* name,
                               std::vector<std::string> const& args,
                               std::vector<std::string> const& extraEnv = {});

// The whole content of a file ("" when it cannot be read).
std::string QorlinReadFile(std::string const& path);

// The libraries an ELF object (32- or 64-bit, of this host's byte order)
// names as needed (DT_NEEDED), in order; `error` says why none could be
// read.
std::vector<std::string> QorlinNeededLibraries(std::string const& path, std::string& error);

// Test failures unless every library the ELF object at `path` needs is one
// a client may load: the C library (and its loader), libcrypto for the
// seal, the C++ runtime (and, in a sanitized build, the sanitizers'
// runtimes). libc and libcrypto must be among them, so that a reading that
// found nothing does not pass.
void QorlinExpectClientLibrariesOnly(std::string const& path);

// How many descriptors the process has open, the socket that the listener
// checks keep from their first on (CQRLNProviderListener) among them: it is
// made before they are counted, so that a count before a process's first
// request is one after it (checks made one at a time use that one; checks
// on several threads at once keep one each, at most 8). One descriptor of
// the user's own lock folder ("<lock folder>/ZELusers/<euid>",
// CQRLNCallerLock keeps one) is not counted; a second is. Nor are the
// threads' own lock files there ("K<pid>.<tid>.<n>": one a thread, kept
// until it ends).
int QorlinOpenDescriptors();

// Runs `body` on a thread of its own whose system calls numbered `calls`
// wait, each, until `atCall` has run on another thread (a seccomp filter of
// that thread's alone, its calls answered here); false where no filter
// could be had.
bool QorlinWithCallsHeld(std::vector<unsigned> const& calls, std::function<void()> const& body,
                         std::function<void()> const& atCall);

// Whether `other`, started on a thread of its own while the first of the
// calls numbered `calls` that `held` makes waits (QorlinWithCallsHeld),
// ends before that call goes on (`otherEndedWhileHeld`). It is given 20 s,
// far more than it takes; the held call goes on then in any case, and both
// have ended when this returns. `filtered` false: no filter could be had;
// `called` false: `held` made none of the calls.
struct QorlinHeldRace {
    bool filtered = false;
    bool called = false;
    bool otherEndedWhileHeld = false;
};
QorlinHeldRace QorlinOtherEndsWhileHeld(std::vector<unsigned> const& calls,
                                        std::function<void()> const& held,
                                        std::function<void()> const& other);

// The exception `call` raises; a test failure when it raises none.
CQZGException QorlinRaised(std::function<void()> const& call);
inline std::string QorlinRaisedText(std::function<void()> const& call) {
    return QorlinRaised(call).GetMessage();
}

// For a forked child of a test (root only): a network namespace of its own
// whose loopback is up and whose ephemeral range is `first`..`last`; false,
// errno set, when it cannot be had.
bool QorlinEnterPortRange(int first, int last);

// Leaves `count` ports of the range in TIME_WAIT as other programs'
// ordinary clients leave them: connections from a port their connect chose
// (no bind, no address reuse) to a listener at `port` that this makes and
// closes again, each closed by the client first. The connections made.
int QorlinFillRangeWithTimeWait(int port, int count);
