// The one write callback of the daemon's component loggers: every line goes
// to the log files as text, cut into pieces of 701 characters written
// together (each after the first marked as going on from it), line feeds
// turned into blanks; console and error lines also go, whole, to the system
// log with the priority of their code's letter.

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <sstream>
#include <thread>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogMessageInfo.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogger.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/tests/EngineTestFolder.h"
#include "VQOSLib/xsyslogunix.h"

namespace {

class LogWrite : public EngineTestFolder {
protected:
    void SetUp() override {
        EngineTestFolder::SetUp();
        m_syslog = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", Path("log.sock").c_str());
        ASSERT_EQ(0, ::bind(m_syslog, reinterpret_cast<sockaddr*>(&address), sizeof address));
        XSysLogSetSocketPath(Path("log.sock").c_str());
        SQZGLogRetentionParms retention;
        m_log = new CQZGLogger(retention, nullptr, CQZGUnixFSFileName(folder.c_str()),
                               CQZGUnixFSFileName("Console.log"), CQZGUnixFSFileName("old"), 0,
                               MuscleString("|"), 0);
        ASSERT_EQ(0, CQZGLogsMgr::GetInstance()->RegisterLog(
                         m_log, CKWDKeyward::REGISTERED_LOG_MASK_CONSOLE, eNimbetLogDaemon));
        CQZGLogsMgr::GetInstance()->SetLogsMgrFlush(true);
    }
    void TearDown() override {
        CQZGLogsMgr::GetInstance()->UnRegisterLog(m_log);
        delete m_log;
        XSysLogSetSocketPath(nullptr);
        ::close(m_syslog);
        EngineTestFolder::TearDown();
    }
    static void Write(unsigned int realMask, std::string const& text, bool systemLogCopy = true) {
        CQZGLogMessageInfo record(nullptr, 1);
        record.SetStr(text.c_str());
        record.SetRealLogCategoryMask(realMask);
        record.SetSystemLogCopy(systemLogCopy);
        CKWDKeyward::LogWrite(record);
    }
    std::vector<std::string> FileLines() {
        std::vector<std::string> lines;
        std::istringstream in(Read(Path("Console.log")));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    std::vector<std::string> Records() {
        // The records go out through the system log's writer thread.
        EXPECT_TRUE(XSysLogFlush(10000));
        std::vector<std::string> records;
        char buffer[8192];
        for (ssize_t n; (n = ::recv(m_syslog, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
            records.emplace_back(buffer, static_cast<size_t>(n));
        return records;
    }
    static bool EndsWith(std::string const& line, std::string const& tail) {
        return line.size() >= tail.size() &&
               line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
    }

    int m_syslog = -1;
    CQZGLogger* m_log = nullptr;
};

TEST_F(LogWrite, ALongErrorLineIsCutForTheFileAndWholeForTheSystemLog) {
    std::string const text = "123E " + std::string(1495, 'x');
    Write(512, text);
    auto const lines = FileLines();
    ASSERT_EQ(3u, lines.size());
    EXPECT_TRUE(EndsWith(lines[0], text.substr(0, 701)));
    EXPECT_TRUE(EndsWith(lines[1], text.substr(701, 701)));
    EXPECT_TRUE(EndsWith(lines[2], text.substr(1402)));
    EXPECT_EQ(98u, text.substr(1402).size());
    auto const records = Records();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(0u, records[0].find("<" + std::to_string(LOG_DAEMON | LOG_ERR) + ">"));
    EXPECT_TRUE(EndsWith(records[0], ": " + text));
}

// Records written by several threads at once: each record's pieces stand
// together, the first as a line of its own and the others marked as going
// on from it, so that no piece of one record reads as a part of another.
TEST_F(LogWrite, ThePiecesOfOneRecordStayTogetherAndAreMarkedAsGoingOn) {
    // A trace log, whose lines do not go to the system log.
    SQZGLogRetentionParms retention;
    CQZGLogger trace(retention, nullptr, CQZGUnixFSFileName(folder.c_str()),
                     CQZGUnixFSFileName("Trace.log"), CQZGUnixFSFileName("old"), 0,
                     MuscleString("|"), 0);
    ASSERT_EQ(0, CQZGLogsMgr::GetInstance()->RegisterLog(
                     &trace, CKWDKeyward::REGISTERED_LOG_MASK_TRACE, eNimbetLogDaemon));
    constexpr int kThreads = 4;
    constexpr int kRecords = 50;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([t] {
            for (int r = 0; r < kRecords; ++r) {
                std::string text = "123E " + std::to_string(t) + " ";
                text += std::string(1500 - text.size(), static_cast<char>('a' + t));
                Write(2048, text);
            }
        });
    for (std::thread& writer : writers)
        writer.join();
    CQZGLogsMgr::GetInstance()->UnRegisterLog(&trace);
    std::vector<std::string> lines;
    std::istringstream in(Read(Path("Trace.log")));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(static_cast<size_t>(3 * kThreads * kRecords), lines.size());
    for (size_t i = 0; i < lines.size(); i += 3) {
        size_t const at = lines[i].find("123E ");
        ASSERT_NE(std::string::npos, at) << lines[i];
        EXPECT_EQ(std::string::npos, lines[i].find(" ++ ")) << lines[i];
        char const own = static_cast<char>('a' + (lines[i][at + 5] - '0'));
        for (size_t j = i + 1; j < i + 3; ++j) {
            EXPECT_NE(std::string::npos, lines[j].find(" ++ ")) << lines[j];
            EXPECT_EQ(own, lines[j].back()) << lines[i] << "\n" << lines[j];
        }
    }
}

// A cut never splits a UTF-8 character: the piece ends before it, and no
// piece begins with continuation bytes (which would read as controls).
TEST_F(LogWrite, ACutThatWouldSplitAUtf8CharacterComesBeforeIt) {
    std::string const euro = "\xE2\x82\xAC";
    std::string const text = "123E " + std::string(695, 'x') + euro + "tail";
    Write(512, text);
    auto const lines = FileLines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_TRUE(EndsWith(lines[0], " " + std::string(695, 'x'))) << lines[0];
    EXPECT_TRUE(EndsWith(lines[1], euro + "tail")) << lines[1];
}

// A console line whose writer sends its own record to the system log (the
// audit's refusal and summary lines) is not copied there a second time.
TEST_F(LogWrite, TextIsNeverAFormatAndOnlyConsoleAndErrorLinesReachTheSystemLog) {
    struct Case {
        unsigned int mask;
        char const* text;
        char const* written;
        int priority;  // -1: no system-log record
        bool copy = true;
    } const cases[] = {
        {256, "260W hosts %s%d%n 100%", "260W hosts %s%d%n 100%", LOG_DAEMON | LOG_WARNING},
        {256, "258I first\nsecond", "258I first second", LOG_DAEMON | LOG_INFO},
        {512, "free text without a code", "free text without a code", LOG_DAEMON | LOG_INFO},
        {2048, "311I a trace line", nullptr, -1},
        {256, "007W counted", "007W counted", -1, false},
    };
    for (Case const& c : cases) {
        Write(c.mask, c.text, c.copy);
        auto const records = Records();
        if (c.priority < 0) {
            EXPECT_TRUE(records.empty()) << c.text;
            if (c.written != nullptr) {
                EXPECT_TRUE(EndsWith(FileLines().back(), c.written)) << c.text;
            }
            continue;
        }
        ASSERT_EQ(1u, records.size()) << c.text;
        EXPECT_EQ(0u, records[0].find("<" + std::to_string(c.priority) + ">")) << records[0];
        EXPECT_TRUE(EndsWith(records[0], std::string(": ") + c.written)) << records[0];
        EXPECT_TRUE(EndsWith(FileLines().back(), c.written)) << c.text;
    }
}

}  // namespace
