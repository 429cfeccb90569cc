/*
 * Tests a version record that holds the same version as text, as four 16-bit parts and as a packed
 * number, and the functions that convert between these forms. Parsing is lenient and cuts or
 * zeroes what it cannot use, while IsValidVersionText is strict. The file tests write small
 * binaries to a temporary path and let GetFileVersion find the marked, zero-terminated run that
 * carries a version.
 */
#include "Owbglbl/BinVersionInfoText.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {
struct ParseCase {
    const char* text;
    std::uint16_t parts[4];
};

// Empty pieces are skipped, so "7..10" reads as 7.10, but a piece that is not a number keeps its
// place as 0, so "7.x.3.1" still has 3 as its third part. Values keep their low 16 bits: 70000 -
// 65536 = 4464. A fifth piece is ignored.
TEST(BinVersionInfoTextParse, PartsFromText) {
    const ParseCase cases[] = {
        {"7.10.3.12", {7, 10, 3, 12}},
        {"7.10", {7, 10, 0, 0}},
        {"7..10", {7, 10, 0, 0}},
        {"7.x.3.1", {7, 0, 3, 1}},
        {"7.-2.3.1", {7, 0, 3, 1}},
        {"7.70000.0.0", {7, 4464, 0, 0}},
        {"", {0, 0, 0, 0}},
        {"1.2.3.4.5", {1, 2, 3, 4}},
        {"7.3a.1.1", {7, 0, 1, 1}},
        {".5", {5, 0, 0, 0}},
        {"65535.1.1.1", {0xFFFF, 1, 1, 1}},
        {"99999999999999999999.1", {0, 1, 0, 0}},  // out of range reads as 0, not as a wildcard
    };
    for (const ParseCase& c : cases) {
        BinVersionInfoText r{};
        EXPECT_EQ(&r, BinVersionInfoTextFromText(&r, c.text));
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(c.parts[i], r.version.parts[i]) << c.text << " part " << i;
    }
}

TEST(BinVersionInfoTextParse, LongTextsAreCut) {
    BinVersionInfoText r{};
    const std::string thirty = "1.2.3.4444444444444444444444";  // 28 characters
    // The text passed has 30 characters and 22 are kept: "1.2.3." and sixteen fours, which is the
    // number reduced modulo 65536 below.
    BinVersionInfoTextFromText(&r, (thirty + "55").c_str());
    EXPECT_EQ(thirty.substr(0, 22), std::string(r.text));
    EXPECT_EQ(3, r.version.parts[2]);
    EXPECT_EQ(4444444444444444 % 65536, r.version.parts[3]) << "the cut piece, its low 16 bits";

    // 23 characters is the longest text four 16-bit parts can make (4 * 5 digits and 3 dots), and
    // it must survive uncut although longer texts shrink to 22.
    const std::string exact = "65535.65535.65535.65535";
    ASSERT_EQ(23u, exact.size());
    BinVersionInfoTextFromText(&r, exact.c_str());
    EXPECT_EQ(exact, std::string(r.text));
    EXPECT_EQ(0xFFFF, r.version.parts[3]);

    BinVersionInfoTextFromText(&r, "1.2.3.4444444444444444445");  // 25 characters, cut to 22
    EXPECT_EQ(1, r.version.parts[0]);
    EXPECT_EQ(3, r.version.parts[2]);
}

TEST(BinVersionInfoTextWrite, FromParts) {
    BinVersionInfoText r{};
    BinVersionInfoTextFromParts(&r, 65535, 65535, 65535, 65535);
    EXPECT_STREQ("65535.65535.65535.65535", r.text);
    BinVersionInfoTextFromParts(&r, 7, 10, 0, 1);
    EXPECT_STREQ("7.10.0.1", r.text);
    EXPECT_STREQ("7.10.0.1", BinVersionInfoToString(&r));
}

TEST(BinVersionInfoTextCompact, RowsByHand) {
    BinVersionInfoText r{};
    BinVersionInfoTextFromParts(&r, 7, 10, 414, 5);
    BinVersionInfoTextToCompact(&r, 0);
    // Row 0 packs the major part from bit 28, the minor from bit 20, the patch from bit 6 and the
    // build into the low 6 bits.
    const std::uint64_t row0 = (7u << 28) | (10u << 20) | (414u << 6) | 5u;
    EXPECT_EQ(row0, r.compact);
    BINVERSIONINFO before = r.version;
    // With the parts cleared, equality with the saved copy proves that unpacking refills the parts
    // as well as the text.
    BinVersionInfoClear(&r.version);
    EXPECT_STREQ("7.10.414.5", BinVersionInfoTextCompactToText(&r, 0));
    EXPECT_EQ(1, BinVersionIsEqual(&before, &r.version));

    BinVersionInfoTextToCompact(&r, 1);
    // Row 1 gives the patch all the low bits and has no room for the build, so build 5 comes back
    // as 0.
    const std::uint64_t row1 = (7u << 28) | (10u << 20) | 414u;
    EXPECT_EQ(row1, r.compact);
    EXPECT_STREQ("7.10.414.0", BinVersionInfoTextCompactToText(&r, 1));

    // Parts wider than their field keep their low bits.
    BinVersionInfoTextFromParts(&r, 17, 300, 0x7FFF, 65);
    // The masks give 17 & 15 = 1, 300 & 255 = 44, 0x7FFF & 0x3FFF = 16383 and 65 & 63 = 1.
    BinVersionInfoTextToCompact(&r, 0);
    EXPECT_STREQ("1.44.16383.1", BinVersionInfoTextCompactToText(&r, 0));

    BinVersionInfoTextSetCompact(&r, row1);
    BinVersionInfoTextFromCompact(&r, 5);  // no such row: unchanged
    EXPECT_STREQ("1.44.16383.1", r.text);
    BinVersionInfoTextSetText(&r, "9.80.3.2");
    // Parses the stored text first and then packs it by row 1, which drops the build 2.
    BinVersionInfoTextParseToCompact(&r, 1);
    EXPECT_EQ((9u << 28) | (80u << 20) | 3u, r.compact);
}

// The result is 0 for a valid text, 8 for a malformed one and 1 for null. Four parts of one to
// five digits are required, and a single newline may follow; a space or further text may not.
// "7..3.12" fails here although the parser accepts such texts.
TEST(BinVersionInfoTextValid, VersionTexts) {
    EXPECT_EQ(0, IsValidVersionText("7.10.3.12"));
    EXPECT_EQ(0, IsValidVersionText("7.10.3.12\n"));
    EXPECT_EQ(0, IsValidVersionText("12345.12345.12345.1234"));
    EXPECT_EQ(8, IsValidVersionText("7.10.3"));
    EXPECT_EQ(8, IsValidVersionText("7.10.3.12.1"));
    EXPECT_EQ(8, IsValidVersionText("7.10.123456.1"));
    EXPECT_EQ(8, IsValidVersionText("7..3.12"));
    EXPECT_EQ(8, IsValidVersionText("7.10.3.12 "));
    EXPECT_EQ(8, IsValidVersionText("7.10.3.12\nx"));
    EXPECT_EQ(8, IsValidVersionText("00001.00001.00001.000001"));
    EXPECT_EQ(8, IsValidVersionText("0000001.1.1.1111111111111"));  // 25 characters
    EXPECT_EQ(8, IsValidVersionText(""));
    EXPECT_EQ(1, IsValidVersionText(nullptr));
}

class BinVersionInfoTextFile : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array is needed, because mkstemp replaces the X characters in place with the
        // name it chose.
        char tmpl[] = "/tmp/fileversionXXXXXX";
        const int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        ::close(fd);
        path_ = tmpl;
    }
    void TearDown() override { ::unlink(path_.c_str()); }
    // Opening truncates the file, so a test can call this repeatedly. The temporary stream is
    // closed at the end of the statement, which puts the bytes in the file before GetFileVersion
    // reads it.
    void Write(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
    std::string path_;
};

TEST_F(BinVersionInfoTextFile, ReadsTheMarkedRun) {
    // The explicit length of 8 keeps the zero bytes, at which the string would otherwise end. The
    // literal is split because E and F are hexadecimal digits and would be taken into the \x7F
    // escape.
    const std::string binary(
        "\x7F"
        "ELF\x01\x00\x00\xFF",
        8);
    Write(binary + "abc" + std::string(1, '\0') + "Build-VQV-7.10.3.12" + std::string(1, '\0') +
          "VQV-x-9.9.9.9");
    BinVersionInfoText r{};
    ASSERT_EQ(&r, GetFileVersion(path_.c_str(), &r));
    EXPECT_STREQ("7.10.3.12", r.text);
    EXPECT_EQ(12, r.version.parts[3]);
}

TEST_F(BinVersionInfoTextFile, MarkerAfterAPartialMatchAndAcrossChunks) {
    // "vqvqv-" holds the marker at its third character; the run starts just
    // before a 64 KiB boundary.
    std::string bytes(65530, '\0');
    // The run starts at offset 65530, so the boundary at 65536 falls inside the marker, between
    // 'q' and 'v'. After "vqV" the expected hyphen is missing, and the search must go on from that
    // V instead of skipping it. The mixed case must not matter.
    bytes += "x-vqVqv-1.2.3.4";
    Write(bytes);
    BinVersionInfoText r{};
    ASSERT_NE(nullptr, GetFileVersion(path_.c_str(), &r));
    EXPECT_STREQ("1.2.3.4", r.text);
}

TEST_F(BinVersionInfoTextFile, NoVersion) {
    BinVersionInfoText r{};
    Write(std::string("tool-vqv") + '\0' + "more-vqv-" + '\0');
    EXPECT_EQ(nullptr, GetFileVersion(path_.c_str(), &r))
        << "first marked run has no text after it";
    Write(std::string("VQV-7.10.3.12"));
    EXPECT_EQ(nullptr, GetFileVersion(path_.c_str(), &r)) << "no second hyphen";
    // The first marked run has only three parts; the search must not move on to the complete
    // version behind it.
    Write(std::string("Build-VQV-7.10.3") + '\0' + "Build-VQV-7.10.3.12");
    EXPECT_EQ(nullptr, GetFileVersion(path_.c_str(), &r)) << "the first marked run decides";
    Write("nothing marked here");
    EXPECT_EQ(nullptr, GetFileVersion(path_.c_str(), &r));
    EXPECT_EQ(nullptr, GetFileVersion((path_ + ".missing").c_str(), &r));
}
}  // namespace
