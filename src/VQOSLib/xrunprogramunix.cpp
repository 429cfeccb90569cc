#include "VQOSLib/xrunprogramunix.h"

#include "VQOSLib/xdescriptorunix.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

namespace {

constexpr int kExecFailed = 127;
// The programs run here print a line or a table; output beyond this is read
// (so that the program is not left blocked on a full pipe) and dropped.
constexpr size_t kMaxOutput = 16u * 1024u * 1024u;

}  // namespace

bool XRunProgramCapture(const std::string& path, const std::vector<std::string>& arguments,
                        std::string* output, int* exitStatus) {
    // Everything the child needs is prepared before the fork: after it, only
    // async-signal-safe calls are made.
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return false;
    }
    const pid_t child = fork();
    if (child < 0) {
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    if (child == 0) {
        // Only what is placed on 0, 1 and 2 reaches the program: every
        // other descriptor of the layer, these included, is close-on-exec.
        XPlaceDescriptor(ends[1], STDOUT_FILENO);
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            XPlaceDescriptor(null, STDERR_FILENO);
            XPlaceDescriptor(null, STDIN_FILENO);
        }
        execv(path.c_str(), argv.data());
        _exit(kExecFailed);
    }
    close(ends[1]);
    std::string collected;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(ends[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        const size_t room = kMaxOutput - collected.size();
        collected.append(buffer, std::min(room, static_cast<size_t>(n)));
    }
    close(ends[0]);
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != child) {
        return false;
    }
    if (exitStatus != nullptr) {
        *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (output != nullptr) {
        *output = std::move(collected);
    }
    return true;
}
