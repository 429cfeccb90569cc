// The file hashes against SHA-1 computed by OpenSSL directly, and their
// failures.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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

namespace {

// A cache whose clock stands `ahead` seconds after the real one.
CKWDFileHashCache AheadCache(std::int64_t ahead, std::size_t capacity = 16) {
    return CKWDFileHashCache(
        2, capacity, [ahead] { return static_cast<std::int64_t>(std::time(nullptr)) + ahead; });
}

// Sets the file's modification time to `seconds` after the epoch (its
// status-change time becomes now).
void SetModified(std::string const& path, std::int64_t seconds) {
    timespec const times[2] = {{static_cast<time_t>(seconds), 0},
                               {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
}

TEST_F(CKWDCryptoUtilsTest, HashCacheKeepsSettledFilesAndHashesAChangedFileAgain) {
    // Each change leaves the size as it was and sets another modification
    // time, as a rebuilt executable has.
    struct Change {
        char const* what;
        bool rename;
    } const changes[] = {{"rewritten in place", false}, {"replaced by a renamed file", true}};
    for (Change const& change : changes) {
        CKWDFileHashCache cache = AheadCache(60);
        std::string const path = Write("app", "version 1");
        SetModified(path, 1000000);
        EXPECT_STREQ(KWDSha1Hex("version 1").c_str(), cache.Hash(path.c_str()).Cstr());
        EXPECT_STREQ(KWDSha1Hex("version 1").c_str(), cache.Hash(path.c_str()).Cstr());
        EXPECT_EQ(1u, cache.Size()) << change.what;
        if (change.rename) {
            std::string const next = Write("app.new", "version 2");
            SetModified(next, 2000000);
            ASSERT_EQ(0, std::rename(next.c_str(), path.c_str()));
        } else {
            Write("app", "version 2");
            SetModified(path, 2000000);
        }
        EXPECT_STREQ(KWDSha1Hex("version 2").c_str(), cache.Hash(path.c_str()).Cstr())
            << change.what;
        EXPECT_EQ(2u, cache.Size()) << change.what;
    }
}

// A file the caller holds open is hashed whole from its start, wherever
// its offset stands, hashed again after a change, and stays open; a
// descriptor on anything but a regular file fails as a path to one does.
TEST_F(CKWDCryptoUtilsTest, AnOpenFileIsHashedWholeAndStaysOpen) {
    CKWDFileHashCache cache = AheadCache(60);
    std::string const path = Write("held", "version 1");
    SetModified(path, 1000000);
    int const fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_LE(0, fd);
    for (off_t offset : {0, 4, 9}) {
        ASSERT_EQ(offset, ::lseek(fd, offset, SEEK_SET));
        EXPECT_STREQ(KWDSha1Hex("version 1").c_str(), cache.Hash(fd, path.c_str()).Cstr())
            << offset;
    }
    EXPECT_EQ(1u, cache.Size());
    ASSERT_EQ(9, ::pwrite(fd, "version 2", 9, 0));
    SetModified(path, 2000000);
    EXPECT_STREQ(KWDSha1Hex("version 2").c_str(), cache.Hash(fd, path.c_str()).Cstr());
    EXPECT_STREQ(KWDSha1Hex("version 2").c_str(), cache.Hash(path.c_str()).Cstr());
    EXPECT_EQ(2u, cache.Size());
    EXPECT_EQ(0, ::fcntl(fd, F_GETFD) & ~FD_CLOEXEC);
    ::close(fd);
    int pipe[2];
    ASSERT_EQ(0, ::pipe2(pipe, O_CLOEXEC));
    auto e = KWDThrown<CKWDCRYPTOCredFileHashFailure>([&] { cache.Hash(pipe[0], "the pipe"); });
    EXPECT_EQ("UNKNOWNCU002E Error reading file: [the pipe]", e.GetMessage());
    EXPECT_EQ(0, ::fcntl(pipe[0], F_GETFD) & ~FD_CLOEXEC);
    ::close(pipe[0]);
    ::close(pipe[1]);
}

TEST_F(CKWDCryptoUtilsTest, HashCacheKeepsNoFileThatChangedJustNow) {
    // The real clock: the file's status changed within the settle time, so
    // a rewrite in the same tick of the file system's clock (same size, same
    // modification time set back) is still seen.
    CKWDFileHashCache cache = AheadCache(0);
    std::string const path = Write("fresh", "first");
    SetModified(path, 1000000);
    EXPECT_STREQ(KWDSha1Hex("first").c_str(), cache.Hash(path.c_str()).Cstr());
    EXPECT_EQ(0u, cache.Size());
    Write("fresh", "other");
    SetModified(path, 1000000);
    EXPECT_STREQ(KWDSha1Hex("other").c_str(), cache.Hash(path.c_str()).Cstr());
    EXPECT_EQ(0u, cache.Size());
}

TEST_F(CKWDCryptoUtilsTest, HashCacheHoldsAtMostItsCapacityAndFailsAsTheFileHash) {
    CKWDFileHashCache cache = AheadCache(60, 2);
    for (char const* name : {"a", "b", "c", "a"}) {
        std::string const path = m_dir + "/" + name;
        if (!std::filesystem::exists(path)) {
            Write(name, name);
            SetModified(path, 1000000);
        }
        EXPECT_STREQ(KWDSha1Hex(name).c_str(), cache.Hash(path.c_str()).Cstr()) << name;
        EXPECT_LE(cache.Size(), 2u);
    }
    std::string const missing = m_dir + "/missing";
    auto e = KWDThrown<CKWDCRYPTOCredFileHashFailure>([&] { cache.Hash(missing.c_str()); });
    EXPECT_EQ("UNKNOWNCU001E Error opening file: [" + missing + "]", e.GetMessage());
    auto d = KWDThrown<CKWDCRYPTOCredFileHashFailure>([&] { cache.Hash(m_dir.c_str()); });
    EXPECT_EQ("UNKNOWNCU002E Error reading file: [" + m_dir + "]", d.GetMessage());
}

// A hash under a CKWDHashStop asks its check before the first block and
// after every kEvery bytes, and gives the file up once the check names a
// reason (a sparse file: its size costs no disk); a check that names none
// leaves the hash as it is, and the stopped file is not kept.
TEST_F(CKWDCryptoUtilsTest, AStopOfTheThreadGivesUpAFileWithItsReasonAndKeepsNothing) {
    std::string const path = Write("large", "");
    ASSERT_EQ(0, ::truncate(path.c_str(), 3 * CKWDHashStop::kEvery + 1));
    SetModified(path, 1000000);
    std::string const zeros(3 * CKWDHashStop::kEvery + 1, '\0');
    struct Case {
        int stopAt;  // the ask that names a reason (0: none does)
        int asked;   // how often the check is asked
    } const cases[] = {{0, 4}, {1, 1}, {3, 3}};
    for (Case const& c : cases) {
        CKWDFileHashCache cache = AheadCache(60);
        int asked = 0;
        CKWDHashStop const stop([&] {
            return ++asked == c.stopAt ? std::string("the caller has ended") : std::string();
        });
        if (c.stopAt == 0) {
            EXPECT_STREQ(KWDSha1Hex(zeros).c_str(), cache.Hash(path.c_str()).Cstr());
        } else {
            auto e = KWDThrown<CKWDCRYPTOCredFileHashFailure>([&] { cache.Hash(path.c_str()); });
            EXPECT_EQ("UNKNOWNCU005E Hashing of file [" + path + "] stopped: the caller has ended",
                      e.GetMessage());
        }
        EXPECT_EQ(c.asked, asked) << c.stopAt;
        EXPECT_EQ(c.stopAt == 0 ? 1u : 0u, cache.Size()) << c.stopAt;
    }
    EXPECT_EQ("", CKWDHashStop::Reason());
}

}  // namespace
