// Buffer compression against compressed buffers written out by hand (the
// run-length coding, every compression header) and by zlib through Python,
// and the refusal of buffers that are cut or lie about their lengths.

#include "OwbglblWire/BufferCompression.h"
#include "Owbglbl/tests/WireBytes.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using wire::Bytes;
using wire::Cat;
using wire::Fill;
using wire::Hex;
using wire::Text;
using wire::V;

// V980 and V250 stand for the header with a method word after the length, V200 and V141 for the
// 4-byte header that holds the length alone.
const BINVERSIONINFO V980 = V(9, 80);
const BINVERSIONINFO V250 = V(2, 50);
const BINVERSIONINFO V200 = V(2, 0);
const BINVERSIONINFO V141 = V(1, 41);

// The 66-byte sentence below twenty times (1,320 bytes) as Python's
// zlib.compress gives it at the default level.
const char kFoxText[] = "The quick brown fox jumps over the lazy dog; the lazy dog sleeps. ";
const char kFoxZlib[] =
    "789c0bc94855282ccd4cce56482aca2fcf5348cbaf50c82acd2d2856c82f4b2d5228014ae724565"
    "52aa4e4a75ba3f0148a7352530b8af51442464d183561d484511386b50900306ed944";

// 66 * 20 = 1,320 = 0x528, which is why the headers for this text begin 28 05 00 00.
Bytes Fox() {
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += kFoxText;
    return Text(text);
}

// Neighbouring bytes always differ, so the run-length coder finds nothing to repeat. Values past
// 255 would wrap to 0.
Bytes Sequence(int from, int count) {
    Bytes out;
    for (int i = 0; i < count; ++i)
        out.push_back(static_cast<unsigned char>(from + i));
    return out;
}

// The length goes in as the room and comes back as the size written. Without `result` the call
// must succeed; with it the caller judges the code, and the returned size shows what length a
// failed call left behind.
Bytes Compressed(const Bytes& input, const BINVERSIONINFO& version, std::size_t room = 4096,
                 int* result = nullptr) {
    Bytes out(room);
    std::size_t length = out.size();
    const int rc = CompressBuffer(out.data(), &length, input.data(), input.size(), &version);
    if (result != nullptr)
        *result = rc;
    else
        EXPECT_EQ(0, rc);
    out.resize(length);
    return out;
}

struct Uncompressed {
    int result;
    Bytes content;
};
// The 0xEE filling makes bytes that were counted but not written show up as a difference. The
// returned content is as long as the length the call reports, so after a refusal it is empty only
// if that length was set to 0.
Uncompressed Uncompress(const Bytes& compressed, const BINVERSIONINFO& version,
                        std::size_t room = 4096) {
    Bytes out(room, 0xEE);
    std::size_t length = out.size();
    const int rc =
        UncompressBuffer(out.data(), &length, compressed.data(), compressed.size(), &version);
    return {rc, Bytes(out.begin(), out.begin() + static_cast<long>(length))};
}

// Run-length vectors at 9.80: the compression header (length, method 2),
// the coding's own length word, then the blocks.
struct RunLengthCase {
    const char* what;
    Bytes input;
    // Serves both ways: the expected output of the compressor and the input of the decompressor.
    Bytes wire;
};
// Each block starts with a byte holding the count times two, plus one for a repeat. 0C = 12 is a
// literal of 6 bytes, 07 a repeat of 3, and FF a repeat of 127, the largest count. So 300 equal
// bytes become FF, FF and 5D: 127 + 127 + 46. Lengths are stored least significant byte first: 2C
// 01 00 00 is 300.
std::vector<RunLengthCase> RunLengthCases() {
    return {
        {"no run of three: one literal", Text("ABCDEF"),
         Hex("06000000 0200 06000000 0C 414243444546")},
        {"300 equal bytes: three repeats", Fill('x', 300),
         Hex("2C010000 0200 2C010000 FF78 FF78 5D78")},
        {"a pair joins the literal", Text("AAB"), Hex("03000000 0200 03000000 06 414142")},
        {"three make a repeat", Text("AAAB"), Hex("04000000 0200 04000000 0741 02 42")},
        {"empty", {}, Hex("00000000 0200 00000000")},
        {"127 bytes fill one literal", Sequence(0, 127),
         Cat({Hex("7F000000 0200 7F000000 FE"), Sequence(0, 127)})},
        {"the 128th byte starts the next literal", Sequence(0, 128),
         Cat({Hex("80000000 0200 80000000 FE"), Sequence(0, 127), Hex("02 7F")})},
        {"a pair that would pass 127 goes to the next literal",
         Cat({Sequence(0, 126), Text("ZZQ")}),
         Cat({Hex("81000000 0200 81000000 FC"), Sequence(0, 126), Hex("06 5A5A51")})},
        {"a run longer than 127", Fill('a', 128), Hex("80000000 0200 80000000 FF61 02 61")},
    };
}

TEST(BufferCompressionTest, RunLengthCodingMatchesTheHandWrittenBytes) {
    for (const RunLengthCase& c : RunLengthCases()) {
        // Each direction is held against the written bytes, not against the other direction, so an
        // error that both share cannot cancel out.
        EXPECT_EQ(c.wire, Compressed(c.input, V980)) << c.what;
        const Uncompressed u = Uncompress(c.wire, V980);
        EXPECT_EQ(0, u.result) << c.what;
        EXPECT_EQ(c.input, u.content) << c.what;
    }
    // 2.50 gives the same layout as 9.80. A repeating pattern of two bytes is no run, so it stays
    // one literal.
    EXPECT_EQ(Hex("06000000 0200 06000000 0C 414241424142"), Compressed(Text("ABABAB"), V250));
}

TEST(BufferCompressionTest, ZlibForLongBuffersAndOldVaults) {
    // 1,001 bytes at 9.80: method 1; 10 bytes at 2.00: the 4-byte 1.41
    // header without a method. zlib itself reads what follows the header.
    struct Case {
        const BINVERSIONINFO* version;
        Bytes input;
        // The length part is the input's size: E9 03 is 0x3E9 = 1,001, and 28 05 is 1,320.
        Bytes header;
    } cases[] = {
        {&V980, Fill('q', 1001), Hex("E9030000 0100")},
        {&V980, Fox(), Hex("28050000 0100")},
        {&V200, Text("0123456789"), Hex("0A000000")},
        {&V141, Fill('z', 5), Hex("05000000")},
    };
    for (const Case& c : cases) {
        const Bytes out = Compressed(c.input, *c.version);
        // Must stop the test here: the next line takes a header's length of bytes from `out`,
        // which a shorter output would not have.
        ASSERT_GT(out.size(), c.header.size());
        EXPECT_EQ(c.header, Bytes(out.begin(), out.begin() + static_cast<long>(c.header.size())));
        // The spare byte lets zlib deliver one byte too many, which the comparison below then
        // reports.
        Bytes plain(c.input.size() + 1);
        uLongf length = plain.size();
        ASSERT_EQ(Z_OK, uncompress(plain.data(), &length, out.data() + c.header.size(),
                                   out.size() - c.header.size()));
        plain.resize(length);
        EXPECT_EQ(c.input, plain);
        const Uncompressed u = Uncompress(out, *c.version);
        EXPECT_EQ(0, u.result);
        EXPECT_EQ(c.input, u.content);
    }
}

// The same zlib data sits behind both header forms, so the version passed in has to decide whether
// a method word is skipped before the data starts.
TEST(BufferCompressionTest, ReadsZlibDataOfAnotherWriterInEveryHeaderForm) {
    const Uncompressed at980 = Uncompress(Cat({Hex("28050000 0100"), Hex(kFoxZlib)}), V980);
    EXPECT_EQ(0, at980.result);
    EXPECT_EQ(Fox(), at980.content);
    const Uncompressed at141 = Uncompress(Cat({Hex("28050000"), Hex(kFoxZlib)}), V141);
    EXPECT_EQ(0, at141.result);
    EXPECT_EQ(Fox(), at141.content);
}

// The code tells which layer refused: Z_DATA_ERROR for the header and for damaged or short zlib
// data, Z_BUF_ERROR for zlib data that goes on past the announced length, and 1 from the
// run-length coding. In each case the reported length must be 0.
TEST(BufferCompressionTest, RefusesCutAndLyingBuffers) {
    const Bytes zlib = Hex(kFoxZlib);
    // Ten bytes take away the 4-byte checksum and also the last six bytes of deflate data.
    const Bytes cutZlib(zlib.begin(), zlib.end() - 10);
    struct Case {
        const char* what;
        Bytes wire;
        std::size_t room;
        int result;
    } cases[] = {
        {"header cut", Hex("0600"), 100, Z_DATA_ERROR},
        {"unknown method", Hex("06000000 0300 06000000 0C 414243444546"), 100, Z_DATA_ERROR},
        {"more than the room", Hex("06000000 0200 06000000 0C 414243444546"), 5, 1},
        {"own length above the header's", Hex("06000000 0200 07000000 0C 414243444546"), 100, 1},
        {"own length below the header's", Hex("06000000 0200 05000000 0C 414243444546"), 100, 1},
        {"blocks short of the lengths", Hex("08000000 0200 08000000 0C 414243444546"), 100, 1},
        {"literal past the input", Hex("06000000 0200 06000000 0C 4142"), 100, 1},
        {"repeat without its byte", Hex("03000000 0200 03000000 07"), 100, 1},
        {"block of no bytes", Hex("00000000 0200 00000000 00"), 100, 1},
        {"own length cut", Hex("06000000 0200 0600"), 100, 1},
        {"length with the sign bit", Hex("FFFFFFFF 0200 FFFFFFFF FF41"), 100, 1},
        {"zlib more than announced", Cat({Hex("0A000000 0100"), zlib}), 4096, Z_BUF_ERROR},
        {"zlib less than announced", Cat({Hex("D0070000 0100"), zlib}), 4096, Z_DATA_ERROR},
        {"zlib cut", Cat({Hex("28050000 0100"), cutZlib}), 4096, Z_DATA_ERROR},
        {"zlib more than the room", Cat({Hex("28050000 0100"), zlib}), 1000, Z_DATA_ERROR},
    };
    for (const Case& c : cases) {
        const Uncompressed u = Uncompress(c.wire, V980, c.room);
        EXPECT_EQ(c.result, u.result) << c.what;
        EXPECT_TRUE(u.content.empty()) << c.what;
    }
}

// The limit is checked against the announced length before anything is unpacked: 1,320 passes at
// first and is refused once the limit is 1,000.
TEST(BufferCompressionTest, TheLimitBoundsWhatABufferMayAnnounce) {
    const Bytes fox = Cat({Hex("28050000 0100"), Hex(kFoxZlib)});
    std::uint64_t announced = 0;
    EXPECT_EQ(0, ReadCompressedBufferLength(fox.data(), fox.size(), &V980, &announced));
    EXPECT_EQ(1320u, announced);
    SetUncompressedBufferLimit(1000);
    EXPECT_EQ(Z_DATA_ERROR, ReadCompressedBufferLength(fox.data(), fox.size(), &V980, &announced));
    // A refusal overwrites the 1,320 left by the call before, so a stale length cannot be taken
    // for an answer.
    EXPECT_EQ(0u, announced);
    EXPECT_EQ(Z_DATA_ERROR, Uncompress(fox, V980).result);
    // Zero brings back the default. The limit outlasts the call, so without this step it would
    // also bind the tests that run later.
    SetUncompressedBufferLimit(0);
    EXPECT_EQ(UNCOMPRESSED_BUFFER_DEFAULT_LIMIT, GetUncompressedBufferLimit());
    EXPECT_EQ(0, Uncompress(fox, V980).result);
    // A header alone, announcing 4,294,967,295 bytes; it is refused under the default limit too.
    // The last check passes three bytes, too few for the length word.
    const Bytes huge = Hex("FFFFFFFF 0100");
    EXPECT_EQ(Z_DATA_ERROR,
              ReadCompressedBufferLength(huge.data(), huge.size(), &V980, &announced));
    EXPECT_EQ(Z_DATA_ERROR, ReadCompressedBufferLength(huge.data(), 3, &V980, &announced));
}

// "ABCDEF" needs 4 + 2 bytes of header, 4 of own length, 1 block byte and 6 of text, 17 in all.
// Room for 5 cannot take the header, and 16 is one short. The run-length path answers -1, the zlib
// path Z_BUF_ERROR.
TEST(BufferCompressionTest, TooLittleRoomLeavesNoOutput) {
    int rc = 0;
    EXPECT_TRUE(Compressed(Text("ABCDEF"), V980, 5, &rc).empty());
    EXPECT_EQ(-1, rc);
    EXPECT_TRUE(Compressed(Text("ABCDEF"), V980, 16, &rc).empty());
    EXPECT_EQ(-1, rc);
    EXPECT_EQ(17u, Compressed(Text("ABCDEF"), V980, 17, &rc).size());
    EXPECT_TRUE(Compressed(Fox(), V980, 20, &rc).empty());
    EXPECT_EQ(Z_BUF_ERROR, rc);
}

TEST(BufferCompressionTest, BoundAndNetworkLong) {
    // The three values fit n + n/10 + 29: for 1,000 that is 1,000 + 100 + 29.
    EXPECT_EQ(29u, CompressBufferBound(0));
    EXPECT_EQ(1129u, CompressBufferBound(1000));
    EXPECT_EQ(110029u, CompressBufferBound(100000));
    // One long run, 200 bytes without a run, which grow to 212 (10 of lengths and method, two
    // block bytes, the data), and text that goes to zlib.
    for (const Bytes& input : {Fill('a', 1000), Sequence(0, 200), Fox()})
        EXPECT_LE(Compressed(input, V980).size(), CompressBufferBound(input.size()));

    const Bytes words = Hex("2C010000 FFFFFFFF");
    // Least significant byte first and signed: 2C 01 00 00 is 300, four FF bytes are -1. Null or
    // fewer than four bytes give 0, which a caller cannot tell from a stored 0.
    EXPECT_EQ(300, ReadNetworkLong(words.data(), words.size()));
    EXPECT_EQ(-1, ReadNetworkLong(words.data() + 4, 4));
    EXPECT_EQ(0, ReadNetworkLong(words.data(), 3));
    EXPECT_EQ(0, ReadNetworkLong(nullptr, 4));
}

}  // namespace
