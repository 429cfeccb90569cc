// The pre-authenticated session against a real test Vault: the Vault's
// certificate (made here, for 127.0.0.1) is fetched and checked, the key
// exchange goes in front of the logon, and the logon's seal carries an LDAP
// logon's text. Refusals come before any secret leaves the client.

#include "MultiPlatClient/CommConnections.h"
#include "MultiPlatClient/UITSLogon.h"
#include "MultiPlatClient/UITSServ.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "TestCertificates.h"
#include "TransportTestSupport.h"
#include "testvault/TestVaultFixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The key and certificates are made once for the suite, while each test starts its own Vault and
// logs on through Logon.
class PreAuthenticatedRoad : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The key comes first because the three certificates are made with it. Sharing it means
        // that a refusal of s_stranger cannot come from a different key, just from a different
        // certificate.
        s_key = NewTestKey();
        s_vault = MakeTestCertificate("127.0.0.1", s_key, nullptr, nullptr);
        s_otherName = MakeTestCertificate("vault.example.invalid", s_key, nullptr, nullptr);
        s_stranger = MakeTestCertificate("127.0.0.1", s_key, nullptr, nullptr);
    }
    static void TearDownTestSuite() {
        for (X509* cert : {s_vault, s_otherName, s_stranger})
            X509_free(cert);
        EVP_PKEY_free(s_key);
    }
    // Removes the trust file of the last Logon; the earlier ones were removed by the next call.
    void TearDown() override {
        if (!m_trust.empty())
            ::unlink(m_trust.c_str());
    }

    // A test Vault that serves `served` as its certificate.
    static std::unique_ptr<TestVault> StartVault(X509* served) {
        auto vault = std::make_unique<TestVault>(
            "[Vault]\nVersion = 9.80.0.0\nCertificateFile = vault.pem\n"
            "CertificateKeyFile = vault.key\n[User.alice]\nPassword = \"Secret pass 1\"\n");
        // The names must match CertificateFile and CertificateKeyFile in the configuration, and
        // the files have to be there before Start.
        vault->AddFile("vault.pem", CertificatePem(served));
        vault->AddFile("vault.key", PrivateKeyPem(s_key));
        std::string error;
        EXPECT_TRUE(vault->Start(&error)) << error;
        return vault;
    }

    // Logs alice on and returns UITSLogon's result, with any error text left in m_block. The trust
    // list, flags and method decide how far the logon gets.
    long Logon(TestVault& vault, std::vector<X509*> const& trusted, std::uint32_t flags,
               long method, char const* secret) {
        PrepareBlock(&m_block, static_cast<unsigned short>(vault.Port()));
        m_block.uiOptionFlags = flags;
        // A test may log on more than once, and m_trust remembers one path, so the previous file
        // goes before the name is overwritten.
        if (!m_trust.empty())
            ::unlink(m_trust.c_str());
        m_trust = WriteTrustList(trusted);
        std::snprintf(m_block.szCTLFileName, sizeof m_block.szCTLFileName, "%s", m_trust.c_str());
        m_user.SetAscii("alice", -2);
        m_password.SetAscii(secret, -2);
        // Cleared so nothing carries over from an earlier call. It then holds pointers to m_user
        // and m_password, which are members and so outlive the logon.
        m_info = LogonRequestInfo{};
        m_info.pUserName = &m_user;
        m_info.lMethod = method;
        m_info.Material.pUserName = &m_user;
        m_info.Material.pPassword = &m_password;
        // The same secret is offered as password and as authentication text, so one helper serves
        // both methods and lMethod tells them apart.
        m_info.Material.pAuthenticationText = &m_password;
        return UITSLogon(&m_block, "TestVault", nullptr, &m_info, nullptr, false, "CLI");
    }

    static EVP_PKEY* s_key;
    static X509* s_vault;
    static X509* s_otherName;
    static X509* s_stranger;  // the same name and key, another certificate
    Comm_server_block m_block;
    std::string m_trust;
    CQZGI18NString m_user;
    CQZGI18NString m_password{1};
    LogonRequestInfo m_info;
};
EVP_PKEY* PreAuthenticatedRoad::s_key = nullptr;
X509* PreAuthenticatedRoad::s_vault = nullptr;
X509* PreAuthenticatedRoad::s_otherName = nullptr;
X509* PreAuthenticatedRoad::s_stranger = nullptr;

// The two options a successful logon here needs. The refusal cases below drop one at a time:
// without the first an LDAP logon is refused, without the second a self-signed certificate is.
constexpr std::uint32_t kPinned = COMM_OPTION_PREAUTH | COMM_OPTION_TRUST_SELF_SIGNED;

TEST_F(PreAuthenticatedRoad, APinnedSelfSignedVaultLogsOnWithPasswordOrLdap) {
    for (long method : {LOGON_METHOD_PASSWORD, LOGON_METHOD_TEXT}) {
        SCOPED_TRACE(method);
        // A new Vault for each method starts with its own log, so the counts of exactly one below
        // hold in both rounds.
        std::unique_ptr<TestVault> vault = StartVault(s_vault);
        ASSERT_EQ(Logon(*vault, {s_vault}, kPinned, method, "Secret pass 1"), 0)
            << m_block.szErrorText;
        // The session seal the logon installed carries the next request.
        EXPECT_EQ(UITSServNameOnly(&m_block, nullptr, "IAmAliveServ", 999), 0)
            << m_block.szErrorText;
        // Counted after the second request as well, so a single line shows that the request ran in
        // the existing session without another exchange.
        EXPECT_EQ(vault->Log("key exchange").size(), 1u);
        std::vector<TestVaultLogLine> const auth = vault->Log("auth");
        ASSERT_EQ(auth.size(), 1u);
        EXPECT_EQ(auth[0].Get("outcome"), "authenticated");
        EXPECT_EQ(auth[0].Get("method"), method == LOGON_METHOD_TEXT ? "L" : "");
        // The secret never reaches the Vault's log.
        for (TestVaultLogLine const& line : vault->Log())
            EXPECT_EQ(line.text.find("Secret pass 1"), std::string::npos) << line.text;
        // The client closes before the Vault goes out of scope and before the next round prepares
        // m_block again.
        Xtcpcls(&m_block);
    }
}

TEST_F(PreAuthenticatedRoad, AWrongLdapTextFailsAndTheVaultSaysSo) {
    std::unique_ptr<TestVault> vault = StartVault(s_vault);
    EXPECT_EQ(Logon(*vault, {s_vault}, kPinned, LOGON_METHOD_TEXT, "Wrong pass 1"), -1);
    EXPECT_STREQ(m_block.szErrorText, "OWBTS004E Authentication failure for User alice.\n");
    std::vector<TestVaultLogLine> const auth = vault->Log("auth");
    // Checked before the second logon, which would add to the same Vault's log.
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(auth[0].Get("outcome"), "wrong text");
    // The session goes on: the right text logs on.
    EXPECT_EQ(Logon(*vault, {s_vault}, kPinned, LOGON_METHOD_TEXT, "Secret pass 1"), 0)
        << m_block.szErrorText;
    Xtcpcls(&m_block);
}

// Each refusal comes before the logon request: the Vault sees the
// certificate request and nothing after it.
TEST_F(PreAuthenticatedRoad, RefusalsComeBeforeTheLogonRequest) {
    // Each case departs from the working setup in one respect, so its error has one cause. In
    // "wrong name" the served certificate is also the trusted one, which leaves the name as the
    // only mismatch. The table is built inside the test because the certificate pointers are null
    // until SetUpTestSuite has run.
    struct Case {
        char const* name;
        X509* served;
        std::vector<X509*> trusted;
        std::uint32_t flags;
        long method;
        char const* error;
    } const cases[] = {
        {"not pinned",
         s_vault,
         {s_stranger},
         kPinned,
         LOGON_METHOD_PASSWORD,
         "OWBCM073W Vault is using self-signed certificate which is not allowed by the client"},
        {"self-signed not allowed",
         s_vault,
         {s_vault},
         COMM_OPTION_PREAUTH,
         LOGON_METHOD_PASSWORD,
         "OWBCM073W Vault is using self-signed certificate which is not allowed by the client"},
        {"wrong name",
         s_otherName,
         {s_otherName},
         kPinned,
         LOGON_METHOD_PASSWORD,
         "OWBCM074E Vault certificate names do not match the vault address property"},
        {"LDAP without the session",
         s_vault,
         {s_vault},
         COMM_OPTION_TRUST_SELF_SIGNED,
         LOGON_METHOD_TEXT,
         "OWBCM080E LDAP authentication is not allowed without establishing pre-authentication "
         "secured session"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // One Vault per case keeps the log free of requests from the cases before it.
        std::unique_ptr<TestVault> vault = StartVault(c.served);
        EXPECT_EQ(Logon(*vault, c.trusted, c.flags, c.method, "Secret pass 1"), -1);
        EXPECT_STREQ(m_block.szErrorText, c.error);
        // Passes too when no request was logged, so a refusal made before the client asks for the
        // certificate also fits.
        for (TestVaultLogLine const& request : vault->Log("request"))
            EXPECT_EQ(request.Get("service"), "GetServerCertificateServ");
        EXPECT_TRUE(vault->Log("key exchange").empty());
    }
}

}  // namespace
