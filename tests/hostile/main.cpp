// keyward_hostile MODE PORT APPID QUERY [mode arguments]: the attacks of the
// tests as a real process of another OS user.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "HostileModes.h"

namespace {

constexpr hostile::Mode kModes[] = {
    {"frames+mmap", "APPFILE", hostile::FramesMmap},
    {"lockexec", "APPFILE", hostile::LockExec},
    {"inflight", "APPFILE", hostile::InFlight},
    {"addfd", "ring|flight APPFILE", hostile::AddFd},
    {"beside", "recv|reader", hostile::Beside},
    {"bind-squat", "", hostile::BindSquat},
    {"plant", "LOCKFOLDER [FIRST LAST [PREFIX]]", hostile::Plant},
    {"ptrace-attach", "APPFILE", hostile::PtraceAttach},
    {"preload", "APPFILE SPYLIB", hostile::Preload},
    {"stall", "COUNT SECONDS REPORT [BYTES]", hostile::Stall},
    {"hold", "COUNT DESCRIPTORS SECONDS REPORT PROGRAM...", hostile::Hold},
    {"flood", "comm|exec THREADS SECONDS", hostile::Flood},
    {"ask", "[polled]", hostile::Ask},
    {"forked", "", hostile::Forked},
    {"hand-on", "LIBRARY|- [FD]", hostile::HandOn},
    {"forge", "IMAGE", hostile::Forge},
    {"forge-here", "IMAGE", hostile::ForgeHere},
    {"forge-dropped", "IMAGE", hostile::ForgeDropped},
    {"forge-shell", "SHELL SCRIPT CLIENT", hostile::ForgeShell},
    {"forge-shell-forked", "SHELL SCRIPT CLIENT", hostile::ForgeShellForked},
    {"map-code", "dlopen|dlopen+unlink|memfd|mmap LIBRARY", hostile::MapCode},
    {"fuse", "FUSEFD MOUNT lock|stat COUNT SECONDS REPORT", hostile::Fuse},
    {"fuse-library", "FUSEFD LIBRARY INODE PRELOAD PROGRAM [ARGS]", hostile::FuseLibrary},
    {"hint", "right|other|file|closed|text inherited|own COUNT", hostile::Hint},
    {"move", "alone|anchor COUNT", hostile::Move},
    {"supervised", "APPFILE", hostile::Supervised},
    {"steered", "traced|traced-thread [N]|notified", hostile::Steered},
    {"filtered", "errno|service APPFILE", hostile::Filtered},
};

int Usage() {
    std::fprintf(stderr, "usage: keyward_hostile MODE PORT APPID QUERY [ARGS]\n");
    for (hostile::Mode const& mode : kModes)
        std::fprintf(stderr, "  %s %s\n", mode.name, mode.usage);
    return hostile::kUsage;
}

}  // namespace

int main(int argc, char** argv) {
    // A mode that runs itself anew under words of its choosing in place of
    // its program's name (HOSTILE_WORDS of them, the last standing for the
    // name) passes over all but the last here.
    if (char const* words = std::getenv("HOSTILE_WORDS"); words != nullptr) {
        int const skipped = std::atoi(words) - 1;
        ::unsetenv("HOSTILE_WORDS");
        if (skipped < 0 || skipped >= argc)
            return Usage();
        argc -= skipped;
        argv += skipped;
    }
    if (argc < 5)
        return Usage();
    hostile::Target target;
    target.port = std::atoi(argv[2]);
    target.appId = argv[3];
    target.query = argv[4];
    std::vector<std::string> const args(argv + 5, argv + argc);
    for (hostile::Mode const& mode : kModes)
        if (std::strcmp(mode.name, argv[1]) == 0)
            return mode.run(target, args);
    return Usage();
}
