// The one checker of UTF-8: what stands at a byte (a whole character, the
// longest start of one, one the end cuts short), the character's value, and
// the bytes from F5 up that no UTF-8 text holds. Expected values written out
// by hand from the forms of UTF-8.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Utf8Lead.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8Lead, TheCheckerSaysWhatStandsAtEachByte) {
    struct Case {
        char const* what;
        std::string bytes;
        std::size_t length;
        std::size_t start;
        bool cut;
    } const cases[] = {
        {"ASCII", "a", 1, 1, false},
        {"two bytes", "\xC3\xA9", 2, 2, false},
        {"three bytes", "\xE2\x82\xAC", 3, 3, false},
        {"four bytes", "\xF0\x9F\x98\x80", 4, 4, false},
        {"the last character", "\xF4\x8F\xBF\xBF", 4, 4, false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0, 1, false},
        {"a continuation byte alone", "\x80", 0, 1, false},
        {"an overlong lead", "\xC1\xBF", 0, 1, false},
        {"an overlong three-byte form", "\xE0\x80\xAF", 0, 1, false},
        {"a surrogate", "\xED\xA0\x80", 0, 1, false},
        {"a lead byte from F5 up", "\xF5\x80\x80\x80", 0, 1, false},
        {"a start broken by ASCII", "\xE2\x82x", 0, 2, false},
        {"a start the end cuts short", "\xE2\x82", 0, 2, true},
        {"a lead the end cuts short", "\xF0", 0, 1, true},
        {"only the first character counts", "\xC3\xA9\xFF", 2, 2, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Utf8At const at = Utf8CharAt(c.bytes.data(), c.bytes.data() + c.bytes.size());
        EXPECT_EQ(c.length, at.length);
        EXPECT_EQ(c.start, at.start);
        EXPECT_EQ(c.cut, at.cut);
    }
}

TEST(Utf8Lead, CharactersTextsAndTheBytesFromF5Up) {
    EXPECT_EQ(U'a', Utf8CodeOf("a", 1));
    EXPECT_EQ(U'\u00E9', Utf8CodeOf("\xC3\xA9", 2));
    EXPECT_EQ(U'\u20AC', Utf8CodeOf("\xE2\x82\xAC", 3));
    EXPECT_EQ(U'\U0001F600', Utf8CodeOf("\xF0\x9F\x98\x80", 4));

    std::string const good = "caf\xC3\xA9 \xF0\x9F\x98\x80";
    EXPECT_TRUE(Utf8IsWellFormed(good.data(), good.size()));
    EXPECT_TRUE(Utf8IsWellFormed("", 0));
    EXPECT_FALSE(Utf8IsWellFormed("caf\xE9", 4));
    EXPECT_FALSE(Utf8IsWellFormed(good.data(), good.size() - 1));  // cut short

    EXPECT_FALSE(Utf8HoldsByteFromF5(good.data(), good.size()));
    for (int byte = 0xF5; byte <= 0xFF; ++byte) {
        std::string const text = "<a>" + std::string(1, static_cast<char>(byte)) + "</a>";
        EXPECT_TRUE(Utf8HoldsByteFromF5(text.data(), text.size())) << byte;
    }
}

}  // namespace
