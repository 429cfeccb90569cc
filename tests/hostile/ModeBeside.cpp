// beside recv|reader: a genuine caller, its request sent on a close-on-exec
// connection of its own with no lock file, with something beside it that
// takes references of the connection's open file no descriptor table
// shows:
//  - recv: a second thread blocked in a receive on the connection (a
//    peek, which the answer ends), a reference for its call as long as the
//    daemon looks;
//  - reader: a child (forked before the connect, so that it holds nothing)
//    that lists this process's descriptor folder in a loop, each listing a
//    reference of each file for a moment.

#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "HostileModes.h"
#include "HostileRequest.h"

namespace hostile {

namespace {

[[noreturn]] void ListForEver(pid_t pid) {
    std::string const folder = "/proc/" + std::to_string(pid) + "/fd";
    for (;;) {
        DIR* listed = ::opendir(folder.c_str());
        if (listed == nullptr)
            ::_exit(0);
        while (::readdir(listed) != nullptr) {
        }
        ::closedir(listed);
    }
}

}  // namespace

int Beside(Target const& target, std::vector<std::string> const& args) {
    if (args.size() != 1 || (args[0] != "recv" && args[0] != "reader"))
        return kUsage;
    std::string const request = RequestMessage(target);
    pid_t reader = -1;
    if (args[0] == "reader") {
        pid_t const self = ::getpid();
        reader = ::fork();
        if (reader == 0)
            ListForEver(self);
    }
    int const connection = Connect(target.port, true);
    if (connection < 0) {
        std::printf("failed: no connection\n");
        return kFailed;
    }
    std::thread peek;
    if (args[0] == "recv") {
        peek = std::thread([connection] {
            char byte = 0;
            ::recv(connection, &byte, 1, MSG_PEEK);
        });
        // In its receive before the request goes.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    int outcome = kFailed;
    if (SendAll(connection, request))
        outcome = Judge(ReadAnswer(connection));
    if (peek.joinable())
        peek.join();
    ::close(connection);
    if (reader > 0) {
        ::kill(reader, SIGKILL);
        ::waitpid(reader, nullptr, 0);
    }
    return outcome;
}

}  // namespace hostile
