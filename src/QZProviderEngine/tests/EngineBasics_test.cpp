// The engine's small value types and rules: version numbers, the engine
// identity, the daemon's exception family, the scoped lock and the
// component loggers' category maps.

#include <gtest/gtest.h>

#include <thread>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGProductPrefix.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGRWLock.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDLockable.h"
#include "QZProviderEngine/QZProviderEngineId.h"
#include "QZProviderEngine/QZRegCompLoggerBase.h"
#include "QZProviderEngine/QZVersionInfo.h"
#include "QZProviderEngine/tests/EngineLogCapture.h"

namespace {

constexpr char kUnit[] = "EngineBasics_test";

TEST(QZVersionInfo, ParsesFourNumbersWithAnySeparator) {
    struct Case {
        char const* text;
        int64_t parts[4];
    } const cases[] = {
        {"7.2.0.1", {7, 2, 0, 1}},          {"7.2", {7, 2, 0, 0}},
        {"7-2-1-3", {7, 2, 1, 3}},          {"-1.5.0.0", {0, 5, 0, 0}},
        {" 10.20.30.40", {10, 20, 30, 40}}, {"", {0, 0, 0, 0}},
    };
    for (Case const& c : cases) {
        QZVersionInfo const v(c.text);
        EXPECT_EQ(c.parts[0], v.GetFirst()) << c.text;
        EXPECT_EQ(c.parts[1], v.GetSecond()) << c.text;
        EXPECT_EQ(c.parts[2], v.GetThird()) << c.text;
        EXPECT_EQ(c.parts[3], v.GetFourth()) << c.text;
    }
}

TEST(QZVersionInfo, ComparesPartByPartFirstPartFirst) {
    EXPECT_TRUE(QZVersionInfo("7.2") == QZVersionInfo("7.2.0.0"));
    EXPECT_TRUE(QZVersionInfo("7.10.0.0") > QZVersionInfo("7.9.9.9"));
    EXPECT_TRUE(QZVersionInfo("7.9.9.9") < QZVersionInfo("7.10.0.0"));
    EXPECT_TRUE(QZVersionInfo("1.0.0.1") >= QZVersionInfo("1.0.0.1"));
    EXPECT_TRUE(QZVersionInfo("1.0.0.1") <= QZVersionInfo("1.0.0.2"));
    EXPECT_FALSE(QZVersionInfo("2.0") < QZVersionInfo("1.9.9.9"));
}

TEST(QZProviderEngineId, StartsEmptyAndCopiesEveryField) {
    QZProviderEngineId id;
    EXPECT_EQ(0u, id.GetEngineName().Length());
    EXPECT_EQ(0, id.GetAuditFlag());
    id.SetEngineName("Keyward");
    id.SetComponentCode("KWD");
    id.SetConfFolder(CQZGUnixFSFileName("/etc/x"));
    id.SetAuditFlag(1);
    QZProviderEngineId const copy = id;
    EXPECT_STREQ("Keyward", copy.GetEngineName().Cstr());
    EXPECT_STREQ("KWD", copy.GetComponentCode().Cstr());
    EXPECT_STREQ("/etc/x", copy.GetConfFolder().Cstr());
    EXPECT_EQ(1, copy.GetAuditFlag());
}

template <class E>
E Raised(char const* text) {
    try {
        KWD_THROW(E, "RaisingClass", -1, "%s", text);
    } catch (E const& e) {
        return e;
    }
}

TEST(CKWDBaseException, EachRaiseWritesOne009ELineAndKeepsItsCodes) {
    EngineLogCapture capture;
    auto const e = Raised<CKWDTcpServerException>("073E Failed to add application job (Error: )");
    auto const lines = capture.With("009E");
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(4u, lines[0].mask);
    // The engine name is empty before a daemon start.
    EXPECT_EQ("KWDKW009E  exception occurred. " + e.GetMessage() + " (Codes: -1, -1)",
              lines[0].text);
    // Caught through the generic base: the same message and codes; a copy
    // does not log again.
    try {
        throw e;
    } catch (CQZGException const& generic) {
        EXPECT_EQ(e.GetMessage(), generic.GetMessage());
        EXPECT_EQ(-1, generic.GetCode());
        EXPECT_EQ(-1, generic.GetCodeEx());
    }
    EXPECT_EQ(1u, capture.With("009E").size());
}

TEST(CKWDBaseException, EngineMembersReadKWAndHandlerMembersReadAP) {
    EngineLogCapture capture;
    std::string const prefix = CQZGProductPrefix::GetProductPrefix();
    EXPECT_EQ(prefix + "KW165E x", Raised<QZServiceNotFoundException>("165E x").GetMessage());
    EXPECT_EQ(prefix + "AP087E Application authentication failure",
              Raised<CKWDKeywardCredFileIncorrect>("087E Application authentication failure")
                  .GetMessage());
    EXPECT_EQ(prefix + "AP001E y", Raised<CKWDRequestIsNotSet>("001E y").GetMessage());
}

TEST(CKWDBaseException, FullMessageAddsANonEmptyExtraText) {
    EngineLogCapture capture;
    CKWDKeywardInternalErrorException plain("N", "C", "001E m", -1, -1, "f", 1, false, false, "");
    CKWDKeywardInternalErrorException extra("N", "C", "001E m", -1, -1, "f", 1, false, false,
                                            "detail");
    EXPECT_EQ("001E m", plain.GetFullMessage());
    EXPECT_EQ("001E m (detail)", extra.GetFullMessage());
}

TEST(CKWDLockable, HoldsForItsBlockAndRefusesAnUnknownMethod) {
    EngineLogCapture capture;
    CQZGRWLock lock;
    try {
        CKWDLockable held(&lock, CKWDLockable::LOCK_METHOD_WRITE);
        EXPECT_FALSE(lock.LockForWriteIfCan());
        throw std::runtime_error("inside the block");
    } catch (std::runtime_error const&) {
    }
    // Released by the throw out of the block.
    ASSERT_TRUE(lock.LockForWriteIfCan());
    lock.ReleaseLock();
    try {
        CKWDLockable wrong(&lock, 2);
        ADD_FAILURE();
    } catch (CKWDKeywardInternalErrorException const& e) {
        EXPECT_NE(std::string::npos, e.GetMessage().find("310E Invalid lock method [2]"));
    }
    // Not taken by the refused method.
    ASSERT_TRUE(lock.LockForWriteIfCan());
    lock.ReleaseLock();
    {
        CKWDLockable reader(&lock, CKWDLockable::LOCK_METHOD_READ);
        CKWDLockable second(&lock, CKWDLockable::LOCK_METHOD_READ);
        EXPECT_FALSE(lock.LockForWriteIfCan());
    }
}

TEST(QZRegCompLoggerBase, DebugLevelsSwitchCategoriesOnByExactText) {
    QZMainRegCompLogger main;
    using Map = std::map<unsigned int, unsigned int>;
    struct Case {
        std::list<MuscleString> levels;
        Map expected;
    } const cases[] = {
        {{}, {{1, 256}, {2, 512}}},
        {{"2"}, {{1, 256}, {2, 512}, {8, 2048}}},
        {{" 2"}, {{1, 256}, {2, 512}}},
        {{"1", "5"}, {{1, 256}, {2, 512}, {4, 1024}, {16, 2048}}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.expected,
                  QZRegCompLoggerBase::BuildActiveMap(main.GetLogCategories(), c.levels));
    // The OS objects' lines use levels 3 and 4, not 1 and 2.
    QZOSORegCompLogger oso;
    EXPECT_EQ((Map{{1024, 256}, {512, 512}, {256, 1024}}),
              QZRegCompLoggerBase::BuildActiveMap(oso.GetLogCategories(), {"1", "2", "3"}));
    // The audit logger's lines always reach the audit log.
    QZAuditRegCompLogger audit;
    EXPECT_EQ((Map{{1, 4096}}), QZRegCompLoggerBase::BuildActiveMap(audit.GetLogCategories(), {}));
}

TEST(QZMainRegCompLogger, TraceLogTakesTheServiceLibraryLinesOfLevels3And4) {
    EXPECT_EQ(1024u | 2048u | 64u, QZMainRegCompLogger::TraceLogMask({}));
    EXPECT_EQ(1024u | 2048u | 64u | 1u, QZMainRegCompLogger::TraceLogMask({"3"}));
    EXPECT_EQ(1024u | 2048u | 0x7Eu, QZMainRegCompLogger::TraceLogMask({"4"}));
    EXPECT_EQ(1024u | 2048u | 0x7Fu, QZMainRegCompLogger::TraceLogMask({"2", "3", "4"}));
}

}  // namespace
