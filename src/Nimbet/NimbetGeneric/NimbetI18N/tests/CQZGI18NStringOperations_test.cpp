// Comparison under the collators, queries, searches, substrings, editing,
// split, XML escape and number text of the Unicode string.

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDataProbe.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/tests/CQZGI18NStringTestFixture.h"

namespace {
// Copies the parts into plain strings, so that a whole result list can be compared with an
// expected list in one check and printed when it differs. Empty parts are kept: {"", "a", ""}
// stays different from {"a"}.
std::vector<std::string> Texts(std::vector<CQZGI18NString> const& parts) {
    std::vector<std::string> texts;
    for (CQZGI18NString const& part : parts) {
        texts.push_back(part.GetUTF8());
    }
    return texts;
}
}  // namespace

// The tests share one started layer, because the fixture starts it once per suite and not before
// each test. A test that stops the layer has to start it again with the same settings.
class CQZGI18NStringCompareTest : public CQZGI18NStringTestBase {};

TEST_F(CQZGI18NStringCompareTest, PrimaryStrengthIgnoresCaseAndAccentsInSeveralScripts) {
    struct Row {
        char const* a;
        char const* b;
        int ignoringCase;  // collation 0, whole texts
        // With case taken into account only equality is checked; which of two unequal texts comes
        // first is left open here.
        bool equalWithCase;
    };
    Row const rows[] = {
        {"R\xC3\xA9sum\xC3\xA9", "resume", 0, false},  // Latin with accents
        {"\xC3\x84RGER", "\xC3\xA4rger", 0, false},    // German umlaut, case
        {"\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1", "\xCE\xB1\xCE\xB8\xCE\xB7\xCE\xBD\xCE\xB1", 0,
         false},  // Greek, case and tonos
        {"\xD0\x9C\xD0\x9E\xD0\xA1\xD0\x9A\xD0\x92\xD0\x90",
         "\xD0\xBC\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0", 0, false},  // Cyrillic
        {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", 0,
         true},                                      // Hebrew
        {"\xE3\x81\x82", "\xE3\x82\xA2", 0, false},  // hiragana / katakana a
        {"abc", "abd", -1, false},
        {"b", "a", 1, false},
        {"\xD0\xB0", "\xD0\xB1", -1, false},  // Cyrillic a before be
    };
    // The third argument, -1, compares the whole texts, and collation 0 is en_US. When case is
    // ignored, accents and the kind of kana are ignored too, so "Résumé" equals "resume"; when
    // case counts, those differences count again. The Hebrew row has the same text on both sides
    // and is therefore equal both ways.
    for (Row const& row : rows) {
        CQZGI18NString a = U8(row.a);
        CQZGI18NString b = U8(row.b);
        EXPECT_EQ(a.Compare(b, true, -1, 0), row.ignoringCase) << row.a << " / " << row.b;
        EXPECT_EQ(a.Compare(b, false, -1, 0) == 0, row.equalWithCase) << row.a << " / " << row.b;
    }
}

TEST_F(CQZGI18NStringCompareTest, LengthsEmptyTextsAndOrder) {
    // The length limits both sides: three units of each leave "abc" against "abc", so the X and Y
    // are not looked at.
    EXPECT_EQ(U8("abcX").Compare(U8("abcY"), true, 3, 0), 0);
    EXPECT_EQ(U8("ab").Compare(U8("abc"), false, -1, 0), -1);
    EXPECT_EQ(U8("abc").Compare(U8("ab"), false, -1, 0), 1);
    EXPECT_EQ(U8("abc").Compare(U8("ABC"), false, -1, 0), -1);  // lower case first
    EXPECT_EQ(U8("abc").Compare(U8("ABC"), true, -1, 0), 0);
    // Built from a mode alone, these strings have had no text set. Compare and IsCollationEqual
    // treat them like an empty text.
    CQZGI18NString never1(0);
    CQZGI18NString never2(0);
    EXPECT_EQ(never1.Compare(never2), 0);
    EXPECT_EQ(never1.Compare(U8("")), 0);
    // A length of 0 is a real limit, unlike -1: nothing is compared, so different texts come out
    // equal.
    EXPECT_EQ(U8("x").Compare(U8("y"), false, 0, 0), 0);
    EXPECT_TRUE(CQZGI18NString::IsCollationEqual(never1, U8("")));
    EXPECT_FALSE(CQZGI18NString::IsCollationEqual(U8("abc"), U8("ABC")));
}

TEST_F(CQZGI18NStringCompareTest, CollationNumbersSelectLocalesAndUnknownOnesAreRefused) {
    // A sample of the valid ids, among them language-only locales (2 is "en", 5 is "it") and ones
    // with a country (11 is "fr_FR", 22 is "fr_CA"). Ignoring accents and case has to work in each
    // of them.
    for (int collation : {2, 5, 11, 19, 20, 22}) {
        EXPECT_EQ(U8("R\xC3\xA9sum\xC3\xA9").Compare(U8("RESUME"), true, -1, collation), 0)
            << collation;
    }
    // The nearest ids outside the table, whose range is 0 to 22. Both texts are "a", so the check
    // also shows that equal texts do not get round the refusal of an unknown collation.
    for (int collation : {23, -1}) {
        // Stays empty when nothing is raised, which makes both searches below fail instead of
        // letting a missing exception pass.
        std::string message;
        try {
            U8("a").Compare(U8("a"), true, -1, collation);
        } catch (CQZGI18NBaseException const& e) {
            message = e.GetMessageCode() + " " + e.GetMessage();
        }
        EXPECT_NE(message.find("QZS8N027E"), std::string::npos) << message;
        EXPECT_NE(message.find("No such Collation (" + std::to_string(collation) + ")."),
                  std::string::npos)
            << message;
    }
}

TEST_F(CQZGI18NStringCompareTest, WithoutCollatorsEveryCompareIsRefused) {
    // The layer is stopped, the probe is replaced by one that reports no data, and the layer is
    // started again. The start itself succeeds; the refusal comes at the first Compare.
    CQZGI18NString::Term();
    SetI18NDataProbe([] { return false; });
    SQZGI18NGlobal settings;
    // A new settings object does not carry the pinned code page, so it is set again. The same
    // object serves the second start below, which keeps the code page for the tests that follow.
    settings.m_iCodepageId = kCodepageId;
    CQZGI18NString::Init(settings);
    // Collation 0 has a fixed locale and 1 follows ICU's default locale. Both are refused, with a
    // code different from that of an unknown number (QZS8N027E).
    for (int collation : {0, 1}) {
        EXPECT_I18N_CODE(U8("a").Compare(U8("a"), true, -1, collation), "QZS8N028E");
    }
    // Undoes the change for the rest of the suite: the fixture does not restart the layer between
    // tests. The compare at the end shows that the collators are back.
    CQZGI18NString::Term();
    SetI18NDataProbe(nullptr);
    CQZGI18NString::Init(settings);
    EXPECT_EQ(U8("a").Compare(U8("A"), true, -1, 0), 0);
}

TEST_F(CQZGI18NStringCompareTest, ExactEqualityAndCodeUnitOrder) {
    EXPECT_TRUE(U8("abc") == U8("abc"));
    EXPECT_FALSE(U8("abc") == U8("ABC"));
    EXPECT_TRUE(CQZGI18NString(0) == U8(""));
    // Code unit order puts capitals first (0x41 before 0x61), the reverse of the collated order,
    // where "abc" comes before "ABC". The two orders must not be mixed in one sorted list.
    EXPECT_TRUE(U8("A") < U8("a"));
    EXPECT_FALSE(U8("a") < U8("a"));
    EXPECT_TRUE(U8("ab") < U8("abc"));
    CQZGI18NString never(0);
    // A string without text sorts before an empty one, although == calls the two equal. Code that
    // sorts with < and then looks for duplicates with == sees two different notions of sameness.
    EXPECT_TRUE(never < U8(""));
    EXPECT_FALSE(U8("") < never);
    EXPECT_FALSE(never < never);
}

class CQZGI18NStringQueryTest : public CQZGI18NStringTestBase {};

TEST_F(CQZGI18NStringQueryTest, LengthsCountUnitsCodePointsAndBytes) {
    // Lengths are in UTF-16 units. The euro sign takes three bytes in UTF-8 but is one unit, thus
    // two bytes here; the last row is a character outside the basic plane, a surrogate pair of two
    // units and four bytes that counts as one code point.
    struct {
        char const* text;
        int units;
        int codePoints;
    } const rows[] = {
        {"", 0, 0}, {"abc", 3, 3}, {"\xE2\x82\xAC", 1, 1}, {"\xF0\x9F\x98\x80", 2, 1}};
    for (auto const& row : rows) {
        CQZGI18NString s = U8(row.text);
        EXPECT_EQ(s.GetLength(), row.units) << row.text;
        EXPECT_EQ(s.GetCodePointCount(), row.codePoints) << row.text;
        EXPECT_EQ(s.GetUCharByteLength(), 2 * row.units) << row.text;
        EXPECT_EQ(s.IsEmpty(), row.units == 0) << row.text;
    }
    CQZGI18NString never(0);
    EXPECT_TRUE(never.IsEmpty());
    EXPECT_EQ(never.GetLength(), 0);
    EXPECT_EQ(never.GetCodePointCount(), 0);
}

TEST_F(CQZGI18NStringQueryTest, UnitsByIndexAndCharacterClasses) {
    // Four units, at indexes 0 to 3, so index 4 is the first one past the end.
    CQZGI18NString s = U8("aQ9\xC3\xA9");
    EXPECT_EQ(U8("A").GetAt(0), 0x41);
    // An index outside the text raises nothing: GetAt answers 0xFFFF, which Unicode reserves as a
    // noncharacter, and IsDigitAt below answers false.
    EXPECT_EQ(s.GetAt(-1), 0xFFFF);
    EXPECT_EQ(s.GetAt(4), 0xFFFF);
    EXPECT_TRUE(s.IsLowerCaseAt(0));
    EXPECT_FALSE(s.IsLowerCaseAt(1));
    EXPECT_TRUE(s.IsUpperCaseAt(1));
    EXPECT_TRUE(s.IsDigitAt(2));
    EXPECT_FALSE(s.IsLowerCaseAt(3));  // e with acute is outside a..z
    EXPECT_FALSE(s.IsDigitAt(-1));
    EXPECT_FALSE(s.IsDigitAt(4));
}

TEST_F(CQZGI18NStringQueryTest, PrefixesAndSuffixes) {
    // An empty affix matches at both ends, even in an empty text. An affix longer than the text
    // matches at neither end, although "abc" is itself the beginning of "abcd". Ignoring case also
    // covers letters beyond a to z, as the last row shows.
    struct {
        char const* text;
        char const* affix;
        bool caseSensitive;
        bool starts;
        bool ends;
    } const rows[] = {
        {"abc", "", true, true, true},     {"abc", "", false, true, true},
        {"abc", "AB", false, true, false}, {"abc", "AB", true, false, false},
        {"abc", "BC", false, false, true}, {"abc", "abcd", false, false, false},
        {"", "", true, true, true},        {"\xC3\x84x", "\xC3\xA4", false, true, false},
    };
    for (auto const& row : rows) {
        CQZGI18NString s = U8(row.text);
        EXPECT_EQ(s.StartsWith(U8(row.affix), row.caseSensitive), row.starts)
            << row.text << " " << row.affix;
        EXPECT_EQ(s.EndsWith(U8(row.affix), row.caseSensitive), row.ends)
            << row.text << " " << row.affix;
    }
}

TEST_F(CQZGI18NStringQueryTest, AsciiMeansTheTextSurvivesTheCodePage) {
    // The answer depends on the operative code page, which the fixture pins to ISO-8859-8; it is
    // not a test for 7-bit text.
    EXPECT_TRUE(U8("abc").IsAscii());
    EXPECT_TRUE(U8("\xD7\x90").IsAscii());      // alef is E0 in ISO-8859-8
    EXPECT_FALSE(U8("caf\xC3\xA9").IsAscii());  // e with acute is not
}

TEST_F(CQZGI18NStringQueryTest, NumericMeansAnOptionalSignAndDigitsOnly) {
    // Only the form of the text counts, not its size: 4294967296 is 2 to the power of 32 and still
    // numeric, so a true result does not promise that the number fits an int. Blanks at either
    // end, a sign alone and an empty text are refused.
    struct {
        char const* text;
        bool numeric;
    } const rows[] = {{"0", true},    {"42", true},         {"-7", true},  {"00", true},
                      {"+0", true},   {"4294967296", true}, {" 5", false}, {"12abc", false},
                      {"abc", false}, {"", false},          {"-", false},  {"1 ", false}};
    for (auto const& row : rows) {
        EXPECT_EQ(U8(row.text).IsNumeric(), row.numeric) << "[" << row.text << "]";
    }
}

class CQZGI18NStringSearchTest : public CQZGI18NStringTestBase {};

TEST_F(CQZGI18NStringSearchTest, RangesOfForwardAndBackwardSearches) {
    CQZGI18NString s = U8("abcabc");
    CQZGI18NString bc = U8("bc");
    // The length is the size of the window that begins at start, and the whole match must lie
    // inside it. From 0, two units hold "ab" and miss "bc", while three hold "abc" and find it at
    // 1. Backwards, the window of four units is "abca", so the answer is 1 and not 4. A negative
    // start counts as 0; a start at or past the end finds nothing.
    struct {
        int start;
        int length;
        bool reverse;
        int found;
    } const rows[] = {{-1, -1, false, 1}, {2, -1, false, 4},  {0, 2, false, -1},
                      {0, 3, false, 1},   {-1, -1, true, 4},  {0, 4, true, 1},
                      {7, -1, false, -1}, {-5, -1, false, 1}, {6, -1, false, -1}};
    for (auto const& row : rows) {
        int const found = row.reverse ? s.ReverseFind(bc, row.start, row.length, true)
                                      : s.Find(bc, row.start, row.length, true);
        EXPECT_EQ(found, row.found) << row.start << "," << row.length << " " << row.reverse;
    }
    EXPECT_EQ(CQZGI18NString(0).Find(bc), -1);
    // An empty search text is not found, whereas StartsWith and EndsWith accept an empty affix.
    EXPECT_EQ(s.Find(U8("")), -1);
}

TEST_F(CQZGI18NStringSearchTest, CaseFlagAndSingleUnits) {
    CQZGI18NString s = U8("abc");
    EXPECT_EQ(s.Find(U8("B"), -1, -1, true), -1);
    EXPECT_EQ(s.Find(U8("B"), -1, -1, false), 1);
    // The cast selects the overload for a single unit, which has to follow the same case flag as
    // the search for a string.
    EXPECT_EQ(s.Find(static_cast<unsigned short>('B'), -1, -1, true), -1);
    EXPECT_EQ(s.Find(static_cast<unsigned short>('B'), -1, -1, false), 1);
    EXPECT_EQ(s.Find(static_cast<unsigned short>('c')), 2);
}

TEST_F(CQZGI18NStringSearchTest, SearchingEachStringInTheOtherFromTwoThreadsDoesNotDeadlock) {
    CQZGI18NString a = U8("needle in a haystack");
    CQZGI18NString b = U8("haystack");
    // Each counter is written by one thread and read after both joins, so no atomic is needed.
    int foundLeft = 0;
    int foundRight = 0;
    // The two threads use the same strings in opposite roles. If Find locked its own string first
    // and the argument second, each thread could hold one lock and wait forever for the other.
    std::thread left([&] {
        for (int i = 0; i < 2000; ++i)
            foundLeft += a.Find(b) >= 0;
    });
    std::thread right([&] {
        for (int i = 0; i < 2000; ++i)
            foundRight += b.Find(a) >= 0;
    });
    left.join();
    right.join();
    EXPECT_EQ(foundLeft, 2000);
    // The text searched for, 20 units, is longer than the 8 units searched, so this direction
    // finds nothing.
    EXPECT_EQ(foundRight, 0);
}

TEST_F(CQZGI18NStringSearchTest, OperationsWithEachOtherFromTwoThreadsDoNotDeadlock) {
    CQZGI18NString a = U8("left");
    CQZGI18NString b = U8("right");
    // Each operation locks both strings; a lock order that depended on the
    // caller would hang here (CTest's time-out ends it). Every round ran and
    // each string was read whole: only the two words' letters remain.
    int leftRounds = 0;
    int rightRounds = 0;
    std::thread left([&] {
        // Both loops also change their own string, so what a and b hold at the end depends on how
        // the threads interleave. The checks after the joins therefore state only what holds for
        // every interleaving.
        for (int i = 0; i < 500; ++i) {
            a.Compare(b);
            a.SetSubString(b, 1);
            a.Replace(b, a);
            a.StartsWith(b, false);
            ++leftRounds;
        }
    });
    std::thread right([&] {
        for (int i = 0; i < 500; ++i) {
            b.Compare(a);
            b.SetSubString(a, 0);
            b.Replace(a, b);
            b.EndsWith(a, true);
            ++rightRounds;
        }
    });
    left.join();
    right.join();
    EXPECT_EQ(leftRounds, 500);
    EXPECT_EQ(rightRounds, 500);
    for (CQZGI18NString const* s : {&a, &b}) {
        std::string const text = s->GetUTF8();  // a copy: the storage is the string's
        // The set holds the letters of "left" and "right". Any other character would mean that a
        // string was read while it was half written.
        EXPECT_EQ(text.find_first_not_of("leftrigh"), std::string::npos) << text;
    }
    EXPECT_EQ(a.Compare(b) < 0, b.Compare(a) > 0) << "the two orders agree";
    // For these plain lower-case letters, equal under the collator and identical text are the same
    // thing. The std::string objects make == compare the characters and not the two pointers.
    EXPECT_EQ(a.Compare(b) == 0, std::string(a.GetUTF8()) == std::string(b.GetUTF8()));
}

class CQZGI18NStringPieceTest : public CQZGI18NStringTestBase {};

TEST_F(CQZGI18NStringPieceTest, SubStringsAreClamped) {
    CQZGI18NString source = U8("abcdef");
    // A negative start moves to 0 without shortening the length: -2 with 3 gives "abc", not "a". A
    // length that runs past the end is cut, as in 4 with 10. A negative length gives an empty text
    // here, whereas Find and AppendSubString read -1 as "to the end".
    struct {
        int start;
        int length;  // -100: the form without a length
        char const* result;
    } const rows[] = {{2, -100, "cdef"}, {10, -100, ""}, {-3, -100, "abcdef"}, {1, 3, "bcd"},
                      {4, 10, "ef"},     {-2, 3, "abc"}, {1, -1, ""},          {6, 2, ""}};
    for (auto const& row : rows) {
        // The old text shows that an empty result really replaces what the target held.
        CQZGI18NString target = U8("old");
        if (row.length == -100) {
            target.SetSubString(source, row.start);
        } else {
            target.SetSubString(source, row.start, row.length);
        }
        EXPECT_STREQ(target.GetUTF8(), row.result) << row.start << "," << row.length;
    }
    // Source and target are the same object, so the piece must be taken before the text is
    // overwritten.
    CQZGI18NString self = U8("abcdef");
    self.SetSubString(self, 2);
    EXPECT_STREQ(self.GetUTF8(), "cdef");
}

TEST_F(CQZGI18NStringPieceTest, AppendsOfPiecesAndRepetitions) {
    CQZGI18NString source = U8("abcdef");
    // For the length only -1 is shown to mean "to the end"; -5 appends nothing. A start of -1
    // counts as 0.
    struct {
        int start;
        int length;
        char const* result;
    } const rows[] = {{-1, -1, "xyabcdef"}, {2, -1, "xycdef"}, {-1, 2, "xyab"}, {1, -5, "xy"}};
    for (auto const& row : rows) {
        CQZGI18NString target = U8("xy");
        EXPECT_EQ(&target.AppendSubString(source, row.start, row.length), &target);
        EXPECT_STREQ(target.GetUTF8(), row.result) << row.start << "," << row.length;
    }
    for (int count : {3, 0, -1}) {
        CQZGI18NString target = U8("x");
        target.AppendRepeated(U8("ab"), count);
        EXPECT_STREQ(target.GetUTF8(), count == 3 ? "xababab" : "x") << count;
    }
}

TEST_F(CQZGI18NStringPieceTest, NewStringsFromPiecesAndSeparators) {
    CQZGI18NString s = U8("abcdef");
    EXPECT_STREQ(s.Mid(2).GetUTF8(), "cdef");
    EXPECT_STREQ(s.Mid(6).GetUTF8(), "");
    EXPECT_STREQ(s.Mid(2, 2).GetUTF8(), "cd");
    EXPECT_STREQ(s.Mid(-1, 2).GetUTF8(), "ab");

    CQZGI18NString backslash = U8("\\");
    EXPECT_STREQ(U8("a\\b\\c").AfterLast(backslash).GetUTF8(), "c");
    // Without a separator the whole text comes back, while a separator at the very end leaves an
    // empty text. A caller can tell "abc" from "abc\" by this.
    EXPECT_STREQ(U8("abc").AfterLast(backslash).GetUTF8(), "abc");
    EXPECT_STREQ(U8("abc\\").AfterLast(backslash).GetUTF8(), "");
    // The separator is matched without regard to case. In this text both "Ab" at 1 and "ab" at 4
    // match; the last one wins and leaves "z".
    EXPECT_STREQ(U8("xAbyabz").AfterLast(U8("AB")).GetUTF8(), "z");
    EXPECT_STREQ(U8("abc").AfterLast(U8("")).GetUTF8(), "abc");

    CQZGI18NString list = U8("a,b,c");
    CQZGI18NString comma = U8(",");
    EXPECT_STREQ(list.SubStringUntil(0, comma).GetUTF8(), "a");
    EXPECT_STREQ(list.SubStringUntil(2, comma).GetUTF8(), "b");
    // When no separator follows the start, the result is empty and not the rest of the text. The
    // last element "c" therefore cannot be fetched this way; AfterLast or Mid(4) returns it.
    EXPECT_STREQ(list.SubStringUntil(4, comma).GetUTF8(), "");
    EXPECT_STREQ(list.SubStringUntil(0, U8(";")).GetUTF8(), "");
    EXPECT_STREQ(list.SubStringUntil(0, U8("")).GetUTF8(), "");
}

class CQZGI18NStringEditTest : public CQZGI18NStringTestBase {};

TEST_F(CQZGI18NStringEditTest, AppendAndConcatenation) {
    CQZGI18NString ab = U8("ab");
    EXPECT_EQ(&ab.Append(U8("cd")), &ab);
    EXPECT_STREQ(ab.GetUTF8(), "abcd");
    ab.Append(U8(""));
    EXPECT_STREQ(ab.GetUTF8(), "abcd");
    CQZGI18NString left = U8("ab");
    CQZGI18NString right = U8("cd");
    // The sum is a new string: neither operand changes, and two operands of mode 0 give a result
    // that is not destructible.
    CQZGI18NString joined = left + right;
    EXPECT_STREQ(joined.GetUTF8(), "abcd");
    EXPECT_STREQ(left.GetUTF8(), "ab");
    EXPECT_STREQ(right.GetUTF8(), "cd");
    EXPECT_FALSE(joined.IsDestructibleString());
}

TEST_F(CQZGI18NStringEditTest, UnitsLowerCaseAndCuts) {
    // A negative index means the first unit. An index at or past the end appends exactly one unit
    // without padding: 99 gives "abcX", just as 3 does.
    struct {
        int index;
        char const* result;
    } const setAt[] = {{1, "aXc"}, {3, "abcX"}, {-1, "Xbc"}, {99, "abcX"}};
    for (auto const& row : setAt) {
        CQZGI18NString s = U8("abc");
        s.SetAt(row.index, 'X');
        EXPECT_STREQ(s.GetUTF8(), row.result) << row.index;
    }
    // In an empty text the index -1 becomes 0, which is also the end, so the unit is appended.
    CQZGI18NString empty(0);
    empty.SetAt(-1, 'X');
    EXPECT_STREQ(empty.GetUTF8(), "X");

    // The literal is split because B and C are hexadecimal digits: in one piece, the escape would
    // swallow them. The expected text below is split for the same reason.
    CQZGI18NString upper =
        U8("\xC3\x84"
           "BC");
    upper.MakeLowerCase();
    EXPECT_STREQ(upper.GetUTF8(),
                 "\xC3\xA4"
                 "bc");

    // Shorten reports whether it cut anything. A length equal to or above the present one, or a
    // negative one, leaves the text alone and gives false.
    struct {
        int n;
        bool cut;
        char const* result;
    } const shorten[] = {{2, true, "ab"},
                         {4, false, "abcd"},
                         {9, false, "abcd"},
                         {-1, false, "abcd"},
                         {0, true, ""}};
    for (auto const& row : shorten) {
        CQZGI18NString s = U8("abcd");
        EXPECT_EQ(s.Shorten(row.n), row.cut) << row.n;
        EXPECT_STREQ(s.GetUTF8(), row.result) << row.n;
    }
    // Truncate differs from Shorten for a negative length: -3 empties the text.
    struct {
        int n;
        char const* result;
    } const truncate[] = {{2, "ab"}, {10, "abcd"}, {0, ""}, {-3, ""}};
    for (auto const& row : truncate) {
        CQZGI18NString s = U8("abcd");
        s.Truncate(row.n);
        EXPECT_STREQ(s.GetUTF8(), row.result) << row.n;
    }
}

TEST_F(CQZGI18NStringEditTest, ReplaceEveryOccurrenceLeftToRight) {
    // One pass from the left, and text already put in is not searched again: "aaaa" with "aa" to
    // "a" gives "aa" and not "a", and "a" to "aa" comes to an end. The search respects case, and
    // an empty search text changes nothing.
    struct {
        char const* text;
        char const* from;
        char const* to;
        char const* result;
    } const rows[] = {{"banana", "a", "xy", "bxynxynxy"}, {"aaaa", "aa", "a", "aa"},
                      {"aa", "a", "aa", "aaaa"},          {"banana", "A", "x", "banana"},
                      {"banana", "", "x", "banana"},      {"", "a", "b", ""}};
    for (auto const& row : rows) {
        CQZGI18NString s = U8(row.text);
        s.Replace(U8(row.from), U8(row.to));
        EXPECT_STREQ(s.GetUTF8(), row.result) << row.text << " " << row.from;
    }
    CQZGI18NString xml = U8("a<b&c");
    // The ampersand has to go first. In the other order, "<" would become "&lt;" and its ampersand
    // would then be escaped again, giving "&amp;lt;".
    xml.Replace(U8("&"), U8("&amp;")).Replace(U8("<"), U8("&lt;"));
    EXPECT_STREQ(xml.GetUTF8(), "a&lt;b&amp;c");
}

class CQZGI18NStringSplitTest : public CQZGI18NStringTestBase {};

TEST_F(CQZGI18NStringSplitTest, PartsWithAndWithoutEmptyOnes) {
    using List = std::vector<std::string>;
    // Matches are taken from the left without overlap, so "aaa" at "aa" leaves an empty part and
    // "a". An empty text gives no part, or one empty part when those are kept. An empty separator
    // returns the text as a single part.
    struct {
        char const* text;
        char const* separator;
        List withoutEmpty;
        List withEmpty;
    } const rows[] = {
        {"a,b,c", ",", {"a", "b", "c"}, {"a", "b", "c"}},
        {"a,,b", ",", {"a", "b"}, {"a", "", "b"}},
        {",a,", ",", {"a"}, {"", "a", ""}},
        {"", ",", {}, {""}},
        {"aaa", "aa", {"a"}, {"", "a"}},
        {"aXbxc", "x", {"aXb", "c"}, {"aXb", "c"}},
        {"abc", "", {"abc"}, {"abc"}},
    };
    for (auto const& row : rows) {
        // The list starts with three old entries, which shows that Split replaces its content
        // instead of adding to it; the second call reuses the list in the same way.
        std::vector<CQZGI18NString> parts(3, U8("stale"));
        U8(row.text).Split(U8(row.separator), parts, false);
        EXPECT_EQ(Texts(parts), row.withoutEmpty) << row.text;
        U8(row.text).Split(U8(row.separator), parts, true);
        EXPECT_EQ(Texts(parts), row.withEmpty) << row.text;
    }
}

TEST_F(CQZGI18NStringSplitTest, LastBackslashSplitsAVaultPath) {
    // The result is 0 after a split and -1 otherwise. A backslash in the first position does not
    // count, since the folder would be empty, whereas one at the end splits and leaves an empty
    // name.
    struct {
        char const* path;
        int result;
        char const* folder;
        char const* name;
    } const rows[] = {{"Root\\Sub\\Leaf", 0, "Root\\Sub", "Leaf"},
                      {"Leaf", -1, "", ""},
                      {"\\Leaf", -1, "", ""},
                      {"Root\\", 0, "Root", ""}};
    for (auto const& row : rows) {
        // Both outputs start with text, so the rows with -1 show that they are emptied even when
        // there is no split.
        CQZGI18NString folder = U8("x");
        CQZGI18NString name = U8("y");
        EXPECT_EQ(U8(row.path).SplitAtLastBackslash(folder, name), row.result) << row.path;
        EXPECT_STREQ(folder.GetUTF8(), row.folder) << row.path;
        EXPECT_STREQ(name.GetUTF8(), row.name) << row.path;
    }
}

TEST_F(CQZGI18NStringSplitTest, XmlEscapeAndNumberText) {
    // Text that is already escaped is not recognised: "&lt;" becomes "&amp;lt;". Escaping must
    // therefore be done exactly once.
    struct {
        char const* text;
        char const* escaped;
    } const rows[] = {{"a&b\"c'd<e>f", "a&amp;b&quot;c&apos;d&lt;e&gt;f"},
                      {"plain \xD7\x90", "plain \xD7\x90"},
                      {"&lt;", "&amp;lt;"},
                      {"", ""}};
    for (auto const& row : rows) {
        CQZGI18NString source = U8(row.text);
        EXPECT_STREQ(CQZGI18NString::EscapeXML(source).GetUTF8(), row.escaped) << row.text;
        EXPECT_STREQ(source.GetUTF8(), row.text);
    }
    struct {
        // The smallest value is written as a subtraction because its digits without the sign do
        // not fit a signed 64-bit number. For the same reason, a conversion that simply negated
        // the value would overflow on it.
        std::int64_t value;
        char const* text;
    } const numbers[] = {{0, "0"},
                         {-42, "-42"},
                         {9223372036854775807LL, "9223372036854775807"},
                         {-9223372036854775807LL - 1, "-9223372036854775808"}};
    for (auto const& row : numbers) {
        CQZGI18NString s(0);
        s.SetNumber(row.value);
        EXPECT_STREQ(s.GetUTF8(), row.text);
    }
}

// This belongs to the compare suite in spite of its place at the end, and so it runs on the same
// started layer as those tests.
TEST_F(CQZGI18NStringCompareTest, CollationLocaleTableFollowsThePredefinedLocales) {
    // Several ids share a locale (0 and 20, or 9, 16 and 17), so an id cannot be recovered from a
    // locale name. Id 1 is left out because its locale is not fixed.
    struct {
        int id;
        char const* name;
    } const rows[] = {{0, "en_US"},  {2, "en"},     {3, "fr"},     {4, "de"},     {5, "it"},
                      {6, "ja"},     {7, "ko"},     {8, "zh"},     {9, "zh_CN"},  {10, "zh_TW"},
                      {11, "fr_FR"}, {12, "de_DE"}, {13, "it_IT"}, {14, "ja_JP"}, {15, "ko_KR"},
                      {16, "zh_CN"}, {17, "zh_CN"}, {18, "zh_TW"}, {19, "en_GB"}, {20, "en_US"},
                      {21, "en_CA"}, {22, "fr_CA"}};
    for (auto const& row : rows) {
        EXPECT_STREQ(CQZGI18NString::GetCollationLocale(row.id).getName(), row.name) << row.id;
        // Both lookups must give the same locale for the same number.
        EXPECT_STREQ(CQZGI18NString::GetLocaleByNumber(row.id).getName(), row.name) << row.id;
    }
    // Id 1 stands for ICU's default locale, which depends on the environment, so it is compared
    // with what ICU reports and not with a fixed name.
    EXPECT_STREQ(CQZGI18NString::GetCollationLocale(1).getName(),
                 icu::Locale::getDefault().getName());
    EXPECT_I18N_CODE(CQZGI18NString::GetCollationLocale(23), "QZS8N027E");
}
