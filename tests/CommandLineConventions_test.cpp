// Every program an administrator runs answers "--help" with its usage on
// standard output and "--version" with the system's version, both with exit
// status 0, and keeps the status its own help option "-?" has always had.
// Each program runs as a user would: built, from a folder of its own, with
// nothing on standard input (a program that asked for input would find it
// ended, not wait).

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "SystemTestSupport.h"

namespace {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// `output` is where standard output leads (empty: a file of the folder's,
// read into the outcome).
Outcome RunProgram(std::string const& program, std::vector<std::string> const& args,
                   SystemTempFolder const& folder, std::string const& output = "") {
    std::string const path = std::string(KEYWARD_BINARY_DIR) + "/bin/" + program;
    std::string const out = output.empty() ? folder.File("stdout") : output;
    std::string const err = folder.File("stderr");
    std::string const work = folder.File("work");
    std::filesystem::create_directories(work);
    pid_t const child = ::fork();
    if (child == 0) {
        int const in = ::open("/dev/null", O_RDONLY);
        int const o =
            ::open(out.c_str(), O_WRONLY | O_CREAT | (output.empty() ? O_TRUNC : 0), 0600);
        int const e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || o < 0 || e < 0 || ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 ||
            ::chdir(work.c_str()) != 0)
            ::_exit(127);
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (std::string const& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    Outcome outcome;
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
        outcome.status = WEXITSTATUS(status);
    if (output.empty())
        outcome.out = SystemTempFolder::Read(out);
    outcome.err = SystemTempFolder::Read(err);
    return outcome;
}

struct Program {
    char const* name;
    char const* section;      // of its manual page
    char const* usage;        // the start of its usage on standard output
    int helpStatus;           // the exit status of "-?", as it has always been
    char const* banner = "";  // what "-?" alone prints before the usage
};

// The usage each program prints for "-?" and "--help".
Program const kPrograms[] = {
    {"keyward", "8", "Use: keyward -mode {SERVICE, CONSOLE}\n", 0},
    {"qorlincmd", "1", "qorlincmd <command> [", 0},
    {"quillsum", "1", "Usage: quillsum <command> [command parameters]\n", 0},
    {"ambrel", "1", "usage: ambrel [-u <privilegedaccountname>]", 1},
    {"tapewind", "1", "Use: tapewind -recordingfile <filename>", 0},
    {"wardkeep", "8", "wardkeep <command> [command parameters] [-port <port>] [-?]", 255},
    {"Tessaly", "8", "Parameters: -CredFilePath <CredFilePath>", 255},
    {"Mintcard", "1", "Usage: Mintcard <Filename> <command>", 0,
     "Tolvex Mintcard version 9.80.0.0\n"},
};

// The commit this build was made from, as --version names it.
std::string BuildCommit() {
    FILE* git = ::popen(
        ("git -C " + std::string(KEYWARD_SOURCE_DIR) + " rev-parse --short=12 HEAD 2>/dev/null")
            .c_str(),
        "r");
    char line[64] = {};
    std::string commit = git != nullptr && std::fgets(line, sizeof line, git) != nullptr
                             ? std::string(line, std::strcspn(line, "\n"))
                             : std::string("unknown");
    if (git != nullptr)
        ::pclose(git);
    return commit;
}

bool StartsWith(std::string const& text, std::string const& start) {
    return text.rfind(start, 0) == 0;
}

// "-h" alone asks for the help: what "--help" prints, but for ambrel's, whose
// "-h" prints its usage and option lines as they have always stood, without
// the line that names the manual page.
bool HelpAlone(Outcome const& asked, Outcome const& help) {
    return asked.status == 0 && !asked.out.empty() && StartsWith(help.out, asked.out) &&
           help.out.find("the manual page", asked.out.size()) != std::string::npos;
}

TEST(CommandLineConventions, HelpAndVersionAnswerOnStandardOutputWithStatusZero) {
    for (Program const& p : kPrograms) {
        SCOPED_TRACE(p.name);
        SystemTempFolder folder;

        Outcome const asked = RunProgram(p.name, {"-?"}, folder);
        EXPECT_EQ(p.helpStatus, asked.status);
        EXPECT_TRUE(StartsWith(asked.out, std::string(p.banner) + p.usage)) << asked.out;

        // "--help" prints the usage "-?" prints, with status 0 and nothing
        // on standard error, and names no version but the system's.
        Outcome const help = RunProgram(p.name, {"--help"}, folder);
        EXPECT_EQ(0, help.status) << help.err;
        EXPECT_TRUE(StartsWith(help.out, p.usage)) << help.out;
        EXPECT_EQ(std::string::npos, help.out.find("version 9.")) << help.out;
        EXPECT_EQ("", help.err);

        // The system's version and the commit the build was made from: two
        // builds of one version tell apart.
        Outcome const version = RunProgram(p.name, {"--version"}, folder);
        EXPECT_EQ(0, version.status) << version.err;
        EXPECT_EQ(std::string(p.name) + " version 9.80.0.94 (commit " + BuildCommit() + ")\n",
                  version.out);
        EXPECT_EQ("", version.err);

        // Neither wrote anything where it ran (no log, no file named after
        // the option).
        EXPECT_TRUE(std::filesystem::is_empty(folder.File("work"))) << p.name;
    }
}

// Standard output that takes nothing (a full disk, here /dev/full): the
// help and the version that could not be written end non-zero, with a
// message on standard error that says what was not written and why; the
// daemon's "-?" keeps its status 0.
TEST(CommandLineConventions, HelpAndVersionThatCannotBeWrittenEndNonZeroWithAMessage) {
    for (Program const& p : kPrograms) {
        for (char const* option : {"--help", "--version"}) {
            SCOPED_TRACE(std::string(p.name) + " " + option);
            SystemTempFolder folder;
            Outcome const full = RunProgram(p.name, {option}, folder, "/dev/full");
            EXPECT_NE(0, full.status);
            EXPECT_NE(std::string::npos, full.err.find(std::string(p.name) + ": the ")) << full.err;
            EXPECT_NE(std::string::npos, full.err.find("could not be written to standard output "
                                                       "(No space left on device)"))
                << full.err;
        }
    }
    SystemTempFolder folder;
    EXPECT_EQ(0, RunProgram("keyward", {"-?"}, folder, "/dev/full").status);
}

// The options (words "-<name>") a text names: in a help, where an option
// starts a word or follows "[", "(", "|", "," or "*".
std::set<std::string> OptionsNamed(std::string const& text) {
    std::set<std::string> named;
    std::regex const option("(^|[\\s\\[(|,*])(--?[A-Za-z][A-Za-z0-9]*|-\\?)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
         it != std::sregex_iterator(); ++it)
        named.insert((*it)[2]);
    return named;
}

// The options of a manual page: those in the first column of the table of
// its OPTIONS section.
std::set<std::string> PageOptions(Program const& p) {
    std::string const page = SystemTempFolder::Read(std::string(KEYWARD_SOURCE_DIR) + "/man/" +
                                                    p.name + "." + p.section + ".md");
    size_t const start = page.find("\n## OPTIONS\n");
    size_t const end = page.find("\n## ", start + 1);
    std::set<std::string> options;
    if (start == std::string::npos)
        return options;
    std::istringstream section(page.substr(start, end - start));
    for (std::string line; std::getline(section, line);) {
        if (line.rfind("| `", 0) != 0)
            continue;
        std::string const first = line.substr(1, line.find('|', 1) - 1);
        for (std::string const& option :
             OptionsNamed(std::regex_replace(first, std::regex("`"), " ")))
            options.insert(option);
    }
    return options;
}

// Every option a program reads is in the OPTIONS section of its manual page,
// and the page lists none it does not read. What the program reads is what
// its --help lists (the help's option lists are printed from the parsers'
// own tables), and the help and version options are asked of the program
// itself. --help ends by naming the page; "-?", whose text is the program's
// own, does not.
TEST(CommandLineConventions, EachProgramsOptionsAreThoseOfItsManualPage) {
    std::set<std::string> const answeredAlike = {"-?", "-h", "--help", "--version"};
    for (Program const& p : kPrograms) {
        SCOPED_TRACE(p.name);
        SystemTempFolder folder;
        Outcome const help = RunProgram(p.name, {"--help"}, folder);
        std::string const page = std::string(p.name) + "(" + p.section + ")";
        EXPECT_NE(std::string::npos, help.out.find("the manual page " + page + ".\n")) << help.out;
        EXPECT_EQ(std::string::npos, RunProgram(p.name, {"-?"}, folder).out.find(page));

        std::set<std::string> const documented = PageOptions(p);
        std::set<std::string> helped, listed;
        for (std::string const& option : OptionsNamed(help.out))
            if (answeredAlike.count(option) == 0)
                helped.insert(option);
        for (std::string const& option : documented)
            if (answeredAlike.count(option) == 0)
                listed.insert(option);
        EXPECT_EQ(helped, listed) << help.out;

        // The help and version options the program answers, and only those.
        for (char const* option : {"-?", "--help", "--version"})
            EXPECT_EQ(1u, documented.count(option)) << option;
        Outcome const asked = RunProgram(p.name, {"-h"}, folder);
        bool const helpAlone = asked.out == help.out || HelpAlone(asked, help);
        EXPECT_EQ(helpAlone, documented.count("-h") == 1) << "-h";
        Outcome const acks = RunProgram(p.name, {"-ACKS"}, folder);
        bool const acknowledged =
            acks.status == 0 &&
            acks.out.find("This product includes software") != std::string::npos;
        EXPECT_EQ(acknowledged, documented.count("-ACKS") == 1) << "-ACKS: " << acks.out;
    }
}

// "-h" alone asks the daemon for its usage as it asks the tools an
// administrator meets beside it: the usage "--help" prints, status 0.
TEST(CommandLineConventions, TheDaemonTakesHelpAloneForHelpAsTheToolsDo) {
    for (char const* name : {"keyward", "Mintcard", "ambrel"}) {
        SCOPED_TRACE(name);
        SystemTempFolder folder;
        Outcome const help = RunProgram(name, {"--help"}, folder);
        Outcome const asked = RunProgram(name, {"-h"}, folder);
        EXPECT_EQ(0, asked.status) << asked.out << asked.err;
        if (std::string(name) == "ambrel")
            EXPECT_TRUE(HelpAlone(asked, help)) << asked.out;
        else
            EXPECT_EQ(help.out, asked.out);
    }
}

// Mintcard's first word names the credential file it writes, yet these
// words ask for help (or the version) and never for a Vault user name to
// write a file so named; "./--help" still names such a file.
TEST(CommandLineConventions, MintcardTakesHelpWordsForHelpAndAPathForAFile) {
    SystemTempFolder folder;
    Outcome const asked = RunProgram("Mintcard", {"--help"}, folder);
    for (std::vector<std::string> const& args :
         std::vector<std::vector<std::string>>{{"-h"}, {"--help", "Password"}}) {
        SCOPED_TRACE(args[0]);
        Outcome const help = RunProgram("Mintcard", args, folder);
        EXPECT_EQ(0, help.status);
        EXPECT_EQ(asked.out, help.out);
        EXPECT_EQ(std::string::npos, help.out.find("Vault Username ["));
        EXPECT_TRUE(std::filesystem::is_empty(folder.File("work")));
    }
    // A file named "--help" is asked for as any other file: its prompt
    // shows, and the input that ended leaves no file.
    Outcome const file = RunProgram("Mintcard", {"./--help", "Password"}, folder);
    EXPECT_NE(std::string::npos, file.out.find("Vault Username [mandatory] ==> ")) << file.out;
    EXPECT_NE(0, file.status);
}

}  // namespace
