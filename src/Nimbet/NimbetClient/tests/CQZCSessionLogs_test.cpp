// The activity logs through client session, bridge and server half against
// a real test Vault: a user's, a file's and a Safe's log read and
// post-processed, and the summary log whose object identifiers go in
// chunks, joined into one list.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ClientTestSupport.h"
#include "Nimbet/NimbetClient/CQZCSessionFactory.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"

namespace {

class ClientLogs : public ProviderRoad {
protected:
    static std::size_t Identifiers(TestVaultLogLine const& line) {
        for (TestVaultKeyword const& keyword : line.keywords)
            if (keyword.name == "ObjectIdentifiers")
                return keyword.value.empty()
                           ? 0
                           : 1 + static_cast<std::size_t>(
                                     std::count(keyword.value.begin(), keyword.value.end(), ','));
        return 0;
    }
    // 30 identifiers of 1,000 characters each.
    static SQZGSumLogParms ThirtyLongIdentifiers() {
        std::string text;
        for (int i = 0; i < 30; ++i) {
            std::string id = std::to_string(i) + "-";
            id.resize(1000, 'x');
            text += (i > 0 ? "," : "") + id;
        }
        SQZGSumLogParms parms;
        CQZGI18NString value;
        value.SetUTF8(text.c_str(), -2);
        parms.ObjectIdentifiers.SetValue(value);
        return parms;
    }
};

TEST_F(ClientLogs, EachLogIsReadAndItsRecordsParsed) {
    struct Case {
        char const* service;
        std::function<std::int64_t(CQZCSession&, SQZGLogOutputList&)> run;
        std::size_t records;     // after the post-processing
        std::size_t categories;  // of the first record
    };
    Case const cases[] = {
        {"UserLog",
         [](CQZCSession& s, SQZGLogOutputList& list) {
             SQZGUserLogParms parms;
             parms.UserName = "Prov1";
             return s.UserLog(parms, list);
         },
         1, 0},
        // The record whose text cannot be parsed goes.
        {"FileLog",
         [](CQZCSession& s, SQZGLogOutputList& list) {
             SQZGFileLogParms parms;
             parms.SafeName = "S1";
             parms.FileName = "Root\\o1";
             return s.FileLog(parms, list);
         },
         1, 0},
        {"SafeLog",
         [](CQZCSession& s, SQZGLogOutputList& list) {
             SQZGSafeLogParms parms;
             parms.SafeName = "S1";
             return s.SafeLog(parms, list);
         },
         1, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.service);
        SQZGLogOutputList list;
        ASSERT_EQ(c.run(*m_pSession, list), 0) << g_ThreadError.GetRef().GetAllErrors().Cstr();
        EXPECT_EQ(Requests(c.service).size(), 1u);
        ASSERT_EQ(list.LogOutputs.size(), c.records);
        SQZGLogOutput const& record = *list.LogOutputs[0];
        EXPECT_STREQ(record.UserName.GetUTF8(), "Prov1");
        EXPECT_STREQ(record.SafeName.GetUTF8(), "S1");
        EXPECT_EQ(record.RequestId, 7);
        EXPECT_NE(std::string(record.RecordUniqueID.Cstr()), "");
        EXPECT_EQ(record.FileCategories.Categorys.size(), c.categories);
        EXPECT_FALSE(list.EndOfData);
    }
}

TEST_F(ClientLogs, LongIdentifierListsGoInChunksJoinedIntoOneList) {
    SQZGSumLogParms parms = ThirtyLongIdentifiers();
    SQZGLogOutputList list;
    ASSERT_EQ(m_pSession->SumLog(parms, list), 0) << TopCode();
    std::vector<TestVaultLogLine> const requests = Requests("LogSum");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(Identifiers(requests[0]), 18u);
    EXPECT_EQ(Identifiers(requests[1]), 12u);
    ASSERT_EQ(list.LogOutputs.size(), 30u);
    EXPECT_STREQ(list.LogOutputs[29]->UserName.GetUTF8(), "Prov1");
    EXPECT_TRUE(list.EndOfData);

    // A short list goes in one request, with the record limit asked.
    SQZGSumLogParms one;
    one.ObjectIdentifiers.SetValue(CQZGI18NString(I18N_ENCODING_UTF8, "a,b,c,d"));
    one.MaxRecordsToOutput = 2;
    SQZGLogOutputList two;
    ASSERT_EQ(m_pSession->SumLog(one, two), 0) << TopCode();
    EXPECT_EQ(Requests("LogSum").size(), 3u);
    EXPECT_EQ(two.LogOutputs.size(), 2u);
    EXPECT_FALSE(two.EndOfData);
}

// A summary log kept in the session's list-result cache answers an equal
// input without a request; another input still goes to the Vault.
TEST_F(ClientLogs, AKeptSummaryLogAnswersAnEqualInputFromTheCache) {
    SQZGSumLogParms parms;
    parms.ObjectIdentifiers.SetValue(CQZGI18NString(I18N_ENCODING_UTF8, "a,b,c"));
    parms.m_bCacheAnswer = true;
    SQZGLogOutputList first;
    ASSERT_EQ(m_pSession->SumLog(parms, first), 0) << TopCode();
    ASSERT_EQ(Requests("LogSum").size(), 1u);

    SQZGSumLogParms again = parms;
    again.m_bCacheAnswer = false;
    again.m_bUseCachedAnswer = true;
    SQZGLogOutputList cached;
    ASSERT_EQ(m_pSession->SumLog(again, cached), 0) << TopCode();
    EXPECT_EQ(Requests("LogSum").size(), 1u);
    EXPECT_EQ(cached.LogOutputs.size(), first.LogOutputs.size());

    again.ObjectIdentifiers.SetValue(CQZGI18NString(I18N_ENCODING_UTF8, "d"));
    SQZGLogOutputList other;
    ASSERT_EQ(m_pSession->SumLog(again, other), 0) << TopCode();
    EXPECT_EQ(Requests("LogSum").size(), 2u);
    EXPECT_EQ(other.LogOutputs.size(), 1u);
}

TEST_F(ClientLogs, AFailingChunkLeavesTheListEmptyAndTheNextCallWorks) {
    ASSERT_EQ("ok", m_pVault->Control("fault Kind=Rc Service=LogSum Occurrence=2 Text=OWBTS501E "
                                      "The log is not available."));
    SQZGSumLogParms parms = ThirtyLongIdentifiers();
    SQZGLogOutputList list;
    EXPECT_LT(m_pSession->SumLog(parms, list), 0);
    EXPECT_EQ(Requests("LogSum").size(), 2u);
    EXPECT_TRUE(list.LogOutputs.empty());

    SQZGSumLogParms again = ThirtyLongIdentifiers();
    EXPECT_EQ(m_pSession->SumLog(again, list), 0) << TopCode();
    EXPECT_EQ(list.LogOutputs.size(), 30u);
}

}  // namespace
