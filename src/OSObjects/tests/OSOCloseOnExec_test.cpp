// Every descriptor the OS objects open or receive is close-on-exec: a lock,
// a passed password pipe or a socket must never reach a program that this
// process starts.

#include "OSObjects/CQZGOSOFD.h"
#include "OSObjects/CQZGOSOSocket.h"
#include "OSObjects/CQZGOSOUnixCommonUtils.h"
#include "OSObjects/tests/OSOTestSupport.h"
#include "VQOSLib/xrunprogramunix.h"

#include <fcntl.h>
#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>

namespace {

bool CloseOnExec(int fd) {
    int flags = ::fcntl(fd, F_GETFD);
    return flags != -1 && (flags & FD_CLOEXEC) != 0;
}

// The descriptor numbers that a program started by the OS layer finds open
// (but for the listing's own handle on the folder it lists).
std::set<int> OpenInAStartedProgram() {
    std::string listing;
    int status = -1;
    std::set<int> open;
    if (!XRunProgramCapture("/bin/ls", {"ls", "-l", "/proc/self/fd"}, &listing, &status) ||
        status != 0)
        return open;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos || line.compare(arrow + 4, 6, "/proc/") == 0)
            continue;
        size_t number = line.rfind(' ', arrow - 1);
        open.insert(std::atoi(line.c_str() + number + 1));
    }
    return open;
}

}  // namespace

TEST(OSOCloseOnExecTest, NoDescriptorOfTheOSObjectsReachesAStartedProgram) {
    OSOTempDir dir;
    std::string const socketName = dir.File("pass.sock");
    CQZGOSOUID owner;
    owner.first = ::getgid();
    owner.second = ::getuid();
    CQZGOSOFD file;
    CQZGOSOSocket server{MuscleString(socketName.c_str())};
    CQZGOSOSocket client{MuscleString(socketName.c_str())};
    char lockPath[PATH_MAX];
    std::snprintf(lockPath, sizeof lockPath, "%s", dir.File("client.lock").c_str());
    int lock = -1;
    int received = -1;

    struct Case {
        char const* what;
        std::function<int()> open;
    } cases[] = {
        {"file object", [&] { return file.Open(MuscleString("/etc/passwd")); }},
        {"server socket",
         [&] {
             server.InitServer(owner);
             return server.GetFD();
         }},
        {"client socket",
         [&] {
             client.InitClient();
             return client.GetFD();
         }},
        {"received descriptor",
         [&] {
             int ends[2];
             if (::pipe2(ends, O_CLOEXEC) != 0)
                 return -1;
             client.SendMessage(&ends[0], 1);
             ::close(ends[0]);
             ::close(ends[1]);
             server.RecvMessage(1, &received, 5);
             return received;
         }},
        {"lock file",
         [&] {
             CQZGOSOUnixCommonUtils::LockFile(&lock, lockPath);
             return lock;
         }},
    };
    std::vector<std::pair<char const*, int>> opened;
    for (auto const& c : cases) {
        int fd = c.open();
        ASSERT_GE(fd, 0) << c.what;
        EXPECT_TRUE(CloseOnExec(fd)) << c.what;
        opened.emplace_back(c.what, fd);
    }
    // The program gets its standard streams (placed on 0, 1 and 2 for it)
    // and nothing of the above.
    std::set<int> inherited = OpenInAStartedProgram();
    EXPECT_EQ(1u, inherited.count(1)) << "the program's output pipe";
    for (auto const& [what, fd] : opened)
        EXPECT_EQ(0u, inherited.count(fd)) << what << " (descriptor " << fd << ")";

    ::close(received);
    CQZGOSOUnixCommonUtils::UnLockFile(&lock, lockPath);
    client.TermClient();
    server.TermServer();
}
