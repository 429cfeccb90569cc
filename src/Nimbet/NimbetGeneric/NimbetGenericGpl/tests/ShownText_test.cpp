/*
 * Checks the functions that prepare text for display and for log lines. ShownText and
 * ShowTextInPlace turn controls into "?"; CreateLogLine also folds newlines and blanks, and
 * ShownField also escapes delimiters and stray bytes and keeps to a length bound. Output of
 * ShownText and ShownField must pass through ShownText unchanged, so a text may go through more
 * than one layer. ShownAsItIs only answers whether a text is plain, and is compared with a simple
 * byte loop.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/ShownText.h"

#include <gtest/gtest.h>

#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLoggerBase.h"

namespace {

// The texts are std::string because one row contains a NUL and needs an explicit length; a plain
// literal would end there.
struct Case {
    char const* what;
    std::string text;
    std::string shown;
};

// Expected bytes written out by hand: a control character of any kind
// (also the Unicode controls that turn the direction of the text shown)
// becomes one "?", every other character keeps its bytes.
Case const kCases[] = {
    {"plain text", "Safe=S1;Folder=Root;Object=o1", "Safe=S1;Folder=Root;Object=o1"},
    {"escape sequence", "a\x1B[2Jb", "a?[2Jb"},
    {"carriage return and bell", "ok\r\aforged", "ok??forged"},
    {"tab, newline, NUL and DEL", std::string("a\tb\nc\0d\x7F", 8), "a?b?c?d?"},
    {"C1 as a lone byte",
     "x\x9B"
     "2Jy",
     "x?2Jy"},
    {"C1 written in UTF-8",
     "x\xC2\x9B"
     "2Jy\xC2\x80\xC2\x85",
     "x?2Jy??"},
    {"UTF-8 beside C1: no-break space, u umlaut, euro sign, emoji",
     "\xC2\xA0j\xC3\xBCrgen \xE2\x82\xAC \xF0\x9F\x98\x80",
     "\xC2\xA0j\xC3\xBCrgen \xE2\x82\xAC \xF0\x9F\x98\x80"},
    {"a character whose continuation bytes lie in 0x80 to 0x9F", "\xE2\x80\x9C\xE2\x80\x9D",
     "\xE2\x80\x9C\xE2\x80\x9D"},
    {"a UTF-8 character cut short: its lead kept, the C1-valued rest shown", "ab\xE2\x82",
     "ab\xE2?"},
    {"overlong ESC and overlong 0x9B", "\xC0\x9B|\xE0\x82\x9B", "\xC0?|\xE0??"},
    {"Latin-1 letters outside any UTF-8 character", "Gr\xFC\xDF", "Gr\xFC\xDF"},
    {"encoded surrogate", "\xED\xA0\x80", "\xED\xA0?"},
    {"the bidirectional embeddings, overrides and pop: U+202A to U+202E",
     "a\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAE"
     "b",
     "a?????b"},
    {"the bidirectional isolates: U+2066 to U+2069",
     "a\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9"
     "b",
     "a????b"},
    {"the direction marks U+200E, U+200F and U+061C", "gpj.\xE2\x80\x8Ftxt\xE2\x80\x8E\xD8\x9C",
     "gpj.?txt??"},
    {"every line end Unicode knows: LF, VT, FF, CR, NEL, U+2028 and U+2029",
     "a\nb\vc\fd\re\xC2\x85"
     "f\xE2\x80\xA8g\xE2\x80\xA9h",
     "a?b?c?d?e?f?g?h"},
    {"their neighbours stay: U+2027, U+202F, U+2065, U+206A, U+200D, U+061B",
     "\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xE2\x80\x8D\xD8\x9B",
     "\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xE2\x80\x8D\xD8\x9B"},
    {"text already shown", "a?[2Jb ?", "a?[2Jb ?"},
    {"backslash forms are text, not controls", "\\x1b \\r", "\\x1b \\r"},
};

TEST(ShownText, EveryControlCharacterIsShownAndEveryOtherCharacterKept) {
    for (Case const& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.shown, ShownText(c.text));
        // A second pass must change nothing, which holds because "?" is itself an ordinary
        // character.
        EXPECT_EQ(c.shown, ShownText(ShownText(c.text)));
        std::string inPlace = c.text;
        // Working in place is possible because a replacement is one byte and so not longer than
        // the character it replaces. The text can shrink: "x\xC2\x9B" has three bytes and becomes
        // "x?". The caller has to resize to the returned length, or old bytes remain at the end.
        inPlace.resize(ShowTextInPlace(inPlace.data(), inPlace.size()));
        EXPECT_EQ(c.shown, inPlace);
    }
}

TEST(ShownText, ALogLineShowsControlsAfterItsNewlinesBecameBlanks) {
    MuscleString out;
    // Newlines and the blanks after them become one blank, so "\n\n  x" ends up as " x". The
    // carriage return and the Unicode line ends U+2028 and U+2029 are not folded that way and
    // appear as "?".
    CQZGLoggerBase::CreateLogLine(
        MuscleString("002E query [o1\x1B[2J\r\n\n  x\xC2\x9B\x9B] \xE2\x82\xAC \xE2\x80\xA8"
                     "KWDAU001I\xE2\x80\xA9"),
        out);
    EXPECT_STREQ("002E query [o1?[2J? x??] \xE2\x82\xAC ?KWDAU001I?", out.Cstr());
}

// A field of a log line: the escape and the delimiters escaped, every byte
// outside a UTF-8 character written as its hex, controls shown as "?", and
// the field cut only between whole characters and escapes. Expected bytes
// written out by hand.
TEST(ShownField, ATextCanEndNoFieldAndMakesNoLineThatIsNotUtf8) {
    struct FieldCase {
        char const* what;
        std::string text;
        // The bound counts bytes of output, while taken counts bytes of input used. For "ab[c"
        // with a bound of 3, the escaped bracket would make four bytes, so the field stops at "ab"
        // with 2 taken; with a bound of 4 it fits and 3 are taken. The caller can thus tell how
        // much of the text was left out.
        std::size_t most;
        std::string shown;
        std::size_t taken;
    } const cases[] = {
        {"plain text", "Safe=S1;Folder=Root;Object=o1", std::string::npos,
         "Safe=S1;Folder=Root;Object=o1", 29},
        {"a path that closes its field and opens another", "/tmp/x], script [/opt/f.sh",
         std::string::npos, "/tmp/x\\], script \\[/opt/f.sh", 26},
        {"parentheses, and the escape itself", "a(b)\\]", std::string::npos, "a\\(b\\)\\\\\\]", 6},
        {"controls as ?, beside a delimiter", "a\x1B[2J\r", std::string::npos, "a?\\[2J?", 6},
        {"bytes outside UTF-8: Latin-1, a lone C1, a cut character, an F5 lead",
         "Gr\xFC\x9B|ab\xE2\x82|\xF5", std::string::npos, "Gr\\xfc\\x9b|ab\\xe2\\x82|\\xf5", 11},
        {"UTF-8 letters kept, the Unicode controls shown",
         "j\xC3\xBCrgen \xE2\x82\xAC\xE2\x80\xAE\xC2\x85", std::string::npos,
         "j\xC3\xBCrgen \xE2\x82\xAC??", 16},
        {"cut before the escape that would pass the bound", "ab[c", 3, "ab", 2},
        {"an escape that fits", "ab[c", 4, "ab\\[", 3},
        {"cut before the character that would pass it", "a\xE2\x82\xAC", 3, "a", 1},
        {"a character that fits", "a\xE2\x82\xAC", 4, "a\xE2\x82\xAC", 4},
        {"cut before a byte's hex", "ab\xFF", 5, "ab", 2},
        {"nothing fits", "]", 1, "", 0},
    };
    for (FieldCase const& c : cases) {
        SCOPED_TRACE(c.what);
        // No row expects 99, so a call that leaves taken unset fails, also in the row where
        // nothing fits and 0 is expected.
        std::size_t taken = 99;
        std::string const shown = ShownField(c.text, c.most, &taken);
        EXPECT_EQ(c.shown, shown);
        EXPECT_EQ(c.taken, taken);
        // The log layer leaves a field as it is.
        EXPECT_EQ(shown, ShownText(shown));
    }
}

}  // namespace

// The word-wise look of ShownAsItIs against a byte-wise one: every byte at
// every place of texts across two words and a tail, and two blanks in a row
// at every place (across a word's end too).
TEST(ShownAsItIs, EveryByteAndEveryPairOfBlanksIsJudgedAsByteByByte) {
    // The rule in its simplest form: printable ASCII only and, on request, no two blanks in a row.
    // A false result does not mean that ShownText would change the text: a UTF-8 letter is kept
    // there but is not plain here.
    auto const expected = [](std::string const& text, bool noDoubleSpace) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            auto const c = static_cast<unsigned char>(text[i]);
            if (c < 0x20 || c >= 0x7F)
                return false;
            if (noDoubleSpace && c == ' ' && i > 0 && text[i - 1] == ' ')
                return false;
        }
        return true;
    };
    // With words of eight bytes, 1 and 7 are a tail alone, 8 and 16 are whole words, and 9 and 21
    // are words followed by a tail.
    for (std::size_t length : {1u, 7u, 8u, 9u, 16u, 21u}) {
        std::string const plain(length, 'a');
        for (std::size_t at = 0; at < length; ++at) {
            for (int byte = 0; byte < 256; ++byte) {
                std::string text = plain;
                text[at] = static_cast<char>(byte);
                for (bool noDoubleSpace : {false, true})
                    EXPECT_EQ(ShownAsItIs(text, noDoubleSpace), expected(text, noDoubleSpace))
                        << length << " " << at << " " << byte;
            }
            // The last position has no right neighbour. With length 9 and position 7, the blanks
            // are the last byte of the word and the first of the tail, so a check within one word
            // would miss the pair.
            if (at + 1 < length) {
                std::string text = plain;
                text[at] = ' ';
                text[at + 1] = ' ';
                for (bool noDoubleSpace : {false, true})
                    EXPECT_EQ(ShownAsItIs(text, noDoubleSpace), !noDoubleSpace) << at;
                // Breaking up the pair must make the text acceptable again, which catches a check
                // that reports a single blank.
                text[at + 1] = 'b';
                EXPECT_TRUE(ShownAsItIs(text, true)) << at;
            }
        }
    }
    EXPECT_TRUE(ShownAsItIs("", true));
}
