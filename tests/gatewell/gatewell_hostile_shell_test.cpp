// The command guard in a hostile restricted shell: what an approved start
// runs, the loader and its variables, interrupts, and the lock names.

#include <gtest/gtest.h>

#include "gatewell/GatewellKit.h"

namespace {

using namespace gatewell_kit;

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
    ASSERT_TRUE(osotest::CopyClosedOnExec(source, copy));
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
            ASSERT_TRUE(osotest::CopyClosedOnExec(c.source, c.interpreter));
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
    ASSERT_TRUE(osotest::CopyClosedOnExec("/usr/bin/touch", evil + "/true"));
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
    ASSERT_TRUE(osotest::CopyClosedOnExec("/bin/true", program));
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
        ASSERT_TRUE(osotest::CopyClosedOnExec("/bin/true", program));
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

}  // namespace
