// A Vault whose addresses come from DNS is trusted no more than one whose
// address is configured: the server half logs on to a real test Vault
// through both kinds of Vault definition, with the same certificate
// settings (a pre-authenticated session, the pinned certificate list), and
// the address found gets the same checks. The port of the SRV record is not
// used: the definition's port stays.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetServer/CQZSDNSUtils.h"
#include "ServerSessionFixture.h"
#include "SrvAnswerBytes.h"
#include "TestCertificates.h"

namespace {

class DistributedVaultTrust : public ServerSessionFixture {
protected:
    static void SetUpTestSuite() {
        s_key = NewTestKey();
        s_pinned = MakeTestCertificate("127.0.0.1", s_key, nullptr, nullptr);
        s_stranger = MakeTestCertificate("127.0.0.1", s_key, nullptr, nullptr);
    }
    static void TearDownTestSuite() {
        X509_free(s_pinned);
        X509_free(s_stranger);
        EVP_PKEY_free(s_key);
    }
    void SetUp() override {
        CQZSDNSUtils::SetResolverLibrary("libresolv.so.2");
        m_Trust = WriteTrustList({s_pinned});
    }
    void TearDown() override {
        Finish();
        ::unsetenv("KEYWARD_RESOLV_ANSWER");
        ::unlink(m_Trust.c_str());
    }
    // Ends the session, the server half and the test Vault of one logon.
    void Finish() {
        ServerSessionFixture::TearDown();
        m_vault.reset();
    }
    static std::string Errors() { return g_ThreadError.GetRef().GetAllErrors().Cstr(); }

    // alice's logon through a Vault definition whose address is the test
    // Vault's own (configured) or an SRV name whose one record names it
    // (found); the test Vault presents `served`.
    long Logon(X509* served, bool found) {
        m_vault = std::make_unique<TestVault>(
            "[Vault]\nVersion = 9.80.0.0\nCertificateFile = vault.pem\n"
            "CertificateKeyFile = vault.key\n[User.alice]\nPassword = \"Secret pass 1\"\n");
        m_vault->AddFile("vault.pem", CertificatePem(served));
        m_vault->AddFile("vault.key", PrivateKeyPem(s_key));
        std::string error;
        if (!m_vault->Start(&error)) {
            ADD_FAILURE() << error;
            return -1;
        }
        std::ostringstream ini;
        ini << "Vault = " << kVaultName << "\nPort = " << m_vault->Port(0)
            << "\nPreAuthSecuredSession = YES\nTrustSSC = YES\nCTLFileName = " << m_Trust << "\n";
        if (found) {
            // The record's port names no listener: only the definition's counts.
            std::string const answer =
                srv_answer::Answer({{10, 0, 1, "127.0.0.1"}, {20, 0, 1, "127.0.0.1"}});
            ::setenv("KEYWARD_RESOLV_ANSWER", WriteFile("answer", answer).c_str(), 1);
            ini << "Address = " << srv_answer::kName << "\nDistributedVaults = YES\n";
        } else {
            ini << "Address = 127.0.0.1\n";
        }
        if (long const rc = StartAgent(); rc != 0)
            return rc;
        if (long const rc = LoadVault(WriteFile("Vault.ini", ini.str())); rc != 0)
            return rc;
        if (long const rc = CreateSession(WriteCredFile()); rc != 0)
            return rc;
        g_ThreadError.GetRef().ClearError();
        return LogonFromCredFile();
    }

    static EVP_PKEY* s_key;
    static X509* s_pinned;
    static X509* s_stranger;  // the same name and key, not in the list
    std::string m_Trust;
};
EVP_PKEY* DistributedVaultTrust::s_key = nullptr;
X509* DistributedVaultTrust::s_pinned = nullptr;
X509* DistributedVaultTrust::s_stranger = nullptr;

TEST_F(DistributedVaultTrust, AFoundAddressPassesTheChecksOfAConfiguredOne) {
    struct Case {
        char const* what;
        X509* served;
        bool found;
        bool loggedOn;
    };
    Case const cases[] = {
        {"configured, the pinned certificate", s_pinned, false, true},
        {"found, the pinned certificate", s_pinned, true, true},
        {"configured, a certificate not in the list", s_stranger, false, false},
        {"found, a certificate not in the list", s_stranger, true, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        long const rc = Logon(c.served, c.found);
        if (c.loggedOn) {
            EXPECT_EQ(rc, 0) << Errors();
            EXPECT_EQ(m_vault->Log("key exchange").size(), 1u);
        } else {
            EXPECT_LT(rc, 0);
            EXPECT_NE(Errors().find("OWBCM073W"), std::string::npos) << Errors();
            // Refused before the key exchange: nothing but the certificate
            // request reached the Vault.
            EXPECT_TRUE(m_vault->Log("key exchange").empty());
            for (TestVaultLogLine const& request : m_vault->Log("request"))
                EXPECT_EQ(request.Get("service"), "GetServerCertificateServ");
        }
        if (m_pManager != nullptr) {
            EXPECT_EQ(Manager().IsDistributedVault(), c.found);
        }
        Finish();
    }
}

}  // namespace
