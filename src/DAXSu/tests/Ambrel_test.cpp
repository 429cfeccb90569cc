// ambrel as a user runs it: the built program on a pseudo-terminal of the
// test's own against the test provider, a real process.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <locale.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cmdprovider/CmdProviderKit.h"

namespace {

using cmdprovider_kit::Slurp;

// A 0755 folder of the test, removed with its content.
class Folder : public cmdprovider_kit::Folder {
public:
    Folder() : cmdprovider_kit::Folder("ambrel") {}
};

class Provider : public cmdprovider_kit::Provider {
public:
    Provider(std::vector<std::string> args, Folder const& folder,
             uid_t uid = static_cast<uid_t>(-1))
        : cmdprovider_kit::Provider(CMDPROVIDER_PATH, std::move(args), folder.Path(), uid) {
        EXPECT_TRUE(Ready());
    }
};

struct Result {
    int status = -1;
    std::string screen;  // what reached the terminal (or standard output and error)
};

// Runs ambrel with `args`, on a terminal of its own unless `terminal` is
// false (then without any: standard streams to a file). `prepare` runs in
// the child just before the program starts; false ends the child (125).
Result Ambrel(std::vector<std::string> args, std::string const& folder, bool terminal = true,
              std::string const& typed = "", std::function<bool()> const& prepare = {}) {
    Result result;
    int master = -1;
    int slave = -1;
    if (terminal && openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return result;
    std::string const output = folder + "/ambrel.out";
    pid_t const pid = fork();
    if (pid == 0) {
        setsid();
        if (terminal) {
            close(master);
            ioctl(slave, TIOCSCTTY, 0);
            for (int fd = 0; fd < 3; ++fd)
                dup2(slave, fd);
        } else {
            int const out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int const in = open("/dev/null", O_RDONLY);
            dup2(in, 0);
            dup2(out, 1);
            dup2(out, 2);
        }
        setenv("ZEL_TEMP_FOLDER", folder.c_str(), 1);
        unsetenv("ZEL_PROVIDER_UID");
        if (prepare && !prepare())
            _exit(125);
        std::vector<std::string> all = {AMBREL_PATH};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (terminal) {
        close(slave);
        bool answered = false;
        for (;;) {
            pollfd wait{master, POLLIN, 0};
            if (poll(&wait, 1, 20000) <= 0)
                break;
            char chunk[512];
            ssize_t const got = read(master, chunk, sizeof chunk);
            if (got <= 0)
                break;
            result.screen.append(chunk, static_cast<size_t>(got));
            if (!typed.empty() && !answered &&
                result.screen.find("Vault password: ") != std::string::npos) {
                answered = true;
                (void)!write(master, typed.data(), typed.size());
            }
        }
        close(master);
    }
    waitpid(pid, &result.status, 0);
    if (!terminal)
        result.screen = Slurp(output);
    return result;
}

// Whether this host has the locale `name`.
bool HasLocale(char const* name) {
    locale_t const locale = newlocale(LC_ALL_MASK, name, nullptr);
    if (locale != nullptr)
        freelocale(locale);
    return locale != nullptr;
}

int ExitCode(Result const& r) {
    return WIFEXITED(r.status) ? WEXITSTATUS(r.status) : 128 + WTERMSIG(r.status);
}

TEST(AmbrelTest, HelpPrintsUsageAndTheOptionLines) {
    Folder folder;
    Result const r = Ambrel({"-h"}, folder.Path());
    EXPECT_EQ(ExitCode(r), 0);
    EXPECT_NE(r.screen.find("usage: ambrel [-u <privilegedaccountname>] [-vu <vaultaccountname>] "
                            "[-p <vaultpassword>] [-port <port>] [-t <timeout>] [-E] [-lf "
                            "<logsfolder>] [-d <debuglevel>] [-l [-sr] ] [command] [arg(s)]"),
              std::string::npos)
        << r.screen;
    EXPECT_NE(r.screen.find("  -u               - privileged account name"), std::string::npos);
    EXPECT_NE(r.screen.find("  -sr              - include the default restrictions"),
              std::string::npos);
}

TEST(AmbrelTest, BadOptionsAreRefusedBeforeAnythingIsSent) {
    Folder folder;
    Provider provider({"--script", "acls"}, folder);
    struct Case {
        std::vector<std::string> args;
        char const* text;
    } const cases[] = {
        {{"-u"}, "DAXSU003E Invalid use of command option -u"},
        {{"-port", "1x24", "id"},
         "DAXSU038E Value for command option [port (port)] must be numeric"},
        {{"-t", "abc", "id"}, "DAXSU038E Value for command option [t (timeout)] must be numeric"},
        {{"-port", "70000", "id"}, "DAXSU040E"},
    };
    for (Case const& c : cases) {
        Result const r = Ambrel(c.args, folder.Path());
        EXPECT_EQ(ExitCode(r), 1) << c.text;
        EXPECT_NE(r.screen.find(c.text), std::string::npos) << r.screen;
    }
    EXPECT_EQ(provider.Log().find("request"), std::string::npos) << provider.Log();
}

TEST(AmbrelTest, ListPrintsTheRules) {
    Folder folder;
    Provider provider({"--script", "acls"}, folder);
    Result const r = Ambrel({"-port", provider.Port(), "-l"}, folder.Path());
    EXPECT_EQ(ExitCode(r), 0) << r.screen;
    EXPECT_NE(
        r.screen.find("User vaultuser has the following access control list to run as user root"),
        std::string::npos)
        << r.screen;
    EXPECT_NE(provider.Log().find("request type=3"), std::string::npos);
}

TEST(AmbrelTest, ARunRelaysTheOutputAndExitsWithTheCommandsCode) {
    Folder folder;
    Provider provider({"--script", "ack", "--rc", "259", "--output", "hello"}, folder);
    Result const r =
        Ambrel({"-port", provider.Port(), "-E", "-u", "admin", "id", "-u", "x"}, folder.Path());
    EXPECT_EQ(ExitCode(r), 259 & 0xFF) << r.screen;
    EXPECT_NE(r.screen.find("hello"), std::string::npos) << r.screen;
    std::string const log = provider.Log();
    EXPECT_NE(log.find("arg -u\narg x\n"), std::string::npos) << log;
    EXPECT_NE(log.find("option E=Yes\n"), std::string::npos) << log;
    EXPECT_NE(log.find("option u=admin\n"), std::string::npos) << log;
    EXPECT_NE(log.find("info DAXSU_STDIO_OPTIONS=0\n"), std::string::npos) << log;
    EXPECT_NE(log.find("lock mode=600 regular writer="), std::string::npos) << log;
    EXPECT_NE(log.find("front end sent AckResponse\n"), std::string::npos) << log;
}

TEST(AmbrelTest, TheGuardsAnswerIsRefused) {
    Folder folder;
    Provider provider({"--script", "execrs"}, folder);
    Result const r = Ambrel({"-port", provider.Port(), "-l"}, folder.Path());
    EXPECT_EQ(ExitCode(r), 1);
    EXPECT_NE(r.screen.find("QRLSU034E Server response type ExecRSCmdResponse is invalid"),
              std::string::npos)
        << r.screen;
}

TEST(AmbrelTest, TheTypedPasswordIsLoggedMaskedOnly) {
    Folder folder;
    Provider provider({"--script", "error123,acls"}, folder);
    Result const r = Ambrel({"-port", provider.Port(), "-d", "1", "-lf", folder.Path(), "-l"},
                            folder.Path(), true, "Typed-S3cret\n");
    EXPECT_EQ(ExitCode(r), 0) << r.screen;
    EXPECT_EQ(r.screen.find("Typed-S3cret"), std::string::npos) << "echoed";
    std::string log;
    std::string const ls = folder.Path() + "/ls.txt";
    std::system(("cat " + folder.Path() + "/*.log > " + ls + " 2>/dev/null").c_str());
    log = Slurp(ls);
    EXPECT_NE(log.find("021I Key [p] with value [****] was successfully inserted into map"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Typed-S3cret"), std::string::npos) << log;
}

TEST(AmbrelTest, TheDebugLogNamesTheCommandAndItsArgumentCountOnly) {
    Folder folder;
    Provider provider({"--script", "ack", "--rc", "0"}, folder);
    Result const r = Ambrel(
        {"-port", provider.Port(), "-d", "1", "-lf", folder.Path(), "id", "Arg-S3cret", "-u"},
        folder.Path(), true, "", [] { return setenv("AMBREL_TEST_VALUE", "Env-S3cret", 1) == 0; });
    EXPECT_EQ(ExitCode(r), 0) << r.screen;
    // The provider had them all.
    EXPECT_NE(provider.Log().find("arg Arg-S3cret\narg -u\n"), std::string::npos);
    EXPECT_NE(provider.Log().find("env AMBREL_TEST_VALUE\n"), std::string::npos);
    std::string const ls = folder.Path() + "/ls.txt";
    std::system(("cat " + folder.Path() + "/*-*.log > " + ls + " 2>/dev/null").c_str());
    std::string const log = Slurp(ls);
    EXPECT_NE(log.find("023I Creating execute command request. Command: id, 2 argument(s)"),
              std::string::npos)
        << log;
    for (char const* secret : {"Arg-S3cret", "Env-S3cret"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << "\n" << log;
}

// A provider's refusal (here one of a provider running as another user, whom
// the administrator named in ZEL_PROVIDER_UID) reaches the terminal with its
// control characters shown as '?': a carriage return that would overwrite
// the line, an escape sequence that would clear the screen, a tab.
TEST(AmbrelTest, TheProvidersRefusalReachesTheTerminalWithoutControlCharacters) {
    if (geteuid() != 0) {
        char const* ci = getenv("CI");
        ASSERT_FALSE(ci != nullptr && std::string(ci) == "true") << "CI runs as root";
        GTEST_SKIP() << "needs root to run the provider as another user";
    }
    Folder folder;
    Provider provider({"--script", "error", "--error-text", "No\rCommand\x1b[2J approved\tby root"},
                      folder, 12345);
    Result const r = Ambrel({"-port", provider.Port(), "-l"}, folder.Path(), false, "",
                            [] { return setenv("ZEL_PROVIDER_UID", "12345", 1) == 0; });
    EXPECT_EQ(ExitCode(r), 1);
    EXPECT_NE(r.screen.find("No?Command?[2J approved?by root"), std::string::npos) << r.screen;
    EXPECT_EQ(r.screen.find('\r'), std::string::npos) << r.screen;
    EXPECT_EQ(r.screen.find('\t'), std::string::npos) << r.screen;
    EXPECT_EQ(r.screen.find('\x1b'), std::string::npos) << r.screen;
}

TEST(AmbrelTest, WithoutATerminalThePasswordDemandFails) {
    Folder folder;
    Provider provider({"--script", "error123"}, folder);
    Result const r = Ambrel({"-port", provider.Port(), "-l"}, folder.Path(), false);
    EXPECT_EQ(ExitCode(r), 1);
    EXPECT_NE(r.screen.find("QRLRUXC069E Failed to get an active terminal to read the Vault "
                            "password. Error 9"),
              std::string::npos)
        << r.screen;
}

// What ambrel sends reaches the provider as the user gave it, or not at all:
// the command's path, its arguments and the environment travel as their
// bytes (a Latin-1 locale converts nothing of them: the command would get
// other bytes, a path would name another file), the Vault user name is read
// in the locale's encoding. A text that cannot travel so is refused, naming
// it, before anything is sent; never with U+FFFD in its place.
TEST(AmbrelTest, ATextThatCannotTravelAsGivenIsRefusedNamingItNeverChanged) {
    Folder folder;
    std::string const latin1Program = folder.Path() + "/caf\xE9";
    std::string const utf8Program = folder.Path() + "/caf\xC3\xA9";
    for (std::string const& program : {latin1Program, utf8Program}) {
        std::ofstream(program) << "#!/bin/sh\n";
        ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    }
    std::string const latin1Folder = folder.Path() + "/dir\xE9";
    ASSERT_EQ(mkdir(latin1Folder.c_str(), 0755), 0);
    std::string const bytes = "it travels as its bytes, and they are not UTF-8 text";
    struct Case {
        char const* locale;  // LC_ALL; "" for none (the C locale)
        std::vector<std::string> args;
        std::string sent;     // a line of the provider's log, or
        std::string refused;  // the refusal on the terminal
        char const* variable = nullptr;
        char const* folder = nullptr;
    } const cases[] = {
        {"",
         {"-l", "id", "caf\xE9"},
         "",
         "QRLRUXC077E The command's argument 1 cannot be sent to the privileged-command "
         "provider: " +
             bytes},
        {"",
         {"-l", "id", "ok",
          "a\xF5"
          "b"},
         "",
         "argument 2 cannot be sent to the privileged-command provider: " + bytes},
        {"", {"-l", "id", "x\xC0\xAFy"}, "", "argument 1 cannot be sent"},
        {"",
         {"-l", "id", "x\xEF\xBF\xBEy"},
         "",
         "argument 1 cannot be sent to the privileged-command provider: it holds a character "
         "that XML text cannot carry"},
        {"", {"-l", latin1Program}, "", "The command's path cannot be sent"},
        {"",
         {"-l", "-vu", "caf\xE9", "id"},
         "",
         "The option [vu] cannot be sent to the privileged-command provider: its bytes are not "
         "UTF-8 text"},
        {"",
         {"id"},
         "",
         "The environment variable [AMBREL_TEXT] cannot be sent",
         "AMBREL_TEXT=caf\xE9"},
        {"",
         {"-l", "id"},
         "",
         "The information entry [DAXSU_CURRENT_DIR] cannot be sent",
         nullptr,
         latin1Folder.c_str()},
        {"", {"-l", "id", "caf\xC3\xA9"}, "\narg caf\xC3\xA9\n", ""},
        {"", {"-l", utf8Program}, "command=" + utf8Program + "\n", ""},
        // In an ISO-8859-1 locale the arguments and the path are still bytes;
        // the Vault user name is converted.
        {"en_US", {"-l", "id", "caf\xE9"}, "", "argument 1 cannot be sent"},
        {"en_US", {"-l", "id", "caf\xC3\xA9"}, "\narg caf\xC3\xA9\n", ""},
        {"en_US", {"-l", latin1Program}, "", "The command's path cannot be sent"},
        {"en_US", {"-l", "-vu", "caf\xE9", "id"}, "\noption vu=caf\xC3\xA9\n", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.args.back());
        if (*c.locale != '\0' && !HasLocale(c.locale)) {
            ADD_FAILURE() << "machine fact: no " << c.locale << " locale";
            continue;
        }
        Folder run;
        Provider provider({"--script", "acls"}, run);
        std::vector<std::string> args = {"-port", provider.Port()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result const r = Ambrel(args, run.Path(), true, "", [&c] {
            unsetenv("LANG");
            unsetenv("LC_CTYPE");
            if (*c.locale != '\0')
                setenv("LC_ALL", c.locale, 1);
            else
                unsetenv("LC_ALL");
            if (c.variable != nullptr)
                putenv(const_cast<char*>(c.variable));
            return c.folder == nullptr || chdir(c.folder) == 0;
        });
        std::string const log = provider.Log();
        if (c.refused.empty()) {
            EXPECT_EQ(ExitCode(r), 0) << r.screen;
            EXPECT_NE(log.find(c.sent), std::string::npos) << log;
        } else {
            EXPECT_EQ(ExitCode(r), 1) << r.screen;
            EXPECT_NE(r.screen.find(c.refused), std::string::npos) << r.screen;
            EXPECT_EQ(log.find("request"), std::string::npos) << log;
        }
    }
}

TEST(AmbrelTest, AProviderOfAnotherUserIsRefusedBeforeAnythingIsSent) {
    if (geteuid() != 0) {
        char const* ci = getenv("CI");
        ASSERT_FALSE(ci != nullptr && std::string(ci) == "true") << "CI runs as root";
        GTEST_SKIP() << "needs root to run the provider as another user";
    }
    Folder folder;
    Provider provider({"--script", "acls"}, folder, 65534);
    Result const r = Ambrel({"-port", provider.Port(), "-p", "S3cret", "-l"}, folder.Path());
    EXPECT_EQ(ExitCode(r), 1);
    EXPECT_NE(r.screen.find("024E"), std::string::npos) << r.screen;
    EXPECT_NE(r.screen.find("65534"), std::string::npos) << r.screen;
    EXPECT_EQ(provider.Log().find("request"), std::string::npos) << provider.Log();
}

}  // namespace

namespace {

// In the calling process only: a mount namespace of its own in which
// `folder` (root's, 0755) is the fixed descriptor-socket folder
// /var/opt/TOLXzel/temp, made on a private tmpfs over /var/opt when the host
// has no such folder.
bool SocketFolderAt(std::string const& folder) {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    struct stat facts {};
    if (stat("/var/opt/TOLXzel/temp", &facts) != 0) {
        if (mount("tmpfs", "/var/opt", "tmpfs", 0, "mode=0755") != 0 ||
            mkdir("/var/opt/TOLXzel", 0755) != 0 || mkdir("/var/opt/TOLXzel/temp", 0755) != 0)
            return false;
    }
    return mount(folder.c_str(), "/var/opt/TOLXzel/temp", nullptr, MS_BIND, nullptr) == 0;
}

TEST(AmbrelTest, RedirectedStreamsGoToTheProvidersSocketInOneDatagram) {
    if (geteuid() != 0) {
        char const* ci = getenv("CI");
        if (ci != nullptr && std::string(ci) == "true")
            FAIL() << "the descriptor socket's fixed folder needs a mount namespace (root)";
        GTEST_SKIP() << "machine fact: not root, no mount namespace for the socket folder";
    }
    Folder folder;
    std::string const sockets = folder.Path() + "/sockets";
    ASSERT_EQ(mkdir(sockets.c_str(), 0755), 0);
    std::string const input = folder.Path() + "/input.txt";
    std::ofstream(input) << "data for the command\n";
    Provider provider(
        {"--script", "ack", "--rc", "3", "--output", "shown", "--socket-folder", sockets}, folder);
    // `ambrel id < input | cat`: standard input and output redirected, the
    // error stream on the terminal.
    Result const r =
        Ambrel({"-port", provider.Port(), "id"}, folder.Path(), true, "", [&sockets, &input] {
            int const in = open(input.c_str(), O_RDONLY);
            int out[2];
            if (in < 0 || pipe(out) != 0 || dup2(in, 0) < 0 || dup2(out[1], 1) < 0)
                return false;
            return SocketFolderAt(sockets);
        });
    EXPECT_EQ(ExitCode(r), 3) << r.screen;
    std::string const log = provider.Log();
    EXPECT_NE(log.find("info DAXSU_STDIO_OPTIONS=3\n"), std::string::npos) << log;
    EXPECT_NE(log.find("fd 0 file\nfd 1 pipe\nfds 2 data=0\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("front end sent AckResponse"), std::string::npos) << log;
}

}  // namespace
