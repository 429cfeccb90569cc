// The TCP client against real loopback peers: a refused connection fails in
// Connect with the socket's own error, a full listener times out, texts of
// any length arrive whole, and the descriptor is released on every path.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "OSObjects/CQZGOSOSocket.h"
#include "Qorlin/QorlinCommon/CQRLNProviderListener.h"
#include "Qorlin/QorlinCommon/CQRLNTcpClient.h"
#include "Qorlin/QorlinCommon/tests/QorlinTestSupport.h"

namespace {

// A listening loopback socket at a free port, made under `owner` as the
// file-system uid (only root can choose another).
class Listener {
public:
    explicit Listener(int backlog = 16, uid_t owner = ::geteuid()) {
        uid_t const before = static_cast<uid_t>(::setfsuid(owner));
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::setfsuid(before);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, backlog);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~Listener() { Close(); }
    void Close() {
        if (m_fd != -1)
            ::close(m_fd);
        m_fd = -1;
    }
    int Fd() const { return m_fd; }
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

TEST(CQRLNTcpClientTest, DisconnectWithoutConnectionDoesNothing) {
    CQRLNTcpClient client(18923);
    client.Disconnect();
    client.Disconnect();
    EXPECT_EQ(client.GetSocket(), -1);
}

TEST(CQRLNTcpClientTest, ARefusedConnectionFailsInConnectWithTheSocketError) {
    int port = 0;
    {
        Listener gone;
        port = gone.Port();
    }
    int const before = QorlinOpenDescriptors();
    CQRLNTcpClient client(port);
    // Non-blocking, the refusal arrives after connect() returned: the socket
    // turns writable and only SO_ERROR tells that nothing is connected.
    EXPECT_EQ(QorlinRaisedText([&] { client.Connect(5); }),
              "QRLTC006E Failed to connect to provider (Reason=[failed to connect to socket, "
              "provider address 127.0.0.1 port " +
                  std::to_string(port) + "], Rc=[111] (Connection refused))");
    EXPECT_NE(client.GetSocket(), -1);
    client.Disconnect();
    EXPECT_EQ(client.GetSocket(), -1);
    EXPECT_EQ(QorlinOpenDescriptors(), before);
}

TEST(CQRLNTcpClientTest, AListenerThatTakesNoConnectionTimesOut) {
    Listener full(0);
    // Fill the accept queue; the kernel then drops further handshakes.
    std::vector<std::unique_ptr<CQRLNTcpClient>> queued;
    for (int i = 0; i < 4; ++i) {
        queued.push_back(std::make_unique<CQRLNTcpClient>(full.Port()));
        try {
            queued.back()->Connect(1);
        } catch (CQZGException const&) {
            break;
        }
    }
    CQRLNTcpClient client(full.Port());
    auto const start = std::chrono::steady_clock::now();
    EXPECT_EQ(QorlinRaisedText([&] { client.Connect(1); }),
              "QRLTC006E Failed to connect to provider (Reason=[select timed out, provider address "
              "127.0.0.1 port " +
                  std::to_string(full.Port()) + "], Rc=[-1])");
    // Not the kernel's own connect time-out of about two minutes (30 s: a
    // margin a loaded machine keeps).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(CQRLNTcpClientTest, TextsOfAnyLengthArriveWhole) {
    for (std::size_t length : {std::size_t{5}, std::size_t{600000}}) {
        SCOPED_TRACE(length);
        Listener listener;
        std::string received;
        int seenPort = 0;
        std::thread peer([&] {
            int const fd = ::accept(listener.Fd(), nullptr, nullptr);
            seenPort = CQZGOSOSocket::GetSocketPeerNumber(fd);
            Stringic text;
            CQZGOSOSocket::RecieveString(fd, text, 5, 0, 1u << 21);
            received = text.Cstr();
            CQZGOSOSocket::SendString(fd, Stringic("answer"), 5, 0);
            ::close(fd);
        });
        std::string const text(length, 'x');
        CQRLNTcpClient client(listener.Port());
        client.Connect(5);
        int const sourcePort = client.GetSourcePort();
        client.Send(text.c_str(), 5);
        Stringic answer("left over");
        client.Recieve(answer, 5);
        client.Disconnect();
        peer.join();
        EXPECT_EQ(received, text);
        EXPECT_STREQ(answer.Cstr(), "answer");
        EXPECT_EQ(sourcePort, seenPort);
    }
}

// The port read once at Open is the current socket's own, also after a
// second Open set the first socket aside, and the connection is made and
// checked from that socket's port; without a socket there is no port.
TEST(CQRLNTcpClientTest, TheSourcePortIsThatOfTheSocketOpenedLast) {
    auto portOf = [](int fd) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        return static_cast<int>(ntohs(address.sin_port));
    };
    Listener listener;
    CQRLNTcpClient client(listener.Port());
    client.Open();
    int const first = client.GetSourcePort();
    EXPECT_EQ(portOf(client.GetSocket()), first);
    client.Open();
    EXPECT_NE(first, client.GetSourcePort());
    EXPECT_EQ(portOf(client.GetSocket()), client.GetSourcePort());
    client.Connect(5);
    int const accepted = ::accept(listener.Fd(), nullptr, nullptr);
    EXPECT_EQ(CQZGOSOSocket::GetSocketPeerNumber(accepted), client.GetSourcePort());
    ::close(accepted);
    client.Disconnect();
    EXPECT_THROW(client.GetSourcePort(), CQZGException);
}

// The client sends only to a listener of root's or of ZEL_PROVIDER_UID's:
// another user's listener on the port fails Connect with a text naming the
// port and the owner, before a byte has gone out; a value that is no user id
// is refused as such.
TEST(CQRLNTcpClientTest, OnlyAListenerOfRootOrOfTheProviderUserIsSentTo) {
    constexpr uid_t kSquatter = 12345;
    if (::geteuid() != 0) {
        if (std::getenv("CI") != nullptr && std::string(std::getenv("CI")) == "true")
            FAIL() << "another user's listener needs root";
        GTEST_SKIP() << "another user's listener needs root";
    }
    struct Case {
        char const* variable;  // ZEL_PROVIDER_UID, nullptr: not set
        uid_t owner;
        char const* refusal;  // after "QRLTC", "" when the connection is made
    } const cases[] = {
        {nullptr, kSquatter, "024E"},
        {"12346", kSquatter, "024E"},
        {"12345", kSquatter, ""},
        {"12345", 0, ""},
        {nullptr, 0, ""},
        {"12345x", kSquatter, "511E"},
        {"-1", 0, "511E"},
        {"", 0, "511E"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.variable ? c.variable : "(unset)") + " " +
                     std::to_string(c.owner));
        if (c.variable != nullptr)
            ::setenv(CQRLNProviderListener::kVariable, c.variable, 1);
        else
            ::unsetenv(CQRLNProviderListener::kVariable);
        Listener listener(16, c.owner);
        ssize_t received = -1;
        std::thread peer([&] {
            uid_t const before = static_cast<uid_t>(::setfsuid(c.owner));
            int const fd = ::accept(listener.Fd(), nullptr, nullptr);
            ::setfsuid(before);
            char byte;
            received = ::recv(fd, &byte, 1, 0);
            ::close(fd);
        });
        CQRLNTcpClient client(listener.Port());
        std::string const port = std::to_string(listener.Port());
        if (*c.refusal == '\0') {
            client.Connect(5);
            client.Send("x", 5);
        } else if (std::string(c.refusal) == "024E") {
            EXPECT_EQ(QorlinRaisedText([&] { client.Connect(5); }),
                      "QRLTC024E Refused to send to the listener on port [" + port +
                          "]: its socket is owned by [uid 12345], neither root nor the user that "
                          "ZEL_PROVIDER_UID names");
        } else {
            EXPECT_EQ(QorlinRaisedText([&] { client.Connect(5); }),
                      std::string("QRLTC511E Environment variable [ZEL_PROVIDER_UID] value [") +
                          c.variable + "] is not a user id");
        }
        client.Disconnect();
        peer.join();
        EXPECT_EQ(received, *c.refusal == '\0' ? 1 : 0);
    }
    ::unsetenv(CQRLNProviderListener::kVariable);
}

}  // namespace
