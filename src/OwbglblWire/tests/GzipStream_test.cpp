// The gzip layer against gzip files written by the gzip tool and by hand,
// hostile and cut files, and its own output read back by the gzip tool.

#include "OwbglblWire/GzipStream.h"
#include "OwbglblWire/CompressedFiles.h"
#include "OwbglblWire/tests/WireTestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

using wire::Bytes;
using wire::Cat;
using wire::Hex;

// "Hello, keyward!\n" as `gzip -c hello.txt` writes it: the name field
// "hello.txt" and a time stamp in the header.
const char kNamedMember[] =
    "1f8b0808257d936500036865 6c6c6f2e74787400f348cdc9 c9d751c84ead2c4f2c4a51e4"
    "02005cf9090410000000";
// "part one\n" and "part two\n", each compressed by `gzip -n -c`, one after
// the other in one file.
const char kTwoMembers[] =
    "1f8b08000000000000032b48 2c2a51c8cf4be502000ca13d f909000000"
    "1f8b08000000000000032b48 2c2a512829cfe70200e7013d 9709000000";
// A member written by hand: flags 0x1e (extra field, name, comment, header
// CRC), the extra field AB CD, name "n", comment "c", header CRC be11, one
// stored deflate block holding "hello", CRC-32 3610a686, length 5.
const char kHandMember[] =
    "1f8b081e0000000000030200abcd6e00630011be"
    "010500faff68656c6c6f"
    "86a61036 05000000";

// After an error `content` keeps what was read before it.
struct ReadResult {
    long long status = 0;  // 0, or -1
    int error = 0;
    Bytes content;
};

class GzipStreamTest : public WireFileFixture {
protected:
    // The error comes from errno when opening fails, since there is no stream to ask, and from the
    // stream's own Errno once reading has begun.
    ReadResult ReadAll(const Bytes& file, bool tolerant = false) {
        const std::string path = Path("in.gz");
        WriteFile(path, file);
        ReadResult r;
        std::unique_ptr<GzipStream> stream = OpenGzipStream(Name(path), 'r');
        if (!stream) {
            r.status = -1;
            r.error = errno;
            return r;
        }
        // Set before the first Read, so it holds for the whole file.
        stream->SetTolerant(tolerant);
        unsigned char chunk[7];  // small reads cross every boundary
        for (;;) {
            const long long got = stream->Read(chunk, sizeof chunk);
            if (got < 0) {
                r.status = -1;
                r.error = stream->Errno();
                break;
            }
            if (got == 0)
                break;
            r.content.insert(r.content.end(), chunk, chunk + got);
        }
        return r;
    }
};

// Members that follow one another are read as one content. Bytes after a trailer that do not start
// a new member end the content without an error, and an empty file is empty content.
TEST_F(GzipStreamTest, ReadsMembersOfTheGzipToolAndByHand) {
    struct Case {
        const char* what;
        const char* hex;
        const char* content;
    } cases[] = {
        {"name and time in the header", kNamedMember, "Hello, keyward!\n"},
        {"two members", kTwoMembers, "part one\npart two\n"},
        {"every optional header field", kHandMember, "hello"},
        {"member, then bytes that begin none",
         "1f8b08000000000000032b482c2a51c8cf4be502000ca13d"
         "f909000000 00 11 22",
         "part one\n"},
        {"empty file", "", ""},
    };
    for (const Case& c : cases) {
        const ReadResult r = ReadAll(Hex(c.hex));
        EXPECT_EQ(0, r.status) << c.what;
        EXPECT_EQ(wire::Text(c.content), r.content) << c.what;
    }
}

// Tolerance must not hide real damage: each case fails with EIO in both modes. In the extra field
// case the length 10 00 announces 16 bytes and two follow. The block byte 07 sets the final bit
// and the reserved block type 3. A second member that starts properly and then breaks is an error,
// unlike stray bytes after a trailer.
TEST_F(GzipStreamTest, RefusesDamagedAndCutFilesInBothModes) {
    const std::string hand(kHandMember);
    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"not gzip", wire::Text("plain text, not compressed")},
        {"one byte", Hex("1f")},
        {"method not deflate", Hex("1f8b0700000000000003 0300 0000000000000000")},
        {"reserved flag", Hex("1f8b0820000000000003 0300 0000000000000000")},
        {"header CRC wrong",
         Hex("1f8b081e0000000000030200abcd6e00630011bf 010500faff68656c6c6f 86a6103605000000")},
        {"extra field longer than the file", Hex("1f8b080400000000000310 00abcd")},
        {"name without its end", Hex("1f8b0808000000000003 6e616d65")},
        {"data CRC wrong", Hex("1f8b08000000000000 03 010500faff68656c6c6f 87a6103605000000")},
        {"length wrong", Hex("1f8b08000000000000 03 010500faff68656c6c6f 86a6103606000000")},
        {"deflate data cut", Hex("1f8b08000000000000 03 010500faff6865")},
        {"invalid deflate block", Hex("1f8b08000000000000 03 07 0000000000000000")},
        {"second member damaged", Cat({Hex(kTwoMembers), Hex("1f8b08000000000000 03 07")})},
    };
    for (const Case& c : cases) {
        for (bool tolerant : {false, true}) {
            const ReadResult r = ReadAll(c.file, tolerant);
            EXPECT_EQ(-1, r.status) << c.what << (tolerant ? " (tolerant)" : "");
            EXPECT_EQ(EIO, r.error) << c.what;
        }
    }
}

TEST_F(GzipStreamTest, ToleratesOnlyAMissingOrCutTrailer) {
    const Bytes complete = Hex("1f8b08000000000000 03 010500faff68656c6c6f 86a6103605000000");
    // The trailer is 8 bytes, CRC-32 then length. Cutting 8 removes it, cutting 5 leaves three
    // bytes of the CRC, and cutting 1 leaves the CRC whole and the length short of a byte.
    for (std::size_t cut : {8u, 5u, 1u}) {
        const Bytes file(complete.begin(), complete.end() - static_cast<long>(cut));
        const ReadResult strict = ReadAll(file, false);
        EXPECT_EQ(-1, strict.status) << cut;
        EXPECT_EQ(EIO, strict.error);
        const ReadResult tolerant = ReadAll(file, true);
        EXPECT_EQ(0, tolerant.status) << cut;
        EXPECT_EQ(wire::Text("hello"), tolerant.content);
    }
}

// Write returns the compressed bytes that reached the file during that call, not the bytes it
// accepted, so 0 is a success. Adding these returns to the 10 header bytes gives the position in
// the file.
TEST_F(GzipStreamTest, WritesTheHeaderAtOnceAndCountsWhatReachesTheFile) {
    const std::string path = Path("out.gz");
    std::unique_ptr<GzipStream> stream = OpenGzipStream(Name(path), 't');
    ASSERT_TRUE(stream);
    EXPECT_EQ(10, stream->HeaderLength());
    // The header is in the file before any Write, which is why the position starts at 10.
    EXPECT_EQ(Hex("1f8b 08 00 00000000 00 03"), ReadFile(path));
    // A little text stays in deflate; incompressible bytes reach the file.
    EXPECT_EQ(0, stream->Write("abc", 3));
    const Bytes noise = Noise(200000);
    const long long put = stream->Write(noise.data(), noise.size());
    EXPECT_GT(put, 0);
    // Read while the stream is still open: counted bytes must already be in the file, not in a
    // buffer.
    EXPECT_EQ(10 + put, static_cast<long long>(ReadFile(path).size()));
    EXPECT_EQ(10 + put, stream->CompressedPosition());
    EXPECT_EQ(0, stream->Close());
    // Closing twice is an error that is reported, with EBADF, and does no harm to the finished
    // file.
    EXPECT_EQ(-1, stream->Close());
    EXPECT_EQ(EBADF, stream->Errno());
}

TEST_F(GzipStreamTest, AnEmptyStreamIsTheShortestMember) {
    const std::string path = Path("empty.gz");
    ASSERT_EQ(0, OpenGzipStream(Name(path), 't')->Close());
    // Header, the final empty fixed block, CRC-32 0 and length 0.
    EXPECT_EQ(Hex("1f8b0800000000000003 0300 00000000 00000000"), ReadFile(path));
}

TEST_F(GzipStreamTest, TheGzipToolReadsWhatWeWriteAndWeReadWhatItWrites) {
    if (!HaveGzipTool())
        GTEST_SKIP() << "no gzip command";
    // Text, noise and text again, so that deflate meets data that shrinks well and data that
    // hardly does within one member.
    const Bytes content = Cat({Lines(150000), Noise(70000), Lines(1000)});
    const std::string ours = Path("ours.gz");
    {
        std::unique_ptr<GzipStream> stream = OpenGzipStream(Name(ours), 't');
        ASSERT_TRUE(stream);
        // Any result from 0 up is a success; the count depends on how much deflate holds back.
        ASSERT_GE(stream->Write(content.data(), content.size()), 0);
        ASSERT_EQ(0, stream->Close());
    }
    const Bytes file = ReadFile(ours);
    // The trailer, worked out by hand: the length modulo 2^32, least
    // significant byte first.
    const std::size_t n = content.size();
    // The content is 221,000 = 0x35F48 bytes long, so the file must end in 48 5F 03 00.
    EXPECT_EQ(Bytes({static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                     static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)}),
              Bytes(file.end() - 4, file.end()));
    ASSERT_EQ(0, Run("gzip -t " + ours));
    ASSERT_EQ(0, Run("gzip -dc " + ours + " > " + Path("ours.out")));
    EXPECT_EQ(content, ReadFile(Path("ours.out")));

    WriteFile(Path("theirs"), content);
    ASSERT_EQ(0, Run("gzip -9 -c " + Path("theirs") + " > " + Path("theirs.gz")));
    const ReadResult r = ReadAll(ReadFile(Path("theirs.gz")));
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(content, r.content);
}

// Each of the two members is 29 bytes long, so the file has 58.
TEST_F(GzipStreamTest, ReadsFromTheStartOfALaterMember) {
    const std::string path = Path("two.gz");
    WriteFile(path, Hex(kTwoMembers));
    // The second member starts at byte 29.
    std::unique_ptr<GzipStream> stream = OpenGzipStreamAt(Name(path), 29);
    ASSERT_TRUE(stream);
    unsigned char out[32];
    EXPECT_EQ(9, stream->Read(out, sizeof out));
    EXPECT_EQ(wire::Text("part two\n"), Bytes(out, out + 9));
    // The position counts from the start of the file and not from the offset at which reading
    // began: 29 + 29.
    EXPECT_EQ(58, stream->CompressedPosition());
    // An offset inside a member is no member start.
    stream = OpenGzipStreamAt(Name(path), 12);
    // Opening does not look at the bytes there; a wrong start is reported by the first Read.
    ASSERT_TRUE(stream);
    EXPECT_EQ(-1, stream->Read(out, sizeof out));
    EXPECT_EQ(EIO, stream->Errno());
}

TEST_F(GzipStreamTest, SkipStopsAtTheEndOfTheContent) {
    const std::string path = Path("two.gz");
    WriteFile(path, Hex(kTwoMembers));
    std::unique_ptr<GzipStream> stream = OpenGzipStream(Name(path), 'r');
    ASSERT_TRUE(stream);
    // 13 bytes are the 9 of "part one\n" and the 4 of "part", so the skip crosses from one member
    // into the next.
    EXPECT_EQ(13, stream->Skip(13));
    unsigned char out[4];
    EXPECT_EQ(4, stream->Read(out, sizeof out));
    EXPECT_EQ(wire::Text(" two"), Bytes(out, out + 4));
    // One byte, the line end, is left. Skip returns what it really passed over, so a short count
    // means the end of the content and not an error.
    EXPECT_EQ(1, stream->Skip(100));
    EXPECT_EQ(0, stream->Read(out, sizeof out));
}

// A failed Attach returns null and does not take ownership, so the caller must still close the
// descriptor.
TEST_F(GzipStreamTest, AttachLeavesTheDescriptorToTheCallerOnFailure) {
    EXPECT_EQ(nullptr, GzipStream::Attach(-1, GzipStream::Mode::Read));
    EXPECT_EQ(EBADF, errno);
    // A read-only descriptor cannot take the header of a written stream.
    const std::string path = Path("ro");
    WriteFile(path, {});
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(nullptr, GzipStream::Attach(fd, GzipStream::Mode::Write));
    // Succeeds only if Attach has left the descriptor open; a second close would give -1.
    EXPECT_EQ(0, ::close(fd));
    EXPECT_EQ(nullptr, OpenGzipStream(Name(Path("missing/x.gz")), 'r'));
    EXPECT_EQ(ENOENT, errno);
    // The file exists, so it is the unknown mode letter that is refused.
    EXPECT_EQ(nullptr, OpenGzipStream(Name(path), 'x'));
}

}  // namespace
