// The assertion exception: its rendering, its decimal texts and the log
// record its forms write (or do not write) while it is built.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ErrorLogCapture.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Builds the assertion exception through each of its constructor forms and checks the rendered
// text, the stored fields and the log. The forms differ in their arguments: those beginning with a
// bool write nothing, while those taking a level write one record during construction. One of the
// writing forms adds a request context, and another takes reason and code from the error stack
// passed to it. Tests that check the log therefore create the ErrorLogCapture before the
// exception.
constexpr char const* kFile = "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPool";

TEST(CQZGExceptionAssertionTest, RendersClassLineReasonAndCodes) {
    CQZGExceptionAssertion e(false,
                             MuscleString("Cleanup is not implemented in this discipline "
                                          "type. Please complete it."),
                             -1, -1, MuscleString("P20CQZGTPPriorityQueue"),
                             CQZGUnixFSFileName(kFile), 212);
    // The rendering leaves out the file, which can only be had from GetFileName. The two codes
    // come last, separated by a comma without a blank.
    EXPECT_STREQ(e.ToString().Cstr(),
                 "Exception occurred in class: P20CQZGTPPriorityQueue Line number: 212 Reason is: "
                 "Cleanup is not implemented in this discipline type. Please complete it. "
                 "Code: -1,-1");
    EXPECT_STREQ(e.GetFileName().Cstr(), kFile);
    EXPECT_EQ(e.GetFileLine(), 212);
    EXPECT_STREQ(e.GetClassName().Cstr(), "P20CQZGTPPriorityQueue");
}

TEST(CQZGExceptionAssertionTest, DecimalTextsKeepNineCharacters) {
    CQZGExceptionAssertion e(false, MuscleString("r"), -2074050, 0, MuscleString("C"),
                             CQZGUnixFSFileName(kFile), 1234567890);
    // The line has ten digits and the text keeps the first nine, so it reads as a different,
    // smaller number. The numeric getters are the ones to use for large values.
    EXPECT_STREQ(e.GetStrFileLine().Cstr(), "123456789");
    EXPECT_STREQ(e.GetStrCode().Cstr(), "-2074050");
    EXPECT_STREQ(e.GetStrCodeEx().Cstr(), "0");
    // The smallest int, written as a subtraction because 2147483648 does not fit an int. The minus
    // sign counts towards the nine characters, which leaves eight digits.
    e.SetCodeEx(-2147483647 - 1);
    EXPECT_STREQ(e.GetStrCodeEx().Cstr(), "-21474836");
    e.SetReason(MuscleString("other"));
    e.SetCode(7);
    EXPECT_STREQ(e.GetReason().Cstr(), "other");
    EXPECT_EQ(e.GetCode(), 7);
}

TEST(CQZGExceptionAssertionTest, SilentFormWritesNothing) {
    ErrorLogCapture log;
    // Both values of the leading bool are tried, since neither may cause a record. What makes the
    // exception silent is this form, not the value passed.
    CQZGExceptionAssertion quiet(true, MuscleString("reason"), -1, -1, MuscleString("C"),
                                 CQZGUnixFSFileName(kFile), 3);
    CQZGExceptionAssertion alsoQuiet(false, MuscleString("reason"), -1, -1, MuscleString("C"),
                                     CQZGUnixFSFileName(kFile), 3);
    EXPECT_THAT(log.Lines(), IsEmpty());
}

TEST(CQZGExceptionAssertionTest, PlainFormWritesOneRecordWhileBuilt) {
    ErrorLogCapture log;
    // Without the leading bool and with a level after the class name, the constructor itself
    // writes the record. The exception need not be thrown for the line to appear.
    CQZGExceptionAssertion e(MuscleString("Job was already submitted. Please use "
                                          "'ResubmitJob'."),
                             0, 0, MuscleString("P7CQZGJob"), MuscleString("Nimb"),
                             CQZGUnixFSFileName(kFile), 88);
    EXPECT_THAT(log.Lines(),
                ElementsAre("P7CQZGJob EXCEPTION:: Exception occurred in class: P7CQZGJob Line "
                            "number: 88 Reason is: Job was already submitted. Please use "
                            "'ResubmitJob'. Code: 0,0"));
}

TEST(CQZGExceptionAssertionTest, ContextFormAddsTheRequestContextAndReasonIsNeverAFormat) {
    ErrorLogCapture log;
    // The context is passed as user, vault, safe but printed as vault, safe, user, so the three
    // different letters would expose a mix-up. The reason holds %s and %n, which must reach the
    // log unchanged.
    CQZGExceptionAssertion e(MuscleString("bad %s%n value"), 1, 2, MuscleString("C"),
                             MuscleString("Nimb"), CQZGUnixFSFileName(kFile), 5, Stringic("U"),
                             Stringic("V"), Stringic("S"));
    EXPECT_THAT(log.Lines(),
                ElementsAre("C EXCEPTION:: Exception occurred in class: C Line number: 5 Reason "
                            "is: bad %s%n value Code: 1,2 (Vault [V] safe [S] user [U])"));
    // The context stays the thread's until the next PrepareWriter.
    CQZGLogsMgr::GetInstance()->PrepareWriter(MuscleString(), MuscleString(), MuscleString(), 0,
                                              Stringic(), Stringic(), Stringic(), MuscleString());
}

TEST(CQZGExceptionAssertionTest, ErrorStackFormTakesTheNewestError) {
    CQZGError& errors = g_ThreadError.GetRef();
    errors.ClearError();
    {
        // Lives only in this block, so the capture ends before the second exception is built.
        ErrorLogCapture log;
        // With nothing on the stack the exception is still built, with an empty reason and both
        // codes 0. The empty reason leaves two blanks before "Code" in ToString, while the log
        // line has one.
        CQZGExceptionAssertion empty(&errors, MuscleString("P13CQZGTimeStamp"),
                                     MuscleString("Nimb"), CQZGUnixFSFileName(kFile), 40);
        EXPECT_STREQ(empty.GetReason().Cstr(), "");
        EXPECT_EQ(empty.GetCode(), 0);
        EXPECT_EQ(empty.GetCodeEx(), 0);
        EXPECT_STREQ(empty.ToString().Cstr(),
                     "Exception occurred in class: P13CQZGTimeStamp Line number: 40 Reason is:  "
                     "Code: 0,0");
        // The log manager writes runs of blanks as one.
        EXPECT_THAT(log.Lines(),
                    ElementsAre("P13CQZGTimeStamp EXCEPTION Raised due to last error: Exception "
                                "occurred in class: P13CQZGTimeStamp Line number: 40 Reason is: "
                                "Code: 0,0"));
    }
    // Reported on the same object whose address goes to the constructor, because that is where the
    // reason and the code are taken from.
    errors.SetErrorWithoutLogging("QZSGG001E");
    CQZGExceptionAssertion e(&errors, MuscleString("P13CQZGTimeStamp"), MuscleString("Nimb"),
                             CQZGUnixFSFileName(kFile), 41);
    EXPECT_STREQ(e.GetReason().Cstr(), "QZSGG001E CQZGTimeStamp string pattern error.");
    EXPECT_EQ(e.GetCode(), -2168001);
    // Only the reason and the main code come from the stack entry; the second code stays 0.
    EXPECT_EQ(e.GetCodeEx(), 0);
    errors.ClearError();
}

TEST(CQZGExceptionAssertionTest, ThrownByValueKeepsEveryField) {
    try {
        throw CQZGExceptionAssertion(false, MuscleString("why"), 3, 4, MuscleString("K"),
                                     CQZGUnixFSFileName(kFile), 9);
    } catch (CQZGExceptionAssertion const& e) {
        // Copied explicitly, since throwing a temporary may construct it in place and never run
        // the copy constructor.
        CQZGExceptionAssertion copy(e);
        EXPECT_STREQ(copy.GetReason().Cstr(), "why");
        EXPECT_EQ(copy.GetCode(), 3);
        EXPECT_EQ(copy.GetCodeEx(), 4);
        EXPECT_STREQ(copy.GetClassName().Cstr(), "K");
        EXPECT_EQ(copy.GetFileLine(), 9);
    }
}

}  // namespace
