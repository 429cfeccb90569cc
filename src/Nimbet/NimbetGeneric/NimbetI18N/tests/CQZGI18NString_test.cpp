// Storage, the method frame, conversions, construction and assignment of the
// Unicode string. Expected bytes are written out by hand: ISO-8859-8 is the
// pinned operative code page (see the fixture).

#include <string.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Nimbet/NimbetGeneric/NimbetI18N/tests/CQZGI18NStringTestFixture.h"

namespace {
unsigned short const kAlef = 0x05D0;  // E0 in ISO-8859-8
}

class CQZGI18NStringFrameTest : public CQZGI18NStringTestBase {};

TEST_F(CQZGI18NStringFrameTest, BeforeStartOnlyConstructionClearAndDestructionWork) {
    // Takes the library back to its state before Init. The inner block then makes and destroys its
    // strings in that state, so destruction is covered as well.
    CQZGI18NString::Term();
    {
        CQZGI18NString s(0);
        EXPECT_NO_THROW(s.Clear());
        EXPECT_I18N_CODE(s.SetSpecifiedLength(4), "QZS8N001E");
        EXPECT_I18N_CODE(s.GetAscii(), "QZS8N001E");
        CQZGI18NString t(0);
        EXPECT_I18N_CODE(t = s, "QZS8N001E");
    }
    SQZGI18NGlobal settings;
    settings.m_strCodepageName = "ISO-8859-1";
    // Init can follow Term and make strings work again. The code page is ISO-8859-1 here, unlike
    // in the other tests; "ok" has the same bytes in both.
    CQZGI18NString::Init(settings);
    CQZGI18NString s(I18N_ENCODING_ASCII, "ok", 0);
    EXPECT_STREQ(s.GetUTF8(), "ok");
}

TEST_F(CQZGI18NStringFrameTest, WrongImplementationTypeIsRefusedByEveryOperation) {
    CQZGI18NString s(I18N_ENCODING_ASCII, "abc", 0);
    CQZGI18NString other(I18N_ENCODING_ASCII, "b", 0);
    // The lambdas hold references, so both rounds of the loop act on the same two strings.
    // Reading, changing, comparing and assigning are all covered, because each operation must make
    // the check for itself.
    std::vector<std::function<void()>> operations = {
        [&] { s.GetAscii(); },        [&] { s.GetUTF8(); },
        [&] { s.SetAscii("x", -2); }, [&] { s.Clear(); },
        [&] { s.GetLength(); },       [&] { s.Compare(other); },
        [&] { s.Find(other); },       [&] { s.Append(other); },
        [&] { s = other; },           [&] { s.SetSpecifiedLength(3); },
    };
    // 0 and an unknown type have separate codes, N005 and N002. Type 1 is the one the strings work
    // with.
    for (int type : {0, 7}) {
        CQZGI18NString::s_I18NGlobal.m_iImplementationType = type;
        for (auto& operation : operations) {
            EXPECT_I18N_CODE(operation(), type == 0 ? "QZS8N005E" : "QZS8N002E");
        }
    }
    // The setting is static and would outlast this test, and the read below needs the valid type
    // as well.
    CQZGI18NString::s_I18NGlobal.m_iImplementationType = 1;
    CQZGI18NString constructed(0);  // the constructor (mode) never checks
    // The refused SetAscii, Clear, Append and assignment must have stopped before touching the
    // value.
    EXPECT_STREQ(s.GetUTF8(), "abc");
}

TEST_F(CQZGI18NStringFrameTest, ModeOneAloneMakesADestructibleString) {
    EXPECT_TRUE(CQZGI18NString(1).IsDestructibleString());
    // The mode is compared with 1 exactly: 2 and -1 are not zero, yet they do not switch on
    // destructible storage.
    for (int mode : {0, 2, -1}) {
        EXPECT_FALSE(CQZGI18NString(mode).IsDestructibleString()) << mode;
    }
}

TEST_F(CQZGI18NStringFrameTest, SpecifiedLengthIsRecordedAndMinusTwoKeepsIt) {
    CQZGI18NString s(0);
    // -1 is the value of a string that was never given a length. -2 is an instruction to keep what
    // is there, so it is not stored by the setter.
    EXPECT_EQ(s.GetSpecifiedLength(), -1);
    s.SetSpecifiedLength(40);
    EXPECT_EQ(s.GetSpecifiedLength(), 40);
    s.SetSpecifiedLength(-2);
    EXPECT_EQ(s.GetSpecifiedLength(), 40);
}

TEST_F(CQZGI18NStringFrameTest, BogusValueIsRefusedUntilReplaced) {
    CQZGI18NString s(I18N_ENCODING_ASCII, "abc", 0);
    // From here reading is refused, and so is copying out, so the bad state cannot spread to
    // another string. Assigning a good value ends it.
    s.SetToBogus();
    EXPECT_I18N_CODE(s.IsEmpty(), "QZS8N204E");
    EXPECT_I18N_CODE(s.GetUTF8(), "QZS8N204E");
    CQZGI18NString copyTarget(0);
    EXPECT_I18N_CODE(copyTarget = s, "QZS8N204E");
    CQZGI18NString source(0);
    source.SetUChar(reinterpret_cast<unsigned short const*>(u"fresh"));
    s = source;
    EXPECT_STREQ(s.GetUTF8(), "fresh");
}

TEST_F(CQZGI18NStringFrameTest, DestructibleClearZeroFillsTheFormerStorage) {
    CQZGI18NString s(1);
    std::u16string const text = u"twenty units of text";
    ASSERT_EQ(text.size(), 20u);
    s.SetUChar(ConstLiteralInputExternalBuffer,
               reinterpret_cast<unsigned short const*>(text.data()), 20, -2);
    // Taken before Clear and read after it, so the test relies on Clear overwriting the units in
    // place while the storage stays allocated.
    unsigned short const* storage = s.GetIcuBuffer();
    ASSERT_NE(storage, nullptr);
    s.Clear();
    EXPECT_EQ(s.GetLength(), 0);
    // All 20 units are checked, not just the first: a zero in the first unit alone would make the
    // text look empty while the rest stayed in memory.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(storage[i], 0) << i;
    }
}

TEST_F(CQZGI18NStringFrameTest, WritersAndReadersOnOneStringNeverSeeAMixedValue) {
    CQZGI18NString s(I18N_ENCODING_ASCII, "aaaaaaaaaaaaaaaaaaaa", 0);
    std::thread writer([&] {
        for (int i = 0; i < 300; ++i) {
            // The two texts differ in both letter and length, so a reader that caught old units
            // with a new length, or the reverse, would see neither of them.
            s.SetAscii(i % 2 ? "aaaaaaaaaaaaaaaaaaaa" : "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", -2);
        }
    });
    int mixed = 0;
    for (int i = 0; i < 300; ++i) {
        // Reading goes through a private copy, because the pointer from GetUTF8 on the shared
        // string could be overtaken by the writer. The temporary lives until the std::string has
        // taken its text.
        std::string const seen = CQZGI18NString(s).GetUTF8();
        if (seen != "aaaaaaaaaaaaaaaaaaaa" && seen != "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb") {
            ++mixed;
        }
    }
    // The thread refers to the string on this stack, so it must end before the string goes away.
    writer.join();
    EXPECT_EQ(mixed, 0);
}

class CQZGI18NStringConversionTest : public CQZGI18NStringTestBase {};

TEST_F(CQZGI18NStringConversionTest, NeverSetStringReadsEmptyInEveryForm) {
    CQZGI18NString s;
    // A string without a value gives an empty text and not a null pointer, so callers may use the
    // result without a null test.
    EXPECT_STREQ(s.GetAscii(), "");
    EXPECT_STREQ(s.GetUTF8(), "");
    ASSERT_NE(s.GetUChar(), nullptr);
    EXPECT_EQ(s.GetUChar()[0], 0);
    EXPECT_TRUE(s.IsEmpty());
}

// Each row: the text set in one form, and its bytes in the other two forms.
struct FormRow {
    // Selects how the input is read. The rows use the two narrow forms, as the input is a char
    // string.
    enEncodingType setAs;
    char const* input;
    char const* ascii;  // ISO-8859-8 bytes
    char const* utf8;   // UTF-8 bytes
    // Holds no terminating zero; the test looks for it separately, one unit past the end.
    std::vector<unsigned short> utf16;
};

TEST_F(CQZGI18NStringConversionTest, EachFormReadsBackAsTheHandWrittenBytes) {
    // Several literals are split because "b" is a hex digit and would be drawn into the escape
    // before it. A character the code page lacks becomes one "?", also when it takes two UTF-16
    // units.
    std::vector<FormRow> const rows = {
        {I18N_ENCODING_ASCII,
         "\xE0\xE1"
         "b",
         "\xE0\xE1"
         "b",
         "\xD7\x90\xD7\x91"
         "b",
         {0x05D0, 0x05D1, 0x62}},
        {I18N_ENCODING_UTF8,
         "\xD7\x90\xD7\x91"
         "b",
         "\xE0\xE1"
         "b",
         "\xD7\x90\xD7\x91"
         "b",
         {0x05D0, 0x05D1, 0x62}},
        // e with acute accent and Greek capital omega are not in ISO-8859-8: "?".
        {I18N_ENCODING_UTF8,
         "caf\xC3\xA9=\xCE\xA9",
         "caf?=?",
         "caf\xC3\xA9=\xCE\xA9",
         {0x63, 0x61, 0x66, 0xE9, 0x3D, 0x03A9}},
        // A character outside the BMP: a surrogate pair, four UTF-8 bytes.
        {I18N_ENCODING_UTF8, "\xF0\x9F\x98\x80", "?", "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
    };
    for (FormRow const& row : rows) {
        CQZGI18NString s(row.setAs, row.input, 0);
        EXPECT_STREQ(s.GetAscii(), row.ascii) << row.utf8;
        EXPECT_STREQ(s.GetUTF8(), row.utf8) << row.utf8;
        // GetLength counts UTF-16 units, so U+1F600 has length 2 although it is one character.
        // ASSERT is needed because the loop below indexes the units by the expected size.
        ASSERT_EQ(s.GetLength(), static_cast<int>(row.utf16.size())) << row.utf8;
        unsigned short const* units = s.GetUChar();
        for (std::size_t i = 0; i < row.utf16.size(); ++i) {
            EXPECT_EQ(units[i], row.utf16[i]) << row.utf8 << " unit " << i;
        }
        EXPECT_EQ(units[row.utf16.size()], 0);
    }
}

TEST_F(CQZGI18NStringConversionTest, UTF16TextBecomesCodePageAndUTF8Bytes) {
    // Without a length argument the text runs to the zero unit. 0xE9 is missing from the code page
    // and becomes "?", while as UTF-8 it is C3 A9.
    unsigned short const units[] = {0x48, 0xE9, kAlef, 0};
    CQZGI18NString s(0);
    s.SetUChar(units);
    EXPECT_STREQ(s.GetAscii(), "H?\xE0");
    EXPECT_STREQ(s.GetUTF8(), "H\xC3\xA9\xD7\x90");
}

TEST_F(CQZGI18NStringConversionTest, InvalidUTF8IsKeptLenientlyAndRefusedStrictly) {
    CQZGI18NString s(0);
    s.SetUTF8(
        "a\xFF"
        "b",
        -2);
    // The read in the same form returns the stored bytes. The damage shows only once the text is
    // converted, as in the next read.
    EXPECT_STREQ(s.GetUTF8(),
                 "a\xFF"
                 "b");                  // the same bytes, no conversion
    EXPECT_STREQ(s.GetAscii(), "a?b");  // U+FFFD has no code-page byte

    CQZGI18NString t(0);
    t.SetUTF8("kept", -2);
    std::string message;
    try {
        // The last argument asks for the strict check. C3 opens a two-byte form that the text ends
        // without completing, so the text is refused before it replaces the old value.
        t.SetUTF8(ConstLiteralInputExternalBuffer, "x\xC3", -2, true);
    } catch (CQZGI18NBaseException const& e) {
        message = e.GetMessageCode() + " " + e.GetMessage();
    }
    EXPECT_EQ(message.rfind("QZS8N202E", 0), 0u) << message;
    EXPECT_NE(message.find("utf-8"), std::string::npos) << message;
    EXPECT_STREQ(t.GetUTF8(), "kept");  // a refused setter keeps the old value
}

TEST_F(CQZGI18NStringConversionTest, LengthOfNarrowSettersIsOnlyRecorded) {
    CQZGI18NString s(0);
    // The length does not cut the text: all 4 characters up to the zero byte are kept and the 2 is
    // merely recorded. A caller that wants 2 characters has to cut them itself.
    s.SetAscii("abcd", 2);
    EXPECT_STREQ(s.GetAscii(), "abcd");
    EXPECT_EQ(s.GetSpecifiedLength(), 2);
    s.SetAscii("xy", -2);
    EXPECT_EQ(s.GetSpecifiedLength(), 2);
}

TEST_F(CQZGI18NStringConversionTest, CallerBufferTooSmallIsTruncatedOrRefusedAndLeftEmpty) {
    // The earlier GetAscii leaves a code-page form in the string. The result must be the same
    // whether that form already exists or has to be made for this call.
    for (bool cachedBefore : {false, true}) {
        CQZGI18NString s(0);
        unsigned short const units[] = {'a', 'b', 'c', 'd', 'e', 'f', 0};
        s.SetUChar(units);
        if (cachedBefore) {
            s.GetAscii();
        }
        char buffer[4] = {'x', 'x', 'x', 'x'};
        EXPECT_EQ(s.GetAscii(buffer, 4, true), buffer);
        // The size includes the zero byte, so 4 bytes hold 3 characters and the terminator.
        EXPECT_EQ(std::string(buffer, 4), std::string("abc\0", 4));

        char small[4] = {'x', 'x', 'x', 'x'};
        std::string message;
        try {
            // Without truncation the call must fail, and the message gives the size offered, 4,
            // and the size needed, 6 characters plus a zero byte = 7.
            s.GetAscii(small, 4, false);
        } catch (CQZGI18NBaseException const& e) {
            message = e.GetMessageCode() + " " + e.GetMessage();
        }
        EXPECT_EQ(message.rfind("QZS8N102E", 0), 0u) << message;
        EXPECT_NE(message.find("[4]"), std::string::npos) << message;
        EXPECT_NE(message.find("length=7"), std::string::npos) << message;
        // The refused buffer is left as an empty text, so a caller that goes on reads neither old
        // bytes nor half a value.
        EXPECT_EQ(small[0], 0);
        // Neither cutting nor refusing may shorten the string's own value.
        EXPECT_STREQ(s.GetAscii(), "abcdef");
    }
}

TEST_F(CQZGI18NStringConversionTest, UTF8IntoCallerBufferNeedsRoomForTheTerminator) {
    CQZGI18NString s(I18N_ENCODING_ASCII, "abcdef", 0);
    // Six characters need 7 bytes. One byte short is the tightest case: the text would fit but its
    // terminator would not.
    char six[6];
    EXPECT_I18N_CODE(s.GetUTF8(six, 6), "QZS8N102E");
    char seven[7];
    EXPECT_STREQ(s.GetUTF8(seven, 7), "abcdef");
}

TEST_F(CQZGI18NStringConversionTest, BoundedCopiesCutAndZeroFill) {
    CQZGI18NString s(I18N_ENCODING_ASCII, "abcdef", 0);
    char four[4] = {'x', 'x', 'x', 'x'};
    // Unlike the getter without truncation, the bounded copy cuts silently, to 3 characters and a
    // zero byte here.
    s.CopyUTF8To(four, 4);
    EXPECT_EQ(std::string(four, 4), std::string("abc\0", 4));
    CQZGI18NString two(I18N_ENCODING_ASCII, "ab", 0);
    char padded[4] = {'x', 'x', 'x', 'x'};
    // Bytes beyond the text are zeroed up to the given size, so old contents of a fixed field do
    // not remain behind a shorter text.
    two.CopyAsciiTo(padded, 4);
    EXPECT_EQ(std::string(padded, 4), std::string("ab\0\0", 4));
    // Size 0 has no room even for the terminator and is refused.
    EXPECT_I18N_CODE(two.CopyAsciiTo(padded, 0), "QZS8N021E");
}

TEST_F(CQZGI18NStringConversionTest, UTF16WithAZeroUnitKeepsItsLength) {
    unsigned short const units[] = {'A', 0, 'B'};
    CQZGI18NString s(0);
    // With an explicit length a zero unit is ordinary data. The array has no terminator, so the 3
    // is the one thing that marks its end.
    s.SetUChar(ConstLiteralInputExternalBuffer, units, 3, -2);
    EXPECT_EQ(s.GetLength(), 3);
    EXPECT_EQ(s.GetAt(2), 'B');
    // -1 is no request to search for the terminator in this form of the setter; it is refused as a
    // wrong length.
    EXPECT_I18N_CODE(s.SetUChar(ConstLiteralInputExternalBuffer, units, -1, -2), "QZS8N022E");
}

TEST_F(CQZGI18NStringConversionTest, BufferKindsAreCheckedForTheirDirection) {
    CQZGI18NString s(I18N_ENCODING_ASCII, "keep", 0);
    // The buffer kind states a direction, and a setter refuses an output kind before using the
    // text, which is why "keep" is still there at the end.
    EXPECT_I18N_CODE(s.SetAscii(OneTimeOutputExternalBuffer, "x", -2), "QZS8N109E");
    EXPECT_I18N_CODE(s.GetAscii(ReadOnlyReusableExternalBuffer, nullptr, 0, false), "QZS8N110E");
    // With an output kind, a null buffer and size 0 are accepted, and the text comes back through
    // the returned pointer.
    EXPECT_STREQ(s.GetAscii(OneTimeOutputExternalBuffer, nullptr, 0, false), "keep");
    EXPECT_STREQ(s.GetUTF8(), "keep");
}

TEST_F(CQZGI18NStringConversionTest, ReusableFieldIsUsedInPlaceUntilTheNextChange) {
    // The string works in this array, so the array must live as long as that use lasts. Declared
    // first, it is destroyed after the string.
    char field[257] = "in place";
    CQZGI18NString s(0);
    s.SetAsciiReusable(field, 257);
    // Pointers are compared, not texts: equality proves that no copy was made.
    EXPECT_EQ(s.GetAscii(), field);
    s.SetAscii("changed", -2);
    // After the change the new text must no longer lie in the caller's array, so overwriting that
    // array has no effect on the string.
    strcpy(field, "scribbled");
    EXPECT_STREQ(s.GetAscii(), "changed");
}

TEST_F(CQZGI18NStringConversionTest, VaultEncodingSelectsTheSetterAndMustBeSet) {
    CQZGI18NString s(0);
    // The encoding is static and decides how SetInVaultEncoding reads its bytes: E0 as code page
    // and D7 90 as UTF-8 are the same letter.
    CQZGI18NString::SetVaultEncodingType(I18N_ENCODING_ASCII);
    s.SetInVaultEncoding("\xE0", -2);
    EXPECT_STREQ(s.GetUTF8(), "\xD7\x90");
    CQZGI18NString::SetVaultEncodingType(I18N_ENCODING_UTF8);
    s.SetInVaultEncoding("\xD7\x90", -2);
    EXPECT_STREQ(s.GetAscii(), "\xE0");
    EXPECT_I18N_CODE(CQZGI18NString::SetVaultEncodingType(I18N_ENCODING_VAULT), "QZS8N003E");
    // Written directly to reach the unset state, in which the setter has no encoding to choose and
    // refuses.
    CQZGI18NString::s_VaultEncodingType = I18N_ENCODING_NOT_SET;
    EXPECT_I18N_CODE(s.SetInVaultEncoding("x", -2), "QZS8N004E");
    // Restored because the static setting is shared with the tests that follow.
    CQZGI18NString::SetVaultEncodingType(I18N_ENCODING_UTF8);
}

TEST_F(CQZGI18NStringConversionTest, WildcardsAreStarsAndQuestionMarks) {
    struct {
        char const* text;
        bool wild;
    } const rows[] = {{"", false}, {"plain", false}, {"a*", true}, {"?b", true}, {"x?y*z", true}};
    for (auto const& row : rows) {
        EXPECT_EQ(U8(row.text).ContainsWildcards(), row.wild) << row.text;
    }
}

TEST_F(CQZGI18NStringConversionTest, RefusedSetterKeepsThePreviousValue) {
    CQZGI18NString s(0);
    s.SetAscii("abc", -2);  // held only in the code-page buffer so far
    // The null pointer has to be noticed before the waiting code-page text is dropped, as no other
    // form of the value exists yet.
    EXPECT_I18N_CODE(s.SetAscii(nullptr, -2), "QZS8N021E");
    EXPECT_STREQ(s.GetUTF8(), "abc");
}

class CQZGI18NStringConstructionTest : public CQZGI18NStringTestBase {};

TEST_F(CQZGI18NStringConstructionTest, TextConstructorsRefuseWrongTypesAndLengths) {
    unsigned short const units[] = {'a', 0};
    // UTF-16 text needs the constructor with a length and narrow text the one without. Each
    // mixture has its own code, N022 and N034.
    EXPECT_I18N_CODE(CQZGI18NString(I18N_ENCODING_UTF16, "a", 0), "QZS8N022E");
    EXPECT_I18N_CODE(CQZGI18NString(I18N_ENCODING_ASCII, "a", 1, 0), "QZS8N034E");
    std::string message;
    try {
        CQZGI18NString(static_cast<enEncodingType>(9), "a", 0);
    } catch (CQZGI18NBaseException const& e) {
        message = e.GetMessage();
    }
    EXPECT_NE(message.find("Unicode wrong encoding type (9)."), std::string::npos) << message;
    EXPECT_I18N_CODE(CQZGI18NString(I18N_ENCODING_ASCII, nullptr, 0), "QZS8N021E");
    // The length counts UTF-16 units and not bytes: 1 covers the whole letter, although the text
    // is passed as a char pointer.
    CQZGI18NString fromUnits(I18N_ENCODING_UTF16, reinterpret_cast<char const*>(units), 1, 0);
    EXPECT_STREQ(fromUnits.GetUTF8(), "a");
}

TEST_F(CQZGI18NStringConstructionTest, SpecifiedLengthOfTextConstructorsAndSetters) {
    CQZGI18NString constructed(I18N_ENCODING_ASCII, "abc", 0);
    // The constructor reports -2, while SetAscii with -2 keeps the initial -1. Code that asks
    // whether a length was given must expect both values.
    EXPECT_EQ(constructed.GetSpecifiedLength(), -2);
    CQZGI18NString set(0);
    set.SetAscii("abc", -2);
    EXPECT_EQ(set.GetSpecifiedLength(), -1);
}

TEST_F(CQZGI18NStringConstructionTest, CopyOfAUTF8ValueTakesTheUTF8FormWithoutConversion) {
    CQZGI18NString source(0);
    source.SetUTF8("\xC3\xA9t\xC3\xA9", -2);
    CQZGI18NString copy(source);
    // The copy's last written buffer is its own UTF-8 buffer, which shows that the text was taken
    // over in that form and UTF-16 was not built first.
    EXPECT_EQ(copy.GetLastWrittenBuffer(), copy.GetUTF8Buffer());
    EXPECT_EQ(copy.GetSpecifiedLength(), -1);
    EXPECT_STREQ(copy.GetUTF8(), "\xC3\xA9t\xC3\xA9");
}

TEST_F(CQZGI18NStringConstructionTest, AssignmentThroughUTF16TakesTheSpecifiedLength) {
    unsigned short const units[] = {'x', 'y', 0};
    CQZGI18NString source(0);
    // Passes 2 units of text and a specified length of 12, two separate numbers; the assignment
    // has to carry over the second as well.
    source.SetUChar(ConstLiteralInputExternalBuffer, units, 2, 12);
    CQZGI18NString target(I18N_ENCODING_ASCII, "old", 0);
    target = source;
    EXPECT_EQ(target.GetSpecifiedLength(), 12);
    EXPECT_TRUE(target.IsIcuStringCurrent());
    // No narrow text may stay waiting in the target. A leftover "old" would otherwise count as
    // newer than the assigned UTF-16 value.
    EXPECT_EQ(target.GetLastWrittenBuffer(), nullptr);
    EXPECT_STREQ(target.GetUTF8(), "xy");
    CQZGI18NString& self = target;
    // Self-assignment must return the same object and keep its text. Clearing the target before
    // reading the source would lose it.
    EXPECT_EQ(&(target = self), &target);
    EXPECT_STREQ(target.GetUTF8(), "xy");
}

TEST_F(CQZGI18NStringConstructionTest, CopiesOfADestructibleStringStayDestructible) {
    CQZGI18NString secret(I18N_ENCODING_ASCII, "s3cret", 1);
    EXPECT_TRUE(CQZGI18NString(secret).IsDestructibleString());
    // Mode 0 in the copy does not switch the property off, and results of + and Mid inherit it.
    // Otherwise a derived string would hold part of the secret in storage that is not overwritten
    // on Clear.
    EXPECT_TRUE(CQZGI18NString(secret, 0).IsDestructibleString());
    EXPECT_TRUE((secret + U8("!")).IsDestructibleString());
    EXPECT_TRUE(secret.Mid(1).IsDestructibleString());
    EXPECT_FALSE(CQZGI18NString(U8("plain")).IsDestructibleString());
}

TEST_F(CQZGI18NStringConstructionTest, CrossAssignmentFromTwoThreadsDoesNotDeadlock) {
    CQZGI18NString a(I18N_ENCODING_ASCII, "first", 0);
    CQZGI18NString b(I18N_ENCODING_ASCII, "second", 0);
    // Both threads need both strings, in opposite order. If each held its target while waiting for
    // its source, neither could go on, and the test would hang in join instead of failing a check.
    std::thread left([&] {
        for (int i = 0; i < 2000; ++i) {
            a = b;
        }
    });
    std::thread right([&] {
        for (int i = 0; i < 2000; ++i) {
            b = a;
        }
    });
    left.join();
    right.join();
    std::string const value = a.GetUTF8();
    // Which text wins depends on timing, but a mixture of the two is not allowed.
    EXPECT_TRUE(value == "first" || value == "second");
}

TEST_F(CQZGI18NStringFrameTest, AnEditRacingAWriteNeitherLosesItNorBreaksTheString) {
    // The writer's text waits in an assist buffer until it is read. An edit
    // that finds nothing to change, or that builds on the value, must work on
    // that text: dropping the waiting buffer without replacing it would make
    // every later read fail, and building on the older value would lose the
    // write.
    static char const* const kTexts[] = {"aaaaaaaaaaaa", "bbbbbbbbbbbbbbbbbb"};
    // Starts with one of the writer's texts, so the final check holds even if the writer has not
    // run yet.
    CQZGI18NString s(I18N_ENCODING_UTF8, kTexts[0], 0);
    CQZGI18NString const absent = U8("zz");
    CQZGI18NString const x = U8("x");
    CQZGI18NString const empty = U8("");
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::thread writer([&] {
        for (int i = 0; !stop; ++i) {
            s.SetUTF8(kTexts[i % 2], -2);
        }
    });
    for (int i = 0; i < 3000; ++i) {
        try {
            // None of the three edits alters either text: 1000 is beyond their length, "zz" occurs
            // in neither, and the appended text is empty. The writer is thus the sole source of
            // change, and any other final value is an error.
            s.Shorten(1000);
            s.Replace(absent, x);
            s.Append(empty);
        } catch (CQZGI18NBaseException const&) {
            // Counted rather than allowed to leave the test, since destroying a thread that was
            // not joined would end the whole program.
            ++failures;
        }
    }
    stop = true;
    // The final read comes after the join, so it shows the lasting state of the string and not a
    // passing one.
    writer.join();
    std::string seen;
    EXPECT_I18N_CODE(seen = s.GetUTF8(), "<none>");
    EXPECT_TRUE(seen == kTexts[0] || seen == kTexts[1]) << seen;
    EXPECT_EQ(failures.load(), 0);
}
