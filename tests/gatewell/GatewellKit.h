#pragma once
// What the guard's tests share (gatewell_*_test.cpp): the programs they
// run, the guarded run of a program in a private mount namespace where the
// guard's fixed path leads to this build's library, the test provider of
// the restricted shell's questions, and the fixtures of the hostile user,
// the hostile restricted shell and the confirmed lay.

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
#include "OSObjects/tests/OSOChildProcess.h"
#include "QZCallerFacts/QZGuardLay.h"
#include "cmdprovider/CmdProviderKit.h"
#include "gatewell/lying_filter.h"

namespace gatewell_kit {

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

inline void WriteFile(std::string const& path, std::string const& text, mode_t mode = 0644) {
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
inline std::vector<std::string> StartedEnvLines(std::vector<std::string> const& more) {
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
inline std::vector<std::string> GuardedEnv(std::vector<std::string> const& extra) {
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
inline bool EnterPrivateInstallTree(bool guardInstalled) {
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
inline int HostLandlockAbi() {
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
inline FilterBeforeLoad::Kind FilterBeforeLoad::s_kind = FilterBeforeLoad::kNone;
inline int FilterBeforeLoad::s_abi = 0;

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
inline std::string OnTerminal::s_terminal;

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
inline int InMountsOf::s_fd = -1;

// While one lives, RunGuarded starts its program with descriptor 0 free,
// so that the first file the program (or the guard as it loads) opens
// takes it.
struct StdinFreeAtStart {
    StdinFreeAtStart() { on = true; }
    ~StdinFreeAtStart() { on = false; }
    static inline bool on = false;
};

// Runs `argv` with exactly `env`, its output kept in `scratch`, as root or
// (`uid` not 0) as that user, with its gid and no other groups.
inline Outcome RunGuarded(std::vector<std::string> const& argv, std::vector<std::string> const& env,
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
        if (StdinFreeAtStart::on)
            ::close(STDIN_FILENO);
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

inline std::vector<std::string> Probe(std::vector<std::string> ops) {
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
        osotest::CopyClosedOnExec(CMDPROVIDER_PATH, folder + "/cmdprovider");
        ::chmod((folder + "/cmdprovider").c_str(), 0755);
        return folder;
    }
};

inline bool Contains(std::string const& text, std::string const& part) {
    return text.find(part) != std::string::npos;
}

// Whether the lines hold `text` exactly `count` times.
inline size_t Count(std::string const& text, std::string const& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The process of a guarded run that holds at the probe's "hold" with `go`
// (named "held", its command line naming `go`); 0 while there is none.
inline pid_t HeldProcess(std::string const& go) {
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        std::string const name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (Slurp(entry.path() / "comm") == "held\n" &&
            Contains(Slurp(entry.path() / "cmdline"), std::string("hold") + '\0' + go + '\0'))
            return static_cast<pid_t>(std::stoi(name));
    }
    return 0;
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
        osotest::CopyClosedOnExec(source, copy);
        EXPECT_EQ(::chmod(copy.c_str(), mode), 0);
        return copy;
    }
};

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

}  // namespace gatewell_kit
