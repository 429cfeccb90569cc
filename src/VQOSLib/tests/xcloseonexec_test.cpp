// Every descriptor the OS layer opens is close-on-exec: a file, a message
// pipe or a daemon's standard stream must never reach a program that this
// process starts, except what the layer places on the program's standard
// input, output and error.
#include "VQOSLib/xfilehandleunix.h"
#include "VQOSLib/xobjectsunix.h"
#include "VQOSLib/xpipesunix.h"
#include "VQOSLib/xprocessunix.h"
#include "VQOSLib/xrunprogramunix.h"
#include "VQOSLib/xsyncunix.h"

#include "xobjectstestroot.h"
#include "xtempfolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool closeOnExec(int fd) {
    const int flags = fcntl(fd, F_GETFD);
    return flags != -1 && (flags & FD_CLOEXEC) != 0;
}

// The descriptor numbers in a listing of /proc/self/fd by `ls -l`, but for
// the listing's own handle on the folder.
std::set<int> listedDescriptors(const std::string& listing) {
    std::set<int> open;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        const size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos || line.compare(arrow + 4, 6, "/proc/") == 0)
            continue;
        const size_t number = line.rfind(' ', arrow - 1);
        open.insert(atoi(line.c_str() + number + 1));
    }
    return open;
}

}  // namespace

TEST(XCloseOnExecTest, NoDescriptorOfTheLayerReachesAStartedProgram) {
    XObjectsTestRoot();
    XTempFolder folder;
    const std::string name = "cloexec-" + std::to_string(getpid());
    XFILEHANDLE file = nullptr;
    XHANDLE server = nullptr;
    XHANDLE client = nullptr;
    struct Case {
        const char* what;
        std::function<int()> open;
    } cases[] = {
        {"file",
         [&] {
             file = XFileOpen((folder.path() + "/f").c_str(), XFILE_WRITE | XFILE_CREATE);
             return file != nullptr ? file->fd : -1;
         }},
        {"pipe server socket",
         [&] {
             server = uxCreatePipe(16, 16, 1000, name.c_str(), true);
             return server != UX_PIPE_FAILED ? static_cast<UXHandle*>(server)->dataSocket : -1;
         }},
        {"pipe client socket",
         [&] {
             client = uxCreatePipe(16, 16, 1000, name.c_str(), false);
             return client != UX_PIPE_FAILED && uxConnectPipe(client, -1) == 1
                        ? static_cast<UXHandle*>(client)->dataSocket
                        : -1;
         }},
        {"pipe accepted connection",
         [&] {
             return uxConnectPipe(server, 1000) == 1
                        ? static_cast<UXHandle*>(server)->acceptedSocket
                        : -1;
         }},
    };
    std::vector<std::pair<const char*, int>> opened;
    for (const Case& c : cases) {
        const int fd = c.open();
        ASSERT_GE(fd, 0) << c.what;
        EXPECT_TRUE(closeOnExec(fd)) << c.what;
        opened.emplace_back(c.what, fd);
    }

    // Both ways of starting a program: what is placed on its standard
    // streams arrives (the listing comes back through it), nothing else.
    std::string captured;
    int status = -1;
    ASSERT_TRUE(XRunProgramCapture("/bin/ls", {"ls", "-l", "/proc/self/fd"}, &captured, &status));
    EXPECT_EQ(status, 0);
    int output[2];
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    XHANDLE process = nullptr;
    ASSERT_TRUE(XCreateProcessWithOutputRedirection("/bin/ls -l /proc/self/fd", nullptr, nullptr,
                                                    nullptr, &output[1], &process));
    close(output[1]);
    std::string redirected;
    char buffer[4096];
    for (ssize_t n; (n = read(output[0], buffer, sizeof buffer)) > 0;)
        redirected.append(buffer, static_cast<size_t>(n));
    close(output[0]);
    XWaitForSingleObject(process, 5000);
    XCloseObject(process);
    for (const std::string* listing : {&captured, &redirected}) {
        const std::set<int> inherited = listedDescriptors(*listing);
        EXPECT_EQ(inherited.count(1), 1u) << *listing;
        for (const auto& [what, fd] : opened)
            EXPECT_EQ(inherited.count(fd), 0u) << what << " (descriptor " << fd << ")";
    }

    XFileClose(file);
    uxDisconnectPipe(server);
    XCloseObject(client);
    XCloseObject(server);
}
