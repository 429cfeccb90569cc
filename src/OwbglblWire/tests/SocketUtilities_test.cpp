// Socket utilities on real socket pairs and loopback TCP connections, and
// the address patterns and ranges.

#include "OwbglblWire/SocketUtilities.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

namespace {

class SocketPair : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_)); }
    void TearDown() override {
        for (int fd : fds_)
            if (fd >= 0)
                ::close(fd);
    }
    int fds_[2] = {-1, -1};
};

TEST_F(SocketPair, SwitchesBlockingModeAndReportsFailure) {
    char text[257] = {};
    EXPECT_EQ(0, SetSocketBlocking(fds_[0], 0, text, sizeof text));
    EXPECT_NE(0, ::fcntl(fds_[0], F_GETFL) & O_NONBLOCK);
    EXPECT_EQ(0, SetSocketBlocking(fds_[0], 1, text, sizeof text));
    EXPECT_EQ(0, ::fcntl(fds_[0], F_GETFL) & O_NONBLOCK);
    EXPECT_EQ(SOCKET_MODE_FAILED, SetSocketBlocking(-5, 1, text, sizeof text));
    EXPECT_STREQ("OWBCM004S Communication error.\n(Diagnostic information:504,9)\n", text);
    char small[10];
    EXPECT_EQ(SOCKET_MODE_FAILED, SetSocketBlocking(-5, 1, small, sizeof small));
    EXPECT_STREQ("OWBCM004S", small);
}

TEST_F(SocketPair, SelectLeavesTheTimeOutAsItWas) {
    fd_set read;
    FD_ZERO(&read);
    FD_SET(fds_[0], &read);
    timeval timeout{0, 20000};
    EXPECT_EQ(0, SelectKeepTimeout(fds_[0] + 1, &read, nullptr, nullptr, &timeout));
    EXPECT_EQ(0, timeout.tv_sec);
    EXPECT_EQ(20000, timeout.tv_usec);
}

TEST_F(SocketPair, ReceiveGathersPiecesUntilTheTimeRunsOut) {
    char buffer[16] = {};
    // Nothing comes.
    EXPECT_EQ(0, ReceiveWithTimeout(fds_[0], buffer, sizeof buffer, 0, 0));
    // Two pieces within the one further period.
    std::thread writer([&] {
        ASSERT_EQ(3, ::send(fds_[1], "abc", 3, 0));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(3, ::send(fds_[1], "def", 3, 0));
    });
    EXPECT_EQ(6, ReceiveWithTimeout(fds_[0], buffer, 6, 0, 5));
    writer.join();
    EXPECT_EQ(0, std::memcmp(buffer, "abcdef", 6));
    // Fewer bytes than asked: what came when the period ends.
    ASSERT_EQ(2, ::send(fds_[1], "gh", 2, 0));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(2, ReceiveWithTimeout(fds_[0], buffer, sizeof buffer, 0, 1));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    // A peek takes what is queued once and leaves it there.
    ASSERT_EQ(2, ::send(fds_[1], "ij", 2, 0));
    EXPECT_EQ(2, ReceiveWithTimeout(fds_[0], buffer, sizeof buffer, MSG_PEEK, 1));
    EXPECT_EQ(2, ReceiveWithTimeout(fds_[0], buffer, 2, 0, 1));
    EXPECT_EQ(0, std::memcmp(buffer, "ij", 2));
    // The peer's close.
    ::close(fds_[1]);
    fds_[1] = -1;
    EXPECT_EQ(0, ReceiveWithTimeout(fds_[0], buffer, sizeof buffer, 0, 1));
}

// A connected loopback TCP pair: {client, server}.
std::pair<int, int> LoopbackPair() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
    EXPECT_EQ(0, ::listen(listener, 1));
    EXPECT_EQ(0, ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length));
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(0, ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address));
    const int server = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    return {client, server};
}

TEST(SocketUtilitiesTest, CloseModes) {
    char byte;
    // Abortive: the peer's next read finds the connection reset.
    auto [client, server] = LoopbackPair();
    EXPECT_EQ(0, CloseSocketEx(server, CLOSE_SOCKET_ABORT));
    EXPECT_EQ(-1, ::recv(client, &byte, 1, 0));
    EXPECT_EQ(ECONNRESET, errno);
    ::close(client);
    // A shutdown first: the peer reads the orderly end.
    std::tie(client, server) = LoopbackPair();
    EXPECT_EQ(0, CloseSocketEx(server, CLOSE_SOCKET_SHUTDOWN));
    EXPECT_EQ(0, ::recv(client, &byte, 1, 0));
    ::close(client);
    EXPECT_EQ(0, CloseSocketEx(0, CLOSE_SOCKET_ABORT));
    EXPECT_EQ(0, CloseSocketEx(-1, 0));
    EXPECT_EQ(-1, CloseSocketEx(-7, 0));
}

TEST(SocketUtilitiesTest, AppendsWithinTheLimit) {
    char buffer[8];
    std::memset(buffer, 'X', sizeof buffer);
    std::size_t position = 0;
    EXPECT_EQ(0, AppendTextBounded(buffer, "abc", sizeof buffer, &position));
    EXPECT_EQ(3u, position);
    EXPECT_EQ(0, AppendTextBounded(buffer, "defg", sizeof buffer, &position));
    EXPECT_EQ(7u, position);
    EXPECT_STREQ("abcdefg", buffer);
    // No room for even one more character and its zero.
    EXPECT_EQ(-1, AppendTextBounded(buffer, "h", sizeof buffer, &position));
    EXPECT_EQ(7u, position);
    EXPECT_STREQ("abcdefg", buffer);
    EXPECT_EQ(0, AppendTextBounded(buffer, "", sizeof buffer, &position));
    std::size_t past = 8;
    EXPECT_EQ(-1, AppendTextBounded(buffer, "", sizeof buffer, &past));
}

TEST(SocketUtilitiesTest, AddressPatterns) {
    struct Case {
        const char* text;
        int result;
        int parts[4];
        int wildcards;
    } cases[] = {
        {"10.*.3.4", 0, {10, -1, 3, 4}, 1},
        {" 192 . 168 .0. 255 ", 0, {192, 168, 0, 255}, 0},
        {"*.*.*.*", 0, {-1, -1, -1, -1}, 4},
        {"007.0.0.1", 0, {7, 0, 0, 1}, 0},
        {"1.2.3", -1, {}, 0},
        {"1.2.3.256", -1, {}, 0},
        {"1.2.3.4.", -1, {}, 0},
        {"1.2.3.4.5", -1, {}, 0},
        {"1..3.4", -1, {}, 0},
        {"1.2.3.4x", -1, {}, 0},
        {"1.2.3.-4", -1, {}, 0},
        {"", -1, {}, 0},
    };
    for (const Case& c : cases) {
        int parts[4] = {9, 9, 9, 9};
        int wildcards = 99;
        EXPECT_EQ(c.result, ParseAddressPattern(c.text, parts, &wildcards)) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(0, std::memcmp(c.parts, parts, sizeof parts)) << c.text;
            EXPECT_EQ(c.wildcards, wildcards) << c.text;
        } else {
            EXPECT_EQ(9, parts[0]) << c.text;
        }
    }
    // At most 119 characters.
    const std::string longest = "1.2.3.4" + std::string(112, ' ');
    int parts[4];
    EXPECT_EQ(0, ParseAddressPattern(longest.c_str(), parts, nullptr));
    EXPECT_EQ(-1, ParseAddressPattern((longest + " ").c_str(), parts, nullptr));
}

TEST(SocketUtilitiesTest, AddressRanges) {
    const auto a = [](const char* text) { return AddressFromText(text); };
    EXPECT_EQ(htonl(0x7f000001), a("127.0.0.1"));
    EXPECT_EQ(INADDR_NONE, a("no address"));
    struct Case {
        AddressRange first;
        AddressRange second;
        int result;
    } cases[] = {
        {{a("10.0.0.0"), 8, 0}, {a("11.0.0.0"), 8, 0}, ADDRESS_RANGES_DISJOINT},
        {{a("10.0.0.0"), 8, 0},
         {a("10.1.0.0"), 16, 0},
         ADDRESS_RANGES_OVERLAP | ADDRESS_RANGE_SECOND_IN_FIRST},
        {{a("10.1.2.3"), 16, 0},
         {a("10.0.0.0"), 8, 0},
         ADDRESS_RANGES_OVERLAP | ADDRESS_RANGE_FIRST_IN_SECOND},
        {{a("10.0.0.5"), -1, a("10.0.0.20")}, {a("10.0.0.16"), 28, 0}, ADDRESS_RANGES_OVERLAP},
        {{a("10.0.0.20"), -1, a("10.0.0.5")}, {a("10.0.0.0"), 28, 0}, ADDRESS_RANGES_OVERLAP},
        {{a("1.2.3.4"), 32, 0},
         {a("1.2.3.4"), -1, a("1.2.3.4")},
         ADDRESS_RANGES_OVERLAP | ADDRESS_RANGE_SECOND_IN_FIRST},
        {{a("0.0.0.0"), 0, 0},
         {a("200.1.1.1"), 32, 0},
         ADDRESS_RANGES_OVERLAP | ADDRESS_RANGE_SECOND_IN_FIRST},
        {{a("1.2.3.4"), 33, 0}, {a("1.2.3.4"), 32, 0}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, CompareAddressRanges(c.first, c.second));
}

TEST(SocketUtilitiesTest, LocalAddresses) {
    std::uint32_t first = 0;
    if (GetFirstLocalAddress(&first) != 0)
        GTEST_SKIP() << "machine fact: the host name does not resolve here";
    std::uint32_t found = 0;
    EXPECT_EQ(0, FindLocalAddressIndex(first, &found));
    EXPECT_EQ(first, found);
    EXPECT_EQ(-1, FindLocalAddressIndex(AddressFromText("192.0.2.77"), &found));
}

}  // namespace
