// GetFile against a real test Vault with the small hand-written client: the
// password object and a file fetched over the data connection, decrypted and
// checked against the trailer's digest computed here over the record images;
// a resume after a broken window; the digest fault and the no-fetch form.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>

#include "Cryptolib/vqcrypto_sym.h"
#include "testvault/TestVaultFixture.h"
#include "testvault/tests/MiniVaultClient.h"

namespace {

constexpr char kSeed[] = R"([Vault]
Version = 9.80.0.0
[User.alice]
Password = "Secret pass 1"
[Safe.S1]
Member.alice = list, retrieve
[Safe.S2]
Member.alice = list
[Object.S1.1]
Name = o1
Content = S3cr3t
[Object.S1.2]
Folder = Root\Config
Name = main.conf
Kind = file
ContentFile = main.conf
[Object.S2.1]
Name = o2
Content = other
)";

std::string const kSep = "\x1F";

std::string GetFile(std::string const& safe, std::string const& file, std::size_t resume,
                    char const* noFetch = "N") {
    return "0=GetFile" + kSep + "1=" + safe + kSep + "27=" + file + kSep + "163=" + noFetch + kSep +
           "152=" + std::to_string(resume) + kSep + "174=2" + kSep;
}

// The content: the key decoded from the header's blob, the records
// decrypted in one CBC chain after the IV.
Bytes Decrypt(Bytes const& header, Bytes const& iv, Bytes const& records) {
    vqcrypto_sym_key* key = nullptr;
    vqcrypto_sym_handle* handle = nullptr;
    Bytes stream = iv;
    stream.insert(stream.end(), records.begin(), records.end());
    Bytes plain(stream.size() + 32);
    unsigned produced = 0;
    bool const ok =
        vqcrypto_sym_decode(80, header.data() + 8, &key) == 0 &&
        vqcrypto_sym_create_cbc_dec_handle(key, 0, &handle) == 0 &&
        vqcrypto_sym_dec(handle, 1, static_cast<unsigned>(stream.size()), stream.data(),
                         static_cast<unsigned>(plain.size()), &produced, plain.data()) == 0;
    vqcrypto_sym_destroy_handle(&handle);
    vqcrypto_sym_destroy_key(&key);
    plain.resize(ok ? produced : 0);
    return plain;
}

// SHA-512 (digest algorithm 3, Vault 9.70 and newer) over the 508-byte
// images: the chaining value (IV, then the previous record's last 16 bytes),
// the 480 cipher bytes, zeros.
Bytes ImageDigest(Bytes const& iv, Bytes const& records) {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha512(), nullptr);
    Bytes chain = iv;
    for (std::size_t at = 0; at < records.size(); at += 480) {
        Bytes image = chain;
        image.insert(image.end(), records.begin() + static_cast<long>(at),
                     records.begin() + static_cast<long>(at + 480));
        image.resize(508, 0);
        EVP_DigestUpdate(context, image.data(), image.size());
        chain = Slice(records, at + 464, 16);
    }
    Bytes digest(64);
    unsigned length = 0;
    EVP_DigestFinal_ex(context, digest.data(), &length);
    EVP_MD_CTX_free(context);
    return digest;
}

class TestVaultFetch : public ::testing::Test {
protected:
    void SetUp() override {
        m_Content.clear();
        for (int i = 0; m_Content.size() < 3000; ++i)
            m_Content += "Line" + std::to_string(i) + "=value\n";
        std::ofstream(m_Vault.Folder() + "/main.conf", std::ios::binary) << m_Content;
        std::string error;
        ASSERT_TRUE(m_Vault.Start(&error)) << error;
        m_pClient = std::make_unique<mini::Client>(m_Vault.Port());
        ASSERT_TRUE(m_pClient->Logon("alice", "Secret pass 1"));
    }
    // The Vault ends cleanly: status 0 (a crash, a sanitizer's finding or a
    // leak would give another).
    void TearDown() override { EXPECT_EQ(m_Vault.Stop(), 0) << m_Vault.LogText().size(); }
    std::string m_Content;
    TestVault m_Vault{kSeed};
    std::unique_ptr<mini::Client> m_pClient;
};

TEST_F(TestVaultFetch, APasswordObjectArrivesAsItsTextAndNulPaddedTo500) {
    mini::Client::Fetched fetched;
    ASSERT_TRUE(m_pClient->Fetch(GetFile("S1", "Root\\o1", 0), 2, 0, fetched));
    // FILE_HEADER at 2.50: content length 500 (INT64), the flags 0x4 (CBC
    // records), "o1", AES-256 (2) and digest algorithm 3.
    EXPECT_EQ(mini::BE(fetched.header, 0, 8), 500u);
    EXPECT_EQ(mini::BE(fetched.header, 152, 8), 500u);
    EXPECT_EQ(mini::BE(fetched.header, 160, 4), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(fetched.header.data() + 168)), "o1");
    EXPECT_EQ(mini::BE(fetched.header, 429, 4), 2u);
    EXPECT_EQ(mini::BE(fetched.header, 433, 4), 3u);
    ASSERT_EQ(fetched.records.size(), 960u);
    Bytes const plain = Decrypt(fetched.header, fetched.iv, fetched.records);
    ASSERT_EQ(plain.size(), 960u);
    Bytes expected = {'S', '3', 'c', 'r', '3', 't'};
    expected.resize(500, 0);
    EXPECT_EQ(Slice(plain, 0, 500), expected);
    EXPECT_EQ(Slice(fetched.trailer, 0, 64), ImageDigest(fetched.iv, fetched.records));
    ASSERT_EQ(fetched.answer.size(), 1u);
    EXPECT_EQ(fetched.answer[0].rc, 0);
    EXPECT_EQ(Hex(Slice(fetched.answer[0].records, 0, 4)), "00 00 00 0C ");  // one 12
}

TEST_F(TestVaultFetch, AFetchBrokenAfterAWindowResumesFromTheRecordGiven) {
    ASSERT_EQ(m_Vault.Control("fault Kind=ResetAfterRecords Service=GetFile Value=4"), "ok");
    mini::Client::Fetched first;
    ASSERT_TRUE(m_pClient->Fetch(GetFile("S1", "Root\\Config\\main.conf", 0), 2, 0, first));
    EXPECT_TRUE(first.dataEnded);
    ASSERT_EQ(first.records.size(), 4u * 480);
    ASSERT_EQ(first.answer.size(), 1u);
    EXPECT_EQ(first.answer[0].error.rfind("OWBPE266E", 0), 0u) << first.answer[0].error;

    mini::Client::Fetched rest;
    ASSERT_TRUE(m_pClient->Fetch(GetFile("S1", "Root\\Config\\main.conf", 4), 2, 4, rest));
    ASSERT_FALSE(rest.dataEnded);
    // The chain goes on: the IV of the resumed part is record 3's last block.
    EXPECT_EQ(rest.iv, Slice(first.records, 4 * 480 - 16, 16));
    Bytes records = first.records;
    records.insert(records.end(), rest.records.begin(), rest.records.end());
    std::size_t const count = (m_Content.size() + 479) / 480;
    ASSERT_EQ(records.size(), count * 480);
    Bytes const plain = Decrypt(rest.header, first.iv, records);
    EXPECT_EQ(std::string(plain.begin(), plain.begin() + static_cast<long>(m_Content.size())),
              m_Content);
    EXPECT_EQ(Slice(rest.trailer, 0, 64), ImageDigest(first.iv, records));
    EXPECT_EQ(rest.answer[0].rc, 0);
}

TEST_F(TestVaultFetch, ADigestOffByOneByteAndAChallengeNotEchoed) {
    ASSERT_EQ(m_Vault.Control("fault Kind=DigestMismatch Service=GetFile"), "ok");
    mini::Client::Fetched fetched;
    ASSERT_TRUE(m_pClient->Fetch(GetFile("S1", "Root\\o1", 0), 2, 0, fetched, false));
    Bytes digest = ImageDigest(fetched.iv, fetched.records);
    EXPECT_NE(Slice(fetched.trailer, 0, 64), digest);
    digest[63] ^= 0x01;
    EXPECT_EQ(Slice(fetched.trailer, 0, 64), digest);
    // The client that leaves the data connection gets no final answer.
    EXPECT_TRUE(m_pClient->Control().Receive(1, 1000).empty());
}

TEST_F(TestVaultFetch, NoFetchDetailsAndRefusals) {
    mini::Client::Fetched fetched;
    ASSERT_TRUE(m_pClient->Fetch(GetFile("S1", "Root\\o1", 0, "Y"), 2, 0, fetched));
    ASSERT_EQ(fetched.answer.size(), 1u);
    EXPECT_EQ(fetched.answer[0].count, 1);
    EXPECT_TRUE(fetched.header.empty()) << "no data phase";

    struct Case {
        std::string request;
        char const* error;
    } const cases[] = {
        {GetFile("S2", "Root\\o2", 0),
         "OWBTS018E User alice is not authorized to retrieve "
         "files from Safe S2.\n"},
        {GetFile("S1", "Root\\none", 0), "OWBTS053E File Root\\none was not found in Safe S1.\n"},
        {GetFile("S9", "Root\\o1", 0), "OWBTS010E Safe S9 was not found.\n"},
    };
    for (Case const& c : cases) {
        mini::Client::Fetched refused;
        ASSERT_TRUE(m_pClient->Fetch(c.request, 2, 0, refused)) << c.error;
        ASSERT_EQ(refused.answer.size(), 1u);
        EXPECT_EQ(refused.answer[0].error, c.error);
    }
}

}  // namespace
