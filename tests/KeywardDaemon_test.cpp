// The daemon `keyward` as a real process over the test Vault (the road of
// KeywardRoadFixture.h): its command line, a CONSOLE start and what a failed
// start reports, its system-log records, and the framing of requests on its
// socket as a raw client speaks it (hand-written message texts sealed by the
// cryptography library itself, no client code of this system).

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KeywardRawClient.h"
#include "KeywardRoadFixture.h"

namespace {

using namespace keyward_road;
using namespace keyward_raw;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

constexpr char kUsage[] = "Use: keyward -mode {SERVICE, CONSOLE}\n";
constexpr char kDefaultBasicFile[] = "/etc/opt/TOLXzel/conf/basic_keyward.conf";

// A socket that holds 127.0.0.1:`port` (listening) for its life.
class PortHolder {
public:
    explicit PortHolder(int port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        m_held = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(m_fd, 1) == 0;
    }
    ~PortHolder() { ::close(m_fd); }
    bool Held() const { return m_held; }

private:
    int m_fd;
    bool m_held = false;
};

// The lines of /proc/net/<table> of sockets that listen on `port`, as
// "address:port" in the table's hex form.
std::vector<std::string> Listeners(char const* table, int port) {
    char hexPort[8];
    std::snprintf(hexPort, sizeof hexPort, ":%04X", static_cast<unsigned>(port));
    std::vector<std::string> found;
    for (std::string const& line : SystemTempFolder::Lines(std::string("/proc/net/") + table)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == hexPort)
            found.push_back(local);
    }
    return found;
}

// --- the command line and the start ---------------------------------------

TEST(KeywardProgram, TheCommandLineIsParsedBeforeAnythingStarts) {
    struct Case {
        std::vector<std::string> args;
        std::string output;  // the whole output
        int status;
    } const cases[] = {
        {{"-?"}, kUsage, 0},
        {{},
         "KWDKW121E Failed to parse command (CLP009S: Mandatory parameter \"Run Mode\" (-mode) is "
         "missing)",
         99},
        {{"-mode", "daemon"}, "KWDKW121E Failed to parse command (Mode parameter is invalid)", 99},
    };
    for (Case const& c : cases) {
        Road road(-1);
        road.LaunchDaemon({.args = c.args});
        EXPECT_EQ(c.status, road.Wait()) << c.output;
        EXPECT_EQ(c.output, road.Output());
    }
}

// Started by hand on a terminal (CONSOLE mode), the daemon shows its
// console lines there as it writes them to KWDConsole.log, from the first
// to its last; no password reaches the terminal. (Output taken into a file,
// as the other tests take it, stays without them.)
TEST(KeywardProgram, OnATerminalTheConsoleLinesAreShownThere) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::string const program = Bin("keyward");
    std::string const conf = road.Conf();
    pid_t const pid = ::fork();
    if (pid == 0) {
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        for (int fd = 0; fd < 3; ++fd)
            ::dup2(slave, fd);
        rlimit const noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::execl(program.c_str(), program.c_str(), "-mode", "CONSOLE", "-conffolder", conf.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(slave);
    std::string screen;
    // Reads what reaches the terminal until `until` is on it, the daemon
    // ended (the terminal closed) or a minute passed.
    auto const read = [&](char const* until) {
        auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (screen.find(until) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char buffer[4096];
            ssize_t const n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            screen.append(buffer, static_cast<std::size_t>(n));
        }
    };
    read("035I");
    EXPECT_THAT(screen, HasSubstr("KWDKW035I Keyward [Prov1] on machine ["));
    EXPECT_EQ("S3cr3t,alice", road.Command().out);
    ::kill(pid, SIGTERM);
    read("036I");
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(master);
    EXPECT_THAT(screen, HasSubstr("036I Keyward has been normally terminated"));
    std::string const console = road.Log("KWDConsole.log");
    // Every console line of the run, in its order, as the file has it.
    std::istringstream lines(console);
    std::size_t at = 0;
    for (std::string line; std::getline(lines, line);) {
        std::size_t const found = screen.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << "\n" << screen;
        if (found != std::string::npos)
            at = found + line.size();
    }
    EXPECT_THAT(screen, Not(HasSubstr("S3cr3t")));
    EXPECT_THAT(screen, Not(HasSubstr("Prov1Secret")));
}

TEST(KeywardProgram, ServiceModeRefusesAnOrdinaryUser) {
    Road road(-1);
    // Root runs it as the unprivileged "nobody" id; anyone else as itself.
    road.LaunchDaemon(
        {.args = std::vector<std::string>{"-mode", "SERVICE", "-conffolder", road.Conf()},
         .runAs = ::geteuid() == 0 ? 65534 : -1});
    EXPECT_EQ(99, road.Wait());
    EXPECT_EQ("OWBDAE01S Daemon must be started by root user.\n", road.Output());
}

TEST(KeywardStartup, AConsoleStartListensOnLoopbackOnlyOnceItsStartUpIsComplete) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    // A client that keeps trying from before the start: when it first gets
    // in, the start-up is done (its last steps are in the logs) and 035I,
    // its next line, follows.
    std::atomic<bool> connected{false};
    std::atomic<bool> giveUp{false};
    std::string logsWhenConnected;
    std::thread prober([&] {
        while (!giveUp.load()) {
            int const fd = Connect(road.Port());
            if (fd >= 0) {
                logsWhenConnected = road.Log("KWDConsole.log") + road.Log("KWDTrace.log");
                ::close(fd);
                connected.store(true);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    // The mode is matched without regard to case.
    road.LaunchDaemon(
        {.args = std::vector<std::string>{"-mode", "console", "-conffolder", road.Conf()}});
    bool const up = road.WaitForDaemon(&error);
    for (int i = 0; i < 300 && up && !connected.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    giveUp.store(true);
    prober.join();
    ASSERT_TRUE(up) << error;
    ASSERT_TRUE(connected.load());
    for (char const* done : {"KWDKW258I Supported addresses for this provider",
                             "Applications thread pool is initialized",
                             "KWDKW144I Configuration management operation ended successfully"})
        EXPECT_THAT(logsWhenConnected, HasSubstr(done));

    std::string const console = road.Log("KWDConsole.log");
    size_t const hosts = console.find("KWDKW258I Supported addresses for this provider [");
    std::smatch line;
    ASSERT_TRUE(std::regex_search(
        console, line,
        std::regex("KWDKW035I Keyward \\[Prov1\\] on machine \\[[^\\]\\[]+\\] version "
                   "\\[9\\.80\\.0\\.94\\] is up \\[ZEL mode\\] and working with Vault "
                   "\\[127\\.0\\.0\\.1\\]\n")))
        << console;
    EXPECT_LT(hosts, static_cast<size_t>(line.position(0))) << console;
    // Bound to 127.0.0.1 alone: no listener on any other address or on IPv6.
    std::vector<std::string> const listeners = Listeners("tcp", road.Port());
    ASSERT_EQ(1u, listeners.size());
    EXPECT_THAT(listeners[0], StartsWith("0100007F:"));
    EXPECT_TRUE(Listeners("tcp6", road.Port()).empty());
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

TEST(KeywardStartup, AFailedStartEndsWith99AndSaysWhy) {
    struct Case {
        char const* what;
        // After Prepare: changes the files, may give other arguments.
        std::function<void(Road&, std::optional<std::vector<std::string>>&)> arrange;
        std::function<std::string(Road const&)> reason;
        // Whether the console log exists by then and holds the reason as
        // well; standard error has it in every case.
        bool inConsoleLog = false;
        bool takePort = false;
    } const cases[] = {
        {"the basic file lacks the DAX keys",
         [](Road& road, auto&) {
             road.Folder().Write(
                 "conf/basic_keyward.conf",
                 std::regex_replace(road.BasicFile(), std::regex("DAX[A-Za-z]+=[^\n]*\n"), ""));
         },
         [](Road const&) {
             return std::string(
                 "Section [Main]: Mandatory parameter <DAXConfigurationSafe> is missing");
         }},
        {"-conffolder names a folder without a basic file",
         [](Road& road, auto& args) {
             args = {"-mode", "CONSOLE", "-conffolder", road.Conf() + "/none"};
         },
         [](Road const& road) { return road.Conf() + "/none/basic_keyward.conf"; }},
        {"-conffolder without a value keeps the default folder",
         [](Road&, auto& args) {
             args = {"-mode", "CONSOLE", "-conffolder"};
         },
         [](Road const&) { return std::string(kDefaultBasicFile); }},
        {"the Vault file is missing",
         [](Road& road, auto&) { std::filesystem::remove(road.Conf() + "/Vault.ini"); },
         [](Road const& road) {
             return "038E Vault file of Keyward [" + road.Conf() + "/Vault.ini] is missing";
         }},
        {"the port is taken", nullptr,
         [](Road const&) {
             return std::string(
                 "KWDKW064E TCP Server initialization failed (Error: Failed to bind socket)");
         },
         true, true},
    };
    // Either mode says why on standard error: a service's starting command
    // keeps its standard error until the start's result is known. A
    // service starts in a /run of its own, where no other test's service
    // holds the lock it takes first.
    std::vector<std::string> modes = {"CONSOLE"};
    if (::geteuid() == 0 && MountNamespacePossible())
        modes.push_back("SERVICE");
    for (std::string const& mode : modes)
        for (Case const& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " in " + mode + " mode");
            Road road(-1);
            std::string error;
            ASSERT_TRUE(road.Prepare(&error)) << error;
            std::optional<std::vector<std::string>> args;
            if (c.arrange)
                c.arrange(road, args);
            if (!args)
                args = {"-mode", "CONSOLE", "-conffolder", road.Conf()};
            (*args)[1] = mode;
            if (c.reason(road) == kDefaultBasicFile && std::filesystem::exists(kDefaultBasicFile))
                continue;  // the daemon is installed here: its own files would start it
            PortHolder const holder(c.takePort ? road.Port() : 0);
            ASSERT_TRUE(!c.takePort || holder.Held());
            road.LaunchDaemon({.args = args, .ownRun = mode == "SERVICE"});
            EXPECT_EQ(99, road.Wait());
            std::string const output = road.Output();
            std::string const console = road.Log("KWDConsole.log");
            EXPECT_THAT(output, HasSubstr(c.reason(road)));
            EXPECT_THAT(output, HasSubstr("KWDKW037E Keyward has been terminated. (Diagnostic "
                                          "information: "));
            if (c.inConsoleLog) {
                EXPECT_THAT(console, HasSubstr(c.reason(road)));
                EXPECT_THAT(console, HasSubstr("KWDKW037E Keyward has been terminated."));
            }
            EXPECT_THAT(console + output, Not(HasSubstr("035I")));
        }
}

// What a start could change of a daemon's files: every entry below the
// road's folder by name and inode and, but for the logs (which the running
// daemon writes on), its size and times; the daemon's own output aside.
std::map<std::string, std::string> FilesOf(Road& road) {
    std::map<std::string, std::string> files;
    std::string const root = road.Folder().Path();
    for (auto const& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::string const path = entry.path().string();
        if (path == road.Folder().File("keyward.txt"))
            continue;
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0)
            continue;
        std::string facts = std::to_string(status.st_ino);
        if (path.rfind(road.Logs() + "/", 0) != 0 && !S_ISDIR(status.st_mode))
            facts += " " + std::to_string(status.st_size) + " " +
                     std::to_string(status.st_mtim.tv_sec) + "." +
                     std::to_string(status.st_mtim.tv_nsec) + " " +
                     std::to_string(status.st_ctim.tv_sec) + "." +
                     std::to_string(status.st_ctim.tv_nsec);
        files[path.substr(root.size())] = facts;
    }
    return files;
}

// A second start over a running daemon's configuration ends before it
// touches a file: the logs stay where the running daemon writes them (none
// moved to old/), the credential file keeps its times, and the refusal names
// the running daemon; that daemon goes on serving.
TEST(KeywardStartup, ASecondStartOverARunningDaemonChangesNoneOfItsFiles) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    EXPECT_EQ("S3cr3t,alice", road.Command().out);
    std::map<std::string, std::string> const before = FilesOf(road);
    std::string const console = road.Log("KWDConsole.log");
    ShellRun const second =
        Shell(Bin("keyward") + " -mode CONSOLE -conffolder " + road.Conf() + " </dev/null");
    EXPECT_EQ(99, second.status) << second.out;
    EXPECT_THAT(second.out, HasSubstr("350E Keyward is already running with the logs folder [" +
                                      road.Logs() + "] (process " + std::to_string(road.Pid()) +
                                      "): this start stops before it changes any file of that "
                                      "daemon's"));
    EXPECT_EQ(before, FilesOf(road));
    EXPECT_FALSE(std::filesystem::exists(road.Logs() + "/old") &&
                 !std::filesystem::is_empty(road.Logs() + "/old"));
    EXPECT_THAT(road.Log("KWDConsole.log"), StartsWith(console));
    EXPECT_EQ("S3cr3t,alice", road.Command().out);
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

// --- the system log --------------------------------------------------------

constexpr char kNoNamespace[] =
    "machine fact: the kernel gives the test no mount namespace of its own (no "
    "CAP_SYS_ADMIN), so a real "
    "daemon's \"/dev/log\" cannot be the test's socket; the daemon's logger is checked over a "
    "listener in-process by the daemon's unit tests";

// The "<PRI>" that begins a record: facility and level.
std::string Priority(std::string const& record) {
    return record.substr(0, record.find('>') + 1);
}

TEST(KeywardSystemLog, RecordsCarryTheProductAndThePriorityOfTheCodesLetter) {
    if (!MountNamespacePossible())
        GTEST_SKIP() << kNoNamespace;
    std::regex const identity(" Tolvex ZEL\\[[0-9]+\\]: KWDKW0");
    {
        Road road(-1);
        SystemLogListener log(road.Folder().File("log.sock"));
        std::string error;
        ASSERT_TRUE(road.Prepare(&error)) << error;
        road.LaunchDaemon({.systemLog = log.Path()});
        ASSERT_TRUE(road.WaitForDaemon(&error)) << error;
        std::string const up = log.Find("KWDKW035I Keyward [Prov1] on machine [");
        EXPECT_EQ("<30>", Priority(up)) << up;  // daemon, information
        EXPECT_TRUE(std::regex_search(up, identity)) << up;
        EXPECT_EQ(0, road.Stop());
        std::string const down = log.Find("KWDKW036I Keyward has been normally terminated");
        EXPECT_EQ("<30>", Priority(down)) << down;
        // Trace lines stay in the trace.
        for (std::string const& record : log.Records())
            EXPECT_THAT(record, Not(HasSubstr("033I Starting termination process")));
    }
    struct Failure {
        char const* what;
        std::function<void(Road&, std::optional<std::vector<std::string>>&)> arrange;
        std::function<std::string(Road const&)> text;
    } const failures[] = {
        {"a missing Vault file",
         [](Road& road, auto&) { std::filesystem::remove(road.Conf() + "/Vault.ini"); },
         [](Road const& road) {
             return "KWDKW037E Keyward has been terminated. (Diagnostic information: KWDKW038E "
                    "Vault file of Keyward [" +
                    road.Conf() +
                    "/Vault.ini] is missing (key KeywardVaultFile of basic_keyward.conf), -1)";
         }},
        {"a configuration folder whose name holds per-cent signs",
         [](Road& road, auto& args) {
             args = {"-mode", "CONSOLE", "-conffolder", road.Conf() + "/100%s%d%n"};
         },
         [](Road const& road) { return road.Conf() + "/100%s%d%n/basic_keyward.conf"; }},
    };
    for (Failure const& f : failures) {
        SCOPED_TRACE(f.what);
        Road road(-1);
        SystemLogListener log(road.Folder().File("log.sock"));
        std::string error;
        ASSERT_TRUE(road.Prepare(&error)) << error;
        DaemonLaunch how{.systemLog = log.Path()};
        f.arrange(road, how.args);
        road.LaunchDaemon(how);
        EXPECT_EQ(99, road.Wait());
        std::string const record = log.Find(f.text(road));
        EXPECT_EQ("<27>", Priority(record)) << log.Records().size();  // daemon, error
        EXPECT_TRUE(std::regex_search(record, identity)) << record;
    }
}

// A system log that stops reading (its socket holds ten records): refused
// requests, each with its console and audit records, are still answered; the
// records lost are counted once the log reads again; a stop ends the daemon
// while the log reads nothing.
TEST(KeywardSystemLog, AStalledSystemLogHoldsNeitherRequestsNorTheStop) {
    if (!MountNamespacePossible())
        GTEST_SKIP() << kNoNamespace;
    SystemCryptoLibrary crypto;
    Road road(-1);
    // Declared after the road, so gone first: a daemon that still waits on
    // it after a failure is let go before the road stops it.
    SystemLogListener log(road.Folder().File("log.sock"));
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    road.LaunchDaemon({.systemLog = log.Path()});
    ASSERT_TRUE(road.WaitForDaemon(&error)) << error;
    // This test program is no caller App1's metadata names: each request
    // is refused, audited and shown on the console. The daemon writes a
    // uid's first refusals of a minute in full, so every five requests come
    // from a user of their own, each in a child of that user.
    std::string const request = Message(PasswordRequest("Safe=S1;Folder=Root;Object=o1"));
    uid_t nextUser = 23000;
    auto const refuseSome = [&](int requests) {
        for (int i = 0; i < requests; ++i) {
            uid_t const user = nextUser + static_cast<uid_t>(i / 5);
            pid_t const child = ::fork();
            if (child == 0) {
                if (::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0)
                    ::_exit(2);
                std::string const answer = AnswerElements(Exchange(road.Port(), request, 20));
                ::_exit(answer.find("ErrorResponse") != std::string::npos ? 0 : 1);
            }
            int status = -1;
            ASSERT_EQ(child, ::waitpid(child, &status, 0));
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "request " << i << " not answered (" << status << ")";
        }
        nextUser += static_cast<uid_t>((requests + 4) / 5);
    };
    refuseSome(40);
    if (testing::Test::HasFatalFailure())
        return;
    // A record is given up once it has waited a tenth of a second for the
    // log's room: a fast daemon answers all forty sooner than that.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    log.Records();  // the log reads again
    refuseSome(1);
    std::string const note = log.Find("Writing to the system log works again; ");
    EXPECT_THAT(note, HasSubstr(" records were lost")) << log.Records().size();

    refuseSome(40);
    road.Signal(SIGTERM);
    EXPECT_EQ(0, road.Wait(30)) << "the stop waited on the system log";
}

// --- the stop ---------------------------------------------------------------

// An idle daemon's threads sleep their whole periods (the main loop a
// minute, the periodic jobs theirs); a stop signal wakes them, so the daemon
// ends at once, not at the end of a period.
TEST(KeywardStop, ASignalEndsAnIdleDaemonAtOnce) {
    SystemCryptoLibrary crypto;
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    // Every sleeper is well into its period.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    road.Signal(SIGTERM);
    EXPECT_EQ(0, road.Wait(20));
    EXPECT_THAT(road.Log("KWDConsole.log"), HasSubstr("036I Keyward has been normally terminated"));
}

// --- the socket -------------------------------------------------------------

// A daemon whose connections time out after 2 seconds.
class KeywardSocket : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_road.Start(&error)) << error;
    }
    std::string Trace() const { return m_road.Log("KWDTrace.log"); }

    SystemCryptoLibrary m_crypto;
    Road m_road{-1, "TcpTimeout=2\n"};
};

TEST_F(KeywardSocket, OneRequestOneAnswerAndItsNulThenTheEnd) {
    int const port = m_road.Port();
    // Answered: the answer, its NUL and the end of the stream. This test
    // program is no caller App1's metadata names: the answer is a refusal
    // (which one depends on the processes that started the test and on the
    // Vault).
    Received const answer =
        Exchange(port, Message(PasswordRequest("Safe=S1;Folder=Root;Object=o1")));
    EXPECT_TRUE(answer.closed);
    std::string const elements = AnswerElements(answer);
    EXPECT_EQ(1u, Count(elements, "<Element>")) << elements;
    EXPECT_THAT(elements, HasSubstr("<ElementType>ErrorResponse</ElementType>"));
    EXPECT_THAT(ErrorMessage(elements), StartsWith("KWD")) << elements;

    struct Refused {
        char const* what;
        std::string request;
        std::string error;
    } const refused[] = {
        {"two request elements", Message(PasswordRequest("Safe=S1") + PasswordRequest("Safe=S2")),
         "KWDKW079E Request Message contains more than one message element"},
        {"a response element",
         Message("<Element><ElementType>ErrorResponse</ElementType><ResponseBase><ResponseId>1"
                 "</ResponseId><ErrorResponse><ErrorCode>5</ErrorCode><ErrorMsg>x</ErrorMsg>"
                 "</ErrorResponse></ResponseBase></Element>"),
         "KWDKW082E Request Message does not contain a valid request element"},
        {"a request type without a handler",
         Message("<Element><ElementType>ExecCmdRequest</ElementType><RequestBase>"
                 "<ExecCmdRequest><Command>/bin/true</Command></ExecCmdRequest></RequestBase>"
                 "</Element>"),
         "KWDKW165E The Provider can't serve ExecCmdRequest requests because the user type "
         "doesn't support it"},
    };
    for (Refused const& r : refused) {
        Received const received = Exchange(port, r.request);
        EXPECT_TRUE(received.closed) << r.what;
        std::string const elements = AnswerElements(received);
        EXPECT_EQ(r.error, ErrorMessage(elements)) << r.what << ": " << elements;
        EXPECT_THAT(elements, HasSubstr("<ErrorCode>-1</ErrorCode>")) << r.what;
    }

    // A text that is no message, a header that names no encryption the
    // daemon speaks: answered with the error under the current version's
    // key, as the project's clients read it.
    struct Unread {
        char const* what;
        std::string request;
        char const* error;
    } const unread[] = {
        {"hello", std::string("hello") + std::string(1, '\0'), "KWDPR017E"},
        {"version 501 with information 1", Message(PasswordRequest("Safe=S1"), 501, 1),
         "KWDPR300E"},
    };
    for (Unread const& u : unread) {
        Received const received = Exchange(port, u.request);
        EXPECT_TRUE(received.closed) << u.what;
        EXPECT_THAT(ErrorMessage(AnswerElements(received, true)), HasSubstr(u.error)) << u.what;
    }
    EXPECT_THAT(Trace(), HasSubstr("KWDKW300E Failed to retrieve encryption and decryption "
                                   "information"));
    // It goes on serving; a hang-up and a broken pipe do not stop it either.
    m_road.Signal(SIGHUP);
    m_road.Signal(SIGPIPE);
    EXPECT_THAT(ErrorMessage(AnswerElements(Exchange(
                    port, Message(PasswordRequest("Safe=S1") + PasswordRequest("Safe=S2"))))),
                StartsWith("KWDKW079E"));
    EXPECT_TRUE(m_road.Running());
    EXPECT_EQ(0, m_road.Stop());
}

// A request is read up to 1 MiB of text before its NUL, and not a byte
// more: the same request, padded with blanks after its message, is
// answered one byte below the bound and at it, and closed unanswered one
// byte above it.
TEST_F(KeywardSocket, ARequestIsTakenUpToItsBoundAndNotAByteBeyond) {
    int const port = m_road.Port();
    std::string message = Message(PasswordRequest("Safe=S1;Folder=Root;Object=o1"));
    message.pop_back();  // its NUL
    constexpr size_t kBound = 1024 * 1024;
    struct Case {
        size_t text;  // the bytes before the NUL
        bool answered;
    } const cases[] = {{kBound - 1, true}, {kBound, true}, {kBound + 1, false}};
    for (Case const& c : cases) {
        std::string const request =
            message + std::string(c.text - message.size(), ' ') + std::string(1, '\0');
        Received const received = Exchange(port, request);
        EXPECT_TRUE(received.closed) << c.text;
        EXPECT_EQ(c.answered, !AnswerElements(received).empty())
            << c.text << ": " << received.bytes.size();
        if (!c.answered) {
            EXPECT_EQ("", received.bytes) << c.text;
        }
    }
    EXPECT_THAT(Trace(), HasSubstr("016E Message is longer than the limit of 1048576 bytes."));
    EXPECT_TRUE(m_road.Running());
    EXPECT_EQ(0, m_road.Stop());
}

TEST_F(KeywardSocket, ARequestIsBoundedInSizeAndInTimeAsAWhole) {
    int const port = m_road.Port();
    // Silence: closed after TcpTimeout.
    Received const idle = Exchange(port, "");
    EXPECT_TRUE(idle.closed);
    EXPECT_EQ("", idle.bytes);
    EXPECT_GE(idle.took, std::chrono::milliseconds(1900));
    EXPECT_LT(idle.took, std::chrono::seconds(20));

    // More than the largest request, without its NUL: closed unanswered.
    Received const large = Exchange(port, std::string(1024 * 1024 + 16, '<'));
    EXPECT_TRUE(large.closed);
    EXPECT_EQ("", large.bytes);

    // A byte every 300 ms never leaves the connection silent for TcpTimeout;
    // the request as a whole is cut off all the same.
    int const fd = Connect(port);
    ASSERT_GE(fd, 0);
    auto const start = std::chrono::steady_clock::now();
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        if (::send(fd, "<", 1, MSG_NOSIGNAL) != 1)
            break;
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 300) > 0) {
            char byte;
            closed = ::recv(fd, &byte, 1, 0) <= 0;
        }
    }
    auto const held = std::chrono::steady_clock::now() - start;
    ::close(fd);
    EXPECT_TRUE(closed);
    EXPECT_LT(held, std::chrono::seconds(20));

    std::string const trace = Trace();
    EXPECT_THAT(trace, HasSubstr("312E Failed to handle request. Error: [016E Message is longer "
                                 "than the limit of 1048576 bytes.]."));
    EXPECT_THAT(trace, HasSubstr("312E Failed to handle request. Error: [QZSCU054E Timeout has "
                                 "expired.]."));
    EXPECT_TRUE(m_road.Running());
    EXPECT_EQ(0, m_road.Stop());
}

}  // namespace
