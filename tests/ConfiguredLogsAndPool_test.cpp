// A parameter file written by hand configures a log file and a thread pool,
// as the daemon's start-up does: the typed values read through descriptors
// pick the log's name, columns and categories and the number of workers;
// jobs then write through the log manager and report errors on their
// thread's error stack, and every line must carry the configured layout, its
// job's context, and the errors set in the jobs.

#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGJob.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogger.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsDescriptor.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStreamFile.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGThreadPool.h"
#include "SystemTestSupport.h"

namespace {

// The settings file as an administrator writes it.
char const kSettings[] =
    "# daemon settings\n"
    "[Logs]\n"
    "    LogFile = \"daemon.log\"\n"
    "    Columns = 5          # date with microseconds, pid and tid\n"
    "    Categories = 3\n"
    "[Pool]\n"
    "    Workers = 3\n";
// Jobs is left out: its default (6) must be used.

// What the daemon's descriptors say the file may and must hold.
std::unique_ptr<CQZGParmsDescriptor> Descriptor() {
    auto root = std::make_unique<CQZGParmsDescriptor>(Stringic("Daemon"));
    auto* logs = new CQZGParmsDescriptor(Stringic("Logs"), Stringic("Logs"), 1);
    logs->AddStringParm(Stringic("LogFile"), true);
    logs->AddNumericParm(Stringic("Columns"), true, 0, 31);
    logs->AddNumericParm(Stringic("Categories"), true, 1, 255);
    root->AddSectionDescriptor(logs);
    auto* pool = new CQZGParmsDescriptor(Stringic("Pool"), Stringic("Pool"), 1);
    pool->AddNumericParm(Stringic("Workers"), true, 1, 8);
    pool->AddNumericParm(Stringic("Jobs"), false, 1, 64, 6);
    root->AddSectionDescriptor(pool);
    return root;
}

std::unique_ptr<CQZGParmsStreamFile> Stream(std::string const& path) {
    return std::make_unique<CQZGParmsStreamFile>(
        MuscleString("DaemonSettings"), MuscleString(path.c_str()), MuscleString("="),
        MuscleString(",;"), MuscleString("#"), MuscleString("["), MuscleString("]"),
        MuscleString(""), MuscleString(""), false, true);
}

// A job as the daemon runs them: it sets its thread's log context first,
// writes one line, and every third job reports a send failure.
class LoggingJob : public CQZGJob {
public:
    LoggingJob(int index, std::mutex* lock, std::set<long>* tids)
        : m_index(index), m_lock(lock), m_tids(tids) {
        SetName(MuscleString(("job-" + std::to_string(index)).c_str()));
    }
    // Reporting as the generic layer does it: context, category, then the
    // error. The context goes in at the start of Execute: the worker's own
    // trace between the hooks sets the thread's line context anew, and with
    // the thread's category left at 0 an error reaches no log at all.
    void Execute() override {
        CQZGLogsMgr* logs = CQZGLogsMgr::GetInstance();
        logs->SetLogCategory(1);
        logs->PrepareWriter(MuscleString("Nimb"), MuscleString(""), MuscleString(""), 0,
                            Stringic(GetName()), Stringic(""), Stringic(""), MuscleString(""));
        {
            std::lock_guard<std::mutex> hold(*m_lock);
            m_tids->insert(static_cast<long>(::syscall(SYS_gettid)));
        }
        logs->Write(0x2, "job %d ran", m_index);
        if (m_index % 3 == 0)
            g_ThreadError.GetRef().SetError("QZSCU050E", GetName().Cstr(), m_index);
    }
    int Index() const { return m_index; }

private:
    int m_index;
    std::mutex* m_lock;
    std::set<long>* m_tids;
};

class SystemConfiguredLogsTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (m_log) {
            CQZGLogsMgr::GetInstance()->UnRegisterLog(m_log.get());
            m_log->CloseLog();
        }
        CQZGLogsMgr::GetInstance()->SetLogCategory(0);
    }

    SystemTempFolder m_folder;
    std::unique_ptr<CQZGLogger> m_log;
};

std::string LocalDate(std::time_t when) {
    std::tm parts{};
    localtime_r(&when, &parts);
    char text[16];
    std::strftime(text, sizeof text, "%d/%m/%Y", &parts);
    return text;
}

TEST_F(SystemConfiguredLogsTest, SettingsDriveTheLogAndThePoolAndJobErrorsReachTheLog) {
    std::time_t const started = std::time(nullptr);
    auto descriptor = Descriptor();
    auto settings = Stream(m_folder.Write("daemon.ini", kSettings));
    settings->SetDescriptor(descriptor.get());
    ASSERT_NO_THROW(settings->Load());
    ASSERT_NO_THROW(settings->CheckValid());

    MuscleString logName;
    int64_t columns = -1, categories = -1, workers = -1, jobs = -1;
    ASSERT_EQ(0, settings->GetStringValue(MuscleString("\\Logs\\LogFile"), logName));
    ASSERT_EQ(0, settings->GetNumericValue(MuscleString("\\Logs\\Columns"), columns));
    ASSERT_EQ(0, settings->GetNumericValue(MuscleString("\\Logs\\Categories"), categories));
    ASSERT_EQ(0, settings->GetNumericValue(MuscleString("\\Pool\\Workers"), workers));
    ASSERT_EQ(0, settings->GetNumericValue(MuscleString("\\Pool\\Jobs"), jobs));
    EXPECT_STREQ("daemon.log", logName.Cstr());
    EXPECT_EQ(5, columns);
    EXPECT_EQ(3, categories);
    EXPECT_EQ(3, workers);
    EXPECT_EQ(6, jobs);  // the default, since the file leaves it out

    SQZGLogRetentionParms retention;
    retention.m_bChangeLogsInInit = false;
    m_log = std::make_unique<CQZGLogger>(
        retention, nullptr, CQZGUnixFSFileName(m_folder.Path().c_str()),
        CQZGUnixFSFileName(logName.Cstr()), CQZGUnixFSFileName("./old"),
        static_cast<unsigned long>(columns), MuscleString(), 0);
    CQZGLogsMgr* logs = CQZGLogsMgr::GetInstance();
    ASSERT_EQ(0, logs->RegisterLog(m_log.get(), static_cast<unsigned long>(categories),
                                   eNimbetLogDaemon));

    std::mutex lock;
    std::set<long> tids;
    std::vector<std::unique_ptr<LoggingJob>> work;
    CQZGThreadPool pool(2);  // first in, first out
    ASSERT_EQ(0, pool.Initialize(static_cast<unsigned>(workers)));
    for (int i = 0; i < jobs; ++i) {
        work.push_back(std::make_unique<LoggingJob>(i, &lock, &tids));
        ASSERT_EQ(0, pool.AddJob(work.back().get()));
    }
    pool.Stop(false);  // runs what is queued, then the workers leave
    EXPECT_EQ(0, pool.WaitForJobs(5000));
    pool.WaitForThreadsToEnd();
    logs->UnRegisterLog(m_log.get());
    m_log->CloseLog();
    std::time_t const ended = std::time(nullptr);

    // The job's copy of its run's error stack holds what it reported.
    for (auto const& job : work) {
        CQZGError const* errors = job->GetErrors();
        if (job->Index() % 3 == 0) {
            ASSERT_EQ(1u, errors->GetErrorsStackSize()) << job->Index();
            EXPECT_EQ("QZSCU050E Failed to send data (Reason=[job-" + std::to_string(job->Index()) +
                          "], Rc=[" + std::to_string(job->Index()) + "]).",
                      errors->GetLastErrorMessage().Cstr());
        } else {
            EXPECT_EQ(0u, errors->GetErrorsStackSize()) << job->Index();
        }
    }

    // "[dd/mm/yyyy hh:mm:ss.uuuuuu] {pid=%5d} {tid=%9lu}  ::  text"
    std::regex const layout(
        R"(^\[(\d\d/\d\d/\d{4}) \d\d:\d\d:\d\d\.\d{6}\] \{pid=([ \d]{5,})\} \{tid=([ \d]{9,})\}  ::  (.*)$)");
    std::vector<std::string> const lines = SystemTempFolder::Lines(m_folder.File("daemon.log"));
    std::multiset<std::string> texts;
    std::set<long> loggedTids;
    for (std::string const& line : lines) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(line, parts, layout)) << line;
        EXPECT_TRUE(parts[1] == LocalDate(started) || parts[1] == LocalDate(ended)) << line;
        EXPECT_EQ(static_cast<long>(::getpid()), std::stol(parts[2])) << line;
        loggedTids.insert(std::stol(parts[3]));
        texts.insert(parts[4]);
    }
    std::multiset<std::string> expected;
    for (int i = 0; i < jobs; ++i) {
        std::string const user = " (user [job-" + std::to_string(i) + "])";
        expected.insert("job " + std::to_string(i) + " ran" + user);
        if (i % 3 == 0)
            expected.insert("QZSCU050E Failed to send data (Reason=[job-" + std::to_string(i) +
                            "], Rc=[" + std::to_string(i) + "])." + user);
    }
    EXPECT_EQ(expected, texts);
    // Every line came from a worker of the configured pool, none from here.
    EXPECT_EQ(tids, loggedTids);
    EXPECT_LE(loggedTids.size(), static_cast<size_t>(workers));
    EXPECT_EQ(0u, loggedTids.count(static_cast<long>(::syscall(SYS_gettid))));
}

// Settings that break a rule of the descriptors stop the start-up before any
// log or pool exists: out of range, missing, or not a number.
TEST_F(SystemConfiguredLogsTest, BadSettingsAreRefused) {
    struct Case {
        char const* what;
        std::string text;
    } const cases[] = {
        {"too many workers",
         "[Logs]\nLogFile = a.log\nColumns = 5\nCategories = 3\n"
         "[Pool]\nWorkers = 99\n"},
        {"no log file", "[Logs]\nColumns = 5\nCategories = 3\n[Pool]\nWorkers = 2\n"},
        {"columns not a number",
         "[Logs]\nLogFile = a.log\nColumns = five\nCategories = 3\n"
         "[Pool]\nWorkers = 2\n"},
        {"no pool section", "[Logs]\nLogFile = a.log\nColumns = 5\nCategories = 3\n"},
    };
    for (Case const& c : cases) {
        auto descriptor = Descriptor();
        auto settings = Stream(m_folder.Write("bad.ini", c.text));
        settings->SetDescriptor(descriptor.get());
        EXPECT_THROW(
            {
                settings->Load();
                settings->CheckValid();
            },
            CQZGParmsException)
            << c.what;
    }
}

}  // namespace
