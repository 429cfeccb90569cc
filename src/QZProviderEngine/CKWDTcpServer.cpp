#include "QZProviderEngine/CKWDTcpServer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPool.h"
#include "QZProviderEngine/CKWDAppJob.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/CKWDKeywardLogger.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"

namespace {

constexpr char kUnit[] = "KWDTcpServer";
constexpr char kClass[] = "CKWDTcpServer";
using L = QZRegCompLoggerBase;

#define KWD_TCP_LOG(mask, ...) CKWDKeywardLogger::Write(mask, kClass, kUnit, __LINE__, __VA_ARGS__)
#define KWD_TCP_FREE(mask, ...) \
    CKWDKeywardLogger::WriteFree(mask, kClass, kUnit, __LINE__, __VA_ARGS__)

[[noreturn]] void ThrowInit(char const* reason, int error) {
    KWD_THROW(CKWDTcpServerInitializationException, kClass, error,
              "064E TCP Server initialization failed (Error: %s)", reason);
}

std::string LastErrorText() {
    return g_ThreadError.GetRef().GetLastErrorMessage().Cstr();
}

}  // namespace

CKWDTcpServer::CKWDTcpServer(Settings const& settings, CQZGThreadPool* pool)
    : m_settings(settings), m_pPool(pool) {}

CKWDTcpServer::~CKWDTcpServer() {
    if (m_nSocket != -1)
        ::close(m_nSocket);
}

void CKWDTcpServer::Init() {
    InitTcp();
    m_bInitialized = true;
}

void CKWDTcpServer::InitTcp() {
    int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        ThrowInit("Failed to create socket", errno);
    m_nSocket = fd;
    int one = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
        ThrowInit("Failed to set socket option", errno);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = inet_addr(kIPAddress);
    address.sin_port = htons(static_cast<uint16_t>(m_settings.m_nPort));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        ThrowInit("Failed to bind socket", errno);
    if (::ioctl(fd, FIONBIO, &one) != 0)
        ThrowInit("Failed to set non-blocking mode on socket", errno);
    KWD_TCP_FREE(L::LOG_CATEGORY_TRACE, "InitTcp of TcpServer is done successfully");
}

void CKWDTcpServer::Listen() {
    if (m_bListening.exchange(true))
        return;
    if (::listen(m_nSocket, m_settings.m_nBacklog) != 0) {
        int const error = errno;
        m_bListening = false;
        KWD_THROW(CKWDTcpServerTcpException, kClass, error,
                  "068E Failed to listen for incoming connections (Error code: [%d])", error);
    }
}

int CKWDTcpServer::GetBoundPort() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (m_nSocket == -1 ||
        ::getsockname(m_nSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    return ntohs(address.sin_port);
}

void CKWDTcpServer::Execute() {
    try {
        AcceptConnections();
    } catch (CQZGException const& e) {
        KWD_TCP_LOG(L::LOG_CATEGORY_ERRORS, "009E %s exception occurred. %s (Codes: %d, %d)",
                    CKWDKeyward::GetEngineName().c_str(), e.GetMessage().c_str(), e.GetCode(),
                    e.GetCodeEx());
        CKWDKeyward::SetStopFlag();
    }
    Terminate();
}

void CKWDTcpServer::AcceptConnections() {
    if (!m_bInitialized)
        KWD_THROW(CKWDTcpServerException, kClass, -1, KWD_MSG_001E,
                  CKWDKeyward::GetEngineName().c_str(),
                  "Tcp server was used without being initialized", 4);
    Listen();
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastAcceptError{};
    bool acceptErrorLogged = false;
    bool backOff = false;
    // Accepted connections that have not sent a byte yet wait here, not on
    // a pool thread: idle connections cannot keep requests from the pool.
    struct Waiting {
        int socket;
        int peerPort;
        Clock::time_point accepted;
    };
    std::vector<Waiting> waiting;
    struct CloseWaiting {
        std::vector<Waiting>& sockets;
        ~CloseWaiting() {
            for (Waiting const& connection : sockets)
                ::close(connection.socket);
        }
    } closeWaiting{waiting};
    auto const limit = std::chrono::seconds(m_settings.m_nTcpTimeout);
    while (!m_bStop) {
        if (CKWDKeyward::IsStopFlagSet())
            return;
        // The pending connection keeps the listener readable after a failed
        // accept: for a second only the waiting connections are watched.
        bool const listen = !backOff;
        backOff = false;
        std::vector<pollfd> watched;
        watched.reserve(waiting.size() + 1);
        if (listen)
            watched.push_back({m_nSocket, POLLIN, 0});
        for (Waiting const& connection : waiting)
            watched.push_back({connection.socket, POLLIN, 0});
        int const ready = ::poll(watched.data(), watched.size(), 1000);
        if (ready < 0) {
            if (errno != EINTR)
                KWD_TCP_LOG(L::LOG_CATEGORY_TRACE | L::LOG_CATEGORY_ERRORS,
                            "070E Select command failed (Error code: [%d])", errno);
            continue;
        }
        // A waiting connection goes to the pool once it has bytes (or has
        // ended), and is closed once its time-out since the accept is spent.
        Clock::time_point const now = Clock::now();
        size_t const first = listen ? 1 : 0;
        std::vector<Waiting> still;
        still.reserve(waiting.size());
        for (size_t i = 0; i < waiting.size(); ++i) {
            Waiting const& connection = waiting[i];
            if (watched[first + i].revents != 0) {
                Dispatch(connection.socket, connection.peerPort, connection.accepted);
            } else if (now - connection.accepted >= limit) {
                KWD_TCP_FREE(L::LOG_CATEGORY_TRACE,
                             "TcpServer closed a connection that sent nothing within its time-out");
                ::close(connection.socket);
            } else {
                still.push_back(connection);
            }
        }
        waiting.swap(still);
        if (!listen || (watched[0].revents & POLLIN) == 0)
            continue;
        KWD_TCP_FREE(L::LOG_CATEGORY_TRACE, "TcpServer identified a connection on socket");
        // Drain every pending connection before waiting again.
        while (!m_bStop) {
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            int const client =
                ::accept4(m_nSocket, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
            if (client < 0) {
                int const error = errno;
                if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR)
                    break;
                // EMFILE, ENFILE, ENOBUFS ...: retrying at once would spin and
                // flood the log. Back off for a second and write the line at
                // most once a minute.
                ++m_nAcceptFailures;
                backOff = true;
                Clock::time_point const failed = Clock::now();
                if (!acceptErrorLogged ||
                    failed - lastAcceptError >= std::chrono::seconds(kAcceptErrorLogSeconds)) {
                    KWD_TCP_LOG(L::LOG_CATEGORY_TRACE | L::LOG_CATEGORY_ERRORS,
                                "071E Failed to accept new connection (Error code: [%d])", error);
                    lastAcceptError = failed;
                    acceptErrorLogged = true;
                }
                break;
            }
            ++m_nAccepted;
            // The port field as accept gave it (network order): the
            // authentication compares it with the socket's own view.
            waiting.push_back({client, peer.sin_port, Clock::now()});
        }
    }
}

void CKWDTcpServer::Dispatch(int socket, int peerPort,
                             std::chrono::steady_clock::time_point accepted) {
    CQZGThreadPool* pool =
        m_pPool != nullptr ? m_pPool : CKWDKeyward::GetInstance()->GetApplicationsPool();
    auto* job = new CKWDAppJob(socket, m_settings.m_nTcpTimeout, peerPort,
                               m_settings.m_nMaxRequestLength, accepted);
    job->SetDeleteAfterRun(true);
    job->SetCategory(CKWDKeyward::APPS_THREAD_POOL_APP_REQUESTS_BASKET);
    long const added = pool != nullptr ? pool->AddJob(job) : -1;
    if (added < 0) {
        // One refused job must not stop the daemon: that connection is
        // closed unanswered and the server goes on.
        delete job;
        KWD_TCP_LOG(L::LOG_CATEGORY_TRACE | L::LOG_CATEGORY_ERRORS,
                    "073E Failed to add application job (Error: %s)", LastErrorText().c_str());
        ::close(socket);
        return;
    }
    KWD_TCP_FREE(L::LOG_CATEGORY_TRACE, "TcpServer added an AppJob to thread pool");
}

void CKWDTcpServer::Stop() {
    KWD_TCP_FREE(L::LOG_CATEGORY_TRACE, "TcpServer was stopped");
    m_bStop = true;
}

void CKWDTcpServer::Terminate() {
    KWD_TCP_FREE(L::LOG_CATEGORY_TRACE, "TcpServer termination started");
    if (m_nSocket != -1) {
        int const fd = m_nSocket;
        m_nSocket = -1;
        if (::close(fd) != 0)
            KWD_TCP_LOG(L::LOG_CATEGORY_TRACE | L::LOG_CATEGORY_CONSOLE | L::LOG_CATEGORY_ERRORS,
                        "072E Failed to close socket [%d] (Error code: [%d])", fd, errno);
    }
    KWD_TCP_LOG(L::LOG_CATEGORY_TRACE | L::LOG_CATEGORY_CONSOLE, "075I Tcp server is down");
}
