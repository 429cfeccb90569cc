// Proxies and HTTP wrapping: the credential texts, the proxy handshakes
// against scripted loopback proxies, the negotiation after a 401/407, and
// the HTTP envelope and reply stripping of an HTTP-wrapped session.

#include "MultiPlatClient/CommConnections.h"
#include "MultiPlatClient/CommFraming.h"
#include "MultiPlatClient/CommProxy.h"
#include "MultiPlatClient/ProxyAuthMessages.h"
#include "MultiPlatClient/TransportHandlerData.h"
#include "MultiPlatClient/UICallbacks.h"
#include "MultiPlatClient/UITSLogon.h"
#include "MultiPlatClient/UITSServ.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "ProxyLogonFixture.h"
#include "TransportTestSupport.h"
#include "testvault/TestVaultFixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

Bytes DecodeBase64Text(std::string const& text) {
    Bytes out(text.size() / 4 * 3 + 3);
    int const n = EVP_DecodeBlock(out.data(), reinterpret_cast<unsigned char const*>(text.data()),
                                  static_cast<int>(text.size()));
    EXPECT_GE(n, 0);
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=')
        ++padding;
    if (text.size() > 1 && text[text.size() - 2] == '=')
        ++padding;
    out.resize(static_cast<std::size_t>(n) - padding);
    return out;
}

std::string EncodeBase64Text(Bytes const& data) {
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(),
                    static_cast<int>(data.size()));
    out.resize(std::strlen(out.c_str()));
    return out;
}

unsigned Le16(Bytes const& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8);
}
unsigned Le32(Bytes const& b, std::size_t at) {
    return Le16(b, at) | (Le16(b, at + 2) << 16);
}

TEST(ProxyAuthMessages, BasicGoesOnlyAsProxyAuthorizationAndKeepsItsLimit) {
    char out[512];
    ASSERT_EQ(BuildBasicAuthorizationLines("Aladdin", "open sesame", out, sizeof out), 1);
    // Never an Authorization line the proxy would pass on to the end server.
    EXPECT_STREQ(out, "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n");
    ASSERT_EQ(BuildBasicAuthorizationLines("a:b", "c", out, sizeof out), 1);
    EXPECT_STREQ(out, "Proxy-Authorization: Basic YTpiOmM=\r\n");  // the colon unchanged

    std::string const user(100, 'u');
    std::string const fits(88, 'p');  // 100 + 1 + 88 = 189
    EXPECT_EQ(BuildBasicAuthorizationLines(user.c_str(), fits.c_str(), out, sizeof out), 1);
    std::string const tooLong(89, 'p');
    EXPECT_EQ(BuildBasicAuthorizationLines(user.c_str(), tooLong.c_str(), out, sizeof out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(BuildBasicAuthorizationLines("user", "pw", out, 20), 0);  // does not fit
}

TEST(ProxyAuthMessages, NegotiateMessageLayout) {
    char out[256];
    ASSERT_EQ(BuildNtlmNegotiateMessage("", "HOST1", out, sizeof out), 1);
    Bytes const empty = DecodeBase64Text(out);
    EXPECT_EQ(ToHex(empty),
              "4e544c4d5353500001000000"
              "07b20080"
              "00000000"
              "25000000"
              "05000500"
              "20000000"
              "484f535431");
    ASSERT_EQ(BuildNtlmNegotiateMessage("CORP", "HOST1", out, sizeof out), 1);
    Bytes const withDomain = DecodeBase64Text(out);
    ASSERT_EQ(withDomain.size(), 32u + 5 + 4);
    EXPECT_EQ(Le16(withDomain, 16), 4u);
    EXPECT_EQ(Le32(withDomain, 20), 37u);
    EXPECT_EQ(std::string(withDomain.begin() + 37, withDomain.end()), "CORP");
}

TEST(ProxyAuthMessages, NtResponseOfThePublishedVectorAndNoLmResponse) {
    // The published NTLM version 1 vector: password "Password", challenge
    // 0123456789abcdef.
    Bytes const challenge = FromHex("0123456789abcdef");
    unsigned char response[24];
    ASSERT_EQ(ComputeNtlmResponse("Password", challenge.data(), response), 0);
    EXPECT_EQ(ToHex(response, 24), "67c43011f30298a2ad35ece64f16331c44bdbed927841f94");

    Bytes challengeMessage(32, 0);
    std::memcpy(challengeMessage.data(), "NTLMSSP", 8);
    challengeMessage[8] = 2;
    std::memcpy(challengeMessage.data() + 24, challenge.data(), 8);
    char out[1024];
    char reason[256] = {};
    ASSERT_EQ(BuildNtlmAuthenticateMessage("User", "Password", "Domain", "COMPUTER",
                                           EncodeBase64Text(challengeMessage).c_str(), out,
                                           sizeof out, reason),
              1)
        << reason;
    Bytes const message = DecodeBase64Text(out);
    std::size_t const l = 64 + 2 * (6 + 4 + 8);
    ASSERT_EQ(message.size(), l + 48);
    EXPECT_EQ(Le32(message, 8), 3u);
    EXPECT_EQ(Le32(message, 16), l);
    EXPECT_EQ(Le32(message, 24), l + 24);
    EXPECT_EQ(Le16(message, 28), 12u);
    EXPECT_EQ(Le32(message, 32), 64u);
    EXPECT_EQ(Le32(message, 40), 64u + 12);
    EXPECT_EQ(Le32(message, 48), 64u + 20);
    EXPECT_EQ(Le32(message, 56), l + 48);
    EXPECT_EQ(Le32(message, 60), 0x8201u);
    EXPECT_EQ(ToHex(message.data() + 64, 12), "44006f006d00610069006e00");
    // The LM field repeats the NT response: no crackable LM hash leaves.
    EXPECT_EQ(ToHex(message.data() + l, 24), ToHex(response, 24));
    EXPECT_EQ(ToHex(message.data() + l + 24, 24), ToHex(response, 24));

    // A password of 20 characters: the NT response takes all of it.
    unsigned char longer[24];
    ASSERT_EQ(ComputeNtlmResponse("Password1234567890AB", challenge.data(), longer), 0);
    unsigned char cut[24];
    ASSERT_EQ(ComputeNtlmResponse("Password123456", challenge.data(), cut), 0);
    EXPECT_NE(ToHex(longer, 24), ToHex(cut, 24));

    // A challenge that is short or not base64 is refused.
    EXPECT_EQ(BuildNtlmAuthenticateMessage("User", "Password", "", "H", "TlRMTVNTUAACAAAA", out,
                                           sizeof out, reason),
              0);
    EXPECT_EQ(
        BuildNtlmAuthenticateMessage("User", "Password", "", "H", "!!!!", out, sizeof out, reason),
        0);
}

TEST(ProxyAuthMessages, HostResolver) {
    char out[32];
    EXPECT_EQ(ResolveHostToAddressText("127.0.0.1", out, sizeof out), 0);
    EXPECT_STREQ(out, "127.0.0.1");
    EXPECT_EQ(ResolveHostToAddressText("no-such-host.invalid", out, sizeof out), -1);
}

// A block whose Vault is at 127.0.0.1:vaultPort, reached through the proxy
// listening at proxyPort.
void PrepareProxiedBlock(Comm_server_block* block, std::uint8_t type, unsigned short proxyPort,
                         unsigned short vaultPort) {
    ResetCommBlockTransport(block);
    std::strcpy(block->szServerAddress, "127.0.0.1");
    block->usServerPort = vaultPort;
    block->lRequestTimeout = 5000;
    block->iSocketKeepPeriod = 60;
    SetRequestTimeout(5000);
    block->Proxy.bEnabled = 1;
    block->Proxy.ucType = type;
    std::strcpy(block->Proxy.szAddress, "127.0.0.1");
    block->Proxy.usPort = proxyPort;
    ASSERT_EQ(block->ResolveAddress(), 0);
}

// Reads up to the end of an HTTP header (at most 4096 bytes).
std::string ReadHeader(int fd) {
    std::string text;
    char c;
    while (text.size() < 4096 && ::read(fd, &c, 1) == 1) {
        text += c;
        if (text.size() >= 4 && text.compare(text.size() - 4, 4, "\r\n\r\n") == 0)
            break;
    }
    return text;
}

class ProxyHandshake : public ::testing::Test {
protected:
    long Connect(std::uint8_t type) {
        PrepareProxiedBlock(&m_block, type, m_proxy.Port(), 1858);
        CommCallContext context{&m_block, 5, 0};
        return ClientConnect(COMM_SOCKET_CONTROL, &context);
    }
    void TearDown() override {
        if (m_block.bOpen)
            Xtcpcls(&m_block);
    }
    LoopbackListener m_proxy;
    Comm_server_block m_block;
};

TEST_F(ProxyHandshake, Socks4SendsNineBytesAndTakesReply90) {
    Bytes request;
    PeerThread peer([&] {
        int const fd = m_proxy.Accept();
        request = ReadExactly(fd, 9);
        WriteAll(fd, FromHex("005a000000000000"));
        Bytes const tunnelled = ReadExactly(fd, 2);
        EXPECT_EQ(ToHex(tunnelled), "6869");
        ::close(fd);
    });
    ASSERT_EQ(Connect(PROXY_TYPE_SOCKS4), 0) << m_block.szErrorText;
    EXPECT_EQ(ToHex(request),
              "04010742"
              "7f000001"
              "00");
    ASSERT_EQ(::write(m_block.iControlSocket, "hi", 2), 2);
    peer.Join();
}

TEST_F(ProxyHandshake, Socks4RefusedReplyFails) {
    PeerThread peer([&] {
        int const fd = m_proxy.Accept();
        ReadExactly(fd, 9);
        WriteAll(fd, FromHex("005b000000000000"));
        ::close(fd);
    });
    EXPECT_EQ(Connect(PROXY_TYPE_SOCKS4), 516);
    EXPECT_EQ(std::string(m_block.szErrorText).rfind("OWBCM022S", 0), 0u);
}

TEST_F(ProxyHandshake, Socks5WithEmptyPasswordSendsOneZeroByte) {
    std::strcpy(m_block.Proxy.szUserName, "");
    Bytes greeting, auth, connect;
    PeerThread peer([&] {
        int const fd = m_proxy.Accept();
        greeting = ReadExactly(fd, 4);
        WriteAll(fd, FromHex("0502"));
        auth = ReadExactly(fd, 8);  // 01 04 "prox" 01 00
        WriteAll(fd, FromHex("0100"));
        connect = ReadExactly(fd, 10);
        WriteAll(fd, FromHex("05000001"
                             "7f000001"
                             "0742"));
        ::close(fd);
    });
    PrepareProxiedBlock(&m_block, PROXY_TYPE_SOCKS5, m_proxy.Port(), 1858);
    std::strcpy(m_block.Proxy.szUserName, "prox");
    CommCallContext context{&m_block, 5, 0};
    ASSERT_EQ(ClientConnect(COMM_SOCKET_CONTROL, &context), 0) << m_block.szErrorText;
    peer.Join();
    EXPECT_EQ(ToHex(greeting), "05020002");
    EXPECT_EQ(ToHex(auth),
              "0104"
              "70726f78"
              "0100");
    EXPECT_EQ(ToHex(connect),
              "05010001"
              "7f000001"
              "0742");
}

TEST_F(ProxyHandshake, Socks5RefusedCredentialsGiveStatus401) {
    PeerThread peer([&] {
        int const fd = m_proxy.Accept();
        ReadExactly(fd, 4);
        WriteAll(fd, FromHex("0502"));
        ReadExactly(fd, 3 + 1 + 2);  // 01 01 "u" 02 "pw"
        WriteAll(fd, FromHex("0101"));
        ::close(fd);
    });
    PrepareProxiedBlock(&m_block, PROXY_TYPE_SOCKS5, m_proxy.Port(), 1858);
    std::strcpy(m_block.Proxy.szUserName, "u");
    std::strcpy(m_block.Proxy.szPassword, "pw");
    CommCallContext context{&m_block, 5, 0};
    EXPECT_EQ(ClientConnect(COMM_SOCKET_CONTROL, &context), 516);
    EXPECT_EQ(m_block.Proxy.uiStatus, 401u);
}

TEST_F(ProxyHandshake, HttpsConnectWithBasicCredentials) {
    std::string header;
    PeerThread peer([&] {
        int const fd = m_proxy.Accept();
        header = ReadHeader(fd);
        WriteAll(fd, "HTTP/1.0 200 Connection established\r\n\r\n", 39);
        ::close(fd);
    });
    PrepareProxiedBlock(&m_block, PROXY_TYPE_HTTPS, m_proxy.Port(), 1858);
    std::strcpy(m_block.Proxy.szUserName, "prox");
    std::strcpy(m_block.Proxy.szPassword, "secret");
    std::strcpy(m_block.Proxy.szScheme, "Basic");
    m_block.Proxy.bAuthRequired = 1;
    CommCallContext context{&m_block, 5, 0};
    ASSERT_EQ(ClientConnect(COMM_SOCKET_CONTROL, &context), 0) << m_block.Proxy.szDiagnostic;
    peer.Join();
    EXPECT_EQ(header,
              "CONNECT 127.0.0.1:1858 HTTP/1.0\r\n"
              "User-agent: Morvane (Mozilla 1.24b; Windows; I; 32-bit)\r\n"
              "Proxy-Authorization: Basic cHJveDpzZWNyZXQ=\r\n"
              "\r\n");
    EXPECT_EQ(m_block.Proxy.uiStatus, 0u);
}

TEST_F(ProxyHandshake, HttpsReplyFaults) {
    struct Case {
        std::string reply;
        bool closeFirst;
        std::int32_t status;
        char const* diagnosticStart;
    } const cases[] = {
        // A bare-LF header ends at the second LF in a row.
        {"HTTP/1.1 407 Proxy Authentication Required\nProxy-Authenticate: Basic\n\n", false, 407,
         "Proxy Authentication Required\nProxy-Authenticate: Basic\n"},
        {"HTTP/1.1 " + std::string(1300, 'x'), false, PROXY_STATUS_BAD_REPLY,
         "Unexpected response code received from Proxy server."},
        {"HTTP/1.1\r\n\r\n", false, PROXY_STATUS_BAD_REPLY, "Unexpected response code"},
        {"", true, PROXY_STATUS_CLOSED, "Proxy server closed the connection unexpectedly"},
    };
    for (Case const& c : cases) {
        LoopbackListener proxy;
        PeerThread peer([&] {
            int const fd = proxy.Accept();
            ReadHeader(fd);
            if (!c.closeFirst)
                WriteAll(fd, c.reply.data(), c.reply.size());
            ::shutdown(fd, SHUT_WR);
            ::usleep(100000);
            ::close(fd);
        });
        Comm_server_block block;
        PrepareProxiedBlock(&block, PROXY_TYPE_HTTPS, proxy.Port(), 1858);
        CommCallContext context{&block, 5, 0};
        EXPECT_EQ(ClientConnect(COMM_SOCKET_CONTROL, &context), 516) << c.reply;
        peer.Join();
        EXPECT_EQ(static_cast<std::int32_t>(block.Proxy.uiStatus), c.status) << c.reply;
        EXPECT_EQ(std::string(block.Proxy.szDiagnostic).rfind(c.diagnosticStart, 0), 0u)
            << block.Proxy.szDiagnostic;
        Xtcpcls(&block);
    }
}

TEST_F(ProxyHandshake, UnknownTypeAndHttpProxySendNothing) {
    for (std::uint8_t type : {std::uint8_t{7}, std::uint8_t{PROXY_TYPE_HTTP}}) {
        LoopbackListener proxy;
        Bytes received;
        PeerThread peer([&] {
            int const fd = proxy.Accept();
            pollfd item{fd, POLLIN, 0};
            if (::poll(&item, 1, 300) > 0) {
                unsigned char byte;
                if (::read(fd, &byte, 1) == 1)
                    received.push_back(byte);
            }
            ::close(fd);
        });
        Comm_server_block block;
        PrepareProxiedBlock(&block, type, proxy.Port(), 1858);
        CommCallContext context{&block, 5, 0};
        long const result = ClientConnect(COMM_SOCKET_CONTROL, &context);
        peer.Join();
        EXPECT_TRUE(received.empty());
        if (type == 7) {
            EXPECT_EQ(result, 516);
            EXPECT_EQ(static_cast<std::int32_t>(block.Proxy.uiStatus), PROXY_STATUS_BAD_TYPE);
        } else {
            EXPECT_EQ(result, 0);
        }
        Xtcpcls(&block);
    }
}

int g_ProxyAnswer = -9;
int g_ProxyAsked = 0;
int AnswerProxyCredentials(ProxySettings*, UIContext*) {
    ++g_ProxyAsked;
    return g_ProxyAnswer;
}

TEST(ProxyNegotiation, SchemeChoiceAndItsTexts) {
    UIGetCallbacks()->pfnGetProxyUsernamePassword = &AnswerProxyCredentials;
    struct Case {
        std::uint32_t sessionType;
        char const* reply;
        char const* scheme;
        long result;
        char const* errorStart;
        int asked;
    } const cases[] = {
        {COMM_SESSION_TCP,
         "Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"r\"\r\n"
         "Proxy-Authenticate: NTLM\r\n\r\n",
         "NTLM", -9, "OWBCM044S Proxy Authentication failure for User prox\n", 1},
        {COMM_SESSION_HTTP,
         "Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"r\"\r\n"
         "Proxy-Authenticate: NTLM\r\n\r\n",
         "Basic", -9, "OWBCM044S", 1},
        {COMM_SESSION_TCP, "Proxy Authentication Required\r\nProxy-Authenticate: Negotiate\r\n\r\n",
         "", -2,
         "OWBCM047S Your proxy server supports the following authentication methods:\nNEGOTIATE\n",
         0},
    };
    for (Case const& c : cases) {
        g_ProxyAsked = 0;
        Comm_server_block block;
        ResetCommBlockTransport(&block);
        block.uiSessionType = c.sessionType;
        block.Proxy.bEnabled = 1;
        block.Proxy.ucType = PROXY_TYPE_HTTPS;
        std::strcpy(block.Proxy.szUserName, "prox");
        std::strcpy(block.Proxy.szDiagnostic, c.reply);
        UIContext context{};
        long result = 0;
        EXPECT_EQ(NegotiateProxyAuthentication(&block, &context, &result),
                  ProxyCredentials::Refused);
        EXPECT_EQ(result, c.result);
        EXPECT_STREQ(block.Proxy.szScheme, c.scheme);
        EXPECT_EQ(block.Proxy.bAuthRequired, 1);
        EXPECT_EQ(g_ProxyAsked, c.asked);
        EXPECT_EQ(std::string(block.szErrorText).rfind(c.errorStart, 0), 0u) << block.szErrorText;
    }
    g_ProxyAnswer = 0;  // any other answer
    Comm_server_block block;
    ResetCommBlockTransport(&block);
    block.Proxy.bEnabled = 1;
    block.Proxy.ucType = PROXY_TYPE_SOCKS4;  // never asks
    long result = 0;
    EXPECT_EQ(NegotiateProxyAuthentication(&block, nullptr, &result), ProxyCredentials::Refused);
    EXPECT_EQ(result, -2);
    g_ProxyAnswer = -9;
    UIGetCallbacks()->pfnGetProxyUsernamePassword = &NullUIGetProxyUsernamePassword;
}

// HTTP-wrapped sessions.

std::string const kAccept =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/pdf, */*\r\n";
std::string const kCommonLines =
    kAccept +
    "Accept-Language: he\r\n"
    "User-Agent: Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 4.0)\r\n";

class HttpSession : public ::testing::Test {
protected:
    void SetUp() override {
        ResetCommBlockTransport(&m_block);
        std::strcpy(m_block.szServerAddress, "127.0.0.1");
        m_block.uiSessionType = COMM_SESSION_HTTP;
        m_peer = AttachSocketPair(&m_block, &m_block.iControlSocket);
        ASSERT_GE(m_peer, 0);
    }
    void TearDown() override {
        if (m_block.iControlSocket != 0)
            ::close(m_block.iControlSocket);
        ::close(m_peer);
    }
    long Receive(long length, char* out, long* received) {
        CommCallContext context{&m_block, 5, 0};
        return ReceiveData(m_block.iControlSocket, length, COMM_ERROR_TEXT_SIZE, out,
                           m_block.szErrorText, received, &context);
    }
    Comm_server_block m_block;
    int m_peer = -1;
};

TEST_F(HttpSession, ControlSendIsExactlyTheEnvelope) {
    CommCallContext context{&m_block, 5, 0};
    long sent = 0;
    ASSERT_EQ(
        SendData(&m_block.iControlSocket, 10, "0123456789", m_block.szErrorText, &sent, &context),
        0);
    EXPECT_EQ(sent, 10);
    std::string const expected = "POST /default.asp HTTP/1.1\r\n" + kCommonLines +
                                 "Content-Length: 10\r\n"
                                 "Host: 127.0.0.1\r\n"
                                 "Connection: Keep-Alive\r\n"
                                 "\r\n"
                                 "0123456789";
    Bytes const wire = ReadExactly(m_peer, expected.size());
    EXPECT_EQ(std::string(wire.begin(), wire.end()), expected);
}

TEST_F(HttpSession, EnvelopeThatDoesNotFitFailsAndStraySocketIsRefused) {
    CommCallContext context{&m_block, 5, 0};
    char small[100];
    long length = 0;
    EXPECT_EQ(
        context.ClientWrapSendBuffer("x", 1, small, sizeof small, &length, COMM_SOCKET_CONTROL),
        -1);
    EXPECT_EQ(length, 0);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    int stray = pair[0];
    EXPECT_EQ(SessionTypeSend(&stray, "x", 1, &context), -1);
    pollfd item{pair[1], POLLIN, 0};
    EXPECT_EQ(::poll(&item, 1, 0), 0);  // nothing sent
    ::close(pair[0]);
    ::close(pair[1]);
    CommCallContext none{nullptr, 5, 0};
    EXPECT_EQ(none.ClientWrapSendBuffer("x", 1, small, sizeof small, &length, 1), -1);
}

TEST_F(HttpSession, ProxyFormCarriesOnlyProxyCredentials) {
    m_block.Proxy.bEnabled = 1;
    m_block.Proxy.ucType = PROXY_TYPE_HTTP;
    m_block.Proxy.bAuthRequired = 1;
    m_block.lTransactionId = 7;
    std::strcpy(m_block.Proxy.szUserName, "prox");
    std::strcpy(m_block.Proxy.szPassword, "secret");
    CommCallContext context{&m_block, 5, 0};
    char out[2048];
    long length = 0;
    ASSERT_EQ(context.ClientWrapSendBuffer("ab", 2, out, sizeof out, &length, COMM_SOCKET_DATA), 0);
    std::string const text(out, static_cast<std::size_t>(length));
    EXPECT_EQ(text.rfind("POST http://127.0.0.1/proxy.html?ui=D7XXX", 0), 0u) << text;
    EXPECT_NE(text.find(" HTTP/1.1\r\n" + kAccept), std::string::npos);
    EXPECT_NE(text.find("\r\nProxy-Authorization: Basic cHJveDpzZWNyZXQ=\r\n"), std::string::npos);
    EXPECT_EQ(text.find("\r\nAuthorization:"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 28), "Connection: Keep-Alive\r\n\r\nab");
}

TEST_F(HttpSession, RepliesAreStrippedOfTheirHeaders) {
    std::string const replies =
        "HTTP/1.1 100 Continue\r\n\r\n"
        "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nabcd";
    ASSERT_TRUE(WriteAll(m_peer, replies.data(), replies.size()));
    char out[16] = {};
    long received = 0;
    ASSERT_EQ(Receive(4, out, &received), 0) << m_block.szErrorText;
    EXPECT_EQ(std::string(out, 4), "abcd");

    // Bytes without a status line pass through as they are.
    ASSERT_TRUE(WriteAll(m_peer, "wxyz", 4));
    ASSERT_EQ(Receive(4, out, &received), 0);
    EXPECT_EQ(std::string(out, 4), "wxyz");
}

TEST_F(HttpSession, AnotherStatusIsAProxyCommunicationError) {
    std::string const reply = "HTTP/1.1 502 Bad Gateway\r\nServer: front\r\n\r\n";
    ASSERT_TRUE(WriteAll(m_peer, reply.data(), reply.size()));
    char out[16] = {};
    long received = 0;
    EXPECT_EQ(Receive(4, out, &received), 502);
    EXPECT_EQ(std::string(m_block.szErrorText),
              "OWBCM087E Proxy communication error (Code 1).\nReason: " + reply + "\n");
    EXPECT_EQ(m_block.Proxy.uiStatus, 502u);
}

TEST_F(HttpSession, AHeaderWithoutItsEndFails) {
    std::string reply = "HTTP/1.1 200 OK\r\nX: " + std::string(1100, 'y');
    ASSERT_TRUE(WriteAll(m_peer, reply.data(), reply.size()));
    char out[16] = {};
    long received = 0;
    EXPECT_EQ(Receive(4, out, &received), 513);
}

TEST(HttpStatusLine, Parse) {
    struct Case {
        char const* text;
        int result;
        int status;
    } const cases[] = {
        {"HTTP/1.1 200 OK\r\n", 1, 200},
        {"http/1.0   407 x\r\n", 1, 407},
        {"HTTP/1.1 20", 0, 0},
        {"HTTP/2.0 200 OK\r\n\r\n", 0, 0},
        {"HTTP/1.1 2x0 OK\r\n\r\n", 0, 0},
        {"HTTP/1.1          ", 0, 0},
    };
    for (Case const& c : cases) {
        int status = 0;
        EXPECT_EQ(ParseHttpStatusLine(static_cast<long>(std::strlen(c.text)), c.text, &status),
                  c.result)
            << c.text;
        EXPECT_EQ(status, c.status) << c.text;
    }
    EXPECT_EQ(FindHttpHeaderEnd("a\r\n\r\nb", 6), 5u);
    EXPECT_EQ(FindHttpHeaderEnd("a\n\nb", 4), 3u);
    EXPECT_EQ(FindHttpHeaderEnd("a\r\n\rb\r\n", 7), 0u);
}

TEST(HttpSession10, EachRequestOpensANewConnection) {
    LoopbackListener listener;
    Comm_server_block block;
    PrepareBlock(&block, listener.Port());
    block.uiSessionType = COMM_SESSION_HTTP;
    block.bHttp10 = 1;
    CommCallContext context{&block, 5, 0};
    ASSERT_EQ(ClientConnect(COMM_SOCKET_CONTROL, &context), 0);
    int const first = listener.Accept();
    int const before = block.iControlSocket;
    long sent = 0;
    ASSERT_EQ(SendData(&block.iControlSocket, 3, "abc", block.szErrorText, &sent, &context), 0)
        << block.szErrorText;
    int const second = listener.Accept();
    ASSERT_GE(second, 0);
    std::string const header = ReadHeader(second);
    EXPECT_EQ(header.rfind("POST /proxy.html?ui=C-1XXX", 0), 0u) << header;
    EXPECT_NE(header.find(" HTTP/1.0\r\n" + kAccept), std::string::npos);
    EXPECT_EQ(header.find("Keep-Alive"), std::string::npos);
    EXPECT_EQ(ToHex(ReadExactly(second, 3)), "616263");
    EXPECT_NE(block.iControlSocket, 0);
    (void)before;
    ::close(first);
    ::close(second);
    Xtcpcls(&block);
}

// A loopback proxy that relays to the test Vault: SOCKS5 without
// authentication, or HTTPS CONNECT that wants Basic credentials (a request
// without them gets 407). It keeps what it received of each handshake.
class RelayProxy {
public:
    RelayProxy(std::uint8_t type, unsigned short vaultPort) : m_type(type), m_vaultPort(vaultPort) {
        m_acceptor = std::thread([this] { Run(); });
    }
    ~RelayProxy() {
        m_stop = true;
        m_acceptor.join();
        for (std::thread& relay : m_relays)
            relay.join();
    }
    unsigned short Port() const { return m_listener.Port(); }
    std::vector<std::string> Handshakes() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_handshakes;
    }

private:
    void Run() {
        while (!m_stop) {
            int const fd = m_listener.Accept(1);
            if (fd >= 0)
                m_relays.emplace_back([this, fd] { Serve(fd); });
        }
    }
    void Record(std::string text) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_handshakes.push_back(std::move(text));
    }
    void Serve(int client) {
        if (m_type == PROXY_TYPE_SOCKS5) {
            Bytes const greeting = ReadExactly(client, 4);
            WriteAll(client, FromHex("0500"));
            Bytes const request = ReadExactly(client, 10);
            Record(ToHex(greeting) + " " + ToHex(request));
            WriteAll(client, FromHex("05000001"
                                     "7f000001"
                                     "0000"));
        } else {
            std::string const header = ReadHeader(client);
            Record(header);
            if (header.find("Proxy-Authorization: Basic cHJveDpzZWNyZXQ=\r\n") ==
                std::string::npos) {
                std::string const refusal =
                    "HTTP/1.1 407 Proxy Authentication Required\r\n"
                    "Proxy-Authenticate: Basic realm=\"test\"\r\n\r\n";
                WriteAll(client, refusal.data(), refusal.size());
                ::close(client);
                return;
            }
            WriteAll(client, "HTTP/1.0 200 Connection established\r\n\r\n", 39);
        }
        int const vault = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_vaultPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(vault, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            pollfd items[2] = {{client, POLLIN, 0}, {vault, POLLIN, 0}};
            char buffer[8192];
            bool open = true;
            while (open && !m_stop) {
                if (::poll(items, 2, 200) <= 0)
                    continue;
                for (int i = 0; i < 2 && open; ++i) {
                    if ((items[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                        continue;
                    ssize_t const n = ::read(items[i].fd, buffer, sizeof buffer);
                    open = n > 0 && WriteAll(items[1 - i].fd, buffer, static_cast<std::size_t>(n));
                }
            }
        }
        ::close(vault);
        ::close(client);
    }

    std::uint8_t m_type;
    unsigned short m_vaultPort;
    LoopbackListener m_listener;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptor;
    std::vector<std::thread> m_relays;
    std::mutex m_mutex;
    std::vector<std::string> m_handshakes;
};

using LogonThroughProxy = ProxyLogonTest;

TEST_F(LogonThroughProxy, Socks5TunnelsControlAndDataConnections) {
    RelayProxy proxy(PROXY_TYPE_SOCKS5, static_cast<unsigned short>(m_vault->Port()));
    ASSERT_EQ(Logon(proxy.Port(), PROXY_TYPE_SOCKS5, "secret"), 0) << m_block.szErrorText;
    EXPECT_EQ(UITSServNameOnly(&m_block, nullptr, "IAmAliveServ", 215), 0) << m_block.szErrorText;
    EXPECT_EQ(UITSLogoff(&m_block, nullptr), 0) << m_block.szErrorText;
    std::vector<std::string> const handshakes = proxy.Handshakes();
    ASSERT_GE(handshakes.size(), 2u);  // the control and the data connection
    char port[5];
    std::snprintf(port, sizeof port, "%04x", m_vault->Port());
    EXPECT_EQ(handshakes[0], std::string("05020002 050100017f000001") + port);
}

TEST_F(LogonThroughProxy, A407LeadsToTheCredentialsAndASecondLogon) {
    RelayProxy proxy(PROXY_TYPE_HTTPS, static_cast<unsigned short>(m_vault->Port()));
    ASSERT_EQ(Logon(proxy.Port(), PROXY_TYPE_HTTPS, "secret"), 0) << m_block.szErrorText;
    EXPECT_STREQ(m_block.Proxy.szScheme, "Basic");
    EXPECT_EQ(UITSServNameOnly(&m_block, nullptr, "IAmAliveServ", 215), 0) << m_block.szErrorText;
    std::vector<std::string> const handshakes = proxy.Handshakes();
    ASSERT_GE(handshakes.size(), 3u);
    EXPECT_EQ(handshakes[0].find("Proxy-Authorization"), std::string::npos);
    EXPECT_NE(handshakes[1].find("Proxy-Authorization: Basic cHJveDpzZWNyZXQ=\r\n"),
              std::string::npos);
    for (std::string const& header : handshakes)
        EXPECT_EQ(header.find("\nAuthorization:"), std::string::npos);

    // Credentials the proxy refuses again: the default slot offers each set
    // once, so the logon stops with the 044 text.
    Xtcpcls(&m_block);
    RelayProxy strict(PROXY_TYPE_HTTPS, static_cast<unsigned short>(m_vault->Port()));
    NullUIResetProxyCredentials();
    ResetCommBlockTransport(&m_block);
    std::strcpy(m_block.szServerAddress, "127.0.0.1");
    m_block.usServerPort = static_cast<unsigned short>(m_vault->Port());
    m_block.lRequestTimeout = 5000;
    m_block.Proxy.bEnabled = 1;
    m_block.Proxy.ucType = PROXY_TYPE_HTTPS;
    std::strcpy(m_block.Proxy.szAddress, "127.0.0.1");
    m_block.Proxy.usPort = strict.Port();
    std::strcpy(m_block.Proxy.szUserName, "prox");
    std::strcpy(m_block.Proxy.szPassword, "wrong");
    EXPECT_EQ(UITSLogon(&m_block, "TestVault", nullptr, &m_info, nullptr, false, "CLI"), -9);
    EXPECT_STREQ(m_block.szErrorText, "OWBCM044S Proxy Authentication failure for User prox\n");
}

}  // namespace
