// The provider protocol's framing over a real loopback TCP connection: one
// text and one NUL byte each way, whatever way TCP splits the bytes.

#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/CQZGOSOSocket.h"
#include "OSObjects/tests/OSOFaultInjection.h"
#include "OSObjects/tests/OSOTestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

namespace {

using S = CQZGOSOSocket;

// A connected pair over 127.0.0.1: `peer` is the client side (no delay, so
// each write leaves as its own segment), `fd` the accepted side under test.
class CQZGOSOSocketTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::signal(SIGPIPE, SIG_DFL);  // a send must never raise it
        int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
        ASSERT_EQ(0, ::listen(listener, 1));
        socklen_t size = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
        listenPort = ntohs(address.sin_port);
        peer = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(0, ::connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address));
        int on = 1;
        ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        fd = ::accept(listener, nullptr, nullptr);
        ASSERT_NE(-1, fd);
        ::close(listener);
    }
    void TearDown() override {
        if (writer.joinable())
            writer.join();
        ClosePeer();
        ::close(fd);
    }
    void ClosePeer() {
        if (peer != -1)
            ::close(peer);
        peer = -1;
    }
    void PeerSend(std::string const& bytes) {
        ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::send(peer, bytes.data(), bytes.size(), 0));
    }
    // The peer sends the pieces one by one, a short pause between them.
    void PeerSendPieces(std::vector<std::string> pieces, bool closeAfter = false) {
        writer = std::thread([this, pieces, closeAfter] {
            for (auto const& piece : pieces) {
                ::send(peer, piece.data(), piece.size(), 0);
                ::usleep(20 * 1000);
            }
            if (closeAfter)
                ::shutdown(peer, SHUT_WR);
        });
    }
    std::string PeerReceive(size_t count) {
        std::string out(count, '\0');
        size_t have = 0;
        while (have < count) {
            ssize_t got = ::recv(peer, &out[have], count - have, 0);
            if (got <= 0)
                break;
            have += static_cast<size_t>(got);
        }
        out.resize(have);
        return out;
    }
    std::string Receive(int timeout = 2) {
        Stringic text;
        int length = S::RecieveString(fd, text, timeout, 0);
        EXPECT_EQ(static_cast<int>(text.Length()), length);
        return text.Cstr();
    }

    int fd = -1, peer = -1, listenPort = 0;
    std::thread writer;
};

std::string WithNul(std::string const& text) {
    return text + std::string(1, '\0');
}

}  // namespace

TEST_F(CQZGOSOSocketTextTest, MessageInOneSegment) {
    PeerSend(WithNul("abc"));
    EXPECT_EQ("abc", Receive());
}

TEST_F(CQZGOSOSocketTextTest, LongMessageInOneBurstSpansSeveralChunks) {
    std::string text(1200, 'x');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('a' + i % 26);
    PeerSend(WithNul(text));
    EXPECT_EQ(text, Receive());
}

TEST_F(CQZGOSOSocketTextTest, FramingDoesNotDependOnHowTheStreamIsSplit) {
    struct Case {
        std::vector<std::string> pieces;
        std::string expected;
    } cases[] = {
        {{"ab", "c", WithNul("d")}, "abcd"},
        {{"abc", std::string(1, '\0')}, "abc"},  // the NUL alone
        {{std::string(500, 'y'), WithNul("z")}, std::string(500, 'y') + "z"},
        {{std::string(499, 'q'), WithNul("")}, std::string(499, 'q')},  // exactly 500 bytes
    };
    for (auto const& c : cases) {
        PeerSendPieces(c.pieces);
        EXPECT_EQ(c.expected, Receive());
        writer.join();
    }
}

TEST_F(CQZGOSOSocketTextTest, MessageEndsAtFirstNulAndTheRestStaysForTheNextReceive) {
    PeerSend(WithNul("one") + WithNul("two") + "thr");
    EXPECT_EQ("one", Receive());
    EXPECT_EQ("two", Receive());
    PeerSend(WithNul("ee"));
    EXPECT_EQ("three", Receive());
}

TEST_F(CQZGOSOSocketTextTest, EmptyMessageIsTheNulAlone) {
    PeerSend(std::string(1, '\0'));
    EXPECT_EQ("", Receive());
}

TEST_F(CQZGOSOSocketTextTest, PeerClosingBeforeTheNulIsGracefulCloseWithPartialText) {
    PeerSendPieces({"abc"}, true);
    Stringic text;
    EXPECT_THROW(S::RecieveString(fd, text, 2, 0), TcpConnectionGracefullyClosedException);
    EXPECT_STREQ("abc", text.Cstr());
}

TEST_F(CQZGOSOSocketTextTest, OversizeMessageIsRefusedAtTheLimit) {
    PeerSend(WithNul(std::string(10, 'a')));
    Stringic text;
    EXPECT_EQ(10, S::RecieveString(fd, text, 2, 0, 10));  // exactly the limit passes

    PeerSendPieces({std::string(8, 'b'), std::string(8, 'b'), WithNul("b")});
    auto e = OSOThrown<TcpMessageTooLongException>([&] { S::RecieveString(fd, text, 2, 0, 10); });
    EXPECT_EQ(EMSGSIZE, e.GetCodeEx());
    EXPECT_LE(text.Length(), 10u);
}

TEST_F(CQZGOSOSocketTextTest, DefaultLimitStopsAnEndlessMessage) {
    std::atomic<bool> stop{false};
    writer = std::thread([&] {
        std::string block(64 * 1024, 'z');
        while (!stop && ::send(peer, block.data(), block.size(), MSG_NOSIGNAL) > 0) {
        }
    });
    Stringic text;
    EXPECT_THROW(S::RecieveString(fd, text, 5, 0), TcpMessageTooLongException);
    EXPECT_LE(text.Length(), S::MAX_MESSAGE_LENGTH);
    stop = true;
    // The writer may be blocked in send() on a full window: shutting down its
    // own end wakes it (shutting down only the reader's end does not).
    ::shutdown(peer, SHUT_RDWR);
    ::shutdown(fd, SHUT_RDWR);
    writer.join();  // before `stop` goes out of scope
}

TEST_F(CQZGOSOSocketTextTest, TricklingPeerCannotHoldTheReceiverPastTheDeadline) {
    std::atomic<bool> stop{false};
    writer = std::thread([&] {
        for (int i = 0; i < 60 && !stop; ++i) {  // at most 3 s of one byte every 50 ms
            if (::send(peer, "t", 1, MSG_NOSIGNAL) != 1)
                break;
            ::usleep(50 * 1000);
        }
    });
    Stringic text;
    // Each byte comes well within the per-wait time-out of 5 s; the total
    // deadline of 1 s ends it.
    EXPECT_THROW(S::RecieveString(fd, text, 5, 0, S::MAX_MESSAGE_LENGTH, 1),
                 TcpSelectTimeoutException);
    stop = true;
    writer.join();  // before `stop` goes out of scope
}

TEST_F(CQZGOSOSocketTextTest, SilenceIsTimeout) {
    Stringic text;
    auto e = OSOThrown<TcpSelectTimeoutException>([&] { S::RecieveString(fd, text, 0, 0); });
    EXPECT_EQ("QZSCU054E", e.GetMessageCode());
    EXPECT_THROW(S::CheckSocketStatus(fd, true, false, false, 0), TcpSelectTimeoutException);
}

// A reader that waits before its first look (a client reading the answer
// to what it has just sent) frames the stream the same way and keeps the
// same limits: a message that is there already, one that comes later in
// pieces, silence and a trickle past the total deadline.
TEST_F(CQZGOSOSocketTextTest, WaitingBeforeTheFirstLookKeepsFramingAndLimits) {
    auto receive = [&](Stringic& text, int timeout, int total) {
        return S::RecieveString(fd, text, timeout, 0, S::MAX_MESSAGE_LENGTH, total, true);
    };
    Stringic text;
    PeerSend(WithNul("here") + "la");
    EXPECT_EQ(4, receive(text, 2, -1));
    EXPECT_STREQ("here", text.Cstr());
    PeerSendPieces({"t", WithNul("er")});
    EXPECT_EQ(5, receive(text, 2, -1));
    EXPECT_STREQ("later", text.Cstr());
    writer.join();

    auto silent = OSOThrown<TcpSelectTimeoutException>([&] { receive(text, 0, -1); });
    EXPECT_EQ("QZSCU054E", silent.GetMessageCode());

    std::atomic<bool> stop{false};
    writer = std::thread([&] {
        for (int i = 0; i < 60 && !stop; ++i) {
            if (::send(peer, "t", 1, MSG_NOSIGNAL) != 1)
                break;
            ::usleep(50 * 1000);
        }
    });
    EXPECT_THROW(receive(text, 5, 1), TcpSelectTimeoutException);
    stop = true;
    writer.join();
}

TEST_F(CQZGOSOSocketTextTest, DescriptorAbove1023Works) {
    int high = ::dup2(fd, 1500);
    ASSERT_EQ(1500, high);
    PeerSend(WithNul("high"));
    Stringic text;
    EXPECT_TRUE(S::CheckSocketStatus(high, true, false, false, 1));
    EXPECT_EQ(4, S::RecieveString(high, text, 1, 0));
    EXPECT_STREQ("high", text.Cstr());
    EXPECT_EQ(6, S::SendString(high, Stringic("reply"), 1, 0));
    EXPECT_EQ(WithNul("reply"), PeerReceive(6));
    ::close(high);
}

TEST_F(CQZGOSOSocketTextTest, ReadinessDirections) {
    EXPECT_THROW(S::CheckSocketStatus(fd, false, false, false, 0), TcpUsageException);
    EXPECT_TRUE(S::CheckSocketStatus(fd, false, true, false, 0));
    // Reading and writing asked: only reading is waited for.
    EXPECT_THROW(S::CheckSocketStatus(fd, true, true, false, 0), TcpSelectTimeoutException);
    int closed = ::dup(fd);
    ::close(closed);
    EXPECT_THROW(S::CheckSocketStatus(closed, true, false, false, 0), TcpSelectFailedException);
    auto negative = OSOThrown<TcpSelectFailedException>(
        [&] { S::CheckSocketStatus(fd, false, true, false, -1); });
    EXPECT_EQ(EINVAL, negative.GetCodeEx());
}

TEST_F(CQZGOSOSocketTextTest, SendStringSendsTextAndNul) {
    EXPECT_EQ(1, S::SendString(fd, Stringic(""), 1, 0));
    EXPECT_EQ(4, S::SendString(fd, Stringic("abc"), 1, 0));
    EXPECT_EQ(std::string("\0abc\0", 5), PeerReceive(5));
}

TEST_F(CQZGOSOSocketTextTest, SendStringDeliversALargeTextThroughPartialSends) {
    int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::string big(3 * 1024 * 1024, 'L');
    std::string received;
    writer = std::thread([&] { received = PeerReceive(big.size() + 1); });
    EXPECT_EQ(static_cast<int>(big.size() + 1), S::SendString(fd, Stringic(big.c_str()), 5, 0));
    writer.join();
    EXPECT_EQ(WithNul(big), received);
}

TEST_F(CQZGOSOSocketTextTest, SendToClosedPeerFailsWithoutSigpipe) {
    ClosePeer();
    auto e = OSOThrown<TcpSendFailedException>([&] {
        for (int i = 0; i < 50; ++i) {  // the first sends may still be buffered
            S::SendString(fd, Stringic("gone"), 1, 0);
            ::usleep(10 * 1000);
        }
    });
    EXPECT_TRUE(e.GetCodeEx() == EPIPE || e.GetCodeEx() == ECONNRESET) << e.GetCodeEx();
    EXPECT_EQ("QZSCU050E", e.GetMessageCode());
}

TEST_F(CQZGOSOSocketTextTest, FractionSendAlwaysEndsWithTheNul) {
    for (std::string text : {"abcdefgh", "abcdefghi", "abcdefghij", "ab"}) {
        EXPECT_EQ(static_cast<int>(text.size() + 1),
                  S::SendFractionString(fd, Stringic(text.c_str()), 1, 0, 5))
            << text;
        EXPECT_EQ(WithNul(text), PeerReceive(text.size() + 1)) << text;
    }
    EXPECT_THROW(S::SendFractionString(fd, Stringic("abc"), 1, 0, 1), TcpUsageException);
}

TEST_F(CQZGOSOSocketTextTest, SendThatTakesNoByteIsAnErrorNotALoop) {
    struct Case {
        char const* what;
        std::function<void()> send;
    } cases[] = {
        {"whole text", [&] { S::SendString(fd, Stringic("abcdefgh"), 1, 0); }},
        {"in fractions", [&] { S::SendFractionString(fd, Stringic("abcdefgh"), 1, 0, 5); }},
    };
    for (auto const& c : cases) {
        // Enough empty sends that a loop which keeps trying ends too (and then
        // sends the text), so that a failure here does not hang the test.
        OSOFault::SendReturnsZero(100000);
        auto e = OSOThrown<TcpNotAllBytesSentException>(c.send);
        OSOFault::Clear();
        EXPECT_EQ("QZSCU050E", e.GetMessageCode()) << c.what;
        EXPECT_EQ(-1, e.GetCodeEx()) << c.what;
    }
}

TEST_F(CQZGOSOSocketTextTest, SlowReaderCannotHoldAFractionSendPastTheTotalTimeout) {
    int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::atomic<bool> stop{false};
    // Takes 2 KB every 50 ms, which keeps every pass moving, for at most 4 s;
    // then closes.
    writer = std::thread([&] {
        char buffer[2048];
        for (int i = 0; i < 80 && !stop; ++i) {
            if (::recv(peer, buffer, sizeof buffer, MSG_DONTWAIT) == 0)
                break;
            ::usleep(50 * 1000);
        }
        ClosePeer();
    });
    std::string const big(2 * 1024 * 1024, 'F');
    auto const start = std::chrono::steady_clock::now();
    auto e = OSOThrown<TcpSelectTimeoutException>(
        [&] { S::SendFractionString(fd, Stringic(big.c_str()), 1, 0, 1000); });
    auto const took = std::chrono::steady_clock::now() - start;
    stop = true;
    writer.join();
    EXPECT_EQ("QZSCU054E", e.GetMessageCode());
    // A time-out that started again at each block would wait far longer
    // than the second asked; 20 s holds on a loaded, sanitized machine.
    EXPECT_LT(took, std::chrono::seconds(20));
}

TEST_F(CQZGOSOSocketTextTest, LargeMessagesArriveWholeAndTheNextStaysInPlace) {
    // Larger than any block the receiver starts with, in one burst with the
    // start of the next message, and then in small pieces.
    std::string first(300 * 1024, 'a'), second(70 * 1024, 'b');
    for (size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<char>('a' + i % 26);
    writer = std::thread([&] {
        std::string burst = WithNul(first) + second.substr(0, 1000);
        for (size_t sent = 0; sent < burst.size();) {
            ssize_t put = ::send(peer, burst.data() + sent, burst.size() - sent, MSG_NOSIGNAL);
            if (put <= 0)
                return;
            sent += static_cast<size_t>(put);
        }
        std::string rest = WithNul(second.substr(1000));
        for (size_t at = 0; at < rest.size(); at += 7000) {
            ::send(peer, rest.data() + at, std::min<size_t>(7000, rest.size() - at), MSG_NOSIGNAL);
            ::usleep(2000);
        }
    });
    EXPECT_EQ(first, Receive(5));
    EXPECT_EQ(second, Receive(5));
}

TEST_F(CQZGOSOSocketTextTest, NonBlockingReceiveGivesUpAfterRetries) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    char buffer[16];
    auto e = OSOThrown<TcpRecieveFailedException>(
        [&] { S::RecieveNonBlocking(fd, buffer, sizeof buffer, 0); });
    EXPECT_EQ(EAGAIN, e.GetCodeEx());
    PeerSend("x");
    ::usleep(20 * 1000);
    EXPECT_EQ(1, S::RecieveNonBlocking(fd, buffer, sizeof buffer, 0));
}

TEST_F(CQZGOSOSocketTextTest, PortsOfTheConnection) {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    ::getsockname(peer, reinterpret_cast<sockaddr*>(&local), &size);
    EXPECT_EQ(listenPort, S::GetSocketPortNumber(fd));
    EXPECT_EQ(ntohs(local.sin_port), S::GetSocketPeerNumber(fd));

    int pipeFd[2];
    ASSERT_EQ(0, ::pipe(pipeFd));
    auto e = OSOThrown<TcpSocketException>([&] { S::GetSocketPortNumber(pipeFd[0]); });
    EXPECT_EQ("UNKNOWNOS009E Failed to get socket name (Rc=[" + std::to_string(ENOTSOCK) + "])",
              e.GetMessage());
    EXPECT_EQ(-1, e.GetCode());
    EXPECT_EQ(ENOTSOCK, e.GetCodeEx());
    EXPECT_THROW(S::GetSocketPeerNumber(pipeFd[0]), TcpSocketException);
    ::close(pipeFd[0]);
    ::close(pipeFd[1]);
}
