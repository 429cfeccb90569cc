#include "DAXSu/RUXClientCommon/CRUXRequestMgr.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <locale.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cmdprovider/CmdProviderKit.h"

#include "DAXSu/RUXClientCommon/CRUXClientExceptions.h"
#include "DAXSu/RUXClientCommon/CRUXClientLogger.h"
#include "KeywardProtocol/CKWDExecCmdRequest.h"
#include "KeywardProtocol/CKWDResponseBase.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"
#include "Qorlin/QorlinCommon/CQRLNTcpClient.h"
#include "Qorlin/QorlinCommon/QRLNParameterText.h"

namespace {

using cmdprovider_kit::FreePort;

std::string Slurp(std::string const& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// A 0755 folder of the test, removed with its content.
class Folder : public cmdprovider_kit::Folder {
public:
    Folder() : cmdprovider_kit::Folder("ruxmgr") {}
};

// The test provider as a process (of `uid` when not -1), ready once it
// printed "ready"; its lock folder is the test's.
class Provider {
public:
    Provider(std::string const& script, Folder const& folder, uid_t uid = static_cast<uid_t>(-1))
        : m_port(FreePort()), m_log(folder.Path() + "/provider.log") {
        int out[2];
        EXPECT_EQ(::pipe(out), 0);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::setenv("ZEL_TEMP_FOLDER", folder.Path().c_str(), 1);
            if (uid != static_cast<uid_t>(-1)) {
                // The log is made before the identity changes.
                ::close(::open(m_log.c_str(), O_WRONLY | O_CREAT, 0666));
                ::chmod(m_log.c_str(), 0666);
                if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
                    ::_exit(126);
            }
            std::string const port = std::to_string(m_port);
            ::execl(CMDPROVIDER_PATH, CMDPROVIDER_PATH, "--port", port.c_str(), "--log",
                    m_log.c_str(), "--script", script.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        char ready[6] = {};
        EXPECT_EQ(::read(out[0], ready, 6), 6);
        ::close(out[0]);
    }
    ~Provider() {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    int Port() const { return m_port; }
    std::string Log() const { return Slurp(m_log); }

private:
    int m_port;
    std::string m_log;
    pid_t m_pid = -1;
};

// Runs `body` in a child whose controlling terminal is a pseudo-terminal of
// the test's own; `typed` answers each password prompt in turn. The child's
// exit code (0: every check held) and what reached the terminal.
struct TerminalRun {
    int code = -1;
    std::string screen;
    pid_t pid = -1;
};

TerminalRun OnTerminal(std::function<int()> body, std::vector<std::string> typed) {
    TerminalRun run;
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return run;
    run.pid = fork();
    if (run.pid == 0) {
        close(master);
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        for (int fd = 0; fd < 3; ++fd)
            dup2(slave, fd);
        int code = 99;
        try {
            code = body();
        } catch (CQZGException const& e) {
            fprintf(stderr, "exception %s\n", e.GetMessage().c_str());
            code = 98;
        }
        _exit(code);
    }
    close(slave);
    size_t answered = 0;
    for (;;) {
        pollfd wait{master, POLLIN, 0};
        if (poll(&wait, 1, 20000) <= 0)
            break;
        char chunk[512];
        ssize_t const got = read(master, chunk, sizeof chunk);
        if (got <= 0)
            break;
        run.screen.append(chunk, static_cast<size_t>(got));
        size_t prompts = 0;
        for (size_t at = run.screen.find("Vault password: "); at != std::string::npos;
             at = run.screen.find("Vault password: ", at + 1))
            ++prompts;
        if (prompts > answered && answered < typed.size()) {
            std::string const line = typed[answered++];
            if (write(master, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                break;
        }
    }
    int status = 0;
    waitpid(run.pid, &status, 0);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    close(master);
    return run;
}

std::unique_ptr<CKWDExecCmdRequest> ListRequest(char const* password = nullptr) {
    CKWDSecretMap options;
    options[MuscleString("u")] = destructablestring("root");
    if (password != nullptr)
        options[MuscleString("p")] = destructablestring(password);
    return std::make_unique<CKWDExecCmdRequest>(CKWDMapList{}, MuscleString(""), CKWDStringList{},
                                                options, CKWDStringMap{}, CKWDStringList{},
                                                CKWDExecCmdRequest::RUX_REQUEST_LIST_ACLS);
}

#define CHECK(n, condition) \
    if (!(condition))       \
    return (n)

// Whether this host has the locale `name`.
bool HasLocale(char const* name) {
    locale_t const locale = newlocale(LC_ALL_MASK, name, nullptr);
    if (locale != nullptr)
        freelocale(locale);
    return locale != nullptr;
}

int CountOf(std::string const& text, std::string const& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(CRUXRequestMgrTest, PasswordDemandPromptsWithoutEchoAndResendsWithTheTypedPassword) {
    Folder folder;
    Provider provider("error123,acls", folder);
    int const port = provider.Port();
    std::string const dir = folder.Path();
    TerminalRun const run = OnTerminal(
        [port, &dir] {
            setenv("ZEL_TEMP_FOLDER", dir.c_str(), 1);
            CRUXRequestMgr manager;
            manager.Init(Stringic("uuid-1"), port, 10, false, true);
            manager.GetUnixTerminal()->SetTerminalProperties();
            auto request = ListRequest("from-command-line");
            std::unique_ptr<CKWDResponseBase> answer(
                manager.ManageClientServerDialog(request.get(), 2));
            CHECK(1, answer != nullptr);
            CHECK(2, std::string(answer->GetMessageElementType().Cstr()) == "ListACLsResponse");
            CKWDSecretMap const options = request->GetDaxsuOptionsMap();
            CHECK(3, std::string(options.at(MuscleString("p")).Cstr()) == "Typed-S3cret");
            // The lock file of the connection's port is gone after the dialogue.
            std::string const lock =
                dir + "/RUX" + std::to_string(manager.GetTcpClient()->GetSourcePort());
            struct stat status {};
            CHECK(4, lstat(lock.c_str(), &status) != 0);
            manager.GetUnixTerminal()->RevertTerminalProperties();
            manager.Terminate();
            return 0;
        },
        {"Typed-S3cret\r\n"});
    EXPECT_EQ(run.code, 0) << run.screen;
    EXPECT_NE(
        run.screen.find("Vault password is required in order to continue.\r\nVault password: "),
        std::string::npos)
        << run.screen;
    EXPECT_EQ(run.screen.find("Typed-S3cret"), std::string::npos) << "echoed: " << run.screen;
    std::string const log = provider.Log();
    EXPECT_EQ(CountOf(log, "request type=3"), 2) << log;
    EXPECT_NE(log.find("lock mode=600 regular writer=" + std::to_string(run.pid)),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("S3cret"), std::string::npos) << log;
}

// The Vault password typed at the prompt is read in the encoding the
// manager was given (the front end's: the environment's locale's) and sent
// as its UTF-8 form; one that is not valid text of it is refused (077E),
// never sent changed, nor shown. Without one (the command guard), it is
// read as UTF-8 whatever the locale.
TEST(CRUXRequestMgrTest, TheTypedPasswordIsReadInTheEncodingGivenOrRefused) {
    std::string const refused =
        "RUXC077E The Vault password typed at the prompt cannot be sent to the "
        "privileged-command provider: ";
    struct Case {
        char const* locale;
        bool environments;  // the manager given the environment locale's encoding
        char const* typed;
        std::string expected;  // what the child reports on standard error
        int requests;
    } const cases[] = {
        {"en_US", true, "S\xE9t\n", "sent S\xC3\xA9t", 2},
        {"C", true, "S\xC3\xA9t\n", "sent S\xC3\xA9t", 2},
        {"C", true, "S\xE9t\n", refused + "its bytes are not UTF-8 text", 1},
        {"en_US", false, "S\xE9t\n", refused + "its bytes are not UTF-8 text", 1},
        {"en_US", false, "S\xC3\xA9t\n", "sent S\xC3\xA9t", 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.expected);
        if (!HasLocale(c.locale)) {
            ADD_FAILURE() << "machine fact: no " << c.locale << " locale";
            continue;
        }
        Folder folder;
        Provider provider("error123,acls", folder);
        int const port = provider.Port();
        std::string const dir = folder.Path();
        TerminalRun const run = OnTerminal(
            [port, &dir, &c] {
                setenv("ZEL_TEMP_FOLDER", dir.c_str(), 1);
                setenv("LC_ALL", c.locale, 1);
                CRUXRequestMgr manager;
                manager.Init(Stringic("uuid-5"), port, 10, false, true);
                if (c.environments)
                    manager.SetVaultTextEncoding(QRLNEnvironmentEncoding());
                auto request = ListRequest();
                try {
                    delete manager.ManageClientServerDialog(request.get(), 2);
                    fprintf(stderr, "sent %s\n",
                            request->GetDaxsuOptionsMap().at(MuscleString("p")).Cstr());
                } catch (CQZGException const& e) {
                    fprintf(stderr, "exception %s\n", e.GetMessage().c_str());
                }
                manager.GetUnixTerminal()->RevertTerminalProperties();
                return 0;
            },
            {c.typed});
        EXPECT_EQ(run.code, 0) << run.screen;
        EXPECT_NE(run.screen.find(c.expected), std::string::npos) << run.screen;
        EXPECT_EQ(CountOf(provider.Log(), "request type=3"), c.requests) << provider.Log();
    }
}

TEST(CRUXRequestMgrTest, DialogueOutcomes) {
    struct Case {
        char const* script;
        std::vector<std::string> typed;
        char const* expected;  // what the child reports on standard error
        int prompts;
        int requests;
    } const cases[] = {
        {"error123,error123", {"a\n", "b\n"}, "null", 2, 2},
        {"error", {}, "exception Refused by the test provider", 0, 1},
        {"unexpected", {}, "RUXC034E Server response type PasswordResponse is invalid", 0, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.script);
        Folder folder;
        Provider provider(c.script, folder);
        int const port = provider.Port();
        std::string const dir = folder.Path();
        TerminalRun const run = OnTerminal(
            [port, &dir] {
                setenv("ZEL_TEMP_FOLDER", dir.c_str(), 1);
                CRUXRequestMgr manager;
                manager.Init(Stringic("uuid-2"), port, 10, false, true);
                auto request = ListRequest();
                int lockPort = -1;
                try {
                    std::unique_ptr<CKWDResponseBase> answer(
                        manager.ManageClientServerDialog(request.get(), 2));
                    lockPort = manager.GetTcpClient()->GetSourcePort();
                    fprintf(stderr, "%s\n", answer ? "answer" : "null");
                } catch (CQZGException const& e) {
                    lockPort = manager.GetTcpClient()->GetSourcePort();
                    fprintf(stderr, "exception %s\n", e.GetMessage().c_str());
                }
                struct stat status {};
                CHECK(1, lstat((dir + "/RUX" + std::to_string(lockPort)).c_str(), &status) != 0);
                manager.GetUnixTerminal()->RevertTerminalProperties();
                return 0;
            },
            c.typed);
        EXPECT_EQ(run.code, 0) << run.screen;
        EXPECT_NE(run.screen.find(c.expected), std::string::npos) << run.screen;
        EXPECT_EQ(CountOf(run.screen, "Vault password: "), c.prompts) << run.screen;
        EXPECT_EQ(CountOf(provider.Log(), "request type=3"), c.requests) << provider.Log();
    }
}

TEST(CRUXRequestMgrTest, WithoutATerminalThePasswordDemandFails) {
    Folder folder;
    Provider provider("error123", folder);
    int const port = provider.Port();
    std::string const dir = folder.Path();
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    pid_t const pid = fork();
    if (pid == 0) {
        setsid();  // no controlling terminal
        setenv("ZEL_TEMP_FOLDER", dir.c_str(), 1);
        CRUXRequestMgr manager;
        manager.Init(Stringic("uuid-3"), port, 10, false, true);
        std::string text = "no exception";
        try {
            auto request = ListRequest();
            delete manager.ManageClientServerDialog(request.get(), 2);
        } catch (CRUXInternalException const& e) {
            text = e.GetMessage() + " codeEx " + std::to_string(e.GetCodeEx());
        }
        if (write(err[1], text.data(), text.size()) < 0)
            _exit(2);
        _exit(0);
    }
    close(err[1]);
    char text[512] = {};
    ASSERT_GT(read(err[0], text, sizeof text - 1), 0);
    waitpid(pid, nullptr, 0);
    EXPECT_NE(std::string(text).find(
                  "RUXC069E Failed to get an active terminal to read the Vault password. Error 9 "
                  "codeEx 9"),
              std::string::npos)
        << text;
}

TEST(CRUXRequestMgrTest, AProviderOfAnotherUserIsRefusedBeforeAnythingIsSent) {
    if (geteuid() != 0) {
        char const* ci = getenv("CI");
        ASSERT_FALSE(ci != nullptr && std::string(ci) == "true") << "CI runs as root";
        GTEST_SKIP() << "needs root to run the provider as another user";
    }
    Folder folder;
    Provider provider("acls", folder, 65534);
    int const port = provider.Port();
    std::string const dir = folder.Path();
    TerminalRun const run = OnTerminal(
        [port, &dir] {
            setenv("ZEL_TEMP_FOLDER", dir.c_str(), 1);
            unsetenv("ZEL_PROVIDER_UID");
            CRUXRequestMgr manager;
            manager.Init(Stringic("uuid-4"), port, 10, false, true);
            auto request = ListRequest("S3cret");
            try {
                delete manager.ManageClientServerDialog(request.get(), 2);
            } catch (CQZGException const& e) {
                fprintf(stderr, "exception %s\n", e.GetMessage().c_str());
                return 0;
            }
            return 1;
        },
        {});
    EXPECT_EQ(run.code, 0) << run.screen;
    EXPECT_NE(run.screen.find("024E"), std::string::npos) << run.screen;
    EXPECT_NE(run.screen.find("65534"), std::string::npos) << run.screen;
    EXPECT_EQ(provider.Log().find("request"), std::string::npos) << provider.Log();
}

std::vector<std::string> g_records;
void Capture(CQZGLogMessageInfo& record) {
    g_records.push_back(record.GetLogMessage());
}

TEST(CRUXRequestMgrTest, MapInsertionsKeepTheFirstValueAndMaskSecrets) {
    std::map<unsigned int, unsigned int> map = {{CRUXClientLogger::LOG_CATEGORY_TRACE, 8}};
    CRUXClientLogger::Instance()->InitLogger(Capture, map, "", "");
    g_records.clear();
    CKWDStringMap info;
    CRUXRequestMgr::AddValueToMap(info, MuscleString("DAXSU_TTY"), MuscleString("/dev/pts/1"),
                                  false);
    CRUXRequestMgr::AddValueToMap(info, MuscleString("daxsu_tty"), MuscleString("other"), false);
    EXPECT_EQ(info.size(), 1u);
    EXPECT_STREQ(info.begin()->second.Cstr(), "/dev/pts/1");
    CKWDSecretMap options;
    CRUXRequestMgr::AddValueToMap(options, MuscleString("p"), MuscleString("S3cret"), true);
    CRUXRequestMgr::AddValueToMap(options, MuscleString("P"), MuscleString("x"), false);
    EXPECT_EQ(options.size(), 2u);  // the options compare exactly
    CRUXClientLogger::Instance()->ResetLogger();
    ASSERT_EQ(g_records.size(), 4u);
    EXPECT_EQ(g_records[0],
              "020I Key [DAXSU_TTY] with value [/dev/pts/1] was successfully inserted into map");
    EXPECT_EQ(g_records[1], "022I Key daxsu_tty already exists in map. Map will not be updated.");
    EXPECT_EQ(g_records[2], "021I Key [p] with value [****] was successfully inserted into map");
    for (std::string const& record : g_records)
        EXPECT_EQ(record.find("S3cret"), std::string::npos);
    EXPECT_STREQ(CRUXRequestMgr::ULToStr(18446744073709551615ul).Cstr(), "18446744073709551615");
}

TEST(CRUXRequestMgrTest, InitRefusesATemporaryFolderNameAtTheLimit) {
    long const pathMax = pathconf("/", _PC_PATH_MAX);
    long const limit = (pathMax > 0 ? pathMax : 4096) - 50;
    pid_t const pid = fork();
    if (pid == 0) {
        setenv("ZEL_TEMP_FOLDER", std::string(static_cast<size_t>(limit), 'a').c_str(), 1);
        CRUXRequestMgr manager;
        try {
            manager.Init(Stringic("u"), 1, 1, true, false);
            _exit(1);
        } catch (CRUXDSInitializationException const& e) {
            if (e.GetMessage().find("070E Environment variable [ZEL_TEMP_FOLDER] is larger") ==
                std::string::npos)
                _exit(2);
        }
        if (manager.IsInitialized())
            _exit(3);
        setenv("ZEL_TEMP_FOLDER", std::string(static_cast<size_t>(limit - 1), 'a').c_str(), 1);
        manager.Init(Stringic("u"), 1, 1, true, false);
        _exit(manager.IsInitialized() ? 0 : 4);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(CRUXRequestMgrTest, InformationMapNamesTerminalSessionAndFolder) {
    pid_t const pid = fork();
    if (pid == 0) {
        setsid();
        int const null = open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd)
            dup2(null, fd);
        CRUXRequestMgr manager;
        manager.Init(Stringic("uuid-5"), 1, 1, true, true);
        CKWDStringMap info;
        manager.CreateInformationMapInternal(info);
        char cwd[PATH_MAX] = {};
        if (getcwd(cwd, sizeof cwd) == nullptr)
            _exit(1);
        bool const ok = std::string(info.at(Stringic("DAXSU_TTY")).Cstr()) == "tty_unknown" &&
                        std::string(info.at(Stringic("DAXSU_UUID")).Cstr()) == "uuid-5" &&
                        std::string(info.at(Stringic("DAXSU_CURRENT_DIR")).Cstr()) == cwd;
        _exit(ok ? 0 : 2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
