// The file hashes against SHA-1 computed by OpenSSL directly, and their
// failures.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "KeywardProtocol/CKWDCryptoUtils.h"
#include "KeywardProtocol/CKWDCryptoUtilsExceptionBase.h"
#include "KeywardProtocol/tests/KWDTestSupport.h"

namespace {

class CKWDCryptoUtilsTest : public KWDTest {
protected:
    void SetUp() override {
        KWDTest::SetUp();
        char pattern[] = "/tmp/kwd-hash-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        m_dir = pattern;
    }
    void TearDown() override {
        std::filesystem::remove_all(m_dir);
        KWDTest::TearDown();
    }
    std::string Write(std::string const& name, std::string const& bytes) {
        std::string const path = m_dir + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string m_dir;
};

TEST_F(CKWDCryptoUtilsTest, FileHashIsTheSha1OfEveryByte) {
    std::string const bytes4097 = [] {
        std::string b;
        for (int i = 0; i < 4097; ++i)
            b += static_cast<char>(i * 7);
        return b;
    }();
    struct Case {
        char const* name;
        std::string bytes;
    } const cases[] = {
        {"empty", ""},
        {"block", bytes4097.substr(0, 4096)},
        {"block and one", bytes4097},
        {"with zero", std::string("ab\0cd", 5)},
    };
    for (auto const& c : cases) {
        std::string const path = Write(c.name, c.bytes);
        EXPECT_STREQ(KWDSha1Hex(c.bytes).c_str(),
                     CKWDCryptoUtils::GetFileHash(path.c_str(), 0, 0).Cstr())
            << c.name;
    }
    EXPECT_STREQ("DA39A3EE5E6B4B0D3255BFEF95601890AFD80709",
                 CKWDCryptoUtils::GetFileHash(Write("e", "").c_str(), 0, 0).Cstr());
    std::string const path = Write("n", "data");
    EXPECT_STREQ(KWDSha1Hex("data7").c_str(),
                 CKWDCryptoUtils::GetFileHash(path.c_str(), 7, 0).Cstr());
    EXPECT_STREQ(KWDSha1Hex("data-3-9000000000").c_str(),
                 CKWDCryptoUtils::GetFileHash(path.c_str(), -3, -9000000000L).Cstr());
}

TEST_F(CKWDCryptoUtilsTest, CredentialFileHashDropsTheRestOfABlockAfterAZero) {
    std::string block1(4095, 'a');
    block1[10] = '\0';
    std::string const block2 = "tail";
    std::string const path = Write("cred", block1 + block2);
    EXPECT_STREQ(KWDSha1Hex(std::string(10, 'a') + "tail").c_str(),
                 CKWDCryptoUtils::GetCredFileHash(path.c_str()).Cstr());
    std::string const text = "Username=x\nPassword=y\n";
    std::string const plain = Write("plain", text);
    EXPECT_STREQ(CKWDCryptoUtils::GetFileHash(plain.c_str(), 0, 0).Cstr(),
                 CKWDCryptoUtils::GetCredFileHash(plain.c_str()).Cstr());
    std::string const big(100000, 'z');
    EXPECT_STREQ(KWDSha1Hex(big).c_str(),
                 CKWDCryptoUtils::GetCredFileHash(Write("big", big).c_str()).Cstr());
}

TEST_F(CKWDCryptoUtilsTest, FailuresNameThePathAndNothingWaitsOnAPipe) {
    std::string const fifo = m_dir + "/fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    struct Case {
        std::string path;
        char const* text;
    } const cases[] = {
        {m_dir + "/missing", "001E Error opening file: ["},
        {"", "001E Error opening file: ["},
        {m_dir, "002E Error reading file: ["},
        {fifo, "002E Error reading file: ["},
    };
    for (auto const& c : cases) {
        for (bool cred : {false, true}) {
            auto e = KWDThrown<CKWDCRYPTOCredFileHashFailure>([&] {
                if (cred)
                    CKWDCryptoUtils::GetCredFileHash(c.path.c_str());
                else
                    CKWDCryptoUtils::GetFileHash(c.path.c_str(), 0, 0);
            });
            EXPECT_EQ("UNKNOWNCU" + std::string(c.text) + c.path + "]", e.GetMessage());
            EXPECT_EQ(-1, e.GetCode());
            EXPECT_EQ("STATIC", e.GetClassName());
        }
    }
}

}  // namespace
