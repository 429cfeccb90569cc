// Descriptor reads and writes and the length-prefixed pipe record, over real
// pipes.

#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/CQZGOSOUnixCommonUtils.h"
#include "OSObjects/tests/OSOTestSupport.h"

#include <fcntl.h>
#include <unistd.h>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using U = CQZGOSOUnixCommonUtils;

class CQZGOSOUnixCommonUtilsIOTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, ::pipe(fd));
        ::signal(SIGPIPE, SIG_IGN);
    }
    void TearDown() override {
        CloseReader();
        CloseWriter();
    }
    void CloseReader() {
        if (fd[0] != -1)
            ::close(fd[0]);
        fd[0] = -1;
    }
    void CloseWriter() {
        if (fd[1] != -1)
            ::close(fd[1]);
        fd[1] = -1;
    }
    void Put(std::string const& bytes) {
        ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::write(fd[1], bytes.data(), bytes.size()));
    }
    std::string Drain() {
        CloseWriter();
        std::string out;
        char c;
        while (::read(fd[0], &c, 1) == 1)
            out += c;
        return out;
    }
    int fd[2] = {-1, -1};
};

}  // namespace

TEST_F(CQZGOSOUnixCommonUtilsIOTest, RecordBytesAreExactlyTheWireForm) {
    EXPECT_EQ(5, U::WriteWithLength(fd[1], MuscleString("")));
    EXPECT_EQ(8, U::WriteWithLength(fd[1], MuscleString("abc")));
    EXPECT_EQ(std::string("\x01\x00\x00\x00\x00"
                          "\x04\x00\x00\x00"
                          "abc\x00",
                          13),
              Drain());
}

TEST_F(CQZGOSOUnixCommonUtilsIOTest, RecordsRoundTripInOrder) {
    U::WriteWithLength(fd[1], MuscleString(""));
    U::WriteWithLength(fd[1], MuscleString("abc"));
    EXPECT_STREQ("", U::ReadWithLength(fd[0]).Cstr());
    EXPECT_STREQ("abc", U::ReadWithLength(fd[0]).Cstr());
}

TEST_F(CQZGOSOUnixCommonUtilsIOTest, RecordDeliveredInPiecesIsReadWholeAndNextStaysInPlace) {
    std::thread writer([this] {
        Put(std::string("\x06\x00\x00\x00he", 6));
        ::usleep(50 * 1000);
        Put(std::string("llo\x00", 4));
        Put(std::string("\x02\x00\x00\x00z\x00", 6));
    });
    EXPECT_STREQ("hello", U::ReadWithLength(fd[0]).Cstr());
    EXPECT_STREQ("z", U::ReadWithLength(fd[0]).Cstr());
    writer.join();
}

TEST_F(CQZGOSOUnixCommonUtilsIOTest, ImpossibleLengthFieldIsRefusedBeforeAllocating) {
    struct Case {
        int32_t length;
    } cases[] = {{0}, {-1}, {INT32_MIN}, {INT32_MAX}, {U::MAX_RECORD_LENGTH + 2}};
    for (auto const& c : cases) {
        char field[4];
        std::memcpy(field, &c.length, 4);
        Put(std::string(field, 4));
        auto e = OSOThrown<UnixCommonUtilsIOException>([&] { U::ReadWithLength(fd[0]); });
        EXPECT_EQ(EMSGSIZE, e.GetCodeEx()) << c.length;
        EXPECT_NE(std::string::npos, e.GetMessage().find("Invalid record length")) << c.length;
    }
}

TEST_F(CQZGOSOUnixCommonUtilsIOTest, RecordCutShortByTheWriterIsEndOfFile) {
    Put(
        std::string("\x0a\x00\x00\x00"
                    "abc",
                    7));
    CloseWriter();
    EXPECT_THROW(U::ReadWithLength(fd[0]), UnixCommonUtilsIOEOFException);
}

TEST_F(CQZGOSOUnixCommonUtilsIOTest, ReadTakesOneRequestOfNMinusOneBytesUpToFirstZero) {
    Put("hello world");
    EXPECT_STREQ("hell", U::Read(fd[0], 5).Cstr());
    EXPECT_EQ("o world", Drain());
}

TEST_F(CQZGOSOUnixCommonUtilsIOTest, ReadStopsAtZeroByteReadBufferKeepsAll) {
    Put(std::string("ab\0cd", 5));
    EXPECT_STREQ("ab", U::Read(fd[0], 100).Cstr());
    Put(std::string("ab\0cd", 5));
    CQZGBuffer buffer = U::ReadBuffer(fd[0], 100);
    ASSERT_EQ(5u, buffer.Size());
    EXPECT_EQ(0, std::memcmp(buffer.Data(), "ab\0cd", 5));
}

TEST_F(CQZGOSOUnixCommonUtilsIOTest, EndOfFileRaisesEOFWithItsCode) {
    auto askNothing = OSOThrown<UnixCommonUtilsIOEOFException>([&] { U::Read(fd[0], 1); });
    EXPECT_EQ("QZSCU011E", askNothing.GetMessageCode());
    CloseWriter();
    auto e = OSOThrown<UnixCommonUtilsIOEOFException>([&] { U::Read(fd[0], 10); });
    EXPECT_EQ("QZSCU011E EOF encountered while trying to read from fd " + std::to_string(fd[0]),
              e.GetMessage());
    EXPECT_EQ(-1, e.GetCodeEx());
    EXPECT_THROW(U::ReadWithLength(fd[0]), UnixCommonUtilsIOEOFException);
}

TEST_F(CQZGOSOUnixCommonUtilsIOTest, WriteWithoutReaderIsBrokenPipeExceptSingleCharacter) {
    CloseReader();
    auto e =
        OSOThrown<UnixCommonUtilsBrokenPipeException>([&] { U::Write(fd[1], MuscleString("x")); });
    EXPECT_EQ(EPIPE, e.GetCodeEx());
    EXPECT_EQ("QZSCU014E", e.GetMessageCode());
    EXPECT_THROW(U::WriteWithLength(fd[1], MuscleString("x")), UnixCommonUtilsBrokenPipeException);
    EXPECT_THROW(U::Write(fd[1], 'x'), UnixCommonUtilsIOException);
}

TEST_F(CQZGOSOUnixCommonUtilsIOTest, ClosedDescriptorIsBadFdButPollsReady) {
    int closed = fd[0];
    CloseReader();
    EXPECT_THROW(U::Read(closed, 10), UnixCommonUtilsBadFdException);
    EXPECT_THROW(U::ReadBuffer(closed, 10), UnixCommonUtilsBadFdException);
    EXPECT_THROW(U::Write(closed, MuscleString("x")), UnixCommonUtilsBadFdException);
    EXPECT_TRUE(U::IsReadyForWrite(closed));
}

TEST_F(CQZGOSOUnixCommonUtilsIOTest, FullPipeIsNotReadyForWrite) {
    EXPECT_TRUE(U::IsReadyForWrite(fd[1]));
    ::fcntl(fd[1], F_SETFL, O_NONBLOCK);
    std::vector<char> block(4096, 'x');
    while (::write(fd[1], block.data(), block.size()) > 0) {
    }
    EXPECT_FALSE(U::IsReadyForWrite(fd[1]));
}

TEST(CQZGOSOUnixCommonUtilsRecordPartTest, PartsComeOutInOrder) {
    struct Case {
        char const* record;
        char const* separator;
        std::vector<std::string> parts;  // successive results, then ""
    } cases[] = {
        {"a|b|c", "|", {"a", "b", "c"}},
        {"", "|", {}},
        {"|a", "|", {"a"}},
        {"a||b", "|", {"a", "", "b"}},
        {"ab::cd", "::", {"ab", ":cd"}},  // one character of the separator goes
    };
    for (auto const& c : cases) {
        MuscleString record(c.record);
        for (auto const& expected : c.parts)
            EXPECT_EQ(expected, U::NextRecordPart(record, MuscleString(c.separator)).Cstr())
                << c.record;
        EXPECT_STREQ("", U::NextRecordPart(record, MuscleString(c.separator)).Cstr()) << c.record;
        EXPECT_EQ(0u, record.Length()) << c.record;
    }
}
