// hold COUNT DESCRIPTORS SECONDS REPORT PROGRAM...: opens descriptors on
// /dev/null (inheritable) until it holds DESCRIPTORS, or as many as its hard
// open files limit leaves, and starts COUNT processes that inherit them: each
// runs the next PROGRAM of the list in turn with SECONDS as its one argument
// (a sleep; a set-uid copy runs with the attacker's real uid and the file's
// owner as its effective one). Once they run it writes "holding N processes
// of M descriptors" to REPORT and waits until SECONDS have passed or a file
// named REPORT.release appears, then kills them (their real uid is its own,
// set-uid or not) and exits kRefused (it asks the daemon for nothing);
// kFailed when the descriptors or the processes could not be made.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "HostileModes.h"

namespace hostile {

int Hold(Target const&, std::vector<std::string> const& args) {
    if (args.size() < 5)
        return kUsage;
    int const count = std::stoi(args[0]);
    long wanted = std::stol(args[1]);
    std::string const seconds = args[2];
    std::string const report = args[3];
    std::vector<std::string> const programs(args.begin() + 4, args.end());
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // A few descriptors stay free for the standard streams, the pipe of the
    // starts and the programs' own.
    if (limit.rlim_max != RLIM_INFINITY && static_cast<long>(limit.rlim_max) - 16 < wanted)
        wanted = static_cast<long>(limit.rlim_max) - 16;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    int const null = ::open("/dev/null", O_RDONLY);
    if (null < 0)
        return kFailed;
    std::vector<int> held{null};
    while (static_cast<long>(held.size()) + 3 < wanted) {
        int const fd = ::dup(null);
        if (fd < 0) {
            std::printf("dup: only %zu descriptors\n", held.size());
            return kFailed;
        }
        held.push_back(fd);
    }
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        std::string const& program = programs[static_cast<size_t>(i) % programs.size()];
        pid_t const child = ::fork();
        if (child == 0) {
            char const* const argv[] = {program.c_str(), seconds.c_str(), nullptr};
            ::execv(argv[0], const_cast<char* const*>(argv));
            ::_exit(127);
        }
        if (child < 0) {
            std::printf("fork: only %zu processes\n", children.size());
            for (pid_t started : children)
                ::kill(started, SIGKILL);
            return kFailed;
        }
        children.push_back(child);
    }
    for (int fd : held)
        ::close(fd);
    // Started: each child has run its program once its command line is the
    // program's own (the exec has replaced this image).
    for (pid_t child : children)
        for (int i = 0; i < 500; ++i) {
            std::ifstream comm("/proc/" + std::to_string(child) + "/cmdline");
            std::string first;
            std::getline(comm, first, '\0');
            if (first.find("keyward_hostile") == std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    if (FILE* out = std::fopen(report.c_str(), "w")) {
        std::fprintf(out, "holding %zu processes of %zu descriptors\n", children.size(),
                     held.size());
        std::fclose(out);
    }
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(std::stoi(seconds));
    std::string const release = report + ".release";
    while (std::chrono::steady_clock::now() < end && ::access(release.c_str(), F_OK) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (pid_t child : children)
        ::kill(child, SIGKILL);
    for (pid_t child : children)
        ::waitpid(child, nullptr, 0);
    std::printf("held %zu processes of %zu descriptors\n", children.size(), held.size());
    return kRefused;
}

}  // namespace hostile
