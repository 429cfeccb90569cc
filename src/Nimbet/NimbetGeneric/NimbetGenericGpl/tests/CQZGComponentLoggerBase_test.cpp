/*
 * Checks how a logger turns the categories a record asks for into a real mask, puts prefixes
 * before its text and hands it to a callback. Callbacks are plain functions, so they reach the
 * running test's storage through the global g_seen, which the fixture sets before a test and
 * clears after it. LogMessage changes the record it is given, so the tests can look both at that
 * record and at what the callback stored. InitLogger has to come first wherever a record is
 * expected to arrive.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGComponentLoggerBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGenGplLogger.h"

namespace {

// Pairs the real mask with the final text of each delivered record. The mutex is needed because
// callbacks may run on several threads at once, as in the threaded test.
struct Seen {
    std::mutex lock;
    std::vector<std::pair<unsigned, std::string>> records;
};
// Valid only between SetUp and TearDown; Capture and Sourced dereference it without a check.
Seen* g_seen = nullptr;

// Runs after mapping and prefixing, so it stores the mask and text as the logger left them.
void Capture(CQZGLogMessageInfo& record) {
    std::lock_guard<std::mutex> hold(g_seen->lock);
    g_seen->records.emplace_back(record.GetRealLogCategoryMask(), record.GetLogMessage());
}

// The record's source before its text, "class|file|line|text".
void Sourced(CQZGLogMessageInfo& record) {
    std::lock_guard<std::mutex> hold(g_seen->lock);
    g_seen->records.emplace_back(record.GetRealLogCategoryMask(),
                                 record.GetSourceClassName() + "|" + record.GetSourceFileName() +
                                     "|" + std::to_string(record.GetSourceLine()) + "|" +
                                     record.GetLogMessage());
}

// Stands for a failing callback, to see that its exception leaves LogMessage and no lock stays
// held.
void Throwing(CQZGLogMessageInfo&) {
    throw std::runtime_error("callback failed");
}

class CQZGComponentLoggerBaseTest : public ::testing::Test {
protected:
    void SetUp() override { g_seen = &m_seen; }
    void TearDown() override { g_seen = nullptr; }
    // Starts empty for each test, since gtest builds a new fixture object every time.
    Seen m_seen;
    CQZGComponentLoggerBase m_logger;
};

TEST_F(CQZGComponentLoggerBaseTest, UninitialisedLoggerDropsEverything) {
    // Every bit is requested, so a real mask of 0 shows that the logger knows no category before
    // InitLogger.
    CQZGLogMessageInfo record(nullptr, 0xFFFFFFFF);
    record.SetStr("text");
    m_logger.LogMessage(record);
    EXPECT_EQ(record.GetRealLogCategoryMask(), 0u);
    EXPECT_EQ(record.GetLogMessage(), "text");
}

TEST_F(CQZGComponentLoggerBaseTest, MapsCategoriesByOverlappingKeys) {
    // The values of all keys that share a bit with the request are combined by OR: 0x1 overlaps
    // keys 0x1 and 0x3 and gives 0x1 | 0x10 = 0x11, while 0x2 overlaps only 0x3 and gives 0x10.
    std::map<unsigned, unsigned> map{{0x0, 0x80}, {0x1, 0x1}, {0x3, 0x10}, {0x8, 0x8}};
    m_logger.InitLogger(&Capture, map, "", "");
    struct Case {
        unsigned requested;
        unsigned real;
    } const cases[] = {
        {0x1, 0x11},                          // keys 0x1 and 0x3 both share bit 1
        {0x2, 0x10}, {0x8, 0x8}, {0x4, 0x0},  // key 0 never matches
        {0x0, 0x0},
    };
    for (Case const& c : cases) {
        CQZGLogMessageInfo record(nullptr, c.requested);
        record.SetStr("x");
        m_logger.LogMessage(record);
        EXPECT_EQ(record.GetRealLogCategoryMask(), c.real) << c.requested;
    }
    // Of five requests, 0x4 and 0x0 map to 0 and never reach the callback.
    ASSERT_EQ(m_seen.records.size(), 3u);
}

TEST_F(CQZGComponentLoggerBaseTest, PrefixesFollowTheSwitches) {
    std::map<unsigned, unsigned> map{{0x1, 0x1}};
    // The prefix texts belong to the logger, but the switches that turn them on belong to each
    // record. With both on, the product prefix comes first.
    m_logger.InitLogger(&Capture, map, "PROD", "COMP:");
    struct Case {
        bool product;
        bool component;
        char const* text;
    } const cases[] = {
        {true, true, "PRODCOMP:hello"},
        {false, true, "COMP:hello"},
        {true, false, "PRODhello"},
        {false, false, "hello"},
    };
    for (Case const& c : cases) {
        CQZGLogMessageInfo record(nullptr, 1);
        record.SetStr("hello");
        record.SetUseProductPrefix(c.product);
        record.SetUseComponentPrefix(c.component);
        m_logger.LogMessage(record);
        // The prefixed text is written back into the caller's record, so logging the same record
        // twice would start from the changed text.
        EXPECT_EQ(record.GetLogMessage(), c.text);
    }
    ASSERT_EQ(m_seen.records.size(), 4u);
    EXPECT_EQ(m_seen.records[0].second, "PRODCOMP:hello");
}

TEST_F(CQZGComponentLoggerBaseTest, PrefixesAreAddedWithoutACallback) {
    std::map<unsigned, unsigned> map{{0x1, 0x1}};
    // Without a callback the record is still mapped and prefixed; only the delivery is left out.
    m_logger.InitLogger(nullptr, map, "P", "C");
    CQZGLogMessageInfo record(nullptr, 1);
    record.SetStr("t");
    m_logger.LogMessage(record);
    EXPECT_EQ(record.GetLogMessage(), "PCt");
    EXPECT_EQ(record.GetRealLogCategoryMask(), 1u);
}

// A record built from a format carries its text, its source and both
// prefixes or neither; one of categories the map does not give is dropped.
TEST_F(CQZGComponentLoggerBaseTest, AFormattedRecordCarriesItsSourceAndPrefixes) {
    std::map<unsigned, unsigned> map{{0x1, 0x1}};
    m_logger.InitLogger(&Sourced, map, "PROD", "COMP:");
    m_logger.Log(0x1, true, "P5Class", "Unit", 42, "%s %d", "seven", 7);
    m_logger.Log(0x1, false, "P5Class", "Unit", 43, "%s %d", "eight", 8);
    m_logger.Log(0x2, true, "P5Class", "Unit", 44, "%s", "dropped");
    ASSERT_EQ(m_seen.records.size(), 2u);
    EXPECT_EQ(m_seen.records[0].second, "P5Class|Unit|42|PRODCOMP:seven 7");
    EXPECT_EQ(m_seen.records[1].second, "P5Class|Unit|43|eight 8");
}

TEST_F(CQZGComponentLoggerBaseTest, ResetAndReplaceMap) {
    std::map<unsigned, unsigned> map{{0x1, 0x1}};
    m_logger.InitLogger(&Capture, map, "P", "C");
    std::map<unsigned, unsigned> other{{0x2, 0x4}};
    // The new map replaces the old one instead of being merged with it: 0x1 was known until now
    // and maps to nothing from here on.
    m_logger.SetActiveLogCategoriesMap(other);
    CQZGLogMessageInfo first(nullptr, 1);
    m_logger.LogMessage(first);
    EXPECT_EQ(first.GetRealLogCategoryMask(), 0u);
    m_logger.ResetLogger();
    // Requests 0x2, which the map in place before the reset did give, so the 0 below comes from
    // ResetLogger.
    CQZGLogMessageInfo second(nullptr, 2);
    m_logger.LogMessage(second);
    EXPECT_EQ(second.GetRealLogCategoryMask(), 0u);
    EXPECT_TRUE(m_seen.records.empty());
}

TEST_F(CQZGComponentLoggerBaseTest, ThrowingCallbackReleasesTheLock) {
    std::map<unsigned, unsigned> map{{0x1, 0x1}};
    m_logger.InitLogger(&Throwing, map, "", "");
    CQZGLogMessageInfo record(nullptr, 1);
    EXPECT_THROW(m_logger.LogMessage(record), std::runtime_error);
    // Would wait forever if the read hold had been left behind.
    m_logger.InitLogger(&Capture, map, "", "");
    CQZGLogMessageInfo again(nullptr, 1);
    m_logger.LogMessage(again);
    EXPECT_EQ(m_seen.records.size(), 1u);
}

// Four threads log 200 records each while this thread keeps replacing the map. The replacement has
// the same contents, so whichever map a record meets it maps to 1, and all 4 * 200 = 800 must
// arrive.
TEST_F(CQZGComponentLoggerBaseTest, ManyThreadsLogWhileTheMapChanges) {
    std::map<unsigned, unsigned> map{{0x1, 0x1}};
    m_logger.InitLogger(&Capture, map, "", "");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this] {
            for (int i = 0; i < 200; ++i) {
                CQZGLogMessageInfo record(nullptr, 1);
                record.SetStr("line");
                m_logger.LogMessage(record);
            }
        });
    for (int i = 0; i < 50; ++i)
        m_logger.SetActiveLogCategoriesMap(map);
    // All threads must have ended before the records are counted, because the count is read
    // without the mutex.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(m_seen.records.size(), 800u);
}

TEST(CQZGenGplLoggerTest, OneInstanceWithTheGenericCategories) {
    CQZGenGplLogger* first = CQZGenGplLogger::Instance();
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(first, CQZGenGplLogger::Instance());
    // Compared after Instance() has run, so nothing is assumed about s_pLogger before the first
    // call.
    EXPECT_EQ(CQZGenGplLogger::s_pLogger, first);
    EXPECT_EQ(CQZGenGplLogger::LC_TRACE, 0x8u);
    EXPECT_EQ(CQZGenGplLogger::LC_I18N_ABNORMAL, 0x10u);
    EXPECT_EQ(CQZGenGplLogger::LC_OSO_TRACE, 0x800u);
}

}  // namespace
