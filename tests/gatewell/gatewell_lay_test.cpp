// The command guard's lay of an approved program's rules: the kernel's rules
// it starts inside, filters of the user's before and after it, the
// threads, tracers and handlers around it, and the lay known from outside
// the process as the daemon reads it (QZGuardLay).

#include <sys/ptrace.h>
#include <sys/user.h>

#include <gtest/gtest.h>

#include "gatewell/GatewellKit.h"

namespace {

using namespace gatewell_kit;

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
    void Judge(int type, unsigned more) {
        m_judged.why = "no process held";
        for (int waited = 0; waited < 1000; ++waited) {
            if (pid_t const held = HeldProcess(m_go); held > 0) {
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

// In a process of kOtherUid's (forked, outside every domain): seizes the
// stopped-in-a-sleep process `pid` (64-bit), makes it open each of `paths`
// for writing (O_CREAT) by a system call of its own, as a debugger injects
// one, and lets it go on as it was. The results (a descriptor, or minus
// the error) go to `told`, one long each; nothing where it could not.
[[noreturn]] void InjectOpens(pid_t pid, std::vector<std::string> const& paths, int told) {
    int status = 0;
    if (::setresgid(kOtherUid, kOtherUid, kOtherUid) != 0 ||
        ::setresuid(kOtherUid, kOtherUid, kOtherUid) != 0 ||
        ::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) != 0 ||
        ::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0 ||
        ::waitpid(pid, &status, __WALL) != pid || !WIFSTOPPED(status))
        ::_exit(1);
    user_regs_struct saved{};
    if (::ptrace(PTRACE_GETREGS, pid, nullptr, &saved) != 0)
        ::_exit(1);
    // Stopped in its sleep: the instruction before its place is a syscall.
    errno = 0;
    long const before = ::ptrace(PTRACE_PEEKTEXT, pid, saved.rip - 2, nullptr);
    if (errno != 0 || (before & 0xffff) != 0x050f)
        ::_exit(1);
    // The name, below the stack's red zone; the words it covers given back.
    unsigned long long const name = (saved.rsp - 4096) & ~7ULL;
    for (std::string const& path : paths) {
        std::vector<long> words((path.size() + 8) / 8, 0);
        std::memcpy(words.data(), path.c_str(), path.size() + 1);
        std::vector<long> kept;
        for (size_t i = 0; i < words.size(); ++i) {
            kept.push_back(::ptrace(PTRACE_PEEKDATA, pid, name + 8 * i, nullptr));
            ::ptrace(PTRACE_POKEDATA, pid, name + 8 * i, words[i]);
        }
        user_regs_struct call = saved;
        call.rip = saved.rip - 2;
        call.rax = SYS_openat;
        call.orig_rax = static_cast<unsigned long long>(-1);
        call.rdi = static_cast<unsigned long long>(AT_FDCWD);
        call.rsi = name;
        call.rdx = O_WRONLY | O_CREAT | O_CLOEXEC;
        call.r10 = 0644;
        user_regs_struct after{};
        if (::ptrace(PTRACE_SETREGS, pid, nullptr, &call) != 0 ||
            ::ptrace(PTRACE_SINGLESTEP, pid, nullptr, nullptr) != 0 ||
            ::waitpid(pid, &status, __WALL) != pid ||
            ::ptrace(PTRACE_GETREGS, pid, nullptr, &after) != 0)
            ::_exit(1);
        for (size_t i = 0; i < kept.size(); ++i)
            ::ptrace(PTRACE_POKEDATA, pid, name + 8 * i, kept[i]);
        long const result = static_cast<long>(after.rax);
        if (::write(told, &result, sizeof result) != sizeof result)
            ::_exit(1);
    }
    ::ptrace(PTRACE_SETREGS, pid, nullptr, &saved);
    ::ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
    ::_exit(0);
}

// Once an approved program has started, a process of the user's outside the
// guard may attach to it where the kernel lets it (the same user, the
// program dumpable as every program the user starts, no Yama scope that
// keeps it out): the confirmation of the lay, made before the start, does
// not see it. What it can make the program do is still held by the kernel's
// rules of the program's answer: the program's own call, made for it,
// creates a file where the answer lets it change files (w/x) and is
// refused beside it (w/a, which the tracer's user may change itself).
TEST_F(GatewellHostileShell, ATracerAttachedAfterTheStartMakesTheProgramDoOnlyWhatItsRulesLet) {
    if (HostLandlockAbi() == 0)
        GTEST_SKIP() << "machine fact: this kernel has no Landlock";
    std::string const w = m_scratch / "w";
    std::string const go = m_scratch / "go";
    Provider provider(m_scratch, {OnlyXAnswer()});
    ASSERT_TRUE(provider.Ready());
    std::vector<long> results;
    std::thread tracer([&] {
        pid_t held = 0;
        for (int waited = 0; waited < 1000 && (held = HeldProcess(go)) == 0; ++waited)
            ::usleep(10000);
        // Asleep in its wait, not between two sleeps.
        ::usleep(100000);
        int told[2];
        if (held > 0 && ::pipe(told) == 0) {
            pid_t const child = ::fork();
            if (child == 0) {
                ::close(told[0]);
                InjectOpens(held, {w + "/x/made", w + "/a"}, told[1]);
            }
            ::close(told[1]);
            for (long result = 0; ::read(told[0], &result, sizeof result) == sizeof result;)
                results.push_back(result);
            ::close(told[0]);
            ::waitpid(child, nullptr, 0);
        }
        WriteFile(go, "");
    });
    Outcome const run = Run({"spawn-args", kProbe, "hold", go}, ShellEnv(provider), true);
    tracer.join();
    ASSERT_EQ(results.size(), 2u) << "the tracer did not attach and call: " << run.err;
    EXPECT_GE(results[0], 0) << "the program's own create in w/x";
    EXPECT_EQ(results[1], -EACCES) << "the program's own open of w/a";
    EXPECT_EQ(run.Lines(), (std::vector<std::string>{"hold 0 0", "spawn-args 0 0"})) << run.err;
    EXPECT_TRUE(std::filesystem::exists(w + "/x/made"));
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

}  // namespace
