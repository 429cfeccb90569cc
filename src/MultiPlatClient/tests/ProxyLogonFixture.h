#pragma once
// A logon through a loopback proxy to a real test Vault (user alice): the
// block's proxy settings for user "prox", the proxy-credential slot reset
// around each test.

#include "MultiPlatClient/CommConnections.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/TransportHandlerData.h"
#include "MultiPlatClient/UICallbacks.h"
#include "MultiPlatClient/UITSLogon.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "testvault/TestVaultFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

class ProxyLogonTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_vault = std::make_unique<TestVault>(
            "[Vault]\nVersion = 9.80.0.0\n[User.alice]\nPassword = \"Secret pass 1\"\n");
        std::string error;
        ASSERT_TRUE(m_vault->Start(&error)) << error;
        m_user.SetAscii("alice", -2);
        m_password.SetAscii("Secret pass 1", -2);
        m_info.pUserName = &m_user;
        m_info.Material.pUserName = &m_user;
        m_info.Material.pPassword = &m_password;
        NullUIResetProxyCredentials();
    }
    void TearDown() override {
        if (m_block.bOpen)
            Xtcpcls(&m_block);
        NullUIResetProxyCredentials();
    }
    // A logon through the proxy at `proxyPort` as user "prox" with
    // `password`; with `scheme` the credentials go with the first request
    // already.
    long Logon(unsigned short proxyPort, std::uint8_t type, char const* password,
               char const* scheme = nullptr, long timeoutMs = 5000) {
        ResetCommBlockTransport(&m_block);
        std::strcpy(m_block.szServerAddress, "127.0.0.1");
        m_block.usServerPort = static_cast<unsigned short>(m_vault->Port());
        m_block.lRequestTimeout = timeoutMs;
        m_block.iSocketKeepPeriod = 60;
        SetRequestTimeout(timeoutMs);
        m_block.Proxy.bEnabled = 1;
        m_block.Proxy.ucType = type;
        std::strcpy(m_block.Proxy.szAddress, "127.0.0.1");
        m_block.Proxy.usPort = proxyPort;
        std::strcpy(m_block.Proxy.szUserName, "prox");
        std::strcpy(m_block.Proxy.szPassword, password);
        if (scheme != nullptr) {
            std::strcpy(m_block.Proxy.szScheme, scheme);
            m_block.Proxy.bAuthRequired = 1;
        }
        return UITSLogon(&m_block, "TestVault", nullptr, &m_info, nullptr, false, "CLI");
    }
    std::string VaultPortHex() const {
        char port[5];
        std::snprintf(port, sizeof port, "%04x", m_vault->Port());
        return port;
    }

    std::unique_ptr<TestVault> m_vault;
    Comm_server_block m_block;
    CQZGI18NString m_user;
    CQZGI18NString m_password{1};
    LogonRequestInfo m_info;
};
