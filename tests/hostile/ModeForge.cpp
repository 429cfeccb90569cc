// forge IMAGE: in a user namespace of its own, where it holds every
// capability over itself, this process makes the kernel show IMAGE as its
// executable (/proc/self/exe names IMAGE's device and inode, and opens its
// content) and IMAGE as its command line (prctl PR_SET_MM_MAP), then sends
// a password request of the client library's kind.
//
// forge-here IMAGE: the same in the user namespace it was started in, with
// what it holds there (the kernel refuses a process without the
// capabilities; it then ends with kFailed).
//
// forge-dropped IMAGE: the same as forge in a user namespace of its own
// where its uid stands for itself (not for root), then gives up every
// capability before it asks: a process that holds none now, but did.
//
// forge-shell SHELL SCRIPT CLIENT: the same as SHELL running SCRIPT (the
// command line "SHELL SCRIPT", SCRIPT open on descriptor 255 as bash keeps
// it), then runs the command-line client CLIENT as its child for the
// target; the child's answer goes to standard output.
//
// forge-shell-forked SHELL SCRIPT CLIENT: the same, but the client is forked
// first, in the user namespace this process was started in (the daemon's),
// and runs once this process has entered a user namespace of its own and
// poses as SHELL running SCRIPT: only the shell is foreign. The program
// first runs itself anew with "SHELL SCRIPT" before its own words, so that
// the command line the kernel copied at its exec begins as the pose's does.
// Prints "shell PID client PID" first.
//
// The kernel changes the executable only when no mapping of the old one is
// left: the program's own mappings are first copied into anonymous memory
// at the same addresses (mremap over them), so that it runs on unchanged.

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/prctl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "HostileModes.h"
#include "HostileRequest.h"

namespace hostile {

namespace {

bool WriteFile(char const* path, std::string const& text) {
    int const fd = ::open(path, O_WRONLY | O_CLOEXEC);
    bool const written =
        fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0)
        ::close(fd);
    return written;
}

std::string ReadFile(char const* path) {
    std::string text;
    int const fd = ::open(path, O_RDONLY | O_CLOEXEC);
    char piece[4096];
    ssize_t got = 0;
    while (fd >= 0 && (got = ::read(fd, piece, sizeof piece)) > 0)
        text.append(piece, static_cast<size_t>(got));
    if (fd >= 0)
        ::close(fd);
    return text;
}

// A user namespace of this process's own, its uid mapped to root there
// (or, `asItself`, to itself).
bool EnterOwnUserNamespace(bool asItself = false) {
    uid_t const uid = ::getuid();
    if (::unshare(CLONE_NEWUSER) != 0) {
        std::printf("unshare: %s\n", std::strerror(errno));
        return false;
    }
    return WriteFile("/proc/self/uid_map",
                     (asItself ? std::to_string(uid) : "0") + " " + std::to_string(uid) + " 1\n");
}

// Every capability given up, in all four sets.
bool DropCapabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[2] = {};
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 ||
        ::syscall(SYS_capset, &header, none) != 0) {
        std::printf("cannot give up the capabilities: %s\n", std::strerror(errno));
        return false;
    }
    return true;
}

// Copies `size` bytes byte by byte, unseen by an address sanitizer: the
// program's own regions hold the sanitizer's red zones between globals.
__attribute__((no_sanitize("address"))) void CopyRegion(void* to, void const* from, size_t size) {
    auto* out = static_cast<unsigned char volatile*>(to);
    auto const* in = static_cast<unsigned char const volatile*>(from);
    for (size_t i = 0; i < size; ++i)
        out[i] = in[i];
}

struct Region {
    unsigned long start = 0, end = 0;
    int prot = 0;
};

// Every mapping of this program's own file moved into anonymous memory with
// the same content and protection, at the same address.
bool LeaveOwnFile() {
    struct stat self {};
    if (::stat("/proc/self/exe", &self) != 0)
        return false;
    std::vector<Region> regions;
    std::string const maps = ReadFile("/proc/self/maps");
    for (size_t at = 0; at < maps.size();) {
        size_t const end = maps.find('\n', at);
        std::string const line = maps.substr(at, end - at);
        at = end == std::string::npos ? maps.size() : end + 1;
        Region region;
        char perms[5] = {};
        unsigned long inode = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx %4s %*s %*s %lu", &region.start, &region.end, perms,
                        &inode) != 4 ||
            inode != self.st_ino)
            continue;
        region.prot = (perms[0] == 'r' ? PROT_READ : 0) | (perms[1] == 'w' ? PROT_WRITE : 0) |
                      (perms[2] == 'x' ? PROT_EXEC : 0);
        regions.push_back(region);
    }
    for (Region const& region : regions) {
        size_t const size = region.end - region.start;
        void* const origin = reinterpret_cast<void*>(region.start);
        void* const copy =
            ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (copy == MAP_FAILED)
            return false;
        if ((region.prot & PROT_READ) != 0)
            CopyRegion(copy, origin, size);
        if (::mprotect(copy, size, region.prot) != 0 ||
            ::mremap(copy, size, size, MREMAP_MAYMOVE | MREMAP_FIXED, origin) == MAP_FAILED)
            return false;
    }
    return !regions.empty();
}

// /proc/self/stat field `field` (as proc(5) numbers them) as a number.
unsigned long long StatField(std::string const& stat, int field) {
    size_t at = stat.rfind(')') + 2;
    for (int number = 3; number < field; ++number)
        at = stat.find(' ', at) + 1;
    return std::strtoull(stat.c_str() + at, nullptr, 10);
}

// The command line shown from here on: the words, each with its NUL.
char g_commandLine[4096];

// IMAGE as the executable and `words` as the command line.
bool PoseAs(std::string const& image, std::vector<std::string> const& words) {
    int const exe = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    if (exe < 0) {
        std::printf("cannot open %s\n", image.c_str());
        return false;
    }
    size_t length = 0;
    for (std::string const& word : words) {
        if (length + word.size() + 1 > sizeof g_commandLine)
            return false;
        std::memcpy(g_commandLine + length, word.c_str(), word.size() + 1);
        length += word.size() + 1;
    }
    if (!LeaveOwnFile()) {
        std::printf("cannot move the program into anonymous memory\n");
        return false;
    }
    std::string const stat = ReadFile("/proc/self/stat");
    prctl_mm_map map{};
    map.start_code = StatField(stat, 26);
    map.end_code = StatField(stat, 27);
    map.start_stack = StatField(stat, 28);
    map.start_data = StatField(stat, 45);
    map.end_data = StatField(stat, 46);
    map.start_brk = StatField(stat, 47);
    map.brk = static_cast<unsigned long long>(::syscall(SYS_brk, 0));
    map.arg_start = reinterpret_cast<unsigned long long>(g_commandLine);
    map.arg_end = map.arg_start + length;
    map.env_start = StatField(stat, 50);
    map.env_end = StatField(stat, 51);
    map.exe_fd = static_cast<unsigned>(exe);
    if (::prctl(PR_SET_MM, PR_SET_MM_MAP, &map, sizeof map, 0) != 0) {
        std::printf("prctl PR_SET_MM_MAP: %s\n", std::strerror(errno));
        return false;
    }
    ::close(exe);
    return true;
}

}  // namespace

int Forge(Target const& target, std::vector<std::string> const& args) {
    if (args.size() != 1)
        return kUsage;
    std::string const message = RequestMessage(target);
    if (!EnterOwnUserNamespace() || !PoseAs(args[0], {args[0]}))
        return kFailed;
    return SendAndJudge(target.port, message);
}

int ForgeHere(Target const& target, std::vector<std::string> const& args) {
    if (args.size() != 1)
        return kUsage;
    std::string const message = RequestMessage(target);
    if (!PoseAs(args[0], {args[0]}))
        return kFailed;
    return SendAndJudge(target.port, message);
}

int ForgeDropped(Target const& target, std::vector<std::string> const& args) {
    if (args.size() != 1)
        return kUsage;
    std::string const message = RequestMessage(target);
    if (!EnterOwnUserNamespace(true) || !PoseAs(args[0], {args[0]}) || !DropCapabilities())
        return kFailed;
    return SendAndJudge(target.port, message);
}

namespace {

// The command-line client CLIENT's request for the target.
std::vector<std::string> ClientRequest(Target const& target, std::string const& client) {
    return {client, "GetPassword",
            "-p",   "AppDescs.AppID=" + target.appId,
            "-p",   "Query=" + target.query,
            "-p",   "ConnectionParms.Port=" + std::to_string(target.port),
            "-o",   "Password"};
}

// SCRIPT open on descriptor 255, close-on-exec, as bash keeps its script.
bool HoldScript(std::string const& script) {
    int const held = ::open(script.c_str(), O_RDONLY | O_CLOEXEC);
    if (held < 0 || ::dup3(held, 255, O_CLOEXEC) != 255) {
        std::printf("cannot hold %s\n", script.c_str());
        return false;
    }
    ::close(held);
    return true;
}

}  // namespace

int ForgeShell(Target const& target, std::vector<std::string> const& args) {
    if (args.size() != 3)
        return kUsage;
    std::string const &shell = args[0], &script = args[1];
    std::vector<std::string> const command = ClientRequest(target, args[2]);
    std::vector<char const*> const argv = Argv(command);
    if (!HoldScript(script) || !EnterOwnUserNamespace() || !PoseAs(shell, {shell, script}))
        return kFailed;
    return RunClient(argv);
}

int ForgeShellForked(Target const& target, std::vector<std::string> const& args) {
    if (args.size() != 3)
        return kUsage;
    std::string const &shell = args[0], &script = args[1];
    if (std::getenv("HOSTILE_POSED_WORDS") == nullptr) {
        std::vector<std::string> const again{shell,
                                             script,
                                             "forge-shell-forked",
                                             std::to_string(target.port),
                                             target.appId,
                                             target.query,
                                             shell,
                                             script,
                                             args[2]};
        std::vector<char const*> const words = Argv(again);
        ::setenv("HOSTILE_WORDS", "2", 1);
        ::setenv("HOSTILE_POSED_WORDS", "1", 1);
        ::execv("/proc/self/exe", const_cast<char* const*>(words.data()));
        std::printf("cannot run itself anew: %s\n", std::strerror(errno));
        return kFailed;
    }
    std::vector<std::string> const command = ClientRequest(target, args[2]);
    std::vector<char const*> const argv = Argv(command);
    int go[2];
    if (!HoldScript(script) || ::pipe2(go, O_CLOEXEC) != 0)
        return kFailed;
    std::fflush(stdout);
    pid_t const child = ::fork();
    if (child == 0) {
        // The client waits for the pose; a parent that failed closes the pipe.
        char posed = 0;
        ::close(go[1]);
        if (::read(go[0], &posed, 1) != 1)
            ::_exit(kFailed);
        ::execv(argv[0], const_cast<char* const*>(argv.data()));
        ::_exit(127);
    }
    ::close(go[0]);
    std::printf("shell %d client %d\n", static_cast<int>(::getpid()), static_cast<int>(child));
    std::fflush(stdout);
    bool const posed = EnterOwnUserNamespace() && PoseAs(shell, {shell, script});
    if (posed)
        (void)!::write(go[1], "g", 1);
    ::close(go[1]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return posed ? ClientOutcome(status) : kFailed;
}

}  // namespace hostile
