/*
 * Checks the control data record, a type, a signal and a window size that travel as four numbers
 * joined by commas, in both directions. Written texts are compared with literals first, then Parse
 * is run over good and bad texts, and at last the two are joined: what ToString gives must parse
 * back to equal fields. Records share no state between tests.
 */
#include "KeywardProtocol/CAppControlData.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

TEST(CAppControlDataTest, RecordsWriteTheirText) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    EXPECT_STREQ(CAppControlData(SIGINT).ToString().Cstr(), "1,2,0,0");
    EXPECT_STREQ(CAppControlData(size).ToString().Cstr(), "2,0,24,80");
    EXPECT_STREQ(CAppControlData().ToString().Cstr(), "0,0,0,0");
    // 65535 is the largest value of the unsigned 16-bit window fields; written through a signed
    // 16-bit type it would come out as -1.
    size.ws_row = 65535;
    size.ws_col = 65535;
    EXPECT_STREQ(CAppControlData(size).ToString().Cstr(), "2,0,65535,65535");
}

TEST(CAppControlDataTest, ParseReadsFourNumbersOrChangesNothing) {
    struct Case {
        char const* text;
        char const* error;  // "" when it parses
        // Expected fields, used only when the row parses. Sizes narrow to 16 bits without an
        // error: 70000 - 65536 = 4464.
        int type, signal, rows, columns;
    } const cases[] = {
        {"1,15,0,0", "", 1, 15, 0, 0},
        {"2,0,24,80", "", 2, 0, 24, 80},
        {"1, 2, 0, 0", "", 1, 2, 0, 0},
        {"1,2,0,0x", "", 1, 2, 0, 0},
        {"-1,0,0,0", "", -1, 0, 0, 0},
        {"2,0,70000,1", "", 2, 0, 4464, 1},
        {"1,2,0", "505E", 0, 0, 0, 0},
        {"1,2,0,0,", "505E", 0, 0, 0, 0},
        {"a,b,c,d", "507E", 0, 0, 0, 0},
        {"1 ,2,0,0", "507E", 0, 0, 0, 0},
        {"1,99999999999,0,0", "507E", 0, 0, 0, 0},
        {",,,", "507E", 0, 0, 0, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts as type 1, signal 7, so a refused text that had already stored a field, such as a
        // zero signal, would show in the checks below.
        CAppControlData record(7);
        try {
            record.Parse(MuscleString(c.text));
            EXPECT_STREQ(c.error, "");
            EXPECT_EQ(record.GetType(), c.type);
            EXPECT_EQ(record.GetSignal(), c.signal);
            EXPECT_EQ(record.GetWindowSize().ws_row, c.rows);
            EXPECT_EQ(record.GetWindowSize().ws_col, c.columns);
        } catch (CKWDControlDataException const& e) {
            // Needed because find("") succeeds in any message: without it, a row that should parse
            // would pass although it threw.
            EXPECT_NE(std::string(c.error), "");
            EXPECT_NE(e.GetMessage().find(c.error), std::string::npos) << e.GetMessage();
            EXPECT_EQ(record.GetType(), 1);  // unchanged
            EXPECT_EQ(record.GetSignal(), 7);
        }
    }
}

TEST(CAppControlDataTest, EveryWrittenTextReadsBack) {
    winsize size{};
    size.ws_row = 51;
    size.ws_col = 203;
    for (CAppControlData const& record :
         {CAppControlData(), CAppControlData(SIGTERM), CAppControlData(size)}) {
        CAppControlData copy;
        copy.Parse(record.ToString());
        EXPECT_EQ(copy.GetType(), record.GetType());
        EXPECT_EQ(copy.GetSignal(), record.GetSignal());
        EXPECT_EQ(copy.GetWindowSize().ws_row, record.GetWindowSize().ws_row);
        EXPECT_EQ(copy.GetWindowSize().ws_col, record.GetWindowSize().ws_col);
    }
}

}  // namespace
