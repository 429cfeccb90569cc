/*
 * Pins the error text that CQZXMLException::GetErrString returns for valid and out-of-range
 * indexes, and checks that an exception gives back its constructor arguments through the getters
 * of its base class.
 */
#include "QZXML/CQZXMLException.h"

#include <gtest/gtest.h>

namespace {

TEST(CQZXMLExceptionTable, TextsByIndexOutOfRangeGivesTheLast) {
    // Entries 5 and 6 have the same text, so the rows for 100 and -1 fix the text an out-of-range
    // index gets, not which of the two supplies it.
    struct Case {
        int index;
        char const* text;
    } const cases[] = {
        {0, "XERCES error (Reason: %s, Code:%d)"},
        {1, "Out of memory"},
        {2, "SAX parse error (Reason: %s, Code:%d, %d)"},
        {3, "Invalid node type for function"},
        {4, "DOM error (Reason: %s, Code:%d)"},
        {5, "File handling error (Reason: %s, Code:%d,%d)"},
        {6, "File handling error (Reason: %s, Code:%d,%d)"},
        {100, "File handling error (Reason: %s, Code:%d,%d)"},
        {-1, "File handling error (Reason: %s, Code:%d,%d)"},
    };
    for (auto const& c : cases)
        EXPECT_STREQ(c.text, CQZXMLException::GetErrString(c.index)) << c.index;
}

TEST(CQZXMLExceptionTable, KeepsTheSevenValues) {
    CQZXMLException const e("CQZXMLException", "STATIC", "text", 2, 7, "QZXML/QZXMLLib", 12);
    // Reads through the base class, as a handler catching CQZGException would see the values.
    CQZGException const& base = e;
    EXPECT_EQ("CQZXMLException", base.GetExceptionName());
    EXPECT_EQ("STATIC", base.GetClassName());
    EXPECT_EQ("text", base.GetMessage());
    EXPECT_EQ(2, base.GetCode());
    EXPECT_EQ(7, base.GetCodeEx());
    EXPECT_EQ("QZXML/QZXMLLib", base.GetFileName());
    EXPECT_EQ(12, base.GetLine());
}

}  // namespace
