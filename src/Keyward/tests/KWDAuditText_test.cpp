// How a caller's text stands in an audit record: as a field, its
// delimiters escaped, whole up to its bound, else cut before the character
// or the escape the bound would split, with a mark that gives the whole
// text's length and digest (written out here from the bytes, not by the
// code under test); and how a text made of fields is cut.

#include "Keyward/KWDAuditText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(KWDAuditCallerText, ATextBeyondItsBoundIsCutAndMarkedWithItsLengthAndDigest) {
    std::string const euro = "\xE2\x82\xAC";
    struct Case {
        char const* what;
        std::string text;
        std::string shown;
    } const cases[] = {
        {"empty", "", ""},
        {"at the bound", std::string(256, 'a'), std::string(256, 'a')},
        {"beyond it", std::string(300, 'a'),
         std::string(256, 'a') + "...(cut from 300 bytes, SHA-256 9835fa6bf4e20a9b)"},
        // The bound falls on the euro sign's second byte: the cut comes
        // before the sign.
        {"inside a character", std::string(255, 'a') + euro + std::string(10, 'b'),
         std::string(255, 'a') + "...(cut from 268 bytes, SHA-256 1f2dcc0b6d939664)"},
        // A delimiter whose escape would pass the bound: the cut comes
        // before it, and a text that merely looks like a mark stays text.
        {"inside an escape", std::string(255, 'a') + "]" + std::string(44, 'a'),
         std::string(255, 'a') + "...(cut from 300 bytes, SHA-256 61a05bd16a29d55d)"},
        {"a forged mark", "x...(cut from 3 bytes)", "x...\\(cut from 3 bytes\\)"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.shown, KWDAuditCallerText(c.text)) << c.what;
}

// Past its uid's bound a text is replaced by its length and digest, where
// that is shorter than the text.
TEST(KWDAuditMeasuredText, ALongTextIsReplacedByItsLengthAndDigest) {
    struct Case {
        std::string text;
        std::string shown;
    } const cases[] = {
        {"Safe=S1;Folder=Root;Object=o1", "Safe=S1;Folder=Root;Object=o1"},
        {std::string(36, 'a'), std::string(36, 'a')},
        {std::string(300, 'a'), "(300 bytes, SHA-256 9835fa6bf4e20a9b)"},
        // Short, but longer than its measure once its bytes are escaped.
        {std::string(20, '\xFF'), "(20 bytes, SHA-256 9a8dcd3f9ff7aa31)"},
        {"[x]", "\\[x\\]"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.shown, KWDAuditMeasuredText(c.text)) << c.text.size();
}

// The caller's facts are fields already: cut whole, never inside an escape
// or a character, and marked with the whole text's length and digest.
TEST(KWDAuditKeptFields, ATextOfFieldsIsCutBetweenItsEscapesAndCharacters) {
    std::string const euro = "\xE2\x82\xAC";
    struct Case {
        char const* what;
        std::string fields;
        std::string kept;
    } const cases[] = {
        {"at the bound", "program [/a\\]]", "program [/a\\]]"},
        {"inside an escape", "program [/abc\\]]",
         "program [/abc...(cut from 16 bytes, SHA-256 6eb55dd4dd26e6a8)"},
        {"inside a byte's hex", "program [/ab\\xff]",
         "program [/ab...(cut from 17 bytes, SHA-256 1e3a1d8b116655b6)"},
        {"inside a character", "program [/ab" + euro + "]",
         "program [/ab...(cut from 16 bytes, SHA-256 bbb9d78567bbbeae)"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.kept, KWDAuditKeptFields(c.fields, 14)) << c.what;
}

}  // namespace
