// The script a shell process runs, by each shell's own rules: which
// argument names it (also against the shells themselves), which descriptor
// holds it, and the file found there, of real shells started here.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Utf8Lead.h"
#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/CQZGOSOProcess.h"
#include "OSObjects/CQZGOSOShellRows.h"
#include "OSObjects/tests/OSOChildProcess.h"
#include "OSObjects/tests/OSOTestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using osotest::Child;
using osotest::CopyClosedOnExec;
using osotest::Exec;
using osotest::RealPath;
using P = CQZGOSOProcess;

}  // namespace

// Which argument a shell runs as its script, by each kind's own rules.
TEST(CQZGOSOProcessTest, TheScriptArgumentFollowsTheShellsOwnRules) {
    using K = P::ShellKind;
    EXPECT_EQ(K::Bash, P::ShellKindOf("/usr/bin/bash"));
    EXPECT_EQ(K::Posix, P::ShellKindOf("/usr/bin/dash"));
    EXPECT_EQ(K::Posix, P::ShellKindOf("/bin/sh"));
    EXPECT_EQ(K::Ksh, P::ShellKindOf("/usr/bin/ksh93"));
    EXPECT_EQ(K::Csh, P::ShellKindOf("/usr/bin/tcsh"));
    EXPECT_EQ(K::Zsh, P::ShellKindOf("/usr/bin/zsh"));
    EXPECT_EQ(K::Unknown, P::ShellKindOf("/usr/bin/python3"));
    struct Case {
        K kind;
        std::vector<std::string> args;
        int index;           // -1: none
        char const* reason;  // a part of the reason when none
    } const cases[] = {
        {K::Bash, {"bash", "S"}, 1, ""},
        {K::Bash, {"bash", "-e", "-v", "S", "-c"}, 3, ""},
        {K::Bash, {"bash", "-o", "pipefail", "+O", "extglob", "S"}, 5, ""},
        {K::Bash, {"bash", "-eo", "pipefail", "S"}, 3, ""},
        {K::Bash, {"bash", "--norc", "--rcfile", "F", "--", "S"}, 5, ""},
        {K::Bash, {"bash", "-", "S"}, 2, ""},
        {K::Bash, {"bash", "-c", "code", "S"}, -1, "-c"},
        {K::Bash, {"bash", "-xc", "code", "S"}, -1, "-c"},
        {K::Bash, {"bash", "-s", "S"}, -1, "standard input (-s)"},
        {K::Bash, {"bash", "-i", "S"}, -1, "interactive"},
        {K::Bash, {"bash", "-l", "S"}, -1, "login"},
        {K::Bash, {"bash", "--login", "S"}, -1, "login"},
        {K::Bash, {"bash", "-login", "S"}, -1, "login"},
        {K::Bash, {"-bash", "S"}, -1, "login"},
        {K::Bash, {"bash", "-e"}, -1, "standard input"},
        {K::Bash, {"bash", "-o", "S"}, -1, "standard input"},
        {K::Bash, {"bash", "--frobnicate", "S"}, -1, "does not know"},
        {K::Bash, {"bash", "-x", "S"}, -1, "xtrace"},
        {K::Bash, {"bash", "-ex", "S"}, -1, "xtrace"},
        {K::Bash, {"bash", "-o", "xtrace", "S"}, -1, "xtrace"},
        {K::Bash, {"bash", "-eo", "pipefail", "-o", "xtrace", "S"}, -1, "xtrace"},
        {K::Bash, {"bash", "+x", "+o", "xtrace", "S"}, 4, ""},  // switched off
        {K::Bash, {"bash", "-O", "xtrace", "S"}, 3, ""},        // no shopt option
        {K::Posix, {"sh", "-x", "S"}, -1, "xtrace"},
        {K::Ksh, {"ksh", "-o", "xtrace", "S"}, -1, "xtrace"},
        {K::Csh, {"csh", "-fx", "S"}, -1, "xtrace"},
        {K::Csh, {"csh", "-fX", "S"}, -1, "xtrace"},
        {K::Zsh, {"zsh", "-f", "--xtrace", "S"}, -1, "xtrace"},
        {K::Zsh, {"zsh", "-fo", "X_TRACE", "S"}, -1, "xtrace"},
        {K::Posix, {"sh", "S"}, 1, ""},
        {K::Posix, {"sh", "-e", "+o", "noglob", "S"}, 4, ""},
        {K::Posix, {"sh", "-O", "S"}, 2, ""},  // no value: bash's option only
        {K::Posix, {"sh", "-c", "code", "S"}, -1, "-c"},
        {K::Posix, {"sh", "-l", "S"}, -1, "login"},
        {K::Ksh, {"ksh", "-R", "file", "S"}, 3, ""},
        {K::Csh, {"csh", "-f", "S"}, 2, ""},
        {K::Csh, {"csh", "-fb", "-x"}, 2, ""},
        {K::Csh, {"csh", "-f", "-", "S"}, 2, ""},  // a lone "-" is its script
        {K::Csh, {"csh", "S"}, -1, "HOME"},
        {K::Zsh, {"zsh", "-f", "S"}, 2, ""},
        {K::Zsh, {"zsh", "--no-rcs", "S"}, 2, ""},
        {K::Zsh, {"zsh", "S"}, -1, "ZDOTDIR"},
        // ksh runs the file ENV names with rc set: the last word decides;
        // its option names may be cut short and take "no" before them.
        {K::Ksh, {"ksh", "S"}, 1, ""},
        {K::Ksh,
         {"ksh", "-E", "S"},
         -1,
         "ksh runs the file ENV names before the script (-E sets rc)"},
        {K::Ksh, {"ksh", "-eE", "S"}, -1, "(-E sets rc)"},
        {K::Ksh, {"ksh", "+E", "-E", "S"}, -1, "(-E sets rc)"},
        {K::Ksh, {"ksh", "-E", "+E", "S"}, 3, ""},
        {K::Ksh, {"ksh", "-o", "r_c", "S"}, -1, "(-o rc sets rc)"},
        {K::Ksh, {"ksh", "-orc", "S"}, -1, "(-o rc sets rc)"},
        {K::Ksh, {"ksh", "-okeyword", "-E", "S"}, -1, "(-E sets rc)"},
        {K::Ksh, {"ksh", "+o", "norc", "S"}, -1, "(+o norc sets rc)"},
        {K::Ksh, {"ksh", "-E", "-o", "norc", "S"}, 4, ""},
        {K::Ksh, {"ksh", "-E", "+o", "rc", "S"}, 4, ""},
        {K::Ksh, {"ksh", "--rc", "S"}, -1, "(--rc sets rc)"},
        {K::Ksh, {"ksh", "-E", "--no-rc", "S"}, 3, ""},
        {K::Ksh, {"ksh", "--norc=0", "S"}, -1, "(--norc sets rc)"},  // a value: never an unset
        {K::Ksh, {"ksh", "-E", "--nor", "S"}, -1, "(-E sets rc)"},   // also "no restricted"
        {K::Ksh, {"ksh", "-o", "xt", "S"}, -1, "xtrace"},
        {K::Ksh, {"ksh", "--x", "S"}, -1, "xtrace"},
        {K::Ksh, {"ksh", "+o", "noxtrace", "S"}, -1, "xtrace"},
        {K::Ksh, {"ksh", "-o", "inter", "S"}, -1, "interactive"},
        {K::Ksh, {"ksh", "--login_shell", "S"}, -1, "login"},
        {K::Ksh, {"ksh", "-o", "log", "-o", "noglob", "+o", "nounset", "S"}, 7, ""},
        {K::Posix, {"sh", "-o", "interactive", "S"}, -1, "interactive"},
        {K::Posix, {"sh", "-o", "stdin", "S"}, -1, "standard input"},
        // zsh reads the start-up files of ZDOTDIR with RCS set: the last
        // word decides; its option names take any case, underscores and
        // "no" before them, and -o its value within its cluster.
        {K::Zsh, {"zsh", "+f", "S"}, -1, "ZDOTDIR or HOME folder before the script (+f sets RCS)"},
        {K::Zsh, {"zsh", "-f", "+f", "S"}, -1, "(+f sets RCS)"},
        {K::Zsh, {"zsh", "+f", "-f", "S"}, 3, ""},
        {K::Zsh, {"zsh", "-f", "+ef", "S"}, -1, "(+f sets RCS)"},
        {K::Zsh, {"zsh", "-f", "-o", "RC_S", "S"}, -1, "(-o rcs sets RCS)"},
        {K::Zsh, {"zsh", "-f", "-oRCS", "S"}, -1, "(-o rcs sets RCS)"},
        {K::Zsh, {"zsh", "-fo", "rcs", "S"}, -1, "(-o rcs sets RCS)"},
        {K::Zsh, {"zsh", "-f", "--rcs", "S"}, -1, "(--rcs sets RCS)"},
        {K::Zsh, {"zsh", "--rcs", "-f", "S"}, 3, ""},
        {K::Zsh, {"zsh", "-f", "+o", "norcs", "S"}, -1, "(+o norcs sets RCS)"},
        {K::Zsh, {"zsh", "-o", "NO_RCS", "S"}, 3, ""},
        {K::Zsh, {"zsh", "+o", "rcs", "S"}, 3, ""},
        {K::Zsh, {"zsh", "-f", "+o", "noxtrace", "S"}, -1, "xtrace"},
        {K::Zsh, {"zsh", "-f", "-oxtrace", "S"}, -1, "xtrace"},
        {K::Zsh, {"zsh", "-f", "-o", "shin_stdin", "S"}, -1, "standard input"},
        {K::Zsh, {"zsh", "-f", "-o", "interactive", "S"}, -1, "interactive"},
        // ksh's -o and +o take no value that begins with "-" or "+": it
        // is read as options.
        {K::Ksh, {"ksh", "-o", "-E", "S"}, -1, "(-E sets rc)"},
        {K::Ksh, {"ksh", "+o", "-x", "S"}, -1, "xtrace"},
        {K::Ksh, {"ksh", "-o", "-ex", "S"}, -1, "xtrace"},
        {K::Ksh, {"ksh", "-o", "+E", "S"}, 3, ""},
        {K::Ksh, {"ksh", "-o", "--", "S"}, 3, ""},
        {K::Ksh, {"ksh", "-E", "-o", "+E", "S"}, 4, ""},
        // zsh's --emulate, first only, takes the next word whatever it is;
        // -b and +b end the options after their cluster.
        {K::Zsh, {"zsh", "--emulate", "-f", "S"}, -1, "(started without -f)"},
        {K::Zsh, {"zsh", "--emulate", "--xtrace", "S"}, -1, "(started without -f)"},
        {K::Zsh, {"zsh", "--emulate", "sh", "-f", "S"}, 4, ""},
        {K::Zsh, {"zsh", "-f", "--emulate", "sh", "S"}, -1, "--emulate only as its first"},
        {K::Zsh, {"zsh", "-b", "-f", "S"}, -1, "(started without -f)"},
        {K::Zsh, {"zsh", "-fb", "-x"}, 2, ""},
        {K::Zsh, {"zsh", "-f", "+b", "-x"}, 3, ""},
        {K::Zsh, {"zsh", "-f", "-ob", "S"}, 3, ""},  // b the value of -o
        // ksh takes a lone "-" as the value of -o and reads on.
        {K::Ksh, {"ksh", "-o", "-", "-x", "S"}, -1, "xtrace"},
        {K::Ksh, {"ksh", "-o", "-", "-E", "S"}, -1, "(-E sets rc)"},
        {K::Ksh, {"ksh", "+eo", "-", "S"}, 3, ""},
        {K::Ksh, {"ksh", "-o", "-", "-", "-x"}, 4, ""},
        // zsh started as sh or ksh (by the first letter of its name, after an
        // "r"), or told so by --emulate: -b is an option but as the first
        // letter of its first word, -f is noglob, and no start-up file of the
        // environment's is read.
        {K::Zsh, {"sh", "-f", "-b", "-x", "S"}, -1, "xtrace"},
        {K::Zsh, {"ksh", "-e", "+b", "-x", "S"}, -1, "xtrace"},
        {K::Zsh, {"sh", "-eb", "-x", "S"}, -1, "xtrace"},
        {K::Zsh, {"sh", "-b", "-x"}, 2, ""},
        {K::Zsh, {"ksh", "-bf", "-x"}, 2, ""},
        {K::Zsh, {"bash", "S"}, 1, ""},
        {K::Zsh, {"rksh", "+f", "-o", "rcs", "S"}, 4, ""},
        {K::Zsh, {"csh", "S"}, -1, "ZDOTDIR"},
        {K::Zsh, {"rzsh", "S"}, -1, "ZDOTDIR"},
        {K::Zsh, {"zsh", "--emulate", "sh", "S"}, 3, ""},
        {K::Zsh, {"zsh", "--emulate", "ksh", "-e", "-b", "-x", "S"}, -1, "xtrace"},
        {K::Zsh, {"zsh", "--emulate", "sh", "-b", "-x"}, 4, ""},
        {K::Zsh, {"sh", "--emulate", "zsh", "-f", "-e", "-b", "-x"}, 6, ""},
        {K::Unknown, {"python3", "S"}, -1, "no shell"},
    };
    for (Case const& c : cases) {
        std::string joined;
        for (std::string const& arg : c.args)
            joined += arg + " ";
        SCOPED_TRACE(joined);
        P::ScriptArgument const found = P::FindScriptArgument(c.kind, c.args);
        EXPECT_EQ(c.index, found.index);
        if (c.index < 0) {
            EXPECT_NE(std::string::npos, found.reason.find(c.reason)) << found.reason;
        }
    }
}

// The output of `argv` run in `folder` with `env` beside the test's own
// and nothing on its standard input, its errors among it; the shell is
// ended after ten seconds, and a child that has not ended its output in
// thirty is killed and counts as a failure. `image` is the program run,
// argv[0] when empty. Everything the child uses is made before the fork:
// other threads of the test allocate at any moment, and a child of a
// process with threads that allocates can wait forever on a lock that one
// of them held at the fork, so the child only makes system calls.
std::string Output(std::vector<std::string> const& argv, std::vector<std::string> const& env,
                   std::string const& folder, std::string const& image = "") {
    std::vector<char const*> args;
    for (std::string const& arg : argv)
        args.push_back(arg.c_str());
    args.push_back(nullptr);
    std::vector<char const*> const environment = osotest::EnvironmentWith(env);
    char const* const program = image.empty() ? args[0] : image.c_str();
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return std::string();
    pid_t const child = ::fork();
    if (child == 0) {
        ::alarm(10);
        int const null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        if (::chdir(folder.c_str()) == 0)
            ::execve(program, const_cast<char* const*>(args.data()),
                     const_cast<char* const*>(environment.data()));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    int const status = osotest::CollectOutput(child, out[0], 30, text);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        ADD_FAILURE() << program << " has not ended its output in thirty seconds";
    return text;
}

// The option readers against the shells themselves: each command line
// either counts with the script the shell runs, which it runs without a
// start-up file of the environment's and without printing its commands, or
// counts with none, where the shell does one of these (or runs no script).
// Every script the shell might run says its name; the start-up files
// (ENV's, ZDOTDIR's) say they ran.
TEST(CQZGOSOProcessTest, TheOptionReadersReadAsTheShellsThemselvesDo) {
    using K = P::ShellKind;
    OSOTempDir dir;
    for (char const* script : {"app.sh", "-f", "-x", "-e", "--norcs"})
        std::ofstream(dir.File(script)) << "echo SCRIPT-RAN:$0\n";
    std::ofstream(dir.File("env.sh")) << "echo START-UP-RAN\n";
    std::filesystem::create_directories(dir.File("zd"));
    std::ofstream(dir.File("zd/.zshenv")) << "echo START-UP-RAN\n";
    constexpr char kStartUp[] = "START-UP-RAN", kPrinted[] = "echo SCRIPT-RAN";
    struct Case {
        K kind;
        char const* shell;
        std::vector<std::string> args;  // after the shell's name
        int index;                      // the script argument; -1: none counts
        char const* done;               // where none counts: what the shell did
        char const* name = nullptr;     // the name it is started under, its file's when null
    } const cases[] = {
        {K::Ksh, "/usr/bin/ksh93", {"app.sh"}, 1, ""},
        {K::Ksh, "/usr/bin/ksh93", {"-o", "-E", "app.sh"}, -1, kStartUp},
        {K::Ksh, "/usr/bin/ksh93", {"+o", "-x", "app.sh"}, -1, kPrinted},
        {K::Ksh, "/usr/bin/ksh93", {"-o", "-ex", "app.sh"}, -1, kPrinted},
        {K::Ksh, "/usr/bin/ksh93", {"-o", "+E", "app.sh"}, 3, ""},
        {K::Ksh, "/usr/bin/ksh93", {"-o", "noglob", "-E", "app.sh"}, -1, kStartUp},
        {K::Ksh, "/usr/bin/ksh93", {"-o", "--", "app.sh"}, 3, ""},
        {K::Ksh, "/usr/bin/ksh93", {"+o", "-orc", "app.sh"}, -1, kStartUp},
        {K::Zsh, "/usr/bin/zsh", {"-f", "app.sh"}, 2, ""},
        {K::Zsh, "/usr/bin/zsh", {"--emulate", "-f", "app.sh"}, -1, kStartUp},
        {K::Zsh, "/usr/bin/zsh", {"--emulate", "--xtrace", "app.sh"}, -1, kStartUp},
        {K::Zsh, "/usr/bin/zsh", {"--emulate", "sh", "-f", "app.sh"}, 4, ""},
        {K::Zsh, "/usr/bin/zsh", {"-b", "-f", "app.sh"}, -1, kStartUp},
        {K::Zsh, "/usr/bin/zsh", {"-fb", "-x"}, 2, ""},
        {K::Zsh, "/usr/bin/zsh", {"-fb", "--norcs", "app.sh"}, 2, ""},
        {K::Zsh, "/usr/bin/zsh", {"+b", "-e", "app.sh"}, -1, kStartUp},
        {K::Zsh, "/usr/bin/zsh", {"-f", "-o", "xtrace", "app.sh"}, -1, kPrinted},
        {K::Bash, "/usr/bin/bash", {"-o", "pipefail", "app.sh"}, 3, ""},
        {K::Ksh, "/usr/bin/ksh93", {"-o", "-", "-x", "app.sh"}, -1, kPrinted},
        {K::Ksh, "/usr/bin/ksh93", {"-o", "-", "-E", "app.sh"}, -1, kStartUp},
        {K::Zsh, "/usr/bin/zsh", {"-f", "-b", "-x", "app.sh"}, -1, kPrinted, "sh"},
        {K::Zsh, "/usr/bin/zsh", {"-b", "-x"}, 2, "", "sh"},
        {K::Zsh, "/usr/bin/zsh", {"app.sh"}, 1, "", "ksh"},
    };
    std::vector<std::string> const env{"ENV=" + dir.File("env.sh"), "ZDOTDIR=" + dir.File("zd")};
    for (Case const& c : cases) {
        std::vector<std::string> argv{
            c.name != nullptr ? c.name : std::filesystem::path(c.shell).filename().string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string joined;
        for (std::string const& arg : argv)
            joined += arg + " ";
        SCOPED_TRACE(joined);
        P::ScriptArgument const found = P::FindScriptArgument(c.kind, argv);
        EXPECT_EQ(c.index, found.index) << found.reason;
        if (::access(c.shell, X_OK) != 0)
            continue;
        std::string const out = Output(argv, env, dir.Path(), c.shell);
        if (c.index >= 0) {
            EXPECT_NE(std::string::npos, out.find("SCRIPT-RAN:" + argv[c.index])) << out;
            EXPECT_EQ(std::string::npos, out.find(kStartUp)) << out;
            EXPECT_EQ(std::string::npos, out.find(kPrinted)) << out;
        } else {
            EXPECT_NE(std::string::npos, out.find(c.done)) << out;
        }
    }
}

// The option readers held to the shells themselves over command lines made
// of each shell's option words, under each name it reads its options by:
// wherever the reader names a script, the shell runs that file (or none),
// without printing its values and without a start-up file of the
// environment's. Every word is also the name of a script that says its name
// when it runs and sets a value that only a trace prints; every start-up
// file (ENV's, ZDOTDIR's, HOME's) says that it ran.
TEST(CQZGOSOProcessTest, TheOptionReadersAgreeWithTheShellsOnGeneratedCommandLines) {
    using K = P::ShellKind;
    struct Shell {
        K kind;
        char const* image;
        std::vector<char const*> names;  // argv[0]
        std::vector<char const*> words;
        bool csh = false;
    } const shells[] = {
        {K::Bash,
         "/usr/bin/bash",
         {"bash", "sh"},
         {"-e",       "-x",      "+x",        "-v",      "-u",  "-o",  "+o",       "xtrace",
          "pipefail", "-O",      "+O",        "extglob", "-",   "--",  "--norc",   "--noprofile",
          "--rcfile", "--posix", "--verbose", "-ex",     "-xe", "-eo", "-ox",      "-s",
          "-n",       "-B",      "+B",        "-f",      "-T",  "-p",  "-oxtrace", "--xtrace"}},
        {K::Posix, "/usr/bin/dash", {"sh", "dash"}, {"-e", "-x",       "+x",      "-v",     "-u",
                                                     "-o", "+o",       "xtrace",  "noglob", "-",
                                                     "--", "-ex",      "-eo",     "-ox",    "-s",
                                                     "-n", "-f",       "-E",      "-V",     "-a",
                                                     "-b", "-oxtrace", "--xtrace"}},
        {K::Ksh,
         "/usr/bin/ksh93",
         {"ksh", "ksh93", "sh"},
         {"-e",       "-x",         "+x",     "-E",  "+E",       "-o",   "+o",   "xtrace",
          "rc",       "norc",       "noglob", "xt",  "-",        "--",   "--rc", "--norc",
          "--xtrace", "--noxtrace", "-ex",    "-eo", "-oxtrace", "-orc", "-R",   "file",
          "-s",       "-n",         "-f",     "-b",  "+o-",      "-o-"}},
        {K::Zsh,
         "/usr/bin/zsh",
         {"zsh", "sh", "ksh", "bash", "csh", "rksh"},
         {"-e",  "-x",       "+x",      "-f",       "+f",       "-b",        "+b",
          "-o",  "+o",       "xtrace",  "rcs",      "norcs",    "NO_RCS",    "-",
          "--",  "--rcs",    "--norcs", "--no-rcs", "--xtrace", "--emulate", "sh",
          "ksh", "zsh",      "csh",     "-fb",      "-bf",      "-bx",       "-ex",
          "-eo", "-oxtrace", "-orcs",   "-s",       "-n",       "-v",        "-E"}},
        // Its scripts in csh's own words, in the folder "csh".
        {K::Csh,
         "/usr/bin/tcsh",
         {"tcsh", "csh"},
         {"-e", "-x", "+x", "-X", "-v", "-V", "-f", "-b", "-fb", "-bf", "-fx", "-ef",
          "-",  "--", "-s", "-n", "-q", "-m", "-d", "-F", "-t",  "-i",  "-l",  "-c"},
         true},
    };
    OSOTempDir dir;
    std::filesystem::create_directories(dir.File("zd"));
    std::filesystem::create_directories(dir.File("home"));
    constexpr char kStartUp[] = "START-UP-RAN", kValue[] = "VALUE-SHOWN";
    std::filesystem::create_directories(dir.File("csh"));
    for (char const* file :
         {"env.sh", "zd/.zshenv", "zd/.zshrc", "home/.zshenv", "home/.zshrc", "home/.bashrc",
          "home/.kshrc", "home/.profile", "home/.tcshrc", "home/.cshrc", "home/.login"})
        std::ofstream(dir.File(file)) << "echo " << kStartUp << "\n";
    // A value only a trace of the commands with their values shows.
    auto const script = [](bool csh, std::string const& name) {
        return std::string(csh ? "set a = VALUE\nset v = \"${a}-SHOWN\"\n"
                               : "v=$(printf '%s-%s' VALUE SHOWN)\n") +
               "echo SCRIPT-RAN:" + name + ":\n";
    };
    for (Shell const& shell : shells)
        for (char const* word : shell.words)
            std::ofstream(dir.File(std::string(shell.csh ? "csh/" : "") + word))
                << script(shell.csh, word);
    std::ofstream(dir.File("app.sh")) << script(false, "app.sh");
    std::ofstream(dir.File("csh/app.sh")) << script(true, "app.sh");
    std::vector<std::string> const env{"ENV=" + dir.File("env.sh"), "ZDOTDIR=" + dir.File("zd"),
                                       "HOME=" + dir.File("home")};
    // One thread a shell, each with its own sequence of lines.
    std::atomic<int> judged{0}, named{0};
    auto const run = [&](Shell const& shell, unsigned seed) {
        std::mt19937 pick(seed);
        for (char const* name : shell.names)
            for (int line = 0; line < 300; ++line) {
                std::vector<std::string> argv{name};
                int const count = static_cast<int>(pick() % 5);
                for (int i = 0; i < count; ++i)
                    argv.push_back(shell.words[pick() % shell.words.size()]);
                if (pick() % 5 != 0)
                    argv.push_back("app.sh");
                std::string joined;
                for (std::string const& arg : argv)
                    joined += arg + " ";
                SCOPED_TRACE(std::string(shell.image) + " as " + joined);
                P::ScriptArgument const found = P::FindScriptArgument(shell.kind, argv);
                ++judged;
                if (found.index < 0)
                    continue;
                ++named;
                std::string const out =
                    Output(argv, env, shell.csh ? dir.File("csh") : dir.Path(), shell.image);
                EXPECT_EQ(std::string::npos, out.find(kValue)) << out;
                EXPECT_EQ(std::string::npos, out.find(kStartUp)) << out;
                for (size_t at = out.find("SCRIPT-RAN:"); at != std::string::npos;
                     at = out.find("SCRIPT-RAN:", at + 1)) {
                    size_t const from = at + std::strlen("SCRIPT-RAN:");
                    EXPECT_EQ(argv[found.index], out.substr(from, out.find(':', from) - from))
                        << out;
                }
            }
    };
    std::vector<std::thread> threads;
    unsigned seed = 20240917;
    for (Shell const& shell : shells) {
        if (::access(shell.image, X_OK) != 0) {
            ADD_FAILURE() << shell.image << " is missing: scripts/install-deps installs it";
            continue;
        }
        threads.emplace_back(run, std::cref(shell), seed++);
    }
    for (std::thread& thread : threads)
        thread.join();
    // The lines are made so that the readers name a script on many.
    EXPECT_GT(named, judged / 4);
    // Every kind has its words here: a row added for a shell comes with its
    // words.
    for (CQZGOSOShellRow const& row : CQZGOSOShellRows())
        EXPECT_TRUE(std::any_of(std::begin(shells), std::end(shells),
                                [&](Shell const& shell) { return shell.kind == row.kind; }))
            << "no command lines for the row of kind " << static_cast<int>(row.kind);
}

// Which descriptor holds a shell's script, by the layouts each kind leaves.
// Each descriptor: "c" close-on-exec or "i" not (inherited, or zsh's own),
// "u" not, and never read from (at offset 0); then what it holds: "r" a regular file opened for
// reading, "w" one opened for writing (a saved copy of an output), "f" a named pipe, "P" a pipe
// opened by a name (/dev/stdin), "p" a pipe the shell made, "t" a terminal opened for reading, "T"
// one opened read-write, "z" /dev/null; then which file, when it matters: "r1" and "r2" are two
// files, whose paths are "/app/f1" and "/app/f2" (else "/app/fd<descriptor>").
TEST(CQZGOSOProcessTest, TheScriptDescriptorFollowsTheShellsOwnRule) {
    using K = P::ShellKind;
    struct Case {
        K kind;
        std::vector<std::pair<int, char const*>> layout;
        int script;              // the descriptor taken; -1: none
        char const* reason;      // a part of the reason when none
        char const* named = "";  // the script argument (a relative one when empty)
    } const cases[] = {
        {K::Bash, {{255, "cr"}}, 255, ""},
        // a copy of its output saved from 10 up, or of its own script
        {K::Bash, {{10, "cw"}, {11, "cp"}, {255, "cr"}}, 255, ""},
        {K::Bash, {{10, "cr1"}, {255, "cr1"}}, 255, ""},
        // a copy of another file it reads saved from 10 up: its own script
        // could have moved there (a redirection onto it) and the copy stand
        // where it was
        {K::Bash, {{10, "cr2"}, {255, "cr1"}}, -1, "(10 and 255)"},
        {K::Bash, {{11, "cr2"}, {12, "cr1"}}, -1, "(11 and 12)"},
        {K::Bash, {{3, "cp"}, {200, "cr"}}, 200, ""},
        // inherited descriptors count for nothing: a parent that leaked 255,
        // the application's script inherited
        {K::Bash, {{254, "cr"}, {255, "ir"}}, 254, ""},
        {K::Bash, {{10, "ir1"}, {255, "cr2"}}, 255, ""},
        {K::Bash, {{10, "cr2"}, {11, "cr1"}, {12, "iz"}, {255, "iz"}}, -1, "(10 and 11)"},
        // none of 4 to 255 was free: where it opened it, copies above 255
        {K::Bash, {{3, "cr"}}, 3, ""},
        {K::Bash, {{3, "cr1"}, {256, "cw"}}, 3, ""},
        {K::Bash, {{3, "cr1"}, {256, "cr2"}}, -1, "(3 and 256)"},
        {K::Bash, {{1003, "cr"}}, 1003, ""},
        // a pipe it made is no script, one opened by a name is not a regular
        // file
        {K::Bash, {{201, "cp"}, {1003, "cr"}}, 1003, ""},
        {K::Bash, {{201, "cP"}, {1003, "cr"}}, -1, "(on descriptor 201) is not a regular file"},
        // a named pipe as the script, the genuine file its saved copy
        {K::Bash, {{11, "cr"}, {255, "cf"}}, -1, "(on descriptor 255) is not a regular file"},
        {K::Bash, {{3, "cf"}, {1004, "cr"}}, -1, "(on descriptor 3) is not a regular file"},
        {K::Bash, {{1003, "cf"}, {1004, "cr"}}, -1, "(on descriptor 1003) is not a regular file"},
        {K::Bash, {{3, "cr1"}, {201, "cr2"}}, -1, "(3 and 201)"},
        {K::Bash, {{4, "cr1"}, {255, "cr2"}}, -1, "(4 and 255)"},
        {K::Bash, {{9, "cr1"}, {200, "cr2"}}, -1, "(9 and 200)"},
        {K::Bash, {{255, "cr1"}, {300, "cr2"}}, -1, "(255 and 300)"},
        {K::Bash, {{281, "cr1"}, {300, "cr2"}}, -1, "(281 and 300)"},
        {K::Bash, {{255, "cP"}}, -1, "(on descriptor 255) is not a regular file"},
        {K::Bash, {{255, "cp"}}, -1, "no script on a close-on-exec descriptor"},
        {K::Bash, {}, -1, "no script on a close-on-exec descriptor"},
        {K::Zsh, {{10, "ir"}}, 10, ""},
        {K::Zsh, {{10, "ip"}, {11, "ip"}, {12, "ir"}}, 12, ""},
        // its own pipes of a command substitution, terminal and /dev/null,
        // and a saved copy of its output beside the script
        {K::Zsh, {{10, "ir"}, {11, "ip"}, {12, "ip"}}, 10, ""},
        {K::Zsh, {{10, "cT"}, {11, "iz"}, {12, "ir"}, {13, "iw"}}, 12, ""},
        {K::Zsh, {{10, "ir1"}, {11, "ir2"}}, -1, "(10 and 11)"},
        {K::Zsh, {{11, "ir1"}, {40, "ir2"}}, -1, "(11 and 40)"},
        // the genuine file inherited on 10, a named pipe, a pipe opened by a
        // name or a terminal as its script
        {K::Zsh, {{10, "ir"}, {11, "if"}}, -1, "(10 and 11)"},
        {K::Zsh, {{10, "ir"}, {11, "iP"}}, -1, "(10 and 11)"},
        {K::Zsh, {{10, "ir"}, {11, "it"}}, -1, "(10 and 11)"},
        {K::Zsh, {{10, "if"}, {11, "ir"}}, -1, "(on descriptor 10) is not a regular file"},
        {K::Zsh, {{10, "iP"}, {11, "ir"}}, -1, "(on descriptor 10) is not a regular file"},
        {K::Zsh, {{10, "ip"}}, -1, "no script on a descriptor from 10 up"},
        // ksh marks its script close-on-exec, and can move it
        {K::Ksh, {{10, "cr1"}, {11, "cr1"}}, 10, ""},
        {K::Ksh, {{10, "cr"}, {11, "cw"}}, 10, ""},
        {K::Ksh, {{10, "ir1"}, {11, "cr2"}}, 11, ""},
        {K::Ksh, {{10, "cr1"}, {11, "cr2"}}, -1, "(10 and 11)"},
        {K::Ksh, {{10, "cf"}, {11, "cr"}}, -1, "(on descriptor 10) is not a regular file"},
        {K::Ksh, {{10, "ir"}}, -1, "no script on a close-on-exec descriptor from 10 up"},
        // dash keeps its script on 10 up, close-on-exec unless it opened it
        // there (3 to 9 taken), inherited ones below it, its copies and the
        // files it sources above
        {K::Posix, {{3, "cr"}, {10, "cp"}, {11, "cr"}}, 11, ""},
        {K::Posix, {{10, "cr1"}, {11, "cr2"}}, 10, ""},
        {K::Posix, {{10, "iz"}, {11, "cr"}}, 11, ""},
        {K::Posix, {{10, "ir"}, {11, "ip"}, {12, "cw"}}, 10, ""},
        {K::Posix, {{10, "ir1"}, {11, "ip"}, {12, "cr2"}}, -1, "(10 and 12)"},
        {K::Posix, {{10, "ir1"}, {11, "cr2"}}, -1, "(10 and 11)"},
        {K::Posix, {{10, "cf"}, {11, "cr"}}, -1, "(on descriptor 10) is not a regular file"},
        {K::Posix, {{9, "cr"}}, -1, "no script on a descriptor from 10 up"},
        // zsh's script is a file it reads: one it inherited or opened (a
        // {var} redirection's) and never read is none, wherever it stands
        {K::Zsh, {{10, "ur1"}, {11, "ir2"}}, 11, ""},
        {K::Zsh, {{11, "ir1"}, {200, "ur2"}}, 11, ""},
        {K::Zsh, {{10, "iz"}, {11, "ir1"}, {12, "ur2"}}, 11, ""},
        {K::Zsh, {{10, "ur1"}, {11, "ir2"}, {12, "ir3"}}, -1, "(11 and 12)"},
        {K::Zsh, {{10, "ur1"}, {11, "ur2"}}, -1, "no script on a descriptor from 10 up"},
        // the others' rules do not ask whether it was read
        {K::Posix, {{10, "ur1"}, {11, "cr2"}}, -1, "(10 and 11)"},
        {K::Posix, {{10, "ur1"}}, 10, ""},
        // csh's copy of the standard input it was started with, on 19
        {K::Csh, {{16, "cr1"}, {17, "cw"}, {18, "cw"}, {19, "cr2"}}, 16, ""},
        {K::Csh, {{16, "cr1"}, {20, "cr2"}}, -1, "(16 and 20)"},
        // named by an absolute path: the candidate the kernel names so,
        // wherever the rule would look
        {K::Posix, {{10, "ir1"}, {11, "cr2"}}, 11, "", "/app/f2"},
        {K::Posix, {{10, "ir1"}, {11, "cr2"}}, 10, "", "/app/f1"},
        {K::Posix, {{10, "ir1"}, {11, "cr2"}}, -1, "(10 and 11)", "/app/f3"},
        {K::Bash, {{10, "cr2"}, {255, "cr1"}}, 255, "", "/app/f1"},
        {K::Bash, {{10, "cr2"}, {255, "cr1"}}, 10, "", "//app/./f2"},
        {K::Bash, {{10, "cr2"}, {11, "cr2"}, {255, "cr1"}}, 10, "", "/app/f2"},
        {K::Ksh, {{10, "cr1"}, {11, "cr2"}}, 10, "", "/app/f1"},
        {K::Zsh, {{10, "ir1"}, {11, "ir2"}, {12, "ir3"}}, 11, "", "/app/f2"},
        // not by a relative one, nor one with "..", a longer or shorter one
        {K::Bash, {{10, "cr2"}, {255, "cr1"}}, -1, "(10 and 255)", "app/f1"},
        {K::Bash, {{10, "cr2"}, {255, "cr1"}}, -1, "(10 and 255)", "/app/../app/f1"},
        {K::Bash, {{10, "cr2"}, {255, "cr1"}}, -1, "(10 and 255)", "/f1"},
        {K::Bash, {{10, "cr2"}, {255, "cr1"}}, -1, "(10 and 255)", "/x/app/f1"},
        // the file named so must be a regular one
        {K::Zsh,
         {{10, "ir1"}, {11, "if2"}},
         -1,
         "(on descriptor 11) is not a regular file",
         "/app/f2"},
        {K::Bash, {{11, "cr1"}, {255, "cf2"}}, 11, "", "/app/f1"},
    };
    for (Case const& c : cases) {
        std::vector<P::ShellDescriptor> descriptors;
        std::string shown;
        for (auto const& [fd, what] : c.layout) {
            char const held = what[1];
            P::ShellDescriptor descriptor;
            descriptor.fd = fd;
            descriptor.closeOnExec = what[0] == 'c';
            descriptor.unread = what[0] == 'u' && (held == 'r' || held == 'w');
            descriptor.couldBeScript = std::strchr("rfPt", held) != nullptr;
            descriptor.regular = held == 'r' || held == 'w';
            descriptor.device = 1;
            descriptor.inode = what[2] != '\0' ? static_cast<uint64_t>(what[2]) : 100u + fd;
            descriptors.push_back(descriptor);
            shown += std::to_string(fd) + what + " ";
        }
        SCOPED_TRACE(shown + c.named);
        auto const linkOf = [&](int fd) {
            for (auto const& [held, what] : c.layout)
                if (held == fd)
                    return what[2] != '\0' ? std::string("/app/f") + what[2]
                                           : "/app/fd" + std::to_string(fd);
            return std::string();
        };
        P::ScriptDescriptorChoice const choice =
            P::ChooseScriptDescriptor(c.kind, descriptors, c.named, linkOf);
        EXPECT_EQ(c.script, choice.index < 0 ? -1 : descriptors[choice.index].fd);
        if (c.script < 0) {
            EXPECT_NE(std::string::npos, choice.reason.find(c.reason)) << choice.reason;
        }
    }
}

// What FindScript says of a shell once it has started: its command line
// appears a moment after the descriptors of its starter close, and it
// opens its script a moment later; with `script` until one counts.
P::Script Settled(pid_t pid, bool script) {
    std::string const cmdline = "/proc/" + std::to_string(pid) + "/cmdline";
    for (int i = 0; i < 300 && std::ifstream(cmdline).peek() == EOF; ++i)
        ::usleep(10000);
    if (!script)
        ::usleep(100000);
    P::Script found;
    for (int i = 0; i < 300; ++i) {
        found = P::FindScript(pid);
        if (!script || found.path.Length() > 0)
            break;
        ::usleep(10000);
    }
    return found;
}

// bash started with every descriptor up to 255 taken (a program that leaks
// descriptors starts it) keeps its script on the one it opened, above 255.
TEST(CQZGOSOProcessTest, BashsScriptAboveDescriptor255IsFound) {
    OSOTempDir dir;
    std::ofstream(dir.File("script.sh")) << "read line\n";
    std::string const script = RealPath(dir.File("script.sh").c_str());
    int input[2];
    ASSERT_EQ(0, ::pipe(input));
    for (int inherited : {1000, 10000}) {
        SCOPED_TRACE(std::to_string(inherited) + " descriptors inherited");
        rlimit limit{};
        ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &limit));
        if (limit.rlim_max < static_cast<rlim_t>(inherited + 100))
            GTEST_SKIP() << "the descriptor limit is " << limit.rlim_max;
        Child shell([&](int) {
            ::dup2(input[0], 0);
            rlimit more{static_cast<rlim_t>(inherited + 100), limit.rlim_max};
            ::setrlimit(RLIMIT_NOFILE, &more);
            int const null = ::open("/dev/null", O_RDONLY);
            for (int fd = 3; fd < inherited + 3; ++fd)
                if (fd != null)
                    ::dup2(null, fd);
            if (::chdir(dir.Path().c_str()) == 0)
                Exec({"/usr/bin/bash", "script.sh"});
        });
        // Taking 10,000 descriptors takes a moment on a loaded host.
        P::Script found;
        for (int i = 0; i < 1000 && found.path.Length() == 0; ++i) {
            try {
                found = P::FindScript(shell.Pid());
            } catch (CQZGException const& e) {
                found.reason = e.GetMessage();
            }
            if (found.path.Length() == 0)
                ::usleep(10000);
        }
        EXPECT_EQ(script, found.path.Cstr()) << found.reason;
        EXPECT_GT(found.fd, 255);
    }
    ::close(input[0]);
    ::close(input[1]);
}

// The script a shell runs is the file on its close-on-exec script
// descriptor, named by its command line: never a file it was only given, a
// descriptor it inherited, or a script that BASH_ENV precedes.
TEST(CQZGOSOProcessTest, TheScriptIsTheFileOnTheShellsOwnDescriptor) {
    OSOTempDir dir;
    // The shells wait on a pipe of ours (a builtin read), so that no
    // grandchild outlives the test.
    std::ofstream(dir.File("script.sh")) << "read line\n";
    std::ofstream(dir.File("moves.sh")) << "cd /\nread line\n";
    std::string const script = RealPath(dir.File("script.sh").c_str());
    std::string const moves = RealPath(dir.File("moves.sh").c_str());
    // The script by a way out of the folder and back.
    std::string const dotted =
        "../" + std::filesystem::path(dir.Path()).filename().string() + "/script.sh";
    int input[2];
    ASSERT_EQ(0, ::pipe(input));
    struct Case {
        std::vector<char const*> argv;
        char const* environment;  // one more variable, or null
        std::string script;       // "" when none counts
        char const* reason;
    } const cases[] = {
        {{"/bin/sh", "./script.sh"}, nullptr, script, ""},
        {{"/usr/bin/bash", "script.sh"}, nullptr, script, ""},
        // A relative argument is the last components of the descriptor's
        // path, wherever the script moved since.
        {{"/usr/bin/bash", "./moves.sh"}, nullptr, moves, ""},
        {{"/usr/bin/bash", moves.c_str()}, nullptr, moves, ""},
        // zsh's own /dev/null from 10 up beside its script
        {{"/usr/bin/zsh", "-f", "script.sh"}, nullptr, script, ""},
        {{"/usr/bin/zsh", "-f", "./moves.sh"}, nullptr, moves, ""},
        {{"/bin/sh", "./moves.sh"}, nullptr, moves, ""},
        {{"/usr/bin/bash", dotted.c_str()}, nullptr, "", "not the file its command line names"},
        {{"/bin/sh", dotted.c_str()}, nullptr, script, ""},
        {{"/bin/sh", "-c", "read line", "./script.sh"}, nullptr, "", "-c"},
        {{"/usr/bin/bash", "-c", "read line", "./script.sh"}, nullptr, "", "-c"},
        {{"/usr/bin/bash", "-s", "./script.sh"}, nullptr, "", "(-s)"},
        {{"/usr/bin/bash", "./script.sh"}, "BASH_ENV=/dev/null", "", "BASH_ENV"},
        {{"/usr/bin/bash", "./script.sh"}, "SHELLOPTS=braceexpand:xtrace", "", "SHELLOPTS"},
        {{"/usr/bin/bash", "./script.sh"}, "SHELLOPTS=braceexpand:hashall", script, ""},
        {{"/usr/bin/bash", "./script.sh"},
         "BASH_FUNC_read%%=() { builtin read \"$@\"; }",
         "",
         "BASH_FUNC_read%%"},
        {{"/bin/sh", "./script.sh"}, "BASH_FUNC_read%%=() { :; }", script, ""},
        {{"/bin/sh", "./script.sh"}, "BASH_ENV=/dev/null", script, ""},  // dash reads no BASH_ENV
        {{"/bin/sh", "./script.sh"}, "ENV=/dev/null", script, ""},
        {{"/bin/sleep", "10"}, nullptr, "", "no shell"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.argv[0]) + " " + c.argv.back() +
                     (c.environment ? std::string(" with ") + c.environment : ""));
        // Every shell also inherits the script on descriptor 9, as "9<S"
        // gives it: that descriptor never counts.
        Child shell([&](int) {
            ::dup2(input[0], 0);
            int const held = ::open(script.c_str(), O_RDONLY);
            ::dup2(held, 9);
            if (c.environment)
                ::putenv(const_cast<char*>(c.environment));
            if (::chdir(dir.Path().c_str()) == 0)
                Exec(c.argv);
        });
        P::Script const found = Settled(shell.Pid(), !c.script.empty());
        EXPECT_EQ(c.script, found.path.Cstr());
        if (c.script.empty()) {
            EXPECT_NE(std::string::npos, found.reason.find(c.reason)) << found.reason;
        } else {
            EXPECT_NE(9, found.fd);
            struct stat status {};
            ASSERT_EQ(0, ::stat(c.script.c_str(), &status));
            EXPECT_EQ(static_cast<uint64_t>(status.st_ino), found.inode);
            EXPECT_EQ(c.script, P::GetScriptFilename(shell.Pid()).Cstr());
        }
    }
    // A script replaced at its path since the shell opened it is no fact.
    {
        Child shell([&](int) {
            ::dup2(input[0], 0);
            Exec({"/bin/sh", script.c_str()});
        });
        Settled(shell.Pid(), true);
        ::unlink(script.c_str());
        std::ofstream(script) << "read line\n";
        P::Script const found = P::FindScript(shell.Pid());
        EXPECT_STREQ("", found.path.Cstr());
        EXPECT_NE(std::string::npos, found.reason.find("not found in this file system"))
            << found.reason;
    }
    Child bare([&](int) {
        ::dup2(input[0], 0);
        Exec({"/bin/cat"});
    });
    // Its command line appears a moment after its descriptors are closed.
    std::string const cmdline = "/proc/" + std::to_string(bare.Pid()) + "/cmdline";
    for (int i = 0; i < 300 && std::ifstream(cmdline).peek() == EOF; ++i)
        ::usleep(10000);
    auto e = OSOThrown<CommonUtilsProcessHasNoArgs>([&] { P::GetScriptFilename(bare.Pid()); });
    EXPECT_EQ("QZSCU095E", e.GetMessageCode());
    EXPECT_NE(std::string::npos,
              e.GetMessage().find("Process has no arguments. (command: /bin/cat)"));
    EXPECT_NE(std::string::npos, e.GetMessage().find("-3"));
    ::close(input[0]);
    ::close(input[1]);
}

// zsh on a terminal (its standard input, or only its controlling terminal,
// which it opens as /dev/tty) holds its own /dev/null and that terminal from
// 10 up before its script, which still counts; so does a terminal inherited
// read-write on 10 (a shell opens its script for reading only), while one
// inherited for reading only could be its script.
TEST(CQZGOSOProcessTest, ZshsOwnNullAndTerminalAreNotTakenForItsScript) {
    if (::access("/usr/bin/zsh", X_OK) != 0)
        GTEST_SKIP() << "no zsh on this machine";
    OSOTempDir dir;
    // It waits on the terminal (its descriptor 2 in every case).
    std::ofstream(dir.File("script.sh")) << "read -u 2 line\n";
    std::string const script = RealPath(dir.File("script.sh").c_str());
    int const master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(0, ::grantpt(master));
    ASSERT_EQ(0, ::unlockpt(master));
    std::string const terminal = ::ptsname(master);
    struct Case {
        char const* what;
        bool input;  // the terminal on 0 and 1 too (else zsh opens /dev/tty)
        int extra;   // the terminal inherited on 10 as well, opened so (or -1)
    } const cases[] = {
        {"the terminal on 0 to 2", true, -1},
        {"the terminal on 2 and the controlling one", false, -1},
        {"the terminal on 10 as well", true, O_RDWR},
        {"the terminal on 10 for reading", true, O_RDONLY},
    };
    for (Case const& c : cases) {
        bool const extra = c.extra == O_RDONLY;
        SCOPED_TRACE(c.what);
        Child shell([&](int) {
            ::setsid();
            int const slave = ::open(terminal.c_str(), O_RDWR);
            ::ioctl(slave, TIOCSCTTY, 0);
            int const null = ::open("/dev/null", O_RDWR);
            for (int fd = 0; fd <= 2; ++fd)
                ::dup2(c.input || fd == 2 ? slave : null, fd);
            if (c.extra >= 0)
                ::dup2(::open(terminal.c_str(), c.extra), 10);
            if (::chdir(dir.Path().c_str()) == 0)
                Exec({"/usr/bin/zsh", "-f", "script.sh"});
        });
        P::Script const found = Settled(shell.Pid(), !extra);
        if (extra) {
            EXPECT_STREQ("", found.path.Cstr());
            // The lowest that could hold its script: it could read its
            // commands from the terminal.
            EXPECT_NE(std::string::npos,
                      found.reason.find("(on descriptor 10) is not a regular file"))
                << found.reason;
        } else {
            EXPECT_EQ(script, found.path.Cstr()) << found.reason;
        }
    }
    ::close(master);
}

namespace {

// A reason's field as a reader of the log takes it: from `at` to the first
// `close` (its ")" or "]") without a "\" before it, each escape undone ("\x" and two hex digits
// a byte, "\" and a byte that byte); nullopt when it never ends. Where it
// ends is put in `end`.
std::optional<std::string> ReasonFieldAt(std::string const& text, size_t at, char close,
                                         size_t* end) {
    std::string field;
    while (at < text.size()) {
        char const c = text[at];
        if (c == close) {
            *end = at;
            return field;
        }
        if (c != '\\') {
            field += c;
            ++at;
        } else if (at + 3 < text.size() && text[at + 1] == 'x') {
            field += static_cast<char>(std::stoi(text.substr(at + 2, 2), nullptr, 16));
            at += 4;
        } else if (at + 1 < text.size()) {
            field += text[at + 1];
            at += 2;
        } else {
            break;
        }
    }
    return std::nullopt;
}

}  // namespace

// A text of the caller's in a reason (the path of an image, a script or a
// lock file, a command name, a variable's name) holding the delimiters, the
// escape and a byte outside UTF-8: the reason is UTF-8, its field reads back
// as the true text, and the reason's own words go on after it. A text whose
// field form passes the reason's bound is cut between escapes, the words
// after it kept.
TEST(CQZGOSOProcessTest, ACallersTextInAReasonReadsBackAsItsField) {
    OSOTempDir dir;
    std::string const odd = "a) (b] [c \\ \xFF \xC3\xA9";
    std::string const folder = dir.File(odd.c_str());
    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755));
    std::string const file = folder + "/plain";
    std::ofstream(file) << "";
    std::string const script = folder + "/script.sh";
    std::ofstream(script) << "read line\n";
    std::string const cat = folder + "/cat";
    ASSERT_TRUE(CopyClosedOnExec(RealPath("/bin/cat"), cat));
    ::chmod(cat.c_str(), 0755);
    std::string const missing = folder + "/missing";
    std::string const longest = "/" + std::string(300, '\xFF');
    std::string const function = "BASH_FUNC_" + odd + "%%";
    std::string const exported = function + "=() { builtin read \"$@\"; }";
    int input[2];
    ASSERT_EQ(0, ::pipe(input));
    struct stat shell {};
    ASSERT_EQ(0, ::stat("/bin/sh", &shell));
    auto const thrown = [](auto&& call) {
        try {
            call();
        } catch (CQZGOSOExceptionBase const& e) {
            return e.GetMessage();
        }
        return std::string("nothing thrown");
    };
    // A shell of ours that waits on our pipe.
    auto const started = [&](std::vector<char const*> argv, char const* variable) {
        return std::make_unique<Child>([&input, argv, variable](int) {
            ::dup2(input[0], 0);
            // bash's complaint about the function's name is no matter here.
            int const quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, 2);
            if (variable != nullptr)
                ::putenv(const_cast<char*>(variable));
            Exec(argv);
        });
    };
    struct Case {
        char const* what;
        std::function<std::string()> reason;
        std::string text;    // the caller's, as the field reads back
        char const* before;  // the reason's words up to the field
        char const* after;   // and after it, from the delimiter that ends it
    } const cases[] = {
        {"an image's path not found",
         [&] {
             return thrown(
                 [&] { P::ConfirmProcessFilename(MuscleString(missing.c_str()), shell); });
         },
         missing, "The executable path (", ") is not found in this file system"},
        {"an image's path naming another file",
         [&] {
             return thrown([&] { P::ConfirmProcessFilename(MuscleString(file.c_str()), shell); });
         },
         file, "The file at the executable path (", ") is not the image the process runs"},
        {"a lock file not found",
         [&] { return thrown([&] { P::GetProcessPid(MuscleString(missing.c_str())); }); }, missing,
         "The lock file (", ") couldn't be opened"},
        {"a lock file without a lock",
         [&] { return thrown([&] { P::GetProcessPid(MuscleString(file.c_str())); }); }, file,
         "The lock details couldn't be retrieved. (File: ", ")"},
        {"a command without arguments",
         [&] {
             auto const bare = started({cat.c_str()}, nullptr);
             std::string const cmdline = "/proc/" + std::to_string(bare->Pid()) + "/cmdline";
             for (int i = 0; i < 300 && std::ifstream(cmdline).peek() == EOF; ++i)
                 ::usleep(10000);
             return thrown([&] { P::GetScriptFilename(bare->Pid()); });
         },
         cat, "Process has no arguments. (command: ", ")"},
        {"a script removed",
         [&] {
             std::string const copy = folder + "/gone.sh";
             std::filesystem::copy_file(script, copy);
             auto const runs = started({"/usr/bin/bash", copy.c_str()}, nullptr);
             Settled(runs->Pid(), true);
             ::unlink(copy.c_str());
             return P::FindScript(runs->Pid()).reason;
         },
         folder + "/gone.sh (deleted)", "the script path (", ") is not found in this file system"},
        {"a function's variable",
         [&] {
             auto const runs = started({"/usr/bin/bash", script.c_str()}, exported.c_str());
             Settled(runs->Pid(), false);
             return P::FindScript(runs->Pid()).reason;
         },
         function, "bash defines the function that [", "] exports"},
        {"a path beyond the bound",
         [&] {
             return thrown(
                 [&] { P::ConfirmProcessFilename(MuscleString(longest.c_str()), shell); });
         },
         longest, "The executable path (", ") is not found in this file system"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const reason = c.reason();
        EXPECT_TRUE(Utf8IsWellFormed(reason.data(), reason.size())) << reason;
        size_t const at = reason.find(c.before);
        ASSERT_NE(std::string::npos, at) << reason;
        size_t end = 0;
        std::optional<std::string> const field =
            ReasonFieldAt(reason, at + std::strlen(c.before), c.after[0], &end);
        ASSERT_TRUE(field.has_value()) << reason;
        if (c.text != longest) {
            EXPECT_EQ(c.text, *field) << reason;
        } else {
            EXPECT_EQ(0u, c.text.compare(0, field->size(), *field)) << reason;
            EXPECT_LT(field->size(), c.text.size()) << reason;
        }
        EXPECT_EQ(0u, reason.compare(end, std::strlen(c.after), c.after)) << reason;
    }
    ::close(input[0]);
    ::close(input[1]);
}
