// The command guard's lay confirmed by the password provider: keyward of
// this build, as a service with its guard marker, reads the laying thread's
// filter chain from outside the process.

#include <sys/ptrace.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gatewell/GatewellKit.h"

namespace {

using namespace gatewell_kit;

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

// The guard asks at the port of a marker only where the marker is a file of
// root's that no one else may change, in a folder of root's that no one
// else may change, and in its form (the port's digits and a line end, the
// port within the ports). A stand-in at the port answers not laid: a
// marker the guard reads refuses the start (as does one that names a port
// where no one answers), and one it does not read leaves the lay
// unconfirmed, so the program starts inside its rules.
TEST_F(GatewellConfirmedLay, OnlyAMarkerOfRootsAloneInItsFormIsAsked) {
    std::string const w = m_scratch / "w";
    std::string const answer = OnlyXAnswer();
    std::string const run = Root() + "/run";
    std::string const marker = run + "/keyward.guard";
    std::string const kept = Slurp(marker);
    std::vector<std::string> const refused = {"spawn-args 13 -1"};
    std::vector<std::string> const started = {"raw-write -1 13", "spawn-args 0 0"};
    struct Case {
        char const* what;
        std::function<void(std::string const& port)> make;
        bool asked;
        bool stdinFree = false;  // the guarded program starts with descriptor 0 free
    } const cases[] = {
        {"root's, 0644", [&](std::string const& port) { WriteFile(marker, port + "\n"); }, true},
        {"another user's",
         [&](std::string const& port) {
             WriteFile(marker, port + "\n");
             EXPECT_EQ(::chown(marker.c_str(), kOtherUid, kOtherUid), 0);
         },
         false},
        {"its group may write",
         [&](std::string const& port) { WriteFile(marker, port + "\n", 0664); }, false},
        {"others may write", [&](std::string const& port) { WriteFile(marker, port + "\n", 0646); },
         false},
        {"in a folder of another user's",
         [&](std::string const& port) {
             WriteFile(marker, port + "\n");
             EXPECT_EQ(::chown(run.c_str(), kOtherUid, kOtherUid), 0);
         },
         false},
        {"in a folder its group may write",
         [&](std::string const& port) {
             WriteFile(marker, port + "\n");
             EXPECT_EQ(::chmod(run.c_str(), 0775), 0);
         },
         false},
        {"in a folder others may write",
         [&](std::string const& port) {
             WriteFile(marker, port + "\n");
             EXPECT_EQ(::chmod(run.c_str(), 0757), 0);
         },
         false},
        {"a link to a marker",
         [&](std::string const& port) {
             WriteFile(run + "/linked", port + "\n");
             std::filesystem::create_symlink("linked", marker);
         },
         false},
        {"without its line end", [&](std::string const& port) { WriteFile(marker, port); }, false},
        {"with a space for its line end",
         [&](std::string const& port) { WriteFile(marker, port + " "); }, false},
        {"with more after the port",
         [&](std::string const& port) { WriteFile(marker, port + "0x\n"); }, false},
        {"the last port", [&](std::string const&) { WriteFile(marker, "65535\n"); }, true},
        {"beyond the last port", [&](std::string const&) { WriteFile(marker, "65536\n"); }, false},
        {"port 0", [&](std::string const&) { WriteFile(marker, "0\n"); }, false},
        {"root's, read as descriptor 0",
         [&](std::string const& port) { WriteFile(marker, port + "\n"); }, true, true},
    };
    ForEachWordSize([&](std::string const& size) {
        for (Case const& c : cases) {
            Provider provider(m_scratch, {answer, "Lay=1"});
            ASSERT_TRUE(provider.Ready());
            std::filesystem::remove(marker);
            c.make(std::to_string(provider.Port()));
            std::optional<StdinFreeAtStart> const stdinFree =
                c.stdinFree ? std::make_optional<StdinFreeAtStart>() : std::nullopt;
            Outcome const outcome = RunSized(
                size, {"spawn-args", kProbe, "raw-write", w + "/a", "z"}, ShellEnv(provider), true);
            std::filesystem::remove(marker);
            std::filesystem::remove(run + "/linked");
            EXPECT_EQ(::chown(run.c_str(), 0, 0), 0);
            EXPECT_EQ(::chmod(run.c_str(), 0755), 0);
            WriteFile(marker, kept);
            EXPECT_EQ(outcome.Lines(), c.asked ? refused : started)
                << size << c.what << ": " << outcome.err;
            EXPECT_EQ(Slurp(w + "/a"), "keep") << size << c.what;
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

// While one lives: once the guarded process that holds at the probe's
// "hold" with `go` shows (named "held"), a process of the same user's,
// outside its domain, seizes as its tracer its first thread (`whom`
// "process") or another of its threads ("thread"), or does nothing
// ("none"); then `go` is made. The tracer stays attached until the end.
class SeizedHeld {
public:
    SeizedHeld(std::string go, std::string whom)
        : m_go(std::move(go)), m_whom(std::move(whom)), m_thread([this] { Seize(); }) {}
    ~SeizedHeld() {
        Wait();
        if (m_tracer > 0) {
            ::kill(m_tracer, SIGKILL);
            ::waitpid(m_tracer, nullptr, 0);
        }
    }
    // Empty once the seizure asked was made; else why not.
    std::string const& Wait() {
        if (m_thread.joinable())
            m_thread.join();
        return m_failed;
    }

private:
    // The thread seized: the process's first, or one of its others.
    static pid_t Target(pid_t held, std::string const& whom) {
        if (whom == "process")
            return held;
        for (auto const& entry :
             std::filesystem::directory_iterator("/proc/" + std::to_string(held) + "/task"))
            if (pid_t const tid = static_cast<pid_t>(std::stoi(entry.path().filename()));
                tid != held)
                return tid;
        return 0;
    }
    void Seize() {
        m_failed = "no process held";
        for (int waited = 0; waited < 1000 && m_failed == "no process held"; ++waited) {
            pid_t const held = HeldProcess(m_go);
            if (held <= 0) {
                ::usleep(10000);
                continue;
            }
            m_failed.clear();
            if (m_whom == "none")
                break;
            pid_t const target = Target(held, m_whom);
            int told[2];
            if (target <= 0 || ::pipe(told) != 0) {
                m_failed = "no thread to seize";
                break;
            }
            m_tracer = ::fork();
            if (m_tracer == 0) {
                ::close(told[0]);
                char const seized = ::setresgid(kOtherUid, kOtherUid, kOtherUid) == 0 &&
                                            ::setresuid(kOtherUid, kOtherUid, kOtherUid) == 0 &&
                                            ::ptrace(PTRACE_SEIZE, target, nullptr, nullptr) == 0
                                        ? 's'
                                        : 'f';
                if (::write(told[1], &seized, 1) != 1 || seized != 's')
                    ::_exit(1);
                // Its stops let go on, its end taken, so that its parent
                // can reap it.
                for (int status = 0; ::waitpid(target, &status, __WALL) == target;) {
                    if (!WIFSTOPPED(status))
                        ::_exit(0);
                    int const signal = (status >> 16) == 0 ? WSTOPSIG(status) : 0;
                    ::ptrace(PTRACE_CONT, target, nullptr, signal);
                }
                ::_exit(0);
            }
            ::close(told[1]);
            char seized = 0;
            if (m_tracer < 0 || ::read(told[0], &seized, 1) != 1 || seized != 's')
                m_failed = "thread " + std::to_string(target) + " not seized";
            ::close(told[0]);
        }
        WriteFile(m_go, "");
    }
    std::string m_go;
    std::string m_whom;
    pid_t m_tracer = 0;
    std::string m_failed;
    std::thread m_thread;
};

// A lay whose chain holds is no lay where another process steers the
// asking one, as the password requests' caller check judges it: a process
// of the user's guarded at load (bit 8) asks for its own thread while a
// process of the same user outside its domain traces it (its first thread,
// or another one of its threads: the lay leaves the process dumpable, and
// such a tracer attaches), or while it runs under a filter laid before the
// guard loaded that hands a call to a supervisor of the user's, which alone
// holds its listener. Either could have answered the lay's Landlock calls as
// made, which no chain shows, and reads and writes the program's memory.
// Alone, its lay holds.
TEST_F(GatewellConfirmedLay, ALayOfAProcessAnotherSteersIsNotLaid) {
    std::string const port = std::to_string(m_road.Port());
    struct Case {
        char const* what;
        char const* seized;  // SeizedHeld's `whom`
        bool supervised;     // under a filter with a supervisor's listener
        char const* verdict;
    } const cases[] = {
        {"alone", "none", false, "0"},
        {"its first thread traced", "process", false, "1"},
        {"another of its threads traced", "thread", false, "1"},
        {"under a supervisor's filter", "none", true, "1"},
    };
    ForEachWordSize([&](std::string const& size) {
        for (Case const& c : cases) {
            static int serial = 0;
            std::string const go = m_scratch / ("go." + std::to_string(++serial));
            std::unique_ptr<FilterBeforeLoad> const filter(
                c.supervised ? new FilterBeforeLoad(FilterBeforeLoad::kLowerAbi, HostLandlockAbi())
                             : nullptr);
            SeizedHeld seized(go, c.seized);
            Outcome const run =
                RunSized(size, {"idle-thread", "--", "hold", go, "--", "ask-lay", port, "self"},
                         GuardedEnv({"PRELOAD_TYPE=8", Allow(), Deny()}));
            std::string const context = size + c.what;
            EXPECT_EQ(seized.Wait(), "") << context;
            EXPECT_EQ(run.Lines(),
                      (std::vector<std::string>{"idle-thread 0 0", "hold 0 0",
                                                std::string("ask-lay self ") + c.verdict}))
                << context << ": " << run.err << Console();
        }
    });
    EXPECT_TRUE(Contains(Console(), "is traced by process")) << Console();
    EXPECT_TRUE(Contains(Console(), "by user notification")) << Console();
}

}  // namespace
