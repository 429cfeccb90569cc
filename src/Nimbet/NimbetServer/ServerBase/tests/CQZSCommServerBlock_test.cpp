// The communication block of a server session: the transport block filled
// from a Vault's definition, its copies between a session and its
// instances, the connections borrowed from the Vault's pool around a call
// (with real loopback connections) and the moves of the session key.

#include "Nimbet/NimbetServer/ServerBase/CQZSCommServerBlock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Cryptolib/ISymmetricSeal.h"
#include "Cryptolib/vqcrypto_provider.h"
#include "Cryptolib/vqcrypto_rng.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoKeyGen.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSCommSocketsHolder.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSSocketPooling.h"
#include "Nimbet/NimbetServer/ServerBase/tests/LoopbackPeer.h"
#include "Nimbet/NimbetServer/ServerBase/tests/ServerBaseTestKit.h"

namespace {

// The Vault manager as the block sees it: declared Vaults with their
// definitions, current addresses (none: "address is missing") and pools.
class FakeVaults : public IQZSVaultDirectory {
public:
    struct Vault {
        SQZGVaultDetails details;
        std::string address;
        std::unique_ptr<CQZSSocketPooling> pool;
    };
    Vault& Declare(std::string const& name, std::string const& address, std::uint32_t poolSize) {
        Vault& vault = m_Vaults[name];
        vault.details.VaultName = name.c_str();
        vault.details.Port = 1858;
        vault.address = address;
        if (poolSize != 0)
            vault.pool = std::make_unique<CQZSSocketPooling>(poolSize);
        return vault;
    }
    long GetVaultDetails(Stringic const& name, SQZGVaultDetails& details) override {
        Vault* vault = Find(name);
        if (vault == nullptr)
            return g_ThreadError.GetRef().SetError("QZSVM006E", name.Cstr());
        details = vault->details;
        return 0;
    }
    long GetVaultCurrentAddress(Stringic const& name, CQZGIP& address) override {
        Vault* vault = Find(name);
        if (vault == nullptr)
            return g_ThreadError.GetRef().SetError("QZSVM006E", name.Cstr());
        if (vault->address.empty())
            return g_ThreadError.GetRef().SetError("QZSVM033E", name.Cstr());
        address = CQZGIP(Stringic(vault->address.c_str()), true);
        return 0;
    }
    CQZSSocketPooling* GetSocketPool(Stringic const& name) override {
        Vault* vault = Find(name);
        return vault != nullptr ? vault->pool.get() : nullptr;
    }

private:
    Vault* Find(Stringic const& name) {
        auto found = m_Vaults.find(name.Cstr());
        return found != m_Vaults.end() ? &found->second : nullptr;
    }
    std::map<std::string, Vault> m_Vaults;
};

class CQZSCommServerBlockTest : public ServerBaseFixture {
protected:
    void SetUp() override {
        ServerBaseFixture::SetUp();
        m_User.SetAscii("svc_app", -2);
    }
    void TearDown() override {
        for (int fd : m_Peers)
            ::close(fd);
        ServerBaseFixture::TearDown();
    }
    long Init(CQZSCommServerBlock& block, char const* vault, int pooling = 0) {
        return block.Init(m_Vaults, MuscleString(vault), m_User, pooling, 0, 0, 0);
    }
    // A client connection; its peer stays open until the test ends.
    int Connection() {
        auto [client, peer] = m_Loopback.Connect();
        m_Peers.push_back(peer);
        return client;
    }
    // Parks an open connection in a pool slot (the pool owns it then).
    static void Park(CQZSSocketPooling& pool, int descriptor) {
        int slot = -1, fd = 0;
        ASSERT_EQ(pool.GetSocket(slot, fd), 0);
        ASSERT_EQ(pool.ReleaseSocket(static_cast<std::uint32_t>(slot), descriptor), 0);
    }

    FakeVaults m_Vaults;
    CQZGI18NString m_User;
    LoopbackPeer m_Loopback;
    std::vector<int> m_Peers;
};

TEST_F(CQZSCommServerBlockTest, InitFillsTheTransportBlockFromTheDefinition) {
    SQZGVaultDetails& details = m_Vaults.Declare("Vault1", "10.0.0.7", 0).details;
    details.Port = 1858;
    details.Timeout = 45;
    details.NumOfRecordsPerSend = 50;
    details.NumOfRecordsPerChunk = 7;
    details.ProxyType = SQZGVaultDetails::kProxyHttps;
    details.ProxyAddress = CQZGIP(Stringic("proxy.corp.example"), true);
    details.ProxyPort = 8080;
    details.ProxyUser = "proxyuser";
    details.ProxyPwd = "proxy-secret";
    details.ProxyDomainName = "CORP";
    details.bPreAuthSecuredSession = true;
    details.bAllowSSCFor3PartyAuth = true;
    details.bEnhancedSSL = true;
    details.CTLFileName = "/etc/keyward/trust.pem";

    CQZSCommServerBlock block;
    EXPECT_EQ(block.GetCommBlock(), nullptr);
    EXPECT_EQ(block.GetMaxServiceDuration(), -1);
    ASSERT_EQ(block.Init(m_Vaults, MuscleString("Vault1"), m_User, 1, 1, 0, 120000), 0);
    Comm_server_block const* t = block.GetCommBlock();
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->szServerAddress, "10.0.0.7");
    EXPECT_EQ(t->usServerPort, 1858);
    EXPECT_EQ(t->lRequestTimeout, 45000);
    EXPECT_EQ(t->iSocketKeepPeriod, 60);
    EXPECT_EQ(t->lTransferCounts[0], 50);
    EXPECT_EQ(t->lTransferCounts[1], 7);
    EXPECT_STREQ(t->UserName.GetAscii(), "svc_app");
    EXPECT_EQ(t->Proxy.bEnabled, 1u);
    EXPECT_EQ(t->Proxy.ucType, SQZGVaultDetails::kProxyHttps);
    EXPECT_STREQ(t->Proxy.szAddress, "proxy.corp.example");
    EXPECT_EQ(t->Proxy.usPort, 8080);
    EXPECT_STREQ(t->Proxy.szUserName, "proxyuser");
    EXPECT_STREQ(t->Proxy.szPassword, "proxy-secret");
    EXPECT_EQ(t->Proxy.bAuthRequired, 1);
    EXPECT_STREQ(t->Proxy.szDomain, "CORP");
    EXPECT_EQ(t->uiSessionType, static_cast<std::uint32_t>(COMM_SESSION_TCP));
    EXPECT_EQ(t->pParent, nullptr);
    EXPECT_EQ(t->bOpen, 1);
    EXPECT_EQ(t->uiOptionFlags, 2u | 8u);
    EXPECT_EQ(t->bGreeting, 1u);
    EXPECT_STREQ(t->szCTLFileName, "/etc/keyward/trust.pem");
    EXPECT_EQ(t->bDataNoDelay, 1u);
    EXPECT_EQ(t->bStrictTimeout, 0u);
    EXPECT_EQ(block.GetMaxServiceDuration(), 120000);
    EXPECT_EQ(block.GetControlSlot(), -1);
    EXPECT_EQ(block.GetDataSlot(), -1);
    EXPECT_FALSE(block.HasSessionSeal());
}

TEST_F(CQZSCommServerBlockTest, ProxyFirewallAndRecordCounts) {
    struct Case {
        char const* what;
        std::uint32_t proxyType;
        bool behindFirewall, http10;
        std::uint64_t perSend, perChunk;
        std::uint32_t wantEnabled, wantSession, wantHttp10;
        std::int64_t wantSend, wantChunk;
    } const cases[] = {
        {"no proxy", SQZGVaultDetails::kNoProxy, false, true, 0, 0, 0, COMM_SESSION_TCP, 0, 15, 15},
        {"HTTP proxy is firewall mode", SQZGVaultDetails::kProxyHttp, false, false, 20, 0, 1,
         COMM_SESSION_HTTP, 0, 20, 20},
        {"behind a firewall, HTTP/1.0", SQZGVaultDetails::kNoProxy, true, true, 3000, 9, 0,
         COMM_SESSION_HTTP, 1, 15, 9},
        {"SOCKS5 proxy", SQZGVaultDetails::kProxySocks5, false, true, 300, 2001, 1,
         COMM_SESSION_TCP, 0, 300, 300},
    };
    for (Case const& c : cases) {
        SQZGVaultDetails& details = m_Vaults.Declare("V", "10.0.0.1", 0).details;
        details.ProxyType = c.proxyType;
        details.bBehindFirewall = c.behindFirewall;
        details.bUseOnlyHTTP1_0 = c.http10;
        details.NumOfRecordsPerSend = c.perSend;
        details.NumOfRecordsPerChunk = c.perChunk;
        CQZSCommServerBlock block;
        ASSERT_EQ(Init(block, "V"), 0) << c.what;
        Comm_server_block const* t = block.GetCommBlock();
        EXPECT_EQ(t->Proxy.bEnabled, c.wantEnabled) << c.what;
        EXPECT_EQ(t->Proxy.ucType, c.proxyType) << c.what;
        EXPECT_EQ(t->uiSessionType, c.wantSession) << c.what;
        EXPECT_EQ(t->bHttp10, c.wantHttp10) << c.what;
        EXPECT_EQ(t->lTransferCounts[0], c.wantSend) << c.what;
        EXPECT_EQ(t->lTransferCounts[1], c.wantChunk) << c.what;
        // No password: no proxy authentication.
        EXPECT_EQ(t->Proxy.bAuthRequired, 0) << c.what;
    }
}

TEST_F(CQZSCommServerBlockTest, LongTextsAreCutAtTheirFields) {
    std::string const address(300, 'a');
    SQZGVaultDetails& details = m_Vaults.Declare("V", address, 0).details;
    details.ProxyUser = std::string(60, 'u').c_str();
    details.ProxyPwd = std::string(60, 'p').c_str();
    details.ProxyDomainName = std::string(300, 'd').c_str();
    CQZSCommServerBlock block;
    ASSERT_EQ(Init(block, "V"), 0);
    Comm_server_block const* t = block.GetCommBlock();
    EXPECT_EQ(std::string(t->szServerAddress), address.substr(0, 255));
    EXPECT_EQ(std::string(t->Proxy.szUserName), std::string(49, 'u'));
    EXPECT_EQ(std::string(t->Proxy.szPassword), std::string(49, 'p'));
    EXPECT_EQ(std::string(t->Proxy.szDomain), std::string(255, 'd'));

    CQZGIP longer(Stringic(std::string(280, 'b').c_str()), true);
    ASSERT_EQ(block.SetAddress(longer), 0);
    EXPECT_EQ(std::string(block.GetCommBlock()->szServerAddress), std::string(255, 'b'));
}

// A Vault that is not declared or has no address is a condition of the
// definition, not a broken rule: Init reports it as the manager's error and
// leaves no transport block, and the re-reads report it the same way.
TEST_F(CQZSCommServerBlockTest, MissingVaultOrAddressIsAnErrorNotAnAssertion) {
    m_Vaults.Declare("NoAddress", "", 0);
    struct Case {
        char const* vault;
        char const* code;
    } const cases[] = {{"Unknown", "QZSVM006E"}, {"NoAddress", "QZSVM033E"}};
    for (Case const& c : cases) {
        g_ThreadError.GetRef().ClearError();
        CQZSCommServerBlock block;
        long result = 0;
        EXPECT_NO_THROW(result = Init(block, c.vault));
        EXPECT_LT(result, 0) << c.vault;
        EXPECT_EQ(LastErrorCode(), c.code) << c.vault;
        EXPECT_EQ(block.GetCommBlock(), nullptr) << c.vault;
    }

    m_Vaults.Declare("Vault1", "10.0.0.1", 0).details.Timeout = 10;
    CQZSCommServerBlock block;
    EXPECT_EQ(block.RefreshVaultAddress(), -1);  // no transport block yet
    ASSERT_EQ(Init(block, "Vault1"), 0);
    m_Vaults.Declare("Vault1", "10.0.0.2", 0).details.SwitchVaultAddressTimeout = 4;
    EXPECT_EQ(block.RefreshVaultAddress(), 0);
    EXPECT_STREQ(block.GetCommBlock()->szServerAddress, "10.0.0.2");
    EXPECT_EQ(block.ApplySwitchVaultAddressTimeout(), 0);
    EXPECT_EQ(block.GetCommBlock()->lRequestTimeout, 4000);
    m_Vaults.Declare("Vault1", "", 0);
    g_ThreadError.GetRef().ClearError();
    EXPECT_LT(block.RefreshVaultAddress(), 0);
    EXPECT_EQ(LastErrorCode(), "QZSVM033E");
    EXPECT_STREQ(block.GetCommBlock()->szServerAddress, "10.0.0.2");  // as it was
}

// The proxy password travels into every copy of the transport block (each
// session instance holds one); none leaves it behind in freed memory.
TEST_F(CQZSCommServerBlockTest, TheProxyPasswordIsWipedWithEveryCopy) {
    m_Vaults.Declare("Vault1", "10.0.0.1", 0).details.ProxyPwd = "proxy-secret";
    CQZSCommServerBlock block;
    ASSERT_EQ(Init(block, "Vault1"), 0);
    alignas(Comm_server_block) unsigned char storage[sizeof(Comm_server_block)];
    auto* copy = new (storage) Comm_server_block();
    ASSERT_EQ(copy->CopyFrom(block.GetCommBlock(), false), 0);
    ASSERT_STREQ(copy->Proxy.szPassword, "proxy-secret");
    std::size_t const offset = reinterpret_cast<unsigned char*>(copy->Proxy.szPassword) - storage;
    copy->~Comm_server_block();
    unsigned char const zero[sizeof copy->Proxy.szPassword] = {};
    EXPECT_EQ(std::memcmp(storage + offset, zero, sizeof zero), 0);
}

TEST_F(CQZSCommServerBlockTest, CopiesTakeTheStateButNeverShareConnections) {
    m_Vaults.Declare("Vault1", "10.0.0.1", 0);
    CQZSCommServerBlock parent, source, copy;
    ASSERT_EQ(Init(parent, "Vault1"), 0);
    ASSERT_EQ(Init(source, "Vault1"), 0);
    source.GetCommBlock()->iControlSocket = 41;
    source.GetCommBlock()->iDataSocket = 42;
    source.GetCommBlock()->lUserIndex = 77;

    copy.LinkParent(nullptr);
    EXPECT_EQ(copy.GetCommBlock(), nullptr);
    copy.LinkParent(&parent);
    ASSERT_NE(copy.GetCommBlock(), nullptr);
    copy.CopyCommServerBlock(source);
    Comm_server_block const* t = copy.GetCommBlock();
    EXPECT_EQ(t->lUserIndex, 77);
    EXPECT_STREQ(t->szServerAddress, "10.0.0.1");
    EXPECT_EQ(t->pParent, parent.GetCommBlock());  // its own link kept
    EXPECT_EQ(t->iControlSocket, 0);
    EXPECT_EQ(t->iDataSocket, 0);
    EXPECT_EQ(source.GetCommBlock()->iControlSocket, 41);  // source untouched
    EXPECT_EQ(source.GetCommBlock()->iDataSocket, 42);

    // A failed copy (nothing to copy from) keeps the link and shares nothing.
    CQZSCommServerBlock empty;
    EXPECT_THROW(copy.CopyCommServerBlock(empty), CQZGExceptionAssertion);
    EXPECT_EQ(copy.GetCommBlock()->pParent, parent.GetCommBlock());

    // Assignment hands the connections back with the state (the instance
    // returning its session's state), the Vault name with them.
    CQZSCommServerBlock back;
    back = source;
    EXPECT_EQ(back.GetVaultName(), Stringic("Vault1"));
    EXPECT_EQ(back.GetCommBlock()->iControlSocket, 41);
    EXPECT_EQ(back.GetCommBlock()->iDataSocket, 42);
    source.GetCommBlock()->iControlSocket = 0;
    source.GetCommBlock()->iDataSocket = 0;
    back.GetCommBlock()->iControlSocket = 0;
    back.GetCommBlock()->iDataSocket = 0;
}

TEST_F(CQZSCommServerBlockTest, WithoutPoolingTheSocketsAreLeftAlone) {
    m_Vaults.Declare("Vault1", "10.0.0.1", 2);
    CQZSCommServerBlock block;
    ASSERT_EQ(Init(block, "Vault1", 0), 0);
    block.GetCommBlock()->iControlSocket = 9;
    EXPECT_EQ(block.AcquireSockets(), 0);
    EXPECT_EQ(block.SaveSocketsIntoPool(), 0);
    EXPECT_EQ(block.SaveSocketsIntoPoolKeepControl(), 0);
    EXPECT_EQ(block.GetCommBlock()->iControlSocket, 9);
    EXPECT_EQ(block.GetControlSlot(), -1);
    EXPECT_EQ(block.GetDataSlot(), -1);
    block.GetCommBlock()->iControlSocket = 0;
}

// Around a call: the two connections come from the pool, what the call ends
// with goes back, and the next call is lent the same open connections.
TEST_F(CQZSCommServerBlockTest, BorrowsAndReturnsThePoolsConnections) {
    CQZSSocketPooling& pool = *m_Vaults.Declare("Vault1", "127.0.0.1", 2).pool;
    CQZSCommServerBlock block;
    ASSERT_EQ(Init(block, "Vault1", 1), 0);
    ASSERT_EQ(block.AcquireSockets(), 0);
    EXPECT_EQ(block.GetControlSlot(), 0);
    EXPECT_EQ(block.GetDataSlot(), 1);
    EXPECT_EQ(block.GetCommBlock()->iControlSocket, 0);  // empty slots: connect
    EXPECT_EQ(block.GetCommBlock()->iDataSocket, 0);
    EXPECT_GT(block.GetCommBlock()->tControlExpiry, 0);

    int const control = Connection(), data = Connection();
    block.GetCommBlock()->iControlSocket = control;
    block.GetCommBlock()->iDataSocket = data;
    EXPECT_EQ(block.SaveSocketsIntoPool(), 0);
    EXPECT_EQ(block.GetControlSlot(), -1);
    EXPECT_EQ(block.GetDataSlot(), -1);
    EXPECT_EQ(block.GetCommBlock()->iControlSocket, 0);
    EXPECT_EQ(block.GetCommBlock()->iDataSocket, 0);
    EXPECT_EQ(std::string(pool.GetSocketsList().Cstr()),
              std::to_string(control) + ", " + std::to_string(data));

    ASSERT_EQ(block.AcquireSockets(), 0);
    EXPECT_EQ(block.GetCommBlock()->iControlSocket, control);
    EXPECT_EQ(block.GetCommBlock()->iDataSocket, data);

    // After a tunnel took the control connection: its slot goes back empty,
    // the block keeps the descriptor.
    EXPECT_EQ(block.SaveSocketsIntoPoolKeepControl(), 0);
    EXPECT_EQ(block.GetCommBlock()->iControlSocket, control);
    EXPECT_EQ(block.GetCommBlock()->iDataSocket, 0);
    EXPECT_EQ(std::string(pool.GetSocketsList().Cstr()), std::to_string(data));
    block.CloseSocket();
    EXPECT_EQ(block.GetCommBlock()->iControlSocket, 0);
    EXPECT_FALSE(LoopbackPeer::IsOpen(control));
}

// The holder of one call: what it holds goes back on every way out, its
// double take holds the slots once, and a kept control connection stays
// with the block while its slot is free again.
TEST_F(CQZSCommServerBlockTest, TheHolderGivesTheConnectionsBackOnEveryWayOut) {
    CQZSSocketPooling& pool = *m_Vaults.Declare("Vault1", "127.0.0.1", 2).pool;
    CQZSCommServerBlock block;
    ASSERT_EQ(Init(block, "Vault1", 1), 0);
    int const control = Connection(), data = Connection();
    {
        CQZSCommSocketsHolder holder(block);
        ASSERT_EQ(holder.AcquireSockets(), 0);
        ASSERT_EQ(holder.AcquireSockets(), 0);
        EXPECT_TRUE(holder.IsHeld());
        block.GetCommBlock()->iControlSocket = control;
        block.GetCommBlock()->iDataSocket = data;
    }  // an early return of the call
    EXPECT_EQ(block.GetControlSlot(), -1);
    EXPECT_EQ(block.GetDataSlot(), -1);
    EXPECT_EQ(std::string(pool.GetSocketsList().Cstr()),
              std::to_string(control) + ", " + std::to_string(data));

    // Both slots are free: another block of the Vault gets both connections.
    CQZSCommServerBlock other;
    ASSERT_EQ(Init(other, "Vault1", 1), 0);
    CQZSCommSocketsHolder otherHolder(other);
    ASSERT_EQ(otherHolder.AcquireSockets(), 0);
    EXPECT_EQ(other.GetCommBlock()->iControlSocket, control);
    EXPECT_EQ(other.GetCommBlock()->iDataSocket, data);
    EXPECT_EQ(otherHolder.ReleaseSocketsKeepControl(), 0);
    EXPECT_FALSE(otherHolder.IsHeld());
    EXPECT_EQ(other.GetCommBlock()->iControlSocket, control);
    EXPECT_EQ(std::string(pool.GetSocketsList().Cstr()), std::to_string(data));
    EXPECT_EQ(otherHolder.ReleaseSockets(), 0);  // nothing held: nothing given
    EXPECT_EQ(other.GetCommBlock()->iControlSocket, control);
    other.CloseSocket();

    // A Vault without a pool lends nothing, and nothing counts as held.
    m_Vaults.Declare("Vault2", "127.0.0.1", 0);
    CQZSCommServerBlock unknown;
    ASSERT_EQ(Init(unknown, "Vault2", 1), 0);
    CQZSCommSocketsHolder refused(unknown);
    g_ThreadError.GetRef().ClearError();
    EXPECT_LT(refused.AcquireSockets(), 0);
    EXPECT_FALSE(refused.IsHeld());
}

// A data connection that cannot be had gives the control slot back: no
// failure may cost the pool a slot.
TEST_F(CQZSCommServerBlockTest, AFailedDataSocketLosesNoSlot) {
    CQZSSocketPooling& pool = *m_Vaults.Declare("Vault1", "127.0.0.1", 2).pool;
    int const open = Connection();
    Park(pool, open);
    int blockerSlot = -1, blockerFd = 0;
    CQZSCommServerBlock block;
    ASSERT_EQ(Init(block, "Vault1", 1), 0);
    for (int round = 0; round < 2; ++round) {
        // Another borrower holds a slot (the open connection).
        ASSERT_EQ(pool.GetSocket(blockerSlot, blockerFd), 0);
        ASSERT_EQ(blockerFd, open);
        g_ThreadError.GetRef().ClearError();
        EXPECT_LT(block.AcquireSockets(), 0) << round;
        EXPECT_EQ(LastErrorCode(), "QZSGN002E");
        EXPECT_EQ(block.GetControlSlot(), -1);
        EXPECT_EQ(block.GetDataSlot(), -1);
        EXPECT_EQ(block.GetCommBlock()->iControlSocket, 0);
        ASSERT_EQ(pool.ReleaseSocket(static_cast<std::uint32_t>(blockerSlot), blockerFd), 0);
    }
    // Both slots are free again, and the open connection was not lost.
    EXPECT_EQ(std::string(pool.GetSocketsList().Cstr()), std::to_string(open));
    ASSERT_EQ(block.AcquireSockets(), 0);
    EXPECT_EQ(block.GetCommBlock()->iControlSocket, open);
    EXPECT_EQ(block.SaveSocketsIntoPool(), 0);
}

// The transport reads descriptor 0 as "none"; a pooled connection that the
// process holds as descriptor 0 is moved, not reconnected around and leaked.
TEST_F(CQZSCommServerBlockTest, AConnectionAtDescriptorZeroStaysUsable) {
    CQZSSocketPooling& pool = *m_Vaults.Declare("Vault1", "127.0.0.1", 2).pool;
    int const saved = ::fcntl(0, F_DUPFD_CLOEXEC, 100);
    ASSERT_GE(saved, 0);
    int const client = Connection();
    ASSERT_EQ(::dup2(client, 0), 0);
    ::close(client);
    Park(pool, 0);

    CQZSCommServerBlock block;
    ASSERT_EQ(Init(block, "Vault1", 1), 0);
    ASSERT_EQ(block.AcquireSockets(), 0);
    int const moved = block.GetCommBlock()->iControlSocket;
    EXPECT_GT(moved, 0);
    // Descriptor 0 stays taken (the null device), not free for the next
    // connection of the process.
    EXPECT_TRUE(LoopbackPeer::IsOpen(0));
    EXPECT_EQ(::write(0, "y", 1), 1);
    EXPECT_EQ(::write(moved, "x", 1), 1);  // the same connection
    char got = 0;
    EXPECT_EQ(::read(m_Peers.back(), &got, 1), 1);
    EXPECT_EQ(got, 'x');
    EXPECT_EQ(block.SaveSocketsIntoPool(), 0);
    EXPECT_EQ(std::string(pool.GetSocketsList().Cstr()), std::to_string(moved));
    ASSERT_EQ(::dup2(saved, 0), 0);
    ::close(saved);
}

class CQZSCommServerBlockKeyTest : public CQZSCommServerBlockTest {
protected:
    void SetUp() override {
        CQZSCommServerBlockTest::SetUp();
        CQZGCryptoSvcs::SetFIPSMode(false);
        ASSERT_NE(CQZGCryptoSvcs::GetInstance(), nullptr);
        ASSERT_EQ(vqcrypto_rng_init(VQCRYPTO_RNG_OPENSSL, &m_Rng), VQCRYPTO_OK);
        m_Vaults.Declare("Vault1", "10.0.0.1", 0);
    }
    void TearDown() override {
        vqcrypto_rng_shutdown(&m_Rng);
        CQZGCryptoSvcs::ReleaseInstance();
        CQZSCommServerBlockTest::TearDown();
    }
    // A logged-on block: AES-256 seal of a 9.80 Vault from a fixed key.
    void LogOn(CQZSCommServerBlock& block) {
        ASSERT_EQ(Init(block, "Vault1"), 0);
        Comm_server_block* t = block.GetCommBlock();
        t->iSymmetricAlgorithm = VQCRYPTO_SYM_AES_256;
        BinVersionInfoSet(&t->SessionInfo.VaultVersion, 9, 80, 0, 0);
        t->SessionInfo.EncInfo.CipherSuiteVersion = 2;
        unsigned char key[80];
        for (int i = 0; i < 80; ++i)
            key[i] = static_cast<unsigned char>(i + 1);
        ASSERT_EQ(t->InstallSealFromKey(sizeof key, key, m_Rng), 0);
        ASSERT_TRUE(block.HasSessionSeal());
    }

    vqcrypto_rng_handle* m_Rng = nullptr;
};

// The logged-on state leaves a block encrypted under a key and comes back
// into another block: the rebuilt seal opens what the first one sealed.
TEST_F(CQZSCommServerBlockKeyTest, SessionKeyMovesOutAndBackIn) {
    CQZSCommServerBlock block;
    LogOn(block);
    unsigned char state[80];
    std::memcpy(state, block.GetCommBlock()->SessionKey, sizeof state);

    CQZGCryptoKeyGen key;
    ASSERT_EQ(key.Generate(), 0);
    CQZGBuffer encoded;
    std::unique_ptr<ISymmetricSeal> seal;
    ASSERT_EQ(block.EncodeSessionKey(key, encoded, seal), 0);
    EXPECT_EQ(encoded.Size(), 80u);
    EXPECT_NE(std::memcmp(encoded.Cstr(), state, sizeof state), 0);
    EXPECT_FALSE(block.HasSessionSeal());
    unsigned char const zero[80] = {};
    EXPECT_EQ(std::memcmp(block.GetCommBlock()->SessionKey, zero, 80), 0);
    ASSERT_NE(seal, nullptr);  // a template without keys
    EXPECT_EQ(seal->GetSealType(), 2);

    CQZSCommServerBlock other;
    ASSERT_EQ(Init(other, "Vault1"), 0);
    ASSERT_EQ(other.DecodeSessionKey(key, encoded, seal.get()), 0);
    ASSERT_TRUE(other.HasSessionSeal());
    EXPECT_NE(other.GetCommBlock()->GetSeal(), seal.get());
    EXPECT_EQ(std::memcmp(other.GetCommBlock()->SessionKey, state, sizeof state), 0);
    std::vector<unsigned char> in(6, 's'), out;
    EXPECT_EQ(other.GetCommBlock()->GetSeal()->SealBuffer(in, out), 0u);

    other.ReleaseSessionSeal();
    EXPECT_FALSE(other.HasSessionSeal());
}

TEST_F(CQZSCommServerBlockKeyTest, KeyMovesFailWithTheirStepAndCode) {
    CQZGCryptoKeyGen key;
    ASSERT_EQ(key.Generate(), 0);
    // No seal: the export step fails and the caller's seal stays.
    CQZSCommServerBlock unsealed;
    ASSERT_EQ(Init(unsealed, "Vault1"), 0);
    CQZSCommServerBlock logged;
    LogOn(logged);
    std::unique_ptr<ISymmetricSeal> seal(logged.GetCommBlock()->GetSeal()->Clone(nullptr));
    ISymmetricSeal* const held = seal.get();
    CQZGBuffer encoded;
    EXPECT_LT(unsealed.EncodeSessionKey(key, encoded, seal), 0);
    EXPECT_EQ(LastErrorCode(), "QZSTM030E");
    EXPECT_EQ(seal.get(), held);

    // No key: the encryption step fails; the block keeps its seal.
    CQZGCryptoKeyGen none;
    g_ThreadError.GetRef().ClearError();
    EXPECT_LT(logged.EncodeSessionKey(none, encoded, seal), 0);
    EXPECT_EQ(LastErrorCode(), "QZSTM030E");
    EXPECT_TRUE(logged.HasSessionSeal());
    EXPECT_EQ(seal.get(), held);

    // Garbage that does not decrypt.
    g_ThreadError.GetRef().ClearError();
    CQZGBuffer garbage;
    garbage.Append("0123456789", 10);
    EXPECT_LT(unsealed.DecodeSessionKey(key, garbage, seal.get()), 0);
    EXPECT_EQ(LastErrorCode(), "QZSTM031E");
    EXPECT_FALSE(unsealed.HasSessionSeal());
}

TEST_F(CQZSCommServerBlockTest, ControlsOfTheTransportBlock) {
    m_Vaults.Declare("Vault1", "10.0.0.1", 0);
    CQZSCommServerBlock block;
    block.SetMaxServiceDuration(5);  // nothing to set yet
    block.ForceStopTransaction();
    block.ReleaseSessionSeal();
    EXPECT_EQ(block.GetMaxServiceDuration(), -1);
    ASSERT_EQ(Init(block, "Vault1"), 0);
    block.SetMaxServiceDuration(2500);
    EXPECT_EQ(block.GetMaxServiceDuration(), 2500);
    EXPECT_EQ(block.GetCommBlock()->bForceStopTransaction.load(), 0u);
    block.ForceStopTransaction();
    EXPECT_EQ(block.GetCommBlock()->bForceStopTransaction.load(), 1u);
}

}  // namespace
