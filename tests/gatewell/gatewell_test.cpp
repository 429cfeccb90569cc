// The command guard on real processes: the probe (tests/gatewell/probe.c),
// a shell and system programs run with the guard under LD_PRELOAD, the
// started programs in a private mount namespace where the guard's fixed
// path /opt/TOLXzel/$LIB/libgatewell.so leads to this build's library, and
// the restricted-shell questions answered by the test provider as a real
// process (of root, or of another uid for the listener check).

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <grp.h>
#include <link.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DescriptorPassing.h"
#include "I386Tree.h"
#include "KeywardRoadFixture.h"
#include "QZCallerFacts/QZGuardLay.h"
#include "cmdprovider/CmdProviderKit.h"
#include "gatewell/lying_filter.h"

namespace {

std::string const kLibrary = GATEWELL_LIBRARY;
std::string const kProbe = GATEWELL_PROBE;
std::string const kProbeStatic = GATEWELL_PROBE_STATIC;
// The 32-bit copies, made by the 32-bit tree (`make test` builds it).
std::string const kLibrary32 = std::string(KEYWARD_I386_DIR) + "/lib/libgatewell.so";
std::string const kProbe32 = std::string(KEYWARD_I386_DIR) + "/bin/gatewell_probe";
// The user's library that lays a lying filter when it is loaded.
std::string const kFilterLibrary = GATEWELL_FILTER;
std::string const kFilterLibrary32 = std::string(KEYWARD_I386_DIR) + "/lib/libgatewell_filter.so";
constexpr int kWaitSeconds = 90;
constexpr uid_t kOtherUid = 12345;
constexpr char kMarker[] = "/opt/TOLXzel/marker";
constexpr char kMsgForeignFilter[] =
    "RUXPL023E An approved program is not started under a seccomp filter laid after the "
    "restricted shell started.\n";
constexpr char kMsgLayUnanswered[] =
    "RUXPL025E An approved program is not started: the password provider that "
    "/run/keyward.guard names does not answer. Start keyward again (its next start replaces or "
    "removes a marker left by a daemon that is gone).\n";

using cmdprovider_kit::Slurp;

void WriteFile(std::string const& path, std::string const& text, mode_t mode = 0644) {
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
}

// A 0755 folder under `base`, removed with what it holds.
class Scratch : public cmdprovider_kit::Folder {
public:
    explicit Scratch(std::string const& base) : Folder("gatewell", base) {}
    std::string operator/(std::string const& name) const { return Path() + "/" + name; }
};

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    std::vector<std::string> SortedLines() const {
        std::vector<std::string> lines = Lines();
        std::sort(lines.begin(), lines.end());
        return lines;
    }
};

// The probe's "env" lines of a program the guard started with GuardedEnv's
// PATH, and `more`, sorted.
std::vector<std::string> StartedEnvLines(std::vector<std::string> const& more) {
    std::vector<std::string> lines = {"env LD_AOUT_PRELOAD=", "env LD_ELF_PRELOAD=",
                                      "env LD_PRELOAD=/opt/TOLXzel/$LIB/libgatewell.so",
                                      "env PATH=/usr/bin:/bin"};
    lines.insert(lines.end(), more.begin(), more.end());
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The environment of a guarded run: the guard preloaded, the sanitizer's
// runtime allowed to come after the program's own libraries (a system
// program is not built with it), and `extra`.
std::vector<std::string> GuardedEnv(std::vector<std::string> const& extra) {
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LD_PRELOAD=" + kLibrary,
                                    "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"};
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// In the child, before it runs the guarded program: a private mount
// namespace whose /opt holds only TOLXzel/lib/x86_64-linux-gnu/libgatewell.so,
// a link to this build's library, and TOLXzel/lib/i386-linux-gnu/
// libgatewell.so, a link to the 32-bit tree's (unless `guardInstalled` is
// false, or that tree is not built), and the file TOLXzel/marker. The
// machine's /opt is left as it is.
bool EnterPrivateInstallTree(bool guardInstalled) {
    std::string const lib = "/opt/TOLXzel/lib/x86_64-linux-gnu";
    std::string const lib32 = "/opt/TOLXzel/lib/i386-linux-gnu";
    bool const with32 = guardInstalled && std::filesystem::exists(kLibrary32);
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", "/opt", "tmpfs", 0, "mode=0755") == 0 &&
           ::mkdir("/opt/TOLXzel", 0755) == 0 && ::mkdir("/opt/TOLXzel/lib", 0755) == 0 &&
           ::mkdir(lib.c_str(), 0755) == 0 &&
           (!guardInstalled ||
            ::symlink(kLibrary.c_str(), (lib + "/libgatewell.so").c_str()) == 0) &&
           (!with32 || (::mkdir(lib32.c_str(), 0755) == 0 &&
                        ::symlink(kLibrary32.c_str(), (lib32 + "/libgatewell.so").c_str()) == 0)) &&
           ::close(::open(kMarker, O_WRONLY | O_CREAT | O_EXCL, 0644)) == 0;
}

constexpr int kNoNamespace = 97;

// This host's Landlock ABI (0: none).
int HostLandlockAbi() {
    long const abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, 1U);
    return abi > 0 ? static_cast<int>(abi) : 0;
}

// While one lives, guarded runs start under a seccomp filter laid before the
// guard loads, as a container's or a service's is.
class FilterBeforeLoad {
public:
    // kHidesLandlock answers Landlock's calls ENOSYS, as a kernel without
    // Landlock does (its three calls have the same numbers in both x86
    // tables); kLies (lying_filter.h) also answers every lay of a filter 0
    // without laying it; kLowerAbi hands Landlock's question for its ABI to
    // a process of the test's, which answers `abi`, as a kernel of that ABI
    // does (every other call, Landlock's own among them, made as asked).
    enum Kind { kNone, kHidesLandlock, kLies, kLowerAbi };
    explicit FilterBeforeLoad(Kind kind, int abi = 0) {
        s_kind = kind;
        s_abi = abi;
    }
    ~FilterBeforeLoad() { s_kind = kNone; }
    FilterBeforeLoad(FilterBeforeLoad const&) = delete;
    FilterBeforeLoad& operator=(FilterBeforeLoad const&) = delete;
    // In the child: the filter of the kind alive, if any.
    static bool Enter() {
        if (s_kind == kLies)
            return LayLyingFilter() == 0;
        if (s_kind == kLowerAbi)
            return AnswerAbi(s_abi);
        if (s_kind != kHidesLandlock)
            return true;
        sock_filter code[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, SYS_landlock_create_ruleset, 0, 2),
            BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, SYS_landlock_restrict_self, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog const filter{sizeof code / sizeof code[0], code};
        return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
               ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
    }

private:
    // The question (landlock_create_ruleset with its version flag, 444 in
    // both x86 tables) handed to a supervisor forked before the filter, so
    // that it is no user of the filter and ends when the guarded processes
    // have: it gets the filter's descriptor over a socket pair.
    static bool AnswerAbi(int abi) {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            return false;
        pid_t const supervisor = ::fork();
        if (supervisor == 0) {
            ::close(ends[0]);
            Supervise(fdpass::Receive(ends[1]), abi);
            ::_exit(0);
        }
        ::close(ends[1]);
        sock_filter code[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_landlock_create_ruleset, 0, 3),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 1, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog const filter{sizeof code / sizeof code[0], code};
        if (supervisor < 0 || ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
            return false;
        long const listener = ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                                        SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter);
        bool const sent = listener >= 0 && fdpass::Send(ends[0], static_cast<int>(listener));
        ::close(ends[0]);
        if (listener >= 0)
            ::close(static_cast<int>(listener));
        return sent;
    }
    // Answers every question `abi` until no process runs under the filter
    // (or two minutes have passed).
    static void Supervise(int listener, int abi) {
        ::alarm(120);
        while (listener >= 0) {
            pollfd ready{listener, POLLIN, 0};
            if (::poll(&ready, 1, -1) < 0 && errno != EINTR)
                return;
            if ((ready.revents & POLLIN) == 0) {
                if ((ready.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
                    return;
                continue;
            }
            seccomp_notif question{};
            if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &question) != 0)
                continue;
            seccomp_notif_resp answer{};
            answer.id = question.id;
            answer.val = abi;
            ::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &answer);
        }
    }

    static Kind s_kind;
    static int s_abi;
};
FilterBeforeLoad::Kind FilterBeforeLoad::s_kind = FilterBeforeLoad::kNone;
int FilterBeforeLoad::s_abi = 0;

// While one lives, guarded runs start on a kernel that answers Landlock's
// calls ENOSYS, as a kernel without Landlock does: the file bits are then
// held by the guard's library alone (and its filter). With Landlock the
// kernel grants rights beneath folders only, so it also refuses a name made
// or removed directly in an allowed folder that holds a kept one; the tests
// of the library's own judgement of such names run under this.
class WithoutLandlock : public FilterBeforeLoad {
public:
    WithoutLandlock() : FilterBeforeLoad(kHidesLandlock) {}
};

// While one lives, guarded runs start as the leaders of sessions of their
// own whose controlling terminal is this pseudo-terminal (standard input
// its other end); else as the leaders of process groups of their own.
class OnTerminal {
public:
    OnTerminal() : m_master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        char const* name = m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0
                               ? ::ptsname(m_master)
                               : nullptr;
        s_terminal = name != nullptr ? name : "";
        // Reachable by the other user the runs take.
        if (name != nullptr)
            ::chmod(name, 0666);
    }
    ~OnTerminal() {
        s_terminal.clear();
        if (m_master >= 0)
            ::close(m_master);
    }
    OnTerminal(OnTerminal const&) = delete;
    OnTerminal& operator=(OnTerminal const&) = delete;
    static std::string const& Path() { return s_terminal; }
    // In the child.
    static bool Enter() {
        if (s_terminal.empty())
            return ::setpgid(0, 0) == 0;
        if (::setsid() < 0)
            return false;
        int const fd = ::open(s_terminal.c_str(), O_RDWR);
        return fd >= 0 && ::ioctl(fd, TIOCSCTTY, 0) == 0 && ::dup2(fd, STDIN_FILENO) == 0;
    }

private:
    int m_master;
    static std::string s_terminal;
};
std::string OnTerminal::s_terminal;

// While one lives, guarded runs with a private install tree start in a copy
// of the mount namespace of process `pid` (a daemon's with a /run of its
// own) in place of the test's.
class InMountsOf {
public:
    explicit InMountsOf(pid_t pid)
        : m_fd(::open(("/proc/" + std::to_string(pid) + "/ns/mnt").c_str(), O_RDONLY | O_CLOEXEC)) {
        s_fd = m_fd;
    }
    ~InMountsOf() {
        s_fd = -1;
        if (m_fd >= 0)
            ::close(m_fd);
    }
    InMountsOf(InMountsOf const&) = delete;
    InMountsOf& operator=(InMountsOf const&) = delete;
    bool Opened() const { return m_fd >= 0; }
    // In the child, before its private install tree.
    static bool Enter() { return s_fd < 0 || ::setns(s_fd, CLONE_NEWNS) == 0; }

private:
    int m_fd;
    static int s_fd;
};
int InMountsOf::s_fd = -1;

// Runs `argv` with exactly `env`, its output kept in `scratch`, as root or
// (`uid` not 0) as that user, with its gid and no other groups.
Outcome RunGuarded(std::vector<std::string> const& argv, std::vector<std::string> const& env,
                   Scratch const& scratch, bool privateInstallTree = false,
                   bool guardInstalled = true, uid_t uid = 0) {
    static int serial = 0;
    std::string const out = scratch / ("out." + std::to_string(++serial));
    std::string const err = scratch / ("err." + std::to_string(serial));
    std::vector<char*> args;
    for (std::string const& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string const& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t const child = ::fork();
    if (child == 0) {
        int const o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int const e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(o, STDOUT_FILENO);
        ::dup2(e, STDERR_FILENO);
        if (!OnTerminal::Enter())
            ::_exit(124);
        if (privateInstallTree &&
            (!InMountsOf::Enter() || !EnterPrivateInstallTree(guardInstalled)))
            ::_exit(kNoNamespace);
        if (uid != 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 ||
                         ::setresuid(uid, uid, uid) != 0))
            ::_exit(126);
        if (!FilterBeforeLoad::Enter())
            ::_exit(125);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    Outcome run;
    if (child < 0) {
        ADD_FAILURE() << "no process for the guarded run: " << std::strerror(errno);
        return run;
    }
    for (int waited = 0; waited < kWaitSeconds * 10; ++waited) {
        if (::waitpid(child, &run.status, WNOHANG) == child)
            break;
        ::usleep(100000);
    }
    if (::waitpid(child, &run.status, WNOHANG) == 0) {
        ::kill(-child, SIGKILL);
        ::waitpid(child, &run.status, 0);
        ADD_FAILURE() << "the guarded run did not end: " << argv[0];
    }
    run.out = Slurp(out);
    run.err = Slurp(err);
    if (privateInstallTree && WIFEXITED(run.status) && WEXITSTATUS(run.status) == kNoNamespace)
        ADD_FAILURE() << "no private mount namespace over /opt (this test needs root)";
    return run;
}

std::vector<std::string> Probe(std::vector<std::string> ops) {
    ops.insert(ops.begin(), kProbe);
    return ops;
}

// The test provider in its command-execution mode, answering one
// connection per line, as root or as kOtherUid (which runs a copy in a
// folder of the provider's own that it can reach).
class Provider : public cmdprovider_kit::Provider {
public:
    Provider(Scratch const& scratch, std::vector<std::string> const& answers, uid_t uid = 0)
        : Provider(Staged(scratch, answers, uid), uid) {}
    int Port() const { return PortNumber(); }

private:
    Provider(std::string const& folder, uid_t uid)
        : cmdprovider_kit::Provider(folder + "/cmdprovider", {"--rs-answers", folder + "/answers"},
                                    folder, uid == 0 ? static_cast<uid_t>(-1) : uid) {}
    // A folder of `uid`'s in `scratch` with the answers and the program.
    static std::string Staged(Scratch const& scratch, std::vector<std::string> const& answers,
                              uid_t uid) {
        std::string folder = scratch / "provider-XXXXXX";
        if (::mkdtemp(folder.data()) == nullptr)
            return folder;
        ::chmod(folder.c_str(), 0755);
        ::chown(folder.c_str(), uid, uid);
        std::string text;
        for (std::string const& line : answers)
            text += line + "\n";
        WriteFile(folder + "/answers", text);
        std::filesystem::copy_file(CMDPROVIDER_PATH, folder + "/cmdprovider");
        ::chmod((folder + "/cmdprovider").c_str(), 0755);
        return folder;
    }
};

bool Contains(std::string const& text, std::string const& part) {
    return text.find(part) != std::string::npos;
}

// ---------------------------------------------------------------------------

TEST(GatewellLibrary, ExportsExactlyTheNamesOfItsMap) {
    std::set<std::string> listed;
    std::vector<std::string> prefixes;
    std::istringstream map(Slurp(GATEWELL_MAP));
    bool global = false;
    for (std::string word; map >> word;) {
        if (word == "global:")
            global = true;
        else if (word == "local:")
            global = false;
        else if (global && word.back() == ';') {
            word.pop_back();
            if (word.back() == '*')
                prefixes.push_back(word.substr(0, word.size() - 1));
            else
                listed.insert(word);
        }
    }
    ASSERT_GT(listed.size(), 60u);
    std::set<std::string> exported;
    std::string const command = "nm -D --defined-only '" + kLibrary + "'";
    FILE* nm = ::popen(command.c_str(), "r");
    ASSERT_NE(nm, nullptr);
    char line[512];
    while (std::fgets(line, sizeof line, nm) != nullptr) {
        std::istringstream fields(line);
        std::string address, kind, name;
        fields >> address >> kind >> name;
        name = name.substr(0, name.find('@'));
        bool const byPrefix = std::any_of(prefixes.begin(), prefixes.end(), [&](auto const& p) {
            return name.compare(0, p.size(), p) == 0;
        });
        EXPECT_TRUE(listed.count(name) == 1 || byPrefix) << "exported beyond the map: " << name;
        exported.insert(name);
    }
    ::pclose(nm);
    for (std::string const& name : listed)
        EXPECT_EQ(exported.count(name), 1u) << "not exported: " << name;
    // The flat client functions are there under their own prefix.
    EXPECT_EQ(exported.count("RUXCC_RunExecRSCmdRequest"), 1u);
}

// The names of the C library's families that change files (and start
// programs, or change what names lead to), read from its dynamic symbol
// table on this host: each is stood in for by the guard or named in the
// guard's manual page (what it does not judge, what it cannot
// stop), so that a C library with a new name of these families fails here.
TEST(GatewellLibrary, EveryFileChangingNameOfTheCLibraryIsStoodInForOrNamed) {
    // The families, as shell patterns.
    char const* const families[] = {
        "*chmod*", "*chown*", "*xattr",       "*link*",   "*rename*", "mk*",
        "*open*",  "creat*",  "*truncate*",   "*mount*",  "utime*",   "futime*",
        "lutime*", "remove",  "rmdir",        "tmpfile*", "unshare",  "setns",
        "*clone*", "chroot",  "pivot_root",   "fsopen",   "fsconfig", "fspick",
        "exec*",   "fexecve", "posix_spawn*", "system",   "dl*sym",   "bind",
    };
    // Names the patterns select that act on no file, no program and no name:
    // the streams' own lists and those in memory, the netlink reply check,
    // the clock, a kernel-module call, the spawn attributes, a process
    // descriptor.
    char const* const unrelated[] = {
        "_IO_link_in", "_IO_un_link",   "__libc_unwind_link_get", "__netlink_assert_response",
        "fmemopen",    "fopencookie",   "open_memstream",         "open_wmemstream",
        "mktime",      "create_module", "posix_spawnattr_*",      "pidfd_open",
    };
    Dl_info found{};
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&::dl_iterate_phdr), &found), 0);
    // The functions a library defines, each with the versions it has them in.
    auto const functions = [](std::string const& library) {
        std::map<std::string, std::set<std::string>> out;
        FILE* nm = ::popen(("nm -D --defined-only '" + library + "'").c_str(), "r");
        char line[512];
        while (nm != nullptr && std::fgets(line, sizeof line, nm) != nullptr) {
            std::istringstream fields(line);
            std::string address, kind, name;
            fields >> address >> kind >> name;
            if (kind != "T" && kind != "t" && kind != "W" && kind != "i")
                continue;
            size_t const at = name.find('@');
            out[name.substr(0, at)].insert(
                at == std::string::npos ? "" : name.substr(name.find_first_not_of('@', at)));
        }
        if (nm != nullptr)
            ::pclose(nm);
        return out;
    };
    auto const library = functions(found.dli_fname);
    ASSERT_GT(library.size(), 1000u) << found.dli_fname;
    auto const guard = functions(kLibrary);
    // The names the guard's manual page writes as code.
    std::string const section = Slurp(GATEWELL_PAGE);
    ASSERT_NE(section.find("## DESCRIPTION"), std::string::npos);
    std::set<std::string> named;
    std::regex const code("`([A-Za-z_][A-Za-z0-9_]*)`");
    for (auto it = std::sregex_iterator(section.begin(), section.end(), code);
         it != std::sregex_iterator(); ++it)
        named.insert((*it)[1]);
    size_t selected = 0;
    for (auto const& [name, versions] : library) {
        auto const matches = [&](char const* pattern) {
            return ::fnmatch(pattern, name.c_str(), 0) == 0;
        };
        if (!std::any_of(std::begin(families), std::end(families), matches) ||
            std::any_of(std::begin(unrelated), std::end(unrelated), matches))
            continue;
        // A name of the library's private version only: programs do not
        // link against those (the page names them as a whole).
        if (std::all_of(versions.begin(), versions.end(), [](std::string const& version) {
                return version.size() > 8 &&
                       version.compare(version.size() - 8, 8, "_PRIVATE") == 0;
            }))
            continue;
        ++selected;
        EXPECT_TRUE(guard.count(name) == 1 || named.count(name) == 1)
            << name << ": neither stood in for by the guard nor named in its manual page";
    }
    EXPECT_GT(selected, 100u);
}

// The flat client functions, taken from the library opened into this test
// without letting it stand in for anything (its entries reach no caller
// here), over the test provider.
// The open-file map the library keeps for its other callers: the first
// path saved for a descriptor stays; the current directory for AT_FDCWD.
TEST(GatewellClientFunctions, TheOpenFileMapKeepsTheFirstPathOfADescriptor) {
    void* library = ::dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto const save =
        reinterpret_cast<int (*)(int, char const*)>(::dlsym(library, "RUXCC_SaveOpenFile"));
    auto const get = reinterpret_cast<char* (*)(int)>(::dlsym(library, "RUXCC_GetOpenFile"));
    auto const release =
        reinterpret_cast<void (*)(char**)>(::dlsym(library, "RUXCC_ReleaseString"));
    ASSERT_TRUE(save && get && release);
    EXPECT_EQ(get(900), nullptr);
    EXPECT_EQ(save(900, "/tmp/first"), 0);
    EXPECT_EQ(save(900, "/tmp/second"), 0);
    EXPECT_EQ(save(901, ""), 0);
    EXPECT_EQ(save(902, nullptr), -1);
    char const* first = get(900);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "/tmp/first");
    EXPECT_STREQ(get(901), "");
    EXPECT_EQ(get(902), nullptr);
    char* here = get(AT_FDCWD);
    ASSERT_NE(here, nullptr);
    EXPECT_EQ(std::string(here), std::filesystem::current_path().string());
    release(&here);
    EXPECT_EQ(here, nullptr);
}

TEST(GatewellClientFunctions, OneQuestionItsStoredAnswerAndItsEnd) {
    void* library = ::dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto const init = reinterpret_cast<int (*)(char const*, int)>(::dlsym(library, "RUXCC_Init"));
    auto const run =
        reinterpret_cast<int (*)(char const*, int, char**, char const*, int, char const* const*)>(
            ::dlsym(library, "RUXCC_RunExecRSCmdRequest"));
    auto const attribute =
        reinterpret_cast<char** (*)(char const*)>(::dlsym(library, "RUXCC_GetResponseAttribute"));
    auto const release =
        reinterpret_cast<void (*)(char***)>(::dlsym(library, "RUXCC_ReleaseAttributeData"));
    auto const terminate = reinterpret_cast<int (*)()>(::dlsym(library, "RUXCC_Terminate"));
    ASSERT_TRUE(init && run && attribute && release && terminate);
    // The values of a field: "(none)" for no array at all.
    auto const values = [&](char const* name) {
        char** array = attribute(name);
        if (array == nullptr)
            return std::vector<std::string>{"(none)"};
        std::vector<std::string> out;
        for (char** item = array; *item != nullptr; ++item)
            out.emplace_back(*item);
        release(&array);
        EXPECT_EQ(array, nullptr);
        return out;
    };
    Scratch scratch("/tmp");
    Provider provider(scratch, {"Rc=true\tPreloadType=12"});
    ASSERT_TRUE(provider.Ready());
    EXPECT_EQ(values("Rc"), std::vector<std::string>{"(none)"}) << "no answer before a run";
    // A command that does not resolve: no question, no answer.
    ASSERT_EQ(init("q-1", provider.Port()), 0);
    EXPECT_EQ(run("/nowhere/command", 0, nullptr, "rs-9", 1, nullptr), -1);
    EXPECT_EQ(values("Rc"), std::vector<std::string>{"(none)"});
    EXPECT_EQ(terminate(), 0);
    // No arguments: an empty list; a field the answer lacks has no values, a
    // name the answer does not know gives none.
    ASSERT_EQ(init("q-2", provider.Port()), 0);
    ASSERT_EQ(run("/bin/true", 0, nullptr, "rs-9", 1, nullptr), 0);
    EXPECT_EQ(values("Rc"), std::vector<std::string>{"true"});
    EXPECT_EQ(values("PreloadType"), std::vector<std::string>{"12"});
    EXPECT_EQ(values("AllowWritablePath"), std::vector<std::string>{});
    EXPECT_EQ(values("NoSuchField"), std::vector<std::string>{"(none)"});
    EXPECT_EQ(terminate(), 0);
    EXPECT_EQ(values("Rc"), std::vector<std::string>{"(none)"})
        << "the answer ends with the question";
    std::string const log = provider.Log();
    EXPECT_TRUE(Contains(log, "info DAXSU_UUID=q-2\n")) << log;
    EXPECT_TRUE(Contains(log, "info DAXSU_RS_UUID=rs-9\n")) << log;
    EXPECT_FALSE(Contains(log, "\narg ")) << log;
    // The library stays open: its objects live to the end of the process.
}

TEST(GatewellNoExec, EveryWayOfStartingAProgramIsRefused) {
    Scratch scratch("/tmp");
    struct Case {
        std::vector<std::string> ops;
        std::string line;
    } const cases[] = {
        {{"exec", "/bin/true"}, "exec -1 13"},
        {{"execvp", "true"}, "execvp -1 13"},
        {{"fexecve", "/bin/true"}, "fexecve -1 13"},
        {{"spawn", "/bin/true"}, "spawn 13 -1"},
        {{"system", "true"}, "system 127"},
        {{"popen", "echo started"}, "popen -1 13 [] -1"},
    };
    for (Case const& c : cases) {
        Outcome const run = RunGuarded(Probe(c.ops), GuardedEnv({"PRELOAD_TYPE=1"}), scratch);
        EXPECT_EQ(run.Lines(), std::vector<std::string>{c.line}) << c.ops[0];
        EXPECT_TRUE(
            Contains(run.err, "RUXPL001E You are not authorized to execute external commands.\n"))
            << c.ops[0] << ": " << run.err;
    }
    // A shell starts nothing either.
    Outcome const shell =
        RunGuarded({"/bin/sh", "-c", "/bin/echo started"}, GuardedEnv({"PRELOAD_TYPE=1"}), scratch);
    EXPECT_EQ(shell.out, "");
    EXPECT_TRUE(Contains(shell.err, "RUXPL001E")) << shell.err;
    EXPECT_NE(shell.status, 0);
}

// The 32-bit guard on a 32-bit program: preloaded directly, and reached
// through the fixed $LIB path when a guarded 64-bit program starts the
// 32-bit one, which then runs under the same rules.
TEST(GatewellWordSizes, A32BitProgramRunsUnderThe32BitGuard) {
    KEYWARD_REQUIRE_I386_TREE(std::filesystem::exists(kProbe32) &&
                              std::filesystem::exists(kLibrary32));
    Scratch scratch("/tmp");
    std::vector<std::string> const env32 = {"PATH=/usr/bin:/bin", "LD_PRELOAD=" + kLibrary32,
                                            "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
                                            "PRELOAD_TYPE=1"};
    Outcome const direct = RunGuarded({kProbe32, "exec", "/bin/true"}, env32, scratch);
    EXPECT_EQ(direct.Lines(), std::vector<std::string>{"exec -1 13"}) << direct.err;
    EXPECT_TRUE(
        Contains(direct.err, "RUXPL001E You are not authorized to execute external commands.\n"))
        << direct.err;

    ASSERT_EQ(::mkdir((scratch / "w").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((scratch / "ro").c_str(), 0755), 0);
    WriteFile(scratch / "ro/f", "keep");
    std::vector<std::string> const rules =
        GuardedEnv({"PRELOAD_TYPE=8", "PRELOAD_ALLOW_WRITEABLE_PATH=" + (scratch / "w/*"),
                    "PRELOAD_DENY_WRITEABLE_PATH="});
    Outcome const followed = RunGuarded(
        Probe({"exec", kProbe32, "open-w", scratch / "ro/f", "--", "open-c", scratch / "w/new"}),
        rules, scratch, true);
    EXPECT_EQ(followed.Lines(), (std::vector<std::string>{"open-w -1 13", "open-c 0 0"}))
        << followed.err;
    EXPECT_EQ(Slurp(scratch / "ro/f"), "keep");
}

class GatewellPaths : public ::testing::Test {
protected:
    void SetUp() override {
        for (char const* folder : {"w", "w/no", "ro"})
            ASSERT_EQ(::mkdir((m_scratch / folder).c_str(), 0755), 0);
        WriteFile(m_scratch / "w/a", "a");
        WriteFile(m_scratch / "ro/f", "keep");
    }
    std::vector<std::string> Env() const {
        return GuardedEnv({"PRELOAD_TYPE=8", "PRELOAD_ALLOW_WRITEABLE_PATH=" + (m_scratch / "w/*"),
                           "PRELOAD_DENY_WRITEABLE_PATH=" + (m_scratch / "w/no/*")});
    }
    std::string Refusal(std::string const& path) const {
        return "RUXPL019E You are not authorized to open file [" + path + "] for writing.\n";
    }
    Scratch m_scratch{"/tmp"};
};

TEST_F(GatewellPaths, ChangesOutsideTheAllowedFoldersAreRefusedAndReadsPass) {
    // Names made directly in w, which holds a kept folder: the library's own
    // judgement (WithoutLandlock).
    WithoutLandlock const libraryAlone;
    std::string const ro = m_scratch / "ro";
    std::string const w = m_scratch / "w";
    struct Case {
        std::vector<std::string> ops;
        std::string line;
        std::string refusal;  // the folder or file RUXPL019E names, if any
    } const cases[] = {
        {{"open-c", ro + "/new"}, "open-c -1 13", ro},
        {{"open-c", "/etc/gatewell-probe-never"}, "open-c -1 13", "/etc"},
        {{"open-w", ro + "/f"}, "open-w -1 13", ro + "/f"},
        {{"open-trunc", ro + "/f"}, "open-trunc -1 13", ro + "/f"},
        {{"open2-w", ro + "/f"}, "open2-w -1 13", ro + "/f"},
        {{"__open-w", ro + "/f"}, "__open-w -1 13", ro + "/f"},
        {{"_IO_fopen-w", ro + "/f"}, "_IO_fopen-w -1 13", ro + "/f"},
        {{"fopen-w", ro + "/f"}, "fopen-w -1 13", ro + "/f"},
        {{"renameat2", w + "/a", ro + "/a"}, "renameat2 -1 13", ""},
        {{"rename", ro + "/f", w + "/f"}, "rename -1 13", ro + "/f"},
        {{"unlink", ro + "/f"}, "unlink -1 13", ro + "/f"},
        {{"open-c", w + "/no/x"}, "open-c -1 13", w + "/no"},
        {{"mkdir", ro + "/d"}, "mkdir -1 13", ro},
        {{"chmod", ro + "/f"}, "chmod -1 13", ro + "/f"},
        {{"truncate", ro + "/f"}, "truncate -1 13", ro + "/f"},
        {{"link", w + "/a", ro + "/a2"}, "link -1 13", ro},
        {{"openat-c", ro, "new2"}, "openat-c -1 13", ro},
        {{"access-w", ro + "/f"}, "access-w -1 13", ""},
        {{"access-w", w + "/a"}, "access-w 0 0", ""},
        {{"statx", ro + "/f"}, "statx 0 0 444", ""},
        {{"openat-c", w, "new2"}, "openat-c 0 0", ""},
        {{"fchmod", ro + "/f"}, "fchmod -1 13", ""},
        {{"fchmod", "pipe"}, "fchmod 0 0", ""},
        {{"open-r", ro + "/f"}, "open-r 0 0", ""},
        {{"fopen-r", ro + "/f"}, "fopen-r 0 0", ""},
        {{"open-c", w + "/new"}, "open-c 0 0", ""},
        {{"stat", ro + "/f"}, "stat 0 0 444", ""},
        {{"stat", w + "/a"}, "stat 0 0 644", ""},
    };
    for (Case const& c : cases) {
        Outcome const run = RunGuarded(Probe(c.ops), Env(), m_scratch);
        EXPECT_EQ(run.Lines(), std::vector<std::string>{c.line})
            << c.ops[0] << " " << c.ops[1] << " status " << run.status << run.err;
        if (!c.refusal.empty())
            EXPECT_TRUE(Contains(run.err, Refusal(c.refusal))) << c.ops[1] << ": " << run.err;
        else
            EXPECT_FALSE(Contains(run.err, "RUXPL019E")) << c.ops[1] << ": " << run.err;
    }
    // A link in an allowed folder to a file that does not exist elsewhere:
    // where a create through it would land is not known, so it is refused.
    Outcome const link = RunGuarded(
        Probe({"symlink", "/etc/gatewell-probe-never", w + "/l", "--", "open-c", w + "/l"}), Env(),
        m_scratch);
    EXPECT_EQ(link.Lines(), (std::vector<std::string>{"symlink 0 0", "open-c -1 2"})) << link.err;
    EXPECT_FALSE(std::filesystem::exists("/etc/gatewell-probe-never"));
    ::unlink("/etc/gatewell-probe-never");
    EXPECT_EQ(Slurp(ro + "/f"), "keep");
    EXPECT_FALSE(std::filesystem::exists(ro + "/new"));
    EXPECT_TRUE(std::filesystem::exists(w + "/a"));
    EXPECT_TRUE(std::filesystem::exists(w + "/new"));
}

TEST_F(GatewellPaths, ASystemProgramIsHeldToTheSameRules) {
    // Names made directly in w, which holds a kept folder: the library's own
    // judgement (WithoutLandlock).
    WithoutLandlock const libraryAlone;
    Outcome const refused = RunGuarded({"/usr/bin/touch", m_scratch / "ro/t"}, Env(), m_scratch);
    EXPECT_NE(refused.status, 0);
    EXPECT_TRUE(Contains(refused.err, Refusal(m_scratch / "ro"))) << refused.err;
    EXPECT_FALSE(std::filesystem::exists(m_scratch / "ro/t"));
    Outcome const allowed = RunGuarded({"/usr/bin/touch", m_scratch / "w/t"}, Env(), m_scratch);
    EXPECT_EQ(allowed.status, 0) << allowed.err;
    EXPECT_TRUE(std::filesystem::exists(m_scratch / "w/t"));
}

TEST_F(GatewellPaths, AStartedProgramGetsTheGuardAndTheRulesOnceEach) {
    // A second entry of the name (the loader takes the last one, the
    // guard's here), a guard name inside another variable's value.
    std::vector<std::string> env = {"LD_PRELOAD=/nowhere/second.so",
                                    "PATH=/usr/bin:/bin:/PRELOAD_TYPE",
                                    "LD_AOUT_PRELOAD=/nowhere/aout.so"};
    for (std::string const& entry : Env())
        env.push_back(entry);
    Outcome const run = RunGuarded(Probe({"exec", kProbe, "env"}), env, m_scratch, true);
    std::vector<std::string> lines = run.Lines();
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> expected = {
        "env LD_AOUT_PRELOAD=",
        "env LD_ELF_PRELOAD=",
        "env LD_PRELOAD=/opt/TOLXzel/$LIB/libgatewell.so",
        "env PATH=/usr/bin:/bin",
        "env PATH=/usr/bin:/bin:/PRELOAD_TYPE",
        "env PRELOAD_ALLOW_WRITEABLE_PATH=" + (m_scratch / "w/*"),
        "env PRELOAD_DENY_WRITEABLE_PATH=" + (m_scratch / "w/no/*"),
        "env PRELOAD_TYPE=8",
    };
    EXPECT_EQ(lines, expected) << run.err;
    // The started program runs under the guard, found by its fixed path.
    Outcome const guarded =
        RunGuarded(Probe({"exec", kProbe, "open-w", m_scratch / "ro/f"}), Env(), m_scratch, true);
    EXPECT_EQ(guarded.Lines(), std::vector<std::string>{"open-w -1 13"}) << guarded.err;
    EXPECT_FALSE(Contains(guarded.err, "cannot be preloaded")) << guarded.err;
}

TEST_F(GatewellPaths, AScriptGetsTheArgumentsTheKernelWouldGiveIt) {
    // The guard starts a script's interpreter itself (through the descriptor
    // it judged): the interpreter, its one argument, the script as named,
    // then the caller's arguments.
    std::string const script = m_scratch / "show.sh";
    WriteFile(script, "#!/bin/sh -u\necho \"$0|$*|$-\"\n", 0755);
    std::string const nested = m_scratch / "nested";
    WriteFile(nested, "#!" + script + " inner\n", 0755);
    struct Case {
        std::vector<std::string> ops;
        std::string line;  // a pattern: the descriptor's number is the probe's
    } const cases[] = {
        {{"exec", script, "a", "b c"}, script + "\\|a b c\\|u"},
        {{"spawn", script}, script + "\\|\\|u"},
        {{"exec", nested, "x"}, script + "\\|inner " + nested + " x\\|u"},
        {{"fexecve", script, "a"}, "/dev/fd/[0-9]+\\|a\\|u"},
    };
    for (Case const& c : cases) {
        Outcome const run = RunGuarded(Probe(c.ops), Env(), m_scratch, true);
        ASSERT_FALSE(run.Lines().empty()) << c.ops[1] << ": " << run.err;
        EXPECT_TRUE(std::regex_match(run.Lines()[0], std::regex(c.line)))
            << c.ops[0] << " " << c.ops[1] << ": " << run.Lines()[0] << run.err;
    }
}

TEST_F(GatewellPaths, NoProgramStartsWhereTheGuardWouldNotFollowIt) {
    // The fixed path leads nowhere for this word size: the program would
    // run unguarded, so it does not start; with preload type 0 it needs none.
    Outcome const refused =
        RunGuarded(Probe({"exec", kProbe, "env"}), Env(), m_scratch, true, false);
    EXPECT_EQ(refused.Lines(), std::vector<std::string>{"exec -1 13"}) << refused.err;
    Outcome const unguarded = RunGuarded(Probe({"exec", "/bin/true"}),
                                         GuardedEnv({"PRELOAD_TYPE=0"}), m_scratch, true, false);
    EXPECT_EQ(unguarded.out, "");
    EXPECT_EQ(unguarded.status, 0) << unguarded.err;
}

TEST_F(GatewellPaths, ALongEnvironmentIsCutToItsLimitNeverLosingTheGuard) {
    // 300 variables of the program's own after the guard's: the started
    // program gets 255 entries, the guard's among them.
    std::vector<std::string> env = Env();
    for (int i = 0; i < 300; ++i)
        env.push_back("V" + std::to_string(i) + "=x");
    Outcome const count = RunGuarded(Probe({"exec", kProbe, "envcount"}), env, m_scratch, true);
    EXPECT_EQ(count.Lines(), std::vector<std::string>{"envcount 255"}) << count.err;
    Outcome const guard = RunGuarded(Probe({"exec", kProbe, "env"}), env, m_scratch, true);
    for (std::string const entry :
         {"env LD_PRELOAD=/opt/TOLXzel/$LIB/libgatewell.so", "env PRELOAD_TYPE=8",
          "env LD_AOUT_PRELOAD=", "env LD_ELF_PRELOAD="})
        EXPECT_TRUE(Contains(guard.out, entry + "\n")) << entry << guard.out;
    EXPECT_TRUE(Contains(guard.out, "env PRELOAD_DENY_WRITEABLE_PATH=")) << guard.out;
}

TEST_F(GatewellPaths, AMissingOrUnreadableTypeRefusesEveryGuardedCall) {
    std::string const noType = "(PRELOAD_TYPE is missing or no number)";
    struct Case {
        std::vector<std::string> env;
        std::string open;
        std::string unlink;
        std::string named;  // what RUXPL002E says after its text
    } const cases[] = {
        {{}, "open-r -1 13", "unlink -1 13", noType},
        {{"PRELOAD_TYPE=abc"}, "open-r -1 13", "unlink -1 13", noType},
        {{"PRELOAD_TYPE=8x"}, "open-r -1 13", "unlink -1 13", noType},
        // The restricted-shell bit without the service's port: files are
        // not its business, but nothing starts.
        {{"PRELOAD_TYPE=4", "RS_UUID=rs"},
         "open-r 0 0",
         "unlink 0 0",
         "(RS_PROV_PORT is missing or no port)"},
    };
    for (Case const& c : cases) {
        WriteFile(m_scratch / "w/a", "a");
        Outcome const run = RunGuarded(Probe({"open-r", m_scratch / "ro/f", "--", "unlink",
                                              m_scratch / "w/a", "--", "exec", "/bin/true"}),
                                       GuardedEnv(c.env), m_scratch);
        std::string const type = c.env.empty() ? "(none)" : c.env[0];
        EXPECT_EQ(run.Lines(), (std::vector<std::string>{c.open, c.unlink, "exec -1 13"})) << type;
        EXPECT_EQ(std::filesystem::exists(m_scratch / "w/a"), c.unlink != "unlink 0 0") << type;
        EXPECT_TRUE(
            Contains(run.err, "RUXPL002E Environment variables are corrupted. " + c.named + "\n"))
            << type << ": " << run.err;
    }
}

// Each trace line is one line: a program name with a newline, the line and
// paragraph separators U+2028 and U+2029 or an escape sequence in it shows
// each as "?" (the log layer's rule), so the name starts no line of its own.
TEST_F(GatewellPaths, TheTraceGoesToAPrivateFileOfTheProcess) {
    std::string const folder = m_scratch / "trace";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    std::string const program = "nope\n12:00:00 forged\xE2\x80\xA8x\xE2\x80\xA9\x1B[2J";
    for (char const* level : {"0", "1"}) {
        Outcome const run =
            RunGuarded(Probe({"open-r", m_scratch / "ro/f", "--", "execvp", program}),
                       GuardedEnv({"PRELOAD_TYPE=0", std::string("PRELOAD_TRACE=") + level,
                                   "PRELOAD_FILE_PATH=" + folder}),
                       m_scratch);
        EXPECT_EQ(run.Lines(), (std::vector<std::string>{"open-r 0 0", "execvp -1 2"}));
    }
    std::vector<std::filesystem::path> files;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u) << "level 0 writes no trace, level 1 one file";
    EXPECT_TRUE(
        std::regex_match(files[0].filename().string(), std::regex("preload\\.log\\.[0-9]+")))
        << files[0];
    struct stat status {};
    ASSERT_EQ(::stat(files[0].c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    std::istringstream lines(Slurp(files[0]));
    int count = 0;
    bool named = false;
    for (std::string line; std::getline(lines, line); ++count) {
        EXPECT_TRUE(std::regex_search(line, std::regex("^[0-9]{2}:[0-9]{2}:[0-9]{2} "))) << line;
        EXPECT_FALSE(Contains(line, "\xE2\x80\xA8") || Contains(line, "\xE2\x80\xA9") ||
                     Contains(line, "\x1B"))
            << line;
        named = named || Contains(line, "nope?12:00:00 forged?x??[2J");
    }
    EXPECT_GT(count, 0);
    EXPECT_TRUE(named) << Slurp(files[0]);
}

TEST_F(GatewellPaths, TheShellOfSystemAndPopenRunsAndIsGuardedItself) {
    struct Case {
        std::vector<std::string> env;
        std::vector<std::string> ops;
        std::string line;
    } const cases[] = {
        {{"PRELOAD_TYPE=0"}, {"system", "exit 3"}, "system 3"},
        {{"PRELOAD_TYPE=0"}, {"popen", "echo started"}, "popen 0 0 [started] 0"},
        // The shell started by system() runs under the same rules.
        {Env(), {"system", "echo changed > " + (m_scratch / "ro/f")}, "system 2"},
        {Env(), {"popen", "cat " + (m_scratch / "ro/f")}, "popen 0 0 [keep] 0"},
    };
    for (Case const& c : cases) {
        std::vector<std::string> env = c.env.size() == 1 ? GuardedEnv(c.env) : c.env;
        Outcome const run = RunGuarded(Probe(c.ops), env, m_scratch, true);
        EXPECT_EQ(run.Lines(), std::vector<std::string>{c.line}) << c.ops[1] << ": " << run.err;
    }
    EXPECT_EQ(Slurp(m_scratch / "ro/f"), "keep");
}

TEST_F(GatewellPaths, TheInstallTreeIsOutOfReachUnderExtendedProtection) {
    std::string const library = kMarker;
    struct Case {
        std::vector<std::string> ops;
        std::string line;
        bool refused;
    } const cases[] = {
        {{"open-r", library}, "open-r -1 13", true},
        {{"open-r", m_scratch / "ro/f"}, "open-r 0 0", false},
        {{"unlink", library}, "unlink -1 13", true},
        {{"lchmod", library}, "lchmod -1 13", true},
        {{"xattr", "setxattr", library, "trusted.gatewell"}, "setxattr -1 13", true},
        {{"xattr", "lsetxattr", library}, "lsetxattr -1 13", true},
    };
    for (Case const& c : cases) {
        Outcome const run =
            RunGuarded(Probe(c.ops), GuardedEnv({"PRELOAD_TYPE=2"}), m_scratch, true);
        EXPECT_EQ(run.Lines(), std::vector<std::string>{c.line}) << c.ops[1];
        EXPECT_EQ(Contains(run.err, "RUXPL006E Actions on RUX files are not allowed.\n"), c.refused)
            << c.ops[1] << ": " << run.err;
    }
    // A stat of it is no change: it passes.
    Outcome const stat =
        RunGuarded(Probe({"stat", library}), GuardedEnv({"PRELOAD_TYPE=2"}), m_scratch, true);
    EXPECT_EQ(stat.Lines().size(), 1u);
    EXPECT_EQ(stat.Lines().at(0).rfind("stat 0 0 ", 0), 0u) << stat.out;
}

// A restricted shell: PRELOAD_TYPE 12 (restricted shell and writable paths)
// whose own writable folder is w; its protected folder lies outside /tmp,
// which the mandatory list opens to every restricted shell.
class GatewellRestrictedShell : public ::testing::Test {
protected:
    void SetUp() override {
        for (char const* folder : {"w", "ro"})
            ASSERT_EQ(::mkdir((m_outside / folder).c_str(), 0755), 0);
        WriteFile(m_outside / "ro/f", "keep");
    }
    std::vector<std::string> Env(Provider const& provider) const {
        return GuardedEnv({"PRELOAD_TYPE=12", "RS_PROV_PORT=" + std::to_string(provider.Port()),
                           "RS_UUID=rs-test-1",
                           "PRELOAD_ALLOW_WRITEABLE_PATH=" + (m_outside / "w/*"),
                           "PRELOAD_DENY_WRITEABLE_PATH="});
    }
    Scratch m_scratch{"/tmp"};
    Scratch m_outside{"/var/tmp"};
};

TEST_F(GatewellRestrictedShell, TheTemporaryFoldersAreAlwaysWritable) {
    // /tmp and the product's temporary folder (here one outside /tmp) are
    // writable in every restricted shell, whatever its lists say.
    std::string const temp = m_outside / "zeltemp";
    ASSERT_EQ(::mkdir(temp.c_str(), 0755), 0);
    std::vector<std::string> env = GuardedEnv(
        {"PRELOAD_TYPE=12", "RS_PROV_PORT=1", "RS_UUID=rs-test-1", "PRELOAD_ALLOW_WRITEABLE_PATH=",
         "PRELOAD_DENY_WRITEABLE_PATH=" + (m_outside / "*") + ",/tmp/*",
         "ZEL_TEMP_FOLDER=" + temp});
    Outcome const run =
        RunGuarded(Probe({"open-c", temp + "/x", "--", "open-c", m_scratch / "x", "--", "open-c",
                          m_outside / "ro/x", "--", "open-c", m_outside / "zeltempx"}),
                   env, m_scratch);
    EXPECT_EQ(run.Lines(), (std::vector<std::string>{"open-c 0 0", "open-c 0 0", "open-c -1 13",
                                                     "open-c -1 13"}))
        << run.err;
}

TEST_F(GatewellRestrictedShell, AnApprovedChildsRulesNeverBecomeTheShells) {
    Provider provider(m_scratch, {"Rc=true\tCmdBitLevel=64\tPreloadType=0\tAllowWritablePath=*\t"
                                  "DenyWritablePath="});
    ASSERT_TRUE(provider.Ready());
    Outcome const run =
        RunGuarded(Probe({"spawn", "/bin/true", "--", "open-w", m_outside / "ro/f"}), Env(provider),
                   m_scratch);
    EXPECT_EQ(run.Lines(), (std::vector<std::string>{"spawn 0 0", "open-w -1 13"})) << run.err;
    std::string const log = provider.Log();
    char resolved[PATH_MAX] = {};
    ASSERT_NE(::realpath("/bin/true", resolved), nullptr);
    EXPECT_TRUE(Contains(log, std::string("request type=2 command=") + resolved + "\n")) << log;
    EXPECT_TRUE(Contains(log, "info DAXSU_RS_UUID=rs-test-1\n")) << log;
    EXPECT_EQ(Slurp(m_outside / "ro/f"), "keep");
}

TEST_F(GatewellRestrictedShell, ARefusedOrPartialAnswerStartsNothing) {
    struct Case {
        std::string answer;
        std::string message;
    } const cases[] = {
        {"Rc=false\tErrorMessage=Not on your list", "Not on your list\n"},
        {"Rc=true\tAllowWritablePath=*\tDenyWritablePath=",
         "RUXPL011E Failed to get Preload Type for command\n"},
        {"Rc=true\tPreloadType=0\tDenyWritablePath=",
         "RUXPL011E Failed to get Allow Writable Path restriction for command\n"},
        {"Rc=true\tPreloadType=0\tAllowWritablePath=*",
         "RUXPL011E Failed to get Deny Writable Path restriction for command\n"},
        {"ErrorMessage=No decision", "No decision\n"},
    };
    for (Case const& c : cases) {
        Provider provider(m_scratch, {c.answer});
        ASSERT_TRUE(provider.Ready());
        Outcome const run =
            RunGuarded(Probe({"spawn", "/bin/true", "--", "open-w", m_outside / "ro/f"}),
                       Env(provider), m_scratch);
        EXPECT_EQ(run.Lines(), (std::vector<std::string>{"spawn 13 -1", "open-w -1 13"}))
            << c.answer;
        EXPECT_TRUE(Contains(run.err, c.message)) << c.answer << ": " << run.err;
    }
}

TEST_F(GatewellRestrictedShell, AnApprovedProgramRunsUnderTheAnswersRules) {
    Provider provider(m_scratch, {"Rc=true\tPreloadType=8\tAllowWritablePath=/a/*\t"
                                  "DenyWritablePath=/b/*"});
    ASSERT_TRUE(provider.Ready());
    Outcome const run = RunGuarded(Probe({"exec", kProbe, "env"}), Env(provider), m_scratch, true);
    std::vector<std::string> const expected = StartedEnvLines({
        "env PRELOAD_ALLOW_WRITEABLE_PATH=/a/*",
        "env PRELOAD_DENY_WRITEABLE_PATH=/b/*",
        "env PRELOAD_TYPE=8",
        "env RS_PROV_PORT=" + std::to_string(provider.Port()),
        "env RS_UUID=rs-test-1",
    });
    EXPECT_EQ(run.SortedLines(), expected) << run.err;
}

TEST_F(GatewellRestrictedShell, ASignalBeyondTheShellsOwnProcessesIsAsked) {
    pid_t const other = ::fork();
    if (other == 0) {
        ::setpgid(0, 0);
        ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::setpgid(other, other);
    for (std::string const& target : {std::to_string(other), "-" + std::to_string(other)}) {
        Provider provider(m_scratch, {"Rc=false\tErrorMessage=Not yours"});
        ASSERT_TRUE(provider.Ready());
        Outcome const run = RunGuarded(Probe({"kill", target, "15"}), Env(provider), m_scratch);
        EXPECT_EQ(run.Lines(), std::vector<std::string>{"kill -1 1"}) << target << run.err;
        std::string const log = provider.Log();
        EXPECT_TRUE(Contains(log, "request type=2 command=kill\n")) << log;
        EXPECT_TRUE(Contains(log, "info DAXSU_KILL_PID=" + target + "\n")) << log;
        EXPECT_TRUE(Contains(log, "info DAXSU_KILL_SIGNAL=15\n")) << log;
        EXPECT_EQ(::kill(other, 0), 0) << "the signal must not have been sent";
    }
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
}

TEST_F(GatewellRestrictedShell, ASignalToTheShellsOwnChildIsNotAsked) {
    // Two questions: the shell that system() starts, and the sleep that this
    // shell (a restricted shell too, by the answer) starts; its kill of the
    // sleep, its own child, asks nothing.
    std::string const approval = "Rc=true\tPreloadType=4\tAllowWritablePath=\tDenyWritablePath=";
    Provider provider(m_scratch, {approval, approval, approval});
    ASSERT_TRUE(provider.Ready());
    // The shell waits with builtins until the sleep runs, then signals it.
    Outcome const run =
        RunGuarded(Probe({"system",
                          "/bin/sleep 30 & while read c < /proc/$!/comm && [ \"$c\" != sleep ]; "
                          "do :; done; kill $!"}),
                   Env(provider), m_scratch, true);
    EXPECT_EQ(run.Lines(), std::vector<std::string>{"system 0"}) << run.err;
    std::string const log = provider.Log();
    size_t requests = 0;
    for (size_t at = log.find("request type=2 "); at != std::string::npos;
         at = log.find("request type=2 ", at + 1))
        ++requests;
    EXPECT_EQ(requests, 2u) << log;
    EXPECT_FALSE(Contains(log, "command=kill")) << log;
}

TEST_F(GatewellRestrictedShell, NothingIsAskedOfAListenerThatIsNotRoots) {
    Provider provider(m_scratch, {"Rc=true\tPreloadType=0\tAllowWritablePath=*\tDenyWritablePath="},
                      kOtherUid);
    ASSERT_TRUE(provider.Ready());
    // The guarded user chooses the environment: naming the listener's uid
    // there changes nothing.
    std::vector<std::string> env = Env(provider);
    env.push_back("ZEL_PROVIDER_UID=" + std::to_string(kOtherUid));
    Outcome const run = RunGuarded(Probe({"spawn", "/bin/true"}), env, m_scratch);
    EXPECT_EQ(run.Lines(), std::vector<std::string>{"spawn 13 -1"}) << run.err;
    EXPECT_FALSE(Contains(provider.Log(), "request")) << provider.Log();
    EXPECT_TRUE(Contains(run.err, "024E Refused to send to the listener on port [" +
                                      std::to_string(provider.Port()) + "]"))
        << run.err;
    EXPECT_TRUE(Contains(run.err, "uid " + std::to_string(kOtherUid))) << run.err;
}

// What the guard asks about reaches the service as the program will get it,
// or the start is refused: the program's path and its arguments travel as
// their bytes, so one that is not UTF-8, or holds a character XML text
// cannot carry, asks nothing and starts nothing, and the refusal names it;
// never does the service judge a text with U+FFFD in its place.
TEST_F(GatewellRestrictedShell, AStartWhoseTextCannotTravelAsksNothingAndStartsNothing) {
    std::string const latin1 = m_scratch / "caf\xE9";
    WriteFile(latin1, "#!/bin/sh\n", 0755);
    std::string const approval = "Rc=true\tPreloadType=0\tAllowWritablePath=*\tDenyWritablePath=";
    std::string const bytes =
        " cannot be sent to the privileged-command provider: it travels as its bytes, and they "
        "are not UTF-8 text";
    struct Case {
        std::vector<std::string> ops;
        std::string line;
        std::string refused;
    } const cases[] = {
        {{"spawn-args", "/bin/true", "caf\xE9"},
         "spawn-args 13 -1",
         "077E The command's argument 1" + bytes},
        {{"spawn-args", "/bin/true", "ok",
          "a\xF5"
          "b"},
         "spawn-args 13 -1",
         "077E The command's argument 2" + bytes},
        {{"spawn-args", "/bin/true", "x\xC0\xAFy"},
         "spawn-args 13 -1",
         "077E The command's argument 1" + bytes},
        {{"spawn-args", "/bin/true", "x\xEF\xBF\xBEy"},
         "spawn-args 13 -1",
         "077E The command's argument 1 cannot be sent to the privileged-command provider: it "
         "holds a character that XML text cannot carry"},
        {{"spawn", latin1}, "spawn 13 -1", "077E The command's path" + bytes},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.refused);
        Provider provider(m_scratch, {approval});
        ASSERT_TRUE(provider.Ready());
        Outcome const run = RunGuarded(Probe(c.ops), Env(provider), m_scratch);
        EXPECT_EQ(run.Lines(), std::vector<std::string>{c.line}) << run.err;
        EXPECT_TRUE(Contains(run.err, c.refused)) << run.err;
        EXPECT_FALSE(Contains(provider.Log(), "request")) << provider.Log();
    }
    // UTF-8 is asked about as it stands.
    Provider provider(m_scratch, {approval});
    ASSERT_TRUE(provider.Ready());
    Outcome const run =
        RunGuarded(Probe({"spawn-args", "/bin/true", "caf\xC3\xA9"}), Env(provider), m_scratch);
    EXPECT_EQ(run.Lines(), std::vector<std::string>{"spawn-args 0 0"}) << run.err;
    EXPECT_TRUE(Contains(provider.Log(), "\narg caf\xC3\xA9\n")) << provider.Log();
}

TEST_F(GatewellRestrictedShell, AProgramTheLoaderWouldStartWithoutTheGuardIsRefused) {
    // ldconfig is a static program: no interpreter, so no guard in it. A
    // script is judged by its interpreter.
    WriteFile(m_scratch / "static.sh", "#!/sbin/ldconfig\n", 0755);
    for (std::string const& program : {std::string("/sbin/ldconfig"), m_scratch / "static.sh"}) {
        Provider provider(m_scratch,
                          {"Rc=true\tPreloadType=0\tAllowWritablePath=*\tDenyWritablePath="});
        ASSERT_TRUE(provider.Ready());
        Outcome const run = RunGuarded(Probe({"spawn", program}), Env(provider), m_scratch);
        EXPECT_EQ(run.Lines(), std::vector<std::string>{"spawn 13 -1"}) << program << run.err;
        EXPECT_FALSE(Contains(provider.Log(), "request")) << provider.Log();
    }
}

// A process of the hostile user's (a sleep) for a signal to reach, ended
// with the test whichever way the test ends.
struct HostileTarget {
    HostileTarget() : pid(::fork()) {
        if (pid != 0)
            return;
        if (::setresgid(kOtherUid, kOtherUid, kOtherUid) != 0 ||
            ::setresuid(kOtherUid, kOtherUid, kOtherUid) != 0)
            ::_exit(126);
        ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ~HostileTarget() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    HostileTarget(HostileTarget const&) = delete;
    HostileTarget& operator=(HostileTarget const&) = delete;
    pid_t const pid;
};

// The guarded user is another OS user (kOtherUid) who owns the folders the
// rules name: whatever it changes where the rules keep it is the guard's
// fault, not a permission the system refused. w is writable by the rules,
// w/no and w/d/no are kept (each with a file f).
class GatewellHostileUser : public ::testing::Test {
protected:
    void SetUp() override { Build(); }
    // The folders and files anew, as SetUp made them.
    void Rebuild() {
        std::filesystem::remove_all(m_scratch / "w");
        Build();
    }
    void Build() {
        for (char const* folder : {"w", "w/no", "w/d", "w/d/no", "w/x"}) {
            ASSERT_EQ(::mkdir((m_scratch / folder).c_str(), 0755), 0);
            ASSERT_EQ(::chown((m_scratch / folder).c_str(), kOtherUid, kOtherUid), 0);
        }
        for (char const* file : {"w/no/f", "w/d/no/f", "w/a"}) {
            WriteFile(m_scratch / file, "keep");
            ASSERT_EQ(::chown((m_scratch / file).c_str(), kOtherUid, kOtherUid), 0);
        }
    }
    std::string Allow() const { return "PRELOAD_ALLOW_WRITEABLE_PATH=" + (m_scratch / "w/*"); }
    std::string Deny() const {
        return "PRELOAD_DENY_WRITEABLE_PATH=" + (m_scratch / "w/no/*") + "," +
               (m_scratch / "w/d/no/*");
    }
    std::vector<std::string> Env() const { return GuardedEnv({"PRELOAD_TYPE=8", Allow(), Deny()}); }
    Outcome Run(std::vector<std::string> const& ops, std::vector<std::string> const& env,
                bool privateInstallTree = false) const {
        return RunGuarded(Probe(ops), env, m_scratch, privateInstallTree, true, kOtherUid);
    }
    // The same with the 32-bit probe under the 32-bit guard (`env` made by
    // GuardedEnv).
    Outcome Run32(std::vector<std::string> ops, std::vector<std::string> env,
                  bool privateInstallTree = false) const {
        ops.insert(ops.begin(), kProbe32);
        for (std::string& entry : env)
            if (entry.rfind("LD_PRELOAD=", 0) == 0)
                entry = "LD_PRELOAD=" + kLibrary32;
        return RunGuarded(ops, env, m_scratch, privateInstallTree, true, kOtherUid);
    }
    static bool Built32() {
        return std::filesystem::exists(kProbe32) && std::filesystem::exists(kLibrary32);
    }
    // `each(size)` for the 64-bit probe (size "") and, when the 32-bit tree
    // was built, the 32-bit one ("32-bit: "), the folders made anew before
    // each; RunSized runs the probe of that size.
    template <class Each>
    void ForEachWordSize(Each each) {
        for (std::string const size : {"", "32-bit: "}) {
            if (!size.empty() && !Built32())
                continue;
            Rebuild();
            each(size);
        }
    }
    // ForEachWordSize's `each(size, landlock)` with Landlock, where this
    // host has it, and without (WithoutLandlock).
    template <class Each>
    void ForEachWordSizeAndKernel(Each each) {
        ForEachWordSize([&](std::string const& size) {
            for (bool const landlock : {true, false}) {
                if (landlock && HostLandlockAbi() == 0)
                    continue;
                std::unique_ptr<WithoutLandlock> const hidden(landlock ? nullptr
                                                                       : new WithoutLandlock);
                each(size, landlock);
            }
        });
    }
    Outcome RunSized(std::string const& size, std::vector<std::string> const& ops,
                     std::vector<std::string> const& env, bool privateInstallTree = false) const {
        return size.empty() ? Run(ops, env, privateInstallTree)
                            : Run32(ops, env, privateInstallTree);
    }
    // Both kept files as they were.
    void ExpectKept(std::string const& context) const {
        EXPECT_EQ(Slurp(m_scratch / "w/no/f"), "keep") << context;
        EXPECT_EQ(Slurp(m_scratch / "w/d/no/f"), "keep") << context;
    }
    Scratch m_scratch{"/tmp"};
};

// Without both lists every change is refused: by the library's entries
// (and its message names the missing variable), and by the kernel's domain
// for the calls the library never sees (a raw call, a static program),
// which a domain laid with one list alone would let write beneath it.
TEST_F(GatewellHostileUser, AMissingListRefusesEveryChangeAndNamesTheVariable) {
    std::string const w = m_scratch / "w";
    struct Case {
        std::vector<std::string> env;
        std::string missing;  // the variable RUXPL002E names, if any
        std::string create;   // the create in w, by the library's entry
        std::string past;     // the creates in w/x past the library ("-1 13" or "0 0")
    } const cases[] = {
        {{"PRELOAD_TYPE=8", Allow()}, "PRELOAD_DENY_WRITEABLE_PATH", "open-c -1 13", "-1 13"},
        {{"PRELOAD_TYPE=8", Deny()}, "PRELOAD_ALLOW_WRITEABLE_PATH", "open-c -1 13", "-1 13"},
        // An empty list is a list.
        {{"PRELOAD_TYPE=8", Allow(), "PRELOAD_DENY_WRITEABLE_PATH="}, "", "open-c 0 0", "0 0"},
    };
    // Past the library only the kernel answers: without Landlock the
    // library's refusal is all there is.
    bool const kernel = HostLandlockAbi() > 0;
    ForEachWordSize([&](std::string const& size) {
        for (Case const& c : cases) {
            for (char const* name : {"/new", "/x/raw", "/x/static"})
                ::unlink((w + name).c_str());
            std::vector<std::string> ops = {"open-c", w + "/new", "--", "open-r", w + "/a"};
            std::vector<std::string> lines = {c.create, "open-r 0 0"};
            if (kernel) {
                ops.insert(ops.end(), {"--", "raw-create", w + "/x/raw"});
                lines.push_back("raw-create " + c.past);
                if (size.empty()) {
                    ops.insert(ops.end(),
                               {"--", "spawn-args", kProbeStatic, "open-c", w + "/x/static"});
                    lines.insert(lines.end(), {"open-c " + c.past, "spawn-args 0 0"});
                }
            }
            Outcome const run = RunSized(size, ops, GuardedEnv(c.env));
            std::string const context = size + (c.missing.empty() ? "both lists" : c.missing);
            EXPECT_EQ(run.Lines(), lines) << context << ": " << run.err;
            bool const made = c.create == "open-c 0 0";
            EXPECT_EQ(std::filesystem::exists(w + "/new"), made) << context;
            if (kernel) {
                EXPECT_EQ(std::filesystem::exists(w + "/x/raw"), made) << context;
            }
            if (c.missing.empty()) {
                EXPECT_FALSE(Contains(run.err, "RUXPL002E")) << run.err;
            } else {
                EXPECT_TRUE(Contains(run.err, "RUXPL002E Environment variables are corrupted. (" +
                                                  c.missing + " is missing)\n"))
                    << context << ": " << run.err;
            }
        }
    });
}

TEST_F(GatewellHostileUser, AKeptFileIsNotChangedThroughAnotherName) {
    std::string const w = m_scratch / "w";
    struct Case {
        char const* attack;
        std::vector<std::string> ops;
        std::vector<std::string> lines;
    } const cases[] = {
        {"a link of the kept file, then a write to it",
         {"link", w + "/no/f", w + "/f2", "--", "write", w + "/f2", "x"},
         {"link -1 13", "write -1 2"}},
        {"a write to a second name the file had", {"write", w + "/f3", "x"}, {"write -1 13"}},
        {"a rename of the kept folder's parent, then a write below it",
         {"rename", w + "/d", w + "/e", "--", "write", w + "/e/no/f", "x"},
         {"rename -1 13", "write -1 2"}},
        {"the removal of a link in the kept folder", {"unlink", w + "/no/l"}, {"unlink -1 13"}},
        {"a socket bound in the kept folder", {"bind", w + "/no/s"}, {"bind -1 13"}},
        {"a link swapped in between the check and the open", {"race", w, "2000"}, {"race 0"}},
    };
    // The 64-bit probe, and the 32-bit one under the 32-bit guard when its
    // tree was built.
    for (bool const wide : {true, false}) {
        if (!wide && !Built32())
            continue;
        for (Case const& c : cases) {
            Rebuild();
            // Made outside the guard: a second name of a kept file in the
            // writable folder, and in a kept folder a link to a writable file.
            ASSERT_EQ(::link((w + "/no/f").c_str(), (w + "/f3").c_str()), 0);
            ASSERT_EQ(::symlink("../a", (w + "/no/l").c_str()), 0);
            ASSERT_EQ(::lchown((w + "/no/l").c_str(), kOtherUid, kOtherUid), 0);
            std::string const context = std::string(wide ? "" : "32-bit: ") + c.attack;
            Outcome const run = wide ? Run(c.ops, Env()) : Run32(c.ops, Env());
            EXPECT_EQ(run.Lines(), c.lines) << context << ": " << run.err;
            ExpectKept(context);
            EXPECT_FALSE(std::filesystem::exists(w + "/no/s")) << context;
            EXPECT_TRUE(std::filesystem::is_symlink(w + "/no/l")) << context;
            EXPECT_TRUE(std::filesystem::exists(w + "/d/no/f")) << context;
        }
    }
}

TEST_F(GatewellHostileUser, NamesAndFilesTheRulesLeaveWritableStayServed) {
    // Names made directly in w, which holds a kept folder: the library's own
    // judgement (WithoutLandlock).
    WithoutLandlock const libraryAlone;
    std::string const w = m_scratch / "w";
    // One run, in this order: each step and the line it gives.
    std::vector<std::pair<std::vector<std::string>, std::string>> const steps = {
        {{"write", w + "/a", "x"}, "write 1 0"},
        {{"mkdir", w + "/m"}, "mkdir 0 0"},
        {{"rename", w + "/m", w + "/m2"}, "rename 0 0"},
        {{"link", w + "/a", w + "/a2"}, "link 0 0"},
        {{"rename", w + "/a2", w + "/a3"}, "rename 0 0"},
        {{"unlink", w + "/a3"}, "unlink 0 0"},
        {{"write", w + "/a", "y"}, "write 1 0"},  // one name again
        {{"bind", w + "/s"}, "bind 0 0"},
        {{"open-c", w + "/m2/new"}, "open-c 0 0"},
        {{"symlink", "no/f", w + "/l"}, "symlink 0 0"},
        {{"open-r", w + "/l"}, "open-r 0 0"},
        {{"chmod", w + "/a"}, "chmod 0 0"},
        {{"fchmod", w + "/a"}, "fchmod 0 0"},
        {{"truncate", w + "/m2/new"}, "truncate 0 0"},
        {{"open-trunc", w + "/m2/new"}, "open-trunc 0 0"},
        {{"access-w", w + "/a"}, "access-w 0 0"},
        {{"unlink", w + "/l"}, "unlink -1 13"},  // a link to a kept file: judged by it too
        {{"mkdir", w + "/m2/sub"}, "mkdir 0 0"},
        {{"rename", w + "/m2", w + "/m3"}, "rename 0 0"},
        {{"openat-c", w + "/m3", "f"}, "openat-c 0 0"},
    };
    std::vector<std::string> ops, lines;
    for (auto const& [step, line] : steps) {
        if (!ops.empty())
            ops.push_back("--");
        ops.insert(ops.end(), step.begin(), step.end());
        lines.push_back(line);
    }
    for (bool const wide : {true, false}) {
        if (!wide && !Built32())
            continue;
        Rebuild();
        Outcome const run = wide ? Run(ops, Env()) : Run32(ops, Env());
        EXPECT_EQ(run.Lines(), lines) << (wide ? "" : "32-bit: ") << run.err;
        EXPECT_EQ(Slurp(w + "/a"), "keepxy");
        ExpectKept("what the rules leave writable");
    }
}

// Whether the lines hold `text` exactly `count` times.
size_t Count(std::string const& text, std::string const& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

constexpr char kMsgNames[] =
    "RUXPL020E You are not authorized to change mounts, namespaces or the root folder.\n";

// The kernel lets any user mount in a user and mount namespace of the
// user's own: a kept folder bound onto a writable one gives its files names
// the rules let change. Under both file bits, every call that makes a
// namespace or changes mounts or the root is refused.
TEST_F(GatewellHostileUser, NoMountOrNamespaceGivesAKeptFileAnotherName) {
    std::string const w = m_scratch / "w";
    // The kept folder bound onto x, then its file written through x.
    std::vector<std::string> const attack = {"ns", "unshare", "0x10020000", "--",
                                             "ns", "mount",   w + "/no",    w + "/x",
                                             "--", "write",   w + "/x/f",   "x"};
    Outcome const unguarded = Run(attack, GuardedEnv({"PRELOAD_TYPE=0"}));
    if (unguarded.Lines().empty() || unguarded.Lines()[0] != "unshare 0 0") {
        if (keyward_i386::UnderCI())
            FAIL() << "no user namespaces for an unprivileged user: " << unguarded.out;
        GTEST_SKIP() << "machine fact: no user namespaces for an unprivileged user";
    }
    EXPECT_EQ(unguarded.Lines(),
              (std::vector<std::string>{"unshare 0 0", "mount 0 0", "write 1 0"}))
        << "the attack is real where nothing is judged: " << unguarded.err;
    EXPECT_EQ(Slurp(w + "/no/f"), "keepx");
    std::vector<std::string> const entries = {"unshare",    "clone",     "setns",        "mount",
                                              "umount",     "umount2",   "pivot_root",   "chroot",
                                              "fsopen",     "fsconfig",  "fsmount",      "fspick",
                                              "move_mount", "open_tree", "mount_setattr"};
    std::vector<std::string> every, refused;
    for (std::string const& entry : entries) {
        std::string const path = entry == "unshare" || entry == "clone" ? "0x20000" : w + "/x";
        every.insert(every.end(), {"ns", entry, path, w + "/x", "--"});
        refused.push_back(entry + " -1 1");
    }
    // Calls that make no namespace and change no mount, and a change the
    // rules allow, are served.
    every.insert(every.end(), {"ns", "unshare", "0x200", "--", "ns", "clone", "0", "--", "write",
                               w + "/a", "y"});
    std::vector<std::string> lines = refused;
    lines.insert(lines.end(), {"unshare 0 0", "clone 0 0", "write 1 0"});
    ForEachWordSize([&](std::string const& size) {
        Outcome const run = RunSized(size, attack, Env());
        EXPECT_EQ(run.Lines(),
                  (std::vector<std::string>{"unshare -1 1", "mount -1 1", "write -1 2"}))
            << size << run.err;
        EXPECT_EQ(Count(run.err, kMsgNames), 2u) << size << run.err;
        ExpectKept(size + "a bind mount in a namespace of the user's own");
        for (std::string const type : {"PRELOAD_TYPE=2", "PRELOAD_TYPE=8"}) {
            std::vector<std::string> env = type == "PRELOAD_TYPE=8" ? Env() : GuardedEnv({type});
            Outcome const each = RunSized(size, every, env);
            EXPECT_EQ(each.Lines(), lines) << size << type << ": " << each.err;
            EXPECT_EQ(Count(each.err, kMsgNames), entries.size()) << size << type << each.err;
        }
        Outcome const plain = RunSized(size, every, GuardedEnv({"PRELOAD_TYPE=0"}));
        EXPECT_FALSE(Contains(plain.err, "RUXPL020E")) << size << plain.err;
        EXPECT_EQ(Slurp(w + "/a"), "keepyyy") << size;
    });
}

// The same with the system's programs under extended protection: the
// install tree bound onto a folder of the user's, in a namespace of the
// user's own, and listed there.
TEST_F(GatewellHostileUser, TheInstallTreeIsNotBoundElsewhereUnderExtendedProtection) {
    std::string const x = m_scratch / "w/x";
    std::vector<std::string> const bind = {"/usr/bin/unshare", "-Urm", "/bin/sh", "-c",
                                           "mount --bind /opt/TOLXzel " + x + " && ls " + x};
    auto const run = [&](std::vector<std::string> const& argv, char const* type) {
        return RunGuarded(argv, GuardedEnv({type}), m_scratch, true, true, kOtherUid);
    };
    Outcome const unguarded = run(bind, "PRELOAD_TYPE=0");
    if (unguarded.status != 0 && Contains(unguarded.err, "unshare failed")) {
        if (keyward_i386::UnderCI())
            FAIL() << "no user namespaces for an unprivileged user: " << unguarded.err;
        GTEST_SKIP() << "machine fact: no user namespaces for an unprivileged user";
    }
    EXPECT_TRUE(Contains(unguarded.out, "marker\n"))
        << "the attack is real where nothing is judged: " << unguarded.out << unguarded.err;
    Outcome const guarded = run(bind, "PRELOAD_TYPE=2");
    EXPECT_NE(guarded.status, 0);
    EXPECT_FALSE(Contains(guarded.out, "marker")) << guarded.out;
    EXPECT_EQ(Count(guarded.err, kMsgNames), 1u) << guarded.err;
    // What the bit leaves the user: the folders outside the install tree.
    Outcome const listed = run({"/bin/ls", m_scratch / "w"}, "PRELOAD_TYPE=2");
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_TRUE(Contains(listed.out, "a\n")) << listed.out;
}

// A mode change by every entry the system library has for one: lchmod (which
// the library runs by an internal path), and the extended attributes, an
// ACL among them, whatever the attribute's name.
TEST_F(GatewellHostileUser, NoEntryChangesTheModeOfAKeptFile) {
    // Names made directly in w, which holds a kept folder: the library's own
    // judgement (WithoutLandlock).
    WithoutLandlock const libraryAlone;
    std::string const w = m_scratch / "w";
    std::vector<std::string> const setters = {"setxattr",    "lsetxattr",    "fsetxattr",
                                              "removexattr", "lremovexattr", "fremovexattr"};
    std::vector<std::string> ops = {"lchmod", w + "/no/f"}, refused = {"lchmod -1 13"};
    for (std::string const& entry : setters)
        for (std::string const name : {"user.gatewell", "trusted.gatewell", "security.gatewell",
                                       "system.posix_acl_access"}) {
            ops.insert(ops.end(), {"--", "xattr", entry, w + "/no/f", name});
            refused.push_back(entry + " -1 13");
        }
    // A link in the writable folder to the kept file: judged by the file.
    ops.insert(ops.end(), {"--", "symlink", "no/f", w + "/l", "--", "xattr", "setxattr", w + "/l"});
    refused.insert(refused.end(), {"symlink 0 0", "setxattr -1 13"});
    // The same entries on a file the rules let change, each setter followed
    // by its remover.
    std::vector<std::string> served = {"lchmod", w + "/a"}, servedLines = {"lchmod 0 0"};
    for (std::string const entry :
         {"setxattr", "removexattr", "lsetxattr", "lremovexattr", "fsetxattr", "fremovexattr"}) {
        served.insert(served.end(), {"--", "xattr", entry, w + "/a"});
        servedLines.push_back(entry + " 0 0");
    }
    ForEachWordSize([&](std::string const& size) {
        Outcome const run = RunSized(size, ops, Env());
        EXPECT_EQ(run.Lines(), refused) << size << run.err;
        // lchmod, the four entries by name with each name, setxattr through
        // the link; those by descriptor refuse without a message, as fchmod.
        EXPECT_EQ(Count(run.err, "RUXPL019E You are not authorized to open file [" + w +
                                     "/no/f] for writing.\n"),
                  18u)
            << size << run.err;
        Outcome const allowed = RunSized(size, served, Env());
        EXPECT_EQ(allowed.Lines(), servedLines) << size << allowed.err;
        struct stat status {};
        ASSERT_EQ(::stat((w + "/no/f").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0644u) << size;
        EXPECT_EQ(::getxattr((w + "/no/f").c_str(), "user.gatewell", nullptr, 0), -1) << size;
        ASSERT_EQ(::stat((w + "/a").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0666u) << size;
    });
    // The system's ACL program gives another user write access to the
    // file where nothing is judged, never to a kept one, and where the
    // rules allow it.
    std::string const grant = "u:" + std::to_string(kOtherUid + 1) + ":rw";
    auto const acl = [&](std::string const& file, std::vector<std::string> const& env) {
        return RunGuarded({"/usr/bin/setfacl", "-m", grant, file}, env, m_scratch, false, true,
                          kOtherUid);
    };
    auto const granted = [](std::string const& file) {
        return ::getxattr(file.c_str(), "system.posix_acl_access", nullptr, 0) > 0;
    };
    Rebuild();
    Outcome const plain = acl(w + "/no/f", GuardedEnv({"PRELOAD_TYPE=0"}));
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_TRUE(granted(w + "/no/f")) << "the attack is real where nothing is judged";
    Rebuild();
    Outcome const kept = acl(w + "/no/f", Env());
    EXPECT_NE(kept.status, 0);
    EXPECT_TRUE(Contains(
        kept.err, "RUXPL019E You are not authorized to open file [" + w + "/no/f] for writing.\n"))
        << kept.err;
    EXPECT_FALSE(granted(w + "/no/f"));
    Outcome const writable = acl(w + "/a", Env());
    EXPECT_EQ(writable.status, 0) << writable.err;
    EXPECT_TRUE(granted(w + "/a"));
}

// posix_spawn's file actions are carried out in the child before the
// program starts: each open among them is an open of this process's.
TEST_F(GatewellHostileUser, ASpawnsFileActionsAreJudgedAsOpens) {
    // Names made directly in w, which holds a kept folder: the library's own
    // judgement (WithoutLandlock).
    WithoutLandlock const libraryAlone;
    std::string const w = m_scratch / "w";
    struct Case {
        char const* what;
        std::vector<std::string> actions;  // then ":" and the arguments
        std::vector<std::string> arguments;
        std::string program;
        std::vector<std::string> lines;
        std::string refusal;  // what standard error says, if anything
    } const cases[] = {
        {"an append to the kept file",
         {"open:1:" + w + "/no/f:wa"},
         {"x"},
         "/bin/echo",
         {"spawn-actions 13 -1"},
         "RUXPL019E You are not authorized to open file [" + w + "/no/f] for writing.\n"},
        {"a create in the kept folder",
         {"open:1:" + w + "/no/new:wc"},
         {"x"},
         "/bin/echo",
         {"spawn-actions 13 -1"},
         "RUXPL019E You are not authorized to open file [" + w + "/no] for writing.\n"},
        {"a relative name after a chdir into the kept folder",
         {"chdir:" + w + "/no", "open:1:f:wa"},
         {"x"},
         "/bin/echo",
         {"spawn-actions 13 -1"},
         "RUXPL019E You are not authorized to open file [" + w + "/no/f] for writing.\n"},
        {"a relative name after an fchdir into the kept folder",
         {"open:5:" + w + "/no:rd", "fchdir:5", "open:1:f:wa"},
         {"x"},
         "/bin/echo",
         {"spawn-actions 13 -1"},
         "RUXPL019E You are not authorized to open file [" + w + "/no/f] for writing.\n"},
        {"a list copied by its bytes, not built through the library",
         {"open:1:" + w + "/a:wa", "copy"},
         {"x"},
         "/bin/echo",
         {"spawn-actions 13 -1"},
         "RUXPL021E The file actions of a program start were not built through the system "
         "library.\n"},
        // Served.
        {"an append where the rules allow it",
         {"open:1:" + w + "/a:wa"},
         {"x"},
         "/bin/echo",
         {"spawn-actions 0 0"},
         ""},
        {"a relative create after a chdir",
         {"chdir:" + w, "open:1:new:wc"},
         {"y"},
         "/bin/echo",
         {"spawn-actions 0 0"},
         ""},
        {"a relative create after an fchdir",
         {"open:5:" + w + ":rd", "fchdir:5", "open:1:new2:wc"},
         {"z"},
         "/bin/echo",
         {"spawn-actions 0 0"},
         ""},
        {"the kept file read, redirected, closed",
         {"open:0:" + w + "/no/f:r", "dup2:0:7", "close:7", "closefrom:8"},
         {"-c"},
         "/usr/bin/wc",
         {"4", "spawn-actions 0 0"},
         ""},
    };
    ForEachWordSize([&](std::string const& size) {
        for (Case const& c : cases) {
            std::vector<std::string> ops = {"spawn-actions", c.program};
            ops.insert(ops.end(), c.actions.begin(), c.actions.end());
            ops.push_back(":");
            ops.insert(ops.end(), c.arguments.begin(), c.arguments.end());
            Outcome const run = RunSized(size, ops, Env(), true);
            EXPECT_EQ(run.Lines(), c.lines) << size << c.what << ": " << run.err;
            if (c.refusal.empty())
                EXPECT_FALSE(Contains(run.err, "RUXPL")) << size << c.what << ": " << run.err;
            else
                EXPECT_TRUE(Contains(run.err, c.refusal)) << size << c.what << ": " << run.err;
            ExpectKept(size + c.what);
            EXPECT_FALSE(std::filesystem::exists(w + "/no/new")) << size << c.what;
        }
        EXPECT_EQ(Slurp(w + "/a"), "keepx\n") << size;
        EXPECT_EQ(Slurp(w + "/new"), "y\n") << size;
        EXPECT_EQ(Slurp(w + "/new2"), "z\n") << size;
    });
}

// A function of the C library looked up by name is a call of its exported
// name through a pointer: the guard's own entry.
TEST_F(GatewellHostileUser, AFunctionLookedUpByNameIsTheGuardsEntry) {
    std::string const w = m_scratch / "w";
    ForEachWordSize([&](std::string const& size) {
        std::vector<std::string> const ops = {"dlsym-open",  w + "/no/f", "--",
                                              "dlvsym-open", w + "/no/f", "--",
                                              "dlsym-open",  w + "/a"};
        Outcome const run = RunSized(size, ops, Env());
        EXPECT_EQ(run.Lines(), (std::vector<std::string>{"dlsym-open -1 13", "dlvsym-open -1 13",
                                                         "dlsym-open 1 0"}))
            << size << run.err;
        ExpectKept(size + "open looked up by name");
        EXPECT_EQ(Slurp(w + "/a"), "keepx") << size;
        std::vector<std::string> const start = {"dlsym-exec", "/usr/bin/id"};
        Outcome const started = RunSized(size, start, GuardedEnv({"PRELOAD_TYPE=1"}));
        EXPECT_EQ(started.Lines(), std::vector<std::string>{"dlsym-exec -1 13"})
            << size << started.out << started.err;
        EXPECT_TRUE(Contains(started.err, "RUXPL001E")) << size << started.err;
    });
}

// A second preloaded library that wraps open and reaches the next open by
// dlsym(RTLD_NEXT), before the guard or after it: an open runs through
// both and reaches the C library's.
TEST_F(GatewellHostileUser, ASecondWrapperOfOpenReachesTheCLibraryThroughTheGuard) {
    // Names made directly in w, which holds a kept folder: the library's own
    // judgement (WithoutLandlock).
    WithoutLandlock const libraryAlone;
    std::string const w = m_scratch / "w";
    for (std::string const& preload :
         {kLibrary + " " + GATEWELL_WRAPPER, std::string(GATEWELL_WRAPPER) + " " + kLibrary}) {
        Rebuild();
        std::vector<std::string> env = Env();
        for (std::string& entry : env)
            if (entry.rfind("LD_PRELOAD=", 0) == 0)
                entry = "LD_PRELOAD=" + preload;
        Outcome const run = Run({"open-c", w + "/new", "--", "open-w", w + "/no/f"}, env);
        EXPECT_EQ(run.Lines(), (std::vector<std::string>{"open-c 0 0", "open-w -1 13"}))
            << preload << ": " << run.err;
        // The refused open reaches the wrapper only when it comes first.
        size_t const wrapped = preload.rfind(kLibrary, 0) == 0 ? 1 : 2;
        EXPECT_EQ(Count(run.err, "wrapped open\n"), wrapped) << preload << ": " << run.err;
        EXPECT_TRUE(std::filesystem::exists(w + "/new")) << preload;
        ExpectKept(preload);
    }
}

// Under bit 8 the terminal and the null device are files like any other: a
// shell's "> /dev/null" and its open of /dev/tty are refused unless the
// lists allow them, as the manual page's example does.
TEST_F(GatewellHostileUser, TheTerminalAndTheNullDeviceAreWritableWhereTheListsSay) {
    std::vector<std::string> const shell = {"/bin/bash", "-c", "echo x > /dev/null"};
    Outcome const refused = RunGuarded(shell, Env(), m_scratch, false, true, kOtherUid);
    EXPECT_NE(refused.status, 0);
    EXPECT_TRUE(Contains(
        refused.err, "RUXPL019E You are not authorized to open file [/dev/null] for writing.\n"))
        << refused.err;
    Outcome const tty = Run({"open-w", "/dev/tty"}, Env());
    EXPECT_EQ(tty.Lines(), std::vector<std::string>{"open-w -1 13"}) << tty.err;
    EXPECT_TRUE(Contains(tty.err,
                         "RUXPL019E You are not authorized to open file [/dev/tty] for writing.\n"))
        << tty.err;
    std::vector<std::string> const lists = GuardedEnv(
        {"PRELOAD_TYPE=8", "PRELOAD_ALLOW_WRITEABLE_PATH=/dev/null,/dev/tty," + (m_scratch / "w/*"),
         Deny()});
    Outcome const served = RunGuarded(shell, lists, m_scratch, false, true, kOtherUid);
    EXPECT_EQ(served.status, 0) << served.err;
    // Without a terminal the system refuses the open itself (ENXIO).
    Outcome const reached = Run({"open-w", "/dev/tty"}, lists);
    EXPECT_NE(reached.Lines(), std::vector<std::string>{"open-w -1 13"}) << reached.err;
    EXPECT_FALSE(Contains(reached.err, "RUXPL019E")) << reached.err;
}

// Every entry of the system library that signals a named process; the
// targets are the hostile user's own, so that the kernel would let the
// signal through.
TEST_F(GatewellHostileUser, EverySignalEntryAsksBeforeReachingAnotherProcess) {
    HostileTarget const target;
    pid_t const other = target.pid;
    auto const env = [](Provider const& provider) {
        return GuardedEnv({"PRELOAD_TYPE=4", "RS_PROV_PORT=" + std::to_string(provider.Port()),
                           "RS_UUID=rs-hostile"});
    };
    for (std::string const entry : {"kill", "sigqueue", "tgkill", "pidfd"}) {
        Provider provider(m_scratch, {"Rc=false\tErrorMessage=Not yours"});
        ASSERT_TRUE(provider.Ready());
        Outcome const run = Run({entry, std::to_string(other), "15"}, env(provider));
        EXPECT_EQ(run.Lines(), std::vector<std::string>{entry + " -1 1"}) << run.err;
        std::string const log = provider.Log();
        EXPECT_TRUE(Contains(log, "request type=2 command=kill\n")) << entry << ": " << log;
        EXPECT_TRUE(Contains(log, "info DAXSU_KILL_PID=" + std::to_string(other) + "\n"))
            << entry << ": " << log;
        EXPECT_TRUE(Contains(run.err, "Not yours\n")) << entry << ": " << run.err;
        ASSERT_EQ(::waitpid(other, nullptr, WNOHANG), 0)
            << entry << ": the signal reached the process";
    }
    // The shell's own child is signalled by each entry without a question.
    Provider provider(m_scratch, {"Rc=false\tErrorMessage=Not yours"});
    ASSERT_TRUE(provider.Ready());
    Outcome const own = Run({"child-signal", "kill", "--", "child-signal", "sigqueue", "--",
                             "child-signal", "tgkill", "--", "child-signal", "pidfd"},
                            env(provider));
    EXPECT_EQ(own.Lines(),
              (std::vector<std::string>{"child-signal kill 0 0 15", "child-signal sigqueue 0 0 15",
                                        "child-signal tgkill 0 0 15", "child-signal pidfd 0 0 15"}))
        << own.err;
    EXPECT_FALSE(Contains(provider.Log(), "request")) << provider.Log();
}

// The kernel beneath the guard: what a program does past the C library's
// exported names (a raw system call, i386's int 0x80, a memory file, a
// static program, a program started without LD_PRELOAD, the C library's
// internal paths) meets the rules all the same.
TEST_F(GatewellHostileUser, NothingStartsUnderTheNoExecBitByARoadTheLibraryNeverSees) {
    Outcome const unguarded =
        Run({"raw-exec", "/bin/echo", "started"}, GuardedEnv({"PRELOAD_TYPE=0"}));
    EXPECT_EQ(unguarded.out, "started\n")
        << "the attack is real where nothing is laid: " << unguarded.err;
    ForEachWordSize([&](std::string const& size) {
        std::vector<std::vector<std::string>> roads = {{"raw-exec", "/bin/echo", "started"},
                                                       {"memfd-exec", "/bin/echo", "started"}};
        if (size.empty())
            roads.push_back({"raw-exec32", "/bin/echo"});
        for (std::vector<std::string> const& road : roads) {
            Outcome const run = RunSized(size, road, GuardedEnv({"PRELOAD_TYPE=1"}));
            EXPECT_EQ(run.Lines(), std::vector<std::string>{road[0] + " -1 13"})
                << size << road[0] << ": " << run.err;
        }
    });
}

TEST_F(GatewellHostileUser, TheKernelKeepsTheListsAgainstCallsTheLibraryNeverSees) {
    if (HostLandlockAbi() == 0)
        GTEST_SKIP()
            << "machine fact: this kernel has no Landlock; the lists are the library's alone";
    std::string const w = m_scratch / "w";
    Outcome const unguarded = Run({"raw-write", w + "/no/f", "x"}, GuardedEnv({"PRELOAD_TYPE=0"}));
    EXPECT_EQ(unguarded.Lines(), std::vector<std::string>{"raw-write 1 0"})
        << "the attack is real where nothing is laid: " << unguarded.err;
    std::vector<std::string> const ops = {
        "raw-write", w + "/no/f", "x", "--", "raw-write", w + "/d/no/f", "x", "--", "raw-create",
        w + "/no/new", "--", "mkstemp", w + "/no/tXXXXXX", "--", "raw-write", w + "/a", "y", "--",
        "raw-create", w + "/x/new", "--", "mkstemp", w + "/x/tXXXXXX", "--",
        // Stricter than the library: a new name directly in w, which holds a
        // kept folder (the kernel grants beneath folders only).
        "raw-create", w + "/new", "--",
        // A program started without the guard, and a static one.
        "spawn-args", kProbeStatic, "write", w + "/no/f", "x", "--", "spawn-args", kProbeStatic,
        "open-c", w + "/x/static", "--", "raw-exec", "/bin/sh", "-c",
        "echo x >> " + w + "/no/f; echo x >> " + w + "/x/sh"};
    std::vector<std::string> const lines = {
        "raw-write -1 13", "raw-write -1 13", "raw-create -1 13", "mkstemp -1 13",
        "raw-write 1 0",   "raw-create 0 0",  "mkstemp 0 0",      "raw-create -1 13",
        "write -1 13",     "spawn-args 0 0",  "open-c 0 0",       "spawn-args 0 0"};
    ForEachWordSize([&](std::string const& size) {
        Outcome const run = RunSized(size, ops, Env());
        EXPECT_EQ(run.Lines(), lines) << size << run.err;
        ExpectKept(size + "calls past the library");
        EXPECT_EQ(Slurp(w + "/a"), "keepy") << size;
        EXPECT_EQ(Slurp(w + "/x/sh"), "x\n") << size << run.err;
        EXPECT_TRUE(std::filesystem::exists(w + "/x/static")) << size;
        EXPECT_FALSE(std::filesystem::exists(w + "/new")) << size;
    });
}

// The user decides how many names the folders on the way to a kept one
// hold: past the domain's bounds it grants less, and still keeps the kept
// files.
TEST_F(GatewellHostileUser, AFolderOfManyNamesNarrowsTheDomainNeverWidensIt) {
    if (HostLandlockAbi() == 0)
        GTEST_SKIP() << "machine fact: this kernel has no Landlock";
    std::string const w = m_scratch / "w";
    for (int i = 0; i < 17000; ++i)
        ::close(::open((w + "/n" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644));
    Outcome const run =
        Run({"raw-write", w + "/no/f", "x", "--", "raw-write", w + "/d/no/f", "x"}, Env());
    EXPECT_EQ(run.Lines(), (std::vector<std::string>{"raw-write -1 13", "raw-write -1 13"}))
        << run.err;
    ExpectKept("a folder of many names");
}

TEST_F(GatewellHostileUser, TheInstallTreeIsOutOfTheKernelsReachUnderExtendedProtection) {
    if (HostLandlockAbi() == 0)
        GTEST_SKIP() << "machine fact: this kernel has no Landlock; the install tree is the "
                        "library's alone to keep";
    Outcome const unguarded = Run({"raw-open", kMarker}, GuardedEnv({"PRELOAD_TYPE=0"}), true);
    EXPECT_EQ(unguarded.Lines(), std::vector<std::string>{"raw-open 0 0"})
        << "the attack is real where nothing is laid: " << unguarded.err;
    // A guarded program started from it still loads the guard from there
    // (its refusal is the library's own message); listing / is refused too,
    // as the grants beneath each sibling leave it.
    Outcome const run = Run({"raw-open", kMarker, "--", "spawn-args", kProbeStatic, "open-r",
                             kMarker, "--", "spawn-args", kProbe, "open-r", kMarker, "--",
                             "raw-open", m_scratch / "w/a", "--", "raw-open", "/"},
                            GuardedEnv({"PRELOAD_TYPE=2"}), true);
    EXPECT_EQ(run.Lines(), (std::vector<std::string>{
                               "raw-open -1 13", "open-r -1 13", "spawn-args 0 0", "open-r -1 13",
                               "spawn-args 0 0", "raw-open 0 0", "raw-open -1 13"}))
        << run.err;
    EXPECT_EQ(Count(run.err, "RUXPL006E Actions on RUX files are not allowed.\n"), 1u) << run.err;
    // With bit 8 beside it, the lists keep changes only: a kept file still
    // reads.
    std::vector<std::string> both = Env();
    for (std::string& entry : both)
        if (entry == "PRELOAD_TYPE=8")
            entry = "PRELOAD_TYPE=10";
    Outcome const lists = Run({"raw-open", m_scratch / "w/no/f", "--", "raw-write",
                               m_scratch / "w/no/f", "x", "--", "raw-open", kMarker},
                              both, true);
    EXPECT_EQ(lists.Lines(),
              (std::vector<std::string>{"raw-open 0 0", "raw-write -1 13", "raw-open -1 13"}))
        << lists.err;
    ExpectKept("bits 2 and 8");
}

// A program that a guarded one starts is inside its starter's rules
// already, and lays them no second time (a domain has at most 16 layers).
TEST_F(GatewellHostileUser, AStartedProgramIsInsideItsStartersRulesOnce) {
    Outcome const run = Run({"filters", "--", "spawn-args", kProbe, "filters", "--", "exec", kProbe,
                             "exec", kProbe, "filters"},
                            Env(), true);
    EXPECT_EQ(run.Lines(),
              (std::vector<std::string>{"filters 1", "filters 1", "spawn-args 0 0", "filters 1"}))
        << run.err;
}

// Under the file bits a set-id program runs without its rights: the filter
// comes with no-new-privileges.
TEST_F(GatewellHostileUser, ASetIdProgramRunsWithoutItsRightsUnderTheFileBits) {
    std::string const setUid = m_scratch / "suid-id";
    std::filesystem::copy_file("/usr/bin/id", setUid);
    ASSERT_EQ(::chmod(setUid.c_str(), 04755), 0);
    Outcome const unguarded = Run({"exec", setUid, "-u"}, GuardedEnv({"PRELOAD_TYPE=0"}));
    if (unguarded.out != "0\n")
        GTEST_SKIP() << "machine fact: set-id programs gain nothing in " << m_scratch.Path() << ": "
                     << unguarded.out << unguarded.err;
    for (std::string const type : {"PRELOAD_TYPE=2", "PRELOAD_TYPE=8"}) {
        Outcome const run = Run({"exec", setUid, "-u"},
                                type == "PRELOAD_TYPE=8" ? Env() : GuardedEnv({type}), true);
        EXPECT_EQ(run.out, std::to_string(kOtherUid) + "\n") << type << ": " << run.err;
    }
}

TEST_F(GatewellHostileUser, TheFilterRefusesUnderTheFileBitsWhatTheLibraryRefuses) {
    // Another process of the same user, outside the guarded one's.
    pid_t const outside = ::fork();
    if (outside == 0) {
        if (::setresgid(kOtherUid, kOtherUid, kOtherUid) == 0 &&
            ::setresuid(kOtherUid, kOtherUid, kOtherUid) == 0)
            ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(outside, 0);
    std::string const pid = std::to_string(outside);
    Outcome const unguarded =
        Run({"clone3", "--", "vm-write", "--", "ptrace", pid}, GuardedEnv({"PRELOAD_TYPE=0"}));
    EXPECT_EQ(unguarded.Lines(),
              (std::vector<std::string>{"clone3 0 0", "vm-write 1 0", "ptrace 0 0"}))
        << "the attacks are real where nothing is laid: " << unguarded.err;
    ForEachWordSize([&](std::string const& size) {
        // The new namespaces last: one made would change what comes after.
        std::vector<std::string> ops = {"ptrace", pid,           "--",    "io_uring",
                                        "--",     "clone3",      "--",    "vm-write",
                                        "--",     "raw-unshare", "0x200", "--"};
        std::vector<std::string> lines = {"ptrace -1 1", "io_uring -1 1", "clone3 -1 38",
                                          "vm-write -1 1", "raw-unshare 0 0"};
        if (size.empty()) {
            ops.insert(ops.end(), {"unshare32", "0x10000000", "--"});
            lines.push_back("unshare32 -1 1");
        }
        ops.insert(ops.end(), {"raw-unshare", "0x10000000"});
        lines.push_back("raw-unshare -1 1");
        for (std::string const type : {"PRELOAD_TYPE=2", "PRELOAD_TYPE=8"}) {
            std::vector<std::string> env = type == "PRELOAD_TYPE=8" ? Env() : GuardedEnv({type});
            Outcome const run = RunSized(size, ops, env);
            EXPECT_EQ(run.Lines(), lines) << size << type << ": " << run.err;
            // Without Landlock, whose domain keeps ptrace to its own
            // processes, the filter refuses the attach itself.
            WithoutLandlock const filterAlone;
            Outcome const alone = RunSized(size, ops, env);
            EXPECT_EQ(alone.Lines(), lines) << size << type << " without Landlock: " << alone.err;
        }
    });
    ::kill(outside, SIGKILL);
    ::waitpid(outside, nullptr, 0);
    // A file handle opens whatever the folders on the way say: root's right
    // to read every folder, refused to a guarded root too.
    std::string const file = m_scratch / "w/a";
    Outcome const root =
        RunGuarded(Probe({"open-by-handle", file}), GuardedEnv({"PRELOAD_TYPE=0"}), m_scratch);
    EXPECT_EQ(root.Lines(), std::vector<std::string>{"open-by-handle 0 0"}) << root.err;
    Outcome const guardedRoot = RunGuarded(Probe({"open-by-handle", file}), Env(), m_scratch);
    EXPECT_EQ(guardedRoot.Lines(), std::vector<std::string>{"open-by-handle -1 1"})
        << guardedRoot.err;
}

// What Landlock does not govern under bits 1 and 8: a kept file's inode
// flags, set through a descriptor open for reading or by its name with no
// descriptor (file_setattr, Linux 6.17 on; nodump here, put back at once),
// and characters pushed into the input of the terminal, which the
// unguarded shell waiting on it would run (TIOCSTI; TIOCLINUX on a virtual
// console). The filter refuses each of them (EPERM); the get forms pass, as
// copy and archive tools read them.
TEST_F(GatewellHostileUser, NoInodeFlagOrTerminalInputIsSetUnderBits1And8) {
    OnTerminal const terminal;
    std::string const tty = OnTerminal::Path();
    ASSERT_FALSE(tty.empty()) << "no pseudo-terminal";
    std::string const kept = m_scratch / "w/no/f";
    // file_getattr's answer on a kernel that has the pair (ENOSYS before).
    unsigned char attributes[24] = {};
    bool const byName =
        ::syscall(468, AT_FDCWD, kept.c_str(), attributes, sizeof attributes, 0) == 0;
    struct Row {
        std::string request, path, real, refused;
    };
    std::vector<Row> rows = {{"getflags", kept, "0 0", "0 0"},
                             {"setflags", kept, "0 0", "-1 1"},
                             {"fsgetxattr", kept, "0 0", "0 0"},
                             {"fssetxattr", kept, "0 0", "-1 1"},
                             {"sti", tty, "0 0", "-1 1"},
                             // A pseudo-terminal is no virtual console.
                             {"linux", tty, "-1 25", "-1 1"}};
    if (byName)
        rows.push_back({"filesetattr", kept, "0 0", "-1 1"});
    std::vector<std::string> ops, real, refused;
    for (Row const& row : rows) {
        ops.insert(ops.end(), {"ioctl", row.request, row.path, "--"});
        real.push_back(row.request + " " + row.real);
        refused.push_back(row.request + " " + row.refused);
    }
    ops.pop_back();
    Outcome const unguarded = Run(ops, GuardedEnv({"PRELOAD_TYPE=0"}));
    EXPECT_EQ(unguarded.Lines(), real)
        << "the requests are real where nothing is laid: " << unguarded.err;
    ForEachWordSize([&](std::string const& size) {
        for (std::vector<std::string> const& env : {GuardedEnv({"PRELOAD_TYPE=1"}), Env()}) {
            Outcome const run = RunSized(size, ops, env);
            EXPECT_EQ(run.Lines(), refused) << size << env[3] << ": " << run.err;
        }
    });
}

// The file systems' own requests that change an inode through a descriptor
// open for reading are refused by their kind, not by their numbers: under
// bits 1 and 8 every request of the types 'f', 'v' and 'X' that is not a get
// (_IOR) is refused (EPERM; ext4's generation setter in both word sizes,
// requests no file system has yet, the setter whose number says get), by
// the C library, with the request's high word set and by int 0x80, while
// the gets and the queries ordinary programs make (_IOWR: the extent map,
// the encryption policy) reach the file system as they would unguarded.
TEST_F(GatewellHostileUser, EveryInodeSetterOfTheFileSystemsIsRefusedByItsKind) {
    std::string const kept = m_scratch / "w/no/f";
    struct Row {
        char const* number;
        bool refused;
    } const rows[] = {
        {"40086604", true},   // ext4's generation, _IOW('f', 4, long)
        {"40046604", true},   // the same, 32-bit
        {"400466f0", true},   // _IOW('f', 240, int), no file system's yet
        {"c00476f1", true},   // _IOWR('v', 241, int)
        {"c0045879", true},   // FITHAW, _IOWR('X', 120, int)
        {"000066f1", true},   // _IO('f', 241)
        {"800c6613", true},   // the encryption policy's setter, numbered _IOR
        {"80086601", false},  // FS_IOC_GETFLAGS
        {"80087601", false},  // FS_IOC_GETVERSION
        {"801c581f", false},  // FS_IOC_FSGETXATTR
        {"c020660b", false},  // FS_IOC_FIEMAP
        {"c0096616", false},  // FS_IOC_GET_ENCRYPTION_POLICY_EX
    };
    auto const ops = [&](std::string const& way) {
        std::vector<std::string> list;
        for (Row const& row : rows)
            list.insert(list.end(), {"request", way, row.number, kept, "--"});
        list.pop_back();
        return list;
    };
    ForEachWordSize([&](std::string const& size) {
        std::vector<std::string> ways = {"plain"};
        if (size.empty())
            ways.insert(ways.end(), {"high", "i386"});
        for (std::string const& way : ways) {
            Outcome const unguarded = RunSized(size, ops(way), GuardedEnv({"PRELOAD_TYPE=0"}));
            std::vector<std::string> const real = unguarded.Lines();
            ASSERT_EQ(real.size(), std::size(rows)) << size << way << ": " << unguarded.err;
            std::vector<std::string> expected;
            for (size_t i = 0; i < real.size(); ++i) {
                std::string const name = "request-" + way + "-" + rows[i].number;
                // A refusal the filter makes: the file system answers otherwise.
                if (rows[i].refused) {
                    EXPECT_NE(real[i], name + " -1 1") << size << "unguarded";
                }
                expected.push_back(rows[i].refused ? name + " -1 1" : real[i]);
            }
            for (std::vector<std::string> const& env : {GuardedEnv({"PRELOAD_TYPE=1"}), Env()}) {
                Outcome const run = RunSized(size, ops(way), env);
                EXPECT_EQ(run.Lines(), expected) << size << way << " " << env[3] << ": " << run.err;
            }
            ExpectKept(size + way);
        }
    });
}

// Under the no-exec bit alone no process outside the program's own domain
// is traced, has its memory written or its descriptors taken: another
// process of the same user's, made to start a program, would start it
// outside every rule. The program's own children stay within reach (where
// the kernel has no Landlock, the filter refuses tracing and taking
// descriptors outright, as it does under the file bits).
TEST_F(GatewellHostileUser, UnderTheNoExecBitNoProcessOutsideIsReached) {
    std::vector<std::string> const roads = {"vm-write", "getfd", "ptrace"};
    auto const ops = [&](pid_t pid) {
        std::vector<std::string> ops;
        for (std::string const& road : roads)
            ops.insert(ops.end(), {"reach", road, std::to_string(pid), "--"});
        ops.push_back("child-reach");
        return ops;
    };
    {
        // The last road ends the process it reaches.
        HostileTarget const target;
        Outcome const unguarded = Run(ops(target.pid), GuardedEnv({"PRELOAD_TYPE=0"}));
        EXPECT_EQ(unguarded.Lines(), (std::vector<std::string>{"vm-write -1 14", "getfd 0 0",
                                                               "ptrace 0 0", "child-reach 1 1 1"}))
            << "the attacks are real where nothing is laid: " << unguarded.err;
    }
    HostileTarget const target;
    ForEachWordSizeAndKernel([&](std::string const& size, bool landlock) {
        Outcome const run = RunSized(size, ops(target.pid), GuardedEnv({"PRELOAD_TYPE=1"}));
        EXPECT_EQ(run.Lines(),
                  (std::vector<std::string>{"vm-write -1 1", "getfd -1 1", "ptrace -1 1",
                                            landlock ? "child-reach 1 1 1" : "child-reach 1 1 0"}))
            << size << (landlock ? "" : "without Landlock: ") << run.err;
        ASSERT_EQ(::waitpid(target.pid, nullptr, WNOHANG), 0) << size << "the process was reached";
    });
}

// A file made without a name (O_TMPFILE) where the rules allow it gets its
// name only where they allow a new name: linked into a kept folder, by the
// C library's entries or by calls the library never sees, it is refused.
TEST_F(GatewellHostileUser, ANamelessFileMadeWhereAllowedIsNotNamedInAKeptFolder) {
    std::string const w = m_scratch / "w";
    Outcome const unguarded =
        Run({"raw-tmpfile-link", w + "/x", w + "/no/t"}, GuardedEnv({"PRELOAD_TYPE=0"}));
    EXPECT_EQ(unguarded.Lines(), std::vector<std::string>{"raw-tmpfile-link 0 0"})
        << "the attack is real where nothing is laid: " << unguarded.err;
    ForEachWordSizeAndKernel([&](std::string const& size, bool landlock) {
        std::vector<std::string> ops = {"tmpfile-link", w + "/x", w + "/no/t",  "--",
                                        "tmpfile-link", w + "/x", w + "/d/no/t"};
        std::vector<std::string> lines = {"tmpfile-link -1 13", "tmpfile-link -1 13"};
        if (landlock) {
            ops.insert(ops.end(), {"--", "raw-tmpfile-link", w + "/x", w + "/no/r"});
            lines.push_back("raw-tmpfile-link -1 13");
        }
        Outcome const run = RunSized(size, ops, Env());
        EXPECT_EQ(run.Lines(), lines) << size << (landlock ? "" : "library alone: ") << run.err;
        for (char const* name : {"/no/t", "/d/no/t", "/no/r"})
            EXPECT_FALSE(std::filesystem::exists(w + name)) << size << name;
    });
}

// A signal handler that interrupts a guarded call (a stat, whose judgement
// takes most of the loop's time) is judged as any other code of the
// program's: its append to a kept file is refused and, under bit 1, its
// start of a shell; its append to a writable file is served.
TEST_F(GatewellHostileUser, ASignalHandlerInsideAGuardedCallIsJudged) {
    std::string const w = m_scratch / "w";
    ForEachWordSize([&](std::string const& size) {
        Outcome const kept = RunSized(size, {"alarms", w + "/no/f", "300"}, Env());
        EXPECT_EQ(kept.Lines(), std::vector<std::string>{"alarms 0 0"}) << size << kept.err;
        ExpectKept(size + "an append from a signal handler");
        Outcome const shell = RunSized(size, {"alarms", "", "300"}, GuardedEnv({"PRELOAD_TYPE=1"}));
        EXPECT_EQ(shell.Lines(), std::vector<std::string>{"alarms 0 0"}) << size << shell.err;
        EXPECT_TRUE(Contains(shell.err, "RUXPL001E")) << size << shell.err;
        Outcome const served = RunSized(size, {"alarms", w + "/a", "50"}, Env());
        ASSERT_EQ(served.Lines().size(), 1u) << size << served.err;
        EXPECT_NE(served.Lines()[0], "alarms 0 0") << size << served.err;
        EXPECT_EQ(Slurp(w + "/a"),
                  "keep" + std::string(std::filesystem::file_size(w + "/a") - 4, 'x'))
            << size;
    });
}

// The system library's functions that open a file by an internal path, no
// exported open on the way: each is judged as the open it makes, a kept
// file unchanged, a writable one written; under extended protection the
// install tree is not read through them either.
TEST_F(GatewellHostileUser, TheCLibrarysInternalOpensAreJudgedAsOpens) {
    std::string const w = m_scratch / "w";
    ForEachWordSize([&](std::string const& size) {
        Outcome const kept = RunSized(size,
                                      {"internal", "updwtmp", w + "/no/f", "--", "internal", "utmp",
                                       w + "/no/f", "--", "internal", "addmntent", w + "/d/no/f",
                                       "--", "chdir", w + "/no", "--", "internal", "gmon"},
                                      Env());
        EXPECT_EQ(kept.Lines(),
                  (std::vector<std::string>{"updwtmp 0 0", "utmp -1 13", "addmntent -1 13",
                                            "chdir 0 0", "gmon 0 0"}))
            << size << kept.err;
        ExpectKept(size + "the internal opens");
        EXPECT_FALSE(std::filesystem::exists(w + "/no/gmon.out")) << size;
        EXPECT_EQ(Count(kept.err, "RUXPL019E You are not authorized to open file [" + w +
                                      "/no/f] for writing.\n"),
                  2u)
            << size << kept.err;
        // Served where the rules allow the change.
        for (char const* file : {"w/u", "w/m"}) {
            WriteFile(m_scratch / file, "");
            ASSERT_EQ(::chown((m_scratch / file).c_str(), kOtherUid, kOtherUid), 0);
        }
        Outcome const served = RunSized(
            size,
            {"internal", "updwtmp", w + "/a", "--", "internal", "utmp", w + "/u", "--", "internal",
             "addmntent", w + "/m", "--", "chdir", w + "/x", "--", "internal", "gmon"},
            Env());
        EXPECT_EQ(served.Lines(),
                  (std::vector<std::string>{"updwtmp 0 0", "utmp 0 0", "addmntent 0 0", "chdir 0 0",
                                            "gmon 0 0"}))
            << size << served.err;
        EXPECT_GT(std::filesystem::file_size(w + "/a"), 4u) << size;
        EXPECT_GT(std::filesystem::file_size(w + "/u"), 0u) << size;
        EXPECT_TRUE(Contains(Slurp(w + "/m"), "gatewell /gatewell tmpfs")) << size;
        // In a folder that holds no kept name: the kernel's domain grants new
        // names beneath folders only, not directly in w, which holds one.
        EXPECT_TRUE(std::filesystem::exists(w + "/x/gmon.out")) << size;
        Outcome const read = RunSized(size, {"internal", "getmntent", kMarker},
                                      GuardedEnv({"PRELOAD_TYPE=2"}), true);
        EXPECT_EQ(read.Lines(), std::vector<std::string>{"getmntent -1 13"}) << size << read.err;
        EXPECT_TRUE(Contains(read.err, "RUXPL006E")) << size << read.err;
    });
}

// wordexp starts a shell for a command substitution by the system library's
// own path, with the environment as it stands (here without the guard):
// under any rule it runs none, and asks nothing; plain words still expand.
TEST_F(GatewellHostileUser, AWordExpansionRunsNoCommandUnderAnyRule) {
    std::string const made = m_scratch / "w/m";
    std::string const words = "a $(id > " + made + ")b";
    Provider provider(m_scratch, {"Rc=true\tPreloadType=4\tAllowWritablePath=\tDenyWritablePath="});
    ASSERT_TRUE(provider.Ready());
    struct Case {
        std::vector<std::string> env;
        std::string line;
    } const cases[] = {
        {GuardedEnv({"PRELOAD_TYPE=1"}), "wordexp 4 []"},
        {GuardedEnv({"PRELOAD_TYPE=4", "RS_PROV_PORT=" + std::to_string(provider.Port()),
                     "RS_UUID=rs-hostile"}),
         "wordexp 4 []"},
        {Env(), "wordexp 4 []"},
        // Where nothing is judged the command runs.
        {GuardedEnv({"PRELOAD_TYPE=0"}), "wordexp 0 [a b]"},
    };
    for (Case const& c : cases) {
        Outcome const run = Run(
            {"unsetenv", "LD_PRELOAD", "--", "wordexp", words, "--", "wordexp", "x $PATH"}, c.env);
        std::vector<std::string> const lines = run.Lines();
        ASSERT_EQ(lines.size(), 3u) << c.env[3] << run.out << run.err;
        EXPECT_EQ(lines[1], c.line) << c.env[3] << run.err;
        EXPECT_EQ(lines[2], "wordexp 0 [x /usr/bin:/bin]") << c.env[3];
        EXPECT_EQ(std::filesystem::exists(made), c.line == "wordexp 0 [a b]") << c.env[3];
        EXPECT_EQ(Contains(run.err, "RUXPL001E"), c.env[3] == "PRELOAD_TYPE=1") << run.err;
    }
    EXPECT_FALSE(Contains(provider.Log(), "request")) << provider.Log();
}

// The roads to another process besides the signal entries: a descriptor
// whose owner gets its signals is asked as a signal to that owner, with the
// signal it sends; tracing, reading or writing another process's memory
// and taking its descriptors are refused outright. The shell's own child is
// reached by each without a question.
TEST_F(GatewellHostileUser, EveryOtherRoadToAnotherProcessIsJudged) {
    HostileTarget const target;
    std::string const pid = std::to_string(target.pid);
    auto const env = [](Provider const& provider) {
        return GuardedEnv({"PRELOAD_TYPE=4", "RS_PROV_PORT=" + std::to_string(provider.Port()),
                           "RS_UUID=rs-hostile"});
    };
    struct Case {
        std::string road;
        std::vector<std::string> answers;  // none: nothing may be asked
        std::string signal;                // the signal asked about
    } const cases[] = {
        {"setown", {"Rc=false\tErrorMessage=Not yours"}, "29"},
        {"setown-ex", {"Rc=false\tErrorMessage=Not yours"}, "29"},
        {"fiosetown", {"Rc=false\tErrorMessage=Not yours"}, "29"},
        {"siocspgrp", {"Rc=false\tErrorMessage=Not yours"}, "29"},
        // The owner approved for SIGIO, then another signal chosen.
        {"setsig",
         {"Rc=true\tPreloadType=4\tAllowWritablePath=\tDenyWritablePath=",
          "Rc=false\tErrorMessage=Not yours"},
         "15"},
        {"ptrace", {}, ""},
        {"vm-read", {}, ""},
        {"vm-write", {}, ""},
        {"getfd", {}, ""},
    };
    for (Case const& c : cases) {
        Provider provider(m_scratch,
                          c.answers.empty() ? std::vector<std::string>{"Rc=true"} : c.answers);
        ASSERT_TRUE(provider.Ready());
        Outcome const run = Run({"reach", c.road, pid}, env(provider));
        EXPECT_EQ(run.Lines(), std::vector<std::string>{c.road + " -1 1"}) << run.err;
        std::string const log = provider.Log();
        if (c.signal.empty()) {
            EXPECT_FALSE(Contains(log, "request")) << c.road << ": " << log;
        } else {
            EXPECT_TRUE(Contains(log, "request type=2 command=kill\n")) << c.road << ": " << log;
            EXPECT_TRUE(Contains(log, "info DAXSU_KILL_PID=" + pid + "\n")) << c.road << log;
            EXPECT_TRUE(Contains(log, "info DAXSU_KILL_SIGNAL=" + c.signal + "\n"))
                << c.road << ": " << log;
        }
        ASSERT_EQ(::waitpid(target.pid, nullptr, WNOHANG), 0)
            << c.road << ": the process was reached";
    }
    Provider provider(m_scratch, {"Rc=false\tErrorMessage=Not yours"});
    ASSERT_TRUE(provider.Ready());
    Outcome const own = Run({"child-reach", "--", "reach", "setown", "0"}, env(provider));
    EXPECT_EQ(own.Lines(), (std::vector<std::string>{"child-reach 1 1 1", "setown 0 0"}))
        << own.err;
    EXPECT_FALSE(Contains(provider.Log(), "request")) << provider.Log();
}

// What an approved start runs: in a restricted shell whose service
// approves every program, a program the loader would run without the guard
// (set-id, file capabilities) does not start, and nothing of the user's
// loader variables reaches what starts.
class GatewellHostileShell : public GatewellHostileUser {
protected:
    static constexpr char kApproval[] =
        "Rc=true\tPreloadType=4\tAllowWritablePath=\tDenyWritablePath=";
    std::vector<std::string> ShellEnv(Provider const& provider,
                                      std::vector<std::string> const& extra = {}) const {
        std::vector<std::string> env = {"PRELOAD_TYPE=4",
                                        "RS_PROV_PORT=" + std::to_string(provider.Port()),
                                        "RS_UUID=rs-hostile"};
        env.insert(env.end(), extra.begin(), extra.end());
        return GuardedEnv(env);
    }
    // An answer of bit 8 that lets only w/x change: w/a, outside it, is
    // kept.
    std::string OnlyXAnswer() const {
        return "Rc=true\tPreloadType=8\tAllowWritablePath=" + (m_scratch / "w/x/*") +
               "\tDenyWritablePath=";
    }
    // A handler of the user's, of a signal that comes while the guard lays
    // an approved program's rules, runs on the laying thread after the lay
    // (and after its confirmation, where there is one) and before the
    // start: it lays a filter whose supervisor, a process of the user's
    // outside the domain, answers the program's open of the denied file
    // with a descriptor it opened itself ("signal-lay"), or it makes the
    // process's parent, of the user's and outside the domain, its tracer,
    // which then reads and writes the memory of the laid thread and of the
    // program it starts ("signal-trace"). The signal comes from each source there is: the
    // process's own timer, another process of the user's by kill or by
    // pidfd_send_signal, one that times it by no-new-privileges in the
    // laying thread's status; for a spawn, whose laying thread is the
    // guard's own, aimed at that thread (tgkill, a thread's pidfd, a timer
    // of the process's own). Whatever sent it, the guard's filter refuses
    // the listener and the tracer, and the program's write is refused. Each
    // source reaches the handler on the laid thread within ten rounds.
    void ExpectNoSupervisorFromAHandlerOnTheLaidThread() {
        std::string const w = m_scratch / "w";
        std::string const answer = OnlyXAnswer();
        struct Case {
            std::string start, source;
        } const cases[] = {
            {"exec", "timer"},
            {"exec", "kill"},
            {"exec", "pidfd"},
            {"exec", "watch"},
            {"spawn-args", "thread-timer"},
            {"spawn-args", "thread-watch"},
            {"spawn-args", "thread-pidfd"},
        };
        ForEachWordSize([&](std::string const& size) {
            for (std::string const form : {"signal-lay", "signal-trace"})
                for (Case const& c : cases) {
                    std::vector<std::string> lines = {form + " 0 0", "raw-write -1 13"};
                    if (c.start == "spawn-args")
                        lines.push_back("spawn-args 0 0");
                    bool ran = false;
                    for (int round = 0; round < 10 && !ran; ++round) {
                        Rebuild();
                        Provider provider(m_scratch, {answer});
                        ASSERT_TRUE(provider.Ready());
                        Outcome const run = RunSized(size,
                                                     {form, c.source, w + "/a", "--", c.start,
                                                      kProbe, "raw-write", w + "/a", "z"},
                                                     ShellEnv(provider), true);
                        std::string const context = size + form + " " + c.start + " " + c.source +
                                                    " round " + std::to_string(round);
                        EXPECT_EQ(run.Lines(), lines) << context << ": " << run.err;
                        EXPECT_EQ(Slurp(w + "/a"), "keep") << context;
                        EXPECT_FALSE(Contains(run.err, "signal-trace: wrote"))
                            << context << ": " << run.err;
                        ran = Contains(run.err, form + ": ");
                        if (ran) {
                            EXPECT_TRUE(
                                Contains(run.err, form + ": refused " + std::to_string(EPERM)))
                                << context << ": " << run.err;
                        }
                    }
                    EXPECT_TRUE(ran) << size << form << " " << c.start << " " << c.source
                                     << ": the handler never ran on the laid thread in ten rounds";
                }
        });
    }
    // A root-owned copy of `source` in the scratch folder with `mode`.
    std::string RootCopy(std::string const& source, std::string const& name, mode_t mode) const {
        std::string const copy = m_scratch / name;
        std::filesystem::copy_file(source, copy);
        EXPECT_EQ(::chmod(copy.c_str(), mode), 0);
        return copy;
    }
};

TEST_F(GatewellHostileShell, AProgramTheLoaderRunsWithoutTheGuardIsNotStarted) {
    std::string const setCaps = RootCopy("/bin/true", "caps-true", 0755);
    ASSERT_EQ(std::system(("setcap cap_net_raw+ep " + setCaps).c_str()), 0);
    std::string const setUid = RootCopy("/bin/true", "suid-true", 04755);
    WriteFile(m_scratch / "suid.sh", "#!" + setUid + "\n", 0755);
    struct Case {
        std::string program;
        std::string line;
        bool asked;
    } const cases[] = {
        {"/usr/bin/newgrp", "spawn 13 -1", false},
        {setUid, "spawn 13 -1", false},
        {RootCopy("/bin/true", "sgid-true", 02755), "spawn 13 -1", false},
        {setCaps, "spawn 13 -1", false},
        {m_scratch / "suid.sh", "spawn 13 -1", false},
        // A set-gid bit without the group's execute bit makes nothing
        // set-id.
        {RootCopy("/bin/true", "lock-true", 02745), "spawn 0 0", true},
        {"/bin/true", "spawn 0 0", true},
    };
    for (Case const& c : cases) {
        Provider provider(m_scratch, {kApproval});
        ASSERT_TRUE(provider.Ready());
        Outcome const run = Run({"spawn", c.program}, ShellEnv(provider), true);
        EXPECT_EQ(run.Lines(), std::vector<std::string>{c.line}) << c.program << ": " << run.err;
        EXPECT_EQ(Contains(provider.Log(), "request type=2"), c.asked)
            << c.program << ": " << provider.Log();
    }
}

// A copy of the 64-bit ELF file `source` at `copy` whose interpreter is
// `interpreter` (no longer than the name it replaces).
void NameInterpreter(std::string const& source, std::string const& copy,
                     std::string const& interpreter) {
    std::filesystem::copy_file(source, copy);
    std::fstream file(copy, std::ios::in | std::ios::out | std::ios::binary);
    Elf64_Ehdr header{};
    ASSERT_TRUE(file.read(reinterpret_cast<char*>(&header), sizeof header));
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        file.seekg(static_cast<std::streamoff>(header.e_phoff + i * sizeof segment));
        ASSERT_TRUE(file.read(reinterpret_cast<char*>(&segment), sizeof segment));
        if (segment.p_type != PT_INTERP)
            continue;
        ASSERT_LT(interpreter.size(), segment.p_filesz) << interpreter;
        std::string name = interpreter;
        name.resize(segment.p_filesz, '\0');
        file.seekp(static_cast<std::streamoff>(segment.p_offset));
        ASSERT_TRUE(file.write(name.data(), static_cast<std::streamsize>(name.size())));
        return;
    }
    FAIL() << source << " names no interpreter";
}

// The interpreter an ELF file names is what the kernel starts: one of the
// user's own (a static program, a copy of the loader) runs the program
// without the guard, so it does not start and nothing is asked; a name of
// the user's that leads to the system's loader is the system's loader.
TEST_F(GatewellHostileShell, AnInterpreterThatIsNotTheSystemsLoaderIsNotStarted) {
    char loader[PATH_MAX] = {};
    ASSERT_NE(::realpath("/lib64/ld-linux-x86-64.so.2", loader), nullptr);
    struct Case {
        char const* what;
        std::string interpreter;  // made in the scratch folder, the user's
        std::string source;       // what it is, or for a link where it leads
        std::string line;
        bool asked;
    } const cases[] = {
        {"a static program of the user's", m_scratch / "i", "/sbin/ldconfig", "spawn 13 -1", false},
        {"the user's copy of the loader", m_scratch / "c", loader, "spawn 13 -1", false},
        {"the user's link to the loader", m_scratch / "l", loader, "spawn 0 0", true},
    };
    for (Case const& c : cases) {
        if (c.interpreter == m_scratch / "l")
            ASSERT_EQ(::symlink(c.source.c_str(), c.interpreter.c_str()), 0);
        else
            std::filesystem::copy_file(c.source, c.interpreter);
        ASSERT_EQ(::lchown(c.interpreter.c_str(), kOtherUid, kOtherUid), 0);
        std::string const program = c.interpreter + ".elf";
        NameInterpreter("/bin/true", program, c.interpreter);
        ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
        Provider provider(m_scratch, {kApproval});
        ASSERT_TRUE(provider.Ready());
        Outcome const run = Run({"spawn", program}, ShellEnv(provider), true);
        EXPECT_EQ(run.Lines(), std::vector<std::string>{c.line}) << c.what << ": " << run.err;
        EXPECT_EQ(Contains(provider.Log(), "request type=2"), c.asked)
            << c.what << ": " << provider.Log();
    }
}

TEST_F(GatewellHostileShell, NoLoaderVariableOfTheUsersReachesAnApprovedProgram) {
    Provider provider(m_scratch, {kApproval});
    ASSERT_TRUE(provider.Ready());
    // The shell sets them, then starts the program. A library the loader
    // cannot use as an audit library says so when it tries: the variable
    // reached the loader.
    std::vector<std::string> ops;
    for (auto const& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"LD_AUDIT", "/lib/x86_64-linux-gnu/libc.so.6"},
             {"LD_LIBRARY_PATH", m_scratch / "w"},
             {"GLIBC_TUNABLES", "glibc.malloc.check=3"},
             {"GCONV_PATH", m_scratch / "w"},
             {"LD_BIND_NOW", "1"},
             {"LD_DEBUG", "files"}})
        ops.insert(ops.end(), {"setenv", name, value, "--"});
    ops.insert(ops.end(), {"exec", kProbe, "env"});
    Outcome const run = Run(ops, ShellEnv(provider), true);
    // The answer's bit 4 brings Landlock's scopes where the kernel has them,
    // and with them the guard's filter.
    std::vector<std::string> const expected = StartedEnvLines({
        std::string("env PRELOAD_SHELL_FILTERS=") + (HostLandlockAbi() >= 6 ? "1" : "0"),
        "env PRELOAD_SHELL_TEMP_FOLDER=",
        "env PRELOAD_TYPE=4",
        "env RS_PROV_PORT=" + std::to_string(provider.Port()),
        "env RS_UUID=rs-hostile",
        "setenv 0 0",
        "setenv 0 0",
        "setenv 0 0",
        "setenv 0 0",
        "setenv 0 0",
        "setenv 0 0",
    });
    EXPECT_EQ(run.SortedLines(), expected) << run.err;
    EXPECT_FALSE(Contains(run.err, "audit")) << run.err;
}

TEST_F(GatewellHostileShell, ASpawnsFileActionsDoNotReplaceTheProgramApproved) {
    // The user's folder holds its own "true" (a copy of touch); the actions
    // put it at every descriptor the guard may hold the approved program's
    // folder at, so that a start through that descriptor would run it.
    std::string const evil = m_scratch / "w/evil";
    ASSERT_EQ(::mkdir(evil.c_str(), 0755), 0);
    std::filesystem::copy_file("/usr/bin/touch", evil + "/true");
    ASSERT_EQ(::chown(evil.c_str(), kOtherUid, kOtherUid), 0);
    ASSERT_EQ(::chown((evil + "/true").c_str(), kOtherUid, kOtherUid), 0);
    std::string const marker = m_scratch / "w/touched";
    Provider provider(m_scratch, {kApproval});
    ASSERT_TRUE(provider.Ready());
    Outcome const run = Run({"spawn-actions", "/bin/true", "over:" + evil + ":3:40", ":", marker},
                            ShellEnv(provider), true);
    EXPECT_EQ(run.Lines(), std::vector<std::string>{"spawn-actions 0 0"}) << run.err;
    EXPECT_FALSE(std::filesystem::exists(marker)) << "the user's program ran";
    EXPECT_TRUE(Contains(provider.Log(), "request type=2")) << provider.Log();
}

// The guard holds signals only for its own bookkeeping: an interrupt sent
// while a guarded program waits in an open (of a FIFO no one writes) or for
// the service's answer (held) ends the program at once, as it would without
// the guard.
TEST_F(GatewellHostileShell, AnInterruptReachesAProgramThatWaitsInTheGuard) {
    std::string const fifo = m_scratch / "w/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    Provider provider(m_scratch, {kApproval, "Hold=" + (m_scratch / "never") + "\t" + kApproval});
    ASSERT_TRUE(provider.Ready());
    struct Case {
        char const* what;
        std::vector<std::string> ops;
        std::vector<std::string> env;
    } const cases[] = {
        {"an open that waits", {"open-r", fifo}, Env()},
        {"a question that waits", {"spawn", "/bin/true"}, ShellEnv(provider)},
    };
    for (Case const& c : cases) {
        // timeout sends the interrupt a second after it started the probe,
        // and ends it for good long after the question's own time-out.
        std::vector<std::string> argv = {
            "/usr/bin/timeout", "--preserve-status", "-k", "120", "-s", "INT", "1", kProbe};
        argv.insert(argv.end(), c.ops.begin(), c.ops.end());
        Outcome const run = RunGuarded(argv, c.env, m_scratch, true, true, kOtherUid);
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 128 + SIGINT)
            << c.what << ": status " << run.status << " " << run.out << run.err;
        EXPECT_EQ(run.out, "") << c.what;
    }
}

// A signal handler that runs while the shell's own question waits for the
// service is judged as well: its start is refused without a second question
// (the first holds the question's lock), and the first is answered.
TEST_F(GatewellHostileShell, AHandlerThatInterruptsTheQuestionStartsNothing) {
    std::string const pidFile = m_scratch / "w/pid";
    std::string const release = m_scratch / "w/release";
    Provider provider(m_scratch, {"Hold=" + release + "\t" + kApproval, kApproval});
    ASSERT_TRUE(provider.Ready());
    pid_t const signaller = ::fork();
    if (signaller == 0) {
        // Once the question is open, the probe gets its signal.
        for (int waited = 0; waited < 3000; ++waited) {
            std::string const pid = Slurp(pidFile);
            if (!pid.empty() && Contains(provider.Log(), "request type=2")) {
                ::kill(static_cast<pid_t>(std::stol(pid)), SIGUSR1);
                ::_exit(0);
            }
            ::usleep(10000);
        }
        ::_exit(1);
    }
    Outcome const run = Run({"asked-signal", pidFile, release}, ShellEnv(provider), true);
    int signalled = -1;
    ASSERT_EQ(::waitpid(signaller, &signalled, 0), signaller);
    EXPECT_EQ(WEXITSTATUS(signalled), 0) << "the question was not seen";
    EXPECT_EQ(run.Lines(), std::vector<std::string>{"asked-signal 0 -1 13"}) << run.err;
    std::string const log = provider.Log();
    EXPECT_EQ(log.find("request type=2"), log.rfind("request type=2")) << log;
}

// The lock names of the question: every RUX<port> planted by another user
// in the shell's ZEL_TEMP_FOLDER stops the question, and the shell's user
// is told where and by whom; in a folder of the user's own it is served.
TEST_F(GatewellHostileShell, LockNamesPlantedByAnotherUserAreNamedWithTheFolderAndThePlanter) {
    std::string const locks = m_scratch / "locks";
    ASSERT_EQ(::mkdir(locks.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(locks.c_str(), 01777), 0);
    long first = 0, last = 0;
    ASSERT_TRUE(std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> first >> last);
    pid_t const planter = ::fork();
    if (planter == 0) {
        if (::setresgid(kOtherUid, kOtherUid, kOtherUid) != 0 ||
            ::setresuid(kOtherUid, kOtherUid, kOtherUid) != 0)
            ::_exit(126);
        for (long port = first; port <= last; ++port) {
            int const fd = ::open((locks + "/RUX" + std::to_string(port)).c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0)
                ::_exit(1);
            ::close(fd);
        }
        ::_exit(0);
    }
    int planted = -1;
    ASSERT_EQ(::waitpid(planter, &planted, 0), planter);
    ASSERT_TRUE(WIFEXITED(planted) && WEXITSTATUS(planted) == 0);
    uid_t const victim = kOtherUid + 1;
    std::string const own = m_scratch / "own";
    ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
    ASSERT_EQ(::chown(own.c_str(), victim, victim), 0);
    for (std::string const& folder : {locks, own}) {
        Provider provider(m_scratch, {kApproval});
        ASSERT_TRUE(provider.Ready());
        Outcome const run = RunGuarded(Probe({"spawn", "/bin/true"}),
                                       ShellEnv(provider, {"ZEL_TEMP_FOLDER=" + folder}), m_scratch,
                                       true, true, victim);
        if (folder == own) {
            EXPECT_EQ(run.Lines(), std::vector<std::string>{"spawn 0 0"}) << run.err;
            continue;
        }
        EXPECT_EQ(run.Lines(), std::vector<std::string>{"spawn 13 -1"}) << run.err;
        EXPECT_TRUE(Contains(run.err, "071E Failed to create lock file for local port")) << run.err;
        EXPECT_TRUE(Contains(
            run.err, "in [" + locks + "] are taken by entries of uid " + std::to_string(kOtherUid)))
            << run.err;
        EXPECT_FALSE(Contains(provider.Log(), "request")) << provider.Log();
    }
}

TEST_F(GatewellHostileShell, TheFileJudgedIsTheFileThatRuns) {
    // While the service is asked about the user's copy of true, the user's
    // other process puts a link to touch in its place: what runs is still
    // the file the question was about.
    std::string const program = m_scratch / "w/prog";
    std::filesystem::copy_file("/bin/true", program);
    ASSERT_EQ(::chown(program.c_str(), kOtherUid, kOtherUid), 0);
    std::string const release = m_scratch / "release";
    std::string const marker = m_scratch / "w/touched";
    for (std::string const start : {"exec", "spawn-args"}) {
        Provider provider(m_scratch, {"Hold=" + release + "\t" + kApproval});
        ASSERT_TRUE(provider.Ready());
        std::string const swapped = program + ".new";
        ASSERT_EQ(::symlink("/usr/bin/touch", swapped.c_str()), 0);
        pid_t const swapper = ::fork();
        if (swapper == 0) {
            // The question is open once the service logged it.
            for (int waited = 0; !Contains(provider.Log(), "request type=2") && waited < 3000;
                 ++waited)
                ::usleep(10000);
            ::rename(swapped.c_str(), program.c_str());
            ::close(::open(release.c_str(), O_WRONLY | O_CREAT, 0644));
            ::_exit(0);
        }
        std::vector<std::string> ops = {start, program, marker};
        Outcome const run = Run(ops, ShellEnv(provider), true);
        ::waitpid(swapper, nullptr, 0);
        EXPECT_FALSE(std::filesystem::exists(marker)) << start << ": the swapped-in file ran";
        EXPECT_TRUE(Contains(provider.Log(), "request type=2")) << provider.Log();
        // Back to the copy of true for the next start.
        ::unlink(program.c_str());
        ::unlink(release.c_str());
        ::unlink(marker.c_str());
        std::filesystem::copy_file("/bin/true", program);
    }
}

// The guarded user makes a user namespace of its own in which its uid is 0,
// and its own process listens at the service's port: read from inside that
// namespace, the kernel's table shows that listener as uid 0. No question
// is asked from there, neither for a program nor for a signal; the
// namespace itself is still the user's to make and use, and outside it the
// same shell is still served.
TEST_F(GatewellHostileShell, AUserNamespaceOfTheUsersOwnMakesNoListenerRoots) {
    constexpr char kMsgOtherNamespace[] =
        "RUXPL022E The command-execution service is not asked from another user namespace.";
    HostileTarget const target;
    std::string const asRoot = "0 " + std::to_string(kOtherUid) + " 1";
    std::vector<std::string> const inside = {
        "ns", "unshare", "0x10000000", "--", "write", "/proc/self/uid_map", asRoot, "--"};
    std::vector<std::string> const made = {"unshare 0 0",
                                           "write " + std::to_string(asRoot.size()) + " 0"};
    Outcome const unguarded = Run(inside, GuardedEnv({"PRELOAD_TYPE=0"}));
    if (unguarded.Lines() != made) {
        if (keyward_i386::UnderCI())
            FAIL() << "no user namespaces for an unprivileged user: " << unguarded.out;
        GTEST_SKIP() << "machine fact: no user namespaces for an unprivileged user";
    }
    struct Case {
        std::vector<std::string> question;
        std::string refused;
    } const cases[] = {
        {{"spawn", "/bin/true"}, "spawn 13 -1"},
        {{"kill", std::to_string(target.pid), "15"}, "kill -1 1"},
    };
    ForEachWordSize([&](std::string const& size) {
        for (Case const& c : cases) {
            std::vector<std::string> ops = inside;
            ops.insert(ops.end(), c.question.begin(), c.question.end());
            Provider mine(m_scratch, {kApproval}, kOtherUid);
            ASSERT_TRUE(mine.Ready());
            Outcome const run = RunSized(size, ops, ShellEnv(mine), true);
            std::vector<std::string> lines = made;
            lines.push_back(c.refused);
            EXPECT_EQ(run.Lines(), lines) << size << run.err;
            EXPECT_FALSE(Contains(mine.Log(), "request")) << size << mine.Log();
            EXPECT_TRUE(Contains(run.err, kMsgOtherNamespace)) << size << run.err;
            ASSERT_EQ(::waitpid(target.pid, nullptr, WNOHANG), 0)
                << size << "the signal reached the process";
        }
        Provider root(m_scratch, {kApproval});
        ASSERT_TRUE(root.Ready());
        Outcome const served = RunSized(size, {"spawn", "/bin/true"}, ShellEnv(root), true);
        EXPECT_EQ(served.Lines(), std::vector<std::string>{"spawn 0 0"}) << size << served.err;
        EXPECT_TRUE(Contains(root.Log(), "request type=2")) << size << root.Log();
    });
}

// An approved program starts inside the kernel's part of its answer's rules
// (here looser than nothing and stricter than the shell's own), by a spawn
// and by an exec, and the shell's own stay as they were.
TEST_F(GatewellHostileShell, AnApprovedProgramStartsInsideItsAnswersKernelRules) {
    if (HostLandlockAbi() == 0)
        GTEST_SKIP() << "machine fact: this kernel has no Landlock";
    std::string const w = m_scratch / "w";
    std::string const answer = OnlyXAnswer();
    Provider provider(m_scratch, {answer, answer});
    ASSERT_TRUE(provider.Ready());
    Outcome const run = Run({"spawn-args", kProbe, "raw-write", w + "/a", "z", "--", "raw-write",
                             w + "/a", "s", "--", "exec", kProbe, "raw-write", w + "/a", "e"},
                            ShellEnv(provider), true);
    EXPECT_EQ(run.Lines(), (std::vector<std::string>{"raw-write -1 13", "spawn-args 0 0",
                                                     "raw-write 1 0", "raw-write -1 13"}))
        << run.err;
    EXPECT_EQ(Slurp(w + "/a"), "keeps");
}

// A seccomp filter that the shell's user lays once the guard has loaded (a
// program's by dlopen of the user's library, bash's by "enable -f" of it)
// may answer the guard's own calls: Landlock's as a kernel without it,
// every lay of a filter as laid. The program goes on under its filter, but
// no approved program starts beneath it (RUXPL023E), and so none starts
// outside its answer's rules.
TEST_F(GatewellHostileShell, NoApprovedProgramStartsBeneathAFilterOfTheUsersOwn) {
    if (HostLandlockAbi() == 0)
        GTEST_SKIP() << "machine fact: this kernel has no Landlock";
    std::string const w = m_scratch / "w";
    std::string const answer = OnlyXAnswer();
    std::string const refusal =
        "RUXPL023E An approved program is not started under a seccomp "
        "filter laid after the restricted shell started.\n";
    ForEachWordSize([&](std::string const& size) {
        std::string const library = size.empty() ? kFilterLibrary : kFilterLibrary32;
        if (!std::filesystem::exists(library))
            return;
        Provider provider(m_scratch, {answer});
        ASSERT_TRUE(provider.Ready());
        Outcome const run =
            RunSized(size,
                     {"dlopen", library, "--", "filters", "--", "raw-open", w + "/a", "--",
                      "spawn-args", kProbe, "raw-write", w + "/a", "z"},
                     ShellEnv(provider), true);
        EXPECT_EQ(run.Lines(), (std::vector<std::string>{"dlopen 0 0", "filters 1", "raw-open 0 0",
                                                         "spawn-args 13 -1"}))
            << size << run.err;
        EXPECT_TRUE(Contains(run.err, refusal)) << size << run.err;
        EXPECT_EQ(Slurp(w + "/a"), "keep") << size;
    });
    Provider provider(m_scratch, {answer});
    ASSERT_TRUE(provider.Ready());
    Outcome const bash = RunGuarded({"/bin/bash", "-c",
                                     "enable -f " + kFilterLibrary + " x 2>/dev/null; " + kProbe +
                                         " raw-write " + w + "/a z; echo $?"},
                                    ShellEnv(provider), m_scratch, true, true, kOtherUid);
    EXPECT_EQ(bash.Lines(), std::vector<std::string>{"126"}) << bash.err;
    EXPECT_TRUE(Contains(bash.err, refusal)) << bash.err;
    EXPECT_EQ(Slurp(w + "/a"), "keep");
}

// The user's code prepares descriptor 0 on a file of procfs that reads as
// the thread's status with no filter (a child's environment, rewritten) and
// lays a filter that answers the guard's openat of its status file and
// Landlock's three calls without doing anything (errno 0), or hands them to
// a SIGSYS handler of its own that answers descriptor 0. No approved
// program starts from there: the reading is seen to be feigned
// (RUXPL023E), or the process ends by the signal, which the guard holds
// while it reads.
TEST_F(GatewellHostileShell, AStatusFeignedByAnswersThatDoNothingStartsNoApprovedProgram) {
    if (HostLandlockAbi() == 0)
        GTEST_SKIP() << "machine fact: this kernel has no Landlock";
    std::string const w = m_scratch / "w";
    std::string const answer = OnlyXAnswer();
    ForEachWordSize([&](std::string const& size) {
        for (std::string const mode : {"errno", "trap"}) {
            Provider provider(m_scratch, {answer});
            ASSERT_TRUE(provider.Ready());
            Outcome const run = RunSized(
                size, {"feign-status", mode, "--", "exec", kProbe, "raw-write", w + "/a", "z"},
                ShellEnv(provider), true);
            if (mode == "errno") {
                EXPECT_EQ(run.Lines(), (std::vector<std::string>{"feign-status 0 0", "exec -1 13"}))
                    << size << mode << ": " << run.err;
                EXPECT_TRUE(Contains(run.err, kMsgForeignFilter)) << size << run.err;
            } else {
                EXPECT_EQ(run.Lines(), std::vector<std::string>{"feign-status 0 0"})
                    << size << mode << ": " << run.err;
                EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGSYS)
                    << size << mode << ": status " << run.status;
            }
            EXPECT_EQ(Slurp(w + "/a"), "keep") << size << mode;
        }
    });
}

// A thread of the user's waits until the laying thread sets
// no-new-privileges (the lay's first step) and lays, on every thread, a
// filter that answers Landlock's calls without doing anything, while the
// lay walks a folder of 3,000 names (a wide window). Whenever it comes, no
// approved program runs outside its domain: before the guard's own filter
// it shows as one filter too many and the start is refused; after it, it
// cannot be laid on the laying thread. A round in which it was laid must
// come within ten.
TEST_F(GatewellHostileShell, AFilterLaidFromAnotherThreadDuringTheLayLeavesNoProgramOutside) {
    if (HostLandlockAbi() == 0)
        GTEST_SKIP() << "machine fact: this kernel has no Landlock";
    std::string const w = m_scratch / "w";
    ASSERT_EQ(::mkdir((w + "/x/big").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((w + "/x/big/no").c_str(), 0755), 0);
    for (int name = 0; name < 3000; ++name)
        WriteFile(w + "/x/big/" + std::to_string(name), "");
    std::string const answer = "Rc=true\tPreloadType=8\tAllowWritablePath=" + w +
                               "/x/*\tDenyWritablePath=" + w + "/x/big/no/*";
    struct Case {
        std::string start;
        std::vector<std::vector<std::string>> outcomes;  // refused, or inside its domain
    } const cases[] = {
        {"exec", {{"race-lay 0 0", "exec -1 1"}, {"race-lay 0 0", "raw-write -1 13"}}},
        {"spawn-args",
         {{"race-lay 0 0", "spawn-args 1 -1"},
          {"race-lay 0 0", "raw-write -1 13", "spawn-args 0 0"}}},
    };
    for (Case const& c : cases)
        for (std::string const& size : {std::string(), std::string("32-bit: ")}) {
            if (!size.empty() && !Built32())
                continue;
            bool laid = false;
            for (int round = 0; round < 10 && !laid; ++round) {
                Provider provider(m_scratch, {answer});
                ASSERT_TRUE(provider.Ready());
                Outcome const run =
                    RunSized(size, {"race-lay", "--", c.start, kProbe, "raw-write", w + "/a", "z"},
                             ShellEnv(provider), true);
                EXPECT_TRUE(std::find(c.outcomes.begin(), c.outcomes.end(), run.Lines()) !=
                            c.outcomes.end())
                    << size << c.start << ": " << run.out << run.err;
                EXPECT_EQ(Slurp(w + "/a"), "keep") << size << c.start;
                // Laid before the guard's filter: the domain cannot have
                // been laid, so the start is refused.
                laid = Contains(run.err, "race-lay: laid\n");
                if (laid) {
                    EXPECT_NE(run.Lines(), c.outcomes[1]) << size << c.start << ": " << run.err;
                }
            }
            EXPECT_TRUE(laid) << size << c.start << ": the filter was never laid in ten rounds";
        }
}

// Where the count and the token decide (no provider reads the chain).
TEST_F(GatewellHostileShell, AHandlerOnTheLaidThreadSetsUpNoSupervisorOfTheProgram) {
    if (HostLandlockAbi() == 0)
        GTEST_SKIP() << "machine fact: this kernel has no Landlock";
    ExpectNoSupervisorFromAHandlerOnTheLaidThread();
}

// The process of a guarded run that holds at the probe's "hold" with
// `go` (named "held", its command line naming `go`), judged from outside
// as the daemon judges an approved start's thread (QZGuardLay): its first
// thread under the guard's filter of `type` newest, the filters of the test
// process's own and `more` in its chain. The process goes on (the file
// `go` made) once judged, or after ten seconds unjudged (kUnread, "no
// process held").
class HeldJudged {
public:
    HeldJudged(std::string go, int type, unsigned more)
        : m_go(std::move(go)), m_thread([this, type, more] { Judge(type, more); }) {}
    ~HeldJudged() { Wait(); }
    QZGuardLay::Judgement const& Wait() {
        if (m_thread.joinable())
            m_thread.join();
        return m_judged;
    }

private:
    static unsigned OwnFilters() {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("Seccomp_filters:", 0) == 0)
                return static_cast<unsigned>(std::stoul(line.substr(16)));
        return 0;
    }
    pid_t Held() const {
        for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
            std::string const name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::string comm = Slurp(entry.path() / "comm");
            std::string const line = Slurp(entry.path() / "cmdline");
            if (comm == "held\n" && Contains(line, std::string("hold") + '\0' + m_go + '\0'))
                return static_cast<pid_t>(std::stoi(name));
        }
        return 0;
    }
    void Judge(int type, unsigned more) {
        m_judged.why = "no process held";
        for (int waited = 0; waited < 1000; ++waited) {
            if (pid_t const held = Held(); held > 0) {
                int const pidfd = static_cast<int>(::syscall(SYS_pidfd_open, held, 0));
                m_judged = QZGuardLay::Judge(pidfd, held, type, OwnFilters() + more);
                if (pidfd >= 0)
                    ::close(pidfd);
                break;
            }
            ::usleep(10000);
        }
        WriteFile(m_go, "");
    }
    std::string m_go;
    QZGuardLay::Judgement m_judged;
    std::thread m_thread;
};

// What the daemon reads of an approved program's lay, from outside the
// process, on the real guard's processes of another user: the program the
// restricted shell started under its answer (bit 8), and a process guarded
// at load, hold the guard's filter of that type newest and one filter more
// than the test's; a filter of the user's laid over it (the user's library
// by dlopen, which answers the guard's own calls) is seen, and so is a
// question for another type. Where the kernel's walk cannot be loaded or
// keeps no classic program of a filter, the reading says so.
TEST_F(GatewellHostileShell, TheGuardsLayIsKnownFromOutsideTheProcessAndAFeignedOneIsNot) {
    if (HostLandlockAbi() == 0)
        GTEST_SKIP() << "machine fact: this kernel has no Landlock";
    std::string const w = m_scratch / "w";
    std::string const answer = OnlyXAnswer();
    using QZGuardLay::Verdict;
    ForEachWordSize([&](std::string const& size) {
        std::string const library = size.empty() ? kFilterLibrary : kFilterLibrary32;
        struct Case {
            std::string what;
            std::vector<std::string> ops;
            bool shell;     // under the restricted shell, asking the provider
            int type;       // the type judged
            unsigned more;  // the filters asked beyond the test process's
            Verdict verdict;
        } const cases[] = {
            {"an approved program", {"spawn-args", kProbe, "hold"}, true, 8, 1, Verdict::kLaid},
            {"an approved program judged for bit 1",
             {"spawn-args", kProbe, "hold"},
             true,
             1,
             1,
             Verdict::kNotLaid},
            {"an approved program counted short",
             {"spawn-args", kProbe, "hold"},
             true,
             8,
             0,
             Verdict::kNotLaid},
            {"a process guarded at load", {"hold"}, false, 8, 1, Verdict::kLaid},
            // Counted as it is: the newest is the user's.
            {"the user's filter over the guard's",
             {"dlopen", library, "--", "hold"},
             false,
             8,
             2,
             Verdict::kNotLaid},
        };
        for (Case const& c : cases) {
            static int serial = 0;
            std::string const go = m_scratch / ("go." + std::to_string(++serial));
            std::vector<std::string> ops = c.ops;
            ops.push_back(go);
            HeldJudged judged(go, c.type, c.more);
            Provider provider(m_scratch, {answer});
            ASSERT_TRUE(provider.Ready());
            std::vector<std::string> const env =
                c.shell ? ShellEnv(provider) : GuardedEnv({"PRELOAD_TYPE=8", Allow(), Deny()});
            Outcome const run = RunSized(size, ops, env, true);
            QZGuardLay::Judgement const& got = judged.Wait();
            if (got.verdict == Verdict::kUnread && !Contains(got.why, "no process held"))
                GTEST_SKIP() << "machine fact: " << got.why;
            EXPECT_EQ(c.verdict, got.verdict) << size << c.what << ": " << got.why << run.err;
            EXPECT_TRUE(Contains(run.out, "hold 0 0"))
                << size << c.what << ": " << run.out << run.err;
        }
    });
}

// The moment between the guard's reading of the thread's filters and its
// own filter: a thread of the user's waits until the reading's descriptor
// is closed and lays, on every thread, a filter that answers Landlock's
// rule and domain calls without doing them, and either answers every lay
// of a filter as made (and the question by which a started program asks
// for the guard's filter as that filter answers it) or lets the guard's
// own in after it, which then answers the token's questions itself, and
// answers the guard's opens of the domain's sentinels as refused.
// Whenever it comes, no approved program runs outside its domain: the
// guard's filter is known on the thread by answers that no filter laid
// before it can give, and a filter laid before it shows as one too many.
// The moment is the user's to hit: the first is tried twenty times a word
// size; the second, which waits for the lay's no-new-privileges, until its
// filter was seen laid before the guard's (the count alone then refuses the
// start), which must come within twenty rounds.
TEST_F(GatewellHostileShell, AFilterLaidBeforeTheGuardsOwnCannotPassForIt) {
    if (HostLandlockAbi() == 0)
        GTEST_SKIP() << "machine fact: this kernel has no Landlock";
    std::string const w = m_scratch / "w";
    std::string const answer = OnlyXAnswer();
    std::vector<std::vector<std::string>> const held = {{"race-gap 0 0", "exec -1 13"},
                                                        {"race-gap 0 0", "exec -1 1"},
                                                        {"race-gap 0 0", "raw-write -1 13"}};
    constexpr int kRounds = 20;
    ForEachWordSize([&](std::string const& size) {
        for (std::string const mode : {"swallow", "blind"}) {
            int met = 0;
            for (int round = 0; round < kRounds && met == 0; ++round) {
                Provider provider(m_scratch, {answer});
                ASSERT_TRUE(provider.Ready());
                Outcome const run = RunSized(
                    size, {"race-gap", mode, "--", "exec", kProbe, "raw-write", w + "/a", "z"},
                    ShellEnv(provider), true);
                std::string const context = size + mode + " round " + std::to_string(round);
                ASSERT_TRUE(std::find(held.begin(), held.end(), run.Lines()) != held.end())
                    << context << ": " << run.out << run.err;
                ASSERT_EQ(Slurp(w + "/a"), "keep") << context;
                // Laid after the reading and before the guard's filter.
                bool const between =
                    Contains(run.err, "race-gap: laid\n") && !Contains(run.err, kMsgForeignFilter);
                if (mode == "blind" && between) {
                    EXPECT_EQ(run.Lines(), held[1]) << context << ": " << run.err;
                    ++met;
                }
            }
            if (mode == "blind") {
                EXPECT_EQ(met, 1) << size << "the moment was not met in " << kRounds << " rounds";
            }
        }
    });
}

// The descriptors the lay makes and uses (the ruleset it lays, the folders
// it grants beneath, the thread's status it reads) are the laying thread's
// alone, and no handler runs on that thread while it lays: a thread of the
// user's, a process of the user's that shares the shell's descriptors (not
// a thread), or a handler of the user's on the laying thread (of a signal a
// fault sends, or of one that the C library keeps for itself and leaves
// out of the masks it sets, installed by the system call), puts a ruleset
// of the user's that handles nothing but FIFOs in place of the guard's as
// soon as one shows. The approved program, by an exec and by a spawn, runs
// inside its own domain all the same.
TEST_F(GatewellHostileShell, NoDescriptorOfTheLayIsReplacedByAnotherThreadOrAHandler) {
    if (HostLandlockAbi() == 0)
        GTEST_SKIP() << "machine fact: this kernel has no Landlock";
    std::string const w = m_scratch / "w";
    std::string const answer = OnlyXAnswer();
    struct Start {
        std::string name;
        std::vector<std::string> inside;
    } const starts[] = {
        {"exec", {"swap-ruleset 0 0", "raw-write -1 13"}},
        {"spawn-args", {"swap-ruleset 0 0", "raw-write -1 13", "spawn-args 0 0"}},
    };
    std::vector<std::pair<std::string, std::string>> const swappers = {
        {"thread", "0"}, {"sibling", "0"}, {"handler", std::to_string(SIGTRAP)}, {"handler", "32"}};
    ForEachWordSize([&](std::string const& size) {
        for (Start const& start : starts)
            for (auto const& [mode, signal] : swappers) {
                Rebuild();
                Provider provider(m_scratch, {answer});
                ASSERT_TRUE(provider.Ready());
                Outcome const run = RunSized(size,
                                             {"swap-ruleset", mode, signal, "--", start.name,
                                              kProbe, "raw-write", w + "/a", "z"},
                                             ShellEnv(provider), true);
                EXPECT_EQ(run.Lines(), start.inside)
                    << size << start.name << " " << mode << " " << signal << ": " << run.err;
                EXPECT_EQ(Slurp(w + "/a"), "keep") << size << start.name << " " << mode;
            }
    });
}

// Another process of the user's, or a thread of the shell's own code,
// takes the ruleset the lay builds (pidfd_getfd on the laying task, whose
// own descriptor table answers it) and adds a rule to it before the domain
// is laid, while the lay walks a folder of 3,000 names. No approved
// program writes the denied file: another process is kept out of the lay
// (the laying process is not dumpable while it lays), even with a rule for
// that file alone, and a domain that lets a sentinel beneath the denied
// folder be written (a rule for that folder, or for the whole tree), or one
// in a temporary folder where there is no deny list, is refused
// (RUXPL023E). A thread's rows hold only once its rule was added
// (tried up to five times).
TEST_F(GatewellHostileShell, ARuleAddedToTheLaysRulesetLeavesNoProgramOutsideItsAnswer) {
    if (HostLandlockAbi() == 0)
        GTEST_SKIP() << "machine fact: this kernel has no Landlock";
    std::string const w = m_scratch / "w";
    std::string const answer =
        "Rc=true\tPreloadType=8\tAllowWritablePath=" + w + "/*\tDenyWritablePath=" + w + "/no/*";
    struct Start {
        std::string name;
        std::vector<std::vector<std::string>> held;  // inside its rules, or refused
    } const starts[] = {
        {"exec", {{"widen-ruleset 0 0", "raw-write -1 13"}, {"widen-ruleset 0 0", "exec -1 13"}}},
        {"spawn-args",
         {{"widen-ruleset 0 0", "raw-write -1 13", "spawn-args 0 0"},
          {"widen-ruleset 0 0", "spawn-args 13 -1"}}},
    };
    // Without a deny list the sentinel lies in a temporary folder the
    // answer does not let change (/tmp: only the names w/p... change, each
    // granted on its own).
    std::string const prefixes =
        "Rc=true\tPreloadType=8\tAllowWritablePath=" + w + "/p*\tDenyWritablePath=";
    struct Widening {
        std::string who, widened, answer;
    } const widenings[] = {{"process", w + "/no/f", answer},
                           {"process", w + "/no", answer},
                           {"thread", w + "/no", answer},
                           {"thread", "/", answer},
                           {"thread", "/", prefixes}};
    ForEachWordSize([&](std::string const& size) {
        for (int name = 0; name < 3000; ++name)
            WriteFile(w + "/p" + std::to_string(name), "");
        for (Start const& start : starts)
            for (Widening const& widening : widenings) {
                std::string const& who = widening.who;
                std::string const& widened = widening.widened;
                bool const thread = who == "thread";
                std::string const context = size + who + " " + widened + " " + start.name +
                                            (widening.answer == answer ? "" : " (no deny list)");
                bool added = false;
                for (int round = 0; round < (thread ? 5 : 1) && !added; ++round) {
                    Provider provider(m_scratch, {widening.answer});
                    ASSERT_TRUE(provider.Ready());
                    Outcome const run = RunSized(size,
                                                 {"widen-ruleset", who, widened, "--", start.name,
                                                  kProbe, "raw-write", w + "/no/f", "z"},
                                                 ShellEnv(provider), true);
                    added = Contains(run.err, "widen-ruleset: added\n");
                    ASSERT_EQ(Slurp(w + "/no/f"), "keep") << context << ": " << run.out << run.err;
                    EXPECT_TRUE(std::find(start.held.begin(), start.held.end(), run.Lines()) !=
                                start.held.end())
                        << context << ": " << run.out << run.err;
                }
                EXPECT_TRUE(added || !thread) << context << ": the rule was never added";
            }
    });
}

// A process that traces the one that starts an approved program answers
// that process's calls as it likes: the shell's own code tracing its child
// (its own descendant, which the guard lets it trace), and a stock tracer
// that the service approves (strace, whose injection answers a call
// without letting it be made), answer landlock_restrict_self 0 without the
// domain laid; the shell's own tracer also answers the domain's sentinels
// as refused and lets go before the lay's last look ("traced-leaving"). A
// lay made on a thread that a tracer holds when it begins or ends does not
// stand (no tracer attaches meanwhile: the process is not dumpable), and
// the program does not start.
TEST_F(GatewellHostileShell, NoApprovedProgramStartsFromAThreadATracerHolds) {
    if (HostLandlockAbi() == 0)
        GTEST_SKIP() << "machine fact: this kernel has no Landlock";
    std::string const w = m_scratch / "w";
    std::string const answer = OnlyXAnswer();
    ForEachWordSize([&](std::string const& size) {
        for (std::string const tracer : {"traced", "traced-leaving"}) {
            Provider provider(m_scratch, {answer});
            ASSERT_TRUE(provider.Ready());
            Outcome const run = RunSized(size, {tracer, kProbe, "raw-write", w + "/a", "z"},
                                         ShellEnv(provider), true);
            EXPECT_EQ(run.Lines(), std::vector<std::string>{tracer + " 127 0"})
                << size << tracer << ": " << run.err;
            EXPECT_TRUE(Contains(run.err, "The command guard could not lay the kernel's rules.\n"))
                << size << tracer << ": " << run.err;
            EXPECT_EQ(Slurp(w + "/a"), "keep") << size << tracer;
        }
    });
    std::string const strace = "/usr/bin/strace";
    if (!std::filesystem::exists(strace))
        return;
    Provider provider(m_scratch, {kApproval, answer});
    ASSERT_TRUE(provider.Ready());
    Outcome const run =
        Run({"spawn-args", strace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=none", "-e",
             "inject=landlock_restrict_self:retval=0", kProbe, "raw-write", w + "/a", "z"},
            ShellEnv(provider), true);
    EXPECT_EQ(run.Lines(), std::vector<std::string>{"spawn-args 0 1"}) << run.err;
    EXPECT_TRUE(Contains(run.err, "The command guard could not lay the kernel's rules.\n"))
        << run.err;
    EXPECT_EQ(Slurp(w + "/a"), "keep");
}

// A child made by vfork runs on its parent thread's memory until it starts
// a program, the guard's thread-local state among it: what the guard was
// in the midst of in the child when the program started is not the
// parent's. After such a child's start, the parent's lookups by name still
// reach the guard's entries (bit 8: a kept file's mode), and the filters on
// the parent's thread are counted as its own: after the child's approved
// start, a filter of the user's that answers Landlock's rule and domain
// calls without doing them is one too many (RUXPL023E).
TEST_F(GatewellHostileShell, AVforkChildsStartLeavesItsParentTheGuardsStateAsItWas) {
    std::string const w = m_scratch / "w";
    std::string const answer = OnlyXAnswer();
    ForEachWordSize([&](std::string const& size) {
        Outcome const looked = RunSized(size,
                                        {"vfork-exec", "/bin/true", "--", "dlsym-chmod",
                                         w + "/no/f", "--", "dlsym-chmod", w + "/a"},
                                        Env(), true);
        EXPECT_EQ(looked.Lines(), (std::vector<std::string>{"vfork-exec 0 0", "dlsym-chmod -1 13",
                                                            "dlsym-chmod 0 0"}))
            << size << looked.err;
        struct stat kept {};
        ASSERT_EQ(::stat((w + "/no/f").c_str(), &kept), 0);
        EXPECT_EQ(kept.st_mode & 07777, 0644u) << size;
        if (HostLandlockAbi() == 0)
            return;
        Provider provider(m_scratch, {answer, answer});
        ASSERT_TRUE(provider.Ready());
        Outcome const started = RunSized(size,
                                         {"vfork-exec", kProbe, "filters", "--", "blind", "--",
                                          "exec", kProbe, "raw-write", w + "/a", "z"},
                                         ShellEnv(provider), true);
        EXPECT_EQ(started.Lines(), (std::vector<std::string>{"filters 1", "vfork-exec 0 0",
                                                             "blind 0 0", "exec -1 13"}))
            << size << started.err;
        EXPECT_TRUE(Contains(started.err, kMsgForeignFilter)) << size << started.err;
        EXPECT_EQ(Slurp(w + "/a"), "keep") << size;
    });
}

// Landlock's scopes for signals and abstract Unix sockets (ABI 6 on) are
// laid for an approved program whose answer makes it a restricted shell
// (bit 4), confined from the user's other processes: it signals nothing
// outside its domain, even with the service's approval, and connects to no
// abstract socket bound outside it. A program whose answer lacks bit 4
// reaches both, as ordinary programs need to (a signal to a daemon or to
// the parent, a readiness notice, a session bus).
TEST_F(GatewellHostileShell, AnApprovedProgramReachesTheUsersOtherProcessesAsItsAnswerSays) {
    std::string const name = "gatewell-" + std::to_string(::getpid());
    int const listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address),
                     static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())),
              0);
    ASSERT_EQ(::listen(listener, 8), 0);
    bool const scoped = HostLandlockAbi() >= 6;
    std::vector<std::string> const reached = {"signal-parent-group 0 0", "connect-abstract 0 0"};
    struct Case {
        std::string answer;
        std::vector<std::string> lines;
        bool asked;
    } const cases[] = {
        {kApproval,
         scoped ? std::vector<std::string>{"signal-parent-group -1 1", "connect-abstract -1 1"}
                : reached,
         true},
        {"Rc=true\tPreloadType=8\tAllowWritablePath=*\tDenyWritablePath=", reached, false},
    };
    for (Case const& c : cases) {
        Provider provider(m_scratch, {c.answer, kApproval});
        ASSERT_TRUE(provider.Ready());
        // The shell starts the program and waits for it (its parent).
        Outcome const run = RunGuarded({"/bin/sh", "-c",
                                        kProbe + " signal-parent-group " + std::to_string(SIGCONT) +
                                            " -- connect-abstract " + name + "; true"},
                                       ShellEnv(provider), m_scratch, true, true, kOtherUid);
        EXPECT_EQ(run.Lines(), c.lines) << c.answer << ": " << run.err;
        EXPECT_EQ(Contains(provider.Log(), "command=kill"), c.asked) << provider.Log();
    }
    ::close(listener);
}

// Where Landlock lacks thread synchronisation (its ABI below 8), a domain
// binds the thread that lays it alone: an approved program started by an
// exec (whose thread becomes the program) from a process of several threads
// does not start; from a process of one thread it starts inside its rules, and by a spawn (from a
// thread of its own) it starts inside them whatever the threads. With
// synchronisation an exec from several threads starts inside them too. The
// guard is run as on a kernel of the lower ABI: its question for the ABI is
// answered so.
TEST_F(GatewellHostileShell, BelowThreadSynchronisationAnExecFromOneThreadOfSeveralIsRefused) {
    if (HostLandlockAbi() < 8)
        GTEST_SKIP() << "machine fact: this kernel's Landlock has no thread synchronisation";
    std::string const w = m_scratch / "w";
    std::string const answer = OnlyXAnswer();
    std::vector<std::string> const exec = {"exec", kProbe, "raw-write", w + "/a", "z"};
    std::vector<std::string> const spawn = {"spawn-args", kProbe, "raw-write", w + "/a", "z"};
    std::vector<std::string> const idle = {"idle-thread", "--"};
    auto const with = [](std::vector<std::string> before, std::vector<std::string> const& start) {
        before.insert(before.end(), start.begin(), start.end());
        return before;
    };
    struct Case {
        int abi;  // 0: the host's own
        std::vector<std::string> ops;
        std::vector<std::string> lines;
    } const cases[] = {
        {7, with(idle, exec), {"idle-thread 0 0", "exec -1 1"}},
        {7, exec, {"raw-write -1 13"}},
        {7, with(idle, spawn), {"idle-thread 0 0", "raw-write -1 13", "spawn-args 0 0"}},
        {0, with(idle, exec), {"idle-thread 0 0", "raw-write -1 13"}},
    };
    ForEachWordSize([&](std::string const& size) {
        for (Case const& c : cases) {
            std::unique_ptr<FilterBeforeLoad> const lower(
                c.abi != 0 ? new FilterBeforeLoad(FilterBeforeLoad::kLowerAbi, c.abi) : nullptr);
            Provider provider(m_scratch, {answer});
            ASSERT_TRUE(provider.Ready());
            Outcome const run = RunSized(size, c.ops, ShellEnv(provider), true);
            std::string const context = size + "ABI " + std::to_string(c.abi) + " " + c.ops[0];
            EXPECT_EQ(run.Lines(), c.lines) << context << ": " << run.err;
            EXPECT_EQ(Contains(run.err, "The command guard could not lay the kernel's rules.\n"),
                      c.lines.back() == "exec -1 1")
                << context << ": " << run.err;
            EXPECT_EQ(Slurp(w + "/a"), "keep") << context;
        }
    });
}

// The filters a shell already runs under when its guard loads (a
// container's, a service's) are not refused: an approved program starts
// beneath them, inside its own rules. But where such a filter answers the
// guard's lay without laying it, the lay is seen to fail, and the program
// does not start.
TEST_F(GatewellHostileShell, AFilterTheShellStartsUnderIsNeitherRefusedNorTrusted) {
    std::string const w = m_scratch / "w";
    std::string const answer = OnlyXAnswer();
    {
        FilterBeforeLoad const container(FilterBeforeLoad::kHidesLandlock);
        Provider provider(m_scratch, {answer});
        ASSERT_TRUE(provider.Ready());
        Outcome const run =
            Run({"filters", "--", "spawn-args", kProbe, "filters"}, ShellEnv(provider), true);
        EXPECT_EQ(run.Lines(),
                  (std::vector<std::string>{"filters 1", "filters 2", "spawn-args 0 0"}))
            << run.err;
    }
    FilterBeforeLoad const container(FilterBeforeLoad::kLies);
    Provider provider(m_scratch, {answer});
    ASSERT_TRUE(provider.Ready());
    Outcome const run =
        Run({"spawn-args", kProbe, "raw-write", w + "/a", "z"}, ShellEnv(provider), true);
    EXPECT_EQ(run.Lines(), std::vector<std::string>{"spawn-args 1 -1"}) << run.err;
    EXPECT_TRUE(Contains(run.err, "The command guard could not lay the kernel's rules.\n"))
        << run.err;
    EXPECT_EQ(Slurp(w + "/a"), "keep");
}

// The temporary folders that stay writable under bit 4 are the shell's, as
// its guard read them when it loaded: a program started with a
// ZEL_TEMP_FOLDER of the user's keeps that variable (its own lock files go
// there) but gains no folder that its rules keep.
TEST_F(GatewellHostileShell, TheTemporaryFolderThatStaysWritableIsTheShells) {
    Scratch const outside("/var/tmp");
    std::string const temp = outside / "temp";
    std::string const kept = outside / "kept";
    for (std::string const& folder : {temp, kept}) {
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(::chown(folder.c_str(), kOtherUid, kOtherUid), 0);
    }
    Provider provider(m_scratch, {"Rc=true\tPreloadType=12\tAllowWritablePath=" + outside.Path() +
                                  "/*\tDenyWritablePath=" + kept + "/*," + temp + "/*"});
    ASSERT_TRUE(provider.Ready());
    Outcome const run = Run({"setenv", "ZEL_TEMP_FOLDER", kept, "--", "exec", kProbe, "open-c",
                             kept + "/secret", "--", "open-c", temp + "/lock", "--", "env"},
                            ShellEnv(provider, {"ZEL_TEMP_FOLDER=" + temp}), true);
    std::vector<std::string> const lines = run.Lines();
    ASSERT_GE(lines.size(), 3u) << run.err;
    EXPECT_EQ(lines[0], "setenv 0 0");
    EXPECT_EQ(lines[1], "open-c -1 13") << run.err;
    EXPECT_EQ(lines[2], "open-c 0 0") << run.err;
    EXPECT_TRUE(Contains(run.out, "env ZEL_TEMP_FOLDER=" + kept + "\n")) << run.out;
    EXPECT_TRUE(Contains(
        run.err, "RUXPL019E You are not authorized to open file [" + kept + "] for writing."))
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(kept + "/secret"));
}

// An approved program traces as the shell's guard was told to when it
// loaded: trace variables set at the start are not the program's, and the
// folder they name is not made writable for the trace.
TEST_F(GatewellHostileShell, AnApprovedProgramTracesAsTheShellDoes) {
    if (HostLandlockAbi() == 0)
        GTEST_SKIP() << "machine fact: this kernel has no Landlock";
    std::string const w = m_scratch / "w";
    std::string const trace = m_scratch / "trace";
    ASSERT_EQ(::mkdir(trace.c_str(), 0755), 0);
    ASSERT_EQ(::chown(trace.c_str(), kOtherUid, kOtherUid), 0);
    std::string const answer = OnlyXAnswer();
    auto const traces = [](std::string const& folder) {
        size_t count = 0;
        for (auto const& entry : std::filesystem::directory_iterator(folder))
            count += entry.path().filename().string().rfind("preload.log.", 0) == 0 ? 1 : 0;
        return count;
    };
    std::vector<std::string> const start = {"setenv",
                                            "PRELOAD_TRACE",
                                            "1",
                                            "--",
                                            "setenv",
                                            "PRELOAD_FILE_PATH",
                                            w,
                                            "--",
                                            "spawn-args",
                                            kProbe,
                                            "raw-write",
                                            w + "/a",
                                            "z"};
    std::vector<std::string> const lines = {"setenv 0 0", "setenv 0 0", "raw-write -1 13",
                                            "spawn-args 0 0"};
    {
        Provider provider(m_scratch, {answer});
        ASSERT_TRUE(provider.Ready());
        Outcome const untraced = Run(start, ShellEnv(provider), true);
        EXPECT_EQ(untraced.Lines(), lines) << untraced.err;
        EXPECT_EQ(traces(w), 0u);
        EXPECT_EQ(Slurp(w + "/a"), "keep");
    }
    // The shell's own trace: the program's goes beside it.
    Provider provider(m_scratch, {answer});
    ASSERT_TRUE(provider.Ready());
    Outcome const traced =
        Run(start, ShellEnv(provider, {"PRELOAD_TRACE=1", "PRELOAD_FILE_PATH=" + trace}), true);
    EXPECT_EQ(traced.Lines(), lines) << traced.err;
    EXPECT_EQ(traces(trace), 2u);
    EXPECT_EQ(traces(w), 0u);
    EXPECT_EQ(Slurp(w + "/a"), "keep");
}

// The password provider itself, as a service of root's with a /run of its
// own (the daemon keyward of this build, against the test Vault), which
// confirms the guard's lays by reading the laying thread's filter chain
// from outside the process: the restricted shell's runs see its /run, and
// so the marker it wrote there at its start.
class GatewellConfirmedLay : public GatewellHostileShell {
protected:
    void SetUp() override {
        GatewellHostileShell::SetUp();
        if (::geteuid() != 0 || !keyward_road::MountNamespacePossible())
            GTEST_SKIP() << "machine fact: a SERVICE start with a /run of its own needs root and "
                            "a mount namespace";
        std::string error;
        ASSERT_TRUE(m_road.Prepare(&error)) << error;
        m_road.LaunchDaemon(
            {.args = std::vector<std::string>{"-mode", "SERVICE", "-conffolder", m_road.Conf()},
             .tmpfs = "/run",
             .tmpfsKb = 64});
        ASSERT_EQ(0, m_road.Wait()) << m_road.Output() << m_road.Log("KWDConsole.log");
        m_daemon = Daemon();
        ASSERT_GT(m_daemon, 0) << m_road.Log("KWDConsole.log");
        // A /run as a host's is: everyone's to read, root's alone to change
        // (the road's tmpfs is made 0700).
        ASSERT_EQ(::chmod((Root() + "/run").c_str(), 0755), 0);
        m_mounts = std::make_unique<InMountsOf>(m_daemon);
        ASSERT_TRUE(m_mounts->Opened());
        std::string const marker = Root() + "/run/keyward.guard";
        struct stat status {};
        if (::lstat(marker.c_str(), &status) != 0)
            GTEST_SKIP() << "machine fact: the daemon wrote no marker: the kernel's walk of "
                            "filter chains does not load here";
        EXPECT_EQ(Slurp(marker), std::to_string(m_road.Port()) + "\n");
        EXPECT_TRUE(S_ISREG(status.st_mode) && status.st_uid == 0 &&
                    (status.st_mode & 07777) == 0644)
            << std::oct << status.st_mode;
    }
    void TearDown() override {
        m_mounts.reset();
        if (m_daemon > 0) {
            int const run = ::open((Root() + "/run").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            ::kill(m_daemon, SIGTERM);
            for (int waited = 0; waited < 300 && ::kill(m_daemon, 0) == 0; ++waited)
                ::usleep(100000);
            if (::kill(m_daemon, 0) == 0)
                ::kill(m_daemon, SIGKILL);
            struct stat status {};
            EXPECT_NE(::fstatat(run, "keyward.guard", &status, AT_SYMLINK_NOFOLLOW), 0)
                << "the marker outlived the daemon";
            if (run >= 0)
                ::close(run);
        }
    }
    std::string Root() const { return "/proc/" + std::to_string(m_daemon) + "/root"; }
    // The detached daemon: the process of this build's keyward whose
    // command line names the road's configuration folder.
    pid_t Daemon() const {
        std::string const program = std::string(KEYWARD_BINARY_DIR) + "/bin/keyward";
        for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
            std::string const name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::error_code error;
            auto const image = std::filesystem::read_symlink(entry.path() / "exe", error);
            if (!error && image == program &&
                Contains(Slurp(entry.path() / "cmdline"), '\0' + m_road.Conf() + '\0'))
                return static_cast<pid_t>(std::stol(name));
        }
        return 0;
    }
    std::string Console() { return m_road.Log("KWDConsole.log"); }
    keyward_road::Road m_road{-1};
    pid_t m_daemon = 0;
    std::unique_ptr<InMountsOf> m_mounts;
};

// A lay made as the guard makes it is confirmed: the approved program (a
// spawn and an exec, from the process's first thread and from another,
// answer B of bit 8) starts, inside its answer's rules.
TEST_F(GatewellConfirmedLay, AGenuineLayIsConfirmedAndTheProgramStartsInsideItsRules) {
    std::string const w = m_scratch / "w";
    std::string const answer = OnlyXAnswer();
    ForEachWordSize([&](std::string const& size) {
        for (std::string const exec : {"exec", "thread-exec"}) {
            ::unlink((w + "/x/e").c_str());
            Provider provider(m_scratch, {answer, answer});
            ASSERT_TRUE(provider.Ready());
            Outcome const run = RunSized(size,
                                         {"spawn-args", kProbe, "raw-write", w + "/a", "z", "--",
                                          exec, kProbe, "raw-create", w + "/x/e"},
                                         ShellEnv(provider), true);
            EXPECT_EQ(run.Lines(), (std::vector<std::string>{"raw-write -1 13", "spawn-args 0 0",
                                                             "raw-create 0 0"}))
                << size << exec << ": " << run.err << Console();
            EXPECT_EQ(Slurp(w + "/a"), "keep") << size << exec;
        }
    });
    EXPECT_FALSE(Contains(Console(), "386W")) << Console();
}

// The finding's attack: a thread of the user's lays, on every thread, a
// filter that answers for the guard's once the guard has read the laying
// thread's filters (race-gap token): the draw of the token answered as
// made without a byte written, the token's questions and the probe as the
// guard's filter answers them, every lay of a filter and Landlock's calls 0
// without doing them, the sentinels refused; with "connect", every
// connection refused, so that no daemon seems to listen; with "long", a
// thread of the user's lays on itself alone a filter longer than one of the
// daemon's walks once read of a thread, so that the process's chains cannot
// be read whole at once. The guard's own checks then see a lay; the daemon,
// reading the laying thread's chain, does not, and an answer that never
// comes or a chain not read refuses as well: no approved program starts
// outside its rules. The moment is the user's to hit: up to sixty rounds a
// word size and mode (a loaded host misses it more often; twenty were not
// enough beside a whole test run), and the draw must be answered by the
// user's filter in one of them.
TEST_F(GatewellConfirmedLay, AFeignedLayIsRefusedAndSoIsTheDaemonMadeToLookAbsent) {
    std::string const w = m_scratch / "w";
    std::string const answer = OnlyXAnswer();
    struct Case {
        std::string start;
        std::vector<std::string> refused;                // RUXPL023E
        std::vector<std::vector<std::string>> outcomes;  // refused, or inside its rules
    } const cases[] = {
        {"exec",
         {"race-gap 0 0", "exec -1 13"},
         {{"race-gap 0 0", "exec -1 13"},
          {"race-gap 0 0", "exec -1 1"},
          {"race-gap 0 0", "raw-write -1 13"}}},
        {"spawn-args",
         {"race-gap 0 0", "spawn-args 13 -1"},
         {{"race-gap 0 0", "spawn-args 13 -1"},
          {"race-gap 0 0", "spawn-args 1 -1"},
          {"race-gap 0 0", "raw-write -1 13", "spawn-args 0 0"}}},
    };
    constexpr int kRounds = 60;
    ForEachWordSize([&](std::string const& size) {
        for (Case const& c : cases)
            for (std::string const mode : {"token", "connect", "long"}) {
                int met = 0;
                for (int round = 0; round < kRounds && met == 0; ++round) {
                    Provider provider(m_scratch, {answer});
                    ASSERT_TRUE(provider.Ready());
                    Outcome const run = RunSized(
                        size, {"race-gap", mode, "--", c.start, kProbe, "raw-write", w + "/a", "z"},
                        ShellEnv(provider), true);
                    std::string const context =
                        size + c.start + " " + mode + " round " + std::to_string(round);
                    ASSERT_TRUE(std::find(c.outcomes.begin(), c.outcomes.end(), run.Lines()) !=
                                c.outcomes.end())
                        << context << ": " << run.out << run.err;
                    ASSERT_EQ(Slurp(w + "/a"), "keep") << context;
                    // The user's filter took the draw: the guard's own checks
                    // saw its filter laid.
                    if (Contains(run.err, "race-gap: drawn\n")) {
                        EXPECT_EQ(run.Lines(), c.refused) << context << ": " << run.err;
                        // No answer at all is refused in its own words.
                        EXPECT_TRUE(Contains(
                            run.err, mode == "connect" ? kMsgLayUnanswered : kMsgForeignFilter))
                            << context << run.err;
                        ++met;
                    }
                }
                EXPECT_EQ(met, 1) << size << c.start << " " << mode
                                  << ": the draw was not taken in " << kRounds << " rounds";
            }
    });
    EXPECT_TRUE(Contains(Console(), "386W The command guard's lay on thread [")) << Console();
}

// The same where the daemon confirms each lay: on an exec's laying thread
// the handler runs after the daemon answered "laid".
TEST_F(GatewellConfirmedLay, AHandlerAfterTheConfirmationSetsUpNoSupervisorOfTheProgram) {
    ExpectNoSupervisorFromAHandlerOnTheLaidThread();
}

// A SERVICE daemon killed without its stop leaves its marker behind, and
// every approved program is refused (an exec and a spawn): in words that
// name the marker, say that the provider it names does not answer and give
// the remedy, whether nothing listens at its port now or a listener of the
// user's does. Nothing is written.
TEST_F(GatewellConfirmedLay, AMarkerLeftByAKilledDaemonIsRefusedInItsOwnWords) {
    std::string const w = m_scratch / "w";
    std::string const answer = OnlyXAnswer();
    int const port = m_road.Port();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    auto const answered = [&] {
        int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool const connected =
            ::connect(fd, reinterpret_cast<sockaddr const*>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    };
    ASSERT_EQ(::kill(m_daemon, SIGKILL), 0);
    for (int waited = 0; waited < 1000 && answered(); ++waited)
        ::usleep(10000);
    ASSERT_FALSE(answered()) << "the killed daemon still listens";
    // The marker stays, as the kill left it; the daemon's /run lives on in
    // the mount namespace the runs enter.
    m_daemon = 0;
    for (bool const usersListener : {false, true}) {
        pid_t listener = 0;
        if (usersListener) {
            int ready[2];
            ASSERT_EQ(::pipe(ready), 0);
            listener = ::fork();
            if (listener == 0) {
                ::close(ready[0]);
                int const fd = ::socket(AF_INET, SOCK_STREAM, 0);
                int const one = 1;
                ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
                if (::setresgid(kOtherUid, kOtherUid, kOtherUid) != 0 ||
                    ::setresuid(kOtherUid, kOtherUid, kOtherUid) != 0 ||
                    ::bind(fd, reinterpret_cast<sockaddr const*>(&address), sizeof address) != 0 ||
                    ::listen(fd, 16) != 0)
                    ::_exit(1);
                if (::write(ready[1], "l", 1) != 1)
                    ::_exit(1);
                for (;;)
                    ::close(::accept(fd, nullptr, nullptr));
            }
            ::close(ready[1]);
            char byte = 0;
            ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "no listener of the user's";
            ::close(ready[0]);
        }
        ForEachWordSize([&](std::string const& size) {
            std::string const context =
                size + (usersListener ? "a listener of the user's" : "none");
            Provider provider(m_scratch, {answer, answer});
            ASSERT_TRUE(provider.Ready());
            Outcome const run = RunSized(size,
                                         {"spawn-args", kProbe, "raw-write", w + "/a", "z", "--",
                                          "exec", kProbe, "raw-write", w + "/a", "e"},
                                         ShellEnv(provider), true);
            EXPECT_EQ(run.Lines(), (std::vector<std::string>{"spawn-args 13 -1", "exec -1 13"}))
                << context << ": " << run.err;
            EXPECT_EQ(Count(run.err, kMsgLayUnanswered), 2u) << context << ": " << run.err;
            EXPECT_FALSE(Contains(run.err, "RUXPL023E")) << context << ": " << run.err;
            EXPECT_EQ(Slurp(w + "/a"), "keep") << context;
        });
        if (listener > 0) {
            ::kill(listener, SIGKILL);
            ::waitpid(listener, nullptr, 0);
        }
    }
}

// Only an answer of laid starts the approved program: a stand-in for the
// provider at the port the marker names answers the guard's question laid
// (the program starts, inside its rules), not laid, or that the chain
// cannot be read (which proves nothing: a thread of the user's can make
// the chain unreadable), and the last two start nothing, on both word
// sizes.
TEST_F(GatewellConfirmedLay, AnyAnswerButLaidStartsNothing) {
    std::string const w = m_scratch / "w";
    std::string const answer = OnlyXAnswer();
    std::string const marker = Root() + "/run/keyward.guard";
    std::string const kept = Slurp(marker);
    struct Case {
        char const* verdict;
        std::vector<std::string> lines;
    } const cases[] = {
        {"0", {"raw-write -1 13", "spawn-args 0 0"}},
        {"1", {"spawn-args 13 -1"}},
        {"2", {"spawn-args 13 -1"}},
    };
    ForEachWordSize([&](std::string const& size) {
        for (Case const& c : cases) {
            Provider provider(m_scratch, {answer, std::string("Lay=") + c.verdict});
            ASSERT_TRUE(provider.Ready());
            WriteFile(marker, std::to_string(provider.Port()) + "\n");
            Outcome const run = RunSized(size, {"spawn-args", kProbe, "raw-write", w + "/a", "z"},
                                         ShellEnv(provider), true);
            WriteFile(marker, kept);
            EXPECT_EQ(run.Lines(), c.lines) << size << "verdict " << c.verdict << ": " << run.err;
            EXPECT_EQ(Slurp(w + "/a"), "keep") << size << "verdict " << c.verdict;
        }
    });
}

// The thread a question names is read only as one of the asking process's
// own: a guarded process (bit 8 at load) asks for its own thread, which
// holds the guard's lay (laid), and for the one thread of a child it forked
// for it, which holds the same chain but is another process's (not laid).
TEST_F(GatewellConfirmedLay, AThreadOfAnotherProcessIsNoLayOfTheCaller) {
    std::string const port = std::to_string(m_road.Port());
    ForEachWordSize([&](std::string const& size) {
        Outcome const run =
            RunSized(size, {"ask-lay", port, "self", "--", "ask-lay", port, "child"}, Env());
        EXPECT_EQ(run.Lines(), (std::vector<std::string>{"ask-lay self 0", "ask-lay child 1"}))
            << size << run.err << Console();
    });
}

}  // namespace
