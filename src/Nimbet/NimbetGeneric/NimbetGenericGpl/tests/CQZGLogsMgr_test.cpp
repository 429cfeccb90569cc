/*
 * Checks how a process-wide log manager routes lines to registered log files, to application logs
 * opened on demand, to the system log and to standard output. The usual path is to register logs,
 * set the thread's context, write by category bits, close the logs and compare the files with the
 * expected lines. The manager and the component logger are singletons that outlive a single test,
 * so settings changed in a test have to be put back before the next one. Tests that need a fresh
 * manager fork and report through the child's exit status.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <barrier>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GenLogFixture.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogger.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLoggerContainer.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUserWriterBase.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGenGplLogger.h"
#include "VQOSLib/xsyslogunix.h"

namespace {

// Owns the loggers that a test registers, while the manager is handed only plain pointers to them.
// A logger must therefore stay in m_logs until it has been unregistered.
class CQZGLogsMgrTest : public GenLogFixture {
protected:
    // Unregisters before m_logs is cleared, because the manager would otherwise keep pointers to
    // destroyed loggers. The result of UnRegisterLog is ignored, since a test may already have
    // removed its log. The system log fallback is switched on again here, so it is restored even
    // when a failed ASSERT leaves a test early.
    void TearDown() override {
        for (auto& log : m_logs)
            m_mgr->UnRegisterLog(log.get());
        m_logs.clear();
        m_mgr->SetEventLogUsage(true);
        GenLogFixture::TearDown();
    }
    // A registered log of the given columns (no recycling, no old-log move).
    CQZGLogger* Add(char const* name, unsigned long mask, unsigned long columns = 0,
                    EQZGNimbetLogFile kind = eNimbetLogDaemon) {
        SQZGLogRetentionParms retention;
        retention.m_bChangeLogsInInit = false;
        m_logs.emplace_back(new CQZGLogger(retention, nullptr, CQZGUnixFSFileName(m_folder.c_str()),
                                           CQZGUnixFSFileName(name), CQZGUnixFSFileName("./old"),
                                           columns, MuscleString(), 0));
        // The mask decides which category bits the log receives: a line is routed here when its
        // categories share a bit with it.
        EXPECT_EQ(m_mgr->RegisterLog(m_logs.back().get(), mask, kind), 0);
        return m_logs.back().get();
    }
    void Context(char const* klass, char const* file, int line, char const* user = "",
                 char const* vault = "", char const* safe = "", char const* request = "") {
        m_mgr->PrepareWriter(MuscleString("Nimb"), MuscleString(klass), MuscleString(file), line,
                             Stringic(user), Stringic(vault), Stringic(safe),
                             MuscleString(request));
    }
    // Closes the files so that their content can be compared. Call it after the last Write: a log
    // that is still registered but closed sends its lines to the system log instead.
    void Flush() {
        for (auto& log : m_logs)
            log->CloseLog();
    }

    CQZGLogsMgr* m_mgr = CQZGLogsMgr::GetInstance();
    std::vector<std::unique_ptr<CQZGLogger>> m_logs;
};

TEST_F(CQZGLogsMgrTest, MaskRoutingToSeveralLogs) {
    // The mask with every bit set takes all four lines. 0x41 is 0x40 | 0x1, so errors.log gets the
    // error and the console line, while 0x2 shares no bit with 0x41 or 0x8 and reaches all.log
    // alone.
    Add("all.log", ~0ul);
    Add("errors.log", 0x41);
    Add("trace.log", 0x8);
    Context("", "", 0);
    m_mgr->Write(0x1, "error %d", 1);
    m_mgr->Write(0x8, "trace %d", 2);
    m_mgr->Write(0x40, "console %d", 3);
    m_mgr->Write(0x2, "other %d", 4);
    Flush();
    EXPECT_EQ(ReadLines(Path("all.log")),
              (std::vector<std::string>{" error 1", " trace 2", " console 3", " other 4"}));
    EXPECT_EQ(ReadLines(Path("errors.log")), (std::vector<std::string>{" error 1", " console 3"}));
    EXPECT_EQ(ReadLines(Path("trace.log")), (std::vector<std::string>{" trace 2"}));
}

TEST_F(CQZGLogsMgrTest, MaskChangesAndUnregistering) {
    CQZGLogger* log = Add("a.log", 0x8);
    CQZGLogger stranger(SQZGLogRetentionParms(), nullptr, CQZGUnixFSFileName(m_folder.c_str()),
                        CQZGUnixFSFileName("s.log"), CQZGUnixFSFileName(), 0, MuscleString(), 0);
    // A logger that was never registered is reported with -1 by both calls, in contrast to the 0
    // returned for a known one.
    EXPECT_EQ(m_mgr->SetLogCategories(&stranger, 1), -1);
    EXPECT_EQ(m_mgr->UnRegisterLog(&stranger), -1);
    Context("", "", 0);
    // The log still has mask 0x8, and 0x8 & 0x2 is 0, so this text is lost. After the mask becomes
    // 0x2 the next one is accepted.
    m_mgr->Write(0x2, MuscleString("dropped"));
    EXPECT_EQ(m_mgr->SetLogCategories(log, 0x2), 0);
    m_mgr->Write(0x2, MuscleString("taken"));
    // A log registered twice receives every matching text twice.
    EXPECT_EQ(m_mgr->RegisterLog(log, 0x2, eNimbetLogDaemon), 0);
    m_mgr->Write(0x2, MuscleString("twice"));
    // Each call removes one registration. The log was registered twice, so both calls succeed, and
    // only then does a matching line no longer reach it.
    EXPECT_EQ(m_mgr->UnRegisterLog(log), 0);
    EXPECT_EQ(m_mgr->UnRegisterLog(log), 0);
    m_mgr->Write(0x2, MuscleString("gone"));
    Flush();
    EXPECT_EQ(ReadLines(Path("a.log")), (std::vector<std::string>{" taken", " twice", " twice"}));
}

TEST_F(CQZGLogsMgrTest, RegisterByKind) {
    CQZGLogger* log = Add("k.log", 0x8, 0, eNimbetLogServer2);
    // Registering by kind creates no logger: it finds the one already registered as
    // eNimbetLogServer2, returns it and lets it take category 0x1.
    EXPECT_EQ(m_mgr->RegisterLog(eNimbetLogServer2, 0x1), log);
    Context("", "", 0);
    m_mgr->Write(0x1, MuscleString("now an error log too"));
    Flush();
    EXPECT_EQ(ReadLines(Path("k.log")), (std::vector<std::string>{" now an error log too"}));
    // No log of this kind has been registered, so there is nothing to attach the mask to and the
    // call throws.
    EXPECT_THROW(m_mgr->RegisterLog(eNimbetLogServer3, 0x1), CQZGExceptionAssertion);
}

TEST_F(CQZGLogsMgrTest, ClassLocationAndContextColumns) {
    // 0x18 switches on both the class and the location column; 0x08 alone, as in the thread test,
    // gives just the class.
    Add("t.log", ~0ul, 0x18);
    // The expected string joins location and text with a bar. The location keeps at most the last
    // two path parts, so "a/b/c" becomes "b/c", and a name without a directory part, or directly
    // under the root, leaves nothing after "Nimb/". The line number appears only when positive:
    // both 0 and -3 are left out. Vault and safe are each followed by a space and the user is not,
    // hence "(Vault [V] )".
    struct Case {
        char const* file;
        int line;
        char const* user;
        char const* vault;
        char const* safe;
        char const* expected;
    } const cases[] = {
        {"../../../Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGBuffer", 400, "U", "V", "S",
         "Nimb/NimbetGenericGpl/CQZGBuffer(400)|text (Vault [V] safe [S] user [U])"},
        {"dir/file", 7, "", "V", "", "Nimb/dir/file(7)|text (Vault [V] )"},
        {"plainfile", 12, "", "", "", "Nimb/(12)|text"},
        {"/rootfile", 0, "U", "", "", "Nimb/|text (user [U])"},
        {"a/b/c", -3, "", "", "S", "Nimb/b/c|text (safe [S] )"},
    };
    for (Case const& c : cases) {
        // The request id "R1" is passed but expected nowhere, because the switch that prints it is
        // off.
        Context("P5Klass", c.file, c.line, c.user, c.vault, c.safe, "R1");
        m_mgr->Write(0x1, MuscleString("text"));
    }
    Flush();
    std::vector<std::string> const lines = ReadLines(Path("t.log"));
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); ++i) {
        // The columns end at 1 + 35 + 1 + 60 = 97, the separator takes 6 characters, and the text
        // starts at 103. The size check comes first because substr throws when its start lies
        // beyond the end of the line.
        std::string const& line = lines[i];
        // " <class padded to 35> <location padded to 60>  ::  <text>"
        ASSERT_GT(line.size(), 1u + 35 + 1 + 60 + 6);
        EXPECT_EQ(line.substr(0, 1 + 35), " P5Klass" + std::string(28, ' '));
        std::string location = line.substr(1 + 35 + 1, 60);
        // Strips the padding, so that the comparison does not depend on the length of the
        // location.
        location.erase(location.find_last_not_of(' ') + 1);
        std::string const text = line.substr(1 + 35 + 1 + 60 + 1 + 5);
        EXPECT_EQ(location + "|" + text, cases[i].expected);
        EXPECT_EQ(line.substr(1 + 35 + 1 + 60, 6), "  ::  ");
    }
}

TEST_F(CQZGLogsMgrTest, RequestIdOnlyWithTheSwitch) {
    Add("r.log", ~0ul);
    Context("", "", 0, "U", "", "", "REQ-9");
    m_mgr->Write(0x1, MuscleString("a"));
    // The sixth argument is the switch for request ids. The context was set before it changed and
    // is not set again, so the switch is consulted when a line is written, not when the context is
    // prepared.
    m_mgr->SetApplicationLogsParms(0, 0, SQZGLogRetentionParms(), CQZGUnixFSFileName(),
                                   MuscleString(), true, 300);
    m_mgr->Write(0x1, MuscleString("b"));
    // Puts the switch back, because it lives in the shared manager and would add request ids to
    // the lines of later tests.
    m_mgr->SetApplicationLogsParms(0, 0, SQZGLogRetentionParms(), CQZGUnixFSFileName(),
                                   MuscleString(), false, 300);
    Flush();
    EXPECT_EQ(ReadLines(Path("r.log")),
              (std::vector<std::string>{" a (user [U])", " b (user [U] ReqId [REQ-9])"}));
}

TEST_F(CQZGLogsMgrTest, FormattedTextsAreFlattenedAndBounded) {
    Add("f.log", ~0ul);
    Context("", "", 0);
    // The formatted form turns the newline into a space and shrinks a run of spaces to one.
    // WriteUnprocessed instead splits at the newline and marks the continuation line with "++",
    // which is why five writes' worth of lines come from four calls.
    m_mgr->Write(0x1, "%s", "one\ntwo   three");
    m_mgr->WriteUnprocessed(0x1, MuscleString("four\nfive"));
    std::string const outside = "%s%n%x";  // outside text is never a format
    m_mgr->Write(0x1, MuscleString(outside.c_str()));
    std::string const big(2000, 'z');
    m_mgr->Write(0x1, "%s", big.c_str());
    Flush();
    std::vector<std::string> const lines = ReadLines(Path("f.log"));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], " one two three");
    EXPECT_EQ(lines[1], " four");
    EXPECT_EQ(lines[2], " ++ five");
    EXPECT_EQ(lines[3], " %s%n%x");
    EXPECT_EQ(lines[4].size(), 1u + 998);
}

TEST_F(CQZGLogsMgrTest, ErrorFallsBackToTheSystemLogOnlyWithoutLogs) {
    StartSysLog();
    Context("", "", 0);
    // With no log registered, only the error category may go to the system log, so a trace line
    // leaves no record.
    m_mgr->Write(0x8, MuscleString("trace goes nowhere"));
    EXPECT_TRUE(SysLogRecords().empty());
    m_mgr->Write(0x1, MuscleString("disk %s full"));
    std::vector<std::string> records = SysLogRecords();
    ASSERT_EQ(records.size(), 1u);
    // In a syslog priority, 27 is 3 * 8 + 3: facility daemon, severity error. Calling rfind with
    // position 0 tests for a prefix.
    EXPECT_EQ(records[0].rfind("<27>", 0), 0u) << records[0];
    EXPECT_NE(records[0].find(" Nimbet LogsMgr["), std::string::npos) << records[0];
    // The expected tail is 13 characters long, and the "%s" in it shows that a ready text is
    // passed on without being expanded.
    EXPECT_EQ(records[0].substr(records[0].size() - 13), " disk %s full");

    m_mgr->SetEventLogUsage(false);
    m_mgr->Write(0x1, MuscleString("switched off"));
    EXPECT_TRUE(SysLogRecords().empty());
    m_mgr->SetEventLogUsage(true);

    // With a registered log that does not take errors, an error is dropped.
    Add("trace.log", 0x8);
    m_mgr->Write(0x1, MuscleString("dropped"));
    EXPECT_TRUE(SysLogRecords().empty());
    Flush();
    // The file exists because the log was opened, but neither the dropped error nor anything else
    // was written to it.
    EXPECT_EQ(ReadFile(Path("trace.log")), "");
}

// Whether a line could go anywhere decides whether it is formatted at all:
// only the error category may fall back to the system log, and only while no
// log is registered; then a log takes what its mask and level allow.
TEST_F(CQZGLogsMgrTest, WouldWriteFollowsMasksLevelsAndTheFallback) {
    EXPECT_TRUE(m_mgr->WouldWrite(0x1));
    // 0x9 contains the error bit 0x1, which is enough for the fallback. Level 7 does not matter
    // here, as there is no log whose level could refuse it.
    EXPECT_TRUE(m_mgr->WouldWrite(0x9, 7));
    EXPECT_FALSE(m_mgr->WouldWrite(0x8));

    SQZGLogRetentionParms retention;
    retention.m_bChangeLogsInInit = false;
    // The last constructor argument is the highest level the log accepts, here 2.
    m_logs.emplace_back(new CQZGLogger(retention, nullptr, CQZGUnixFSFileName(m_folder.c_str()),
                                       CQZGUnixFSFileName("level.log"), CQZGUnixFSFileName("./old"),
                                       0, MuscleString(), 2));
    ASSERT_EQ(m_mgr->RegisterLog(m_logs.back().get(), 0x6, eNimbetLogDaemon), 0);
    // The log's mask is 0x6. For 0xC the shared bit is 0xC & 0x6 = 0x4, so one common bit is
    // enough. 0x1 would have passed before the registration, but a registered log ends the
    // fallback.
    struct Case {
        unsigned long categories, level;
        bool taken;
    } const cases[] = {
        {0x2, 0, true},  {0x4, 2, true},  {0xC, 1, true},   // mask shared, level allowed
        {0x2, 3, false},                                    // above the log's level
        {0x1, 0, false}, {0x8, 0, false}, {0x0, 0, false},  // no shared bit, no fallback
    };
    for (Case const& c : cases)
        EXPECT_EQ(m_mgr->WouldWrite(c.categories, c.level), c.taken)
            << c.categories << "/" << c.level;

    // A dropped line leaves the file empty, a taken one reaches it.
    Context("", "", 0);
    m_mgr->Write(0x8, "dropped %d", 1);
    // The category matches the mask, and it is level 3 against the limit of 2 that drops the line.
    // The next call names no level and is accepted.
    m_mgr->Write(0x2, 3, "dropped %d", 2);
    m_mgr->Write(0x2, "taken %d", 3);
    Flush();
    EXPECT_EQ(ReadLines(Path("level.log")), (std::vector<std::string>{" taken 3"}));
}

TEST_F(CQZGLogsMgrTest, LogWithoutOpenFileWritesToTheSystemLog) {
    StartSysLog();
    CQZGLogger* log = Add("t.log", 0x1);
    // Closes the file but leaves the log registered, so the manager still routes the line to it.
    // The logger itself then passes the line on, which is why the record carries the "Nimbet
    // Logger[" tag and not that of LogsMgr.
    log->CloseLog();
    Context("", "", 0);
    m_mgr->Write(0x1, MuscleString("closed file"));
    std::vector<std::string> const records = SysLogRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find(" Nimbet Logger["), std::string::npos) << records[0];
    EXPECT_NE(records[0].find(" closed file"), std::string::npos) << records[0];
}

TEST_F(CQZGLogsMgrTest, EachThreadKeepsItsOwnContext) {
    Add("threads.log", ~0ul, 0x08);
    // Without this meeting point one thread could finish before the other had set its context, and
    // a context wrongly shared between them might go unnoticed.
    std::barrier sync(2);
    auto worker = [&](char const* klass, char const* user) {
        Context(klass, "", 0, user);
        // The first letters, 'F' and 'S', give the threads different categories, so the check
        // after the loop would reveal a value overwritten by the other thread.
        m_mgr->SetLogCategory(klass[0]);
        sync.arrive_and_wait();  // both contexts are set before either writes
        for (int i = 0; i < 50; ++i)
            m_mgr->Write(0x1, MuscleString("line"));
        EXPECT_EQ(m_mgr->GetLogCategory(), klass[0]);
    };
    std::thread first(worker, "FirstClass", "alice");
    std::thread second(worker, "SecondClass", "bob");
    first.join();
    second.join();
    Flush();
    std::vector<std::string> const lines = ReadLines(Path("threads.log"));
    ASSERT_EQ(lines.size(), 100u);
    int firsts = 0;
    for (std::string const& line : lines) {
        // Cuts the class name out between the leading space and the first space of the column's
        // padding.
        std::string const klass = line.substr(1, line.find(' ', 1) - 1);
        if (klass == "FirstClass") {
            ++firsts;
            EXPECT_EQ(line.substr(line.size() - 19), "line (user [alice])");
        } else {
            EXPECT_EQ(klass, "SecondClass");
            EXPECT_EQ(line.substr(line.size() - 17), "line (user [bob])");
        }
    }
    // With 100 lines in total, 50 of the first class leave 50 for the second, so no line was lost
    // or credited to the wrong thread.
    EXPECT_EQ(firsts, 50);
}

// Its body does not matter. It merely differs from the manager's callback, so the component logger
// cannot ask the registered logs and has to assume that a mapped record is wanted.
void OwnCallback(CQZGLogMessageInfo&) {}

// Whether a component logger's record could be written, asked before it is
// formatted: its map, its callback and, for the log manager's callback, the
// registered logs decide.
TEST_F(CQZGLogsMgrTest, ComponentLoggerSaysWhetherARecordCouldBeWritten) {
    CQZGenGplLogger* const logger = CQZGenGplLogger::Instance();
    // Translates a category of the component logger into category bits of the manager: LC_TRACE
    // becomes 0x100, which a log's mask must contain.
    std::map<unsigned, unsigned> map{{CQZGenGplLogger::LC_TRACE, 0x100}};
    EXPECT_FALSE(logger->WouldLog(CQZGenGplLogger::LC_TRACE));  // not initialised
    logger->InitLogger(&CQZGLogsMgr::NimbetDefaultLogWrite, map, "", "");
    Add("other.log", 0x2);
    EXPECT_FALSE(logger->WouldLog(CQZGenGplLogger::LC_TRACE));     // no log takes 0x100
    EXPECT_FALSE(logger->WouldLog(CQZGenGplLogger::LC_ABNORMAL));  // not mapped
    CQZGLogger* const trace = Add("trace.log", 0x100);
    EXPECT_TRUE(logger->WouldLog(CQZGenGplLogger::LC_TRACE));
    // One mapped category that some log takes is enough, even though LC_ABNORMAL has no entry in
    // the map.
    EXPECT_TRUE(logger->WouldLog(CQZGenGplLogger::LC_TRACE | CQZGenGplLogger::LC_ABNORMAL));
    // The answer follows the current masks: with trace.log moved to 0x2, no log takes 0x100 any
    // more.
    m_mgr->SetLogCategories(trace, 0x2);
    EXPECT_FALSE(logger->WouldLog(CQZGenGplLogger::LC_TRACE));
    logger->InitLogger(&OwnCallback, map, "", "");  // a callback of its own takes every record
    EXPECT_TRUE(logger->WouldLog(CQZGenGplLogger::LC_TRACE));
    // Drops callback and map from the singleton. The check for the uninitialised state at the top
    // of this test depends on other tests doing the same.
    logger->ResetLogger();
    EXPECT_FALSE(logger->WouldLog(CQZGenGplLogger::LC_TRACE));
}

TEST_F(CQZGLogsMgrTest, ComponentLoggerRecordsReachTheLogs) {
    Add("c.log", 0x8, 0x18);
    std::map<unsigned, unsigned> map{{CQZGenGplLogger::LC_OSO_TRACE, 0x8}};
    // The last argument is put in front of every message text, which gives "OSO:peer said" in the
    // file.
    CQZGenGplLogger::Instance()->InitLogger(&CQZGLogsMgr::NimbetDefaultLogWrite, map, "", "OSO:");
    CQZGLogMessageInfo record(nullptr, CQZGenGplLogger::LC_OSO_TRACE);
    // The percent signs must come through unchanged, because a record's text is not used as a
    // format on its way to the log.
    record.SetStr("peer said %s%s");
    record.SetSourceInfo("P13CQZGOSOSocket", "../../OSObjects/OSObjects/CQZGOSOSocket", 88);
    CQZGenGplLogger::Instance()->LogMessage(record);
    // LC_TRACE has no entry in this map, so the record is dropped before it reaches the manager.
    CQZGLogMessageInfo unmapped(nullptr, CQZGenGplLogger::LC_TRACE);
    unmapped.SetStr("dropped");
    CQZGenGplLogger::Instance()->LogMessage(unmapped);
    CQZGenGplLogger::Instance()->ResetLogger();
    Flush();
    std::vector<std::string> const lines = ReadLines(Path("c.log"));
    ASSERT_EQ(lines.size(), 1u);
    // The class has 16 characters and 19 spaces fill it to 35; the location has 27 and 33 spaces
    // fill it to 60. The location comes from SetSourceInfo, is again cut to two path parts, and
    // has no "Nimb/" in front.
    EXPECT_EQ(lines[0], " P13CQZGOSOSocket" + std::string(19, ' ') + " " +
                            "OSObjects/CQZGOSOSocket(88)" + std::string(33, ' ') +
                            "  ::  OSO:peer said %s%s");
}

// Names every application log after the line's categories.
int AppLogName(unsigned long categories, CQZGUnixFSFileName& name) {
    // The name is handed back through the reference. Everything but 0x100 maps to app2.log, so the
    // caller's mask has to keep out categories that should have no application log.
    name = CQZGUnixFSFileName(categories == 0x100 ? "app1.log" : "app2.log");
    return 0;
}

TEST_F(CQZGLogsMgrTest, ApplicationLogsOpenOnDemandAndAreCollectedWhenIdle) {
    SQZGLogRetentionParms retention;
    // 0x300 covers 0x100 and 0x200. The line of category 0x400 is outside it and, with no other
    // log registered, is lost.
    m_mgr->SetApplicationLogsParms(0x300, 0, retention, CQZGUnixFSFileName(m_folder.c_str()),
                                   MuscleString(), false, 300);
    ASSERT_EQ(m_mgr->RegisterDelegateGetLogFileName(&AppLogName), 0);
    // Only one name function can be registered at a time; a second attempt is refused with -1,
    // even for the same function.
    EXPECT_EQ(m_mgr->RegisterDelegateGetLogFileName(&AppLogName), -1);
    Context("", "", 0);
    m_mgr->Write(0x100, MuscleString("to app one"));
    m_mgr->Write(0x200, MuscleString("to app two"));
    m_mgr->Write(0x400, MuscleString("to none"));
    Advance(30);
    m_mgr->Write(0x200, MuscleString("app two again"));
    Advance(31);
    // app1 was last written 61 s ago, app2 31 s ago.
    m_mgr->ApplicationLogsGarbageCollector(60);
    // With a limit of 60 s the collector leaves app2.log alone, so it is removed by name here. In
    // both cases just the open log goes away: the files stay on disk and are read next.
    m_mgr->DeleteApplicationLog(CQZGUnixFSFileName("app2.log"));
    EXPECT_EQ(ReadFile(Path("app1.log")), " to app one\n");
    EXPECT_EQ(ReadFile(Path("app2.log")), " to app two\n app two again\n");
    // A mask of 0 turns application logs off again, so that later tests do not open any.
    m_mgr->SetApplicationLogsParms(0, 0, retention, CQZGUnixFSFileName(), MuscleString(), false,
                                   300);
}

TEST_F(CQZGLogsMgrTest, FlushSwitchWritesEveryLineThrough) {
    Add("flush.log", ~0ul);
    Context("", "", 0);
    // Without the switch a line goes to the file at once all the same: a
    // program that ends by _exit keeps every line it logged.
    m_mgr->Write(0x1, MuscleString("buffered"));
    // Read without calling Flush first, since closing the log would hide whether the line had
    // already reached the file.
    EXPECT_EQ(ReadFile(Path("flush.log")), " buffered\n");
    m_mgr->SetLogsMgrFlush(true);
    m_mgr->Write(0x1, MuscleString("flushed"));
    m_mgr->SetLogsMgrFlush(false);
    EXPECT_EQ(ReadFile(Path("flush.log")), " buffered\n flushed\n");
}

TEST_F(CQZGLogsMgrTest, StandardOutputBookkeeping) {
    CQZGLogger* log = Add("out.log", 0x1);
    log->WriteAlsoToStdOut();
    Context("", "", 0, "U");
    testing::internal::CaptureStdout();
    // Makes the manager print lines itself as well. The log already prints its own copy, so a
    // second one in the captured output would be a duplicate.
    m_mgr->SetThisIsUnitTesting();
    m_mgr->Write(0x1, MuscleString("shown once"));
    log->CloseLog();
    // The log printed the line itself, so the unit-test printing stays quiet.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " shown once (user [U])\n");

    CQZGLogger* quiet = Add("quiet.log", 0x1);
    // Removes the log that prints for itself, leaving one that does not. Now the manager's own
    // printing becomes visible.
    m_mgr->UnRegisterLog(log);
    testing::internal::CaptureStdout();
    m_mgr->Write(0x1, MuscleString("error text"));
    m_mgr->Write(0x8, MuscleString("trace text"));
    m_mgr->DistinctlyTurnStdOutOff();
    m_mgr->Write(0x1, MuscleString("silenced"));
    // The manager prints the text without a leading space and between extra newlines, unlike the
    // logger above. The trace text, which the mask 0x1 of quiet.log does not take, is absent, and
    // so is everything after DistinctlyTurnStdOutOff.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nerror text (user [U])\n\n");
    quiet->CloseLog();
}

TEST_F(CQZGLogsMgrTest, ForkedChildStartsWithAnEmptyManager) {
    Add("parent.log", ~0ul);
    pid_t const child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Fetched before the deletion so that the child can tell the inherited manager from the
        // new one.
        CQZGLogsMgr* const old = CQZGLogsMgr::GetInstance();
        CQZGLogsMgr::DeleteSingletonInstanceAfterFork();
        CQZGLogsMgr* const fresh = CQZGLogsMgr::GetInstance();
        // The parent's log is not registered with the new manager.
        bool const ok = fresh != old && fresh->UnRegisterLog(m_logs.back().get()) == -1;
        // _exit ends the child without running TearDown, the remaining tests or the exit handlers
        // inherited from the parent. The result travels in the exit status, because a failed
        // expectation in the child would not be seen by the parent.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Names an application log whose path is too long to be opened.
int LongAppLogName(unsigned long, CQZGUnixFSFileName& name) {
    // The name alone has 250 characters, and the folder in front of it makes the path longer
    // still.
    name = CQZGUnixFSFileName(std::string(250, 'n').c_str());
    return 0;
}

TEST(CQZGLogsMgrAppLogTest, TooLongNameGoesToTheSystemLogOnly) {
    // A manager of its own process: the name function stays registered.
    pid_t const child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CQZGLogsMgr::DeleteSingletonInstanceAfterFork();
        CQZGLogsMgr* const mgr = CQZGLogsMgr::GetInstance();
        // Has to be a writable array, as mkdtemp replaces the X characters in place.
        char folder[] = "/tmp/genlog_app_XXXXXX";
        if (mkdtemp(folder) == nullptr)
            _exit(2);
        // The stand-in system log daemon of this child.
        std::string const socketPath = std::string(folder) + "/syslog.sock";
        // Non-blocking, so that recv fails at once when no record has arrived instead of hanging
        // the child and, through waitpid, the parent.
        int const sink = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socketPath.c_str());
        if (sink < 0 || bind(sink, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            _exit(3);
        // Must come before the manager logs anything, otherwise the record would go to the real
        // system log and the sink would stay empty.
        XSysLogSetSocketPath(socketPath.c_str());
        mgr->SetApplicationLogsParms(0x100, 0, SQZGLogRetentionParms(), CQZGUnixFSFileName(folder),
                                     MuscleString(), false, 300);
        mgr->RegisterDelegateGetLogFileName(&LongAppLogName);
        CQZGLogger* log = nullptr;
        CQZGUnixFSFileName name;
        // For a name that cannot be used the call returns 1 and leaves the log pointer null; the
        // final check relies on both.
        int const result = mgr->SetLogByAppLogsMap(0x100, name, log);
        char record[4096] = {};
        // The flush comes before recv because the socket is read once without waiting, so the
        // record must have been sent by then. Reading one byte less than the zeroed buffer keeps
        // it terminated for strstr.
        XSysLogFlush(10000);
        ssize_t const got = recv(sink, record, sizeof record - 1, 0);
        bool const logged =
            got > 0 && std::strstr(record, " Nimbet LogsMgr[") != nullptr &&
            std::strstr(record, "Application log file name is too long, log file name: [nnn") !=
                nullptr;
        std::string const cleanup = std::string("rm -rf '") + folder + "'";
        int const removed = std::system(cleanup.c_str());
        // The folder is removed before this point, so it is cleaned up even when the check fails.
        // Status 1 means a wrong result, while 2 and 3 mean that the folder or the socket could
        // not be set up.
        _exit(result == 1 && log == nullptr && removed == 0 && logged ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Takes only lines of category 0x4.
class OnlyConsole : public CQZGLoggerContainer {
public:
    // Compares for equality instead of testing a bit: 0x4 passes, but 0x5 would be refused.
    bool ShouldWrite(unsigned long categories, unsigned long) override { return categories == 0x4; }
};

// Puts a caller text of its own into every prefix.
class TagWriter : public CQZGUserWriterBase {
public:
    int UserPrepareForWrite(unsigned long, MuscleString& text) override {
        text = "<tag>";
        return 0;
    }
};

TEST_F(CQZGLogsMgrTest, LevelContainerAndUserWriter) {
    OnlyConsole gate;
    TagWriter tag;
    SQZGLogRetentionParms retention;
    m_logs.emplace_back(new CQZGLogger(retention, &gate, CQZGUnixFSFileName(m_folder.c_str()),
                                       CQZGUnixFSFileName("gate.log"), CQZGUnixFSFileName("./old"),
                                       0, MuscleString(), 2));
    CQZGLogger* const log = m_logs.back().get();
    log->SetUserWriter(&tag);
    // SetUserWriter also gives the writer a link back to its log.
    EXPECT_EQ(tag.GetLogger(), log);
    ASSERT_EQ(m_mgr->RegisterLog(log, ~0ul, eNimbetLogDaemon), 0);
    Context("", "", 0);
    // A line must pass the mask, the level and the container. This one has level 2 at a limit of 2
    // and category 0x4, so it is written. The third call has a matching mask and level 0, and only
    // the container stops it.
    m_mgr->Write(0x4, 2, "%s", "level two");
    m_mgr->Write(0x4, 3, "%s", "level three is above the log's level");
    m_mgr->Write(0x1, 0, "%s", "refused by the container");
    m_mgr->UnRegisterLog(log);
    // The writer is a local object and the log lives on in m_logs until TearDown, so the log must
    // let go of it before the test returns.
    log->SetUserWriter(nullptr);
    Flush();
    EXPECT_EQ(ReadLines(Path("gate.log")), (std::vector<std::string>{" <tag>level two"}));
}

}  // namespace
