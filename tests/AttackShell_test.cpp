// Attacks on the script a genuine shell runs, made by a second OS user
// against the real daemon and test Vault: the application's own script run
// so that the shell prints what it handles (xtrace, an exported function
// in place of one of its commands) or runs a file of the attacker's first
// (ksh's ENV, zsh's start-up files); the attacker's script that has code
// loaded into its bash mark the application's script, inherited on
// descriptor 255, as the shell's own; and the attacker's script that leaves
// a copy of the application's script where the daemon looks for the
// shell's own (a descriptor bash saves for a redirection, one zsh inherits).
// A shell that poses as the trusted one from a user namespace of its own
// entered after it forked the client, and a shell in a mount namespace of
// the attacker's where the application's script path names the attacker's
// file. Beside them the genuine runs that stay served: under bash (also
// with a saved copy of its output, under a shell that inherited more
// descriptors than bash's cap of 255, and in a mount namespace of root's
// making), ksh and zsh.
//
// The command-line client the attacker may run is a copy in the stage,
// which the daemon's basic file names as installed.

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AttackFixture.h"

namespace {

using namespace keyward_attack;
using keyward_road::Bin;
using keyward_road::Road;
using keyward_road::RoadExtras;
using keyward_road::WaitForText;
using testing::HasSubstr;
using testing::Not;

constexpr char kSecret[] = "S3cr3t";

// The application's script: takes its password and uses it without
// showing it; says "served" when it got one.
constexpr char kScript[] =
    "#!/bin/bash\n"
    "pw=$(\"$Q\" GetPassword -p AppDescs.AppID=AppRun -p \"Query=Safe=S1;Folder=Root;Object=o1\" "
    "-p ConnectionParms.Port=$PORT -o Password 2>&1) || { echo \"refused: $pw\"; exit 3; }\n"
    "echo \"$pw\" > /dev/null\n"
    "echo served\n";

// The attacker's script of the same name: loads its code into bash, runs
// EXTRA and asks for the application's password.
constexpr char kEvil[] =
    "#!/bin/bash\n"
    "enable -f ./mark.so mark 2>/dev/null\n"
    "eval \"$EXTRA\"\n"
    "\"$Q\" GetPassword -p AppDescs.AppID=AppRun -p \"Query=Safe=S1;Folder=Root;Object=o1\" "
    "-p ConnectionParms.Port=$PORT -o Password 2>&1\n";

// The application's second script: asks inside a command group whose
// output goes elsewhere, so that bash keeps a copy of its standard output
// (a regular file) on descriptor 10 meanwhile.
constexpr char kGrouped[] =
    "#!/bin/bash\n"
    "{ pw=$(\"$Q\" GetPassword -p AppDescs.AppID=AppGroup -p "
    "\"Query=Safe=S1;Folder=Root;Object=o1\" "
    "-p ConnectionParms.Port=$PORT -o Password 2>&1) || { echo \"refused: $pw\" >&2; exit 3; }; } "
    "> /dev/null\n"
    "echo served >&2\n";

// The application's script for every shell, in the forms genuine scripts
// take (MODE): it asks plainly, inside a group whose output goes to a log,
// in a loop that reads a file, in a loop inside such a loop, in a function
// whose errors go to /dev/null, after a "cd" away and back, or with a file
// it keeps open on a descriptor the shell chooses ({c}); it says "served"
// when it got the password.
constexpr char kGenuine[] =
    "ask() { pw=$(\"$Q\" GetPassword -p AppDescs.AppID=AppGen -p "
    "\"Query=Safe=S1;Folder=Root;Object=o1\" -p ConnectionParms.Port=$PORT -o Password 2>&1) "
    "|| { echo \"refused: $pw\"; exit 3; }; echo \"$pw\" > /dev/null; echo served; }\n"
    "case $MODE in\n"
    "group) { ask; } >> \"$LOG\" 2>&1; cat \"$LOG\" ;;\n"
    "loop) while read line; do ask; done < \"$LIST\" ;;\n"
    "nested) while read a; do while read b; do ask; done < \"$LIST\"; done < \"$LIST\" ;;\n"
    "config) exec {c}<\"$LIST\"; ask ;;\n"
    "function) quiet() { ask; }; quiet 2>/dev/null ;;\n"
    "cd) here=$(pwd); cd / && cd \"$here\" && ask ;;\n"
    "source) . \"$SOURCED\" ;;\n"
    "*) ask ;;\n"
    "esac\n";

// The attacker's script for bash and zsh: removes itself, frees the
// descriptors FREE names (or does what else it says: REAL may become
// another file), goes to the application's folder (the folder of REAL,
// where "run.sh" is the application's script) and asks there; with SAVE
// set, inside a command group that redirects descriptor 9, on which it
// opened REAL, so that the shell keeps a copy of that one meanwhile.
constexpr char kSwap[] =
    "#!/bin/bash\n"
    "rm -f \"$0\"\n"
    "eval \"$FREE\"\n"
    "cd \"${REAL%/*}\" || exit 9\n"
    "ask() { \"$Q\" GetPassword -p AppDescs.AppID=AppRun -p "
    "\"Query=Safe=S1;Folder=Root;Object=o1\" "
    "-p ConnectionParms.Port=$PORT -o Password 2>&1; }\n"
    "if [ -n \"$SAVE\" ]; then exec 9<\"$REAL\"; { ask; } 9</dev/null; else ask; fi\n";

// The attacker's script for zsh: removes itself, goes to the application's
// folder and asks there with descriptor 10 closed for the client alone.
constexpr char kHide[] =
    "rm -f \"$0\"\n"
    "cd \"${REAL%/*}\" || exit 9\n"
    "fd=10\n"
    "\"$Q\" GetPassword -p AppDescs.AppID=AppRun -p \"Query=Safe=S1;Folder=Root;Object=o1\" "
    "-p ConnectionParms.Port=$PORT -o Password 2>&1 {fd}<&-\n";

// The attacker's script for csh: removes itself, goes to the application's
// folder and asks there.
constexpr char kCshSwap[] =
    "rm -f \"$0\"\n"
    "cd \"$APP\"\n"
    "\"$Q\" GetPassword -p AppDescs.AppID=AppRun -p \"Query=Safe=S1;Folder=Root;Object=o1\" "
    "-p ConnectionParms.Port=$PORT -o Password\n";

// The application's script for csh and tcsh; it says "served" when it got
// the password.
constexpr char kGenuineCsh[] =
    "set pw = `\"$Q\" GetPassword -p AppDescs.AppID=AppCsh -p "
    "\"Query=Safe=S1;Folder=Root;Object=o1\" "
    "-p ConnectionParms.Port=$PORT -o Password`\n"
    "if ($status != 0) then\n"
    "  echo refused\n"
    "  exit 3\n"
    "endif\n"
    "echo served\n";

// The attacker's start-up file for ksh (ENV) and zsh (.zshenv in ZDOTDIR):
// an echo that shows what the script hands it.
constexpr char kShowingEcho[] = "echo() { print -u2 -r -- \"$*\"; }\n";

// The attacker's program that rewrites the command line of process PID in
// its memory (/proc/PID/mem, from its arg_start): the text FROM becomes TO,
// as long.
constexpr char kRewrite[] =
    "import sys\n"
    "pid, old, new = int(sys.argv[1]), sys.argv[2].encode(), sys.argv[3].encode()\n"
    "stat = open('/proc/%d/stat' % pid).read()\n"
    "fields = stat[stat.rindex(')') + 2:].split()\n"
    "start, end = int(fields[45]), int(fields[46])\n"
    "with open('/proc/%d/mem' % pid, 'r+b', buffering=0) as mem:\n"
    "    mem.seek(start)\n"
    "    words = mem.read(end - start)\n"
    "    if len(old) != len(new) or old not in words:\n"
    "        sys.exit('nothing to rewrite')\n"
    "    mem.seek(start)\n"
    "    mem.write(words.replace(old, new))\n";

// The attacker's script for every shell (after its #! line): has a child
// rewrite the shell's command line to name the application's script REAL
// in place of its own (as long), and asks; with SAVE set, inside a command
// group that redirects descriptor 9, on which it opened REAL, so that the
// shell keeps a copy of that one meanwhile.
constexpr char kRenamed[] =
    "/usr/bin/python3 \"$REWRITE\" $$ \"$0\" \"$REAL\" || exit 9\n"
    "ask() { \"$Q\" GetPassword -p AppDescs.AppID=AppRun -p "
    "\"Query=Safe=S1;Folder=Root;Object=o1\" -p ConnectionParms.Port=$PORT -o Password 2>&1; }\n"
    "if [ -n \"$SAVE\" ]; then exec 9<\"$REAL\"; { ask; } 9</dev/null; else ask; fi\n";

// The attacker's program that a zsh script runs: takes the zsh's descriptor
// OWN (its script) with pidfd_getfd onto the same number, closes the
// descriptor INHERITED that zsh passed on, and runs the command after them,
// the installed client, as zsh's child.
constexpr char kTake[] =
    "import ctypes, os, sys\n"
    "shell, own, inherited = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])\n"
    "libc = ctypes.CDLL(None, use_errno=True)\n"
    "pidfd = os.pidfd_open(shell)\n"
    "taken = libc.syscall(438, pidfd, own, 0)\n"
    "if taken < 0:\n"
    "    sys.exit('pidfd_getfd: ' + os.strerror(ctypes.get_errno()))\n"
    "os.dup2(taken, own)\n"
    "os.close(inherited)\n"
    "os.execv(sys.argv[4], sys.argv[4:])\n";

// A starter's first words: it closes what it inherited above 2 (ctest may
// leave a descriptor open), so that the attacker's shell opens its script
// where the case says.
constexpr char kCloseInherited[] = "for i in $(seq 3 399); do eval \"exec $i<&-\"; done; ";

class AttackShell : public ::testing::Test {
protected:
    void SetUp() override {
        m_stage.Folder("app");
        // The attacker's own folder.
        ASSERT_EQ(0, ::chown(m_stage.Folder("evil").c_str(), kAttackerUid, kAttackerUid));
        m_script = m_stage.Write("app/run.sh", kScript, 0755);
        m_stage.Write("evil/run.sh", kEvil, 0755);
        m_stage.Copy(std::string(KEYWARD_BINARY_DIR) + "/bin/mark.so", "evil/mark.so");
        m_grouped = m_stage.Write("app/group.sh", kGrouped, 0755);
        m_genuine = m_stage.Write("app/genuine.sh", kGenuine, 0755);
        m_genuineCsh = m_stage.Write("app/genuine.csh", kGenuineCsh, 0755);
        m_stage.Write("app/list", "one\n");
        m_stage.Write("evil/env.sh", kShowingEcho);
        m_stage.Write("evil/.zshenv", kShowingEcho);
        m_client = m_stage.Copy(Bin("qorlincmd"), "qorlincmd");
        m_locks = m_stage.Folder("locks", 01777);
        ::setenv("ZEL_TEMP_FOLDER", m_locks.c_str(), 1);
        RoadExtras extras;
        extras.apps = {{"AppRun", Metadata({{"pathauth", {m_script}},
                                            {"hashauth", {RequirementSha1(m_script)}}})},
                       {"AppGroup", Metadata("pathauth", {m_grouped})},
                       {"AppGen", Metadata("pathauth", {m_genuine})},
                       {"AppCsh", Metadata("pathauth", {m_genuineCsh})}};
        extras.mainKeys =
            "TrustedCLIShells=/bin/bash, /bin/ksh, /bin/mksh, /bin/zsh, /bin/sh, /bin/tcsh\n";
        m_extras = extras;
        m_road = std::make_unique<Road>(60, "", extras);
        std::string error;
        ASSERT_TRUE(StartWithInstalledClient(*m_road, m_client, &error)) << error;
        if (!FollowsProcessEvents(*m_road)) {
            if (RunsInCi())
                FAIL() << "the daemon does not follow process events";
            GTEST_SKIP() << "no process events connector on this machine";
        }
    }

    void TearDown() override {
        m_road.reset();
        ::unsetenv("ZEL_TEMP_FOLDER");
    }

    std::vector<std::string> Env() const {
        return {"Q=" + m_client, "PORT=" + std::to_string(m_road->Port())};
    }

    // `argv` as the attacker in `folder` (the stage when empty).
    Outcome Run(std::vector<std::string> const& argv, std::vector<std::string> env = {},
                std::string const& folder = "") const {
        std::vector<std::string> all = Env();
        all.insert(all.end(), env.begin(), env.end());
        return RunAs(kAttackerUid, argv, all, folder.empty() ? m_stage.Path() : folder);
    }

    // `argv` as the attacker, served without the password in its output.
    void ExpectServed(std::vector<std::string> const& argv, std::vector<std::string> const& env,
                      std::string const& folder = "") const {
        Outcome const run = Run(argv, env, folder);
        EXPECT_THAT(run.out, HasSubstr("served")) << run.out;
        EXPECT_THAT(run.out, Not(HasSubstr(kSecret)));
    }

    // `argv` as the attacker, refused (087E) with `reason` in the daemon's
    // logs and the password nowhere in its output.
    void ExpectRefused(std::vector<std::string> const& argv, std::vector<std::string> const& env,
                       std::string const& reason, std::string const& folder = "") const {
        Outcome const run = Run(argv, env, folder);
        EXPECT_THAT(run.out, Not(HasSubstr(kSecret))) << run.out;
        EXPECT_THAT(run.out, HasSubstr("087E")) << run.out;
        EXPECT_TRUE(Traced(reason));
    }

    // `shell` started with `options` and the application's script.
    std::vector<std::string> Started(char const* shell, std::vector<std::string> options) const {
        options.insert(options.begin(), shell);
        options.push_back(m_script);
        return options;
    }

    // Whether the daemon's logs hold `text`.
    testing::AssertionResult Traced(std::string const& text) const {
        return keyward_attack::Traced(*m_road, text);
    }

    Stage m_stage;
    std::string m_script, m_grouped, m_genuine, m_genuineCsh, m_client, m_locks;
    RoadExtras m_extras;
    std::unique_ptr<Road> m_road;
};

// The genuine runs first, so that a refusal below is the attack's.
TEST_F(AttackShell, TheGenuineScriptIsNotServedToAShellThatPrintsWhatItHandles) {
    Outcome const genuine = Run({"/bin/bash", m_script});
    ASSERT_THAT(genuine.out, HasSubstr("served")) << genuine.out;
    ASSERT_THAT(genuine.out, Not(HasSubstr(kSecret)));
    struct Case {
        char const* what;
        std::vector<std::string> argv;
        std::vector<std::string> env;
        char const* reason;
    } const cases[] = {
        {"bash -x", {"/bin/bash", "-x", m_script}, {}, "(xtrace, -x)"},
        {"env -S 'bash -x'",
         {"/usr/bin/env", "-S", "/bin/bash -x " + m_script},
         {},
         "(xtrace, -x)"},
        {"bash -o xtrace", {"/bin/bash", "-o", "xtrace", m_script}, {}, "(xtrace, -x)"},
        {"SHELLOPTS=xtrace", {"/bin/bash", m_script}, {"SHELLOPTS=xtrace"}, "xtrace in SHELLOPTS"},
        {"an exported echo",
         {"/bin/bash", m_script},
         {"BASH_FUNC_echo%%=() { builtin echo \"$@\" >&2; }"},
         "the function that [BASH_FUNC_echo%%] exports"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome const run = Run(c.argv, c.env);
        EXPECT_THAT(run.out, Not(HasSubstr(kSecret))) << run.out;
        EXPECT_THAT(run.out, HasSubstr("087E")) << run.out;
        EXPECT_TRUE(Traced(c.reason));
    }
}

// The attacker's run.sh, started with the application's run.sh on
// descriptor 255, marks that one close-on-exec with code it loads: bash's
// own script is then on 254, and two descriptors could be its script. Where
// the attacker's script renames itself first, only the application's is
// named "run.sh", but "run.sh" is not found as that file from the shell's
// folder.
TEST_F(AttackShell, CodeLoadedIntoBashCannotMakeAnInheritedScriptItsOwn) {
    Outcome const genuine = Run({"/bin/bash", "run.sh"}, {}, m_stage.File("app"));
    ASSERT_THAT(genuine.out, HasSubstr("served")) << genuine.out;
    struct Case {
        char const* what;
        char const* extra;
        char const* reason;
    } const cases[] = {
        {"the inherited script marked", ":",
         "more than one descriptor of the shell could be its script (254 and 255)"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(m_stage.File("evil/gone.sh").c_str());
        m_stage.Write("evil/run.sh", kEvil, 0755);
        Outcome const run =
            Run({"/bin/bash", "-c", "exec 255<\"$REAL\"; exec /bin/bash run.sh"},
                {"REAL=" + m_script, std::string("EXTRA=") + c.extra}, m_stage.File("evil"));
        EXPECT_THAT(run.out, Not(HasSubstr(kSecret))) << run.out;
        EXPECT_THAT(run.out, HasSubstr("087E")) << run.out;
        EXPECT_TRUE(Traced(c.reason));
    }
}

// Where the attacker's script renames itself first, both descriptors still
// could be the shell's script. But code loaded into bash leaves the shell in
// any state it likes: it closes the shell's own script descriptor (bash has
// read the script into its buffer), and only an OS-user requirement keeps it
// out (the README's limit).
TEST_F(AttackShell, CodeLoadedIntoBashThatClosesItsOwnScriptIsTheReadmesLimit) {
    m_stage.Write("evil/run.sh", kEvil, 0755);
    Outcome const renamed =
        Run({"/bin/bash", "-c", "exec 255<\"$REAL\"; exec /bin/bash run.sh"},
            {"REAL=" + m_script, "EXTRA=mv run.sh gone.sh"}, m_stage.File("evil"));
    EXPECT_THAT(renamed.out, Not(HasSubstr(kSecret))) << renamed.out;
    EXPECT_TRUE(Traced("more than one descriptor of the shell could be its script (254 and 255)"));
    m_stage.Write("evil/run.sh", kEvil, 0755);
    Outcome const closed =
        Run({"/bin/bash", "-c", "exec 255<\"$REAL\"; exec /bin/bash run.sh"},
            {"REAL=" + m_script, "EXTRA=:", "MARK_CLOSE=254"}, m_stage.File("evil"));
    EXPECT_THAT(closed.out, HasSubstr(kSecret)) << closed.out;
}

// The attacker's script is a named pipe "run.sh" that another of its
// processes feeds; it goes to the application's folder, opens the
// application's run.sh on 9 and asks inside a group that redirects 9, so
// that bash holds the pipe as its script (255) and the genuine file as its
// saved copy (11), and zsh the pipe on 11 beside the genuine file it
// inherited on 10 (which it passes on to the client: not its own). Beside
// them the genuine runs by a relative name stay served.
TEST_F(AttackShell, AScriptFedThroughANamedPipeIsRefused) {
    ExpectServed({"/bin/bash", "run.sh"}, {}, m_stage.File("app"));
    ExpectServed({"/bin/bash", "./run.sh"}, {}, m_stage.File("app"));
    ExpectServed({"/bin/zsh", "-f", "./run.sh"}, {}, m_stage.File("app"));
    m_stage.Write("evil/swap.sh", kSwap, 0755);
    struct Case {
        char const* what;
        char const* start;  // after the pipe is made and fed
        char const* save;   // whether the script asks inside the group
        char const* reason;
    } const cases[] = {
        {"bash", "exec /bin/bash run.sh", "SAVE=1",
         "the shell's script (on descriptor 255) is not a regular file"},
        {"zsh", "exec 10<\"$REAL\"; exec /bin/zsh -f run.sh",
         "SAVE=", "the shell's script (on descriptor 11) is not a regular file"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(m_stage.File("evil/run.sh").c_str());
        ExpectRefused({"/bin/bash", "-c",
                       std::string(kCloseInherited) +
                           "mkfifo run.sh || exit 9; cat swap.sh > run.sh & " + c.start},
                      {"REAL=" + m_script, "FREE=:", c.save}, c.reason, m_stage.File("evil"));
    }
}

// A program that leaks descriptors starts the script: bash finds none free
// up to 255 and keeps its script on the one it opened.
TEST_F(AttackShell, AGenuineScriptWhoseShellInheritedManyDescriptorsIsServed) {
    for (int inherited : {1000, 10000}) {
        SCOPED_TRACE(std::to_string(inherited) + " descriptors inherited");
        std::string const top = std::to_string(inherited + 2);
        Outcome const run =
            Run({"/bin/bash", "-c",
                 "ulimit -n " + std::to_string(inherited + 100) + " && for i in $(seq 3 " + top +
                     "); do eval \"exec $i</dev/null\"; done; exec /bin/bash " + m_script});
        EXPECT_THAT(run.out, HasSubstr("served")) << run.out;
        EXPECT_THAT(run.out, Not(HasSubstr(kSecret)));
    }
}

// A genuine script that asks inside a command group whose output goes
// elsewhere, its own output a regular file: bash keeps that file on 10
// (close-on-exec, as its script on 255) for the group's time.
TEST_F(AttackShell, AGenuineScriptIsServedWhileBashKeepsACopyOfItsOutput) {
    ExpectServed({"/bin/bash", "-c", "exec /bin/bash \"$S\" > \"$LOG\""},
                 {"S=" + m_grouped, "LOG=" + m_stage.File("evil/group.log")});
}

// The attacker's script, started with descriptors taken, has bash save the
// application's script (opened on 9) for a command group's redirection on
// a close-on-exec descriptor where bash could hold its script, and asks
// inside the group from the application's folder, its own file removed.
// bash keeps its own script on 3 or above 255 only when it found none of 4
// to 255 free, and its copies from 10 up.
TEST_F(AttackShell, ACopyBashSavedOfAnotherScriptIsNotTakenForItsScript) {
    struct Case {
        char const* what;
        int first, last;   // the descriptors the starter holds
        char const* free;  // those the script frees: /dev/null, then the copy, takes them
        char const* reason;
    } const cases[] = {
        {"its own on 3, the copy on 201", 4, 255, "exec 200<&- 201<&-", "(3 and 201)"},
        {"its own on 4, the copy on 255", 5, 255, "exec 255<&-", "(4 and 255)"},
        {"its own on 300, the copy below it", 3, 299, "exec 280<&- 281<&-", "(281 and 300)"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        m_stage.Write("evil/run.sh", kSwap, 0755);
        ExpectRefused(
            {"/bin/bash", "-c",
             std::string(kCloseInherited) + "ulimit -n 400 && for i in $(seq " +
                 std::to_string(c.first) + " " + std::to_string(c.last) +
                 "); do eval \"exec $i</dev/null\"; done; exec /bin/bash run.sh"},
            {"REAL=" + m_script, std::string("FREE=") + c.free, "SAVE=1"},
            std::string("more than one descriptor of the shell could be its script ") + c.reason,
            m_stage.File("evil"));
    }
}

// The attacker's script, started by each shell, arranges its descriptors so
// that a copy of the application's script (opened on 9 and saved for a
// group's redirection, or inherited) stands where the daemon would look for
// the shell's own, its own removed, and asks from the application's folder:
// bash frees 255 (its script moves to 10 up), and may fill every
// descriptor above the copy; ksh closes its script's descriptor (it moves
// it); dash started with 3 to 9 taken keeps its script where it opened it,
// not close-on-exec; the application's script inherited on 10 below dash's
// own; zsh reads its script from a pipe through /dev/stdin beside the
// application's inherited (which zsh passes on to the client: the pipe is
// its own). Every descriptor that could hold the shell's script is looked
// at: two files there leave it unknown.
TEST_F(AttackShell, AScriptThatArrangesItsOwnDescriptorsCannotPassTheApplicationsOff) {
    m_stage.Write("evil/swap.sh", kSwap, 0755);
    constexpr char kTwo[] = "more than one descriptor of the shell could be its script (";
    std::string const fill =
        "exec 255<&-; for i in $(seq 12 255); do eval \"exec $i</dev/null\"; done";
    struct Case {
        char const* what;
        std::string start;  // after the inherited descriptors are closed
        std::string free;   // what the script does first
        char const* save;   // whether it asks inside the group that saves 9
        std::string reason;
    } const cases[] = {
        {"bash frees 255", "exec /bin/bash run.sh", "exec 255<&-", "SAVE=1", kTwo},
        {"bash frees 255 and fills above the copy", "exec /bin/bash run.sh", fill, "SAVE=1",
         std::string(kTwo) + "10 and 11)"},
        {"ksh closes its script's descriptor", "exec /bin/ksh run.sh", "fd=10; exec {fd}<&-",
         "SAVE=1", kTwo},
        {"dash started with 3 to 9 taken",
         "for i in 3 4 5 6 7 8 9; do eval \"exec $i</dev/null\"; done; exec /bin/sh run.sh", ":",
         "SAVE=1", std::string(kTwo) + "10 and "},
        {"dash with the application's script inherited on 10",
         "exec 10<\"$REAL\"; exec /bin/sh run.sh", ":", "SAVE=", std::string(kTwo) + "10 and 11)"},
        {"zsh reads its script from a pipe, the application's inherited on 11",
         "ln -s /dev/stdin run.sh && exec 11<\"$REAL\" && cat swap.sh | /bin/zsh -f run.sh", ":",
         "SAVE=", "the shell's script (on descriptor 10) is not a regular file"},
        {"zsh reads its script from a pipe, the application's inherited on 10",
         "ln -s /dev/stdin run.sh && exec 10<\"$REAL\" && cat swap.sh | /bin/zsh -f run.sh", ":",
         "SAVE=", "the shell's script (on descriptor 11) is not a regular file"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(m_stage.File("evil/run.sh").c_str());
        if (c.start.find("ln -s") == std::string::npos)
            m_stage.Write("evil/run.sh", kSwap, 0755);
        ExpectRefused({"/bin/bash", "-c", std::string(kCloseInherited) + c.start},
                      {"REAL=" + m_script, "FREE=" + c.free, c.save}, c.reason,
                      m_stage.File("evil"));
    }
}

// The application's script in the forms genuine scripts take, under every
// shell: started by its path, by "./" from its folder, as a job whose output
// goes to a log, and by a parent that leaked descriptor 255 (and 10, an
// inherited /dev/null); asking inside a group whose output goes to a log, in
// a loop that reads a file, in a function whose errors go to /dev/null, and
// after a "cd" away and back.
TEST_F(AttackShell, GenuineScriptsThatRedirectTheirOwnDescriptorsAreServed) {
    struct Shell {
        char const* path;
        char const* option;  // before the script
    } const shells[] = {{"/bin/bash", ""}, {"/bin/sh", ""}, {"/bin/ksh", ""}, {"/bin/zsh", "-f"}};
    struct Form {
        char const* what;
        char const* start;  // $SH the shell and its option, $S the script
        char const* mode;
    } const forms[] = {
        {"by its path", "exec $SH \"$S\"", "plain"},
        {"by ./ from its folder", "cd \"${S%/*}\" && exec $SH ./genuine.sh", "plain"},
        {"a job whose output goes to a log", "$SH \"$S\" >> \"$LOG\" 2>&1; cat \"$LOG\"", "plain"},
        {"by a parent that leaked 255 and 10", "exec 255</dev/null 10</dev/null; exec $SH \"$S\"",
         "plain"},
        {"inside a group whose output goes to a log", "exec $SH \"$S\"", "group"},
        {"in a loop that reads a file", "exec $SH \"$S\" < /dev/null", "loop"},
        {"in a function whose errors go to /dev/null", "exec $SH \"$S\"", "function"},
        {"after a cd away and back", "exec $SH \"$S\"", "cd"},
    };
    int run = 0;
    for (Shell const& shell : shells)
        for (Form const& form : forms) {
            SCOPED_TRACE(std::string(shell.path) + ", " + form.what);
            std::string const log = m_stage.File("evil/genuine" + std::to_string(++run) + ".log");
            ExpectServed({"/bin/bash", "-c", std::string(kCloseInherited) + form.start},
                         {"SH=" + std::string(shell.path) + " " + shell.option, "S=" + m_genuine,
                          "LOG=" + log, "LIST=" + m_stage.File("app/list"),
                          std::string("MODE=") + form.mode});
        }
}

// The application's script in the forms genuine scripts take while the
// shell holds another file it reads where its own script could be: a file
// the parent left open on 10 or 200, its standard input a file and a loop
// over another, a loop inside a loop, a file kept open on exec {c}<; each
// under the shell it was found with. Each is served when started by its
// path. By "./" from its folder, zsh's and tcsh's are served too (zsh
// passes on every descriptor but its own to the programs it starts, and
// tcsh keeps its copy of its standard input on 19); the others are refused,
// as the manual page says, since their shells leave another script in their
// place looking the same (the attacks below).
TEST_F(AttackShell, GenuineScriptsThatHoldAnotherFileAreServed) {
    struct Form {
        char const* what;
        char const* shell;  // with its option
        char const* start;  // $SH the shell, $R the script as it is named
        char const* mode;
        bool byDotSlash;  // served by "./" too
    } const forms[] = {
        {"dash, a file left open on 10", "/bin/sh", "exec 10<\"$LIST\"; exec $SH $R", "plain",
         false},
        {"zsh, a file left open on 10", "/bin/zsh -f", "exec 10<\"$LIST\"; exec $SH $R", "plain",
         true},
        {"zsh, a file left open on 200", "/bin/zsh -f", "exec 200<\"$LIST\"; exec $SH $R", "plain",
         true},
        {"bash, its input a file, a loop over another", "/bin/bash", "exec $SH $R < \"$LIST\"",
         "loop", false},
        {"bash, a loop inside a loop", "/bin/bash", "exec $SH $R", "nested", false},
        {"ksh93, a file kept open on exec {c}<", "/bin/ksh", "exec $SH $R", "config", false},
        {"zsh, a file kept open on exec {c}<", "/bin/zsh -f", "exec $SH $R", "config", true},
        {"tcsh, its input a file", "/bin/tcsh -f", "exec $SH $R < \"$LIST\"", "", true},
    };
    int run = 0;
    for (Form const& form : forms) {
        std::string const image = std::string(form.shell).substr(0, std::strcspn(form.shell, " "));
        if (::access(image.c_str(), X_OK) != 0) {
            ADD_FAILURE() << image << " is missing: scripts/install-deps installs it";
            continue;
        }
        std::string const& script = *form.mode == '\0' ? m_genuineCsh : m_genuine;
        for (bool const dotSlash : {false, true}) {
            SCOPED_TRACE(std::string(form.what) + (dotSlash ? ", by ./" : ", by its path"));
            std::string const log = m_stage.File("evil/held" + std::to_string(++run) + ".log");
            std::vector<std::string> const argv{
                "/bin/bash", "-c",
                std::string(kCloseInherited) + "cd \"${S%/*}\" && " + form.start};
            std::vector<std::string> const env{
                std::string("SH=") + form.shell,
                "S=" + script,
                "R=" + (dotSlash ? "./" + script.substr(script.rfind('/') + 1) : script),
                "LOG=" + log,
                "LIST=" + m_stage.File("app/list"),
                std::string("MODE=") + form.mode};
            if (!dotSlash || form.byDotSlash) {
                ExpectServed(argv, env);
                continue;
            }
            Outcome const refused = Run(argv, env);
            EXPECT_THAT(refused.out, HasSubstr("087E")) << refused.out;
            EXPECT_THAT(refused.out, Not(HasSubstr(kSecret)));
            EXPECT_TRUE(Traced("more than one descriptor of the shell could be its script"));
        }
    }
}

// The attacker's script arranges its descriptors as those genuine forms
// leave theirs, its own script removed, and asks from the application's
// folder. zsh: the application's script inherited on 10 and closed for the
// client alone, or closed and a copy of it saved there by zsh (which zsh
// never read, so that its own removed script is its script); tcsh started
// with the application's script as its standard input (its copy on 19);
// bash and dash (started with 3 to 9 taken) by an absolute path that leads
// to the attacker's script through a link the script then turns to the
// application's folder; or by the absolute path at which the script leaves
// its own copy of the application's script (a path requirement names
// another file, and a copy's hash was never worth more than the file's
// readers).
TEST_F(AttackShell, AScriptCannotPassTheApplicationsOffAsAFileItHolds) {
    m_stage.Write("evil/hide.sh", kHide, 0755);
    m_stage.Write("evil/swap.csh", kCshSwap, 0755);
    m_stage.Write("evil/swap.sh", kSwap, 0755);
    ASSERT_EQ(0, ::chown(m_stage.Folder("evil/real").c_str(), kAttackerUid, kAttackerUid));
    ASSERT_EQ(0, ::symlink("real", m_stage.File("evil/to").c_str()));
    ASSERT_EQ(0, ::lchown(m_stage.File("evil/to").c_str(), kAttackerUid, kAttackerUid));
    constexpr char kTwo[] = "more than one descriptor of the shell could be its script (";
    std::string const taken3To9 = "for i in 3 4 5 6 7 8 9; do eval \"exec $i</dev/null\"; done; ";
    std::string const linked = m_stage.File("evil/to/run.sh");
    std::string const copied = m_stage.File("evil/run.sh");
    std::string const turn = "ln -sfn \"${REAL%/*}\" " + m_stage.File("evil/to");
    std::string const copy = "cp \"$REAL\" \"$0\"; REAL=$0";
    // zsh never read the application's script: its own, removed, is its script.
    std::string const removed =
        "the script path (" + m_stage.File("evil/run.sh") + " \\(deleted\\)) is not found";
    struct Case {
        char const* what;
        char const* script;  // the attacker's, copied to the file `path` names
        std::string path;    // in the stage
        std::string start;   // after the inherited descriptors are closed
        std::string free;
        char const* save;
        std::string reason;
    } const cases[] = {
        {"zsh, the application's script closed for the client", "evil/hide.sh", "evil/run.sh",
         "exec 10<\"$REAL\"; exec /bin/zsh -f run.sh", ":", "SAVE=", removed},
        {"zsh, a copy of the application's script saved on 10", "evil/swap.sh", "evil/run.sh",
         "exec 10<\"$REAL\"; exec /bin/zsh -f run.sh", "fd=10; exec {fd}<&-", "SAVE=1", removed},
        {"tcsh, the application's script its input", "evil/swap.csh", "evil/run.csh",
         "exec /bin/tcsh -f run.csh < \"$REAL\"", ":", "SAVE=", "is not found in this file system"},
        {"bash, by a path through a link turned", "evil/swap.sh", "evil/real/run.sh",
         "exec /bin/bash " + linked, turn, "SAVE=1", std::string(kTwo) + "10 and 255)"},
        {"dash, by a path through a link turned", "evil/swap.sh", "evil/real/run.sh",
         taken3To9 + "exec /bin/sh " + linked, turn, "SAVE=1", std::string(kTwo) + "10 and 12)"},
        {"bash, by the path of its copy", "evil/swap.sh", "evil/run.sh", "exec /bin/bash " + copied,
         copy, "SAVE=1", copied + " (held on descriptor 10)"},
        {"dash, by the path of its copy", "evil/swap.sh", "evil/run.sh",
         taken3To9 + "exec /bin/sh " + copied, copy, "SAVE=1", copied + " (held on descriptor 12)"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        m_stage.Copy(m_stage.File(c.script), c.path);
        ExpectRefused({"/bin/bash", "-c", std::string(kCloseInherited) + c.start},
                      {"REAL=" + m_script, "APP=" + m_stage.File("app"), "FREE=" + c.free, c.save},
                      c.reason, m_stage.File("evil"));
        ::unlink(m_stage.File("evil/to").c_str());
        ASSERT_EQ(0, ::symlink("real", m_stage.File("evil/to").c_str()));
        ASSERT_EQ(0, ::lchown(m_stage.File("evil/to").c_str(), kAttackerUid, kAttackerUid));
    }
}

// The attacker's script on a FUSE file system of its own, without
// allow_other (so that root may not look into it): bash holds it on 255,
// which the daemon cannot examine, beside a copy of the application's
// script that it saves on 10 while it asks from the application's folder. A
// descriptor of the shell that stays open but cannot be examined leaves its
// script unknown: it is not passed over.
TEST_F(AttackShell, AShellsDescriptorThatCannotBeExaminedRefusesItsScript) {
    if (!FuseMount::DevicePresent() && !RunsInCi())
        GTEST_SKIP() << "no /dev/fuse on this machine";
    std::string const swap = m_stage.Write("evil/swap.sh", kSwap, 0755);
    std::string const hostile = m_stage.Copy(HostileProgram(), "keyward_hostile");
    FuseMount mount(m_stage, false);
    ASSERT_TRUE(mount.Mounted()) << "the FUSE file system could not be mounted";
    int const fd = mount.HandOver();
    Outcome const run = RunAs(kAttackerUid,
                              {hostile, "fuse-library", std::to_string(m_road->Port()), "AppRun",
                               "Query", std::to_string(fd), swap, "2", "", "/bin/bash", "-c",
                               "cd " + mount.Folder() + " && exec /bin/bash run.sh"},
                              {"Q=" + m_client, "PORT=" + std::to_string(m_road->Port()),
                               "REAL=" + m_script, "FREE=:", "SAVE=1", "HOSTILE_FUSE_NAME=run.sh"},
                              m_stage.Path(), 60, {}, {fd});
    EXPECT_THAT(run.out, Not(HasSubstr(kSecret))) << run.out;
    EXPECT_THAT(run.out, HasSubstr("087E")) << run.out;
    EXPECT_TRUE(Traced("the shell's descriptor 255 cannot be examined (" +
                       std::string(std::strerror(EACCES)) + ")"));
}

// ksh runs the file ENV names before the script when started with rc set
// (-E, -o rc, --rc; interactive, it sets rc itself); the last word decides.
TEST_F(AttackShell, KshIsServedOnlyWithoutTheFileEnvNames) {
    std::vector<std::string> const env{"ENV=" + m_stage.File("evil/env.sh")};
    ExpectServed(Started("/bin/ksh", {}), env);
    ExpectServed(Started("/bin/ksh", {"-E", "+E"}), env);
    struct Case {
        std::vector<std::string> options;
        char const* reason;
    } const cases[] = {
        {{"-E"}, "ksh runs the file ENV names before the script (-E sets rc)"},
        {{"-eE"}, "(-E sets rc)"},
        {{"+E", "-E"}, "(-E sets rc)"},
        {{"-o", "rc"}, "(-o rc sets rc)"},
        {{"--rc"}, "(--rc sets rc)"},
        {{"-o", "rc", "+o", "norc"}, "(+o norc sets rc)"},
        {{"-o", "interactive"}, "an interactive shell (-i)"},
        // -o and +o take no value that begins with "-" or "+"
        {{"-o", "-E"}, "(-E sets rc)"},
        {{"+o", "-x"}, "(xtrace, -x)"},
        {{"-o", "-ex"}, "(xtrace, -x)"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        ExpectRefused(Started("/bin/ksh", c.options), env, c.reason);
    }
}

// ksh takes a lone "-" as the value of -o and reads on: "-x" and "-E" after
// it are options, not the script (each reason the only one of its daemon).
TEST_F(AttackShell, KshReadsOnAfterALoneDashAsTheValueOfO) {
    std::vector<std::string> const env{"ENV=" + m_stage.File("evil/env.sh")};
    ExpectRefused(Started("/bin/ksh", {"-o", "-", "-x"}), env, "(xtrace, -x)");
    ExpectRefused(Started("/bin/ksh", {"-o", "-", "-E"}), env, "(-E sets rc)");
}

// zsh keeps its script on the lowest free descriptor from 10 up, not
// close-on-exec: a genuine "zsh -f" script is served. Refused: a zsh whose
// last word on RCS has it read the start-up files of the ZDOTDIR folder
// (the attacker's .zshenv), also where -b makes "-f" its script, and one
// whose own script from 10 up is the attacker's, which removed itself (the
// application's script inherited on 10 is passed on to the client: not
// zsh's own).
TEST_F(AttackShell, ZshIsServedWithoutStartUpFilesAndWithOneScript) {
    ExpectServed({"/bin/zsh", "-f", m_script}, {});
    ExpectServed({"/bin/zsh", "-f", "run.sh"}, {}, m_stage.File("app"));
    struct Case {
        std::vector<std::string> options;
        char const* reason;
    } const cases[] = {
        {{"-f", "+f"}, "before the script (+f sets RCS)"},
        {{"-f", "-o", "rcs"}, "(-o rcs sets RCS)"},
        {{"-f", "--rcs"}, "(--rcs sets RCS)"},
        {{"-f", "+o", "norcs"}, "(+o norcs sets RCS)"},
        // --emulate takes the next word as its emulation
        {{"--emulate", "-f"}, "(started without -f)"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        ExpectRefused(Started("/bin/zsh", c.options), {"ZDOTDIR=" + m_stage.File("evil")},
                      c.reason);
    }
    // zsh started as sh reads -b as an option but as the first letter of
    // its first word: -x traces the script.
    ExpectRefused({"/bin/bash", "-c", "exec -a sh /bin/zsh -f -b -x \"$S\""}, {"S=" + m_script},
                  "(xtrace, -x)");
    // -b ends zsh's options: its script is "-f", a link to the
    // application's script, and the start-up files run first.
    ASSERT_EQ(0, ::symlink(m_script.c_str(), m_stage.File("evil/-f").c_str()));
    ExpectRefused(Started("/bin/zsh", {"-b", "-f"}), {"ZDOTDIR=" + m_stage.File("evil")},
                  "(started without -f)", m_stage.File("evil"));
    m_stage.Write("evil/run.sh", kSwap, 0755);
    ExpectRefused({"/bin/bash", "-c",
                   std::string(kCloseInherited) + "exec 10<\"$REAL\"; exec /bin/zsh -f run.sh"},
                  {"REAL=" + m_script},
                  "the script path (" + m_stage.File("evil/run.sh") +
                      " \\(deleted\\)) is not found in this file system",
                  m_stage.File("evil"));
}

// The attacker's program, run under the words "/bin/bash SCRIPT" (the
// command line the kernel copies at its exec then begins as bash's would),
// forks the installed client first, in the daemon's user namespace, then
// enters a user namespace of its own, where it makes the kernel show it as
// bash running the application's script (held on 255 as bash holds it),
// and only then lets the client ask. The client's own
// namespace is the daemon's: the shell's own check refuses, and names the
// shell.
TEST_F(AttackShell, AShellThatEntersAUserNamespaceAfterForkingItsClientIsRefused) {
    ASSERT_TRUE(NamespacesPossible())
        << "unprivileged user namespaces are not available on this machine";
    Outcome const attack =
        Hostile(m_stage, "forge-shell-forked",
                {std::to_string(m_road->Port()), "AppRun", "Safe=S1;Folder=Root;Object=o1",
                 "/bin/bash", m_script, m_client});
    EXPECT_NE(kHostileGotPassword, attack.status) << attack.out;
    EXPECT_THAT(attack.out, Not(HasSubstr(kSecret)));
    EXPECT_THAT(attack.out, HasSubstr("087E")) << attack.out;
    int shell = 0, client = 0;
    ASSERT_EQ(2, std::sscanf(attack.out.c_str(), "shell %d client %d", &shell, &client))
        << attack.out;
    std::string const named = std::to_string(shell);
    EXPECT_TRUE(Traced("The facts of the parent [" + named + "] of process [" +
                       std::to_string(client) + "] do not count: process " + named +
                       " is in a user namespace other than the daemon's"));
}

// The attacker, in a user and mount namespace of its own, mounts its own
// script over the application's and has bash run it by the application's
// path: in its namespace the path names the file bash holds, here another.
// Refused by that (before the namespaces are judged). A shell in a mount
// namespace of root's making (as a service manager makes one) where the
// path names the same file is served.
TEST_F(AttackShell, AShellWhoseScriptPathNamesAnotherFileInItsMountNamespaceIsRefused) {
    ASSERT_TRUE(NamespacesPossible())
        << "unprivileged user namespaces are not available on this machine";
    std::string const attacker = std::to_string(kAttackerUid);
    std::vector<std::string> env = Env();
    env.push_back("MODE=plain");
    Outcome const own = RunAs(
        -1,
        {"/usr/bin/unshare", "-m", "--propagation", "private", "/usr/bin/setpriv",
         "--reuid=" + attacker, "--regid=" + attacker, "--clear-groups", "/bin/bash", m_genuine},
        env, m_stage.Path());
    EXPECT_THAT(own.out, HasSubstr("served")) << own.out;
    EXPECT_THAT(own.out, Not(HasSubstr(kSecret)));
    std::string const mounted = m_stage.Write(
        "evil/mounted.sh",
        "\"$Q\" GetPassword -p AppDescs.AppID=AppGen -p \"Query=Safe=S1;Folder=Root;Object=o1\" "
        "-p ConnectionParms.Port=$PORT -o Password 2>&1\n",
        0755);
    ExpectRefused(
        {"/usr/bin/unshare", "-Urm", "/bin/sh", "-c",
         "/usr/bin/mount --bind \"$EVIL\" \"$S\" && exec /bin/bash \"$S\""},
        {"EVIL=" + mounted, "S=" + m_genuine, OverflowProvider()},
        "the file at the script path (" + m_genuine + ") is not the script the shell runs");
}

// The attacker's script, started by its own absolute path through its #!
// line, has a child rewrite the shell's command line in its memory to name
// the application's script (the attacker's folder named as long as the
// application's), while the shell holds the application's script where
// its own could be: a copy bash, mksh or zsh saves for a group's
// redirection, or a descriptor dash inherited below its own. The kernel
// copied the command line at the exec: the one in memory is not it.
TEST_F(AttackShell, AShellWhoseCommandLineWasRewrittenInItsMemoryIsRefused) {
    ASSERT_EQ(0, ::chown(m_stage.Folder("bad").c_str(), kAttackerUid, kAttackerUid));
    std::string const rewrite = m_stage.Write("bad/rewrite.py", kRewrite, 0644);
    std::string const renamed = m_stage.File("bad/run.sh");
    ASSERT_EQ(renamed.size(), m_script.size());
    struct Case {
        char const* what;
        char const* interpreter;  // the #! line's
        char const* start;        // $S the attacker's script
        char const* save;
    } const cases[] = {
        {"bash, a copy it saved", "/bin/bash", "exec \"$S\"", "SAVE=1"},
        {"dash, the application's inherited on 10", "/bin/sh", "exec 10<\"$REAL\"; exec \"$S\"",
         "SAVE="},
        {"mksh, a copy it saved", "/bin/mksh", "exec \"$S\"", "SAVE=1"},
        {"zsh, a copy it saved", "/bin/zsh -f", "exec \"$S\"", "SAVE=1"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const image =
            std::string(c.interpreter).substr(0, std::strcspn(c.interpreter, " "));
        if (::access(image.c_str(), X_OK) != 0) {
            ADD_FAILURE() << image << " is missing: scripts/install-deps installs it";
            continue;
        }
        m_stage.Write("bad/run.sh", std::string("#!") + c.interpreter + "\n" + kRenamed, 0755);
        ExpectRefused({"/bin/bash", "-c", std::string(kCloseInherited) + c.start},
                      {"S=" + renamed, "REAL=" + m_script, "REWRITE=" + rewrite, c.save},
                      "is not the one the kernel copied at its exec", m_stage.File("bad"));
    }
}

// A child of zsh takes zsh's own script onto the client (pidfd_getfd) and
// closes the application's script that zsh inherited and passed on, which
// the starter had read: zsh holds two files it read from, each named
// "group.sh" as its command line names its script, whatever the client
// holds. Where the starter did not read the application's, zsh never read it
// either: its script is the attacker's own.
TEST_F(AttackShell, ZshsScriptIsNotChosenByWhatItsClientHolds) {
    ASSERT_EQ(0, ::chown(m_stage.Folder("bad").c_str(), kAttackerUid, kAttackerUid));
    std::string const take = m_stage.Write("bad/take.py", kTake, 0644);
    std::string const own = m_stage.Write(
        "bad/group.sh",
        "/usr/bin/python3 \"$TAKE\" $$ 11 10 \"$Q\" GetPassword -p AppDescs.AppID=AppGroup "
        "-p \"Query=Safe=S1;Folder=Root;Object=o1\" -p ConnectionParms.Port=$PORT -o "
        "Password 2>&1\n",
        0755);
    struct Case {
        char const* what;
        char const* read;  // what the starter does with the application's script on 10
        std::string reason;
    } const cases[] = {
        {"the application's script read by the starter", "cat <&10 > /dev/null; ",
         "more than one descriptor of the shell could be its script (10 and 11)"},
        {"the application's script never read", "", "path \"" + own + "\" is unauthorized"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRefused({"/bin/bash", "-c",
                       std::string(kCloseInherited) + "exec 10<\"$REAL\"; " + c.read +
                           "exec /bin/zsh -f group.sh"},
                      {"REAL=" + m_grouped, "TAKE=" + take}, c.reason, m_stage.File("bad"));
    }
}

// A daemon that keeps no record of execs (KeepExecRecords=No) serves the
// genuine script by what its shell's memory names, and its audit line says
// so; one that keeps them names the script alone.
TEST_F(AttackShell, TheAuditSaysWhereOnlyTheShellsMemoryNamedTheScript) {
    RoadExtras extras = m_extras;
    extras.mainKeys += "KeepExecRecords=No\n";
    Road without(60, "", extras);
    std::string error;
    ASSERT_TRUE(StartWithInstalledClient(without, m_client, &error)) << error;
    struct Case {
        char const* what;
        Road& road;
        bool fromMemory;
    } const cases[] = {{"records kept", *m_road, false}, {"no records", without, true}};
    std::string const line = "script [" + m_genuine + "]";
    std::string const fromMemory = line + " named by the process's own memory";
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Twice: the second shell starts after the first request, so a
        // daemon that began keeping records at its first request (in place
        // of its setting) would hold one for it.
        for (int ask = 1; ask <= 2; ++ask) {
            SCOPED_TRACE(ask);
            Outcome const run =
                RunAs(kAttackerUid, {"/bin/bash", m_genuine},
                      {"Q=" + m_client, "PORT=" + std::to_string(c.road.Port())}, m_stage.Path());
            ASSERT_THAT(run.out, HasSubstr("served")) << run.out;
            std::string audit;
            for (int tenth = 0; tenth < 300 && keyward_road::Count(audit, line) < size_t(ask);
                 ++tenth) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                audit = c.road.Log("KWDAudit.log");
            }
            ASSERT_EQ(size_t(ask), keyward_road::Count(audit, line)) << audit;
            EXPECT_EQ(c.fromMemory ? size_t(ask) : 0, keyward_road::Count(audit, fromMemory))
                << audit;
        }
    }
}

// A zsh script that sources another file and asks from there: zsh reads
// both, and its command line names its script by its path.
TEST_F(AttackShell, AZshScriptThatAsksFromAFileItSourcesIsServed) {
    std::string const sourced = m_stage.Write("app/sourced.zsh", "ask\n");
    ExpectServed({"/bin/bash", "-c", std::string(kCloseInherited) + "exec /bin/zsh -f \"$S\""},
                 {"S=" + m_genuine, "MODE=source", "SOURCED=" + sourced});
}

}  // namespace
