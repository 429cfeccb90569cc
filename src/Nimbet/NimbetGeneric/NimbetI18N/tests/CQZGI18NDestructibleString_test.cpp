// The destructible Unicode string: narrow copy, concatenation and split
// through wiped copies, and the wipe of every buffer that held the secret.

#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/tests/CQZGI18NStringTestFixture.h"

namespace {
// Checks that copies, joined strings and split pieces stay destructible, and that wiping zeroes
// the memory the text was in. AllZero reads raw bytes through pointers taken before the wipe, so
// that test depends on Wipe clearing the arrays without freeing them. The strings are built from
// UTF-8, ASCII or plain strings and mostly compared in UTF-8, which forces a conversion on the
// way. The last test changes a global setting shared with other tests and has to put it back.
bool AllZero(void const* area, size_t bytes) {
    auto const* p = static_cast<unsigned char const*>(area);
    for (size_t i = 0; i < bytes; ++i) {
        if (p[i] != 0)
            return false;
    }
    return true;
}
}  // namespace

class CQZGI18NDestructibleStringTest : public CQZGI18NStringTestBase {};

TEST_F(CQZGI18NDestructibleStringTest, NarrowCopyLivesUntilTheNextChange) {
    CQZGI18NDestructibleString s;
    EXPECT_EQ(s.GetNarrowCopy(), nullptr);
    // The single byte E0 becomes U+05D0, which UTF-8 writes as the two bytes D7 90 checked below.
    s.SetAscii("p\xE0ss", -2);
    // Set after the text, because a new value drops the narrow copy, as the SetUTF8 call further
    // down shows.
    s.SetNarrowCopy("p\xE0ss");
    EXPECT_STREQ(s.GetNarrowCopy(), "p\xE0ss");
    EXPECT_STREQ(s.GetUTF8(), "p\xD7\x90ss");
    // Copying a destructible string takes the narrow copy along; building one from a plain string
    // leaves it null.
    CQZGI18NDestructibleString copy(s);
    EXPECT_STREQ(copy.GetNarrowCopy(), "p\xE0ss");
    CQZGI18NDestructibleString fromPlain(U8("plain"));
    EXPECT_EQ(fromPlain.GetNarrowCopy(), nullptr);
    s.SetUTF8("other", -2);
    EXPECT_EQ(s.GetNarrowCopy(), nullptr);
    EXPECT_TRUE(s.GetText().IsDestructibleString());
    EXPECT_TRUE(copy.GetText().IsDestructibleString());
    EXPECT_TRUE(fromPlain.GetText().IsDestructibleString());
}

TEST_F(CQZGI18NDestructibleStringTest, ConcatenationAndRepetition) {
    CQZGI18NDestructibleString ab(I18N_ENCODING_UTF8, "ab");
    ab += CQZGI18NDestructibleString(I18N_ENCODING_UTF8, "cd");
    EXPECT_STREQ(ab.GetUTF8(), "abcd");
    CQZGI18NDestructibleString x(I18N_ENCODING_UTF8, "x");
    x.AppendRepeated(U8("ab"), 3);
    EXPECT_STREQ(x.GetUTF8(), "xababab");
    CQZGI18NDestructibleString y(I18N_ENCODING_UTF8, "y");
    // A count of zero must leave the text as it was.
    y.AppendRepeated(U8("ab"), 0);
    EXPECT_STREQ(y.GetUTF8(), "y");
    CQZGI18NDestructibleString joined = ab + x;
    EXPECT_STREQ(joined.GetUTF8(), "abcdxababab");
    EXPECT_TRUE(joined.GetText().IsDestructibleString());
    // Index 4 is one past the end of "abcd", and 0xFFFF is the answer for no unit there. It also
    // shows that the + above did not lengthen ab.
    EXPECT_EQ(ab.GetAt(4), 0xFFFF);
}

TEST_F(CQZGI18NDestructibleStringTest, SplitGivesDestructiblePieces) {
    std::vector<CQZGI18NDestructibleString> pieces;
    // With false the empty piece between the two commas is dropped, so two remain; the call with
    // true below keeps it.
    CQZGI18NDestructibleString::Split(U8("a,,b"), U8(","), pieces, false);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_STREQ(pieces[0].GetUTF8(), "a");
    EXPECT_STREQ(pieces[1].GetUTF8(), "b");
    // The vector still holds two pieces, so a size of 3 shows that the call replaces them instead
    // of adding to them. The source is a temporary, so the pieces must own their text.
    CQZGI18NDestructibleString(I18N_ENCODING_UTF8, "a,,b").Split(U8(","), pieces, true);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_STREQ(pieces[1].GetUTF8(), "");
    for (auto const& piece : pieces) {
        EXPECT_TRUE(piece.GetText().IsDestructibleString());
    }
}

TEST_F(CQZGI18NDestructibleStringTest, PasswordPolicyQueriesAreForwarded) {
    CQZGI18NDestructibleString s(I18N_ENCODING_UTF8, "aB3!");
    EXPECT_TRUE(s.IsLowerCaseAt(0));
    EXPECT_TRUE(s.IsUpperCaseAt(1));
    EXPECT_TRUE(s.IsDigitAt(2));
    EXPECT_FALSE(s.IsDigitAt(3));
    // Four units of two bytes each; the terminator is not counted.
    EXPECT_EQ(s.GetUCharByteLength(), 8);
    EXPECT_TRUE(s == CQZGI18NDestructibleString(I18N_ENCODING_UTF8, "aB3!"));
    // With true, "aB3!" and "AB3!" compare as equal although the case of the first letter differs.
    EXPECT_EQ(s.Compare(CQZGI18NDestructibleString(I18N_ENCODING_UTF8, "AB3!"), true, -1, 0), 0);
    CQZGI18NDestructibleString number;
    // This is the largest unsigned 64-bit value; handled as signed it would come out as -1.
    number.SetNumber(18446744073709551615ULL);
    EXPECT_STREQ(number.GetUTF8(), "18446744073709551615");
    EXPECT_TRUE(number.IsNumeric());
}

TEST_F(CQZGI18NDestructibleStringTest, WipeZeroFillsEveryFormOfTheSecret) {
    // The text is longer than the small inline stores, so the wipe has to reach heap arrays as
    // well.
    std::string const secret = "correct horse battery staple, forty chars";
    CQZGI18NDestructibleString s;
    s.SetUTF8(secret.c_str(), -2);
    s.SetNarrowCopy(secret.c_str());
    // Asking for each form makes it exist before the wipe, and the pointers are kept because the
    // getters could not lead back to the old arrays afterwards.
    char const* utf8 = s.GetUTF8();
    char const* ascii = s.GetAscii();
    unsigned short const* utf16 = s.GetUChar();
    char const* narrow = s.GetNarrowCopy();
    // Makes sure there is text in the arrays; zeros found later would otherwise prove nothing.
    ASSERT_EQ(std::string(ascii), secret);
    ASSERT_EQ(utf16[0], 'c');
    s.Wipe();
    EXPECT_TRUE(AllZero(utf8, secret.size()));
    EXPECT_TRUE(AllZero(ascii, secret.size()));
    EXPECT_TRUE(AllZero(utf16, 2 * secret.size()));
    EXPECT_TRUE(AllZero(narrow, secret.size()));
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.GetNarrowCopy(), nullptr);
}

TEST_F(CQZGI18NDestructibleStringTest, SetSubStringOfItselfKeepsThePiece) {
    CQZGI18NDestructibleString s(I18N_ENCODING_UTF8, "abcdef");
    // Source and target are the same object, so the piece from index 2, three units long, must be
    // taken before the old text is cleared.
    s.SetSubString(s, 2, 3);
    EXPECT_STREQ(s.GetUTF8(), "cde");
    // Self-assignment carries the same risk: clearing the target first would empty the source.
    s = s;
    EXPECT_STREQ(s.GetUTF8(), "cde");
}

TEST_F(CQZGI18NDestructibleStringTest, DestroyingWhileTheLayerRefusesWorkDoesNotEndTheProgram) {
    // The wipe's Clear refuses a wrong implementation type; the destructor
    // must still finish (a throwing destructor would stop the process).
    auto* secret = new CQZGI18NDestructibleString(I18N_ENCODING_UTF8, "s3cret");
    // Gives the destructor a second copy to deal with besides the string itself.
    secret->SetNarrowCopy("s3cret");
    // Switched after the string is built, so that the refusal meets the destructor and not the
    // constructor.
    CQZGI18NString::s_I18NGlobal.m_iImplementationType = SQZGI18NGlobal::kImplementationAscii;
    EXPECT_NO_FATAL_FAILURE(delete secret);
    // The setting is global, so it is put back for the tests that run afterwards.
    CQZGI18NString::s_I18NGlobal.m_iImplementationType = SQZGI18NGlobal::kImplementationIcu;
}
