/*
 * Raises exceptions through DAXSU_THROW and checks the message text and the log records they
 * cause. Thrown runs a lambda and hands back the exception it caught, while Capture, registered
 * with InitLogger, appends log messages to g_texts. The prefix and the logger outlive the test, so
 * it saves the prefix first and resets both at the end.
 */
#include "DAXSu/CDAXSUExceptions.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "DAXSu/CDAXSULogger.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGProductPrefix.h"

namespace {

std::vector<std::string> g_texts;

void Capture(CQZGLogMessageInfo& record) {
    g_texts.push_back(record.GetLogMessage());
}

// The exception comes back as a copy of type E, so a derived type caught through a base keeps only
// its base part; a type unrelated to E passes straight through to the caller.
template <class E, class F>
E Thrown(F raise) {
    try {
        raise();
    } catch (E const& e) {
        return e;
    }
    ADD_FAILURE() << "nothing thrown";
    throw std::runtime_error("nothing thrown");
}

TEST(CDAXSUBaseExceptionTest, TextFollowsThePrefixAndEachLeavesOneRecord) {
    std::string const saved = CQZGProductPrefix::GetProductPrefix();
    g_texts.clear();
    CQZGProductPrefix::SetProductPrefix("DAX");
    auto early = Thrown<CDAXSUInternalException>([] {
        DAXSU_THROW(CDAXSUInternalException, "012E Failed to initalize x. Reason: %s", "y");
    });
    EXPECT_EQ(early.GetMessage(), "DAXSU012E Failed to initalize x. Reason: y");
    EXPECT_EQ(early.GetComponentName(), "SU");
    EXPECT_TRUE(g_texts.empty());  // no log set-up yet: dropped

    std::map<unsigned int, unsigned int> map = {{CDAXSULogger::LOG_CATEGORY_EXCEPTIONS, 4}};
    CDAXSULogger::Instance()->InitLogger(Capture, map, "", "");
    auto log = Thrown<CDAXSUInitializationException>([] {
        DAXSU_THROW(CDAXSUInitializationException, "013E Failed to create log file. Reason: %s",
                    "denied");
    });
    EXPECT_EQ(log.GetMessage(), "DAXSU013E Failed to create log file. Reason: denied");
    // Changed between two throws to show that the prefix is read at throw time: DAXSU013E before,
    // QRLSU034E after.
    CQZGProductPrefix::SetProductPrefix("QRL");
    auto late = Thrown<CDAXSUBaseException>([] {
        DAXSU_THROW(CDAXSUInternalException, "034E Server response type %s is invalid", "X");
    });
    EXPECT_EQ(late.GetMessage(), "QRLSU034E Server response type X is invalid");
    // Two records for three throws: the one before InitLogger is not replayed later.
    ASSERT_EQ(g_texts.size(), 2u);
    EXPECT_EQ(g_texts[0],
              "001E ambrel exception occurred. DAXSU013E Failed to create log file. Reason: denied "
              "(Codes: -1, -1)");
    EXPECT_EQ(g_texts[1],
              "001E ambrel exception occurred. QRLSU034E Server response type X is invalid "
              "(Codes: -1, -1)");
    CDAXSULogger::Instance()->ResetLogger();
    CQZGProductPrefix::SetProductPrefix(saved);
}

}  // namespace
