/*
 * Exercises the connection side of the client block over loopback sockets: connecting, reusing,
 * replacing and closing, along with address resolution, parameter files and small helpers. The
 * fixture points a block at a listener of its own, and a test accepts the peer socket itself, so a
 * successful accept proves that a new connection was made. A control connection is reused until
 * its expiry time passes or unread bytes turn up on it. The remaining tests use plain blocks and
 * compare return codes and error texts. Handler data is kept per thread, which one test checks
 * from a second thread.
 */
#include "MultiPlatClient/CommConnections.h"

#include "MultiPlatClient/CommMessages.h"
#include "MultiPlatClient/TransportHandlerData.h"
#include "TransportTestSupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <netinet/in.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

namespace {

class ConnectionsTest : public ::testing::Test {
protected:
    void SetUp() override { PrepareBlock(&m_block, m_listener.Port()); }
    void TearDown() override {
        // A second Xtcpcls on a closed block reports an error, so only an open block is closed
        // here.
        if (m_block.bOpen)
            Xtcpcls(&m_block);
    }
    long Connect(long kind) {
        CommCallContext context{&m_block, 5, 0};
        return ClientConnect(kind, &context);
    }
    LoopbackListener m_listener;
    Comm_server_block m_block;
};

TEST_F(ConnectionsTest, IdleConnectionIsReusedAndDataConnectionBindsToTheSameAddress) {
    ASSERT_EQ(Connect(COMM_SOCKET_CONTROL), 0);
    int const peer = m_listener.Accept();
    ASSERT_GE(peer, 0);
    // An expiry in the future is what lets the next connect keep this socket.
    m_block.tControlExpiry = std::time(nullptr) + 60;
    int const first = m_block.iControlSocket;
    unsigned short const port = m_block.usLocalPort;
    EXPECT_NE(port, 0);
    ASSERT_EQ(Connect(COMM_SOCKET_CONTROL), 0);
    // An equal descriptor alone would prove little, since the system hands out the lowest free
    // number again after a close. The unchanged local port and the absence of a second connection
    // settle it.
    EXPECT_EQ(m_block.iControlSocket, first);
    EXPECT_EQ(m_block.usLocalPort, port);
    EXPECT_EQ(m_listener.Accept(1), -1);  // no second connection

    ASSERT_EQ(Connect(COMM_SOCKET_DATA), 0);
    int const dataPeer = m_listener.Accept();
    ASSERT_GE(dataPeer, 0);
    sockaddr_in local{}, remote{};
    socklen_t length = sizeof local;
    ::getsockname(m_block.iDataSocket, reinterpret_cast<sockaddr*>(&local), &length);
    // The length is both input and output for these calls, so it is set again before the second
    // one.
    length = sizeof remote;
    ::getpeername(dataPeer, reinterpret_cast<sockaddr*>(&remote), &length);
    EXPECT_EQ(local.sin_addr.s_addr, remote.sin_addr.s_addr);
    ::close(peer);
    ::close(dataPeer);
}

TEST_F(ConnectionsTest, UnreadBytesOrAnExpiryReplaceTheConnection) {
    ASSERT_EQ(Connect(COMM_SOCKET_CONTROL), 0);
    int const peer = m_listener.Accept();
    m_block.tControlExpiry = std::time(nullptr) + 60;
    // Left in place, this byte would be read ahead of the next reply. The short sleep lets it
    // arrive before the socket is checked again.
    ASSERT_TRUE(WriteAll(peer, "x", 1));  // a byte nobody asked for
    ::usleep(50000);
    ASSERT_EQ(Connect(COMM_SOCKET_CONTROL), 0);
    int const second = m_listener.Accept();
    EXPECT_GE(second, 0);

    // Nothing is unread on the second connection, so the expiry alone must cause this replacement.
    m_block.tControlExpiry = std::time(nullptr) - 1;  // alive but expired
    ASSERT_EQ(Connect(COMM_SOCKET_CONTROL), 0);
    int const third = m_listener.Accept();
    EXPECT_GE(third, 0);
    ::close(peer);
    ::close(second);
    ::close(third);
}

TEST_F(ConnectionsTest, CloseModesAndXtcpcls) {
    ASSERT_EQ(Connect(COMM_SOCKET_CONTROL), 0);
    int const peer = m_listener.Accept();
    CommCallContext context{&m_block, 5, 0};
    // The call succeeds without closing anything, because this mode leaves a plain TCP session
    // alone.
    EXPECT_EQ(ClientCloseSocket(COMM_SOCKET_CONTROL, &context, COMM_CLOSE_HTTP), 0);
    EXPECT_NE(m_block.iControlSocket, 0);  // plain TCP keeps it
    EXPECT_EQ(ClientCloseSocket(COMM_SOCKET_CONTROL, &context, COMM_CLOSE_ALWAYS), 0);
    // A value of 0 in the block means that there is no socket.
    EXPECT_EQ(m_block.iControlSocket, 0);
    EXPECT_EQ(Xtcpcls(&m_block), 0);
    // The block is already closed, so this call fails. It returns 523 while the text carries 524;
    // both numbers are checked.
    EXPECT_EQ(Xtcpcls(&m_block), 523);
    EXPECT_STREQ(m_block.szErrorText,
                 "OWBCM024S Communication error (Diagnostic information: 524)\n");
    ::close(peer);
}

TEST(Connections, ResolvingRefusesUnknownNamesOfVaultAndProxy) {
    Comm_server_block block;
    ResetCommBlockTransport(&block);
    // The .invalid domain is reserved and never resolves, so the failure does not depend on the
    // network.
    std::strcpy(block.szServerAddress, "no-such-host.invalid");
    EXPECT_EQ(block.ResolveAddress(), 518);
    EXPECT_STREQ(block.szErrorText,
                 "OWBCM002S Unable to resolve no-such-host.invalid IP address\n");
    EXPECT_EQ(block.bOpen, 0);

    // The Vault address is now valid, so a failure can only come from the name of the enabled
    // proxy.
    std::strcpy(block.szServerAddress, "127.0.0.1");
    block.Proxy.bEnabled = 1;
    block.Proxy.ucType = PROXY_TYPE_SOCKS5;
    std::strcpy(block.Proxy.szAddress, "no-proxy.invalid");
    EXPECT_EQ(block.ResolveAddress(), 518);
    EXPECT_STREQ(block.szErrorText, "OWBCM002S Unable to resolve no-proxy.invalid IP address\n");
    std::strcpy(block.Proxy.szAddress, "127.0.0.1");
    block.Proxy.usPort = 3128;
    EXPECT_EQ(block.ResolveAddress(), 0);
    // The port is stored in network byte order and has to be converted before the comparison.
    EXPECT_EQ(ntohs(block.Proxy.SocketAddress.sin_port), 3128);
    block.Proxy.bEnabled = 0;
    // With the proxy off, an HTTP session also resolves, and the block then counts as open.
    block.uiSessionType = COMM_SESSION_HTTP;
    EXPECT_EQ(block.ResolveAddress(), 0);
    EXPECT_EQ(block.bOpen, 1);
}

TEST(Connections, ConnectFailureGivesTheVaultText) {
    // The listener exists just long enough to obtain a port number that was free; deleting it
    // makes the connect fail.
    LoopbackListener* listener = new LoopbackListener;
    unsigned short const port = listener->Port();
    delete listener;  // nothing listens there now
    Comm_server_block block;
    PrepareBlock(&block, port);
    CommCallContext context{&block, 5, 0};
    EXPECT_EQ(ClientConnect(COMM_SOCKET_CONTROL, &context), 516);
    // Only the start is compared, as the rest of the message depends on the system. Searching
    // backwards from position 0 can match at the start alone.
    EXPECT_EQ(std::string(block.szErrorText)
                  .rfind("OWBCM022S Unable to connect to the vault (Code: 516,", 0),
              0u);
    Xtcpcls(&block);
}

// A parameter file with the given mode.
std::string WriteParameterFile(std::string const& text, mode_t mode) {
    // mkstemp writes the real name over the X characters, so this must be a writable array. The
    // caller has to unlink the file.
    char path[] = "/tmp/commparmsXXXXXX";
    int const fd = ::mkstemp(path);
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::fchmod(fd, mode);
    ::close(fd);
    return path;
}

// A failed system call's communication error shows the system's text after
// its number; a code that is no system error (a caller's own) shows none.
TEST(Connections, ASystemCallsFailureGivesTheSystemsText) {
    char text[COMM_ERROR_TEXT_SIZE] = {};
    errno = EMFILE;
    FormatCommError(text, kOWBCM003S, EMFILE, __FILE__, __LINE__, -1);
    EXPECT_STREQ(text,
                 "OWBCM003S Communication error.\n(Diagnostic information:503,24) (Too many open "
                 "files)\n");
    // Code 7 comes after errno was set to EMFILE, so a text taken blindly from errno would show up
    // here as "Too many".
    FormatCommError(text, kOWBCM033E, 7, __FILE__, __LINE__, 0);
    EXPECT_EQ(std::string(text).find("Too many"), std::string::npos) << text;
}

TEST(ParameterFile, ReadsTheFiveNamesAndStopsAtTheFirstBadLine) {
    // The first case also covers a comment line, a blank line and leading spaces, none of which
    // stop the reading. In the others the bad line ends it with 522, and the text names the
    // parameter if the line has one.
    struct Case {
        char const* text;
        mode_t mode;
        long result;
        char const* error;
    } const cases[] = {
        {"* comment\n\nServerName=vault1\n  Userid=op1\nServerInputPortNumber=1858\n"
         "RequestTimeout=30000\nPassword=abc\n",
         0600, 0, ""},
        {"RequestTimeout=-5\n", 0600, 522, "Invalid Parameter -RequestTimeout"},
        {"ServerName\n", 0600, 522, "OWBCM016S Invalid Parameter line.\n"},
        {"Colour=blue\n", 0600, 522, "Invalid Parameter -Colour"},
        {"Password=toolongpw\n", 0600, 522, "Invalid Parameter -Password"},
        // A password in a file others may read is refused.
        {"Password=abc\n", 0644, 522, "Invalid Parameter -Password"},
    };
    for (Case const& c : cases) {
        std::string const path = WriteParameterFile(c.text, c.mode);
        // A fresh block per case keeps values read earlier from satisfying a later check.
        Comm_server_block block;
        EXPECT_EQ(ReadCommParameterFile(&block, path.c_str()), c.result) << c.text;
        EXPECT_STREQ(block.szErrorText, c.error) << c.text;
        if (c.result == 0) {
            EXPECT_STREQ(block.szServerAddress, "vault1");
            EXPECT_STREQ(block.UserName.GetAscii(), "op1");
            EXPECT_EQ(block.usServerPort, 1858);
            EXPECT_EQ(block.lRequestTimeout, 30000);
            EXPECT_STREQ(block.szParmFilePassword, "abc");
        }
        ::unlink(path.c_str());
    }
    Comm_server_block block;
    EXPECT_EQ(ReadCommParameterFile(&block, "/nonexistent/parms"), 522);
    EXPECT_STREQ(block.szErrorText, "OWBCM015S Open Parameter file failed.\n");
}

TEST(Connections, SmallServices) {
    Comm_server_block block;
    block.szVaultId[0] = 'A';
    char name[64];
    // The return value is the length of the name: LOG and the vault id A make 4 characters.
    EXPECT_EQ(GetVaultMutexName(&block, name, sizeof name), 4);
    EXPECT_STREQ(name, "LOGA");

    BinVersionInfoSet(&block.SessionInfo.VaultVersion, 9, 80, 0, 0);
    EXPECT_EQ(CompareVaultVersion5_50(&block), 1);
    // The second argument comes back from IsNetworkPerformancePreset: 1 here, 0 after the high
    // performance call.
    SetLowPerformanceNetwork(&block, 1);
    EXPECT_EQ(block.lTransferCounts[0], 16);
    EXPECT_EQ(block.lTransferCounts[4], 2);
    EXPECT_EQ(IsNetworkPerformancePreset(&block), 1);
    SetHighPerformanceNetwork(&block, 0);
    EXPECT_EQ(block.lTransferCounts[0], 16);
    EXPECT_EQ(IsNetworkPerformancePreset(&block), 0);
    // The limit itself is not low: 29.9 counts as a slow network, 30.0 does not.
    EXPECT_EQ(IsLowPerformanceNetwork(29.9), 1);
    EXPECT_EQ(IsLowPerformanceNetwork(30.0), 0);
    BinVersionInfoSet(&block.SessionInfo.VaultVersion, 1, 50, 0, 0);
    // The defaults depend on the Vault version, so the version is lowered to 1.50 first.
    SetDefaultNetworkPerformance(&block);
    EXPECT_EQ(block.lTransferCounts[0], 15);
    EXPECT_EQ(CompareVaultVersion1_60(&block), -1);
}

// Handler data belongs to the thread that set it.
TEST(Connections, HandlerDataIsPerThread) {
    SetRequestTimeout(1234);
    SetLastCommError(532);
    // Starting at -1 shows that the zeros checked later were really read in the other thread. The
    // join makes them safe to look at.
    std::int64_t seenTimeout = -1;
    std::int32_t seenError = -1;
    std::thread([&] {
        seenTimeout = GetRequestTimeout();
        seenError = GetLastCommError();
    }).join();
    EXPECT_EQ(seenTimeout, 0);
    EXPECT_EQ(seenError, 0);
    EXPECT_EQ(GetRequestTimeout(), 1234);
    // The tests share this thread, so the error would otherwise still be set for a later one.
    SetLastCommError(0);
}

}  // namespace
