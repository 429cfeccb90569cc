#include "Qorlin/QorlinCommon/CQRLNTcpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "OSObjects/CQZGOSOSocket.h"
#include "Qorlin/QorlinCommon/CQRLNExceptions.h"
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
    QRLNRaise<CQRLNTcpException>(
        "CQRLNTcpException", kClass,
        StFormatMsg(QRLN_MSG_006E, where.c_str(), rc, XErrnoNote(rc).c_str()), kUnit, line);
}

int Milliseconds(int seconds) {
    if (seconds <= 0)
        return 0;
    return seconds > INT_MAX / 1000 ? INT_MAX : seconds * 1000;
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
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = 0;
    ::inet_pton(AF_INET, IP_ADDRESS.Cstr(), &local.sin_addr);
    // The bound address with the port the kernel chose: the connection's
    // own end from now on (an explicit bind takes the port at once).
    sockaddr_in bound{};
    socklen_t boundSize = sizeof bound;
    char const* failed = nullptr;
    errno = 0;
    if (::bind(fresh, reinterpret_cast<sockaddr const*>(&local), sizeof local) == -1)
        failed = "failed to bind socket to a local port";
    else if (::getsockname(fresh, reinterpret_cast<sockaddr*>(&bound), &boundSize) == -1 ||
             boundSize != sizeof bound || bound.sin_family != AF_INET || bound.sin_port == 0)
        failed = "failed to read the socket's local port";
    if (failed != nullptr) {
        int const err = errno != 0 ? errno : EINVAL;
        ::close(fresh);
        RaiseConnect(failed, m_iPort, err, __LINE__);
    }
    // The socket before stays bound until Connect or Disconnect, so that the
    // kernel cannot hand out its port again.
    if (m_iSocket != -1)
        m_setAside.push_back(m_iSocket);
    m_iSocket = fresh;
    m_local = bound;
    m_bOpened = true;
}

void CQRLNTcpClient::CloseSetAside() {
    for (int socket : m_setAside)
        ::close(socket);
    m_setAside.clear();
}

void CQRLNTcpClient::Connect(int timeout) {
    if (!m_bOpened)
        Open();
    m_bOpened = false;
    CloseSetAside();

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(m_iPort));
    ::inet_pton(AF_INET, IP_ADDRESS.Cstr(), &address.sin_addr);
    if (::connect(m_iSocket, reinterpret_cast<sockaddr const*>(&address), sizeof address) == -1 &&
        errno != EINPROGRESS && errno != EAGAIN)
        RaiseConnect("connect command failed", m_iPort, errno, __LINE__);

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
    // connection is writable too, and only its pending error tells.
    int pending = 0;
    socklen_t length = sizeof pending;
    if (::getsockopt(m_iSocket, SOL_SOCKET, SO_ERROR, &pending, &length) == -1)
        pending = errno;
    if (pending != 0)
        RaiseConnect("failed to connect to socket", m_iPort, pending, __LINE__);
    // The two ends are the bound address and the one connected to: the
    // kernel's table is asked for exactly this connection.
    CQRLNProviderListener::Check(reinterpret_cast<sockaddr const*>(&m_local), sizeof m_local,
                                 reinterpret_cast<sockaddr const*>(&address), sizeof address);
}

void CQRLNTcpClient::Send(Stringic const& text, int timeout) {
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
    // has arrived already costs one wait that returns at once).
    CQZGOSOSocket::RecieveString(m_iSocket, text, timeout, 0, CQZGOSOSocket::MAX_MESSAGE_LENGTH, -1,
                                 true);
}

void CQRLNTcpClient::Disconnect() {
    CloseSetAside();
    m_bOpened = false;
    if (m_iSocket != -1) {
        ::close(m_iSocket);
        m_iSocket = -1;
    }
    m_local = sockaddr_in{};
}

int CQRLNTcpClient::GetSourcePort() const {
    if (m_iSocket == -1)
        return CQZGOSOSocket::GetSocketPortNumber(m_iSocket);  // raises as for any closed socket
    return ntohs(m_local.sin_port);
}
