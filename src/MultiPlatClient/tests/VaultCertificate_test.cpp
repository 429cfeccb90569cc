// The check of the Vault's certificate for a pre-authenticated session:
// certificates made here (a test CA, a Vault certificate for 127.0.0.1,
// self-signed ones, one of an unknown issuer) against a trust list file.

#include "Cryptolib/ISymmetricSeal.h"
#include "Cryptolib/SymmetricSealFactory.h"
#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_provider.h"
#include "MiniVault.h"
#include "MultiPlatClient/CommConnections.h"
#include "MultiPlatClient/UICallbacks.h"
#include "MultiPlatClient/UITSLogon.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Owbglbl/VQTransportRecords.h"
#include "Owbglbl/VQTypeVer.h"
#include "OwbglblWire/BufferCompression.h"
#include "TestCertificates.h"
#include "TransportTestSupport.h"
#include "vqserv/VaultProtocol/QZVOutputProcessRecords.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The certificates are made once and shared by the tests of a suite, so a test must neither change
// nor free them. Check runs the trust check directly, without a Vault; the derived logon fixture
// serves the same certificates over a connection.
class VaultCertificate : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A key must exist before its certificate, and the CA before what it signs. Without an
        // issuer a certificate is signed with its own key. The Vault certificates share
        // s_vaultKey, so a test peer can decrypt with that key whichever of them it serves.
        s_caKey = NewTestKey();
        s_ca = MakeTestCertificate("Test Vault CA", s_caKey, nullptr, nullptr, true);
        s_vaultKey = NewTestKey();
        s_vault = MakeTestCertificate("127.0.0.1", s_vaultKey, s_ca, s_caKey);
        s_selfSigned = MakeTestCertificate("127.0.0.1", s_vaultKey, nullptr, nullptr);
        s_wrongName = MakeTestCertificate("vault.example.invalid", s_vaultKey, s_ca, s_caKey);
        EVP_PKEY* otherKey = NewTestKey();
        X509* otherCa = MakeTestCertificate("Another CA", otherKey, nullptr, nullptr, true);
        s_unknownIssuer = MakeTestCertificate("127.0.0.1", s_vaultKey, otherCa, otherKey);
        // The signature is already in s_unknownIssuer, so its issuer can go. No trust list holds
        // that CA, which is what makes the issuer unknown.
        X509_free(otherCa);
        EVP_PKEY_free(otherKey);
    }
    // The free functions of OpenSSL accept null, so this also works when the set-up stopped early.
    static void TearDownTestSuite() {
        for (X509* cert : {s_ca, s_vault, s_selfSigned, s_wrongName, s_unknownIssuer})
            X509_free(cert);
        EVP_PKEY_free(s_caKey);
        EVP_PKEY_free(s_vaultKey);
    }
    // An empty m_trust means that the test wrote no list. The result of unlink is ignored, as a
    // test may have removed the file already.
    void TearDown() override {
        if (!m_trust.empty())
            ::unlink(m_trust.c_str());
    }
    // Hands the certificate straight to the check, so nothing needs to listen on the port. The
    // return value and the two outputs are separate answers: a result of 0 can come with *verified
    // at 0, so a test must look at both.
    int Check(X509* cert, std::vector<X509*> const& trusted, std::uint32_t flags, int* selfSigned,
              int* verified) {
        PrepareBlock(&m_block, 1858);
        // Set after PrepareBlock, so that nothing it writes to the block can replace the flags.
        m_block.uiOptionFlags = flags;
        if (!m_trust.empty())
            ::unlink(m_trust.c_str());  // a test may check more than once
        m_trust = WriteTrustList(trusted);
        std::snprintf(m_block.szCTLFileName, sizeof m_block.szCTLFileName, "%s", m_trust.c_str());
        return CheckVaultCertificateTrust(&m_block, cert, selfSigned, verified);
    }
    static EVP_PKEY* s_caKey;
    static EVP_PKEY* s_vaultKey;
    static X509* s_ca;
    static X509* s_vault;
    static X509* s_selfSigned;
    static X509* s_wrongName;
    static X509* s_unknownIssuer;
    Comm_server_block m_block;
    std::string m_trust;
};
EVP_PKEY* VaultCertificate::s_caKey = nullptr;
EVP_PKEY* VaultCertificate::s_vaultKey = nullptr;
X509* VaultCertificate::s_ca = nullptr;
X509* VaultCertificate::s_vault = nullptr;
X509* VaultCertificate::s_selfSigned = nullptr;
X509* VaultCertificate::s_wrongName = nullptr;
X509* VaultCertificate::s_unknownIssuer = nullptr;

TEST_F(VaultCertificate, IssuedByATrustedCaForTheAddress) {
    // Starting at -1, which is neither expected value, shows that the check really wrote both.
    int selfSigned = -1, verified = -1;
    EXPECT_EQ(Check(s_vault, {s_ca}, 0, &selfSigned, &verified), 0) << m_block.szErrorText;
    EXPECT_EQ(selfSigned, 0);
    EXPECT_EQ(verified, 1);
}

TEST_F(VaultCertificate, SelfSignedIsVerifiedOnlyWhenPinned) {
    int selfSigned = -1, verified = -1;
    EXPECT_EQ(
        Check(s_selfSigned, {s_selfSigned}, COMM_OPTION_TRUST_SELF_SIGNED, &selfSigned, &verified),
        0)
        << m_block.szErrorText;
    EXPECT_EQ(selfSigned, 1);
    EXPECT_EQ(verified, 1);  // pinned: the logon may take it under flag 0x4
    // Same certificate and flag, but the list now holds only the CA. The call still returns 0, and
    // only verified tells this case from the pinned one.
    EXPECT_EQ(Check(s_selfSigned, {s_ca}, COMM_OPTION_TRUST_SELF_SIGNED, &selfSigned, &verified),
              0);
    EXPECT_EQ(selfSigned, 1);
    EXPECT_EQ(verified, 0);  // not pinned: the logon refuses it (073)
}

TEST_F(VaultCertificate, UnknownIssuerNeverPassesEvenWhenSelfSignedIsTrusted) {
    int selfSigned = -1, verified = -1;
    // The flag concerns self-signed certificates only. This one has an issuer that is not in the
    // list, so the check itself fails.
    EXPECT_EQ(Check(s_unknownIssuer, {s_ca}, COMM_OPTION_TRUST_SELF_SIGNED, &selfSigned, &verified),
              -1);
    EXPECT_EQ(std::string(m_block.szErrorText).rfind("OWBCM072E Vault certificate verification", 0),
              0u)
        << m_block.szErrorText;
    // 20 is OpenSSL's code for an issuer certificate that cannot be found locally, so the failure
    // comes from the chain and not from the name.
    EXPECT_NE(std::string(m_block.szErrorText).find("Code: 20)"), std::string::npos);
}

TEST_F(VaultCertificate, NamesAreAlwaysChecked) {
    int selfSigned = -1, verified = -1;
    // The issuer is trusted here, so the name is the only thing left to refuse.
    EXPECT_EQ(Check(s_wrongName, {s_ca}, 0, &selfSigned, &verified), -1);
    EXPECT_STREQ(m_block.szErrorText,
                 "OWBCM074E Vault certificate names do not match the vault address property");
    EXPECT_EQ(verified, 0);
    // A self-signed certificate of another name: refused by its name too.
    X509* other = MakeTestCertificate("vault.example.invalid", s_vaultKey, nullptr, nullptr);
    // The certificate is its own trust entry and the flag is set, so everything but the name
    // speaks for it.
    EXPECT_EQ(Check(other, {other}, COMM_OPTION_TRUST_SELF_SIGNED, &selfSigned, &verified), -1);
    EXPECT_STREQ(m_block.szErrorText,
                 "OWBCM074E Vault certificate names do not match the vault address property");
    X509_free(other);
}

TEST_F(VaultCertificate, AMissingTrustListIsAStoreFailure) {
    // Goes around Check, which would write a real list. m_trust stays empty, and TearDown has
    // nothing to remove.
    PrepareBlock(&m_block, 1858);
    std::strcpy(m_block.szCTLFileName, "/nonexistent/trust.pem");
    int selfSigned = -1, verified = -1;
    EXPECT_EQ(CheckVaultCertificateTrust(&m_block, s_vault, &selfSigned, &verified), -1);
    EXPECT_EQ(
        std::string(m_block.szErrorText).rfind("OWBCM077E Certificate store operation failed.", 0),
        0u)
        << m_block.szErrorText;
}

// Needs neither certificates nor a prepared block, so it stands outside the fixture.
TEST(VaultCertificateService, NullArgumentsAreAnInternalError) {
    Comm_server_block block;
    int selfSigned = 0, verified = 0;
    EXPECT_EQ(VerifyVaultCertificate(&block, nullptr, nullptr, &selfSigned, &verified), -1);
    EXPECT_STREQ(block.szErrorText, "OWBCM083E Internal error, code=1\n");
}

// A Vault on a loopback port that answers the server-certificate service
// with `certificate` (version 9.80, AES-256 and SHA-512, seal type 2) and,
// when the logon goes on, reads the key exchange in front of the logon
// request: *prefixOk tells whether it decrypted with `key` to a seal that
// opens the sealed request header.
void ServeCertificate(MiniVault& vault, X509* certificate, EVP_PKEY* key, bool expectLogon,
                      bool* prefixOk) {
    std::int32_t word = 0;
    int const fd = vault.Accept(&word);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(word, -1);
    MiniRequest const request = vault.ReadLogonRequest(fd);
    ASSERT_TRUE(request.ok);
    EXPECT_NE(request.text.find("GetServerCertificateServ"), std::string::npos) << request.text;

    // The same version goes into both Serialize calls and the compression, so the measured size
    // fits the bytes written later.
    BINVERSIONINFO const none{};
    ENC_INFO encryption{};
    encryption.SymmetricAlgorithm = VQCRYPTO_SYM_AES_256;
    encryption.HashAlgorithm = VQCRYPTO_HASH_SHA2_512;
    encryption.CipherSuiteVersion = 2;
    Bytes encWire(24);
    std::size_t in = 0, out = 0;
    ASSERT_EQ(VQ_TypeVerHton(&VQ_TYPEVER4_ENC_INFO, &encryption, 0, encWire.data(), &in, &out),
              VQ_OK);
    // The 24 bytes are room for the conversion; out tells how many it used, and only those may go
    // into the records.
    encWire.resize(out);
    unsigned char* der = nullptr;
    int const derLength = i2d_X509(certificate, &der);
    // Each record starts with its number: 56, 57, then 55. The certificate also has its length in
    // front, as its size varies. Adding a record here means raising Output_records_count below.
    Bytes const records = Cat({BE32(56), FromHex("0900500000000000"), BE32(57), encWire, BE32(55),
                               BE32(derLength), Bytes(der, der + derLength)});
    OPENSSL_free(der);
    Db_process_end_block_NG end;
    end.SetNumber("Request_id", 0);
    end.SetNumber("ClientIndex", 0);
    end.SetNumber("Rc", 0);
    end.SetText("Error_msg", "");
    end.SetText("Msg", "");
    end.SetNumber("Output_records_count", 3);
    end.SetNumber("Output_size", static_cast<std::int64_t>(records.size()));
    end.SetNumber("Raw_output_size", 0);
    end.SetNumber("New_information", 0);
    end.SetNumber("uiTransactionId", 0);
    // The first pass has no buffer and only returns the size. Length covers the end block and the
    // records, so it can be set only now: an own of 100 with 900 bytes of records gives 1,000. The
    // second pass fills exactly own bytes, so setting Length must not change the size.
    std::uint64_t const own = end.Serialize(&none, nullptr, false);
    end.SetNumber("Length", static_cast<std::int64_t>(own + records.size()));
    Bytes endBytes(own);
    end.Serialize(&none, reinterpret_cast<char*>(endBytes.data()), false);
    Bytes const plain = Cat({endBytes, records});
    Bytes body(CompressBufferBound(plain.size()) + 64);
    // Goes in as the capacity and comes back as the number of bytes used.
    std::size_t bodyLength = body.size();
    ASSERT_EQ(CompressBuffer(body.data(), &bodyLength, plain.data(), plain.size(), &none), 0);
    body.resize(bodyLength);
    Bytes header = MiniVault::Header141(304, 0, 0, "Unknown");
    // The length depends on the compressed body, so it is written over the first four bytes of the
    // finished header. A body of 200 bytes gives 309.
    Bytes const w = LE32(109 + static_cast<std::int64_t>(body.size()));
    std::copy(w.begin(), w.end(), header.begin());
    ASSERT_TRUE(WriteAll(fd, Cat({header, body})));
    // In the refusal cases the client is expected to stop after the certificate, so waiting for a
    // key exchange here would be waiting for bytes that do not come.
    if (!expectLogon) {
        ::close(fd);
        return;
    }
    // The logon: on the kept control connection, the key exchange first.
    Bytes const prefix = ReadExactly(fd, 4 + 20 + 256);
    ASSERT_EQ(prefix.size(), 280u);
    EXPECT_EQ(ToHex(prefix).substr(0, 16), "feffffff00000001");
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key, nullptr);
    unsigned char random[512];
    std::size_t randomLength = sizeof random;
    ASSERT_EQ(EVP_PKEY_decrypt_init(context), 1);
    // OpenSSL takes the padding only after the decrypt init, and it must match what the client
    // encrypted with.
    EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_OAEP_PADDING);
    ASSERT_EQ(EVP_PKEY_decrypt(context, random, &randomLength, prefix.data() + 24, 256), 1);
    EVP_PKEY_CTX_free(context);
    ASSERT_EQ(randomLength, 86u);
    unsigned char seed[80];
    // The seed is the 16-byte label and the first 64 of the 86 decrypted bytes, 80 in all. Both
    // sides must build it alike, or the seal below does not open what the client sealed.
    std::memcpy(seed, VQ_KEY_EXCHANGE_SEED_LABEL, 16);
    std::memcpy(seed + 16, random, 64);
    VQCRYPTO_STATUS code = 0;
    std::unique_ptr<ISymmetricSeal> seal(CreateSymmetricSeal(
        2, VQCRYPTO_SYM_AES_256, sizeof seed, seed, GetTransportCryptoProvider(), 2, &code));
    ASSERT_NE(seal, nullptr);
    // These four bytes stand in front of the sealed header; left unread, they would shift the
    // sealed data.
    EXPECT_EQ(ToHex(ReadExactly(fd, 4)), "ffffffff");
    // Sealed data differs in length from its 153 plain bytes, so the seal is asked how much to
    // read.
    Bytes const sealed = ReadExactly(fd, seal->GetSealedSize(153));
    Bytes plainHeader(153);
    std::uint32_t plainLength = 0;
    *prefixOk = seal->Unseal(static_cast<std::uint32_t>(sealed.size()), sealed.data(), 153,
                             &plainLength, plainHeader.data()) == 0 &&
                plainLength == 153 && ToHex(plainHeader.data() + 8, 4) == "3d010000";
    ::close(fd);
}

class PreAuthenticatedLogon : public VaultCertificate {
protected:
    long Logon(MiniVault& vault, std::vector<X509*> const& trusted, std::uint32_t flags,
               long method = LOGON_METHOD_PASSWORD) {
        PrepareBlock(&m_block, vault.Port());
        m_block.uiOptionFlags = COMM_OPTION_PREAUTH | flags;
        // Each call writes a new list and overwrites the old path, so a test that logs on
        // repeatedly must remove the file itself in between.
        m_trust = WriteTrustList(trusted);
        std::snprintf(m_block.szCTLFileName, sizeof m_block.szCTLFileName, "%s", m_trust.c_str());
        m_user.SetAscii("alice", -2);
        m_password.SetAscii("Secret pass 1", -2);
        // The request points to the fixture's strings, which therefore live as long as m_info.
        m_info.pUserName = &m_user;
        m_info.lMethod = method;
        m_info.Material.pUserName = &m_user;
        m_info.Material.pPassword = &m_password;
        return UITSLogon(&m_block, "TestVault", nullptr, &m_info, nullptr, false, "CLI");
    }
    CQZGI18NString m_user;
    CQZGI18NString m_password{1};
    LogonRequestInfo m_info;
};

TEST_F(PreAuthenticatedLogon, APinnedSelfSignedVaultGetsTheKeyExchange) {
    MiniVault vault;
    bool prefixOk = false;
    PeerThread peer([&] { ServeCertificate(vault, s_selfSigned, s_vaultKey, true, &prefixOk); });
    // The peer closes the connection once it has read the sealed header, so even the accepted
    // certificate ends in a failed logon. Success is judged by prefixOk.
    EXPECT_NE(Logon(vault, {s_selfSigned}, COMM_OPTION_TRUST_SELF_SIGNED), 0);  // the peer leaves
    // prefixOk is written on the peer's thread, so it may be read only after the join.
    peer.Join();
    EXPECT_TRUE(prefixOk);
    // The peer announced SHA-512 in its encryption record, so finding it in the block shows that
    // the client took over the served settings.
    EXPECT_EQ(m_block.SessionInfo.EncInfo.HashAlgorithm, VQCRYPTO_HASH_SHA2_512);
}

TEST_F(PreAuthenticatedLogon, RefusalsBeforeAnySecretLeaves) {
    // Not static: the certificate pointers are filled by SetUpTestSuite and have to be read at run
    // time. The RADIUS case differs from the successful logon above only in its method.
    struct Case {
        X509* served;
        std::vector<X509*> trusted;
        std::uint32_t flags;
        long method;
        char const* error;
    } const cases[] = {
        // Self-signed and not pinned, whatever the trust flag says.
        {s_selfSigned,
         {s_ca},
         COMM_OPTION_TRUST_SELF_SIGNED,
         LOGON_METHOD_PASSWORD,
         "OWBCM073W Vault is using self-signed certificate which is not allowed by the client"},
        // Pinned but self-signed Vaults not allowed.
        {s_selfSigned,
         {s_selfSigned},
         0,
         LOGON_METHOD_PASSWORD,
         "OWBCM073W Vault is using self-signed certificate which is not allowed by the client"},
        // RADIUS to a self-signed Vault needs its own flag.
        {s_selfSigned,
         {s_selfSigned},
         COMM_OPTION_TRUST_SELF_SIGNED,
         LOGON_METHOD_RADIUS,
         "OWBCM078E Vault is using self-signed certificate which is not allowed for RADIUS "
         "authentication."},
        {s_wrongName,
         {s_ca},
         0,
         LOGON_METHOD_PASSWORD,
         "OWBCM074E Vault certificate names do not match the vault address property"},
    };
    for (Case const& c : cases) {
        // A new Vault for each case, as the peer handles one connection and then ends.
        MiniVault vault;
        bool prefixOk = false;
        PeerThread peer([&] { ServeCertificate(vault, c.served, s_vaultKey, false, &prefixOk); });
        // A refusal gives exactly -1; the text compared below tells which rule refused, as several
        // cases share that value.
        EXPECT_EQ(Logon(vault, c.trusted, c.flags, c.method), -1);
        peer.Join();
        EXPECT_STREQ(m_block.szErrorText, c.error);
        ::unlink(m_trust.c_str());
    }
}

}  // namespace
