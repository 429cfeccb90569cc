// The daemon as a real process: the command line, the start-up and the
// termination sequence, and the framing of requests on a real socket. The
// daemon runs the program's own entry (KWDMain) in a child process made from
// this test program; the layers that have not landed yet (the configuration
// layer and the Vault session supplier) are stand-ins, and one test handler
// answers "PasswordRequest". The child's system-log records go to a datagram
// socket this test owns.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Keyward/KWDEntry.h"
#include "KeywardProtocol/CKWDEncDecConstKey.h"
#include "KeywardProtocol/CKWDErrorResponse.h"
#include "KeywardProtocol/CKWDExecCmdRequest.h"
#include "KeywardProtocol/CKWDMessage.h"
#include "KeywardProtocol/CKWDPasswordRequest.h"
#include "KeywardProtocol/CKWDPasswordResponse.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGJob.h"
#include "QZCallerFacts/QZFilterChain.h"
#include "QZProviderEngine/CKWDAppJob.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/IQZController.h"
#include "QZProviderEngine/IServiceHandler.h"
#include "QZProviderEngine/QZServiceManager.h"
#include "QZProviderEngine/tests/EngineDoubles.h"
#include "QZProviderEngine/tests/EngineLogCapture.h"
#include "QZProviderEngine/tests/EngineTestSocket.h"
#include "QZXML/CQZXMLLib.h"
#include "QZZELLib/QZZELController.h"
#include "VQOSLib/xsyslogunix.h"
#include "testvault/TestVaultFixture.h"

namespace {

constexpr char kUnit[] = "KeywardDaemon_test";
constexpr int kConstKeyVersion = 720;

// The encryptors a test client of versions up to 720 can speak.
CKWDEncDecBase* TestEncryptors(int version, int info, int /*socket*/) {
    switch (CKWDEncDecBase::SelectEncryptor(version, info)) {
        case CKWDEncDecBase::EKind::kPlain:
            return new CKWDEncDecPlain();
        case CKWDEncDecBase::EKind::kConstKey:
            return new CKWDEncDecConstKey();
        default:
            return nullptr;
    }
}

// Answers a password request with "S3cr3t" and UserName "alice"; a query
// "fail" fails with a message holding a line feed.
class TestPasswordHandler : public IServiceHandler {
public:
    explicit TestPasswordHandler(CKWDRequestBase* request = nullptr) : m_request(request) {}
    Stringic GetServiceName() override { return Stringic("PasswordRequest"); }
    IServiceHandler* CreateHandler(CKWDRequestBase* request, int) override {
        return new TestPasswordHandler(request);
    }
    CKWDResponseBase* HandleRequest() override {
        auto* request = dynamic_cast<CKWDPasswordRequest*>(m_request);
        if (request != nullptr && MuscleString(request->GetPasswordQuery()) == MuscleString("fail"))
            KWD_THROW(CKWDKeywardInternalErrorException, "TestPasswordHandler", -1, "%s",
                      "129E first line\nsecond line");
        return new CKWDPasswordResponse(1, "S3cr3t", 0, "", {{"UserName", "alice"}}, false);
    }

private:
    CKWDRequestBase* m_request;
};

std::string ReadFile(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What came back on one connection until the daemon closed it (or the
// limit passed), and whether it was closed.
using Received = EngineTestReceived;

Received Exchange(int port, std::string const& request, int limitSeconds = 10) {
    return EngineTestExchange(port, request, limitSeconds);
}

// One message of the given elements under a header of version 720 (the
// constant-key encryptor), ended by its NUL.
std::string RequestText(std::vector<CKWDMessageElement*> elements, int version = kConstKeyVersion,
                        int info = 3) {
    CQZXMLLib xml(true);
    CKWDEncDecConstKey encryptor;
    CKWDMessage message;
    message.SetHeader(CKWDHeader(version, info));
    for (CKWDMessageElement* element : elements)
        message.AddMessageElement(element);
    message.SetEncryptorDecryptor(&encryptor);
    return std::string(message.WriteMessageToXmlStr().Cstr()) + std::string(1, '\0');
}

CKWDPasswordRequest* PasswordRequest(char const* query) {
    auto* request = new CKWDPasswordRequest();
    request->AddUpdateApplicationDescriptor("AppID", "App1");
    request->SetPasswordQuery(query);
    return request;
}

// What an answer text (with its NUL) carries.
struct Answer {
    int elements = 0;
    std::string password;  // of a password response
    bool isError = false;
    int errorCode = 0;
    std::string errorMsg;
};

Answer ReadAnswer(Received const& received) {
    Answer answer;
    if (received.bytes.empty() || received.bytes.back() != '\0')
        return answer;
    CQZXMLLib xml(true);
    CKWDEncDecConstKey encryptor;
    CKWDMessage message;
    message.SetEncryptorDecryptor(&encryptor);
    message.LoadMessageFromXmlStr(received.bytes.substr(0, received.bytes.size() - 1).c_str());
    answer.elements = static_cast<int>(message.GetMessageElementsList().size());
    for (auto const& element : message.GetMessageElementsList()) {
        if (auto* password = dynamic_cast<CKWDPasswordResponse*>(element.get()))
            answer.password = password->GetPasswordContent().Cstr();
        if (auto* error = dynamic_cast<CKWDErrorResponse*>(element.get())) {
            answer.isError = true;
            answer.errorCode = error->GetErrorCode();
            answer.errorMsg = error->GetErrorMsg().Cstr();
        }
    }
    return answer;
}

// A datagram socket in place of the system log's.
class SyslogListener {
public:
    explicit SyslogListener(std::string path) : m_path(std::move(path)) {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", m_path.c_str());
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ~SyslogListener() {
        ::close(m_fd);
        ::unlink(m_path.c_str());
    }
    std::vector<std::string> const& Records() {
        // The records go out through the system log's writer thread.
        EXPECT_TRUE(XSysLogFlush(10000));
        char buffer[8192];
        for (;;) {
            ssize_t const n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0)
                break;
            m_records.emplace_back(buffer, static_cast<size_t>(n));
        }
        return m_records;
    }
    // The record that holds `text`, "" when none does.
    std::string Find(std::string const& text) {
        for (std::string const& record : Records())
            if (record.find(text) != std::string::npos)
                return record;
        return "";
    }
    std::string const& Path() const { return m_path; }

private:
    std::string m_path;
    int m_fd = -1;
    std::vector<std::string> m_records;
};

std::string Priority(int facilityAndLevel) {
    return "<" + std::to_string(facilityAndLevel) + ">";
}

constexpr char kChildDirVariable[] = "KWD_TEST_DAEMON_DIR";

// A long-running job that fails half a second into the run phase with an
// exception it does not handle.
class FailingJob : public CQZGJob {
public:
    void Execute() override {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        throw std::runtime_error("the job broke");
    }
};

// A controller that adds the failing job when it starts.
class FailingJobController : public IQZController {
public:
    void Prepare() override {}
    void Start() override { CKWDKeyward::GetInstance()->AddLongRunningJob(&m_job); }
    void Stop() override {}

private:
    FailingJob m_job;
};

// One daemon process over a private configuration folder.
class DaemonProcess {
public:
    DaemonProcess() {
        char pattern[] = "/tmp/kwd-daemon-XXXXXX";
        m_dir = ::mkdtemp(pattern);
        m_syslog = std::make_unique<SyslogListener>(m_dir + "/log.sock");
        m_port = TestVaultFreePort();
    }
    ~DaemonProcess() {
        Kill();
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    // Writes the folder's files; `vaultFile` false leaves the Vault file out.
    // `extra` lines are appended to the basic file's section.
    void WriteFiles(bool vaultFile = true, std::string const& extra = "") {
        std::ofstream(m_dir + "/basic_keyward.conf")
            << "# the daemon's basic settings\n[Main]\n"
            << "KeywardVaultFile=" << m_dir << "/Vault.ini\n"
            << "KeywardCredFile=" << m_dir << "/prov.cred\n"
            << "KeywardParmsSafe=KeywardConf\nKeywardVaultParmsFolder=Root\n"
            << "KeywardVaultParmsFile=main_keyward.conf\n"
            << "LogsFolder=" << m_dir << "/Logs\n"
            << "TempFolder=" << m_dir << "/Temp\n"
            << "LocalParmsFileFolder=" << m_dir << "/Local\n"
            << "DAXConfigurationSafe=DAXConf\nDAXConfigurationFolder=Root\n"
            << "DAXPVConfigurationFileName=pv.xml\nDAXPoliciesConfigurationFileName=policies.xml\n"
            << "InitialTraceLevels=2\n"
            << extra;
        if (vaultFile)
            std::ofstream(m_dir + "/Vault.ini") << "VAULT=test\n";
        std::ofstream(m_dir + "/prov.cred") << "Username=Prov1\n";
    }

    // Starts the child with these arguments after the program name.
    void Start(std::vector<std::string> args, int tcpTimeout = 30, bool dropRoot = false,
               bool failLogoff = false, bool failingJob = false) {
        m_pid = ::fork();
        if (m_pid == 0) {
            int const out = ::open((m_dir + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, 1);
            std::string joined;
            for (std::string const& arg : args)
                joined += arg + '\n';
            ::setenv(kChildDirVariable, m_dir.c_str(), 1);
            ::setenv("KWD_TEST_DAEMON_ARGS", joined.c_str(), 1);
            ::setenv("KWD_TEST_DAEMON_PORT", std::to_string(m_port).c_str(), 1);
            ::setenv("KWD_TEST_DAEMON_TIMEOUT", std::to_string(tcpTimeout).c_str(), 1);
            if (failLogoff)
                ::setenv("KWD_TEST_DAEMON_FAIL_LOGOFF", "1", 1);
            if (failingJob)
                ::setenv("KWD_TEST_DAEMON_FAILING_JOB", "1", 1);
            if (!m_hosts.empty())
                ::setenv("KWD_TEST_DAEMON_HOSTS", m_hosts.c_str(), 1);
            if (dropRoot && ::geteuid() == 0) {
                if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                    ::_exit(120);
            }
            ::execl("/proc/self/exe", "Keyward_tests",
                    "--gtest_filter=KeywardDaemonChild.DISABLED_Runs",
                    "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
            ::_exit(121);
        }
    }

    // Waits for `text` in a log file of the daemon; false when the child
    // ended or the time ran out first.
    bool WaitForLog(std::string const& file, std::string const& text, int seconds = 20) {
        auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (Log(file).find(text) != std::string::npos)
                return true;
            if (m_pid > 0 && ::waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
                m_pid = -1;
                return Log(file).find(text) != std::string::npos;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The exit status, -1 when it did not end within the time.
    int Wait(int seconds = 20) {
        auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (m_pid > 0 && std::chrono::steady_clock::now() < end) {
            if (::waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
                m_pid = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (m_pid > 0)
            return -1;
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : 128 + WTERMSIG(m_status);
    }
    bool Running() { return m_pid > 0 && ::waitpid(m_pid, &m_status, WNOHANG) == 0; }
    void Signal(int signal) {
        if (m_pid > 0)
            ::kill(m_pid, signal);
    }
    void Kill() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &m_status, 0);
            m_pid = -1;
        }
    }

    // ProviderHostNames of the child's configuration, separated by ",".
    void SetHostNames(std::string hosts) { m_hosts = std::move(hosts); }
    std::string Log(std::string const& file) const { return ReadFile(m_dir + "/Logs/" + file); }
    std::string Stdout() const { return ReadFile(m_dir + "/stdout"); }
    std::string const& Dir() const { return m_dir; }
    int Port() const { return m_port; }
    SyslogListener& Syslog() { return *m_syslog; }

private:
    std::string m_dir;
    std::unique_ptr<SyslogListener> m_syslog;
    int m_port = 0;
    pid_t m_pid = -1;
    int m_status = 0;
    std::string m_hosts;
};

// Positions of the texts in `log`, in the order given; false when one is
// missing or out of order.
bool InOrder(std::string const& log, std::vector<std::string> const& texts) {
    size_t at = 0;
    for (std::string const& text : texts) {
        size_t const found = log.find(text, at);
        if (found == std::string::npos)
            return false;
        at = found + text.size();
    }
    return true;
}

}  // namespace

// The daemon side: runs only inside a child started by DaemonProcess
// (disabled in ordinary runs).
TEST(KeywardDaemonChild, DISABLED_Runs) {
    char const* dir = std::getenv(kChildDirVariable);
    ASSERT_NE(nullptr, dir) << "runs only as the daemon child of the other tests";
    XSysLogSetSocketPath((std::string(dir) + "/log.sock").c_str());
    static EngineConfigurationDouble configuration;
    static VaultSupplierDouble supplier;
    configuration.port = std::atoi(std::getenv("KWD_TEST_DAEMON_PORT"));
    configuration.tcpTimeout = std::atoi(std::getenv("KWD_TEST_DAEMON_TIMEOUT"));
    configuration.shutdownTimeoutSec = 5;
    supplier.failDelete = std::getenv("KWD_TEST_DAEMON_FAIL_LOGOFF") != nullptr;
    if (char const* hosts = std::getenv("KWD_TEST_DAEMON_HOSTS")) {
        std::string const list = hosts;
        for (size_t at = 0; at <= list.size();) {
            size_t end = list.find(',', at);
            if (end == std::string::npos)
                end = list.size();
            configuration.hostNames.push_back(Stringic(list.substr(at, end - at).c_str()));
            at = end + 1;
        }
    }
    // A per-cent sign and a conversion in a text that reaches the logs.
    supplier.address = Stringic("vault%s%d.example");
    CKWDKeyward::GetInstance()->SetConfiguration(&configuration);
    CKWDKeyward::GetInstance()->SetSessionSupplier(&supplier);
    CKWDAppJob::SetEncryptorFactory(&TestEncryptors);
    static FailingJobController failing;
    if (std::getenv("KWD_TEST_DAEMON_FAILING_JOB") != nullptr)
        CKWDKeyward::GetInstance()->AddController(&failing);
    // Password requests reach the test handler through the ZEL controller's
    // creator, as the program's own handlers do.
    QZZELHandlerFactories factories;
    factories.m_pCreateAppIDHandler = [](CKWDRequestBase* request) -> IServiceHandler* {
        return new TestPasswordHandler(request);
    };
    QZZELSetHandlerFactories(factories);
    std::vector<std::string> args{"keyward"};
    std::string const joined = std::getenv("KWD_TEST_DAEMON_ARGS");
    for (size_t at = 0; at < joined.size();) {
        size_t const end = joined.find('\n', at);
        args.push_back(joined.substr(at, end - at));
        at = end + 1;
    }
    std::vector<char const*> argv;
    for (std::string const& arg : args)
        argv.push_back(arg.c_str());
    // Standard output from here on is the daemon's alone.
    std::fflush(stdout);
    ::lseek(1, 0, SEEK_SET);
    if (::ftruncate(1, 0) != 0)
        ::_exit(122);
    int const status = KWDMain(static_cast<int>(argv.size()), argv.data());
    std::fflush(stdout);
    // _exit skips the exit handlers, among them the one that gives the
    // system log's queue its time to go out, as the program's own return
    // from main does.
    XSysLogFlush(10000);
    ::_exit(status);
}

TEST(KeywardCommandLine, UsageParseErrorsAndModes) {
    struct Case {
        std::vector<std::string> args;
        std::string output;
        int status;
    } const cases[] = {
        {{"-?"}, "Use: keyward -mode {SERVICE, CONSOLE}\n", 0},
        {{"-mode", "console", "-?"}, "Use: keyward -mode {SERVICE, CONSOLE}\n", 0},
        {{},
         "KWDKW121E Failed to parse command (CLP009S: Mandatory parameter \"Run Mode\" (-mode) is "
         "missing)",
         99},
        {{"-mode", "daemon"}, "KWDKW121E Failed to parse command (Mode parameter is invalid)", 99},
        {{"-mode", "CONSOLE", "-colour"}, "KWDKW121E Failed to parse command (CLP001S", 99},
    };
    for (Case const& c : cases) {
        DaemonProcess daemon;
        daemon.Start(c.args);
        EXPECT_EQ(c.status, daemon.Wait()) << c.output;
        EXPECT_EQ(0u, daemon.Stdout().find(c.output)) << daemon.Stdout();
    }
}

TEST(KeywardCommandLine, ServiceModeRefusesAnOrdinaryUser) {
    DaemonProcess daemon;
    daemon.WriteFiles();
    daemon.Start({"-mode", "SERVICE", "-conffolder", daemon.Dir()}, 30, true);
    EXPECT_EQ(99, daemon.Wait());
    EXPECT_EQ("OWBDAE01S Daemon must be started by root user.\n", daemon.Stdout());
}

// The pid file is rewritten whole (a locked copy renamed over it). A daemon
// killed during that write leaves the copy, which the next write removes;
// a copy whose writer lives (its lock held) and a near-miss name stay.
TEST(KeywardPidFile, AWriteRemovesOnlyTheCopiesWhoseWriterHasEnded) {
    char pattern[] = "/tmp/keyward-pid-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    std::string const folder = pattern;
    std::string const pid = folder + "/keyward.pid";
    auto plant = [](std::string const& path) {
        int const fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        EXPECT_TRUE(fd >= 0 && ::write(fd, "1\n", 2) == 2) << path;
        return fd;
    };
    auto exists = [](std::string const& path) {
        struct stat status {};
        return ::lstat(path.c_str(), &status) == 0;
    };
    ::close(plant(pid + ".Ab3dE9"));
    ::close(plant(pid + ".Ab3dE"));
    int const held = plant(pid + ".heLd00");
    ASSERT_EQ(0, ::flock(held, LOCK_EX));

    KWDWritePidFile(pid.c_str());
    std::ifstream written(pid);
    EXPECT_EQ(std::to_string(::getpid()) + "\n",
              std::string(std::istreambuf_iterator<char>(written), {}));
    EXPECT_FALSE(exists(pid + ".Ab3dE9"));
    EXPECT_TRUE(exists(pid + ".heLd00"));
    EXPECT_TRUE(exists(pid + ".Ab3dE"));
    ::close(held);
    std::filesystem::remove_all(folder);
}

// The guard's marker: written with the port where the walk of filter chains
// loads (a stale one replaced, and no warning), taken away where it does
// not; one that cannot be written is a 387W warning; the daemon's end takes
// it away only while it names the daemon's own port.
TEST(KeywardGuardMarker, WrittenWhereTheWalkLoadsAndRemovedOnlyWhileItNamesThePort) {
    char pattern[] = "/tmp/keyward-marker-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    std::string const folder = pattern;
    std::string const marker = folder + "/keyward.guard";
    auto read = [](std::string const& path) {
        std::ifstream in(path);
        return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string("(none)");
    };
    bool const loads = QZFilterChain::Unavailable().empty();
    EngineLogCapture capture;
    {
        std::ofstream(marker) << "1\n";
        KWDWriteGuardLayMarker(marker.c_str(), 4242);
        EXPECT_EQ(loads ? "4242\n" : "(none)", read(marker));
        EXPECT_TRUE(capture.With("387W").empty());
    }
    if (loads) {
        std::string const unwritable = folder + "/no-such-folder/keyward.guard";
        KWDWriteGuardLayMarker(unwritable.c_str(), 4242);
        EXPECT_EQ(
            1u,
            capture.With("387W Guard lay marker [" + unwritable + "] cannot be written").size());
    }
    struct Case {
        char const* what;
        int port;
        char const* left;
    } const cases[] = {
        {"another start's port", 4243, "4242\n"},
        {"a port that begins the same", 424, "4242\n"},
        {"its own port", 4242, "(none)"},
    };
    for (Case const& c : cases) {
        std::ofstream(marker) << "4242\n";
        KWDRemoveGuardLayMarker(marker.c_str(), c.port);
        EXPECT_EQ(c.left, read(marker)) << c.what;
    }
    std::filesystem::remove_all(folder);
}

TEST(KeywardStartup, FailuresEndWithAStatusOf99AndAreLogged) {
    {
        // No Vault file: 038E (also in the system log), then 037E.
        DaemonProcess daemon;
        daemon.WriteFiles(false);
        daemon.Start({"-mode", "console", "-conffolder", daemon.Dir()});
        EXPECT_EQ(99, daemon.Wait());
        std::string const record = daemon.Syslog().Find("038E Vault file of Keyward [");
        EXPECT_NE(std::string::npos, record.find(Priority(LOG_DAEMON | LOG_ERR))) << record;
        EXPECT_NE(std::string::npos, record.find("Tolvex ZEL[")) << record;
        EXPECT_NE(std::string::npos, record.find("] is missing (key KeywardVaultFile of "
                                                 "basic_keyward.conf)"))
            << record;
        EXPECT_FALSE(daemon.Syslog().Find("KWDKW037E Keyward has been terminated.").empty());
    }
    {
        // The port is taken: 064E with the bind reason.
        DaemonProcess daemon;
        daemon.WriteFiles();
        int const taken = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(daemon.Port()));
        ASSERT_EQ(0, ::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address));
        ::listen(taken, 1);
        daemon.Start({"-mode", "CONSOLE", "-conffolder", daemon.Dir()});
        EXPECT_EQ(99, daemon.Wait());
        ::close(taken);
        EXPECT_NE(
            std::string::npos,
            daemon.Log("KWDConsole.log")
                .find("064E TCP Server initialization failed (Error: Failed to bind socket)"));
        EXPECT_EQ(std::string::npos, daemon.Log("KWDConsole.log").find("036I"));
    }
}

class KeywardRunning : public ::testing::Test {
protected:
    void SetUp() override {
        m_daemon.WriteFiles();
        m_daemon.Start({"-mode", "CONSOLE", "-conffolder", m_daemon.Dir()}, 2);
        ASSERT_TRUE(m_daemon.WaitForLog("KWDConsole.log", "035I"))
            << m_daemon.Log("KWDConsole.log") << m_daemon.Log("KWDTrace.log") << m_daemon.Stdout();
        // The run phase listens right after 035I.
        for (int i = 0, probe = -1; i < 100 && probe < 0; ++i) {
            probe = EngineTestConnect(m_daemon.Port());
            if (probe >= 0)
                ::close(probe);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    DaemonProcess m_daemon;
};

TEST_F(KeywardRunning, ServesFramesAndStopsInOrderOnSigterm) {
    int const port = m_daemon.Port();
    // 035I names the provider, the version, the mode and the Vault address
    // as the supplier gave it, "%" and all.
    EXPECT_NE(std::string::npos,
              m_daemon.Log("KWDConsole.log").find("KWDKW035I Keyward [Prov1] on machine ["));
    EXPECT_NE(std::string::npos,
              m_daemon.Log("KWDConsole.log")
                  .find("version [9.80.0.94] is up [ZEL mode] and working with Vault "
                        "[vault%s%d.example]"));
    std::string const up = m_daemon.Syslog().Find("035I Keyward [Prov1]");
    EXPECT_NE(std::string::npos, up.find(Priority(LOG_DAEMON | LOG_INFO))) << up;
    EXPECT_NE(std::string::npos, up.find(" Tolvex ZEL[")) << up;
    EXPECT_NE(std::string::npos, up.find("[vault%s%d.example]")) << up;
    EXPECT_NE(std::string::npos, m_daemon.Log("KWDConsole.log").find("258I Supported addresses"));
    // The listening socket is bound to the loopback address alone.
    char listening[8];
    std::snprintf(listening, sizeof listening, ":%04X ", static_cast<unsigned>(m_daemon.Port()));
    std::string const tcp = ReadFile("/proc/net/tcp");
    EXPECT_NE(std::string::npos, tcp.find(std::string("0100007F") + listening));
    EXPECT_EQ(std::string::npos, tcp.find(std::string("00000000") + listening));

    // A request and its NUL: one answer, its NUL, then the end of the stream.
    Received answer =
        Exchange(port, RequestText({PasswordRequest("Safe=S1;Folder=Root;Object=o1")}));
    ASSERT_TRUE(answer.closed);
    ASSERT_FALSE(answer.bytes.empty());
    EXPECT_EQ('\0', answer.bytes.back());
    EXPECT_EQ(answer.bytes.size() - 1, answer.bytes.find('\0'));
    Answer const read = ReadAnswer(answer);
    EXPECT_EQ(1, read.elements);
    EXPECT_EQ("S3cr3t", read.password);

    // Answered errors: code -1 and the text on one line.
    struct Refused {
        char const* what;
        std::string request;
        std::string error;
    } const refused[] = {
        {"two requests", RequestText({PasswordRequest("Safe=S1"), PasswordRequest("Safe=S2")}),
         "KWDKW079E Request Message contains more than one message element"},
        {"a response element", RequestText({new CKWDErrorResponse(1, 5, "x")}),
         "KWDKW082E Request Message does not contain a valid request element"},
        {"a type without handler", RequestText({new CKWDExecCmdRequest()}),
         "KWDKW165E The Provider can't serve ExecCmdRequest requests because the user type "
         "doesn't support it"},
        {"a handler failure with a line feed", RequestText({PasswordRequest("fail")}),
         "KWDKW129E first line second line"},
    };
    for (Refused const& r : refused) {
        Answer const read = ReadAnswer(Exchange(port, r.request));
        EXPECT_TRUE(read.isError) << r.what;
        EXPECT_EQ(r.error, read.errorMsg) << r.what;
        EXPECT_EQ(-1, read.errorCode) << r.what;
    }

    // Closed without a byte: no message, a header without a decryptor, when
    // not even the current version has an encryptor (this daemon's speak up
    // to version 720; the program's answers these, ProviderExchange_test).
    struct Unanswered {
        char const* what;
        std::string request;
    } const unanswered[] = {
        {"not a message", std::string("hello") + std::string(1, '\0')},
        {"version 501 with information 1", RequestText({PasswordRequest("Safe=S1")}, 501, 1)},
    };
    for (Unanswered const& u : unanswered) {
        Received const received = Exchange(port, u.request);
        EXPECT_TRUE(received.closed) << u.what;
        EXPECT_EQ("", received.bytes) << u.what;
    }
    EXPECT_NE(std::string::npos,
              m_daemon.Log("KWDTrace.log")
                  .find("KWDKW300E Failed to retrieve encryption and decryption information"));

    // A client that sends nothing is closed after TcpTimeout (2 s here).
    auto const start = std::chrono::steady_clock::now();
    Received const idle = Exchange(port, "", 30);
    auto const waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(idle.closed) << "still open after 30 s";
    EXPECT_EQ("", idle.bytes);
    EXPECT_GE(waited, std::chrono::milliseconds(1500));
    EXPECT_LT(waited, std::chrono::seconds(20));  // a margin a loaded machine keeps
    EXPECT_TRUE(m_daemon.WaitForLog("KWDTrace.log",
                                    "closed a connection that sent nothing within its time-out"));

    // A hang-up and a broken pipe do not stop it; it still serves.
    m_daemon.Signal(SIGHUP);
    m_daemon.Signal(SIGPIPE);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_TRUE(m_daemon.Running());
    EXPECT_TRUE(ReadAnswer(Exchange(port, RequestText({PasswordRequest("fail")}))).isError);

    m_daemon.Signal(SIGTERM);
    EXPECT_EQ(0, m_daemon.Wait());
    EXPECT_TRUE(
        InOrder(m_daemon.Log("KWDTrace.log"),
                {"signal SIGTERM was sent", "075I Tcp server is down",
                 "033I Starting termination process", "041I After terminating KeywardThreadPool",
                 "013I After terminating AppsThreadPool", "034I Ending termination process"}))
        << m_daemon.Log("KWDTrace.log");
    EXPECT_NE(
        std::string::npos,
        m_daemon.Log("KWDConsole.log").find("KWDKW036I Keyward has been normally terminated"));
    EXPECT_FALSE(m_daemon.Syslog().Find("036I Keyward has been normally terminated").empty());
    // The trace-only lines never reach the system log.
    EXPECT_TRUE(m_daemon.Syslog().Find("033I Starting termination process").empty());
}

TEST(KeywardTermination, AFailingLogoffIsLoggedAndTheSequenceGoesOn) {
    DaemonProcess daemon;
    daemon.WriteFiles();
    daemon.Start({"-mode", "CONSOLE", "-conffolder", daemon.Dir()}, 30, false, true);
    ASSERT_TRUE(daemon.WaitForLog("KWDConsole.log", "035I"));
    daemon.Signal(SIGINT);
    EXPECT_EQ(0, daemon.Wait());
    EXPECT_TRUE(InOrder(
        daemon.Log("KWDTrace.log"),
        {"signal SIGINT was sent", "033I Starting termination process",
         "099E Failed to delete Keyward session (Error: ", "034I Ending termination process"}))
        << daemon.Log("KWDTrace.log");
    EXPECT_NE(std::string::npos, daemon.Log("KWDConsole.log").find("036I"));
}

TEST(KeywardTermination, AJobThatFailsStopsTheDaemonWithTheNormalTermination) {
    DaemonProcess daemon;
    daemon.WriteFiles();
    daemon.Start({"-mode", "CONSOLE", "-conffolder", daemon.Dir()}, 30, false, false, true);
    ASSERT_TRUE(daemon.WaitForLog("KWDConsole.log", "035I"));
    EXPECT_EQ(0, daemon.Wait());
    EXPECT_TRUE(InOrder(daemon.Log("KWDTrace.log"),
                        {"OnException was called", "075I Tcp server is down",
                         "033I Starting termination process", "034I Ending termination process"}))
        << daemon.Log("KWDTrace.log");
    EXPECT_NE(std::string::npos,
              daemon.Log("KWDConsole.log").find("036I Keyward has been normally terminated"));
}

TEST(KeywardStartup, BasicFileValuesAreCheckedBeforeTheDaemonComesUp) {
    struct Case {
        char const* extra;
        char const* reported;  // in the system log's 037E record
    } const cases[] = {
        {"RemoteProviderType=Linux\n",
         "370E Failed to read the basic configuration file (Error: Parms file ["},
        {"InitialTraceLevels=6\n", "037E Keyward has been terminated."},
        {"AdvancedFIPSCryptography=Yes\n",
         "375E AdvancedFIPSCryptography is Yes in the basic configuration file, but no FIPS "
         "provider is available: install one or set the key to No"},
    };
    for (Case const& c : cases) {
        DaemonProcess daemon;
        daemon.WriteFiles(true, c.extra);
        daemon.Start({"-mode", "CONSOLE", "-conffolder", daemon.Dir()});
        EXPECT_EQ(99, daemon.Wait()) << c.extra;
        EXPECT_FALSE(daemon.Syslog().Find(c.reported).empty()) << c.extra;
        EXPECT_TRUE(daemon.Syslog().Find("035I").empty()) << c.extra;
    }
}

TEST(KeywardStartup, ConfiguredHostNamesAreTheAddressAndTheHostsList) {
    DaemonProcess daemon;
    daemon.WriteFiles(true, "RemoteProviderType=ISERIES\n");
    daemon.SetHostNames("kwhost1, kwhost2 ");
    daemon.Start({"-mode", "CONSOLE", "-conffolder", daemon.Dir()});
    ASSERT_TRUE(daemon.WaitForLog("KWDConsole.log", "035I"));
    std::string const console = daemon.Log("KWDConsole.log");
    EXPECT_NE(std::string::npos,
              console.find("303I Remote providers from type [ISERIES] are supported"));
    EXPECT_NE(std::string::npos, console.find("258I Supported addresses for this provider "
                                              "[kwhost1; kwhost2 ]"));
    EXPECT_NE(std::string::npos, console.find("on machine [kwhost1] version"));
    // The folders the daemon made: the temp folder for its user alone.
    struct stat status {};
    ASSERT_EQ(0, ::stat((daemon.Dir() + "/Temp").c_str(), &status));
    EXPECT_EQ(0700u, status.st_mode & 07777);
    ASSERT_EQ(0, ::stat((daemon.Dir() + "/Local").c_str(), &status));
    EXPECT_EQ(0750u, status.st_mode & 07777);
    daemon.Signal(SIGTERM);
    EXPECT_EQ(0, daemon.Wait());
}

TEST_F(KeywardRunning, ARequestIsBoundedInSizeAndInTimeAsAWhole) {
    int const port = m_daemon.Port();
    // More than the largest request, without its NUL: closed unanswered.
    Received const large = Exchange(port, std::string(1024 * 1024 + 16, 'a'));
    EXPECT_TRUE(large.closed);
    EXPECT_EQ("", large.bytes);

    // A client that trickles a byte every half second is closed after
    // TcpTimeout (2 s) in all, not after 2 s of silence.
    int const fd = EngineTestConnect(port);
    ASSERT_GE(fd, 0);
    auto const start = std::chrono::steady_clock::now();
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        if (::send(fd, "<", 1, MSG_NOSIGNAL) != 1)
            break;
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 500) > 0) {
            char byte;
            closed = ::recv(fd, &byte, 1, 0) <= 0;
        }
    }
    auto const held = std::chrono::steady_clock::now() - start;
    ::close(fd);
    EXPECT_TRUE(closed) << "a trickle kept it open for 30 s";
    EXPECT_LT(held, std::chrono::seconds(20));  // a margin a loaded machine keeps
    // Both were logged and the daemon still serves.
    std::string const trace = m_daemon.Log("KWDTrace.log");
    EXPECT_NE(std::string::npos,
              trace.find("312E Failed to handle request. Error: [016E Message is longer than the "
                         "limit of 1048576 bytes.]."));
    EXPECT_NE(
        std::string::npos,
        trace.find("312E Failed to handle request. Error: [QZSCU054E Timeout has expired.]."));
    EXPECT_EQ(
        "S3cr3t",
        ReadAnswer(Exchange(port, RequestText({PasswordRequest("Safe=S1;Object=o1")}))).password);
    m_daemon.Signal(SIGTERM);
    EXPECT_EQ(0, m_daemon.Wait());
}
