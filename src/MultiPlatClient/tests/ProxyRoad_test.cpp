// Logons through a real proxy process (tests/testproxy) to a real test
// Vault: each proxy kind tunnels the control and the data connection, the
// credentials reach the proxy in their own form and never its log, and the
// proxy's refusals and faults end the logon with their texts.
#include "MultiPlatClient/CommConnections.h"
#include "MultiPlatClient/CommProxy.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/TransportHandlerData.h"
#include "MultiPlatClient/UICallbacks.h"
#include "MultiPlatClient/UITSLogon.h"
#include "MultiPlatClient/UITSServ.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "ProxyLogonFixture.h"
#include "testproxy/TestProxyFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ProxyRoad = ProxyLogonTest;

std::string ReadAll(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(ProxyRoad, EachKindTunnelsControlAndDataConnections) {
    struct Case {
        char const* name;
        std::uint8_t type;
        std::vector<std::string> args;
        char const* password;
        char const* scheme;  // sent with the first request
        char const* event;   // the proxy's line of each connection
        char const* field;
        std::string value;  // in that field of the first line
    } const cases[] = {
        {"socks4",
         PROXY_TYPE_SOCKS4,
         {"--mode", "socks4"},
         "",
         nullptr,
         "socks4",
         "request",
         "0401" + VaultPortHex() + "7f00000100"},
        {"socks5",
         PROXY_TYPE_SOCKS5,
         {"--mode", "socks5", "--user", "prox", "--password", "secret"},
         "secret",
         nullptr,
         "socks5-auth",
         "passwordLength",
         "6"},
        // An empty password travels as one zero byte.
        {"socks5 empty",
         PROXY_TYPE_SOCKS5,
         {"--mode", "socks5", "--user", "prox", "--password", ""},
         "",
         nullptr,
         "socks5-auth",
         "passwordLength",
         "1"},
        {"connect basic",
         PROXY_TYPE_HTTPS,
         {"--mode", "connect", "--user", "prox", "--password", "secret", "--scheme", "Basic"},
         "secret",
         "Basic",
         "connect",
         "header",
         "CONNECT 127.0.0.1:" + std::to_string(m_vault->Port()) +
             " HTTP/1.0\r\nUser-agent: Morvane (Mozilla 1.24b; Windows; I; 32-bit)\r\n"
             "Proxy-Authorization: Basic <16>\r\n\r\n"},
        {"connect ntlm",
         PROXY_TYPE_HTTPS,
         {"--mode", "connect", "--user", "prox", "--password", "secret", "--scheme", "NTLM"},
         "secret",
         "NTLM",
         "connect",
         "step",
         "negotiate"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TestProxy proxy(c.args);
        std::string error;
        ASSERT_TRUE(proxy.Start(&error)) << error;
        ASSERT_EQ(Logon(proxy.Port(), c.type, c.password, c.scheme), 0)
            << m_block.szErrorText << " " << m_block.Proxy.szDiagnostic;
        EXPECT_EQ(UITSServNameOnly(&m_block, nullptr, "IAmAliveServ", 215), 0)
            << m_block.szErrorText;
        EXPECT_EQ(UITSLogoff(&m_block, nullptr), 0) << m_block.szErrorText;
        std::vector<TestVaultLogLine> const lines = proxy.Log(c.event);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].Get(c.field), c.value);
        EXPECT_GE(proxy.Log("tunnel").size(), 2u);  // control and data
        for (TestVaultLogLine const& line : proxy.Log("connect"))
            EXPECT_EQ(line.Get("header").find("\r\nAuthorization:"), std::string::npos);
        // No credential in the clear in the proxy's log.
        std::string const log = ReadAll(proxy.LogPath());
        EXPECT_EQ(log.find("secret"), std::string::npos);
        EXPECT_EQ(log.find("cHJveDpzZWNyZXQ"), std::string::npos);
        Xtcpcls(&m_block);
    }
}

TEST_F(ProxyRoad, A407LeadsToTheCredentialsOfItsScheme) {
    TestProxy proxy({"--mode", "connect", "--user", "prox", "--password", "secret"});
    std::string error;
    ASSERT_TRUE(proxy.Start(&error)) << error;
    ASSERT_EQ(Logon(proxy.Port(), PROXY_TYPE_HTTPS, "secret"), 0) << m_block.szErrorText;
    EXPECT_STREQ(m_block.Proxy.szScheme, "Basic");
    std::vector<TestVaultLogLine> const connects = proxy.Log("connect");
    ASSERT_GE(connects.size(), 2u);
    EXPECT_EQ(connects[0].Get("accepted"), "false");
    EXPECT_EQ(connects[0].Get("header").find("Proxy-Authorization"), std::string::npos);
    EXPECT_EQ(connects[1].Get("accepted"), "true");
}

TEST_F(ProxyRoad, RefusalsAndFaultsEndTheLogon) {
    struct Case {
        std::uint8_t type;
        std::vector<std::string> args;
        char const* errorStart;       // of the error text
        char const* diagnosticStart;  // of the proxy's diagnostic text
    } const cases[] = {
        // A scheme the transport does not know.
        {PROXY_TYPE_HTTPS,
         {"--mode", "connect", "--fault", "407"},
         "OWBCM047S Your proxy server supports the following authentication methods:\nMYSTERY\n",
         ""},
        {PROXY_TYPE_HTTPS,
         {"--mode", "connect", "--fault", "401"},
         "OWBCM047S Your proxy server supports the following authentication methods:\n\n",
         ""},
        {PROXY_TYPE_HTTPS,
         {"--mode", "connect", "--fault", "close"},
         "OWBCM022S",
         "Proxy server closed the connection unexpectedly"},
        {PROXY_TYPE_SOCKS5, {"--mode", "socks5", "--fault", "close"}, "OWBCM022S", ""},
        {PROXY_TYPE_SOCKS4, {"--mode", "socks4", "--fault", "stall"}, "OWBCM022S", ""},
        // Credentials the proxy refuses.
        {PROXY_TYPE_SOCKS5,
         {"--mode", "socks5", "--user", "prox", "--password", "other"},
         "OWBCM044S Proxy Authentication failure for User prox\n",
         ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args.back());
        TestProxy proxy(c.args);
        std::string error;
        ASSERT_TRUE(proxy.Start(&error)) << error;
        NullUIResetProxyCredentials();
        EXPECT_NE(Logon(proxy.Port(), c.type, "secret", nullptr, 1500), 0);
        EXPECT_EQ(std::string(m_block.szErrorText).rfind(c.errorStart, 0), 0u)
            << m_block.szErrorText;
        EXPECT_EQ(std::string(m_block.Proxy.szDiagnostic).rfind(c.diagnosticStart, 0), 0u)
            << m_block.Proxy.szDiagnostic;
        EXPECT_TRUE(m_vault->Log("request").empty());
        Xtcpcls(&m_block);
    }
    // A proxy type the transport does not know: nothing reaches the proxy.
    TestProxy proxy({"--mode", "socks4"});
    std::string error;
    ASSERT_TRUE(proxy.Start(&error)) << error;
    EXPECT_NE(Logon(proxy.Port(), 7, "secret", nullptr, 1500), 0);
    EXPECT_EQ(static_cast<std::int32_t>(m_block.Proxy.uiStatus), PROXY_STATUS_BAD_TYPE);
    EXPECT_TRUE(proxy.Log("socks4").empty());
}

}  // namespace
