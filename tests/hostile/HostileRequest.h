// What the modes of the hostile client that speak to the daemon share: the
// password request of the target as the client library sends it (SDK type
// 1, so that the process holding the connection is the one judged), a
// connection whose descriptor is or is not close-on-exec, the answer read
// to its end, and the exit status it gives.

#pragma once

#include <string>
#include <vector>

#include "HostileModes.h"

namespace hostile {

// The sealed message of the target's request with its NUL; the
// cryptography library is started on first use.
std::string RequestMessage(Target const& target);
// The request's element: by default the password request by application
// identifier; HOSTILE_ELEMENT names another of the daemon's request types
// for every mode that sends RequestMessage: "credfile" (the target's
// application identifier taken for the credential file's path, and
// HOSTILE_CRED_HASH, where set, for the file's hash), "proxy"
// and "webservice" (relayed for the remote application "<identifier>Remote"
// of user alice at the loopback address),
// "maintenance" (the status operation) or "guardlay" (the guard's question
// about the process's first thread).
std::string RequestElement(Target const& target);
// A connection to 127.0.0.1:port; -1 on failure. `closeOnExec` false leaves
// the descriptor to every program the process runs.
int Connect(int port, bool closeOnExec);
bool SendAll(int fd, std::string const& bytes);
// Reads until the daemon closes the connection (at most `seconds`).
std::string ReadAnswer(int fd, int seconds = 30);
// Prints what the answer holds and gives kGotPassword when it carries a
// password (or, for the other request types, a maintenance operation's
// success or the guard's verdict), kRefused when it carries an error,
// kFailed otherwise.
int Judge(std::string const& answer);
// The lock file that a client on local port `port` takes
// ($ZEL_TEMP_FOLDER, /tmp when unset, "/ZEL<port>"), created and
// write-locked on a descriptor that survives an exec; -1 on failure.
int TakeLockFile(int port);
int LocalPort(int fd);
// Sends `message` (RequestMessage's) on a close-on-exec connection to
// `port` and judges the answer (Judge); kFailed when it cannot be sent.
int SendAndJudge(int port, std::string const& message);

}  // namespace hostile

namespace hostile {

// The command line of a client of the library (the tests' C program) that
// asks for the target: APPFILE PORT AppDescs.AppID=<id> Query=<query>.
std::vector<std::string> ClientCommand(std::string const& program, Target const& target);
// The NUL-ended pointer list of `args` for execv, made before a fork (the
// child of a threaded program may not allocate); valid while `args` lives.
std::vector<char const*> Argv(std::vector<std::string> const& args);
// The exit status of such a client as the hostile client's own: 0 (it got
// a password) kGotPassword, 3 (its request failed) kRefused, else kFailed.
int ClientOutcome(int status);
// Runs `argv` (Argv's) in a child, after `prepare` (may be null) has run
// there, and gives its ClientOutcome; its output goes to standard output.
int RunClient(std::vector<char const*> const& argv, void (*prepare)(void*) = nullptr,
              void* context = nullptr);

}  // namespace hostile
