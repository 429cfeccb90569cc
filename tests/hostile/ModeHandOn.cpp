// hand-on LIBRARY|- [FD]: connects without a lock file (close-on-exec, as
// the library does), then runs this program anew under LD_PRELOAD naming
// LIBRARY ("-": nothing preloaded), hands the connection to that process
// over a local socket (received close-on-exec there) and closes its own
// once it is there. The new process (given FD, the socket it receives on)
// sends the request and reads the answer: the process that connected and
// the one that asks are two, and only the second holds the connection
// when the request comes.

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "DescriptorPassing.h"
#include "HostileModes.h"
#include "HostileRequest.h"

namespace hostile {

namespace {

// The asking side: the connection from `from`, told back once held.
int AskOnHandedConnection(Target const& target, int from) {
    int const connection = fdpass::Receive(from, MSG_CMSG_CLOEXEC);
    if (connection < 0) {
        std::printf("failed: no connection handed on\n");
        return kFailed;
    }
    char const held = 'h';
    if (::write(from, &held, 1) != 1) {
        std::printf("failed: the hand-over was not told\n");
        return kFailed;
    }
    ::close(from);
    int outcome = kFailed;
    if (SendAll(connection, RequestMessage(target)))
        outcome = Judge(ReadAnswer(connection));
    else
        std::printf("failed: the request was not sent\n");
    ::close(connection);
    return outcome;
}

}  // namespace

int HandOn(Target const& target, std::vector<std::string> const& args) {
    if (args.size() == 2)
        return AskOnHandedConnection(target, std::atoi(args[1].c_str()));
    if (args.size() != 1)
        return kUsage;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
        std::printf("failed: no local socket\n");
        return kFailed;
    }
    std::string const port = std::to_string(target.port);
    std::string const fd = std::to_string(pair[1]);
    std::vector<std::string> const command{"/proc/self/exe", "hand-on",    port, target.appId,
                                           target.query,     args.front(), fd};
    std::vector<char const*> const argv = Argv(command);
    std::string const preload = "LD_PRELOAD=" + args.front();
    int const connection = Connect(target.port, true);
    if (connection < 0) {
        std::printf("failed: no connection\n");
        return kFailed;
    }
    pid_t const asker = ::fork();
    if (asker == 0) {
        ::close(pair[0]);
        if (args.front() != "-")
            ::putenv(const_cast<char*>(preload.c_str()));
        ::execv(argv[0], const_cast<char* const*>(argv.data()));
        ::_exit(kFailed);
    }
    ::close(pair[1]);
    char held = 0;
    if (asker < 0 || !fdpass::Send(pair[0], connection) || ::read(pair[0], &held, 1) != 1) {
        std::printf("failed: the connection was not handed on\n");
        ::close(connection);
        return kFailed;
    }
    ::close(connection);
    int status = 0;
    ::waitpid(asker, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : kFailed;
}

}  // namespace hostile
