#include "Qorlin/QorlinCommon/CQRLNTcpClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "OSObjects/CQZGOSOSocket.h"
#include "Qorlin/QorlinCommon/CQRLNExceptions.h"
#include "Qorlin/QorlinCommon/CQRLNMaterial.h"
#include "Qorlin/QorlinCommon/CQRLNProviderListener.h"
#include "VQOSLib/xerrnonoteunix.h"

namespace {

constexpr char kUnit[] = "Qorlin/QorlinCommon/QRLNTcpClient";
// The raising class of this file's exceptions: the run-time name of a
// pointer to the client.
constexpr char kClass[] = "P14CQRLNTcpClient";

// 006E: the reason names the provider's address and port that were tried,
// and the system's text follows an error number (Rc), so that a caller sees
// where nothing answered and why.
[[noreturn]] void RaiseConnect(char const* reason, int port, int rc, int line) {
    std::string const where = StFormatMsg("%s, provider address %s port %d", reason,
                                          CQRLNTcpClient::IP_ADDRESS.Cstr(), port);
    std::string const text = StFormatMsg(QRLN_MSG_006E, where.c_str(), rc, XErrnoNote(rc).c_str());
    if (rc == ECONNREFUSED)
        QRLNRaise<CQRLNProviderNotListening>("CQRLNTcpException", kClass, text, kUnit, line);
    if (rc == ECONNRESET)
        QRLNRaise<CQRLNResetBeforeSent>("CQRLNTcpException", kClass, text, kUnit, line);
    QRLNRaise<CQRLNTcpException>("CQRLNTcpException", kClass, text, kUnit, line);
}

int Milliseconds(int seconds) {
    if (seconds <= 0)
        return 0;
    return seconds > INT_MAX / 1000 ? INT_MAX : seconds * 1000;
}

// The ports a client draws its local port from: the kernel's ephemeral
// range, less the ports the administrator reserved for services that bind
// them (ip_local_reserved_ports). A reserved list longer than the client
// keeps leaves the choice to the kernel.
struct Ports {
    static constexpr size_t kMostReserved = 64;
    int first = 32768;
    int last = 60999;
    bool drawable = true;
    size_t reservedCount = 0;
    std::array<std::pair<int, int>, kMostReserved> reserved{};

    bool Reserved(int port) const {
        for (size_t i = 0; i < reservedCount; ++i)
            if (port >= reserved[i].first && port <= reserved[i].second)
                return true;
        return false;
    }
};

// A small text file of /proc; empty when it cannot be read.
std::string ReadSmallFile(char const* path) {
    std::string text;
    int const fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd == -1)
        return text;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < 65536)
        text.append(buffer, static_cast<size_t>(got));
    ::close(fd);
    return text;
}

Ports ReadPorts() {
    Ports ports;
    int first = 0, last = 0;
    if (std::sscanf(ReadSmallFile("/proc/sys/net/ipv4/ip_local_port_range").c_str(), "%d %d",
                    &first, &last) == 2 &&
        first >= 1 && first <= last && last <= 65535) {
        ports.first = first;
        ports.last = last;
    }
    // "1,2,10-20": single ports and ranges, separated by commas.
    std::string const reserved = ReadSmallFile("/proc/sys/net/ipv4/ip_local_reserved_ports");
    char const* at = reserved.c_str();
    while (*at >= '0' && *at <= '9') {
        char* end = nullptr;
        long const low = std::strtol(at, &end, 10);
        long high = low;
        if (*end == '-') {
            char const* from = end + 1;
            high = std::strtol(from, &end, 10);
            if (end == from)
                break;
        }
        if (ports.reservedCount == Ports::kMostReserved) {
            ports.drawable = false;
            break;
        }
        ports.reserved[ports.reservedCount++] = {static_cast<int>(low), static_cast<int>(high)};
        if (*end != ',')
            break;
        at = end + 1;
    }
    return ports;
}

// The ports as read last: read again when 10 seconds old (an administrator
// may change the range while an application runs) and in a forked child (it
// may run in a network namespace of its own). Trivially destructible and
// never allocated: nothing is left behind when the library is unloaded, and
// nothing is torn down under a request at exit.
class PortsCache {
public:
    static PortsCache& Instance() {
        static bool const registered = [] {
            ::pthread_atfork([] { s_cache.m_lock.lock(); }, [] { s_cache.m_lock.unlock(); },
                             [] {
                                 s_cache.m_valid = false;
                                 s_cache.m_lock.unlock();
                             });
            return true;
        }();
        (void)registered;
        return s_cache;
    }
    Ports Current() {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
        std::lock_guard<std::mutex> const hold(m_lock);
        if (!m_valid || now.tv_sec - m_readAt >= kSeconds) {
            m_ports = ReadPorts();
            m_readAt = now.tv_sec;
            m_valid = true;
        }
        return m_ports;
    }

private:
    static constexpr long kSeconds = 10;
    static PortsCache s_cache;
    std::mutex m_lock;
    Ports m_ports;
    long m_readAt = 0;
    bool m_valid = false;
};

PortsCache PortsCache::s_cache;
static_assert(std::is_trivially_destructible_v<PortsCache>);

// A draw from each thread's own generator (xorshift64*), seeded from the
// kernel and stirred by the clock at each draw, so that a forked child does
// not draw what its parent draws.
uint64_t Draw() {
    thread_local uint64_t state = 0;
    if (state == 0 &&
        ::getrandom(&state, sizeof state, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof state))
        state = static_cast<uint64_t>(::getpid()) << 32;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    state ^= static_cast<uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15ull ^
             static_cast<uint64_t>(now.tv_sec);
    if (state == 0)
        state = 0x9E3779B97F4A7C15ull;
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 2685821657736338717ull;
}

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Binds `socket` to a port drawn from the range, drawing again while the
// port is another socket's (EADDRINUSE) or `taken` (the client's own other
// sockets: address reuse would let them share it); false, errno set, when no
// draw of a few bound or the bind failed otherwise.
template <typename Taken>
bool BindDrawnPort(int socket, sockaddr_in& bound, Taken const& taken) {
    constexpr int kDraws = 32;
    Ports const ports = PortsCache::Instance().Current();
    if (!ports.drawable) {
        errno = EADDRINUSE;
        return false;
    }
    auto const span = static_cast<uint64_t>(ports.last - ports.first + 1);
    for (int draw = 0; draw < kDraws; ++draw) {
        int const port = ports.first + static_cast<int>(Draw() % span);
        if (ports.Reserved(port) || taken(port))
            continue;
        sockaddr_in const local = Loopback(port);
        if (::bind(socket, reinterpret_cast<sockaddr const*>(&local), sizeof local) == 0) {
            bound = local;
            return true;
        }
        if (errno != EADDRINUSE)
            return false;
    }
    errno = EADDRINUSE;
    return false;
}

// The kernel's choice of a port (the range's ports all but taken): null, or
// what failed with errno set. Where no port of the range can be bound at all
// (each holds a socket that a bind may not share, as other programs'
// connections in TIME_WAIT are), the socket stays unbound (`bound`'s port
// 0): its connect chooses the port, and a connect may take a port whose
// connections lead elsewhere.
char const* BindKernelsPort(int socket, sockaddr_in& bound) {
    sockaddr_in const local = Loopback(0);
    socklen_t size = sizeof bound;
    if (::bind(socket, reinterpret_cast<sockaddr const*>(&local), sizeof local) == -1) {
        if (errno != EADDRINUSE)
            return "failed to bind socket to a local port";
        bound = local;
        return nullptr;
    }
    errno = 0;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &size) == -1 ||
        size != sizeof bound || bound.sin_family != AF_INET || bound.sin_port == 0)
        return "failed to read the socket's local port";
    return nullptr;
}

}  // namespace

Stringic const CQRLNTcpClient::IP_ADDRESS("127.0.0.1");

CQRLNTcpClient::CQRLNTcpClient(int port) : m_iPort(port) {}

CQRLNTcpClient::~CQRLNTcpClient() {
    Disconnect();
}

void CQRLNTcpClient::Open() {
    // Close-on-exec: a library socket must not leak into the programs that
    // its host application starts. Non-blocking from its creation on.
    int const fresh = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fresh == -1) {
        int const err = errno;
        QRLN_RAISE(CQRLNTcpException, kClass, QRLN_MSG_002E, err);
    }
    sockaddr_in bound{};
    char const* failed = nullptr;
    errno = 0;
    // The kernel's own choice (bind to port 0) searches the whole range for
    // a port that no socket holds, which costs more the more sockets the
    // host has, and passes over every port in TIME_WAIT, which this
    // client's own closes leave behind at each request. A port drawn from
    // the range and bound with address reuse costs one bind; a TIME_WAIT of
    // an earlier request of this kind does not stand in its way, and the
    // connect takes its place as the kernel's own connect does.
    int const reuse = 1;
    if (::setsockopt(fresh, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) == -1)
        failed = "failed to allow the socket's local port to be reused";
    else if (!BindDrawnPort(fresh, bound, [this](int port) { return Taken(port); }))
        failed = BindKernelsPort(fresh, bound);
    if (failed != nullptr) {
        int const err = errno != 0 ? errno : EINVAL;
        ::close(fresh);
        RaiseConnect(failed, m_iPort, err, __LINE__);
    }
    // The socket before stays bound until Connect or Disconnect.
    if (m_iSocket != -1)
        m_setAside.push_back({m_iSocket, ntohs(m_local.sin_port)});
    m_iSocket = fresh;
    m_local = bound;
    m_bOpened = true;
    m_encryptor.reset();
}

bool CQRLNTcpClient::Taken(int port) const {
    if (m_iSocket != -1 && ntohs(m_local.sin_port) == port)
        return true;
    for (SetAside const& aside : m_setAside)
        if (aside.port == port)
            return true;
    return false;
}

void CQRLNTcpClient::CloseSetAside() {
    for (SetAside const& aside : m_setAside)
        ::close(aside.socket);
    m_setAside.clear();
}

void CQRLNTcpClient::Connect(int timeout) {
    Connect(timeout, Hold());
}

void CQRLNTcpClient::Connect(int timeout, Hold const& hold) {
    if (!m_bOpened) {
        Open();
        if (hold && m_local.sin_port != 0)
            hold();
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(m_iPort));
    ::inet_pton(AF_INET, IP_ADDRESS.Cstr(), &address.sin_addr);
    for (int draws = 1;; ++draws) {
        m_bOpened = false;
        CloseSetAside();
        if (::connect(m_iSocket, reinterpret_cast<sockaddr const*>(&address), sizeof address) ==
                0 ||
            errno == EINPROGRESS || errno == EAGAIN)
            break;
        int const err = errno;
        // Another socket bound to the same drawn port has its connection to
        // this very address: a new port, and what belongs to it.
        if (err != EADDRNOTAVAIL || !hold || draws >= kConnectDraws)
            RaiseConnect("connect command failed", m_iPort, err, __LINE__);
        Open();
        if (m_local.sin_port != 0)
            hold();
    }

    // A daemon's end made on loopback is made before the connect returns:
    // where the socket was bound to its port, the kernel's table is asked for
    // the listener's end of the connection at once, and an end that the
    // look finds owned by an accepted uid (the listener's side holds a
    // socket for the connection only once the client's end took the
    // handshake's answer) leaves nothing to wait for. Anything else is
    // looked at as a connection that has not ended its attempt: the wait,
    // its error, and then the check with its waits for a half-made end.
    constexpr int kHalfMadeWaitMs = 3500;
    if (m_local.sin_port != 0 &&
        CQRLNProviderListener::Passes(reinterpret_cast<sockaddr const*>(&m_local), sizeof m_local,
                                      reinterpret_cast<sockaddr const*>(&address), sizeof address))
        return;
    pollfd wait{m_iSocket, POLLOUT, 0};
    int ready;
    do {
        ready = ::poll(&wait, 1, Milliseconds(timeout));
    } while (ready == -1 && errno == EINTR);
    if (ready == 0)
        RaiseConnect("select timed out", m_iPort, -1, __LINE__);
    if (ready < 0)
        RaiseConnect("select failed", m_iPort, errno, __LINE__);
    if ((wait.revents & (POLLOUT | POLLERR | POLLHUP)) == 0)
        RaiseConnect("failed to connect to socket", m_iPort, -1, __LINE__);
    // Writable also means "the attempt has ended": a refused or reset
    // connection is writable too, and only its pending error tells. The
    // kernel's poll reports POLLERR whenever the socket has an error
    // pending, so the error is read only then (or on a hang-up): a
    // connection made costs no call for it.
    int pending = 0;
    if ((wait.revents & (POLLERR | POLLHUP)) != 0) {
        socklen_t length = sizeof pending;
        if (::getsockopt(m_iSocket, SOL_SOCKET, SO_ERROR, &pending, &length) == -1)
            pending = errno;
    }
    if (pending != 0)
        RaiseConnect("failed to connect to socket", m_iPort, pending, __LINE__);
    if (m_local.sin_port == 0) {
        // Open could bind no port: the connect chose one. What belongs to
        // it is taken now, before anything is sent.
        socklen_t size = sizeof m_local;
        errno = 0;
        if (::getsockname(m_iSocket, reinterpret_cast<sockaddr*>(&m_local), &size) == -1 ||
            size != sizeof m_local || m_local.sin_family != AF_INET || m_local.sin_port == 0)
            RaiseConnect("failed to read the socket's local port", m_iPort,
                         errno != 0 ? errno : EINVAL, __LINE__);
        if (hold)
            hold();
    }
    // The two ends are the bound address and the one connected to: the
    // kernel's table is asked for exactly this connection.
    // A daemon whose queue was full takes the connection once it has room,
    // when the kernel repeats its part of the handshake (1 s after the
    // first, then 2 s after that): its half-made end is waited for through
    // those two repeats, within the connection's time-out.
    CQRLNProviderListener::Check(m_iSocket, reinterpret_cast<sockaddr const*>(&m_local),
                                 sizeof m_local, reinterpret_cast<sockaddr const*>(&address),
                                 sizeof address, std::min(Milliseconds(timeout), kHalfMadeWaitMs));
}

void CQRLNTcpClient::Send(MuscleString const& text, int timeout) {
    // No send buffer is smaller than this (the kernel's least is larger):
    // a text that fits goes whole without asking the socket's size.
    constexpr unsigned kLeastSendBuffer = 4096;
    int size = -1;
    socklen_t length = sizeof size;
    if (text.Length() > kLeastSendBuffer &&
        ::getsockopt(m_iSocket, SOL_SOCKET, SO_SNDBUF, &size, &length) != 0)
        size = -1;
    if (size != -1 && static_cast<unsigned>(size) < text.Length())
        CQZGOSOSocket::SendFractionString(m_iSocket, text, timeout, MSG_NOSIGNAL, size);
    else
        CQZGOSOSocket::SendString(m_iSocket, text, timeout, MSG_NOSIGNAL);
}

void CQRLNTcpClient::Recieve(Stringic& text, int timeout) {
    // A text the client reads is nearly always the answer to one it has just
    // sent, which cannot be there yet: it waits before it looks (a text that
    // has arrived already costs one wait that returns at once). The daemon
    // sends one answer a connection and closes it: the answer is taken in
    // one read.
    CQZGOSOSocket::RecieveString(m_iSocket, text, timeout, 0, CQZGOSOSocket::MAX_MESSAGE_LENGTH, -1,
                                 true, true);
}

void CQRLNTcpClient::Disconnect() {
    Disconnect(-1);
}

void CQRLNTcpClient::Disconnect(int alongside) {
    CloseSetAside();
    m_bOpened = false;
    m_encryptor.reset();
    int const socket = m_iSocket;
    m_iSocket = -1;
    m_local = sockaddr_in{};
    // Two neighbours are the whole range from the lower to the higher: no
    // other descriptor of the process is in it. A kernel without the call
    // (or a refusal) has closed nothing, and each is closed on its own.
    if (socket != -1 && alongside != -1 && (socket - alongside == 1 || alongside - socket == 1) &&
        ::close_range(static_cast<unsigned>(std::min(socket, alongside)),
                      static_cast<unsigned>(std::max(socket, alongside)), 0) == 0)
        return;
    if (socket != -1)
        ::close(socket);
    if (alongside != -1)
        ::close(alongside);
}

int CQRLNTcpClient::GetSourcePort() const {
    if (m_iSocket == -1)
        return CQZGOSOSocket::GetSocketPortNumber(m_iSocket);  // raises as for any closed socket
    return ntohs(m_local.sin_port);
}

CKWDEncDecVarKey& CQRLNTcpClient::GetEncryptorDecryptor() {
    if (m_encryptor == nullptr) {
        auto material = std::make_unique<CQRLNMaterial>(CQRLNMaterial::KnownPort{GetSourcePort()});
        material->generateFromMaterial();
        m_encryptor = std::make_unique<CKWDEncDecVarKey>(material.release());
    }
    return *m_encryptor;
}
