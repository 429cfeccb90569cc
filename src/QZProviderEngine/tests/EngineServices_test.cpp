// The engine's services around a request: the service manager's registry and
// dispatch, the Vault-connection guard, the log recycling job, the TCP
// server's accept loop and the set-up of a cache from its persistent file.

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KeywardProtocol/CKWDErrorResponse.h"
#include "KeywardProtocol/CKWDMaintenanceRequest.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPool.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPoolSchedulingDisciplines.h"
#include "QZCache/CQZCache.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CKWDLogRecyclingJob.h"
#include "QZProviderEngine/CKWDOMGlobalProviderData.h"
#include "QZProviderEngine/CKWDPersistentStorageFile.h"
#include "QZProviderEngine/CKWDTcpServer.h"
#include "QZProviderEngine/IServiceHandler.h"
#include "QZProviderEngine/QZServiceCommon.h"
#include "QZProviderEngine/QZServiceManager.h"
#include "QZProviderEngine/tests/EngineDoubles.h"
#include "QZProviderEngine/tests/EngineLogCapture.h"
#include "QZProviderEngine/tests/EngineTestFolder.h"
#include "QZProviderEngine/tests/EngineTestPoolServer.h"
#include "QZProviderEngine/tests/EngineTestSocket.h"
// The system tests' descriptor passing (one byte that carries a descriptor).
#include "../../../tests/DescriptorPassing.h"

namespace {

constexpr char kUnit[] = "EngineServices_test";

// A handler of one element type that counts its live objects and fails
// when asked to.
class CountingHandler : public IServiceHandler {
public:
    explicit CountingHandler(char const* name, bool fail = false) : m_name(name), m_fail(fail) {
        ++s_live;
    }
    ~CountingHandler() override { --s_live; }
    Stringic GetServiceName() override { return Stringic(m_name); }
    IServiceHandler* CreateHandler(CKWDRequestBase*, int version) override {
        s_version = version;
        return new CountingHandler(m_name, m_fail);
    }
    CKWDResponseBase* HandleRequest() override {
        if (m_fail)
            KWD_THROW(CKWDKeywardInternalErrorException, "CountingHandler", -1, "%s",
                      "129E handler failed");
        return new CKWDErrorResponse(1, 0, "served");
    }
    static inline int s_live = 0;
    static inline int s_version = 0;

private:
    char const* m_name;
    bool m_fail;
};

TEST(QZServiceManager, FindsHandlersWithoutRegardToCaseAndDeletesEachHandlerObject) {
    EngineLogCapture capture;
    QZServiceManager* manager = QZServiceManager::GetInstance();
    manager->RegisterServiceHandler(new CountingHandler("MaintenanceRequest"));
    EXPECT_EQ(1u,
              capture.With("326I New service handler registered for [MaintenanceRequest].").size());

    // A second registration in another case is refused; the caller keeps it.
    CountingHandler second("maintenancerequest");
    EXPECT_THROW(manager->RegisterServiceHandler(&second), QZServiceAlreadyExistException);
    EXPECT_NE(nullptr, manager->GetServiceHandler("MAINTENANCEREQUEST"));

    int const prototypes = CountingHandler::s_live;
    CKWDMaintenanceRequest request;
    std::unique_ptr<CKWDResponseBase> response(manager->HandleRequest(&request, 720));
    ASSERT_NE(nullptr, response);
    EXPECT_EQ(720, CountingHandler::s_version);
    EXPECT_EQ(prototypes, CountingHandler::s_live);

    // No handler: 165E naming the type.
    try {
        manager->GetServiceHandler("PasswordRequest");
        ADD_FAILURE();
    } catch (QZServiceNotFoundException const& e) {
        EXPECT_NE(std::string::npos,
                  e.GetMessage().find("165E The Provider can't serve PasswordRequest requests "
                                      "because the user type doesn't support it"));
    }
}

TEST(QZServiceManager, AFailingHandlerIsDeletedAndItsExceptionTravelsOn) {
    EngineLogCapture capture;
    QZServiceManager::GetInstance()->RegisterServiceHandler(
        new CountingHandler("PasswordProxyRequest", true), "PasswordProxyRequest");
    int const before = CountingHandler::s_live;
    struct Proxy : CKWDMaintenanceRequest {
        Stringic GetMessageElementType() const override { return Stringic("passwordproxyrequest"); }
    } request;
    try {
        QZServiceManager::GetInstance()->HandleRequest(&request, 980000);
        ADD_FAILURE();
    } catch (CKWDKeywardInternalErrorException const& e) {
        EXPECT_NE(std::string::npos, e.GetMessage().find("129E handler failed"));
    }
    EXPECT_EQ(before, CountingHandler::s_live);
}

TEST(QZServiceCommon, GuardRefusesWhileTheConnectionIsMarkedDownAndCountsFromIndexOne) {
    EngineLogCapture capture;
    VaultSupplierDouble supplier;
    CKWDKeyward::GetInstance()->SetSessionSupplier(&supplier);
    EXPECT_NO_THROW(QZServiceCommon::CheckVaultConnection());
    supplier.connected = false;
    try {
        QZServiceCommon::CheckVaultConnection();
        ADD_FAILURE();
    } catch (CKWDKeywardErrorConnectionToVaultException const& e) {
        EXPECT_NE(std::string::npos,
                  e.GetMessage().find("007E Connection to the Vault has failed (Error: a previous "
                                      "timeout has occurred, Diagnostic Info: 13)"));
    }
    supplier.connected = true;
    EXPECT_NO_THROW(QZServiceCommon::CheckVaultConnection());
    CKWDKeyward::GetInstance()->SetSessionSupplier(nullptr);

    EXPECT_EQ(2, QZServiceCommon::CountCharOccurrences("\x1E"
                                                       "a\x1E"
                                                       "b\x1E",
                                                       '\x1E'));
    EXPECT_EQ(0, QZServiceCommon::CountCharOccurrences("abc", '\x1E'));
}

class LogRecycling : public EngineTestFolder {
protected:
    void SetUp() override {
        EngineTestFolder::SetUp();
        ::mkdir(Path("old").c_str(), 0750);
    }
    // An old log file last modified `days` days (and an hour) ago.
    void Old(std::string const& name, int days, std::string const& content = "line\n") {
        Write(Path("old/" + name), content);
        timeval times[2];
        ::gettimeofday(&times[0], nullptr);
        times[0].tv_sec -= days * 86400L + 3600;
        times[1] = times[0];
        ::utimes(Path("old/" + name).c_str(), times);
    }
    bool Exists(std::string const& name) {
        return ::access(Path("old/" + name).c_str(), F_OK) == 0;
    }
    EngineConfigurationDouble configuration;
};

TEST_F(LogRecycling, DeletesByAgeAndKeepsEverythingForARetentionOfZero) {
    struct Case {
        int oldLogs;
        int oldAudit;
        bool trace31Gone;
        bool trace29Gone;
        bool audit31Gone;
    } const cases[] = {
        {30, 30, true, false, true},
        // 0 or less keeps the audit trail (it would otherwise mean "older than now").
        {30, 0, true, false, false},
        {30, -1, true, false, false},
        // No cleaning at all, audit logs included.
        {0, 30, false, false, false},
    };
    for (Case const& c : cases) {
        Old("KWDTrace.log.2026-11-18__10-00-00.log", 31);
        Old("KWDTrace.log.2026-11-20__10-00-00.log", 29);
        Old("KWDAudit.log.2026-11-18__10-00-00.log", 31);
        ::mkdir(Path("old/KWDAudit.log.folder").c_str(), 0750);
        configuration.oldLogsRetention = c.oldLogs;
        configuration.oldAuditLogsRetention = c.oldAudit;
        CKWDLogRecyclingJob job(Path("old").c_str());
        job.RecycleOnce();
        EXPECT_EQ(c.trace31Gone, !Exists("KWDTrace.log.2026-11-18__10-00-00.log")) << c.oldAudit;
        EXPECT_EQ(c.trace29Gone, !Exists("KWDTrace.log.2026-11-20__10-00-00.log")) << c.oldAudit;
        EXPECT_EQ(c.audit31Gone, !Exists("KWDAudit.log.2026-11-18__10-00-00.log")) << c.oldAudit;
        EXPECT_TRUE(Exists("KWDAudit.log.folder"));
    }
}

// The old audit files stay within OldAuditLogsRetentionOnSizeMB and the
// trace, console and error files together within OldLogsRetentionOnSizeMB:
// the oldest of each go first, whatever their age retention says, and a
// busy trace never takes an audit file with it; a file of another name and
// a folder are left.
TEST_F(LogRecycling, TheAuditFilesAndTheOthersAreEachBoundedInSizeOldestFirst) {
    struct Case {
        int maxMB;
        int auditMB;
        int oldLogs;
        std::vector<std::string> kept;
    } const cases[] = {
        {1, 0, 30, {"KWDAudit.log.1.log", "KWDConsole.log.3.log", "KWDAudit.log.4.log"}},
        // Without age cleaning the size still bounds them.
        {1, 0, 0, {"KWDAudit.log.1.log", "KWDConsole.log.3.log", "KWDAudit.log.4.log"}},
        {2,
         0,
         30,
         {"KWDTrace.log.0.log", "KWDAudit.log.1.log", "KWDTrace.log.2.log", "KWDConsole.log.3.log",
          "KWDAudit.log.4.log"}},
        {0,
         1,
         30,
         {"KWDTrace.log.0.log", "KWDTrace.log.2.log", "KWDConsole.log.3.log",
          "KWDAudit.log.4.log"}},
        {1, 1, 30, {"KWDConsole.log.3.log", "KWDAudit.log.4.log"}},
        // 0: no bound.
        {0,
         0,
         30,
         {"KWDTrace.log.0.log", "KWDAudit.log.1.log", "KWDTrace.log.2.log", "KWDConsole.log.3.log",
          "KWDAudit.log.4.log"}},
    };
    std::string const names[] = {"KWDTrace.log.0.log", "KWDAudit.log.1.log", "KWDTrace.log.2.log",
                                 "KWDConsole.log.3.log", "KWDAudit.log.4.log"};
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.maxMB) + " " + std::to_string(c.auditMB));
        // 600 KB each, the first the oldest.
        for (int i = 0; i < 5; ++i)
            Old(names[i], 5 - i, std::string(600 << 10, 'x'));
        Write(Path("old/notes.txt"), std::string(3 << 20, 'n'));
        configuration.oldLogsRetention = c.oldLogs;
        configuration.oldLogsRetentionOnSizeMB = c.maxMB;
        configuration.oldAuditLogsRetentionOnSizeMB = c.auditMB;
        CKWDLogRecyclingJob job(Path("old").c_str());
        job.RecycleOnce();
        for (std::string const& name : names)
            EXPECT_EQ(std::find(c.kept.begin(), c.kept.end(), name) != c.kept.end(), Exists(name))
                << name;
        EXPECT_TRUE(Exists("notes.txt"));
    }
}

TEST_F(LogRecycling, EveryCycleReadsTheRetentionAfreshWithoutWaitingAnHour) {
    EngineLogCapture capture;
    int cycles = 0;
    CKWDLogRecyclingJob job(Path("old").c_str(), [&](CKWDLogRecyclingJob&) {
        ++cycles;
        // A parameter refresh between two cycles switches cleaning off.
        configuration.oldLogsRetention = 0;
        Old("KWDConsole.log.1.log", 40);
        return cycles < 2;
    });
    Old("KWDConsole.log.0.log", 40);
    job.Execute();
    EXPECT_EQ(2, cycles);
    EXPECT_FALSE(Exists("KWDConsole.log.0.log"));
    EXPECT_TRUE(Exists("KWDConsole.log.1.log"));
    EXPECT_EQ(1u, capture.With("Periodic work job stopped execution").size());
}

// True when the peer closed the connection within the time, without a byte.
// The server ended the connection without writing: an end of stream, or a
// reset when it closed with the client's bytes unread.
bool ClosedWithoutBytes(int fd, int ms) {
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, ms) <= 0)
        return false;
    char byte;
    ssize_t const n = ::recv(fd, &byte, 1, 0);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

TEST(CKWDTcpServer, RefusesUntilItRunsAndClosesWhatThePoolRefusesWithoutStopping) {
    EngineLogCapture capture;
    // A pool without threads refuses every job (QZSTP003E).
    CQZGThreadPool pool(1);
    CKWDTcpServer::Settings settings;
    settings.m_nPort = 0;
    CKWDTcpServer server(settings, &pool);
    server.Init();
    int const port = server.GetBoundPort();
    ASSERT_GT(port, 0);
    // Bound, but not listening before the run phase.
    EXPECT_EQ(-1, EngineTestConnect(port));

    std::thread loop([&] { server.Execute(); });
    int first = -1;
    for (int i = 0; i < 100 && first < 0; ++i) {
        first = EngineTestConnect(port);
        if (first < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(first, 0);
    // A connection becomes a job once its request (up to its NUL) is whole.
    ASSERT_EQ(2, ::send(first, "x", 2, MSG_NOSIGNAL));
    EXPECT_TRUE(ClosedWithoutBytes(first, 3000));
    int const second = EngineTestConnect(port);
    ASSERT_GE(second, 0);
    ASSERT_EQ(2, ::send(second, "x", 2, MSG_NOSIGNAL));
    EXPECT_TRUE(ClosedWithoutBytes(second, 3000));
    ::close(first);
    ::close(second);
    EXPECT_EQ(2u, server.GetAcceptedCount());
    EXPECT_EQ(2u, capture.With("073E Failed to add application job").size());
    EXPECT_FALSE(CKWDKeyward::IsStopFlagSet());

    // A stop ends the loop within about a second.
    auto const start = std::chrono::steady_clock::now();
    server.Stop();
    loop.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::seconds(20));  // not endless; a margin a loaded machine keeps
    EXPECT_EQ(1u, capture.With("075I Tcp server is down").size());
    EXPECT_EQ(-1, EngineTestConnect(port));
}

TEST(CKWDTcpServer, ListenQueuesAClientBeforeTheLoopRunsAndTheLoopAcceptsIt) {
    EngineLogCapture capture;
    CQZGThreadPool pool(1);
    CKWDTcpServer::Settings settings;
    CKWDTcpServer server(settings, &pool);
    server.Init();
    int const port = server.GetBoundPort();
    EXPECT_EQ(-1, EngineTestConnect(port));
    // What the daemon does right after its "is up" line; once is enough.
    server.Listen();
    server.Listen();
    int const queued = EngineTestConnect(port);
    ASSERT_GE(queued, 0);
    ASSERT_EQ(2, ::send(queued, "x", 2, MSG_NOSIGNAL));
    std::thread loop([&] { server.Execute(); });
    // The loop takes the queued client (the pool refuses its job: closed).
    EXPECT_TRUE(ClosedWithoutBytes(queued, 3000));
    ::close(queued);
    server.Stop();
    loop.join();
    EXPECT_EQ(1u, server.GetAcceptedCount());
    EXPECT_TRUE(capture.With("068E").empty());
}

TEST(CKWDTcpServer, AnAcceptThatKeepsFailingIsRetriedOnceASecondAndLoggedOnce) {
    EngineLogCapture capture;
    CQZGThreadPool pool(1);
    CKWDTcpServer::Settings settings;
    CKWDTcpServer server(settings, &pool);
    server.Init();
    int const port = server.GetBoundPort();
    std::thread loop([&] { server.Execute(); });
    int probe = -1;
    for (int i = 0; i < 100 && probe < 0; ++i) {
        probe = EngineTestConnect(port);
        if (probe < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(probe, 0);
    ::close(probe);

    // The server's accept keeps failing while a client waits: its listening
    // descriptor is made to name a file that is no socket (ENOTSOCK), then
    // given back. (Running the process out of descriptors would fail the
    // accept too, but the sanitizers' own checks need descriptors.)
    int listening = -1;
    for (int fd = 3; fd < 1024 && listening < 0; ++fd) {
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        int accepting = 0;
        socklen_t size = sizeof accepting;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0 &&
            bound.sin_family == AF_INET && ntohs(bound.sin_port) == port &&
            ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &size) == 0 && accepting)
            listening = fd;
    }
    ASSERT_GE(listening, 0);
    int const kept = ::dup(listening);
    int const notASocket = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(kept, 0);
    ASSERT_GE(notASocket, 0);
    ASSERT_EQ(listening, ::dup2(notASocket, listening));
    int const client = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(0, ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(2, ::send(client, "x", 2, MSG_NOSIGNAL));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    size_t const failures =
        capture
            .With(
                "071E Failed to accept new connection (Error code: [88] (Socket operation on "
                "non-socket))")
            .size();
    size_t const attempts = server.GetAcceptFailures();
    ASSERT_EQ(listening, ::dup2(kept, listening));
    ::close(kept);
    ::close(notASocket);
    // About one attempt a second and one line, not a spinning loop.
    EXPECT_EQ(1u, failures);
    EXPECT_GE(attempts, 2u);
    EXPECT_LE(attempts, 4u);
    // With its socket back the waiting client is taken (and, the pool
    // refusing it, closed).
    EXPECT_TRUE(ClosedWithoutBytes(client, 3000));
    ::close(client);
    server.Stop();
    loop.join();
}

// A connection whose socket belongs to a user other than root: made by
// a child process of uid 12345 and handed over (the kernel's socket
// table names the socket's creator), or the test's own when it is not
// root. -1 when none.
int ConnectAsUserTo(int port, uid_t uid) {
    if (::geteuid() != 0)
        return EngineTestConnect(port);
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return -1;
    pid_t const child = ::fork();
    if (child == 0) {
        int fd = -1;
        if (::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0)
            // Retried while the loop starts listening.
            for (int i = 0; i < 250 && fd < 0; ++i)
                if ((fd = EngineTestConnect(port)) < 0)
                    ::usleep(20000);
        ::_exit(fd >= 0 && fdpass::Send(pair[1], fd, 'x') ? 0 : 1);
    }
    ::close(pair[1]);
    // None where the child could not connect: it ends without sending.
    int const fd = fdpass::Receive(pair[0], MSG_CMSG_CLOEXEC);
    ::close(pair[0]);
    ::waitpid(child, nullptr, 0);
    return fd;
}

// A server over a one-thread pool, running its loop on a thread of the test.
class RunningServer {
public:
    explicit RunningServer(CKWDTcpServer::Settings const& settings)
        : m_pool(1), m_server(settings, &m_pool) {
        EXPECT_GE(m_pool.GetWRRDiscipline()->AddBasket(
                      CKWDKeyward::APPS_THREAD_POOL_APP_REQUESTS_BASKET, 1),
                  0);
        EXPECT_GE(m_pool.Initialize(1, false, 5), 0);
        m_server.Init();
        m_loop = std::thread([this] { m_server.Execute(); });
    }
    ~RunningServer() {
        m_server.Stop();
        m_loop.join();
        m_pool.Stop(false);
        m_pool.WaitForThreadsToEnd();
    }
    // A connection, retried while the loop starts listening; -1 when none.
    int Connect() { return EngineTestConnectRetried(m_server.GetBoundPort()); }
    // A connection whose socket belongs to a user other than root (or the
    // test's own when it is not root); -1 when none.
    int ConnectAsUser(uid_t uid = 12345) {
        if (::geteuid() != 0)
            return Connect();
        return ConnectAsUserTo(m_server.GetBoundPort(), uid);
    }
    CKWDTcpServer& Server() { return m_server; }

private:
    CQZGThreadPool m_pool;
    CKWDTcpServer m_server;
    std::thread m_loop;
};

TEST(CKWDTcpServer, UnfinishedRequestsWaitOutsideThePoolAndAreClosedAtTheirTimeOut) {
    EngineLogCapture capture;
    CKWDTcpServer::Settings settings;
    settings.m_nTcpTimeout = 10;
    RunningServer running(settings);
    // One pool thread; three connections that send nothing and three that
    // send a byte and stall come first.
    std::vector<int> idle, stalled;
    for (int i = 0; i < 3; ++i) {
        idle.push_back(running.Connect());
        stalled.push_back(running.Connect());
        ASSERT_GE(idle.back(), 0);
        ASSERT_GE(stalled.back(), 0);
        ASSERT_EQ(1, ::send(stalled.back(), "<", 1, MSG_NOSIGNAL));
    }
    // A request behind them is served (here: refused as unreadable) while
    // each of them still holds its connection: none holds the thread.
    int const client = running.Connect();
    ASSERT_GE(client, 0);
    ASSERT_EQ(2, ::send(client, "x", 2, MSG_NOSIGNAL));
    EXPECT_TRUE(ClosedWithoutBytes(client, 5000));
    ::close(client);
    // The others are closed by the server at their time-out.
    for (int fd : idle) {
        EXPECT_TRUE(ClosedWithoutBytes(fd, 15000));
        ::close(fd);
    }
    for (int fd : stalled) {
        EXPECT_TRUE(ClosedWithoutBytes(fd, 15000));
        ::close(fd);
    }
    EXPECT_EQ(3u, capture.With("sent nothing within its time-out").size());
    EXPECT_EQ(3u,
              capture.With("312E Failed to handle request. Error: [QZSCU054E Timeout has expired.]")
                  .size());
    EXPECT_EQ(1u, capture.With("311I Start handling request").size());
}

TEST(CKWDTcpServer, OneUsersUnfinishedRequestsAndTheirBytesAreBounded) {
    EngineLogCapture capture;
    CKWDTcpServer::Settings settings;
    settings.m_nMaxUnfinishedPerUser = 3;
    settings.m_nMaxRequestLength = 64;
    settings.m_nMaxUnfinishedBytes = 100;
    RunningServer running(settings);
    // A user may hold three unfinished requests; the next two connections
    // are closed at their accept.
    std::vector<int> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(running.ConnectAsUser());
        ASSERT_GE(held.back(), 0);
        ASSERT_EQ(1, ::send(held.back(), "<", 1, MSG_NOSIGNAL));
    }
    for (int i = 0; i < 2; ++i) {
        int const over = running.ConnectAsUser();
        ASSERT_GE(over, 0);
        EXPECT_TRUE(ClosedWithoutBytes(over, 5000));
        ::close(over);
    }
    EXPECT_EQ(2u, running.Server().GetOverCapCount());
    // Root's connections are not capped.
    if (::geteuid() == 0) {
        int const root = running.Connect();
        ASSERT_GE(root, 0);
        ASSERT_EQ(1, ::send(root, "<", 1, MSG_NOSIGNAL));
        EXPECT_FALSE(ClosedWithoutBytes(root, 500));
        EXPECT_EQ(2u, running.Server().GetOverCapCount());
        ::close(root);
    }
    // Bytes: 60 more on one request fit (61 held of 100), 50 on another do
    // not; 70 on the third are longer than a request may be.
    std::string const sixty(60, 'a'), fifty(50, 'b'), seventy(70, 'c');
    ASSERT_EQ(60, ::send(held[0], sixty.data(), 60, MSG_NOSIGNAL));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(50, ::send(held[1], fifty.data(), 50, MSG_NOSIGNAL));
    EXPECT_TRUE(ClosedWithoutBytes(held[1], 5000));
    ASSERT_EQ(70, ::send(held[2], seventy.data(), 70, MSG_NOSIGNAL));
    EXPECT_TRUE(ClosedWithoutBytes(held[2], 5000));
    EXPECT_EQ(1u, capture.With("connections hold too many bytes").size());
    EXPECT_EQ(1u, capture.With("016E Message is longer than the limit of 64 bytes.").size());
    // A freed place takes a new connection, and a peer that ends before its
    // NUL is closed.
    int const next = running.ConnectAsUser();
    ASSERT_GE(next, 0);
    ASSERT_EQ(1, ::send(next, "<", 1, MSG_NOSIGNAL));
    ::shutdown(next, SHUT_WR);
    EXPECT_TRUE(ClosedWithoutBytes(next, 5000));
    EXPECT_EQ(2u, running.Server().GetOverCapCount());
    // (Also root's connection above, which the test ended unfinished.)
    EXPECT_EQ(::geteuid() == 0 ? 2u : 1u,
              capture.With("QZSCU051E Connection has been gracefully closed.").size());
    for (int fd : {held[0], held[1], held[2], next})
        ::close(fd);
}

// Whether the server read all that the client socket `fd` sent, within
// five seconds.
bool ReadByTheServer(int fd, int serverPort) {
    for (int i = 0; i < 500; ++i) {
        if (EngineTestPeerReadAll(fd, serverPort))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Each user keeps to its share of the bytes; users other than root leave
// root an eighth of the whole, and those that hold another unfinished
// request leave a second eighth to users who hold none.
TEST(CKWDTcpServer, TheBytesOfUnfinishedRequestsAreSharedByUser) {
    if (::geteuid() != 0) {
        char const* ci = std::getenv("CI");
        ASSERT_FALSE(ci != nullptr && std::string(ci) == "true") << "CI runs as root";
        GTEST_SKIP() << "needs root to connect as several users";
    }
    EngineLogCapture capture;
    CKWDTcpServer::Settings settings;
    settings.m_nMaxRequestLength = 250;
    settings.m_nMaxUnfinishedBytes = 800;  // an eighth: 100
    settings.m_nMaxUnfinishedBytesPerUser = 300;
    RunningServer running(settings);
    struct Step {
        uid_t uid;
        size_t bytes;
        bool kept;
        char const* why;
    } const steps[] = {
        {12345, 250, true, "a user's first request (250 held)"},
        {12345, 60, false, "past the user's share of 300"},
        {12346, 250, true, "a second user (500 held)"},
        {12347, 100, true, "a third user's first request (600 held)"},
        {12347, 1, false, "a second request of the third user: past 600"},
        {12348, 100, true, "a user who holds nothing yet: up to 700 (700 held)"},
        {0, 100, true, "root: up to the whole 800 (800 held)"},
        {0, 1, false, "root past the whole"},
    };
    std::vector<int> fds;
    for (Step const& step : steps) {
        fds.push_back(step.uid == 0 ? running.Connect() : running.ConnectAsUser(step.uid));
        ASSERT_GE(fds.back(), 0) << step.why;
    }
    // One step at a time, each judged before the next sends.
    int const port = running.Server().GetBoundPort();
    for (size_t i = 0; i < fds.size(); ++i) {
        std::string const bytes(steps[i].bytes, '<');
        ASSERT_EQ(static_cast<ssize_t>(bytes.size()),
                  ::send(fds[i], bytes.data(), bytes.size(), MSG_NOSIGNAL));
        if (steps[i].kept) {
            EXPECT_TRUE(ReadByTheServer(fds[i], port)) << steps[i].why;
            EXPECT_FALSE(ClosedWithoutBytes(fds[i], 0)) << steps[i].why;
        } else {
            EXPECT_TRUE(ClosedWithoutBytes(fds[i], 5000)) << steps[i].why;
        }
    }
    EXPECT_EQ(1u, capture.With("The unfinished requests of user 12345 hold too many bytes").size());
    EXPECT_EQ(
        2u, capture.With("The unfinished requests of all connections hold too many bytes").size());
    for (int fd : fds)
        ::close(fd);
}

// Idle pool threads take whole requests themselves; a connection taken so
// is served once, by one job, also when many come at once; a request that
// comes whole later, and one that comes while no thread is idle, are the
// loop's and still reach a thread.
TEST(CKWDTcpServer, IdlePoolThreadsTakeEachConnectionOnceAndTheLoopServesTheRest) {
    EngineLogCapture capture;
    CKWDTcpServer::Settings settings;
    unsigned const threads = 3;
    PoolTakingServer running(settings, threads);
    ASSERT_TRUE(running.Watched(threads));
    CKWDTcpServer& server = running.Server();

    // One at a time, then a crowd at once: each request is started once
    // (here refused as unreadable: the connection closed without an
    // answer), every one of them by a thread that accepted it.
    size_t served = 0;
    for (int i = 0; i < 5; ++i) {
        int const client = running.Connect();
        ASSERT_GE(client, 0);
        ASSERT_EQ(2, ::send(client, "x", 2, MSG_NOSIGNAL));
        EXPECT_TRUE(ClosedWithoutBytes(client, 5000));
        ::close(client);
        ++served;
    }
    EXPECT_EQ(served, server.GetTakenByPoolCount());
    std::vector<int> crowd;
    for (int i = 0; i < 24; ++i) {
        crowd.push_back(running.Connect());
        ASSERT_GE(crowd.back(), 0);
    }
    for (int fd : crowd)
        ASSERT_EQ(2, ::send(fd, "x", 2, MSG_NOSIGNAL));
    for (int fd : crowd) {
        EXPECT_TRUE(ClosedWithoutBytes(fd, 5000));
        ::close(fd);
        ++served;
    }
    // A request that a thread took unfinished goes to the loop and, once
    // whole, to a job the loop queues: a watching thread hears of it.
    ASSERT_TRUE(running.Watched(threads));
    int const late = running.Connect();
    ASSERT_GE(late, 0);
    ASSERT_EQ(1, ::send(late, "<", 1, MSG_NOSIGNAL));
    ASSERT_TRUE(ReadByTheServer(late, server.GetBoundPort()));
    EXPECT_FALSE(ClosedWithoutBytes(late, 300));
    ASSERT_EQ(2, ::send(late, "x", 2, MSG_NOSIGNAL));
    EXPECT_TRUE(ClosedWithoutBytes(late, 5000));
    ::close(late);
    ++served;

    // Every thread busy: no thread watches, the loop accepts and reads the
    // request, and its job runs once a thread is free.
    running.HoldEveryThread(threads);
    size_t const takenBefore = server.GetTakenByPoolCount();
    int const busy = running.Connect();
    ASSERT_GE(busy, 0);
    ASSERT_EQ(2, ::send(busy, "x", 2, MSG_NOSIGNAL));
    EXPECT_TRUE(ReadByTheServer(busy, server.GetBoundPort()));
    EXPECT_FALSE(ClosedWithoutBytes(busy, 300));
    EXPECT_EQ(takenBefore, server.GetTakenByPoolCount());
    running.Release();
    EXPECT_TRUE(ClosedWithoutBytes(busy, 5000));
    ::close(busy);
    ++served;

    EXPECT_EQ(served, server.GetAcceptedCount());
    EXPECT_EQ(served, capture.With("311I Start handling request").size());
}

// The threads that take connections keep each user's cap on unfinished
// requests as the loop does: counted from their accept, also for a
// connection handed to the loop, freed when it ends.
TEST(CKWDTcpServer, IdlePoolThreadsKeepEachUsersCapOnUnfinishedRequests) {
    EngineLogCapture capture;
    CKWDTcpServer::Settings settings;
    settings.m_nMaxUnfinishedPerUser = 2;
    unsigned const threads = 3;
    PoolTakingServer running(settings, threads);
    CKWDTcpServer& server = running.Server();
    int const port = server.GetBoundPort();
    std::vector<int> held;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(running.Watched(threads));
        held.push_back(ConnectAsUserTo(port, 12345));
        ASSERT_GE(held.back(), 0);
        ASSERT_EQ(1, ::send(held.back(), "<", 1, MSG_NOSIGNAL));
        ASSERT_TRUE(ReadByTheServer(held.back(), port));
    }
    ASSERT_TRUE(running.Watched(threads));
    int const over = ConnectAsUserTo(port, 12345);
    ASSERT_GE(over, 0);
    EXPECT_TRUE(ClosedWithoutBytes(over, 5000));
    ::close(over);
    EXPECT_EQ(1u, server.GetOverCapCount());
    EXPECT_EQ(3u, server.GetTakenByPoolCount());
    // One ends (its peer closes before its NUL): its place is free again.
    ::shutdown(held[0], SHUT_WR);
    EXPECT_TRUE(ClosedWithoutBytes(held[0], 5000));
    ASSERT_TRUE(running.Watched(threads));
    int const next = ConnectAsUserTo(port, 12345);
    ASSERT_GE(next, 0);
    ASSERT_EQ(1, ::send(next, "<", 1, MSG_NOSIGNAL));
    EXPECT_TRUE(ReadByTheServer(next, port));
    EXPECT_FALSE(ClosedWithoutBytes(next, 300));
    EXPECT_EQ(1u, server.GetOverCapCount());
    for (int fd : {held[0], held[1], next})
        ::close(fd);
}

// A port another socket holds: a listener makes the bind fail (064E); a
// socket bound with address reuse, as every test server and client here
// binds, lets the bind pass and takes the port at its own listen first, so
// the daemon's listen fails (068E). The loop's listen and the start's meet
// that failure one after the other, the loop closing the socket between
// them: the second is told the same error, never that of a descriptor
// closed under it.
TEST(CKWDTcpServer, APortInUseFailsTheBindOrTheListenWithItsError) {
    struct Case {
        char const* what;
        bool listensFirst;  // the holder listens before the daemon binds
    } const cases[] = {{"held by a listener", true}, {"bound with reuse, listened after", false}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EngineLogCapture capture;
        int const holder = ::socket(AF_INET, SOCK_STREAM, 0);
        int const one = 1;
        ASSERT_EQ(0, ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(0, ::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address));
        if (c.listensFirst) {
            ASSERT_EQ(0, ::listen(holder, 1));
        }
        socklen_t length = sizeof address;
        ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
        CKWDTcpServer::Settings settings;
        settings.m_nPort = ntohs(address.sin_port);
        CKWDTcpServer server(settings);
        if (c.listensFirst) {
            try {
                server.Init();
                ADD_FAILURE();
            } catch (CKWDTcpServerInitializationException const& e) {
                EXPECT_NE(
                    std::string::npos,
                    e.GetMessage().find(
                        "064E TCP Server initialization failed (Error: Failed to bind socket)"));
                EXPECT_EQ(EADDRINUSE, e.GetCodeEx());
            }
            ::close(holder);
            continue;
        }
        ASSERT_NO_THROW(server.Init());
        ASSERT_EQ(0, ::listen(holder, 1));
        for (int call = 0; call < 2; ++call) {
            try {
                server.Listen();
                ADD_FAILURE() << "call " << call;
            } catch (CKWDTcpServerTcpException const& e) {
                EXPECT_NE(std::string::npos,
                          e.GetMessage().find("068E Failed to listen for incoming connections"))
                    << call;
                EXPECT_EQ(EADDRINUSE, e.GetCodeEx()) << e.GetMessage();
            }
            // What the loop does after its failed listen.
            if (call == 0)
                server.Terminate();
        }
        ::close(holder);
    }
}

class CacheFileSetUp : public EngineTestFolder {};

TEST_F(CacheFileSetUp, AMissingFileIsCreatedAndADamagedOneSetAsideAndReplaced) {
    EngineLogCapture capture;
    constexpr int kMode = CKWDPersistentStorageFile::OWNER_READ_WRITE_CACHE_FILE_PERMISSIONS;
    std::string const path = Path("cache.dat");
    {
        CKWDPersistentStorageFile storage(path, true, kMode);
        CQZCache cache(&storage);
        CKWDKeyward::InitCacheFromPersistentFile(
            &cache, true, path.c_str(), "076I ZEL Persistent storage file doesn't exist. 100%");
        EXPECT_EQ(1u, capture.With("076I ZEL Persistent storage file doesn't exist. 100%").size());
        EXPECT_EQ(0600, Mode(path));
        // What is saved now loads again.
        CKWDOMGlobalProviderData data(&cache, {});
        data.SetVariable("ProviderUserType", "33");
        data.Update();
        cache.SaveToPersistentStorage(true, false);
    }
    std::string const good = Read(path);
    // A damaged file: 225E, the file set aside, 320I, a new file that holds
    // nothing of the damaged one.
    Write(path, good.substr(0, good.size() - 5) + "XXXXX");
    {
        CKWDPersistentStorageFile storage(path, true, kMode);
        CQZCache cache(&storage);
        CKWDKeyward::InitCacheFromPersistentFile(&cache, true, path.c_str(), "unused");
        EXPECT_EQ(1u, capture.With("225E Failure in loading cache persistent file " + path).size());
        EXPECT_EQ(1u, capture.With("320I Creating new cache persistent file " + path).size());
        EXPECT_TRUE(cache.FindObjectsByType(CKWDOMGlobalProviderData::Type, false).empty());
    }
    int files = 0;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        files += entry.path().filename().string().rfind("cache.dat", 0) == 0 ? 1 : 0;
    EXPECT_EQ(2, files);
    {
        CKWDPersistentStorageFile storage(path, true, kMode);
        CQZCache cache(&storage);
        EXPECT_NO_THROW(cache.LoadFromPersistentStorage(true));
    }
}

}  // namespace
