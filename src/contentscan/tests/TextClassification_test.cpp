// The text classes and the encodings a buffer is taken for, with the byte
// that makes a buffer not text.

#include "contentscan/TextClassification.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    const char* what;
    std::string bytes;
    bool atEnd;
    TextEncoding encoding;
    std::size_t offendingIndex = 0;  // for None
    int offendingValue = 0;
};

TEST(TextClassification, EncodingsInTheirOrder) {
    using std::string_literals::operator""s;
    const Case cases[] = {
        {"ASCII with controls of class text", "tab\tbell\a esc\x1b ff\f nel\x85\r\n", false,
         TextEncoding::Ascii},
        {"empty", "", false, TextEncoding::Ascii},
        {"UTF-8", "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80", false, TextEncoding::Utf8},
        {"UTF-8 cut after a complete sequence", "\xC3\xA9 \xE2\x82", false, TextEncoding::Utf8},
        {"UTF-8 cut without a complete one: extended", "abc \xE2\x82", false,
         TextEncoding::ExtendedAscii},
        {"UTF-16 little-endian", "\xFF\xFEh\0i\0"s, false, TextEncoding::Utf16LittleEndian},
        {"UTF-16 big-endian", "\xFE\xFF\0h\0i"s, false, TextEncoding::Utf16BigEndian},
        {"UTF-16 with U+FFFE: ISO", "\xFF\xFE\xFE\xFF", false, TextEncoding::Iso8859},
        {"UTF-16 with a control", "\xFF\xFEh\0\x01\0"s, false, TextEncoding::None, 3, 0},
        {"ISO-8859", "caf\xE9 cr\xE8me", false, TextEncoding::Iso8859},
        {"extended ASCII", "x\x80y\x9F", false, TextEncoding::ExtendedAscii},
        {"EBCDIC: Hello and NEL", "\xC8\x85\x93\x93\x96\x15", false, TextEncoding::Ebcdic},
        {"international EBCDIC", "\xC8\x41\x15", false, TextEncoding::InternationalEbcdic},
        {"a zero byte", "ab\0cd"s, false, TextEncoding::None, 2, 0},
        {"DEL", "ab\x7F\0"s, false, TextEncoding::None, 2, 0x7F},
        {"DOS end at the end of the file", "text\r\n\x1A", true, TextEncoding::Ascii},
        {"DOS end, the file goes on", "text\r\n\x1A", false, TextEncoding::None, 6, 0x1A},
        {"DOS end inside", "te\x1Axt", true, TextEncoding::None, 2, 0x1A},
        {"DOS end after UTF-8", "\xC3\xA9\x1A", true, TextEncoding::Utf8},
    };
    for (const Case& c : cases) {
        std::size_t index = 999;
        int value = 999;
        EXPECT_EQ(c.encoding, ClassifyText(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                           c.bytes.size(), c.atEnd, &index, &value))
            << c.what;
        if (c.encoding == TextEncoding::None) {
            EXPECT_EQ(c.offendingIndex, index) << c.what;
            EXPECT_EQ(c.offendingValue, value) << c.what;
        } else {
            EXPECT_EQ(999u, index) << c.what;
        }
    }
}

TEST(TextClassification, EveryByteValueHasItsClass) {
    // A byte alone is ASCII text exactly when it is of class text.
    for (int b = 0; b < 256; ++b) {
        const unsigned char byte = static_cast<unsigned char>(b);
        const bool text = (b >= 0x07 && b <= 0x0A) || b == 0x0C || b == 0x0D || b == 0x1B ||
                          (b >= 0x20 && b <= 0x7E) || b == 0x85;
        const bool never = !text && b < 0xA0 && !(b >= 0x80 && b <= 0x9F);
        const TextEncoding e = ClassifyText(&byte, 1, false, nullptr, nullptr);
        if (text)
            EXPECT_EQ(TextEncoding::Ascii, e) << b;
        else if (b >= 0xA0)
            EXPECT_EQ(TextEncoding::Iso8859, e) << b;
        else if (!never)
            EXPECT_EQ(TextEncoding::ExtendedAscii, e) << b;
        else
            EXPECT_TRUE(e == TextEncoding::None || e == TextEncoding::Ebcdic ||
                        e == TextEncoding::InternationalEbcdic)
                << b;
    }
}

}  // namespace
