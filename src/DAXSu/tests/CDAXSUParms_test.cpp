/*
 * Checks what CDAXSUParms makes of a command line: outcome, command, arguments, options, printed
 * text and changes to argv. Parse forks a child that runs ParseParms with its output sent to
 * files, and the child writes what the getters return to a dump file, one item per line. The
 * parent waits, reads the files back into a Parsed in that same line order and removes the folder.
 */
#include "DAXSu/CDAXSUParms.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DAXSu/CDAXSUExceptions.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGProductPrefix.h"

namespace {

// What one parse gave. The options state is once per process, so every
// parse runs in a child of its own.
struct Parsed {
    std::string outcome;  // "result 0", "result 1" or the exception's text
    std::string command;
    std::string args;
    std::string options;  // "k=v;" in map order
    std::string out;
    std::string err;
    std::string argvAfter;  // the items after the parse, joined by blanks
};

std::string Slurp(std::string const& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

Parsed Parse(std::vector<std::string> items) {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/daxsuparms-XXXXXX";
    EXPECT_NE(mkdtemp(folder), nullptr);
    std::string const base = folder;
    pid_t const pid = fork();
    if (pid == 0) {
        // Files, unlike pipes, cannot fill up and block the child while the parent sits in
        // waitpid.
        int const out = open((base + "/out").c_str(), O_WRONLY | O_CREAT, 0600);
        int const err = open((base + "/err").c_str(), O_WRONLY | O_CREAT, 0600);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        CQZGProductPrefix::SetProductPrefix("DAX");
        items.insert(items.begin(), "ambrel");
        std::vector<char*> argv;
        // The pointers lead into the strings' own buffers, so items must not change size after
        // this point, and bytes the parser overwrites show up in argv afterwards.
        for (std::string& item : items)
            argv.push_back(item.data());
        argv.push_back(nullptr);
        std::ofstream dump(base + "/dump");
        try {
            long const result =
                CDAXSUParms::ParseParms(static_cast<int>(items.size()), argv.data());
            dump << "result " << result << "\n";
        } catch (CDAXSUBaseException const& e) {
            dump << e.GetMessage() << "\n";
        }
        // Read after a failed parse too: for -port 70000 id the first line holds the DAXSU040E
        // text and the next one still holds id.
        dump << CDAXSUParms::GetExecuteCommandName().Cstr() << "\n"
             << CDAXSUParms::GetExecuteCommandArgsString().Cstr() << "\n";
        for (auto const& [name, value] : CDAXSUParms::GetCmdOptions())
            dump << name.Cstr() << "=" << value.Cstr() << ";";
        dump << "\n";
        // Starts past the program name and stops before the closing nullptr. A wiped item adds
        // nothing between its two blanks, which is why -p and -u end up two blanks apart.
        for (size_t i = 1; i + 1 < argv.size(); ++i)
            dump << argv[i] << (i + 2 < argv.size() ? " " : "");
        dump << "\n";
        // _exit runs no destructors and flushes no stdio buffers, so both the dump and stdout must
        // be written out by hand first.
        dump.close();
        fflush(stdout);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    Parsed p;
    std::istringstream dump(Slurp(base + "/dump"));
    std::getline(dump, p.outcome);
    std::getline(dump, p.command);
    std::getline(dump, p.args);
    std::getline(dump, p.options);
    std::getline(dump, p.argvAfter);
    p.out = Slurp(base + "/out");
    p.err = Slurp(base + "/err");
    std::system(("rm -rf " + base).c_str());
    return p;
}

std::string LoginShell() {
    // The effective user's entry supplies the shell; with no entry the result is an empty string.
    passwd const* entry = getpwuid(geteuid());
    return entry != nullptr ? entry->pw_shell : "";
}

// Options after a parse that names none, in the map's name order; uppercase sorts first, so -E
// puts E=Yes ahead of d=0.
constexpr char kDefaults[] = "d=0;lf=.;port=18924;t=40;u=root;";

TEST(CDAXSUParmsTest, HelpPrintsUsageAndTenOptionLinesOnly) {
    Parsed const p = Parse({"-h"});
    EXPECT_EQ(p.outcome, "result 1");
    EXPECT_EQ(p.options, "");
    EXPECT_EQ(p.out,
              "usage: ambrel [-u <privilegedaccountname>] [-vu <vaultaccountname>] [-p "
              "<vaultpassword>] [-port <port>] [-t <timeout>] [-E] [-lf <logsfolder>] [-d "
              "<debuglevel>] [-l [-sr] ] [command] [arg(s)]\n"
              "  -u               - privileged account name\n"
              "  -vu              - vault account name\n"
              "  -p               - vault account password\n"
              "  -port            - port\n"
              "  -t               - timeout\n"
              "  -E               - should invoking user environment variables be preserved\n"
              "  -lf              - logs folder\n"
              "  -d               - logs debug level\n"
              "  -l               - list allowed ACLs for user\n"
              "  -sr              - include the default restrictions\n");
}

TEST(CDAXSUParmsTest, CommandLinesAndWhatTheyGive) {
    struct Case {
        std::vector<std::string> items;
        // A port of 70000 gives the range error DAXSU040E, while the seven-digit 1234567 gives the
        // general DAXSU005E.
        char const* outcome;
        char const* command;  // nullptr: the login shell
        // A blank stands before each argument, hence the leading one in the row for id -u x. Words
        // after the command belong to it, so that second -u leaves the account at admin.
        char const* args;
        char const* options;  // nullptr: not checked
    } const cases[] = {
        {{}, "result 0", nullptr, "", kDefaults},
        {{"-E", "-u", "admin", "id", "-u", "x"},
         "result 0",
         "id",
         " -u x",
         "E=Yes;d=0;lf=.;port=18924;t=40;u=admin;"},
        {{"-E", "yes"}, "result 0", "yes", "", nullptr},
        {{"-l"}, "result 0", "", "", "d=0;l=Yes;lf=.;port=18924;t=40;u=root;"},
        {{"-sr"}, "result 0", nullptr, "", "d=0;lf=.;port=18924;sr=Yes;t=40;u=root;"},
        {{"-u", "a", "-u", "b", "id"}, "result 0", "id", "", "d=0;lf=.;port=18924;t=40;u=b;"},
        {{"-u"}, "DAXSU003E Invalid use of command option -u", nullptr, "", nullptr},
        {{"-u", "-E", "id"}, "DAXSU003E Invalid use of command option -u", nullptr, "", nullptr},
        {{"-port", "1x24", "id"},
         "DAXSU038E Value for command option [port (port)] must be numeric",
         "id",
         "",
         nullptr},
        {{"-t", "abc", "id"},
         "DAXSU038E Value for command option [t (timeout)] must be numeric",
         "id",
         "",
         nullptr},
        {{"-port", "70000", "id"},
         "DAXSU040E Value for command option [port (port)] must lie between 1 and 65535",
         "id",
         "",
         nullptr},
        {{"-port", "0", "id"},
         "DAXSU040E Value for command option [port (port)] must lie between 1 and 65535",
         "id",
         "",
         nullptr},
        {{"-port", "1234567", "id"}, "DAXSU005E CLP parse error", "id", "", nullptr},
        {{"-e", "id"}, "DAXSU005E CLP parse error", nullptr, "", nullptr},
        {{"-h", "ls"}, "DAXSU005E CLP parse error", nullptr, "", nullptr},
        {{"-vu", "", "id"}, "DAXSU005E CLP parse error", "id", "", nullptr},
    };
    for (Case const& c : cases) {
        std::string line;
        for (std::string const& item : c.items)
            line += item + " ";
        SCOPED_TRACE(line);
        Parsed const p = Parse(c.items);
        EXPECT_EQ(p.outcome, c.outcome);
        // A null command stands for the login shell only when the parse succeeds; in a row that
        // fails it means the command is not compared.
        if (std::string(c.outcome) == "result 0" || c.command != nullptr) {
            EXPECT_EQ(p.command, c.command != nullptr ? c.command : LoginShell());
        }
        EXPECT_EQ(p.args, c.args);
        if (c.options != nullptr) {
            EXPECT_EQ(p.options, c.options);
        }
    }
}

TEST(CDAXSUParmsTest, UnknownOptionIsReportedByTheParserWithTheUsage) {
    // Help together with a command is an error: the CLP001S message goes to standard error, but
    // the usage still goes to standard output.
    Parsed const p = Parse({"-h", "ls"});
    EXPECT_NE(p.err.find("CLP001S"), std::string::npos) << p.err;
    EXPECT_NE(p.out.find("usage: ambrel"), std::string::npos) << p.out;
}

TEST(CDAXSUParmsTest, APasswordIsStoredAndWipedFromTheCommandLine) {
    // The second -p follows the command id, so it checks that wiping stops where the command's own
    // arguments begin.
    Parsed const p = Parse({"-p", "S3cr3t", "-u", "admin", "id", "-p", "keep"});
    EXPECT_EQ(p.outcome, "result 0");
    EXPECT_NE(p.options.find("p=S3cr3t;"), std::string::npos);
    // The value's bytes are zeroed in place: the item reads as empty; the
    // command's own arguments are left alone.
    EXPECT_EQ(p.argvAfter, "-p  -u admin id -p keep");
    EXPECT_EQ(p.args, " -p keep");
    EXPECT_EQ(p.out.find("S3cr3t"), std::string::npos);
    EXPECT_EQ(p.err.find("S3cr3t"), std::string::npos);
}

}  // namespace
