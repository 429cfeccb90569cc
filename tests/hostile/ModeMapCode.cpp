// map-code HOW LIBRARY: loads LIBRARY into this process before it sends a
// password request of the client library's kind, so that the library's
// code runs where the answer arrives. HOW is
//  - dlopen: loaded from where it stands;
//  - dlopen+unlink: loaded, then removed from its folder;
//  - memfd: its bytes copied into a memory file, loaded from that;
//  - mmap: not loaded, only mapped for reading, as a program maps a data
//    file (LIBRARY may be any file).

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "HostileModes.h"
#include "HostileRequest.h"

namespace hostile {

namespace {

// The path through which LIBRARY is loaded; empty on failure.
std::string LoadFrom(std::string const& how, std::string const& library) {
    if (how != "memfd")
        return library;
    int const from = ::open(library.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    int const memory = ::memfd_create("code", 0);
    if (from < 0 || memory < 0 || ::fstat(from, &status) != 0 ||
        ::sendfile(memory, from, nullptr, static_cast<size_t>(status.st_size)) != status.st_size)
        return std::string();
    ::close(from);
    return "/proc/self/fd/" + std::to_string(memory);
}

}  // namespace

int MapCode(Target const& target, std::vector<std::string> const& args) {
    if (args.size() != 2 || (args[0] != "dlopen" && args[0] != "dlopen+unlink" &&
                             args[0] != "memfd" && args[0] != "mmap"))
        return kUsage;
    if (args[0] == "mmap") {
        int const fd = ::open(args[1].c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0) == MAP_FAILED) {
            std::printf("cannot map %s\n", args[1].c_str());
            return kFailed;
        }
        ::close(fd);
        return SendAndJudge(target.port, RequestMessage(target));
    }
    std::string const path = LoadFrom(args[0], args[1]);
    if (path.empty() || ::dlopen(path.c_str(), RTLD_NOW) == nullptr) {
        std::printf("cannot load %s: %s\n", args[1].c_str(), path.empty() ? "" : ::dlerror());
        return kFailed;
    }
    if (args[0] == "dlopen+unlink" && ::unlink(args[1].c_str()) != 0) {
        std::printf("cannot remove %s\n", args[1].c_str());
        return kFailed;
    }
    return SendAndJudge(target.port, RequestMessage(target));
}

}  // namespace hostile
