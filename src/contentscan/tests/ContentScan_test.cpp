// The content scan before a store over a table of sample files written by
// the test, the content checkers, the suffix list of the user interface and
// the user's texts.

#include "contentscan/ContentScan.h"
#include "contentscan/ContentCheckers.h"
#include "contentscan/KnownFileTypes.h"
#include "contentscan/tests/SuffixItems.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using std::string_literals::operator""s;

// ASCII lines, exactly `count` bytes.
std::string Lines(std::size_t count) {
    std::string text;
    for (int i = 0; text.size() < count; ++i)
        text += "line " + std::to_string(i) + " of a plain text\r\n";
    text.resize(count);
    return text;
}
std::string With(std::string text, std::size_t at, char byte) {
    text[at] = byte;
    return text;
}
std::string Noise(std::size_t count) {
    std::string out(count, '\0');
    unsigned seed = 5;
    for (char& c : out) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return out;
}

const std::string kBmp3 = "BM\x36\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x10\0\0\0"s + Noise(200);
const std::string kBmpOs2 = "BM\x36\0\0\0\0\0\0\0\x1A\0\0\0\x0C\0\0\0"s + Noise(200);
const std::string kTiffBig = "MM\0*\0\0\0\x08"s + Noise(100);
const std::string kTiffLittle = "II*\0\x08\0\0\0"s + Noise(100);
const std::string kGif = "GIF89a\x10\0\x10\0"s + Noise(100);
const std::string kPngCorrupted = "\x89PNG\0\0\0\0"s + Noise(100);
const std::string kLink = "[Morvane Link]\nVaultId=7\nSafeName=S1\nObjectName=o1\n";

// The user interface's suffix list for the test at hand.
struct FakeUI {
    std::vector<FileTypeSuffixItem> items;
    bool noList = false;  // a null list with count 1: none obtained
    int handedOut = 0;
    int handedBack = 0;
    void* lastContext = nullptr;
};
FakeUI g_ui;

FileTypeSuffixItem* GetSuffixes(void* context, void*, int* count) {
    g_ui.lastContext = context;
    if (g_ui.noList) {
        *count = 1;
        return nullptr;
    }
    *count = static_cast<int>(g_ui.items.size());
    if (g_ui.items.empty())
        return nullptr;
    ++g_ui.handedOut;
    auto* list = new FileTypeSuffixItem[g_ui.items.size()];
    std::copy(g_ui.items.begin(), g_ui.items.end(), list);
    return list;
}
void FreeSuffixes(void* list) {
    ++g_ui.handedBack;
    delete[] static_cast<FileTypeSuffixItem*>(list);
}

struct Scanned {
    std::uint32_t code;
    long long offset;
    int value;
};

class ContentScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/contentscan-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        folder_ = pattern;
        for (const char* ext : {"TXT", "LOG", ""})
            SetFileTypeChecker(ext, ascmagicDrv);
        SetFileTypeChecker("VQL", VQLScan);
        g_ui = FakeUI();
        const ContentScanUI ui{GetSuffixes, FreeSuffixes};
        SetContentScanUI(&ui);
    }
    void TearDown() override {
        for (const char* ext : {"TXT", "LOG", "", "VQL"})
            SetFileTypeChecker(ext, nullptr);
        SetContentScanUI(nullptr);
        EXPECT_EQ(g_ui.handedOut, g_ui.handedBack);
        std::filesystem::remove_all(folder_);
    }

    std::string Write(const std::string& name, const std::string& content) {
        const std::string path = folder_ + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    Scanned Scan(const std::string& name, const std::string& content, int kind,
                 long long fileOffset = -1, long long length = 0) {
        const std::string path = Write(name, content);
        Scanned s{0, -1, -1};
        s.code = ScanFileForStore(path.c_str(), nullptr, 0, kind, 0, &s.value, &s.offset, &g_ui,
                                  nullptr, fileOffset, length);
        return s;
    }

    std::string folder_;
};

TEST_F(ContentScanTest, SampleFiles) {
    struct Case {
        const char* name;
        std::string content;
        int kind;
        std::uint32_t code;
        long long offset;
        int value;
    } cases[] = {
        {"notes.txt", Lines(3000), 2, 0, -1, -1},
        {"notes.txt", With(Lines(6000), 5000, '\0'), 2, SCAN_CONTENT_MISMATCH, 5001, 0},
        {"notes.txt", Lines(3000) + "\x1A", 2, 0, -1, -1},
        {"notes.txt", Lines(1000) + "\x1A" + Lines(1000), 2, SCAN_CONTENT_MISMATCH, 1001, 0x1A},
        // Beyond the first 16 KiB the full-file check finds it.
        {"notes.txt", With(Lines(30000), 20000, '\x01'), 2, SCAN_CONTENT_MISMATCH, 20001, 1},
        {"notes.txt", Lines(20000) + "\x1A", 2, 0, -1, -1},
        {"notes.txt", "%PDF-1.4\n" + Lines(100), 2, SCAN_CONTENT_MISMATCH, -1, -1},
        {"page.txt", "<html><body>hi</body></html>\n", 2, SCAN_CONTENT_MISMATCH, -1, -1},
        {"song.txt", "ID3 tags are only text here\n", 2, 0, -1, -1},
        {"wide.txt", "\xFF\xFEh\0i\0\r\0\n\0"s, 2, 0, -1, -1},
        {"latin.log", "caf\xE9 cr\xE8me\n", 2, 0, -1, -1},
        {"utf8.LOG", "h\xC3\xA9llo\n", 3, 0, -1, -1},
        {"README", Lines(100), 2, 0, -1, -1},
        {"empty.txt", "", 2, 0, -1, -1},
        {"picture.bmp", kBmp3, 2, SCAN_TYPE_NOT_ALLOWED, -1, -1},
        {"picture.Bmp", kBmp3, 3, 0, -1, -1},
        {"picture.bmp", kBmpOs2, 3, SCAN_CONTENT_MISMATCH, -1, -1},
        {"scan.tif", kTiffBig, 3, 0, -1, -1},
        {"scan.TIFF", kTiffLittle, 3, 0, -1, -1},
        {"scan.tif", kGif, 3, SCAN_CONTENT_MISMATCH, -1, -1},
        {"anim.gif", kGif, 3, 0, -1, -1},
        {"anim.gif", kPngCorrupted, 3, SCAN_CONTENT_MISMATCH, -1, -1},
        {"report.doc", Noise(500), 3, 0, -1, -1},
        {"report.doc", Noise(500), 2, SCAN_TYPE_NOT_ALLOWED, -1, -1},
        {"tool.exe", Lines(10), 3, SCAN_TYPE_NOT_ALLOWED, -1, -1},
        {"link.vql", kLink, 2, 0, -1, -1},
        {"link.vql", kLink + "\n", 2, SCAN_CONTENT_MISMATCH, -1, -1},
        {"link.vql", "[Morvane Link]\nVaultId=7\nSafeName=S1\n", 2, SCAN_CONTENT_MISMATCH, -1, -1},
        {"link.vql", "[Link]\nVaultId=7\nSafeName=S1\nObjectName=o1\n", 2, SCAN_CONTENT_MISMATCH,
         -1, -1},
        {"anything.exe", Noise(10), 0, 0, -1, -1},
        {"notes.txt", Lines(10), 1, SCAN_KIND_NOT_SUPPORTED, -1, -1},
    };
    for (const Case& c : cases) {
        const Scanned s = Scan(c.name, c.content, c.kind);
        const std::string what = std::string(c.name) + " kind " + std::to_string(c.kind) + " of " +
                                 std::to_string(c.content.size()) + " bytes";
        EXPECT_EQ(c.code, s.code) << what;
        EXPECT_EQ(c.offset, s.offset) << what;
        EXPECT_EQ(c.value, s.value) << what;
        std::filesystem::remove(folder_ + "/" + c.name);
    }
}

TEST_F(ContentScanTest, MemoryContentAndRangesOfAFile) {
    const std::string bmp = Write("p.bmp", kBmp3);
    const auto* bytes = reinterpret_cast<const unsigned char*>(kBmp3.data());
    int value = -1;
    long long offset = -1;
    // A pattern needs the whole file.
    EXPECT_EQ(SCAN_PATTERN_NEEDS_WHOLE_FILE,
              ScanFileForStore(bmp.c_str(), bytes, kBmp3.size(), 3, 0, &value, &offset, nullptr,
                               nullptr, -1, 0));
    EXPECT_EQ(SCAN_PATTERN_NEEDS_WHOLE_FILE, ScanFileForStore(bmp.c_str(), nullptr, 0, 3, 0, &value,
                                                              &offset, nullptr, nullptr, 0, 100));
    // Text in memory: the name gives the type, the bytes are checked.
    const std::string text = With(Lines(4000), 2500, '\0');
    EXPECT_EQ(SCAN_CONTENT_MISMATCH,
              ScanFileForStore("in-memory.txt", reinterpret_cast<const unsigned char*>(text.data()),
                               text.size(), 2, 0, &value, &offset, nullptr, nullptr, -1, 0));
    EXPECT_EQ(2501, offset);
    EXPECT_EQ(0, value);
    // A range of a file: offsets count from the range's start.
    const std::string file = With(Lines(30000), 25020, '\x02');
    EXPECT_EQ(0, Scan("part.txt", file, 2, 25000, 20).code);
    const Scanned cut = Scan("part.txt", file, 2, 25000, 50);
    EXPECT_EQ(SCAN_CONTENT_MISMATCH, cut.code);
    EXPECT_EQ(21, cut.offset);
    EXPECT_EQ(2, cut.value);
    const Scanned wide = Scan("part.txt", file, 2, 100, 28000);
    EXPECT_EQ(SCAN_CONTENT_MISMATCH, wide.code);
    EXPECT_EQ(24921, wide.offset);
    // Files that are not there or cannot be positioned.
    EXPECT_EQ(SCAN_OPEN_FAILED, ScanFileForStore((folder_ + "/gone.txt").c_str(), nullptr, 0, 2, 0,
                                                 &value, &offset, nullptr, nullptr, -1, 0));
    EXPECT_EQ(SCAN_SEEK_FAILED, Scan("part.txt", file, 2, -5, 10).code);
    // Past the end there is nothing, which passes.
    EXPECT_EQ(0, Scan("part.txt", file, 2, 40000, 10).code);
}

TEST_F(ContentScanTest, TheFullFileCheckWalksSlices) {
    struct Case {
        std::string content;
        std::uint32_t code;
        long long offset;
    } cases[] = {
        {With(Lines(5000), 1999, '\x7F'), SCAN_CONTENT_MISMATCH, 2000},
        {With(Lines(5000), 2000, '\x7F'), SCAN_CONTENT_MISMATCH, 2001},
        {Lines(4000) + "\x1A", 0, -1},
        {Lines(4000) + "\0\0"s, SCAN_CONTENT_MISMATCH, 4001},
        {"", 0, -1},
    };
    for (const Case& c : cases) {
        int value = -1;
        long long offset = -1;
        EXPECT_EQ(c.code, ascmagicDrv("ignored", nullptr, 0,
                                      reinterpret_cast<const unsigned char*>(c.content.data()),
                                      c.content.size(), nullptr, &value, &offset, -1, 0))
            << c.offset;
        EXPECT_EQ(c.offset, offset);
    }
    int value = -1;
    long long offset = -1;
    EXPECT_EQ(SCAN_OPEN_FAILED, ascmagicDrv((folder_ + "/gone").c_str(), nullptr, 0, nullptr, 0,
                                            nullptr, &value, &offset, -1, 0));
    EXPECT_EQ(SCAN_CONTENT_MISMATCH, VQLScan((folder_ + "/gone").c_str(), nullptr, 0, nullptr, 0,
                                             nullptr, &value, &offset, -1, 0));
}

TEST_F(ContentScanTest, TheSuffixListOfTheUserInterface) {
    const std::string csv = "a,b\n1,2\n";
    // The built-in rows when the list is empty.
    EXPECT_EQ(0, Scan("a.log", Lines(10), 2).code);
    EXPECT_EQ(SCAN_TYPE_NOT_ALLOWED, Scan("a.csv", csv, 2).code);
    // Only the enabled types.
    g_ui.items = {Item("TXT", "", VQ_SUFFIX_ENABLE)};
    EXPECT_EQ(SCAN_TYPE_NOT_ALLOWED, Scan("a.log", Lines(10), 2).code);
    EXPECT_EQ(0, Scan("a.txt", Lines(10), 2).code);
    EXPECT_EQ(2, g_ui.handedBack);
    // An alias behaves as its type, checker included.
    g_ui.items = {Item("TXT", "CSV", VQ_SUFFIX_ALIAS)};
    EXPECT_EQ(0, Scan("a.csv", csv, 2).code);
    EXPECT_EQ(SCAN_CONTENT_MISMATCH, Scan("a.csv", With(csv, 3, '\0'), 2).code);
    EXPECT_EQ(&g_ui, g_ui.lastContext);
    EXPECT_EQ(1, IsFileTypeAllowed(2, "x.csv", nullptr, nullptr));
    EXPECT_EQ(0, IsFileTypeAllowed(2, "x.bmp", nullptr, nullptr));
    EXPECT_EQ(1, IsFileTypeAllowed(1, "x.bmp", nullptr, nullptr));
    // No list obtained.
    g_ui.noList = true;
    EXPECT_EQ(SCAN_NO_SUFFIX_LIST, Scan("a.txt", Lines(10), 2).code);
    EXPECT_EQ(0, IsFileTypeAllowed(2, "x.txt", nullptr, nullptr));
    EXPECT_EQ(0, Scan("a.txt", Lines(10), 0).code);
    // No user interface registered: as the default one, no list.
    g_ui.noList = false;
    SetContentScanUI(nullptr);
    EXPECT_EQ(SCAN_NO_SUFFIX_LIST, Scan("a.txt", Lines(10), 2).code);
}

TEST(FormatScanError, TheUsersTexts) {
    struct Case {
        std::uint32_t code;
        int store;
        int kind;
        int value;
        long long offset;
        const char* name;
        const char* text;
    } cases[] = {
        {SCAN_CONTENT_MISMATCH, 1, 2, 0, 5001, "notes.txt",
         "OWBCM069S Unable to store object notes.txt into a Text Only Safe.\nThe contents of the "
         "file do not match its type.\nBinary character found at offset 5001 in the file, "
         "character hex value is 0x0."},
        {SCAN_CONTENT_MISMATCH, 0, 2, -1, -1, "notes.txt",
         "OWBCM070S Cannot retrieve object notes.txt from the Text Only Safe.\nThe contents of "
         "the file do not match its type."},
        {SCAN_BINARY_CONTENT, 1, 2, 0x1A, 7, "n",
         "OWBCM069S Unable to store object n into a Text Only Safe.\n\nAn error occured while "
         "scanning the file.\nInternal code: 0x83040019\nBinary character found at offset 7 in "
         "the file, character hex value is 0x1A."},
        {SCAN_TYPE_NOT_ALLOWED, 1, 2, -1, -1, "a.bmp",
         "OWBCM069S Unable to store object a.bmp into a Text Only Safe.\nThis type of file is "
         "not allowed. Store this file in a regular Safe."},
        {SCAN_TYPE_NOT_ALLOWED, 0, 3, -1, -1, "a.bmp",
         "OWBCM070S Cannot retrieve object a.bmp from the Virus Free Safe.\nThis type of file is "
         "not allowed."},
        {SCAN_KIND_NOT_SUPPORTED, 1, 1, -1, -1, "x",
         "OWBCM069S Unable to store object x into a Virus Free Safe.Scanning Type requested is "
         "not supported on this operating system, Use Text Only scan."},
        {SCAN_OPEN_FAILED, 1, 2, -1, -1, "x",
         "OWBCM069S Unable to store object x into a Text Only Safe.\nOpen file has failed."},
        {SCAN_INVALID_MACRO_FORMAT, 1, 3, -1, -1, "x",
         "OWBCM069S Unable to store object x into a Virus Free Safe.\nThis file is an Office "
         "Document that contains an invalid macro format."},
        {SCAN_INVALID_OFFICE_FORMAT, 0, 3, -1, -1, "x",
         "OWBCM070S Cannot retrieve object x from the Virus Free Safe.\nThis file is an Office "
         "Document that contains an invalid format."},
        {SCAN_WRITE_FAILED, 1, 2, 5, 5, "x",
         "OWBCM069S Unable to store object x into a Text Only Safe.\nWrite file has failed."},
        {SCAN_PATTERN_NEEDS_WHOLE_FILE, 1, 2, -1, -1, "x",
         "OWBCM069S Unable to store object x into a Text Only Safe.\n\nAn error occured while "
         "scanning the file.\nInternal code: 0x8304001c"},
        {0x5, 1, 2, -1, -1, "x",
         "OWBCM069S Unable to store object x into a Text Only Safe.\n\nAn error occured while "
         "scanning the file.\nInternal code: 0x       5"},
    };
    for (const Case& c : cases) {
        char out[512];
        EXPECT_EQ(0, FormatScanError(c.code, c.store, c.kind, c.value, c.offset, out, sizeof out,
                                     c.name));
        EXPECT_STREQ(c.text, out);
    }
}

TEST(FormatScanError, LongNamesShortBuffersAndNoList) {
    std::string name;
    for (int i = 0; i < 100; ++i)
        name += static_cast<char>('A' + i % 26);
    char out[300];
    ASSERT_EQ(0, FormatScanError(SCAN_OPEN_FAILED, 1, 2, -1, -1, out, sizeof out, name.c_str()));
    EXPECT_EQ("OWBCM069S Unable to store object " + name.substr(0, 10) + "..." + name.substr(44) +
                  " into a Text Only Safe.\nOpen file has failed.",
              std::string(out));
    const std::string exactly69(69, 'n');
    ASSERT_EQ(0,
              FormatScanError(SCAN_OPEN_FAILED, 1, 2, -1, -1, out, sizeof out, exactly69.c_str()));
    EXPECT_NE(nullptr, std::strstr(out, exactly69.c_str()));

    char small[12];
    EXPECT_EQ(0, FormatScanError(SCAN_OPEN_FAILED, 1, 2, -1, -1, small, sizeof small, "x"));
    EXPECT_STREQ("OWBCM069S U", small);
    std::strcpy(out, "untouched");
    EXPECT_EQ(0, FormatScanError(SCAN_NO_SUFFIX_LIST, 1, 2, -1, -1, out, sizeof out, "x"));
    EXPECT_STREQ("untouched", out);
    EXPECT_EQ(1, FormatScanError(SCAN_OPEN_FAILED, 1, 2, -1, -1, nullptr, 0, "x"));
}

TEST(DescriptionPattern, TermsAndCombiners) {
    const char* tiff = "|~TIFF image data, big-endian=##~TIFF image data, little-endian=##";
    struct Case {
        const char* description;
        const char* pattern;
        bool matches;
    } cases[] = {
        {"~GIF image data", "&~GIF image data|##", true},
        {"~GIF image data, more", "&~GIF image data|##", true},
        {"~TIFF image data, big-endian", tiff, true},
        {"~TIFF image data, little-endian", tiff, true},
        {"~TIFF image data, big-endian and more", tiff, false},
        {"~PNG image data, CORRUPTED,", "&~PNG image data|##", false},
        {"~abc", "&~abc|##~b!##", true},
        {"~abc", "&~abc|##bc!##", false},
        {"~x", "|~a|##~x=##", true},
        {"~y", "|~a|##~x=##", false},
        {"~x", "", false},
        {"~x", "?~x=##", false},
        {"~x", "&", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.matches, DescriptionMatchesPattern(c.description, c.pattern))
            << c.description << " / " << c.pattern;
}

}  // namespace
