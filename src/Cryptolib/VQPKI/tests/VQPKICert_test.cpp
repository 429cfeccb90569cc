/*
 * Exercises the certificate layer through its C-style calls: DER coding, subject names,
 * alternative names, validity dates, fingerprints, RSA encryption and decryption, key-object
 * references, and the small text helpers. Certificates and keys come from the test-data loaders or
 * are built in memory with OpenSSL where a stored one would not show the case. Most checks pair a
 * working call with one just past its limit, so the exact bounds and error codes are part of what
 * is fixed here. Key objects are paired with VQPKI_KeyRelease, and text returned on the heap goes
 * through one helper that frees it.
 */
#include "Cryptolib/VQPKI/VQPKICert.h"
#include "Cryptolib/VQPKI/VQPKIKey.h"
#include "Cryptolib/VQPKI/VQPKIName.h"
#include "Cryptolib/VQPKI/VQPKIUtil.h"

#include "VQPKITestData.h"

#include <gtest/gtest.h>

#include <openssl/asn1.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Takes over a malloc'd string: the text is copied before the free, so the caller can compare the
// result without owning anything. A null pointer becomes "<null>", which makes a failed call show
// up as a readable mismatch instead of a crash.
std::string TakeText(char* text) {
    std::string s = text == nullptr ? "<null>" : text;
    std::free(text);
    return s;
}

TEST(VQPKICertTest, DerRoundTripAndIdentity) {
    CertPtr cert = LoadTestCert("server");
    int len = 0;
    // With a null output the call only reports the encoded length, which then sizes the vector for
    // the real encoding.
    ASSERT_GT(VQPKI_CertEncodeDER(cert.get(), nullptr, &len), 0);
    std::vector<unsigned char> der(len);
    EXPECT_EQ(VQPKI_CertEncodeDER(cert.get(), der.data(), &len), len);
    X509* back = nullptr;
    ASSERT_EQ(VQPKI_CertDecodeDER(der.data(), len, &back), VQPKI_OK);
    EXPECT_EQ(VQPKI_CertCompare(cert.get(), back), 0);
    VQPKI_CertFree(back);
    unsigned char junk[] = {0x30, 0x03, 0x01, 0x01, 0xff};
    EXPECT_EQ(VQPKI_CertDecodeDER(junk, sizeof junk, &back), VQPKI_ERR_OPENSSL);

    // Same issuer and serial number, different content: the same certificate.
    CertPtr twin = LoadTestCert("twin");
    EXPECT_EQ(VQPKI_CertCompare(cert.get(), twin.get()), 0);
    // The temporary CertPtr lives until the end of the full expression, so the raw pointer stays
    // valid during the comparison.
    EXPECT_NE(VQPKI_CertCompare(cert.get(), LoadTestCert("wildcard").get()), 0);
}

TEST(VQPKICertTest, NamesAndKeySize) {
    CertPtr cert = LoadTestCert("server");
    char cn[250];
    ASSERT_EQ(VQPKI_CertGetCommonName(cert.get(), cn, sizeof cn), VQPKI_OK);
    EXPECT_STREQ(cn, "vault.example.test");
    // A zero-sized buffer cannot hold even the terminator and is refused as a bad argument.
    EXPECT_EQ(VQPKI_CertGetCommonName(cert.get(), cn, 0), VQPKI_ERR_ARGUMENT);
    EXPECT_EQ(VQPKI_CertGetKeySize(cert.get()), 2048);
    // Reversed order, one component per printer line, joined with commas.
    EXPECT_EQ(
        TakeText(VQPKI_CertGetSubject(
            cert.get(), XN_FLAG_DUMP_UNKNOWN_FIELDS | XN_FLAG_DN_REV | XN_FLAG_SEP_COMMA_PLUS)),
        "CN=vault.example.test,O=Keyward Test");
    // Without XN_FLAG_DN_REV the components appear in their encoded order, here organization
    // first.
    EXPECT_EQ(TakeText(VQPKI_CertGetIssuer(cert.get(), XN_FLAG_SEP_COMMA_PLUS)),
              "O=Keyward Test,CN=Keyward Test CA");
    int verdict = -1;
    // The return code says whether the check could be made, while the verdict comes back
    // separately. An unknown purpose name is therefore an error code and not a negative verdict.
    EXPECT_EQ(VQPKI_CertCheckPurpose(cert.get(), "sslserver", 0, &verdict), VQPKI_OK);
    EXPECT_EQ(VQPKI_CertCheckPurpose(cert.get(), "no-such-purpose", 0, &verdict),
              VQPKI_ERR_OPENSSL);
}

TEST(VQPKICertTest, NameTextEscapesCommas) {
    X509_NAME* name = nullptr;
    ASSERT_EQ(VQPKI_NameNew(&name), VQPKI_OK);
    char msg[200] = {};
    // After C++ unescaping the text is O=Acme\, Inc,CN=a\\b. The escaped comma belongs to the
    // first value and the double backslash stands for one, so two entries result. Printing escapes
    // both again, and the output equals the input.
    ASSERT_EQ(VQPKI_NameAddEntries("O=Acme\\, Inc,CN=a\\\\b", name, msg, sizeof msg), VQPKI_OK);
    EXPECT_EQ(TakeText(VQPKI_NameToString(name, XN_FLAG_SEP_COMMA_PLUS)),
              "O=Acme\\, Inc,CN=a\\\\b");
    VQPKI_NameFree(&name);
    EXPECT_EQ(name, nullptr);
}

// One row of the parsing table. The entry count is compared only when the expected result is
// success, so the zero in a failing row says nothing about what the name then holds.
struct SubjectCase {
    const char* text;
    int result;
    int entries;
    const char* message;
};

TEST(VQPKICertTest, SubjectParsing) {
    // The parser does not trim blanks: in "CN=host, O=org" the second type is " O", which explains
    // the double space in its message and why only one entry is added. Position matters for an
    // empty value: "CN=,O=org" skips the attribute and succeeds, while "CN=a,O=" at the end of the
    // text is an error. Entry numbers in messages count from 0.
    const SubjectCase cases[] = {
        {"CN=host,O=org", VQPKI_OK, 2, ""},
        {"CN=host, O=org", VQPKI_OK, 1, "Subject attribute  O has no known name id, skipped\n"},
        {"CN", VQPKI_ERR_SUBJECT, 0, "Error while parsing type of entry number 0\n"},
        {"CN=a,O=", VQPKI_ERR_SUBJECT, 0, "Error while parsing type of entry number 1\n"},
        {"CN=a\\", VQPKI_ERR_SUBJECT, 0,
         "Incorrect subject string. Escape character found in the end of the string."},
        {"", VQPKI_OK, 0, ""},
        {"CN=,O=org", VQPKI_OK, 1, "No value provided for subject attribute CN, skipped\n"},
        {"XX=1,CN=h", VQPKI_OK, 1, "Subject attribute XX has no known name id, skipped\n"},
    };
    for (const SubjectCase& c : cases) {
        X509_NAME* name = X509_NAME_new();
        // Cleared for each row, so rows expecting an empty message do not see the text of the row
        // before.
        char msg[200] = {};
        EXPECT_EQ(VQPKI_NameAddEntries(c.text, name, msg, sizeof msg), c.result) << c.text;
        if (c.result == VQPKI_OK) {
            EXPECT_EQ(X509_NAME_entry_count(name), c.entries) << c.text;
        }
        EXPECT_STREQ(msg, c.message) << c.text;
        X509_NAME_free(name);
    }
}

TEST(VQPKICertTest, AlternativeNames) {
    CertPtr cert = LoadTestCert("server");
    int count = -1;
    GENERAL_NAMES* names = nullptr;
    ASSERT_EQ(VQPKI_CertGetSubjectAltNames(cert.get(), &count, &names), VQPKI_OK);
    // This must stop the test on a mismatch, because the loop below uses count to index the three
    // expected rows.
    ASSERT_EQ(count, 3);
    const struct {
        int kind;
        const char* text;
    } expected[] = {{VQPKI_ALT_DNS, "vault.example.test"},
                    {VQPKI_ALT_DNS, "alt.example.test"},
                    {VQPKI_ALT_IP, "10.1.2.3"}};
    for (int i = 0; i < count; ++i) {
        char text[100];
        int kind = 0;
        ASSERT_EQ(VQPKI_AltNameGetText(names, i, text, sizeof text, &kind), VQPKI_OK);
        EXPECT_EQ(kind, expected[i].kind);
        EXPECT_STREQ(text, expected[i].text);
    }
    char small[6];
    int kind = 0;
    // Six bytes hold five characters and the terminator. A short buffer still counts as success
    // here, unlike in VQPKI_AltNameGetUPN.
    ASSERT_EQ(VQPKI_AltNameGetText(names, 0, small, sizeof small, &kind), VQPKI_OK);
    EXPECT_STREQ(small, "vault");  // cut to the buffer, terminated
    GENERAL_NAME* gn = nullptr;
    // Index 3 is one past the last of three names and gives a different code from a negative
    // index.
    EXPECT_EQ(VQPKI_AltNameGet(names, 3, &gn), VQPKI_ERR_OPENSSL);
    EXPECT_EQ(VQPKI_AltNameGet(names, -1, &gn), VQPKI_ERR_ARGUMENT);
    VQPKI_AltNamesFree(&names);
    EXPECT_EQ(names, nullptr);

    CertPtr plain = LoadTestCert("cnonly");
    // A certificate without alternative names is a success with a count of 0 and a null list, so
    // callers must check the count before using the list.
    ASSERT_EQ(VQPKI_CertGetSubjectAltNames(plain.get(), &count, &names), VQPKI_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(names, nullptr);
}

TEST(VQPKICertTest, SixteenByteIpAndUpnOtherName) {
    GENERAL_NAMES* names = sk_GENERAL_NAME_new_null();
    GENERAL_NAME* ip6 = a2i_GENERAL_NAME(nullptr, nullptr, nullptr, GEN_IPADD, "2001:db8::1", 0);
    // The stack takes ownership of pushed names. ip6 and upn are used below only as borrowed
    // pointers, and the single GENERAL_NAMES_free at the end releases them.
    sk_GENERAL_NAME_push(names, ip6);
    // otherName with the user-principal-name identifier and a UTF8String value.
    GENERAL_NAME* upn = GENERAL_NAME_new();
    ASN1_TYPE* value = ASN1_TYPE_new();
    ASN1_UTF8STRING* s = ASN1_UTF8STRING_new();
    ASN1_STRING_set(s, "user@example.test", -1);
    // Ownership moves inward step by step: the type value takes the string, the next call gives
    // the value to the general name, and the push gives that to the stack. Freeing any of them
    // separately would free it twice.
    ASN1_TYPE_set(value, V_ASN1_UTF8STRING, s);
    GENERAL_NAME_set0_othername(upn, OBJ_nid2obj(NID_ms_upn), value);
    sk_GENERAL_NAME_push(names, upn);

    char text[64];
    // A marker outside the expected kinds, so the check below can tell an untouched output from a
    // written one.
    int kind = -7;
    ASSERT_EQ(VQPKI_AltNameGetText(names, 0, text, sizeof text, &kind), VQPKI_OK);
    EXPECT_STREQ(text, "IP Address:<invalid>");
    EXPECT_EQ(kind, -7);  // left unset
    ASSERT_EQ(VQPKI_AltNameGetText(names, 1, text, sizeof text, &kind), VQPKI_OK);
    EXPECT_EQ(kind, VQPKI_ALT_OTHERNAME);
    EXPECT_STREQ(text, "OtherName: <Not supported>");
    int isUpn = 0;
    ASSERT_EQ(VQPKI_AltNameGetUPN(upn, text, sizeof text, &isUpn), VQPKI_OK);
    EXPECT_EQ(isUpn, 1);
    EXPECT_STREQ(text, "user@example.test");
    // The name has 17 characters and needs 18 bytes with its terminator, so a size of 17 is one
    // short. It is refused rather than cut.
    EXPECT_EQ(VQPKI_AltNameGetUPN(upn, text, 17, &isUpn), VQPKI_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(VQPKI_AltNameGetUPN(ip6, text, sizeof text, &isUpn), VQPKI_ERR_ARGUMENT);
    GENERAL_NAMES_free(names);
}

// The expected fields follow struct tm: years count from 1900 and months from 0. A two-digit
// UTCTime year below 50 belongs to the 2000s, so 49 gives 2049 - 1900 = 149, while 50 gives 1950
// and thus 50. The four-digit 2061 gives 161, and its month 07 gives 6.
TEST(VQPKICertTest, ValidityBoundsAsCalendarFields) {
    const struct {
        const char* text;
        int type;
        int year, mon, mday, hour, min, sec;
    } cases[] = {
        {"491231235959Z", V_ASN1_UTCTIME, 149, 11, 31, 23, 59, 59},
        {"500101000000Z", V_ASN1_UTCTIME, 50, 0, 1, 0, 0, 0},
        {"20610704120000Z", V_ASN1_GENERALIZEDTIME, 161, 6, 4, 12, 0, 0},
    };
    for (const auto& c : cases) {
        CertPtr cert(X509_new());
        ASN1_TIME* t = ASN1_TIME_new();
        ASSERT_EQ(ASN1_STRING_set(t, c.text, -1), 1);
        // ASN1_STRING_set stores only the bytes, so the type is set by hand to select between
        // two-digit and four-digit years.
        t->type = c.type;
        // The set1 call copies the time, which is why t can be freed at once.
        X509_set1_notBefore(cert.get(), t);
        ASN1_TIME_free(t);
        struct tm tm;
        ASSERT_EQ(VQPKI_CertGetNotBefore(cert.get(), &tm), VQPKI_OK) << c.text;
        EXPECT_EQ(tm.tm_year, c.year) << c.text;
        EXPECT_EQ(tm.tm_mon, c.mon);
        EXPECT_EQ(tm.tm_mday, c.mday);
        EXPECT_EQ(tm.tm_hour, c.hour);
        EXPECT_EQ(tm.tm_min, c.min);
        EXPECT_EQ(tm.tm_sec, c.sec);
        // The weekday is not worked out: it is 0 even for 31 December 2049, a Friday. Callers must
        // not rely on it.
        EXPECT_EQ(tm.tm_wday, 0);
    }
}

TEST(VQPKICertTest, Fingerprint) {
    CertPtr cert = LoadTestCert("server");
    unsigned char fp[20];
    // A SHA-1 fingerprint takes 20 bytes, so a capacity of 19 is refused. The argument before it
    // selects the digest: 1 matches EVP_sha1 below, and 2 is refused.
    EXPECT_EQ(VQPKI_CertGetFingerprint(cert.get(), 1, 19, fp), VQPKI_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(VQPKI_CertGetFingerprint(cert.get(), 2, 20, fp), VQPKI_ERR_DIGEST);
    ASSERT_EQ(VQPKI_CertGetFingerprint(cert.get(), 1, 20, fp), VQPKI_OK);
    unsigned char expected[20];
    unsigned n = 0;
    X509_digest(cert.get(), EVP_sha1(), expected, &n);
    EXPECT_EQ(std::memcmp(fp, expected, 20), 0);
}

TEST(VQPKICertTest, PublicEncryptThenPrivateDecrypt) {
    CertPtr cert = LoadTestCert("server");
    VQPKI_KEY* key = nullptr;
    ASSERT_EQ(VQPKI_KeyCreate(&key, VQPKI_KEY_SOFTWARE, VQPKI_PrivateKeyOps(),
                              LoadTestKey("server").release()),
              VQPKI_OK);
    EXPECT_EQ(VQPKI_CertMatchesPrvKey(cert.get(), key), 1);

    // The longest accepted input is 42 bytes below the key size: 256 - 42 = 214. The next call
    // tries 215 to show the bound.
    std::vector<unsigned char> data(214, 0x5a), sealed(256), plain(256);
    int len = 0;
    EXPECT_EQ(VQPKI_CertPublicEncrypt(cert.get(), data.data(), 215, sealed.data(), 256, &len),
              VQPKI_ERR_ARGUMENT);
    EXPECT_EQ(VQPKI_CertPublicEncrypt(cert.get(), data.data(), 214, sealed.data(), 255, &len),
              VQPKI_ERR_ARGUMENT);
    // Success returns the number of bytes written, not VQPKI_OK, so callers cannot test this
    // function as they test the others.
    ASSERT_EQ(VQPKI_CertPublicEncrypt(cert.get(), data.data(), 214, sealed.data(), 256, &len), 256);
    int plainLen = 0;
    // The output capacity is checked: a short buffer is refused, not overrun.
    EXPECT_EQ(VQPKI_PrvKeyDecrypt(key, sealed.data(), 256, plain.data(), 255, &plainLen),
              VQPKI_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(VQPKI_PrvKeyDecrypt(key, sealed.data(), 255, plain.data(), 256, &plainLen),
              VQPKI_ERR_ARGUMENT);
    // The output buffer must have the full key size of 256 bytes although only 214 come out, and
    // plainLen gives the true length for the resize.
    ASSERT_EQ(VQPKI_PrvKeyDecrypt(key, sealed.data(), 256, plain.data(), 256, &plainLen), VQPKI_OK);
    plain.resize(plainLen);
    EXPECT_EQ(plain, data);
    // One flipped bit is enough to make the decryption fail instead of returning altered data.
    sealed[10] ^= 1;
    EXPECT_EQ(VQPKI_PrvKeyDecrypt(key, sealed.data(), 256, plain.data(), 256, &plainLen),
              VQPKI_ERR_RSA);
    EXPECT_EQ(VQPKI_KeyRelease(&key), VQPKI_OK);
    EXPECT_EQ(key, nullptr);
}

// A certificate and key object over an EC key: the RSA operations refuse it
// once the sizes fit (the size of an EC P-256 key is 72 bytes).
TEST(VQPKICertTest, RsaOperationsRefuseAnotherKeyType) {
    EVP_PKEY* ec = EVP_EC_gen("P-256");
    ASSERT_NE(ec, nullptr);
    CertPtr cert(X509_new());
    ASSERT_EQ(X509_set_pubkey(cert.get(), ec), 1);
    ASSERT_EQ(EVP_PKEY_get_size(ec), 72);
    std::vector<unsigned char> data(30, 1), out(72);
    int len = 0;
    // The size check comes before the key-type check: 72 - 42 = 30, so 31 bytes fail as an
    // argument and 30 bytes get as far as the RSA test.
    EXPECT_EQ(VQPKI_CertPublicEncrypt(cert.get(), data.data(), 31, out.data(), 72, &len),
              VQPKI_ERR_ARGUMENT);
    EXPECT_EQ(VQPKI_CertPublicEncrypt(cert.get(), data.data(), 30, out.data(), 72, &len),
              VQPKI_ERR_NOT_RSA);
    VQPKI_KEY* key = nullptr;
    // X509_set_pubkey took its own reference, so cert keeps a valid public key whatever becomes of
    // the reference handed over here.
    ASSERT_EQ(VQPKI_KeyCreate(&key, VQPKI_KEY_SOFTWARE, VQPKI_PrivateKeyOps(), ec), VQPKI_OK);
    std::vector<unsigned char> sealed(72, 2);
    EXPECT_EQ(VQPKI_PrvKeyDecrypt(key, sealed.data(), 72, out.data(), 72, &len), VQPKI_ERR_NOT_RSA);
    EXPECT_EQ(VQPKI_KeyRelease(&key), VQPKI_OK);
}

TEST(VQPKICertTest, KeyObjectReferencesAndDefaultTable) {
    // Static, so that the lambda can use it without a capture. A capturing lambda would not
    // convert to the function pointer in the table.
    static int released = 0;
    // A copy is changed, because the default table is shared and a new release entry there would
    // affect other key objects.
    VQPKI_KEY_OPS ops = *VQPKI_DefaultKeyOps();
    ops.release = [](VQPKI_KEY*) { return ++released; };
    VQPKI_KEY* key = nullptr;
    ASSERT_EQ(VQPKI_KeyCreate(&key, 2, &ops, nullptr), VQPKI_OK);
    EXPECT_EQ(VQPKI_DefaultKeyOps()->key_size(key), VQPKI_ERR_NOT_SUPPORTED);
    VQPKI_KEY* second = ops.add_ref(key);
    EXPECT_EQ(second, key);
    // Two references exist, so this release only drops the count and returns OK without reaching
    // the table's release entry.
    EXPECT_EQ(VQPKI_KeyRelease(&second), VQPKI_OK);
    EXPECT_EQ(released, 0);
    EXPECT_EQ(VQPKI_KeyRelease(&key), 1);  // the last reference returns slot 5's result
    EXPECT_EQ(released, 1);
}

TEST(VQPKICertTest, HexAndUnicodeEscapes) {
    unsigned char out[4] = {};
    int len = 0;
    EXPECT_EQ(VQPKI_HexToBytes("abc", 3, out, &len, 0, nullptr, 0), VQPKI_ERR_ARGUMENT);
    ASSERT_EQ(VQPKI_HexToBytes("0A1b2C", 6, out, &len, 0, nullptr, 0), VQPKI_OK);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(out[0], 0x0A);
    EXPECT_EQ(out[2], 0x2C);
    // The fifth argument set to 1 stores the bytes in reverse order, so the last pair, 2C, comes
    // first.
    ASSERT_EQ(VQPKI_HexToBytes("0A1b2C", 6, out, &len, 1, nullptr, 0), VQPKI_OK);
    EXPECT_EQ(out[0], 0x2C);
    EXPECT_EQ(out[2], 0x0A);
    EXPECT_EQ(VQPKI_HexToBytes("zz", 2, out, &len, 0, nullptr, 0), VQPKI_ERR_ARGUMENT);

    int found = 0;
    // With a null buffer the call returns the size needed: 11 characters plus the terminator. A
    // backslash that does not start a \U escape is kept as it is.
    EXPECT_EQ(VQPKI_UnescapeUnicode("plain\\,text", nullptr, 0, &found), 12);
    EXPECT_EQ(found, 0);
    char buf[32] = "x";
    // The result counts the added text and its terminator, not what the buffer already held: "aAb"
    // is 3 characters, so 4.
    EXPECT_EQ(VQPKI_UnescapeUnicode("a\\U0041b\\U0100", buf, sizeof buf, &found), 4);
    EXPECT_EQ(found, 1);
    EXPECT_STREQ(buf, "xaAb");  // appended; a zero low byte gives nothing
    char tiny[3] = "";
    // "abc" needs 4 bytes and the buffer has 3, so the call fails with -1. The found pointer may
    // be null.
    EXPECT_EQ(VQPKI_UnescapeUnicode("abc", tiny, sizeof tiny, nullptr), -1);
    // The four characters after \U are read as digits whatever they are: a
    // G is 16 (4 * 16 + 16 is "P"), not 0 ("@").
    char bad[8] = "";
    EXPECT_EQ(VQPKI_UnescapeUnicode("\\U004G", bad, sizeof bad, &found), 2);
    EXPECT_STREQ(bad, "P");
}

TEST(VQPKICertTest, ErrorTexts) {
    char text[100];
    EXPECT_EQ(VQPKI_GetErrorText(0x7fffffffUL, text, sizeof text), VQPKI_OK);
    EXPECT_STREQ(text, "Unknown reason. (Code: 2147483647)");
    unsigned long code = 0;
    EXPECT_EQ(VQPKI_GetLastError(nullptr), VQPKI_ERR_ARGUMENT);
    // Only the return code is checked, since the value depends on what earlier calls left in
    // OpenSSL's error queue.
    EXPECT_EQ(VQPKI_GetLastError(&code), VQPKI_OK);
}

}  // namespace
