#include "DAXSu/RUXClientCommon/CRUXClientExceptions.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "DAXSu/RUXClientCommon/CRUXClientLogger.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGProductPrefix.h"

namespace {

std::vector<std::string> g_texts;

void Capture(CQZGLogMessageInfo& record) {
    g_texts.push_back(record.GetLogMessage());
}

TEST(CRUXClientExceptionTest, EachExceptionLeavesOneRecordOnceLoggingIsSetUp) {
    std::string const saved = CQZGProductPrefix::GetProductPrefix();
    CQZGProductPrefix::SetProductPrefix("QRL");
    g_texts.clear();
    // Before the set-up: the exception is made and thrown, its record dropped.
    EXPECT_THROW(RUX_THROW(CRUXInternalException, "STATIC", "f", "064E early %d", 1),
                 CRUXClientExceptionBase);
    EXPECT_TRUE(g_texts.empty());

    std::map<unsigned int, unsigned int> map = {{CRUXClientLogger::LOG_CATEGORY_EXCEPTIONS, 4}};
    CRUXClientLogger::Instance()->InitLogger(Capture, map, "", "");
    try {
        throw CRUXInternalException("CRUXInternalException", "STATIC", "065E Path [x] too long", -1,
                                    2, "f", 1, true, true);
    } catch (CRUXClientExceptionBase const& e) {
        EXPECT_EQ(e.GetMessage(), "QRLRUXC065E Path [x] too long");
    }
    try {
        RUX_THROW(CRUXDSInitializationException, "CRUXRequestMgr", "f", "%s", "066E init");
    } catch (CRUXDSInitializationException const& e) {
        EXPECT_EQ(e.GetExceptionName(), "CRUXDSInitializationException");
        EXPECT_EQ(e.GetCode(), -1);
    }
    ASSERT_EQ(g_texts.size(), 2u);
    EXPECT_EQ(g_texts[0],
              "001E RUX client exception occurred. QRLRUXC065E Path [x] too long (Codes: -1, 2)");
    EXPECT_EQ(g_texts[1], "001E RUX client exception occurred. QRLRUXC066E init (Codes: -1, -1)");
    CRUXClientLogger::Instance()->ResetLogger();
    CQZGProductPrefix::SetProductPrefix(saved);
}

}  // namespace
