/*
 * Checks chain verification against a store, the texts for verification errors, and the matching
 * of a certificate to a host. In VQPKI_CertVerify and VQPKI_CertMatchHost the return value says
 * only whether the check could be run; the verdict comes back through the error or match argument.
 * The tests therefore look at both.
 */
#include "Cryptolib/VQPKI/VQPKIVerify.h"
#include "Cryptolib/VQPKI/VQPKIStore.h"

#include "VQPKITestData.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Closes the store in the destructor, so it is released also when an ASSERT leaves the test early.
struct MemStore {
    VQPKISTORE* store = nullptr;
    MemStore() { VQPKISTORE_Open(VQPKISTORE_KIND_MEMORY, &store, nullptr, 0); }
    ~MemStore() { VQPKISTORE_Close(&store); }
};

TEST(VQPKIVerifyTest, ChainAgainstAStore) {
    MemStore trusted;
    char msg[200];
    // Starts at a value that is no expected result, so the call must have written the verdict.
    int error = -1;
    CertPtr server = LoadTestCert("server");
    // Nothing trusted: the issuer cannot be found; a self-signed one is reported as such.
    ASSERT_EQ(VQPKI_CertVerify(server.get(), trusted.store, nullptr, &error, 0, msg, sizeof msg),
              VQPKI_OK);
    EXPECT_EQ(error, 20);
    EXPECT_STREQ(msg, "Certificate verification failed. (Code: 20)");
    ASSERT_EQ(VQPKI_CertVerify(LoadTestCert("selfsigned").get(), trusted.store, nullptr, &error, 0,
                               msg, sizeof msg),
              VQPKI_OK);
    EXPECT_EQ(error, 18);

    ASSERT_EQ(VQPKISTORE_AddCert(trusted.store, LoadTestCert("ca").get()), VQPKI_OK);
    ASSERT_EQ(VQPKI_CertVerify(server.get(), trusted.store, VQPKI_VerifyCallback, &error, 0, msg,
                               sizeof msg),
              VQPKI_OK);
    EXPECT_EQ(error, 0);
    // The buffer still held the text of an earlier failure, so success has to clear it.
    EXPECT_STREQ(msg, "");
    // Revocation checking without any revocation list cannot succeed.
    ASSERT_EQ(VQPKI_CertVerify(server.get(), trusted.store, nullptr, &error, VQPKI_VERIFY_CRL_CHECK,
                               msg, sizeof msg),
              VQPKI_OK);
    EXPECT_EQ(error, 3);
    // A message buffer of size zero is an argument error, even though the chain itself would
    // verify.
    EXPECT_EQ(VQPKI_CertVerify(server.get(), trusted.store, nullptr, &error, 0, msg, 0),
              VQPKI_ERR_ARGUMENT);
}

TEST(VQPKIVerifyTest, AStoreThatCannotBeWalkedGivesItsCodeAndMessage) {
    VQPKISTORE* sys = nullptr;
    ASSERT_EQ(VQPKISTORE_Open(VQPKISTORE_KIND_SYSTEM, &sys, "ROOT", 0), VQPKI_OK);
    // The system store starts with "empty", which ends the walk normally.
    char msg[100];
    int error = -1;
    EXPECT_EQ(
        VQPKI_CertVerify(LoadTestCert("server").get(), sys, nullptr, &error, 0, msg, sizeof msg),
        VQPKI_OK);
    EXPECT_EQ(error, 20);
    VQPKISTORE_Close(&sys);

    VQPKISTORE failing{};
    // The table is copied by value, so replacing GetNextCert below changes this store alone and
    // not the table the other memory stores use.
    failing.ops = *VQPKISTORE_MemOps();
    VQPKISTORE_MemOps()->Open(&failing.context, nullptr, 0);
    // One certificate is needed so that the walk gets past its first step and reaches the replaced
    // GetNextCert. Its code is neither an end nor an empty store, so verification gives up and
    // returns it.
    VQPKISTORE_AddCert(&failing, LoadTestCert("ca").get());
    failing.ops.GetNextCert = [](void*, X509**) -> int { return VQPKI_ERR_NO_MEMORY; };
    EXPECT_EQ(VQPKI_CertVerify(LoadTestCert("server").get(), &failing, nullptr, &error, 0, msg,
                               sizeof msg),
              VQPKI_ERR_NO_MEMORY);
    failing.ops.Close(&failing);
}

TEST(VQPKIVerifyTest, ErrorTexts) {
    char text[100];
    // The function hands back the code it was given. Codes 27 and 19 share one text, while 1 and
    // 37 fall through to the general text with the number in it.
    EXPECT_EQ(VQPKI_GetVerifyErrorText(27, text, sizeof text), 27);
    EXPECT_STREQ(text, "Certificate is not trusted");
    VQPKI_GetVerifyErrorText(19, text, sizeof text);
    EXPECT_STREQ(text, "Certificate is not trusted");
    VQPKI_GetVerifyErrorText(10, text, sizeof text);
    EXPECT_STREQ(text, "Certificate has expired");
    EXPECT_EQ(VQPKI_GetVerifyErrorText(1, text, sizeof text), 1);
    EXPECT_STREQ(text, "Unknown verification error. (Code: 1)");
    VQPKI_GetVerifyErrorText(37, text, sizeof text);
    EXPECT_STREQ(text, "Unknown verification error. (Code: 37)");
}

TEST(VQPKIVerifyTest, HostNameMatching) {
    const struct {
        const char* cert;
        const char* host;
        const char* ip;
        int match;
    } cases[] = {
        {"server", "vault.example.test", "192.0.2.1", 1},
        {"server", "VAULT.Example.TEST", "192.0.2.1", 1},  // case does not matter
        {"server", "alt.example.test", "192.0.2.1", 1},
        {"server", "other.example.test", "10.1.2.3",
         1},  // the connected address is an iPAddress name
        {"server", "other.example.test", "10.1.2.4", 0},
        {"server", "example.test", "192.0.2.1", 0},
        // SANs come first: the commonName is not used when DNS names exist.
        {"wildcard", "ignored.example.test", "192.0.2.1", 0},
        {"wildcard", "a.pool.example.test", "192.0.2.1", 1},
        {"wildcard", "b.a.pool.example.test", "192.0.2.1", 0},  // one label only
        {"wildcard", "pool.example.test", "192.0.2.1", 0},
        {"cnonly", "vault-cn.example.test", "192.0.2.1", 1},  // no SANs: the commonName counts
        {"cnonly", "vault-cn.example.tes", "192.0.2.1", 0},
        {"cnip", "whatever", "192.168.7.9", 1},  // commonName equal to the connected address
        {"dnsip", "dnsip.example.test", "10.9.9.8", 0},
        {"dnsip", "other", "10.9.9.9", 0},  // a DNS name equal to the IP text is no IP name
    };
    for (const auto& c : cases) {
        // A mismatch must be written as 0, so the starting value is neither 0 nor 1.
        int match = -1;
        ASSERT_EQ(VQPKI_CertMatchHost(LoadTestCert(c.cert).get(), c.host, c.ip, &match), VQPKI_OK);
        EXPECT_EQ(match, c.match) << c.cert << " " << c.host << " " << c.ip;
    }
    int match = 0;
    EXPECT_EQ(VQPKI_CertMatchHost(LoadTestCert("server").get(), nullptr, "1.2.3.4", &match),
              VQPKI_ERR_ARGUMENT);
}

// A commonName that holds the connected address followed by a NUL and more
// text is not that address.
TEST(VQPKIVerifyTest, ACommonNameWithAnEmbeddedNulDoesNotMatch) {
    // The length is given because the NUL would otherwise end the string: 11 characters of
    // address, the NUL and 14 more make 26. A comparison that stops at the NUL would see the
    // address alone and match. The second row shows that the plain address does match.
    const struct {
        std::string cn;
        int match;
    } cases[] = {
        {std::string("192.168.7.9\0.other.example", 26), 0},
        {"192.168.7.9", 1},
    };
    for (const auto& c : cases) {
        // An unsigned certificate with just a subject is enough, since only names are compared
        // here.
        CertPtr cert(X509_new());
        // The explicit size carries the bytes after the NUL into the name; a length of -1 would
        // make OpenSSL measure with strlen and cut them off.
        ASSERT_EQ(X509_NAME_add_entry_by_NID(X509_get_subject_name(cert.get()), NID_commonName,
                                             V_ASN1_IA5STRING,
                                             reinterpret_cast<const unsigned char*>(c.cn.data()),
                                             static_cast<int>(c.cn.size()), -1, 0),
                  1);
        int match = -1;
        ASSERT_EQ(VQPKI_CertMatchHost(cert.get(), "whatever", "192.168.7.9", &match), VQPKI_OK);
        // Prints the length, 26 or 11, which tells the two rows apart.
        EXPECT_EQ(match, c.match) << c.cn.size();
    }
}

}  // namespace
