// The per-thread error stack: reporting, repeats, reading, levels, the log
// writes and the per-thread separation.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ErrorLogCapture.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"

namespace {

using testing::ElementsAre;

// Drives the calling thread's error stack through its reporting calls and checks both what the
// stack then holds and what reaches the log. The fixture and the code under test meet in one
// object, the one g_ThreadError yields for the current thread, so entries survive from one test to
// the next unless they are cleared. A test that checks the log creates an ErrorLogCapture first,
// reports errors, then compares the captured lines. The last test leaves the fixture aside and
// runs several threads, each reporting on its own stack.
class CQZGErrorTest : public testing::Test {
protected:
    void SetUp() override {
        // The category belongs to the thread and outlives a test:
        // CategoryArgumentIsCombinedWithTheThreadsCategory leaves it at 8. Without this reset,
        // later tests would report under that category, and under 0 nothing is written at all.
        CQZGLogsMgr::GetInstance()->SetLogCategory(1);
        errors.ClearError();
    }
    void TearDown() override { errors.ClearError(); }

    // Bound when the fixture is constructed, on the thread that runs the test, so it refers to
    // that thread's stack and no other.
    CQZGError& errors = g_ThreadError.GetRef();
};

TEST_F(CQZGErrorTest, SetErrorFormatsPushesLogsAndReturnsTheNumber) {
    ErrorLogCapture log;
    EXPECT_EQ(errors.SetError("QZSCU050E", "peer closed", 32), -2074050);
    EXPECT_EQ(errors.GetErrorsStackSize(), 1u);
    EXPECT_EQ(errors.GetLastErrorCode(), -2074050);
    EXPECT_STREQ(errors.GetLastErrorStrCode(), "QZSCU050E");
    EXPECT_STREQ(errors.GetLastErrorMessage().Cstr(),
                 "QZSCU050E Failed to send data (Reason=[peer closed], Rc=[32]).");
    EXPECT_STREQ(errors.GetErrorLevel(0), "Nimb");
    EXPECT_FALSE(errors.IsLastErrorInformatory());
    EXPECT_THAT(log.Lines(),
                ElementsAre("QZSCU050E Failed to send data (Reason=[peer closed], Rc=[32])."));
}

TEST_F(CQZGErrorTest, AnExactRepeatOfTheNewestEntryIsPushedAndLoggedOnce) {
    ErrorLogCapture log;
    errors.SetError("QZSCU054E");
    errors.SetError("QZSCU054E");
    EXPECT_EQ(errors.GetErrorsStackSize(), 1u);
    EXPECT_EQ(log.Lines().size(), 1u);

    // A different entry in between ends the repeat, since only the newest entry is compared.
    // Reporting 054, 054, 051, 054 therefore leaves three entries and three log lines.
    errors.SetError("QZSCU051E");
    errors.SetError("QZSCU054E");
    EXPECT_EQ(errors.GetErrorsStackSize(), 3u);
    EXPECT_THAT(log.Lines(), ElementsAre("QZSCU054E Timeout has expired.",
                                         "QZSCU051E Connection has been gracefully closed.",
                                         "QZSCU054E Timeout has expired."));
}

TEST_F(CQZGErrorTest, ReportsSharingTheNewestNumberButNotItsTextAreKept) {
    ErrorLogCapture log;
    // The same code with other values.
    errors.SetError("QZSGS025E", "Port");
    // Number and code equal those of the newest entry and only the inserted value differs, so the
    // comparison has to include the text.
    errors.SetError("QZSGS025E", "Address");
    // Two codes without an entry: both numbers are -1.
    errors.SetError("QZSCU066E");
    // A code without an entry still produces an entry of its own. The number is -1 and the level
    // is empty, but the code string is kept, and the text names the code, which keeps two such
    // reports apart.
    errors.SetError("QZSCU067E");
    ASSERT_EQ(errors.GetErrorsStackSize(), 4u);
    EXPECT_STREQ(errors.GetErrorMessage(0).Cstr(), "Code message [QZSCU067E] does not exist.");
    EXPECT_EQ(errors.GetErrorCode(0), -1);
    EXPECT_STREQ(errors.GetErrorStrCode(0), "QZSCU067E");
    EXPECT_STREQ(errors.GetErrorLevel(0), "");
    EXPECT_STREQ(errors.GetErrorMessage(1).Cstr(), "Code message [QZSCU066E] does not exist.");
    EXPECT_STREQ(errors.GetErrorMessage(2).Cstr(), "QZSGS025E Parameter Address is invalid.");
    EXPECT_STREQ(errors.GetErrorMessage(3).Cstr(), "QZSGS025E Parameter Port is invalid.");
    EXPECT_EQ(log.Lines().size(), 4u);
}

TEST_F(CQZGErrorTest, UnloggedEntriesAreWrittenByTheNextLoggedReportOldestFirst) {
    // Three entries tell two kinds of unwritten apart: one that must stay out of the log for good,
    // and one that is only waiting. The next logged report writes the waiting one before its own,
    // so the log keeps the order of the reports.
    ErrorLogCapture log;
    // Asked not to be written: stays unwritten.
    errors.SetErrorWithoutLogging("QZSCU053E");
    // Pushed not yet written: the next logged report writes it first.
    errors.PushErrorToStack('E', -2074051, "Nimb",
                            MuscleString("QZSCU051E Connection has been gracefully closed."),
                            "QZSCU051E", false);
    EXPECT_TRUE(log.Lines().empty());
    errors.SetError("QZSCU054E");
    EXPECT_THAT(log.Lines(), ElementsAre("QZSCU051E Connection has been gracefully closed.",
                                         "QZSCU054E Timeout has expired."));
    EXPECT_EQ(errors.GetErrorsStackSize(), 3u);
}

TEST_F(CQZGErrorTest, CategoryArgumentIsCombinedWithTheThreadsCategory) {
    // Takes records of category 8 only, so a line appears here just when the combined category
    // contains 8.
    ErrorLogCapture traceOnly(8);
    CQZGLogsMgr::GetInstance()->SetLogCategory(0);
    // The category decides about the log alone. This entry is missing from the captured lines but
    // counts among the three on the stack.
    errors.SetError("QZSCU051E");     // category 0: no log takes it
    errors.SetError(8, "QZSCU054E");  // 8 | 0
    CQZGLogsMgr::GetInstance()->SetLogCategory(8);
    errors.SetError("QZSCU053E");  // the thread's category 8
    EXPECT_THAT(traceOnly.Lines(), ElementsAre("QZSCU054E Timeout has expired.",
                                               "QZSCU053E Incorrect usage in CheckSocketStatus "
                                               "method."));
    EXPECT_EQ(errors.GetErrorsStackSize(), 3u);
}

TEST_F(CQZGErrorTest, EmptyStackGivesTheEmptyAnswers) {
    EXPECT_EQ(errors.GetLastErrorCode(), 0);
    EXPECT_STREQ(errors.GetLastErrorMessage().Cstr(), "");
    EXPECT_STREQ(errors.GetLastErrorStrCode(), "");
    // An empty stack counts as informational, so a true answer does not prove that an
    // informational entry exists.
    EXPECT_TRUE(errors.IsLastErrorInformatory());
    EXPECT_EQ(errors.GetErrorsStackSize(), 0u);
    EXPECT_STREQ(errors.GetAllErrors().Cstr(), "");
    EXPECT_EQ(errors.GetErrorFromLevel("Nimb"), 0);
    // Here -1 means that no entry had this level; a deletion that succeeds returns 0.
    EXPECT_EQ(errors.DeleteErrorMessageByLevel("Nimb"), -1);
}

TEST_F(CQZGErrorTest, IndexZeroIsTheNewestAndIndicesBeyondGiveTheEmptyAnswer) {
    errors.SetErrorWithoutLogging("QZSCU051E");          // A
    errors.SetErrorWithoutLogging("QZSSS006I", "sshd");  // B, informational
    EXPECT_TRUE(errors.IsLastErrorInformatory());
    EXPECT_EQ(errors.GetErrorCode(0), 2504006);
    EXPECT_EQ(errors.GetErrorCode(1), -2074051);
    // Two entries make 0 and 1 the valid indices. Both 5 and -1 give 0 instead of reading outside
    // the stack, and the text getters give an empty string in the same way.
    EXPECT_EQ(errors.GetErrorCode(5), 0);
    EXPECT_EQ(errors.GetErrorCode(-1), 0);
    EXPECT_STREQ(errors.GetErrorMessage(2).Cstr(), "");
    EXPECT_STREQ(errors.GetErrorStrCode(-3), "");
    EXPECT_STREQ(errors.GetErrorLevel(9), "");
    // The entries are joined newest first, and each one ends in a line break, the last included.
    EXPECT_STREQ(errors.GetAllErrors().Cstr(),
                 "QZSSS006I System service [sshd] is already started.\n"
                 "QZSCU051E Connection has been gracefully closed.\n");
    errors.ClearError();
    EXPECT_EQ(errors.GetErrorsStackSize(), 0u);
}

TEST_F(CQZGErrorTest, LevelsSelectTheNewestMatchingEntries) {
    // The closing true keeps the entry out of the log. Being pushed first, it is the oldest, so
    // finding it by "Vaul" takes a search past both "Nimb" entries.
    errors.SetExternalError("OWBCM068S", -1066068, "OWBCM068S Vault refused", "Vaul", true);
    errors.SetErrorWithoutLogging("QZSCU051E");
    errors.SetErrorWithoutLogging("QZSCU054E");

    EXPECT_EQ(errors.GetErrorFromLevel("Nimb"), -2074054);
    EXPECT_STREQ(errors.GetErrorStrCodeFromLevel("Nimbet"), "QZSCU054E");  // first 4 count
    EXPECT_STREQ(errors.GetErrorMessageFromLevel("Vaul").Cstr(), "OWBCM068S Vault refused");
    EXPECT_EQ(errors.GetErrorFromLevel("None"), 0);

    long numbers[3] = {};
    // The count goes in as the room in the array and comes back as the number of values stored.
    // With room for one and two matches the call returns -1, yet still delivers the newest number.
    unsigned int count = 1;
    EXPECT_EQ(errors.GetErrorsFromLevel("Nimb", count, numbers), -1);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(numbers[0], -2074054);
    // Has to be set again, because the call before overwrote it. With room for three, both matches
    // fit, the result is 0 and the count comes back as 2.
    count = 3;
    EXPECT_EQ(errors.GetErrorsFromLevel("Nimb", count, numbers), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(numbers[0], -2074054);
    EXPECT_EQ(numbers[1], -2074051);

    std::vector<MuscleString> messages;
    EXPECT_EQ(errors.GetErrorMessagesFromLevel("Nimb", messages), 0);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_STREQ(messages[0].Cstr(), "QZSCU054E Timeout has expired.");

    // Removes one entry per call, the newest match. QZSCU054E goes, while QZSCU051E of the same
    // level stays and becomes the newest.
    EXPECT_EQ(errors.DeleteErrorMessageByLevel("Nimb"), 0);
    EXPECT_EQ(errors.GetErrorsStackSize(), 2u);
    EXPECT_EQ(errors.GetLastErrorCode(), -2074051);
}

TEST_F(CQZGErrorTest, ExternalErrorIsPushedAsGivenAndLoggedUnlessAsked) {
    ErrorLogCapture log;
    EXPECT_EQ(errors.SetExternalError("OWBCM068S", -1066068, "Vault said no", "Vaul", false),
              -1066068);
    // Differs from the call before only in the last argument, which suppresses the log line. Both
    // calls push, so two entries stand against one captured line.
    EXPECT_EQ(errors.SetExternalError("OWBCM068S", -1066068, "Vault said no", "Vaul", true),
              -1066068);
    EXPECT_EQ(errors.GetErrorsStackSize(), 2u);  // no comparison with the newest entry
    EXPECT_FALSE(errors.IsLastErrorInformatory());
    EXPECT_STREQ(errors.GetLastErrorStrCode(), "OWBCM068S");
    EXPECT_THAT(log.Lines(), ElementsAre("Vault said no"));
}

TEST_F(CQZGErrorTest, MessagesAreCutTo1022Characters) {
    std::string name(2000, 'n');
    // The fixed start "QZSGS025E Parameter " takes 20 characters, so 1002 of the 2000 n's remain
    // and the closing " is invalid." is lost.
    errors.SetErrorWithoutLogging("QZSGS025E", name.c_str());
    EXPECT_EQ(errors.GetLastErrorMessage().Length(), 1022u);
    // A reverse search limited to position 0 is a test for the beginning of the text: it yields 0
    // on a match and npos otherwise.
    EXPECT_EQ(std::string(errors.GetLastErrorMessage().Cstr()).rfind("QZSGS025E Parameter nnn", 0),
              0u);
}

TEST_F(CQZGErrorTest, OutsideTextIsAValueNeverAFormat) {
    ErrorLogCapture log;
    // If the value were formatted a second time, %s would read an argument that is not there and
    // %n would write through one. The message and the log line are checked separately because each
    // is a place where that could happen.
    errors.SetError("QZSGS025E", "%s%n%x");
    EXPECT_STREQ(errors.GetLastErrorMessage().Cstr(), "QZSGS025E Parameter %s%n%x is invalid.");
    EXPECT_THAT(log.Lines(), ElementsAre("QZSGS025E Parameter %s%n%x is invalid."));
}

TEST_F(CQZGErrorTest, UnregisteredPrefixThrowsBeforeAnythingIsPushed) {
    // An unknown prefix is handled differently from an unknown number: QZSCU066E, whose prefix is
    // known, gets an entry with -1, whereas this code throws and leaves the stack as it was.
    EXPECT_THROW(errors.SetError("ABQCU050E"), CQZGExceptionAssertion);
    EXPECT_EQ(errors.GetErrorsStackSize(), 0u);
}

TEST_F(CQZGErrorTest, LongCodesAreKeptToElevenBytes) {
    errors.SetErrorWithoutLogging("QZSRS0091I");
    EXPECT_STREQ(errors.GetLastErrorStrCode(), "QZSRS0091I");
    EXPECT_TRUE(errors.IsLastErrorInformatory());
    // The code has 15 characters and is cut after "QZSAB123456", so its closing E is gone. The
    // level is cut to four characters, "Nimbus" becoming "Nimb", which is also the length compared
    // in searches by level.
    errors.PushErrorToStack('E', -5, "Nimbus", MuscleString("text"), "QZSAB123456789E", true);
    EXPECT_STREQ(errors.GetLastErrorStrCode(), "QZSAB123456");
    EXPECT_STREQ(errors.GetErrorLevel(0), "Nimb");
}

TEST_F(CQZGErrorTest, CopiesHoldTheWholeStack) {
    errors.SetErrorWithoutLogging("QZSCU051E");
    errors.SetErrorWithoutLogging("QZSCU054E");
    CQZGError copy(errors);
    // Clearing the source before the copy is read shows that the copy owns its entries and does
    // not share them.
    errors.ClearError();
    EXPECT_EQ(copy.GetErrorsStackSize(), 2u);
    EXPECT_EQ(copy.GetErrorCode(1), -2074051);
    CQZGError assigned;
    assigned = copy;
    EXPECT_STREQ(assigned.GetLastErrorStrCode(), "QZSCU054E");
}

TEST(CQZGErrorThreadsTest, EachThreadSeesOnlyItsOwnErrors) {
    CQZGError& mine = g_ThreadError.GetRef();
    mine.ClearError();
    mine.SetErrorWithoutLogging("QZSCU051E");

    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    // Sized before the threads start, so each thread writes only its own element and needs no
    // lock. Appending from the threads would be a data race.
    std::vector<unsigned> sizesAtStart(kThreads), sizesAtEnd(kThreads);
    std::vector<long> lastCodes(kThreads);
    std::vector<CQZGError*> stacks(kThreads);
    char const* codes[kThreads] = {"QZSCU052E", "QZSCU053E", "QZSCU054E", "QZSCU055E"};
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop goes on changing its variable while the
        // thread runs; everything else is shared by reference and outlives the threads.
        threads.emplace_back([&, i] {
            CQZGError& own = g_ThreadError.GetRef();
            stacks[i] = &own;
            sizesAtStart[i] = own.GetErrorsStackSize();
            // Thread i pushes i + 1 entries here and one more below, so the expected size is i +
            // 2: 2 for thread 0 and 5 for thread 3. Different sizes would reveal a stack used by
            // two threads.
            for (int n = 0; n <= i; ++n)
                own.PushErrorToStack('E', n, "Nimb", MuscleString("x"), "QZSXX000E", true);
            own.SetErrorWithoutLogging(codes[i], 1);
            sizesAtEnd[i] = own.GetErrorsStackSize();
            lastCodes[i] = own.GetLastErrorCode();
        });
    }
    // The results may be read only after all threads have ended; the join also makes their writes
    // visible here.
    for (auto& t : threads)
        t.join();

    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(sizesAtStart[i], 0u);
        EXPECT_EQ(sizesAtEnd[i], static_cast<unsigned>(i + 2));
        EXPECT_EQ(lastCodes[i], CQZGMessages::GetCode(MuscleString(codes[i])));
        // Only the addresses are compared. The threads have ended by now, so these pointers must
        // not be followed.
        EXPECT_NE(stacks[i], &mine);
    }
    EXPECT_EQ(mine.GetErrorsStackSize(), 1u);
    EXPECT_EQ(mine.GetLastErrorCode(), -2074051);
    EXPECT_EQ(g_ThreadError.Clean(), &mine);
    mine.ClearError();
}

}  // namespace
