/*
 * Fixes the visible behaviour of MuscleString and of CQZGUnixFSFileName, which applies the same
 * path methods with a slash instead of a backslash. The tests share no state and can run in any
 * order. Most of them build a string, call one operation and compare the text through S, while the
 * larger groups loop over tables of inputs and expected results. Buffer sizes are read through
 * SizedString, so a change to the growth policy fails here even if the texts stay right.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

#include <gtest/gtest.h>

#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"

namespace {

// Exposes the buffer size so that the inline/heap boundary can be seen.
class SizedString : public MuscleString {
public:
    using MuscleString::BufferSize;
    using MuscleString::MuscleString;
};

// Takes the length from Length() and not from the NUL, so a stored length that disagrees with the
// characters makes the comparison fail.
std::string S(MuscleString const& s) {
    return std::string(s.Cstr(), s.Length());
}

TEST(MuscleStringStorage, DefaultStringIsEmptyWithoutBuffer) {
    SizedString s;
    EXPECT_EQ(s.Length(), 0u);
    EXPECT_EQ(s.BufferSize(), 0u);
    ASSERT_NE(s.Cstr(), nullptr);
    EXPECT_STREQ(s.Cstr(), "");
    // The flattened form is the text plus its NUL, so an empty string takes one byte. The 0xEE
    // filling shows that nothing is written after it.
    unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(s.FlattenedSize(), 1u);
    s.Flatten(out);
    EXPECT_EQ(out[0], 0x00);
    EXPECT_EQ(out[1], 0xEE);
    EXPECT_EQ(s.TypeCode(), 1129534546u);
    EXPECT_FALSE(s.IsFixedSize());
}

// A buffer size counts the NUL: 65 characters need 66 bytes, which is the inline buffer.
// Constructing from a longer text allocates exactly what it needs (66 characters give 67 bytes),
// while growing an existing string allocates twice the need.
TEST(MuscleStringStorage, InlineToHeapGrowthBoundary) {
    std::string t65(65, 'x');
    SizedString a(t65.c_str());
    EXPECT_EQ(a.BufferSize(), 66u);
    EXPECT_EQ(S(a), t65);

    std::string t66(66, 'y');
    SizedString b(t66.c_str());
    EXPECT_EQ(b.BufferSize(), 67u);
    b += 'z';
    EXPECT_EQ(b.BufferSize(), 136u);  // 2 x (67 + 1)
    EXPECT_EQ(S(b), t66 + "z");

    // A new text replacing a short one: the inline buffer holds up to 65
    // characters, and one more moves it to the heap at twice the request.
    SizedString d("abc");
    d.SetCstr(t65.c_str());
    EXPECT_EQ(d.BufferSize(), 66u);
    EXPECT_EQ(S(d), t65);
    d.SetCstr(t66.c_str());
    EXPECT_EQ(d.BufferSize(), 2u * 67u);
    EXPECT_EQ(S(d), t66);
    // A shorter text keeps the heap block of 134 bytes; the buffer does not shrink or return to
    // the inline one.
    d.SetCstr("ab");
    EXPECT_EQ(d.BufferSize(), 2u * 67u);
    EXPECT_EQ(S(d), "ab");

    // A string that starts inline and then grows doubles its request.
    SizedString c("abc");
    EXPECT_EQ(c.BufferSize(), 66u);
    // 3 + 65 characters and the NUL need 69 bytes, which no longer fit inline, so 138 are
    // allocated.
    c += MuscleString(t65.c_str());
    EXPECT_EQ(c.BufferSize(), 2u * 69u);
    EXPECT_EQ(S(c), "abc" + t65);
}

// A limit counts characters at most, and a NUL ends the text earlier. A null pointer is accepted
// as empty text and reported as success, not as an error.
TEST(MuscleStringStorage, SetCstrAndUnflattenStopAtLimitOrNul) {
    MuscleString s;
    EXPECT_EQ(s.SetCstr("abc", 2), 0);
    EXPECT_EQ(S(s), "ab");
    EXPECT_EQ(s.SetCstr("abc", 0), 0);
    EXPECT_EQ(S(s), "");
    EXPECT_EQ(s.SetCstr(nullptr), 0);
    EXPECT_EQ(S(s), "");
    unsigned char const bytes[] = {'a', 'b', 0, 'c'};
    EXPECT_EQ(s.Unflatten(bytes, 4), 0);
    EXPECT_EQ(S(s), "ab");
    unsigned char const noNul[] = {'x', 'y', 'z'};
    EXPECT_EQ(s.Unflatten(noNul, 2), 0);  // never reads past the given size
    EXPECT_EQ(S(s), "xy");
    // Flatten needs room for Length() + 1 bytes, here exactly three.
    unsigned char out[3];
    s.Flatten(out);
    EXPECT_EQ(out[0], 'x');
    EXPECT_EQ(out[1], 'y');
    EXPECT_EQ(out[2], 0);
}

TEST(MuscleStringStorage, AssignFromItselfAndAppendItself) {
    MuscleString s("abcdef");
    // The second index is exclusive: 2 to 4 of "abcdef" is "cd". The source is the string's own
    // buffer, so the characters have to be moved without being overwritten first.
    s.SetFromString(s, 2, 4);
    EXPECT_EQ(S(s), "cd");
    // The argument points into the string's own buffer, one character in, so source and target
    // overlap.
    s.SetCstr(s.Cstr() + 1);
    EXPECT_EQ(S(s), "d");
    std::string big(60, 'q');
    MuscleString t(big.c_str());
    t += t;  // grows out of the inline buffer while reading itself
    EXPECT_EQ(S(t), big + big);
}

TEST(MuscleStringStorage, SwapContentsInlineAndHeap) {
    std::string longText(100, 'L');
    MuscleString a("short");
    MuscleString b(longText.c_str());
    a.SwapContents(b);
    EXPECT_EQ(S(a), longText);
    EXPECT_EQ(S(b), "short");
    b += 'x';  // b's text is in its own inline buffer, not a's
    a += 'y';
    EXPECT_EQ(S(b), "shortx");
    EXPECT_EQ(S(a), longText + "y");

    // Two full inline buffers, every byte of each its own, change hands
    // whole.
    std::string first;
    std::string second;
    // Fills both texts to the last character that fits beside the NUL. One counts up from '!' and
    // the other down from '~'; their codes, 33 + i and 126 - i, are equal at no position, so a
    // single byte left unswapped shows.
    for (unsigned i = 0; i + 1 < MuscleString::kInlineSize; ++i) {
        first += static_cast<char>('!' + i);
        second += static_cast<char>('~' - i);
    }
    MuscleString c(first.c_str());
    MuscleString d(second.c_str());
    c.SwapContents(d);
    EXPECT_EQ(S(c), second);
    EXPECT_EQ(S(d), first);
}

// Sizes have to be computed in more than 32 bits before anything is allocated. The replaced text
// would be 70000 x 70000 = 4900000000 bytes, which wraps to 605032704 in 32 bits: a block that
// could be allocated and then overrun. Replace reports -1, whereas Append and Prepend have no code
// to return and give back the text without the copies.
TEST(MuscleStringStorage, SizesBeyondThirtyTwoBitsFailWithoutChange) {
    // 70000 occurrences each growing by 69999 bytes would need about 4.9e9 bytes.
    std::string text(70000, 'a');
    std::string to(70000, 'b');
    MuscleString s(text.c_str());
    EXPECT_EQ(s.Replace(MuscleString("a"), MuscleString(to.c_str())), -1);
    EXPECT_EQ(s.Length(), 70000u);
    // 65536 copies of a 65536-byte text need 2^32 + 1 bytes.
    std::string piece(65536, 'p');
    MuscleString empty;
    EXPECT_EQ(empty.Append(MuscleString(piece.c_str()), 65536).Length(), 0u);
    EXPECT_EQ(empty.Prepend(MuscleString(piece.c_str()), 65536).Length(), 0u);
}

TEST(MuscleStringEdit, AppendingOperators) {
    MuscleString s;
    // Values are joined without separators: "5", "7", "1.50", "true", "-3", "false". A float gets
    // two decimals and a bool its word.
    s << 5 << 7u << 1.5f << true << -3 << false;
    EXPECT_EQ(S(s), "571.50true-3false");
    s = "ab";
    s += '\0';  // a NUL cannot be stored
    EXPECT_EQ(S(s), "ab");
    s += MuscleString();
    EXPECT_EQ(S(s), "ab");
}

// Removal takes out the last occurrence only: "a.b.c" loses its second dot, and "abcabc" loses the
// "bc" at 4. An operand that does not occur leaves the text alone.
TEST(MuscleStringEdit, RemovingOperators) {
    MuscleString s("a.b.c");
    s -= '.';
    EXPECT_EQ(S(s), "a.bc");
    s -= 'x';
    EXPECT_EQ(S(s), "a.bc");
    MuscleString t("abcabc");
    t -= MuscleString("bc");
    EXPECT_EQ(S(t), "abca");
    t -= MuscleString("abca");
    EXPECT_EQ(S(t), "");
}

// The result is the number of replacements, 0 if nothing matched, or -1 if the request is refused.
struct ReplaceCase {
    char const* text;
    char const* from;
    char const* to;
    int result;
    char const* after;
};

TEST(MuscleStringEdit, ReplaceTable) {
    // Matches are taken from the left and do not overlap: "aa" in "aaaaa" matches at 0 and 2, and
    // the last 'a' stays, giving "bba". Replaced text is not searched again, so "abab" becomes
    // "baba" although that contains a new "ab". An empty search text is refused with -1, since it
    // would match everywhere.
    ReplaceCase const cases[] = {
        {"aaaaa", "aa", "b", 2, "bba"},
        {"abc", "", "x", -1, "abc"},
        {"abcabc", "b", "XYZ", 2, "aXYZcaXYZc"},
        {"abc", "x", "yy", 0, "abc"},
        {"aaa", "a", "a", 3, "aaa"},
        {"a.b.c", ".", "", 2, "abc"},
        {"", "a", "b", 0, ""},
        {"abab", "ab", "ba", 2, "baba"},
        {"xaaay", "aa", "bbb", 1, "xbbbay"},
    };
    for (auto const& c : cases) {
        MuscleString s(c.text);
        EXPECT_EQ(s.Replace(MuscleString(c.from), MuscleString(c.to)), c.result)
            << c.text << " " << c.from;
        EXPECT_EQ(S(s), c.after) << c.text << " " << c.from;
    }
}

// A short text that grows by a replacement lives in a small heap block; later
// appends must keep that text (and free the block) rather than fall back to the
// stale inline buffer.
TEST(MuscleStringEdit, AppendAfterGrowingReplaceKeepsTheText) {
    MuscleString s("[a b]");
    EXPECT_EQ(s.Replace(MuscleString(" "), MuscleString(" , ")), 1);
    EXPECT_EQ(S(s), "[a , b]");
    s += "xyz";
    s += '!';
    EXPECT_EQ(S(s), "[a , b]xyz!");
}

// 60 characters fit inline but the resulting 120 do not, so the old text has to stay readable
// while the new one is built in another buffer.
TEST(MuscleStringEdit, ReplaceGrowsAcrossInlineBoundary) {
    std::string text(60, 'a');
    MuscleString s(text.c_str());
    EXPECT_EQ(s.Replace(MuscleString("a"), MuscleString("bb")), 60);
    EXPECT_EQ(S(s), std::string(120, 'b'));
}

TEST(MuscleStringEdit, ReplaceCharReverseDeleteDupCut) {
    MuscleString s("a-b-c");
    EXPECT_EQ(s.Replace('-', '+'), 2);
    EXPECT_EQ(S(s), "a+b+c");
    // Replacing a character by itself counts as 0 although two '+' are present. The string form
    // differs: it counts 3 for "a" by "a" in "aaa".
    EXPECT_EQ(s.Replace('+', '+'), 0);
    EXPECT_EQ(MuscleString().Replace('a', 'b'), 0);
    EXPECT_EQ(s.Replace('+', '\0'), -1);  // would cut the text inside its length
    EXPECT_EQ(S(s), "a+b+c");
    s.Reverse();
    EXPECT_EQ(S(s), "c+b+a");
    MuscleString d("a//b///c/");
    // The result is the number of characters removed: one from "//" and two from "///". A single
    // slash is kept from a run.
    EXPECT_EQ(d.DeleteDup('/'), 3);
    EXPECT_EQ(S(d), "a/b/c/");
    EXPECT_EQ(d.cutrchr('/'), 0);
    EXPECT_EQ(S(d), "a/b/c");
    EXPECT_EQ(d.cutrchr('x'), -1);
    EXPECT_EQ(S(d), "a/b/c");
}

// The second argument differs between the two LastIndexOf forms. For a character it is the lowest
// index allowed: 'a' is at 0 and 3, so a bound of 4 finds nothing. For a string it is where the
// backward search starts: from 2 it passes over the "ab" at 3 and finds the one at 0.
TEST(MuscleStringSearch, IndexOfAndLastIndexOf) {
    MuscleString s("abcabc");
    EXPECT_EQ(s.IndexOf('c'), 2);
    EXPECT_EQ(s.IndexOf('c', 3), 5);
    EXPECT_EQ(s.IndexOf('c', 6), -1);
    EXPECT_EQ(s.IndexOf('z'), -1);
    EXPECT_EQ(s.IndexOf(MuscleString("bc"), 2), 4);
    EXPECT_EQ(s.IndexOf(MuscleString("bc"), 100), -1);
    EXPECT_EQ(s.LastIndexOf('a'), 3);
    EXPECT_EQ(s.LastIndexOf('a', 4), -1);
    EXPECT_EQ(s.LastIndexOf(MuscleString("ab")), 3);
    EXPECT_EQ(s.LastIndexOf(MuscleString("ab"), 2), 0);
    EXPECT_EQ(s.LastIndexOf(MuscleString("abcabcx")), -1);
    // An empty text is found at the last index, 5, even though the search was to start at 0.
    EXPECT_EQ(s.LastIndexOf(MuscleString(""), 0), 5);
    // A start equal to the length is already outside the text.
    EXPECT_EQ(s.LastIndexOf(MuscleString("c"), 6), -1);
    EXPECT_EQ(MuscleString().IndexOf('a'), -1);
    EXPECT_EQ(MuscleString().IndexOf(MuscleString("a")), -1);
}

TEST(MuscleStringSearch, PrefixSuffixCountsAndSets) {
    MuscleString s("hello world");
    EXPECT_TRUE(s.StartsWith(MuscleString("hello")));
    EXPECT_FALSE(s.StartsWith(MuscleString("hello world!")));
    EXPECT_TRUE(s.StartsWith(MuscleString("world"), 6));
    EXPECT_FALSE(s.StartsWith(MuscleString("world"), 7));
    EXPECT_FALSE(s.StartsWith(MuscleString("x"), MuscleString::kNoLimit));
    EXPECT_TRUE(s.EndsWith(MuscleString("world")));
    // A suffix longer than the text must be refused before comparing, because the comparison would
    // begin in front of the buffer.
    EXPECT_FALSE(s.EndsWith(MuscleString("xhello world")));
    EXPECT_EQ(s.GetNumInstancesOf('o'), 2u);
    // Occurrences are counted without overlap, at 0 and 2, in line with what Replace would change.
    EXPECT_EQ(MuscleString("aaaa").GetNumInstancesOf(MuscleString("aa")), 2u);
    EXPECT_EQ(s.GetNumInstancesOf(MuscleString("")), 0u);
    EXPECT_EQ(MuscleString("xxab").find_first_not_of('x'), 2);
    EXPECT_EQ(MuscleString("xx").find_first_not_of('x'), -1);
    // One shared character is enough, here the 'w'. An empty set therefore matches nothing.
    EXPECT_TRUE(s.ContainsChar(MuscleString("zw")));
    EXPECT_FALSE(s.ContainsChar(MuscleString("")));
    EXPECT_TRUE(MuscleString("abba").IsContainOnly(MuscleString("ab")));
    EXPECT_FALSE(MuscleString("abc").IsContainOnly(MuscleString("ab")));
    // An empty text holds no character outside the set, so the answer is true.
    EXPECT_TRUE(MuscleString().IsContainOnly(MuscleString("ab")));
}

struct NumberTextCase {
    char const* text;
    bool numeric;
    bool negative;
};

// The two answers exclude each other: IsNumeric wants digits only, IsNegative a single minus
// followed by digits only. Neither demands a digit, so "" is numeric and "-" is negative; a caller
// that needs a real number has to check for that as well.
TEST(MuscleStringSearch, NumericAndNegativeTexts) {
    NumberTextCase const cases[] = {
        {"", true, false},    {"123", true, false},  {"12a", false, false}, {"-", false, true},
        {"-12", false, true}, {"-1a", false, false}, {"--1", false, false},
    };
    for (auto const& c : cases) {
        MuscleString s(c.text);
        EXPECT_EQ(s.IsNumeric(), c.numeric) << c.text;
        EXPECT_EQ(s.IsNegative(), c.negative) << c.text;
    }
}

TEST(MuscleStringCompare, ByteWiseAndIgnoringCase) {
    MuscleString a("abc"), b("abd"), upper("ABC");
    EXPECT_TRUE(a == MuscleString("abc"));
    EXPECT_TRUE(a == a);
    EXPECT_FALSE(a == upper);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(a <= a);
    EXPECT_FALSE(a < a);
    EXPECT_FALSE(a > a);
    EXPECT_TRUE(upper < a);  // 'A' sorts before 'a'
    EXPECT_TRUE(MuscleString() < a);
    // A string without a buffer must compare equal to one constructed from empty text.
    EXPECT_TRUE(MuscleString() == MuscleString(""));
    EXPECT_EQ(a.CompareToIgnoreCase(upper), 0);
    // With case ignored, the third letter decides: 'c' sorts before 'd'.
    EXPECT_LT(upper.CompareToIgnoreCase(b), 0);
}

TEST(MuscleStringProduce, Substrings) {
    MuscleString s("abcdef");
    // With two indexes the end is exclusive and is clipped to the length, so 1000 acts as 6. A
    // start at or beyond the end gives an empty string.
    EXPECT_EQ(S(s.Substring(5, 2)), "");
    EXPECT_EQ(S(s.Substring(2, 1000)), "cdef");
    EXPECT_EQ(S(s.Substring(4)), "ef");
    EXPECT_EQ(S(s.Substring(10)), "");
    MuscleString p("a/b/c");
    // With a marker alone, the result is what follows its last occurrence, or the whole text if it
    // does not occur.
    EXPECT_EQ(S(p.Substring(MuscleString("/"))), "c");
    EXPECT_EQ(S(p.Substring(MuscleString("#"))), "a/b/c");
    MuscleString kv("key=value=x");
    // With a start and a marker, the result runs up to the next marker from there, or to the end.
    // In "key=value=x" a start of 4 stops at the '=' at 9, and a start of 10 finds no further one.
    EXPECT_EQ(S(kv.Substring(0, MuscleString("="))), "key");
    EXPECT_EQ(S(kv.Substring(4, MuscleString("="))), "value");
    EXPECT_EQ(S(kv.Substring(10, MuscleString("="))), "x");
    EXPECT_EQ(S(s), "abcdef");
}

TEST(MuscleStringProduce, CaseTrimPadRepeat) {
    EXPECT_EQ(S(MuscleString("aBc1").ToUpperCase()), "ABC1");
    EXPECT_EQ(S(MuscleString("aBc1").ToLowerCase()), "abc1");
    EXPECT_EQ(S(MuscleString(" \t a b \r\n").Trim()), "a b");
    EXPECT_EQ(S(MuscleString(" \t\r\n").Trim()), "");
    // The flag picks the side: false pads in front, true behind. The width is a minimum, so a
    // longer text is not cut.
    EXPECT_EQ(S(MuscleString("42").Pad(5, false, '0')), "00042");
    EXPECT_EQ(S(MuscleString("123456").Pad(5, false, '0')), "123456");
    EXPECT_EQ(S(MuscleString("ab").Pad(4, true, '.')), "ab..");
    EXPECT_EQ(S(MuscleString("x").Prepend(MuscleString("ab"), 2)), "ababx");
    EXPECT_EQ(S(MuscleString("x").Append(MuscleString("ab"), 2)), "xabab");
    EXPECT_EQ(S(MuscleString("x").Append(MuscleString("ab"), 0)), "x");
}

// The ampersands of inserted entities must not be escaped again: turning '<' into "&lt;" first and
// '&' afterwards would give "&amp;lt;". An entity already in the input is plain text, so its
// ampersand is escaped.
TEST(MuscleStringProduce, EscapeXmlDoesNotEscapeItsOwnEntities) {
    EXPECT_EQ(S(MuscleString("a&b<c").EscapeXML()), "a&amp;b&lt;c");
    EXPECT_EQ(S(MuscleString("\"'>").EscapeXML()), "&quot;&apos;&gt;");
    EXPECT_EQ(S(MuscleString("&lt;").EscapeXML()), "&amp;lt;");
    EXPECT_EQ(S(MuscleString("plain").EscapeXML()), "plain");
}

TEST(MuscleStringProduce, ArgReplacesSmallestPlaceholder) {
    MuscleString s("%2 and %1 and %10");
    // The lowest number present is replaced wherever its digits match, so %1 is also found at the
    // front of %10 and leaves the 0 behind. Texts with ten or more placeholders are affected by
    // this.
    EXPECT_EQ(S(s.ArgAux("X")), "%2 and X and X0");
    EXPECT_EQ(S(MuscleString("no placeholder %").ArgAux("X")), "no placeholder %");
    EXPECT_EQ(S(MuscleString("n=%1").Arg(42)), "n=42");
    // Calls can be chained because each one fills the lowest number still left.
    EXPECT_EQ(S(MuscleString("%1/%2").Arg(1).Arg(2)), "1/2");
    EXPECT_EQ(S(MuscleString("v=%1").Arg(3.5, "%.1f")), "v=3.5");
    EXPECT_EQ(S(MuscleString("v=%1").Arg(7, "%03d")), "v=007");
    EXPECT_EQ(S(MuscleString("v=%1").Arg(static_cast<unsigned short>(65535))), "v=65535");
    EXPECT_EQ(S(MuscleString("v=%1").Arg(static_cast<signed char>(-5))), "v=-5");
    // "%%" is a literal percent sign and does not count as a second conversion.
    EXPECT_EQ(S(MuscleString("v=%1").Arg(5, "%%%d")), "v=%5");
    EXPECT_EQ(S(MuscleString("v=%1").Arg(MuscleString("%s%n"))),
              "v=%s%n");  // text is never a format
}

// A format must hold exactly one conversion, and it must fit the value's type, because printf
// trusts it blindly: "%s" would take the integer for a pointer, "%d%d" and "%*d" would read an
// argument that was not passed, and "%n" would write to memory. A refused format leaves the
// placeholder in the text.
TEST(MuscleStringProduce, ArgRefusesFormatsThatDoNotFitTheValue) {
    MuscleString s("v=%1");
    char const* const refusedForInt[] = {"%s", "%d%d",          "%n", "%*d", "%1$d", "%ld",
                                         "%f", "no conversion", "%"};
    for (char const* fmt : refusedForInt)
        EXPECT_EQ(S(s.Arg(5, fmt)), "v=%1") << fmt;
    EXPECT_EQ(S(s.Arg(1.0, "%d")), "v=%1");
    EXPECT_EQ(S(s.Arg(1.0, "%Lf")), "v=%1");
    EXPECT_EQ(S(s.Arg(5, nullptr)), "v=%1");
}

struct ConvertCase {
    char const* text;
    bool ok;
    long value;
};

TEST(MuscleStringConvert, ToIntTable) {
    // A leading number is enough, so "12abc" gives 12. A result of zero is accepted only from the
    // exact text "0": "00", "-0" and "+0" are refused just like "abc". The long form runs through
    // the same rows and therefore also refuses 2147483648, even where long has 64 bits.
    ConvertCase const cases[] = {
        {"-2147483648", true, -2147483648L},
        {"2147483647", true, 2147483647L},
        {"2147483648", false, 0},
        {"abc", false, 0},
        {"", false, 0},
        {"12abc", true, 12},
        {"0", true, 0},
        {"00", false, 0},
        {"12345678901", false, 0},
        {"-12345678901", false, 0},
        {" 42", true, 42},
        // A sign and digits alone, as the messages carry numbers.
        {"-12", true, -12},
        {"+12", true, 12},
        {"007", true, 7},
        {"-0", false, 0},
        {"+0", false, 0},
        {"-", false, 0},
        {"+", false, 0},
        {"--1", false, 0},
        {"1-", true, 1},
    };
    for (auto const& c : cases) {
        // No row expects -7, so a conversion that reports success without storing a value is
        // caught. After a refusal the output is not checked, and callers should not rely on it.
        int out = -7;
        EXPECT_EQ(MuscleString::ConvertToInt(MuscleString(c.text), out), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(out, c.value) << c.text;
        }
        long outLong = -7;
        EXPECT_EQ(MuscleString::ConvertToLong(MuscleString(c.text), outLong), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(outLong, c.value) << c.text;
        }
    }
}

// Negative texts are refused even after a blank, whereas strtoul would wrap "-1" to the largest
// value. The long form still has a bound on the text: the eleven digits of 12345678901 are refused
// although 64 bits could hold them.
TEST(MuscleStringConvert, ToUnsignedTable) {
    // The unsigned long form reads 64 bits, so 4294967296 fits it.
    struct {
        char const* text;
        bool okInt;
        bool okLong;
        unsigned long value;
    } const cases[] = {
        {"4294967295", true, true, 4294967295UL},
        {"4294967296", false, true, 4294967296UL},
        {"-1", false, false, 0},
        {"-2", false, false, 0},
        {" -2", false, false, 0},
        {"0", true, true, 0},
        {"123", true, true, 123},
        {"", false, false, 0},
        {"x", false, false, 0},
        {"12345678901", false, false, 0},
        {"+5", true, true, 5},
        {"-0", false, false, 0},
        {"0042", true, true, 42},
    };
    for (auto const& c : cases) {
        unsigned int out = 7;
        EXPECT_EQ(MuscleString::ConvertToUnsignedInt(MuscleString(c.text), out), c.okInt) << c.text;
        if (c.okInt) {
            EXPECT_EQ(out, static_cast<unsigned int>(c.value)) << c.text;
        }
        unsigned long outLong = 7;
        EXPECT_EQ(MuscleString::ConvertToUnsignedLong(MuscleString(c.text), outLong), c.okLong)
            << c.text;
        if (c.okLong) {
            EXPECT_EQ(outLong, c.value) << c.text;
        }
    }
}

// mayEnd and mayStart say whether a separator is tolerated at that end of the path.
struct PathCase {
    char const* text;
    bool mayEnd;
    bool mayStart;
    bool valid;
};

TEST(MuscleStringPath, UnixFileNameValidPathTable) {
    // The flags loosen the ends only. "//a" passes once a leading separator is allowed, but "a//b"
    // fails even with both flags set, and so does an empty path.
    PathCase const cases[] = {
        {"a/b", false, false, true},   {"/a", false, false, false},   {"a/", false, false, false},
        {"a//b", false, false, false}, {"a\\b", false, false, false}, {"", true, true, false},
        {"/a", false, true, true},     {"a/", true, false, true},     {"//a", false, true, true},
        {"//a", false, false, false},  {"a//b", true, true, false},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(CQZGUnixFSFileName(c.text).IsValidPath(c.mayEnd, c.mayStart), c.valid)
            << c.text << " end=" << c.mayEnd << " start=" << c.mayStart;
    }
    // A plain string uses the backslash.
    EXPECT_TRUE(MuscleString("a\\b").IsValidPath(false, false));
    EXPECT_FALSE(MuscleString("a/b").IsValidPath(false, false));
}

TEST(MuscleStringPath, SplitTrimAndBuild) {
    CQZGUnixFSFileName path("dir/sub/name");
    MuscleString dir("untouched"), name("untouched");
    // The split is made at the last separator and needs text on both sides. On failure the outputs
    // keep their old contents.
    EXPECT_EQ(CQZGUnixFSFileName("/name").SplitFileName(dir, name), -1);
    EXPECT_EQ(S(dir), "untouched");
    EXPECT_EQ(CQZGUnixFSFileName("name").SplitFileName(dir, name), -1);
    EXPECT_EQ(path.SplitFileName(dir, name), 0);
    EXPECT_EQ(S(dir), "dir/sub");
    EXPECT_EQ(S(name), "name");
    EXPECT_TRUE(CQZGUnixFSFileName("name").IsValidFileName());
    EXPECT_FALSE(CQZGUnixFSFileName("a/b").IsValidFileName());
    EXPECT_FALSE(CQZGUnixFSFileName("").IsValidFileName());
    // A slash is an ordinary character to the plain class, whose separator is the backslash.
    EXPECT_TRUE(MuscleString("a/b").IsValidFileName());

    EXPECT_EQ(S(CQZGUnixFSFileName("a/b/").TrimRightSlash()), "a/b");
    // Only one trailing separator is removed.
    EXPECT_EQ(S(CQZGUnixFSFileName("a//").TrimRightSlash()), "a/");
    EXPECT_EQ(S(MuscleString("a\\").TrimRightSlash()), "a");

    MuscleString plain;
    plain.BuildPath(MuscleString("dir"), MuscleString("f"));
    EXPECT_EQ(S(plain), "dir\\f");
    CQZGUnixFSFileName unixName;
    unixName.BuildPath(MuscleString("dir"), MuscleString("f"));
    EXPECT_EQ(S(unixName), "dir/f");
    // No second separator is added after a directory that already ends in one, and an empty
    // directory adds none, so the name does not turn into an absolute path.
    unixName.BuildPath(MuscleString("/var/tmp/"), MuscleString("x"));
    EXPECT_EQ(S(unixName), "/var/tmp/x");
    unixName.BuildPath(MuscleString(""), MuscleString("f"));
    EXPECT_EQ(S(unixName), "f");
    unixName.BuildPath(unixName, MuscleString("g"));  // the directory may be the target itself
    EXPECT_EQ(S(unixName), "f/g");
}

// The root name is matched in any case and removed together with the backslash after it, but only
// as a whole path element: "Rooty" stays as it is.
TEST(MuscleStringPath, TrimLeftRoot) {
    struct {
        char const* text;
        char const* result;
    } const cases[] = {
        {"Root\\Safe", "Safe"}, {"ROOT", ""},     {"root\\", ""},
        {"Rooty", "Rooty"},     {"Safe", "Safe"}, {"", ""},
    };
    for (auto const& c : cases)
        EXPECT_EQ(S(MuscleString(c.text).TrimLeftRoot()), c.result) << c.text;
}

TEST(MuscleStringStatics, HashEmptyStringAndBoundedPrint) {
    // These values fix the algorithm: sixteen times the running hash plus the next character, so
    // "ab" is 97 x 16 + 98 = 1650. Once the value passes 28 bits, the top four are folded into the
    // lower ones and cleared, which "abcdefgh" is long enough to reach.
    EXPECT_EQ(CStringHashFunc(""), 0u);
    EXPECT_EQ(CStringHashFunc("a"), 97u);
    EXPECT_EQ(CStringHashFunc("ab"), 1650u);
    EXPECT_EQ(CStringHashFunc("abcdefgh"), 144358056u);
    EXPECT_EQ(CStringHashFunc("CQZGLogsMgr"), 51784994u);
    EXPECT_EQ(GetEmptyString().Length(), 0u);
    EXPECT_EQ(&GetEmptyString(), &GetEmptyString());

    char buf[6];
    // A text that is cut still returns 0, so the result does not tell the caller about the cut.
    EXPECT_EQ(MuscleString::SmartSprintf(sizeof buf, buf, "%s", "abcdefgh"), 0);
    EXPECT_STREQ(buf, "abcd");  // at most size - 2 characters
    EXPECT_EQ(MuscleString::SmartSprintf(sizeof buf, buf, "%d", 12), 0);
    EXPECT_STREQ(buf, "12");
}

}  // namespace
