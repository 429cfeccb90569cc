#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "GenLogFixture.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogClock.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"
#include "VQOSLib/xsyslogunix.h"

namespace {

class CQZGLoggerTest : public GenLogFixture {
protected:
    CQZGLogger* Make(unsigned long columns, char const* delimiter = "",
                     SQZGLogRetentionParms const& retention = SQZGLogRetentionParms(),
                     char const* name = "trace.log", char const* old = "./old") {
        return new CQZGLogger(retention, nullptr, CQZGUnixFSFileName(m_folder.c_str()),
                              CQZGUnixFSFileName(name), CQZGUnixFSFileName(old), columns,
                              MuscleString(delimiter), 0);
    }
    // Prepares and writes one text the way the log manager does.
    static void Put(CQZGLogger& log, char const* text, char const* context = "",
                    char const* klass = "", char const* location = "") {
        SQZGWriterDetails details{MuscleString(klass), MuscleString(location)};
        MuscleString prefix;
        MuscleString prepared(text);
        log.Lock();
        if (log.PrepareForWrite(details, MuscleString(context), prefix, prepared) == 0)
            log.Write();
        log.Release();
    }
    static std::string Padded(std::string text, size_t width) {
        text.resize(std::max(width, text.size()), ' ');
        return text;
    }
};

TEST_F(CQZGLoggerTest, LineWithAllColumns) {
    CQZGLogger* log = Make(0x1d);
    ASSERT_EQ(log->OpenLog(), 0);
    Put(*log, "hello", "Vault [V] safe [S] user [U]", "P10CQZGBuffer",
        "Nimb/NimbetGenericGpl/CQZGBuffer(400)");
    delete log;

    char ids[64];
    std::snprintf(ids, sizeof ids, "{pid=%5d} {tid=%9lu}", static_cast<int>(getpid()),
                  static_cast<unsigned long>(syscall(SYS_gettid)));
    std::string const expected = std::string("[17/12/2026 08:05:09.123456] ") + ids + " " +
                                 Padded("P10CQZGBuffer", 35) + " " +
                                 Padded("Nimb/NimbetGenericGpl/CQZGBuffer(400)", 60) + " " +
                                 " ::  hello (Vault [V] safe [S] user [U])\n";
    EXPECT_EQ(ReadFile(Path("trace.log")), expected);
}

// A text's second line goes on from the first: its prefix says so where the
// first has " :: ", and no text can write that prefix.
TEST_F(CQZGLoggerTest, DelimiterAndDateWithoutMicroseconds) {
    struct Case {
        unsigned long columns;
        char const* delimiter;
        char const* line;
    } const cases[] = {
        {0x02, ",", "[17/12/2026 , 08:05:09] ,  ::  , text\n[17/12/2026 , 08:05:09] ,  ++  , on\n"},
        {0x02, "", "[17/12/2026 08:05:09]  ::  text\n[17/12/2026 08:05:09]  ++  on\n"},
        {0x02, "|||",
         "[17/12/2026 | 08:05:09] |  ::  | text\n[17/12/2026 | 08:05:09] |  ++  | on\n"},
        {0x00, "", " text\n ++ on\n"},
    };
    for (Case const& c : cases) {
        CQZGLogger* log = Make(c.columns, c.delimiter);
        ASSERT_EQ(log->OpenLog(), 0);
        Put(*log, "text\non");
        delete log;
        EXPECT_EQ(ReadFile(Path("trace.log")), c.line) << c.columns << " " << c.delimiter;
        std::remove(Path("trace.log").c_str());
    }
}

// The date column, with and without microseconds, is the clock's time as
// the date patterns write it, for fields of one digit and of their widest.
TEST_F(CQZGLoggerTest, TheDateColumnIsThePatternsText) {
    struct {
        int year, month, day, hour, minute, second, micro;
    } const times[] = {
        {2026, 12, 17, 8, 5, 9, 123456}, {2001, 2, 3, 4, 5, 6, 7},
        {1970, 1, 1, 0, 0, 0, 0},        {2099, 10, 31, 23, 59, 59, 999999},
        {2038, 1, 19, 3, 14, 8, 10},     {2000, 2, 29, 12, 0, 1, 100000},
    };
    for (auto const& t : times) {
        SetNow(At(t.year, t.month, t.day, t.hour, t.minute, t.second, t.micro));
        CQZGTimeStamp const now = CQZGLogClock::Now();
        for (unsigned long columns : {0x02ul, 0x01ul}) {
            CQZGLogger* log = Make(columns);
            ASSERT_EQ(log->OpenLog(), 0);
            Put(*log, "text");
            delete log;
            char const* pattern = columns == 0x01 ? "%02d/%02d/%04d %02d:%02d:%02d.%06d"
                                                  : "%02d/%02d/%04d %02d:%02d:%02d";
            std::string const date = now.Time2String(MuscleString(pattern)).Cstr();
            EXPECT_EQ(ReadFile(Path("trace.log")), "[" + date + "]  ::  text\n") << date;
            std::remove(Path("trace.log").c_str());
        }
    }
}

TEST_F(CQZGLoggerTest, ClassColumnIsPaddedNotCut) {
    CQZGLogger* log = Make(0x08);
    ASSERT_EQ(log->OpenLog(), 0);
    Put(*log, "a", "", "K");
    std::string const longClass(40, 'C');
    Put(*log, "b", "", longClass.c_str());
    delete log;
    EXPECT_EQ(ReadLines(Path("trace.log")),
              (std::vector<std::string>{" K" + std::string(34, ' ') + "  ::  a",
                                        " " + longClass + "  ::  b"}));
}

// The lines after the first of one text are marked as going on from it.
TEST_F(CQZGLoggerTest, NewlinesMakeSeparateLines) {
    CQZGLogger* log = Make(0x00);
    ASSERT_EQ(log->OpenLog(), 0);
    Put(*log, "a\nb\n");
    Put(*log, "\nx");
    EXPECT_EQ(log->GetLinesWritten(), 4u);
    delete log;
    EXPECT_EQ(ReadFile(Path("trace.log")), " a\n ++ b\n ++ \n \nx\n");
}

TEST_F(CQZGLoggerTest, ColumnBit20WritesNothing) {
    CQZGLogger* log = Make(0x21);
    ASSERT_EQ(log->OpenLog(), 0);
    SQZGWriterDetails details;
    MuscleString prefix;
    MuscleString text("x");
    EXPECT_EQ(log->PrepareForWrite(details, MuscleString(), prefix, text), -1);
    delete log;
    EXPECT_EQ(ReadFile(Path("trace.log")), "");
}

TEST_F(CQZGLoggerTest, FoldersAreSetUp) {
    CQZGLogger* log = Make(0);
    EXPECT_TRUE(log->IsValid());
    EXPECT_EQ(std::string(log->GetLogPath().Cstr()), m_folder + "/");
    EXPECT_EQ(std::string(log->GetOldLogsPath().Cstr()), m_folder + "/old/");
    EXPECT_EQ(std::string(log->GetFullPath().Cstr()), m_folder + "/trace.log");
    delete log;
    struct stat status;
    ASSERT_EQ(stat(Path("old").c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));

    // A missing absolute old-logs folder becomes "old" inside the log folder.
    std::string const missing = Path("nowhere/at/all");
    CQZGLogger* other = Make(0, "", SQZGLogRetentionParms(), "b.log", missing.c_str());
    EXPECT_TRUE(other->IsValid());
    EXPECT_EQ(std::string(other->GetOldLogsPath().Cstr()), m_folder + "/old/");
    delete other;

    // A log folder under an existing parent is created.
    CQZGLogger* nested = new CQZGLogger(
        SQZGLogRetentionParms(), nullptr, CQZGUnixFSFileName(Path("sub").c_str()),
        CQZGUnixFSFileName("c.log"), CQZGUnixFSFileName("./o"), 0, MuscleString(), 0);
    EXPECT_TRUE(nested->IsValid());
    EXPECT_EQ(std::string(nested->GetOldLogsPath().Cstr()), m_folder + "/sub/o/");
    EXPECT_EQ(stat(Path("sub/o").c_str(), &status), 0);
    delete nested;
}

TEST_F(CQZGLoggerTest, MissingParentFallsBackToTheTemporaryFolder) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(m_folder.c_str()), 0);
    CQZGLogger* log =
        new CQZGLogger(SQZGLogRetentionParms(), nullptr, CQZGUnixFSFileName("/no/such/x"),
                       CQZGUnixFSFileName("t.log"), CQZGUnixFSFileName(), 0, MuscleString(), 0);
    std::string const folder = log->GetLogPath().Cstr();
    EXPECT_TRUE(log->IsValid());
    delete log;
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(folder.rfind("NIMBET", 0), 0u) << folder;
    EXPECT_EQ(folder.substr(folder.size() - 3), "/x/");
}

TEST_F(CQZGLoggerTest, FolderThatIsAFileIsRefused) {
    WriteFile(Path("plain"), "x");
    g_ThreadError.GetRef().ClearError();
    CQZGLogger log(SQZGLogRetentionParms(), nullptr, CQZGUnixFSFileName(Path("plain").c_str()),
                   CQZGUnixFSFileName("t.log"), CQZGUnixFSFileName(), 0, MuscleString(), 0);
    EXPECT_FALSE(log.IsValid());
    EXPECT_STREQ(g_ThreadError.GetRef().GetLastErrorStrCode(), "QZSLG002E");
}

TEST_F(CQZGLoggerTest, FileIsCreatedForOwnerAndGroupOnly) {
    mode_t const old = umask(0);
    CQZGLogger* log = Make(0);
    ASSERT_EQ(log->OpenLog(), 0);
    delete log;
    umask(old);
    struct stat status;
    ASSERT_EQ(stat(Path("trace.log").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
}

TEST_F(CQZGLoggerTest, LinkAtTheLogPathIsNotFollowed) {
    std::string const target = Path("victim");
    WriteFile(target, "precious");
    ASSERT_EQ(symlink(target.c_str(), Path("trace.log").c_str()), 0);
    g_ThreadError.GetRef().ClearError();
    CQZGLogger* log = Make(0);
    int const result = log->OpenLog();
    EXPECT_NE(result, 0);
    EXPECT_EQ(result, CQZGMessages::GetCode(MuscleString("QZSLG004E")));
    EXPECT_STREQ(g_ThreadError.GetRef().GetLastErrorStrCode(), "QZSLG004E");
    Put(*log, "must not land in the victim");
    delete log;
    EXPECT_EQ(ReadFile(target), "precious");
    struct stat status;
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_NE(status.st_mode & 0777, 0640u);
}

// Run as root, a log file is appended to only when root made it: a file
// another user planted at the log path, or a hard link to a file of root's
// elsewhere, is refused.
TEST_F(CQZGLoggerTest, RootAppendsOnlyToItsOwnLogFile) {
    if (geteuid() != 0) {
        EXPECT_EQ(nullptr, std::getenv("CI")) << "the test needs root under CI";
        GTEST_SKIP() << "needs root to give a file away";
    }
    std::string const victim = Path("victim");
    WriteFile(victim, "precious");
    struct Case {
        char const* what;
        std::function<void()> plant;
    } const cases[] = {
        {"another user's file",
         [&] {
             WriteFile(Path("trace.log"), "planted");
             ASSERT_EQ(chown(Path("trace.log").c_str(), 12345, 12345), 0);
         }},
        {"a hard link", [&] { ASSERT_EQ(link(victim.c_str(), Path("trace.log").c_str()), 0); }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(Path("trace.log").c_str());
        c.plant();
        std::string const before = ReadFile(Path("trace.log"));
        CQZGLogger* log = Make(0);
        g_ThreadError.GetRef().ClearError();
        EXPECT_EQ(log->OpenLog(), CQZGMessages::GetCode(MuscleString("QZSLG004E")));
        std::string const message = g_ThreadError.GetRef().GetLastErrorMessage().Cstr();
        EXPECT_NE(message.find("Code [" + std::to_string(EPERM) + "]"), std::string::npos)
            << message;
        Put(*log, "must not land in it");
        delete log;
        EXPECT_EQ(ReadFile(Path("trace.log")), before);
    }
    EXPECT_EQ(ReadFile(victim), "precious");
    // Root's own file is taken again.
    unlink(Path("trace.log").c_str());
    for (int i = 0; i < 2; ++i) {
        CQZGLogger* log = Make(0);
        EXPECT_EQ(log->OpenLog(), 0);
        delete log;
    }
}

TEST_F(CQZGLoggerTest, SizeLimitRecyclesAfterTheLineThatReachesIt) {
    // The bytes the file had when it was opened count.
    WriteFile(Path("trace.log"), std::string(1048000, 'x'));
    SQZGLogRetentionParms retention;
    retention.m_nSizeLimitMB = 1;
    retention.m_bChangeLogsInInit = false;
    CQZGLogger* log = Make(0x00, "", retention);
    ASSERT_EQ(log->ChangeLogs(false), 0);
    std::string const first(500, 'a');  // 1048502 bytes: below the limit
    Put(*log, first.c_str());
    EXPECT_TRUE(List(Path("old")).empty());
    std::string const second(100, 'b');  // 1048604 bytes: reaches it
    Put(*log, second.c_str());
    Put(*log, "after");
    delete log;
    ASSERT_EQ(List(Path("old")), std::vector<std::string>{"trace.log.2026-12-17__08-05-09.log"});
    std::string const moved = ReadFile(Path("old/trace.log.2026-12-17__08-05-09.log"));
    EXPECT_EQ(moved.size(), 1048000u + 502 + 102);
    EXPECT_EQ(moved.substr(moved.size() - 102), " " + second + "\n");
    EXPECT_EQ(ReadFile(Path("trace.log")), " after\n");
}

TEST_F(CQZGLoggerTest, AgeRecyclesAfterTheFirstLineOneMinuteLater) {
    SQZGLogRetentionParms retention;
    retention.m_nRecyclePeriodMinutes = 1;
    CQZGLogger* log = Make(0x00, "", retention);
    ASSERT_EQ(log->OpenLog(), 0);
    Advance(59);
    Put(*log, "at 59");
    EXPECT_TRUE(List(Path("old")).empty());
    Advance(1);
    Put(*log, "at 60");
    Put(*log, "next");
    delete log;
    ASSERT_EQ(List(Path("old")), std::vector<std::string>{"trace.log.2026-12-17__08-06-09.log"});
    EXPECT_EQ(ReadFile(Path("old/trace.log.2026-12-17__08-06-09.log")), " at 59\n at 60\n");
    EXPECT_EQ(ReadFile(Path("trace.log")), " next\n");
}

TEST_F(CQZGLoggerTest, TwoRecyclingsInOneSecondKeepBothOldLogs) {
    CQZGLogger* log = Make(0x00);
    ASSERT_EQ(log->OpenLog(), 0);
    Put(*log, "one");
    EXPECT_EQ(log->LogRetentionImmediately(), 0);
    Put(*log, "two");
    EXPECT_EQ(log->LogRetentionImmediately(), 0);
    Put(*log, "three");
    EXPECT_EQ(log->LogRetentionImmediately(), 0);
    delete log;
    EXPECT_EQ(List(Path("old")),
              (std::vector<std::string>{"trace.log.2026-12-17__08-05-09.log",
                                        "trace.log.2026-12-17__08-05-09_1.log",
                                        "trace.log.2026-12-17__08-05-09_2.log"}));
    EXPECT_EQ(ReadFile(Path("old/trace.log.2026-12-17__08-05-09.log")), " one\n");
    EXPECT_EQ(ReadFile(Path("old/trace.log.2026-12-17__08-05-09_1.log")), " two\n");
    EXPECT_EQ(ReadFile(Path("old/trace.log.2026-12-17__08-05-09_2.log")), " three\n");
}

// Two processes share one log file and recycle it at the same time (the
// clock stands still, so every old log they make wants the same name): no
// line may be lost, whichever process moves which file.
TEST_F(CQZGLoggerTest, TwoProcessesRecyclingOneLogLoseNoOldLog) {
    constexpr int kRounds = 150;
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    pid_t children[2];
    for (int child = 0; child < 2; ++child) {
        children[child] = fork();
        ASSERT_GE(children[child], 0);
        if (children[child] == 0) {
            close(go[1]);
            char start;
            if (read(go[0], &start, 1) != 1)
                _exit(2);
            CQZGLogger* log = Make(0x00);
            if (log->OpenLog() != 0)
                _exit(3);
            for (int round = 0; round < kRounds; ++round) {
                Put(*log, ("p" + std::to_string(child) + "-" + std::to_string(round)).c_str());
                log->LogRetentionImmediately();
            }
            delete log;
            _exit(0);
        }
    }
    close(go[0]);
    ASSERT_EQ(write(go[1], "gg", 2), 2);
    close(go[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::multiset<std::string> lines;
    std::vector<std::string> files = List(Path("old"));
    for (std::string& name : files)
        name = "old/" + name;
    files.push_back("trace.log");
    for (std::string const& name : files)
        for (std::string const& line : ReadLines(Path(name)))
            if (!line.empty())
                lines.insert(line);
    std::multiset<std::string> expected;
    for (int child = 0; child < 2; ++child)
        for (int round = 0; round < kRounds; ++round)
            expected.insert(" p" + std::to_string(child) + "-" + std::to_string(round));
    EXPECT_EQ(lines.size(), expected.size());
    EXPECT_TRUE(lines == expected);
}

// A log path that is not a regular file is refused with the reason in the
// code, not whatever errno held before.
TEST_F(CQZGLoggerTest, LogPathThatIsNoRegularFileReportsEinval) {
    ASSERT_EQ(mkfifo(Path("trace.log").c_str(), 0600), 0);
    int const reader = open(Path("trace.log").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);  // a reader, so that opening for writing succeeds
    CQZGLogger* log = Make(0x00);
    g_ThreadError.GetRef().ClearError();
    errno = 0;
    EXPECT_EQ(log->OpenLog(), CQZGMessages::GetCode(MuscleString("QZSLG004E")));
    std::string const message = g_ThreadError.GetRef().GetLastErrorMessage().Cstr();
    EXPECT_NE(message.find("Code [" + std::to_string(EINVAL) + "]"), std::string::npos) << message;
    delete log;
    close(reader);
}

TEST_F(CQZGLoggerTest, EmptyFileIsNotMoved) {
    WriteFile(Path("trace.log"), "");
    CQZGLogger* log = Make(0x00);
    EXPECT_EQ(log->ChangeLogs(true), 0);
    EXPECT_TRUE(log->IsOpen());
    delete log;
    EXPECT_TRUE(List(Path("old")).empty());

    WriteFile(Path("trace.log"), "left from before\n");
    log = Make(0x00);
    EXPECT_EQ(log->ChangeLogs(true), 0);
    delete log;
    EXPECT_EQ(List(Path("old")), std::vector<std::string>{"trace.log.2026-12-17__08-05-09.log"});
}

// A log whose recycled files are bounded keeps the newest: by the time in
// their names, then by the counter of a second's further recyclings (as a
// number: _10 after _9). Files of other logs and other names stay.
TEST_F(CQZGLoggerTest, RecyclingKeepsTheNewestOldLogsOfABoundedLog) {
    ASSERT_EQ(::mkdir(Path("old").c_str(), 0750), 0);
    WriteFile(Path("old/trace.log.notes"), "mine");
    WriteFile(Path("old/other.log.2026-12-01__00-00-00.log"), "another log's");
    WriteFile(Path("old/trace.log.2026-12-01__00-00-00_x.log"), "not a counter");
    CQZGLogger* log = Make(0x00);
    log->SetOldLogsKept(3);
    ASSERT_EQ(log->OpenLog(), 0);
    for (int i = 0; i < 11; ++i) {
        Put(*log, ("at 09 #" + std::to_string(i)).c_str());
        EXPECT_EQ(log->LogRetentionImmediately(), 0);
    }
    Advance(1);
    for (int i = 0; i < 2; ++i) {
        Put(*log, ("at 10 #" + std::to_string(i)).c_str());
        EXPECT_EQ(log->LogRetentionImmediately(), 0);
    }
    delete log;
    EXPECT_EQ(List(Path("old")), (std::vector<std::string>{
                                     "other.log.2026-12-01__00-00-00.log",
                                     "trace.log.2026-12-01__00-00-00_x.log",
                                     "trace.log.2026-12-17__08-05-09_10.log",
                                     "trace.log.2026-12-17__08-05-10.log",
                                     "trace.log.2026-12-17__08-05-10_1.log",
                                     "trace.log.notes",
                                 }));
    EXPECT_EQ(ReadFile(Path("old/trace.log.2026-12-17__08-05-09_10.log")), " at 09 #10\n");
}

// A log recycled by size that writes far more than its limit keeps at most
// the current file and the bounded number of old ones, each about the limit.
TEST_F(CQZGLoggerTest, ABusyBoundedLogKeepsABoundedSize) {
    SQZGLogRetentionParms retention;
    retention.m_nSizeLimitMB = 1;
    CQZGLogger* log = Make(0x00, "", retention);
    log->SetOldLogsKept(2);
    ASSERT_EQ(log->OpenLog(), 0);
    std::string const line(999, 'x');  // 1001 bytes with its blank and newline
    for (int i = 0; i < 6000; ++i)     // about 5.7 MiB
        Put(*log, line.c_str());
    delete log;
    std::vector<std::string> const old = List(Path("old"));
    EXPECT_EQ(old.size(), 2u);
    uintmax_t kept = ReadFile(Path("trace.log")).size();
    for (std::string const& name : old)
        kept += ReadFile(Path("old/" + name)).size();
    EXPECT_LE(kept, 3u * ((1u << 20) + 1001));
    EXPECT_GE(kept, 2u * (1u << 20));
}

// The log folder on a full file system (a small tmpfs in a mount namespace
// of a child process's own): the lines that do not fit are lost, the system
// log says so once when the first is lost and once, with their count, when
// writing works again; no torn line is left in the file.
TEST_F(CQZGLoggerTest, LinesLostOnAFullDiskAreReportedOnceAndCounted) {
    StartSysLog();
    ASSERT_EQ(::mkdir(Path("full").c_str(), 0750), 0);
    std::string const logPath = Path("full/trace.log");
    pid_t const child = ::fork();
    if (child == 0) {
        // 0: done; 2: no mount namespace here; others: a step failed.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", Path("full").c_str(), "tmpfs", 0, "size=64k,mode=0750") != 0)
            ::_exit(2);
        // As the daemon runs its logs: every line flushed, the system log used.
        CQZGLogsMgr::GetInstance()->SetLogsMgrFlush(true);
        CQZGLogsMgr::GetInstance()->SetEventLogUsage(true);
        CQZGLogger* log = new CQZGLogger(
            SQZGLogRetentionParms(), nullptr, CQZGUnixFSFileName(Path("full").c_str()),
            CQZGUnixFSFileName("trace.log"), CQZGUnixFSFileName("./old"), 0, MuscleString(""), 0);
        if (log->OpenLog() != 0)
            ::_exit(3);
        // One page exactly, so that no later byte fits in a page of its own.
        Put(*log, std::string(4094, 'b').c_str());
        int const filler = ::open(Path("full/filler").c_str(), O_WRONLY | O_CREAT, 0600);
        std::string const page(4096, 'f');
        while (::write(filler, page.data(), page.size()) > 0) {
        }
        ::close(filler);
        for (int i = 0; i < 3; ++i)
            Put(*log, "lost");
        if (log->GetLinesLost() != 3)
            ::_exit(4);
        ::unlink(Path("full/filler").c_str());
        Put(*log, "after");
        Put(*log, "and on");
        delete log;
        WriteFile(Path("seen.log"), ReadFile(logPath));
        // _exit leaves the system log's queue as it is.
        XSysLogFlush(10000);
        ::_exit(0);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "machine fact: no mount namespace and tmpfs for this test (no "
                        "CAP_SYS_ADMIN)";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFile(Path("seen.log")), " " + std::string(4094, 'b') + "\n after\n and on\n");
    std::vector<std::string> const records = SysLogRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_NE(records[0].find("Nimbet Logger["), std::string::npos) << records[0];
    EXPECT_NE(records[0].find("Writing to the log file [" + logPath +
                              "] fails (No space left on device): its lines are lost"),
              std::string::npos)
        << records[0];
    EXPECT_NE(
        records[1].find("Writing to the log file [" + logPath + "] works again; 3 lines were lost"),
        std::string::npos)
        << records[1];
}

// A line the file takes only in part (the disk or the file's size limit
// cuts it) is taken back whole: the file holds whole lines only, and the
// next line after room came back starts a line of its own. Every line
// flushed as the daemon runs its logs, and a log manager that does not
// flush (each line still goes out by a write of its own).
TEST_F(CQZGLoggerTest, ALineTheFileTakesInPartIsTakenBackWhole) {
    for (bool const flush : {true, false}) {
        SCOPED_TRACE(flush ? "every line flushed" : "lines buffered");
        std::string const folder = Path(flush ? "flushed" : "buffered");
        ASSERT_EQ(::mkdir(folder.c_str(), 0750), 0);
        pid_t const child = ::fork();
        if (child == 0) {
            // 0: as expected; others: the step that went wrong.
            ::signal(SIGXFSZ, SIG_IGN);
            CQZGLogsMgr::GetInstance()->SetLogsMgrFlush(flush);
            CQZGLogger* log =
                new CQZGLogger(SQZGLogRetentionParms(), nullptr, CQZGUnixFSFileName(folder.c_str()),
                               CQZGUnixFSFileName("trace.log"), CQZGUnixFSFileName("./old"), 0,
                               MuscleString(""), 0);
            if (log->OpenLog() != 0)
                ::_exit(3);
            Put(*log, "whole");
            rlimit before{};
            ::getrlimit(RLIMIT_FSIZE, &before);
            // Room for 10 more bytes: the next line is cut, and the one
            // after does not fit either.
            rlimit cut = before;
            cut.rlim_cur = 7 + 10;
            if (::setrlimit(RLIMIT_FSIZE, &cut) != 0)
                ::_exit(4);
            Put(*log, ("cut " + std::string(200, 'c')).c_str());
            Put(*log, "no room for this one");
            log->CloseLog();
            if (::setrlimit(RLIMIT_FSIZE, &before) != 0)
                ::_exit(5);
            uint64_t const lost = log->GetLinesLost();
            if (log->OpenLog() != 0)
                ::_exit(3);
            Put(*log, "after");
            delete log;
            WriteFile(folder + "/seen.log", ReadFile(folder + "/trace.log"));
            ::_exit(lost == 2 ? 0 : 6);
        }
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(ReadFile(folder + "/seen.log"), " whole\n after\n");
    }
}

TEST_F(CQZGLoggerTest, CreateLogLineFlattens) {
    MuscleString out;
    CQZGLoggerBase::CreateLogLine(MuscleString("a\n\nb   c\n"), out);
    EXPECT_STREQ(out.Cstr(), "a b c ");
}

TEST_F(CQZGLoggerTest, RetentionParmsCompareTheirFirstThreeFields) {
    SQZGLogRetentionParms a;
    SQZGLogRetentionParms b;
    b.m_nReservedNumber = 7;
    EXPECT_TRUE(a == b);
    b.m_nSizeLimitMB = 2;
    EXPECT_FALSE(a == b);
    SQZGLogRetentionParms c(b);
    EXPECT_TRUE(c == b);
    EXPECT_EQ(c.m_nReservedNumber, 40);
    c.Clear();
    EXPECT_EQ(c.m_nReservedNumber, 0);
    EXPECT_TRUE(c.m_bChangeLogsInInit);
}

}  // namespace
