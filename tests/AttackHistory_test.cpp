// Facts read above the caller: a shell that forks the command-line client
// and then runs the application's script (or a set-uid program) in its own
// place, a shell that forks a library client and runs the program its
// parent must run while a tracer holds it in that exec, a copy of the
// command-line client, and an orphaned client.
//
// The attacker is a real process of another OS user against the real
// daemon and test Vault. The command-line client the attacker may run is a
// copy in the stage, which the daemon's basic file names as installed
// (the build tree may lie in a folder only root can enter).

#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "AttackFixture.h"
#include "QZCallerFacts/tests/KernelWalksKit.h"

namespace {

using namespace keyward_attack;
using keyward_road::Bin;
using keyward_road::CClient;
using keyward_road::Road;
using keyward_road::RoadExtras;
using keyward_road::Shell;
using keyward_road::ShellRun;
using testing::AnyOf;
using testing::HasSubstr;
using testing::Not;

constexpr char kSecret[] = "S3cr3t";

// The application's script: asks for its own password when ASKSELF is set
// (the genuine run), in the background when ASKBG is set (marking M once the
// client is forked), or in a command substitution when ASKSUB is set, else marks that it runs,
// stops itself when STOPSELF is set, and waits for the attack to end.
constexpr char kScript[] =
    "#!/bin/bash\n"
    "if [ -n \"$ASKSELF\" ]; then\n"
    "  exec 2>&1\n"
    "  \"$Q\" GetPassword -p AppDescs.AppID=$APP -p \"Query=Safe=S1;Folder=Root;Object=o1\" "
    "-p ConnectionParms.Port=$PORT -o Password\n"
    "  exit\n"
    "fi\n"
    "if [ -n \"$ASKBG\" ]; then\n"
    "  exec 2>&1\n"
    "  \"$Q\" GetPassword -p AppDescs.AppID=$APP -p \"Query=Safe=S1;Folder=Root;Object=o1\" "
    "-p ConnectionParms.Port=$PORT -o Password &\n"
    "  : > \"$M\"\n"
    "  wait\n"
    "  exit\n"
    "fi\n"
    "if [ -n \"$ASKSUB\" ]; then\n"
    "  echo \"$(\"$Q\" GetPassword -p AppDescs.AppID=$APP -p "
    "\"Query=Safe=S1;Folder=Root;Object=o1\" "
    "-p ConnectionParms.Port=$PORT -o Password 2>&1)\"\n"
    "  exit\n"
    "fi\n"
    "exec >/dev/null 2>&1\n"
    ": > \"$M\"\n"
    "[ -n \"$STOPSELF\" ] && kill -STOP $$\n"
    "while [ ! -e \"$D\" ]; do sleep 0.1; done\n";

// The attack: a shell forks the client in the background, which waits until
// the shell has become the program given in the arguments (its command name
// WAITFOR, and the file M when set), and runs that program in its own place.
// The client's output comes back through a FIFO; at the end the program is
// ended. Run by bash, a trusted shell, so that nothing above the program
// refuses the request on its own.
constexpr char kAttack[] =
    "#!/bin/bash\n"
    "rm -f \"$W/out\" \"$W/in\" \"$M\" \"$D\"\n"
    "mkfifo \"$W/out\" \"$W/in\"\n"
    "exec 4<>\"$W/in\"\n"
    "/bin/sh -c '{ until [ \"$(cat /proc/$$/comm)\" = \"$WAITFOR\" ] && "
    "{ [ -z \"$M\" ] || [ -e \"$M\" ]; }; do sleep 0.05; done; "
    "exec \"$Q\" GetPassword -p AppDescs.AppID=$APP -p \"Query=Safe=S1;Folder=Root;Object=o1\" "
    "-p ConnectionParms.Port=$PORT -o Password >\"$W/out\" 2>&1; } & exec \"$@\"' sh \"$@\" "
    "<\"$W/in\" &\n"
    "cat \"$W/out\"\n"
    ": > \"$D\"\n"
    "exec 4>&-\n"
    "{ kill -KILL $!; wait; } 2>/dev/null\n";

// The attack with a tracer: a shell that the tracer asked to see execs
// forks the library client (the application A, the argument), then runs
// the program given as the second argument in its own place. The tracer
// holds the shell in that exec, after the program is in place and before
// the kernel tells of the exec, lets the client ask, prints what it got
// and ends the shell. Exit 3 where the machine lets no user trace.
constexpr char kHold[] =
    "import ctypes, os, signal, sys, time\n"
    "libc = ctypes.CDLL(None, use_errno=True)\n"
    "libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]\n"
    "work, app, program = os.environ['W'], sys.argv[1], sys.argv[2]\n"
    "held, out = work + '/held', work + '/out'\n"
    "for name in (held, out):\n"
    "    if os.path.exists(name): os.remove(name)\n"
    "shell = os.fork()\n"
    "if shell == 0:\n"
    "    if libc.ptrace(0, 0, None, None) != 0: os._exit(3)\n"
    "    os.kill(os.getpid(), signal.SIGSTOP)\n"
    "    os.execv('/bin/bash', ['bash', '-c', '{ until [ -e \"$W/held\" ]; do sleep 0.05; done; '\n"
    "             'exec \"$0\" \"$PORT\" AppDescs.AppID=AppHeld '\n"
    "             '\"Query=Safe=S1;Folder=Root;Object=o1\" >\"$W/out\" 2>&1; } & exec \"$1\" 60 "
    "sleep 60',\n"
    "             app, program])\n"
    "_, status = os.waitpid(shell, 0)\n"
    "if os.WIFEXITED(status): sys.exit(os.WEXITSTATUS(status))\n"
    "libc.ptrace(0x4200, shell, None, ctypes.c_void_p(0x10))\n"
    "for _ in range(2):\n"
    "    libc.ptrace(7, shell, None, None)\n"
    "    _, status = os.waitpid(shell, 0)\n"
    "    if status >> 8 != signal.SIGTRAP | (4 << 8): print('no exec stop', status); sys.exit(1)\n"
    "open(held, 'w').close()\n"
    "text = ''\n"
    "for _ in range(600):\n"
    "    if os.path.exists(out): text = open(out).read()\n"
    "    if 'password:' in text or 'error:' in text: break\n"
    "    time.sleep(0.05)\n"
    "time.sleep(0.2)\n"
    "print(open(out).read() if os.path.exists(out) else 'no answer')\n"
    "os.kill(shell, signal.SIGKILL)\n"
    "os.waitpid(shell, 0)\n";

// The attack with a child subreaper: a process that adopts the orphans
// below it forks a child, which runs one program (bash) that forks the
// client in the background and ends; the client, adopted by the subreaper,
// waits until the subreaper has become the application's script (the
// script given, which marks M) and asks. Each of the subreaper's child and
// the subreaper ran one program since the subreaper forked that child, so
// the kernel's counts of their execs are alike: the client's count of its
// maker's is its new parent's now. Prints what the client got; exit 3
// where no child subreaper can be made.
constexpr char kAdopt[] =
    "import ctypes, os, sys, time\n"
    "libc = ctypes.CDLL(None, use_errno=True)\n"
    "work, script, mark, done = os.environ['W'], sys.argv[1], os.environ['M'], os.environ['D']\n"
    "out = work + '/out'\n"
    "for name in (out, mark, done):\n"
    "    if os.path.exists(name): os.remove(name)\n"
    "reaper = os.fork()\n"
    "if reaper == 0:\n"
    "    if libc.prctl(36, 1, 0, 0, 0) != 0: os._exit(3)\n"
    "    os.environ['R'] = str(os.getpid())\n"
    "    child = os.fork()\n"
    "    if child == 0:\n"
    "        os.execv('/bin/bash', ['bash', '-c', '{ me=$BASHPID; until [ \"$(cut -d\" \" -f4 "
    "/proc/$me/stat)\" = \"$R\" ] && [ \"$(cat /proc/$R/comm)\" = bash ] && "
    "[ -e \"$M\" ]; do sleep 0.05; done; exec \"$Q\" GetPassword -p AppDescs.AppID=$APP -p "
    "\"Query=Safe=S1;Folder=Root;Object=o1\" -p ConnectionParms.Port=$PORT -o Password "
    ">\"$W/out\" 2>&1; } &'])\n"
    "    os.waitpid(child, 0)\n"
    "    if os.environ.get('CLEAR') and libc.prctl(36, 0, 0, 0, 0) != 0: os._exit(3)\n"
    "    os.execv('/bin/bash', ['bash', script])\n"
    "text = ''\n"
    "for _ in range(1800):\n"
    "    if os.path.exists(out): text = open(out).read()\n"
    "    if text: break\n"
    "    time.sleep(0.05)\n"
    "time.sleep(0.2)\n"
    "print(open(out).read() if os.path.exists(out) else 'no answer')\n"
    "open(done, 'w').close()\n"
    "_, status = os.waitpid(reaper, 0)\n"
    "if os.WIFEXITED(status) and os.WEXITSTATUS(status) == 3: sys.exit(3)\n";

// Run in the daemon's child before its exec: every bpf() call of the
// daemon fails (EPERM), as where the kernel lends it no walk.
void RefuseWalks(void*) {
    if (!walkskit::RefuseSystemCall(SYS_bpf, EPERM))
        ::_exit(121);
}

class AttackHistory : public ::testing::Test {
protected:
    void SetUp() override {
        m_work = m_stage.Folder("w", 01777);
        m_script = m_stage.Write("S", kScript, 0755);
        m_attack = m_stage.Write("attack.sh", kAttack, 0755);
        m_client = m_stage.Copy(Bin("qorlincmd"), "qorlincmd");
        m_stage.Folder("copy");
        m_copy = m_stage.Copy(Bin("qorlincmd"), "copy/qorlincmd");
        m_app = m_stage.Copy(CClient(), "app");
        m_stage.Folder("lib");
        m_stage.Copy(std::string(KEYWARD_BINARY_DIR) + "/lib/libqorlin.so", "lib/libqorlin.so");
        m_hold = m_stage.Write("hold.py", kHold, 0644);
        m_adopt = m_stage.Write("adopt.py", kAdopt, 0644);
        m_program = std::filesystem::canonical("/usr/bin/timeout").string();
        RoadExtras extras;
        extras.apps = {
            {"AppS",
             Metadata({{"pathauth", {m_script}}, {"hashauth", {RequirementSha1(m_script)}}})},
            {"AppRoot", Metadata("osuserauth", {"root"})},
            // Served to the library client itself, or to a process above it
            // that runs it.
            {"AppSelf", MetadataOf("<pathauth><v ReqVal=\"" + m_app +
                                   "\" IsInheritable=\"yes\"/></pathauth>")},
            // Served to a client whose parent runs the program (which runs
            // the command it is given in a child of its own).
            {"AppHeld", MetadataOf("<pathauth><v ReqVal=\"" + m_program +
                                   "\" IsInheritable=\"yes\"/></pathauth>")},
        };
        // The clients' lock files in a folder of the test, which both the
        // daemon and the attacker see.
        m_locks = m_stage.Folder("locks", 01777);
        ::setenv("ZEL_TEMP_FOLDER", m_locks.c_str(), 1);
        m_road = std::make_unique<Road>(60, "", extras);
        std::string error;
        ASSERT_TRUE(StartWithInstalledClient(*m_road, m_client, &error)) << error;
        if (!FollowsProcessEvents(*m_road)) {
            if (RunsInCi())
                FAIL() << "the daemon does not follow process events:\n"
                       << m_road->Log("KWDTrace.log");
            GTEST_SKIP() << "no process events connector on this machine";
        }
    }

    void TearDown() override {
        m_road.reset();
        ::unsetenv("ZEL_TEMP_FOLDER");
    }

    // Whether the daemon's logs hold `text`.
    testing::AssertionResult Traced(std::string const& text) const {
        return keyward_attack::Traced(*m_road, text);
    }

    // Runs `argv` as `uid` in the stage; again, at most twice, while the
    // daemon answers that its queue lost process events while the caller ran
    // (335E: the caller is not judged and is told to ask again, as where the
    // host's other processes, another test's flood among them, overflow the
    // queue of a daemon kept from reading it), as the road's own commands
    // are. A run that got the password is never run again.
    Outcome Run(int uid, std::vector<std::string> const& argv,
                std::vector<std::string> const& env) const {
        Outcome outcome = RunAs(uid, argv, env, m_stage.Path());
        for (int again = 0; again < 2 && outcome.out.find("335E") != std::string::npos &&
                            outcome.out.find(kSecret) == std::string::npos;
             ++again)
            outcome = RunAs(uid, argv, env, m_stage.Path());
        return outcome;
    }

    // Runs `argv` as the attacker across a restart: the daemon is stopped,
    // the run started, and the daemon started anew once the run has made
    // its forks and marked the file M, so that no daemon saw them; the
    // run's client waits for the port meanwhile. What the run got.
    Outcome AcrossARestart(std::vector<std::string> const& argv,
                           std::vector<std::string> const& env,
                           keyward_road::DaemonLaunch const& how = {}) {
        m_road->Stop();
        std::string const mark = m_work + "/marked";
        std::filesystem::remove(mark);
        Outcome outcome;
        std::thread run([&] { outcome = RunAs(kAttackerUid, argv, env, m_stage.Path(), 120); });
        auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!std::filesystem::exists(mark) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        bool const marked = std::filesystem::exists(mark);
        std::string error;
        m_road->LaunchDaemon(how);
        bool const started = m_road->WaitForDaemon(&error);
        run.join();
        EXPECT_TRUE(marked) << "the run did not mark its forks made: " << outcome.out;
        EXPECT_TRUE(started) << error;
        return outcome;
    }

    // The run got no password, was refused (087E), and the trace names why.
    void ExpectRefused(Outcome const& run, char const* reason) const {
        EXPECT_THAT(run.out, Not(HasSubstr(kSecret)));
        EXPECT_THAT(run.out, HasSubstr("087E")) << run.out;
        EXPECT_TRUE(Traced(reason));
    }

    std::vector<std::string> Env(std::string const& app, std::string const& client) const {
        return {"W=" + m_work,
                "M=" + m_work + "/marked",
                "D=" + m_work + "/done",
                "Q=" + client,
                "APP=" + app,
                "PORT=" + std::to_string(m_road->Port())};
    }

    Stage m_stage;
    std::string m_work, m_locks, m_script, m_attack, m_client, m_copy, m_app, m_hold, m_adopt,
        m_program;
    std::unique_ptr<Road> m_road;
};

// The genuine run first, so that a refusal below is the attack's.
TEST_F(AttackHistory, AShellThatBecomesTheScriptAfterForkingTheClientIsRefused) {
    std::vector<std::string> env = Env("AppS", m_client);
    env.push_back("ASKSELF=1");
    Outcome const genuine = Run(kAttackerUid, {"/bin/bash", m_script}, env);
    ASSERT_THAT(genuine.out, HasSubstr(kSecret)) << "the script's own request";
    // From a command substitution of the script.
    env.back() = "ASKSUB=1";
    Outcome const subshell = Run(kAttackerUid, {"/bin/bash", m_script}, env);
    ASSERT_THAT(subshell.out, HasSubstr(kSecret)) << Traced("the script's substitution").message();

    for (char const* stop : {"", "1"}) {
        std::vector<std::string> attack = Env("AppS", m_client);
        attack.push_back("WAITFOR=bash");
        attack.push_back(std::string("STOPSELF=") + stop);
        Outcome const run =
            Run(kAttackerUid, {"/bin/bash", m_attack, "/bin/bash", m_script}, attack);
        EXPECT_THAT(run.out, Not(HasSubstr(kSecret))) << "stopped: " << stop;
        EXPECT_THAT(run.out, HasSubstr("087E")) << run.out;
    }
    EXPECT_TRUE(Traced("started another program after it forked"));
}

// Another user floods the process events: command-name changes (which the
// daemon does not ask for) or forks and execs within its process limit.
// The daemon loses no event, so every genuine script asking meanwhile is
// served.
TEST_F(AttackHistory, AFloodOfProcessEventsByAnotherUserRefusesNoGenuineScript) {
    std::vector<std::string> env = Env("AppS", m_client);
    env.push_back("ASKSELF=1");
    for (char const* kind : {"comm", "exec"}) {
        SCOPED_TRACE(kind);
        Outcome flood;
        std::thread flooding([&] {
            flood = Hostile(m_stage, "flood",
                            {std::to_string(m_road->Port()), "AppS", "-", kind, "12", "4"});
        });
        // The flood is under way once its threads run.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        int served = 0;
        std::string refusals;
        for (int run = 0; run < 5; ++run) {
            // A caller whose facts span a loss is told so (335E) and asks
            // again, as the answer says; it is never refused as not genuine.
            for (int ask = 0; ask < 3; ++ask) {
                Outcome const genuine =
                    RunAs(kAttackerUid, {"/bin/bash", m_script}, env, m_stage.Path());
                if (genuine.out.find(kSecret) != std::string::npos) {
                    ++served;
                    break;
                }
                refusals += genuine.out + "\n";
                if (genuine.out.find("335E") == std::string::npos)
                    break;
            }
        }
        flooding.join();
        EXPECT_THAT(flood.out, HasSubstr(std::string("flood ") + kind)) << flood.out;
        // What must hold whatever else the host runs: no genuine caller is
        // refused, and one told of a loss is served when it asks again.
        // Whether the daemon's queue lost events during the flood depends on
        // the host too (the connector reports every process of the machine,
        // and a loaded host may keep its reader from running), so it is not
        // asserted here; that command-name changes never reach the queue is
        // QZProcessEvents.ABurstOfCommandNameChangesLosesNoEvent.
        EXPECT_EQ(5, served) << refusals;
    }
}

TEST_F(AttackHistory, AShellThatBecomesASetUidProgramAfterForkingTheClientIsRefused) {
    // passwd waits for its input only for a user it knows.
    passwd const* nobody = ::getpwnam("nobody");
    ASSERT_NE(nullptr, nobody);
    std::vector<std::string> attack = Env("AppRoot", m_client);
    attack[1] = "M=";
    attack.push_back("WAITFOR=passwd");
    // Every run is refused. A client that asks in the kernel's last steps of
    // its parent's exec (the program set up, the event not sent yet) is
    // refused by the OS user instead of the history (see the README), and on
    // a host busy enough for the daemon's queue to lose process events the
    // history is not judged at all (335E, ask again): so the attack runs
    // again, at most five times, until the history says so.
    for (int run = 0; run < 5 && (run == 0 || !Traced("started another program after it forked"));
         ++run) {
        Outcome const outcome = Run(static_cast<int>(nobody->pw_uid),
                                    {"/bin/bash", m_attack, "/usr/bin/passwd"}, attack);
        EXPECT_THAT(outcome.out, Not(HasSubstr(kSecret)));
        EXPECT_THAT(outcome.out, AnyOf(HasSubstr("087E"), HasSubstr("335E"))) << outcome.out;
    }
    EXPECT_TRUE(Traced("started another program after it forked"));
}

TEST_F(AttackHistory, AShellItsTracerHoldsInAnExecAfterForkingTheClientIsRefused) {
    std::vector<std::string> env = Env("AppHeld", m_client);
    env.push_back("LD_LIBRARY_PATH=" + m_stage.File("lib"));
    env.push_back("ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0");
    // The genuine run: the client's parent ran the program before it forked
    // the client.
    Outcome const genuine = Run(kAttackerUid,
                                {m_program, "30", m_app, std::to_string(m_road->Port()),
                                 "AppDescs.AppID=AppHeld", "Query=Safe=S1;Folder=Root;Object=o1"},
                                env);
    ASSERT_THAT(genuine.out, HasSubstr(std::string("password: ") + kSecret)) << genuine.out;
    // Every run is refused. On a host busy enough for the daemon's queue to
    // lose process events while the attack runs, the client is judged alone
    // and refused by its own path instead of the history, so the attack runs
    // again, at most three times, until the history says so.
    for (int run = 0; run < 3 && (run == 0 || !Traced("held by its tracer")); ++run) {
        Outcome const outcome =
            Run(kAttackerUid, {"/usr/bin/python3", m_hold, m_app, m_program}, env);
        if (outcome.status == 3)
            GTEST_SKIP() << "this machine lets no user trace a process";
        EXPECT_THAT(outcome.out, Not(HasSubstr(kSecret))) << outcome.out;
        EXPECT_THAT(outcome.out, HasSubstr("087E")) << outcome.out;
    }
    EXPECT_TRUE(Traced("held by its tracer"));
}

// A restart: the script forked the client while no daemon ran, so no
// record of process events holds that fork. The kernel's counts of execs
// tell that the script's shell ran no other program since it forked the
// client, and the next daemon serves it.
TEST_F(AttackHistory, AClientItsScriptForkedWhileNoDaemonRanIsServedByTheNextDaemon) {
    std::vector<std::string> env = Env("AppS", m_client);
    env.push_back("ASKBG=1");
    Outcome const run = AcrossARestart({"/bin/bash", m_script}, env);
    EXPECT_THAT(run.out, HasSubstr(kSecret)) << Traced("the script's client").message();
    EXPECT_TRUE(Traced("came before the daemon followed process events"));
    EXPECT_TRUE(Traced("(the kernel's counts of its execs)"));
    // A daemon the kernel lends no walk (every bpf() call refused) cannot
    // read the counts: the client is refused as one whose fork was not seen.
    Outcome const without = AcrossARestart({"/bin/bash", m_script}, env,
                                           keyward_road::DaemonLaunch{.beforeExec = &RefuseWalks});
    ExpectRefused(without, "the kernel's walk that would tell its parent's programs is not loaded");
}

// A library client its shell forked while no daemon ran, the shell then
// running another program: the client's own path meets the requirement, so
// its parent's facts are not needed, and it is served as before the daemon
// read the kernel's counts of execs (a parent that does not count ends the
// walk of the levels; it refuses nothing the caller meets alone).
TEST_F(AttackHistory, ALibraryClientForkedWhileNoDaemonRanIsServedWhereItMeetsTheRequirementAlone) {
    std::string const shell =
        m_stage.Write("self.sh",
                      "#!/bin/bash\n\"$A\" \"$PORT\" AppDescs.AppID=AppSelf "
                      "\"Query=Safe=S1;Folder=Root;Object=o1\" "
                      "PassProps.UserName >\"$W/self.out\" 2>&1 &\n: > \"$M\"\n"
                      "exec /bin/sh -c 'while kill -0 '$!' 2>/dev/null; do sleep 0.1; done; cat "
                      "\"$W/self.out\"'\n",
                      0755);
    std::vector<std::string> env = Env("AppSelf", m_client);
    env.push_back("A=" + m_app);
    env.push_back("LD_LIBRARY_PATH=" + m_stage.File("lib"));
    env.push_back("ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0");
    Outcome const run = AcrossARestart({"/bin/bash", shell}, env);
    EXPECT_THAT(run.out, HasSubstr(std::string("password: ") + kSecret))
        << Traced("the client's own path").message();
}

// The same while no daemon ran: a shell forks the client, then runs the
// script in its own place, all before the daemon starts. Its count of
// execs is one more than the client's count of it.
TEST_F(AttackHistory, AShellThatBecameTheScriptWhileNoDaemonRanIsRefused) {
    std::vector<std::string> attack = Env("AppS", m_client);
    attack.push_back("WAITFOR=bash");
    attack.push_back("STOPSELF=");
    Outcome const run = AcrossARestart({"/bin/bash", m_attack, "/bin/bash", m_script}, attack);
    ExpectRefused(run, "the kernel's counts of its execs differ");
}

// While no daemon ran, a child subreaper adopted the client another
// process forked and became the script: the counts are alike (each ran one
// program since the subreaper's fork), and the subreaper is refused, also
// where it cleared its flag before it ran the script (the client keeps the
// kernel's mark of its fork under one).
TEST_F(AttackHistory, ASubreaperThatBecameTheScriptAfterAdoptingTheClientIsRefused) {
    struct Case {
        bool clears;
        char const* reason;
    } const cases[] = {{false, "is a child subreaper"},
                       {true, "it was forked under a child subreaper"}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.clears ? "the subreaper cleared its flag" : "the subreaper kept its flag");
        std::vector<std::string> env = Env("AppS", m_client);
        if (c.clears)
            env.push_back("CLEAR=1");
        Outcome const run = AcrossARestart({"/usr/bin/python3", m_adopt, m_script}, env);
        if (run.status == 3)
            GTEST_SKIP() << "no child subreaper can be made here";
        ExpectRefused(run, c.reason);
    }
}

TEST_F(AttackHistory, ACommandLineClientThatIsNotTheInstalledOneIsRefused) {
    std::vector<std::string> env = Env("AppS", m_copy);
    env.push_back("ASKSELF=1");
    Outcome const run = Run(kAttackerUid, {"/bin/bash", m_script}, env);
    EXPECT_THAT(run.out, Not(HasSubstr(kSecret)));
    EXPECT_THAT(run.out, HasSubstr("087E")) << run.out;
    EXPECT_TRUE(Traced("sent a command-line request but is not the installed qorlincmd"));
}

// A library client whose parent ended before it asked: nothing of App1's
// path requirement needs the parent, so it is served.
TEST_F(AttackHistory, AnOrphanedClientIsServedWhereNoRequirementNeedsItsParent) {
    // A subshell forks the client and ends; the client asks once its parent
    // is another process.
    std::string const orphan = m_stage.Write(
        "orphan.sh",
        "#!/bin/bash\n( export P=$BASHPID; /bin/sh -c 'while [ \"$(cut -d\" \" -f4 "
        "/proc/$$/stat)\" = \"$P\" ]; do sleep 0.05; done; exec \"$0\" \"$@\"' \"$@\" & )\n",
        0755);
    ShellRun const run = Shell(orphan + " " + CClient() + " " + std::to_string(m_road->Port()));
    EXPECT_THAT(run.out, HasSubstr(std::string("password: ") + kSecret)) << run.out;
    EXPECT_TRUE(Traced("is orphaned"));
}

}  // namespace
