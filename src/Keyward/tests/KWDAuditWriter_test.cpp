// How a caller's text stands in an audit record: whole up to its bound,
// else cut before the character the bound would split, with a mark that
// gives the whole text's length and digest (written out here from the
// bytes, not by the code under test).

#include "Keyward/KWDAuditWriter.h"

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
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.shown, KWDAuditMeasuredText(c.text)) << c.text.size();
}

}  // namespace
