// The daemon's logs as a real daemon over the test Vault writes them: what
// its lines hold when a caller's text carries control characters (a raw
// client's request, the bytes of the audit and console logs and of the
// system-log records), and what its recycling keeps of the old logs.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KeywardRawClient.h"
#include "KeywardRoadFixture.h"

namespace {

using namespace keyward_road;
using namespace keyward_raw;
using testing::HasSubstr;

// The offset of the first control character of `text` in any form (C0,
// DEL, C1 as a byte of its own or in UTF-8, a bidirectional control or
// mark); npos when there is none. A lead byte takes its character's
// continuation bytes with it.
size_t FirstControl(std::string const& text) {
    for (size_t i = 0; i < text.size();) {
        auto const c = static_cast<unsigned char>(text[i]);
        auto const next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
        auto const third = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0u;
        bool const bidi = (c == 0xE2 && next == 0x80 &&
                           (third == 0x8E || third == 0x8F || (third >= 0xAA && third <= 0xAE))) ||
                          (c == 0xE2 && next == 0x81 && third >= 0xA6 && third <= 0xA9) ||
                          (c == 0xD8 && next == 0x9C);
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) ||
            (c == 0xC2 && next >= 0x80 && next <= 0x9F) || bidi)
            return i;
        i += c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    }
    return std::string::npos;
}

// ESC, CR, BEL, U+009B and the right-to-left override U+202E in UTF-8,
// beside a euro sign (whose UTF-8 bytes E2 82 AC include one in 0x80..0x9F)
// that must stay, as a client sends them: ESC and BEL in the protocol's
// escape form, CR as a character reference (the message's XML parser
// refuses the raw controls and a lone byte 0x9B).
std::string const kForged = "_x001Bx_[2J&#13;_x0007x_\xC2\x9B\xE2\x80\xAE\xE2\x82\xAC";
// As a field of an audit line: each control "?", the bracket escaped.
std::string const kShownForged = "?\\[2J????\xE2\x82\xAC";

TEST(KeywardLogLines, ACallersControlCharactersAreShownInEveryLogLine) {
    SystemCryptoLibrary crypto;
    Road road(-1);
    SystemLogListener log(road.Folder().File("log.sock"));
    bool systemLog = false;
    std::string error;
    ASSERT_TRUE(StartWithSystemLog(road, log, &systemLog, &error)) << error;

    // This test program is no caller App1's metadata names: the request is
    // refused, and the refusal is audited with the application and query.
    std::string const request =
        "<Element><ElementType>PasswordRequest</ElementType><RequestBase><AppDescs><AppID>App1" +
        kForged +
        "</AppID></AppDescs><SdkType>2</SdkType><PasswordRequest><Query>Safe=S1;Object=o1" +
        kForged + "</Query></PasswordRequest></RequestBase></Element>";
    Received const answer = Exchange(road.Port(), Message(request));
    EXPECT_THAT(AnswerElements(answer), HasSubstr("ErrorResponse"));
    ASSERT_TRUE(WaitForText(road.Logs() + "/KWDAudit.log", "002E", 30, road.Pid()))
        << AnswerElements(answer) << "\n"
        << road.Log("KWDConsole.log") << road.Log("KWDAudit.log");

    std::string const query = "query [Safe=S1;Object=o1" + kShownForged + "]";
    std::string const application = "application [App1" + kShownForged + "]";
    for (char const* name : {"KWDAudit.log", "KWDConsole.log"}) {
        SCOPED_TRACE(name);
        std::string const text = road.Log(name);
        std::vector<std::string> const lines = LinesWith(text, "002E Provider");
        ASSERT_EQ(1u, lines.size()) << text;
        EXPECT_EQ(std::string::npos, FirstControl(lines[0])) << lines[0];
        EXPECT_THAT(lines[0], HasSubstr(query));
        EXPECT_THAT(lines[0], HasSubstr(application));
        // No stray line: every line of the file begins with its time stamp.
        for (std::string const& line : LinesWith(text, ""))
            EXPECT_EQ('[', line.front()) << line;
    }
    if (systemLog) {
        std::string const record = log.Find("AU002E Provider [Prov1] has failed");
        EXPECT_EQ(std::string::npos, FirstControl(record)) << record;
        EXPECT_THAT(record, HasSubstr(query));
        EXPECT_THAT(record, HasSubstr(application));
        // The refusal's record once: not the console's copy of its line too.
        for (std::string const& each : log.Records())
            EXPECT_EQ(std::string::npos, each.find("002E Provider Prov1 has failed")) << each;
    }
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

// The logs folder full (a small tmpfs over it in the daemon's own mount
// namespace): requests are still answered, their audit lines are lost, and
// the system log says so once, then with the count when the folder has room
// again and the audit goes on. The refusals are root's, its first ones of
// the minute audited one by one: a request beyond them is counted, and its
// count written at the stop.
TEST(KeywardLogLines, AuditLinesLostOnAFullLogsFolderAreReportedAndCounted) {
    if (!MountNamespacePossible())
        GTEST_SKIP() << "machine fact: the kernel gives the test no mount namespace of its own (no "
                        "CAP_SYS_ADMIN), so the daemon cannot have a logs folder of its own";
    SystemCryptoLibrary crypto;
    Road road(-1);
    SystemLogListener log(road.Folder().File("log.sock"));
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    std::filesystem::create_directories(road.Logs());
    // Run in the daemon's namespace, before the daemon itself.
    std::string const wrapper = road.Folder().Write(
        "small-logs.sh", "#!/bin/sh\nmount -t tmpfs -o size=512k,mode=0750 tmpfs '" + road.Logs() +
                             "' || exit 123\nexec '" + Bin("keyward") + "' \"$@\"\n");
    ::chmod(wrapper.c_str(), 0700);
    road.LaunchDaemon(
        {.args = std::vector<std::string>{"-mode", "CONSOLE", "-conffolder", road.Conf()},
         .systemLog = log.Path(),
         .program = wrapper});
    // The daemon's logs folder as the daemon sees it.
    std::string const logs = "/proc/" + std::to_string(road.Pid()) + "/root" + road.Logs();
    ASSERT_TRUE(WaitForText(logs + "/KWDConsole.log", "035I", 60, road.Pid())) << road.Output();

    int const filler = ::open((logs + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(filler, 0);
    std::string const page(4096, 'f');
    while (::write(filler, page.data(), page.size()) > 0) {
    }
    ::close(filler);
    // The audit file ends at a page's end, so that none of the lines below
    // fits in its last page.
    int const padding = ::open((logs + "/KWDAudit.log").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(padding, 0);
    struct stat status {};
    ASSERT_EQ(0, ::fstat(padding, &status));
    if (size_t const rest = (4096 - static_cast<size_t>(status.st_size) % 4096) % 4096; rest > 0) {
        std::string const line = std::string(rest - 1, 'p') + "\n";
        ASSERT_EQ(static_cast<ssize_t>(line.size()), ::write(padding, line.data(), line.size()));
    }
    ::close(padding);
    std::string const request = PasswordRequest("Safe=S1;Folder=Root;Object=lost");
    std::string const audit = road.Logs() + "/KWDAudit.log";
    constexpr int kWhileFull = 5;  // root's refusals audited one by one in a minute
    // The records are taken after each request: a system log that reads
    // nothing holds ten at most, and the next one would wait for room.
    for (int i = 0; i < kWhileFull; ++i) {
        EXPECT_THAT(AnswerElements(Exchange(road.Port(), Message(request))),
                    HasSubstr("ErrorResponse"))
            << i;
        log.Records();
    }
    std::string const failing = log.Find("Writing to the log file [" + audit + "] fails (");
    EXPECT_THAT(failing, HasSubstr("No space left on device")) << log.Records().size();

    ASSERT_EQ(0, ::unlink((logs + "/filler").c_str()));
    EXPECT_THAT(
        AnswerElements(Exchange(road.Port(), Message(PasswordRequest("Safe=S1;Object=again")))),
        HasSubstr("ErrorResponse"));
    std::string const kept = SystemTempFolder::Read(logs + "/KWDAudit.log");
    EXPECT_EQ(0u, Count(kept, "Object=again]"));
    EXPECT_EQ(0, road.Stop()) << road.Output();
    std::string const again = log.Find("Writing to the log file [" + audit + "] works again; ");
    ASSERT_FALSE(again.empty()) << log.Records().size();
    int const lost = std::atoi(again.substr(again.find("works again; ") + 13).c_str());
    EXPECT_GE(lost, 1);
    EXPECT_EQ(kWhileFull, lost + static_cast<int>(Count(kept, "Object=lost]"))) << kept;
    EXPECT_THAT(log.Find("AU007W 1 further failures to fetch a password of uid [0] "),
                HasSubstr("[App1] [KWDAP"));
    // Once while it failed, once when it worked again.
    size_t reports = 0;
    for (std::string const& record : log.Records())
        reports += record.find("the log file [" + audit + "]") != std::string::npos;
    EXPECT_EQ(2u, reports);
}

// The prepared road's old-logs folder, made as the daemon makes it; its path.
std::string OldLogsFolder(Road const& road) {
    std::string const old = road.Logs() + "/old";
    std::filesystem::create_directories(old);
    ::chmod(road.Logs().c_str(), 0750);
    ::chmod(old.c_str(), 0750);
    return old;
}

// The trace's old files are bounded: a trace left from before is recycled
// at the start, and of the old trace files only the ten newest stay, while
// the console's old files all stay.
TEST(KeywardLogLines, TheTraceKeepsItsTenNewestOldFilesAndTheConsoleAllOfItsOwn) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    std::string const old = OldLogsFolder(road);
    for (int i = 0; i < 15; ++i) {
        char second[3];
        std::snprintf(second, sizeof second, "%02d", i);
        for (char const* log : {"KWDTrace.log", "KWDConsole.log"})
            road.Folder().Write(
                std::string("logs/old/") + log + ".2026-01-01__00-00-" + second + ".log", "old\n");
    }
    road.Folder().Write("logs/KWDTrace.log", "left from before\n");
    ::chmod((road.Logs() + "/KWDTrace.log").c_str(), 0640);
    ASSERT_TRUE(road.StartDaemon(&error)) << error;

    std::vector<std::string> traces, consoles;
    for (auto const& entry : std::filesystem::directory_iterator(old)) {
        std::string const name = entry.path().filename().string();
        (name.rfind("KWDTrace.log.", 0) == 0 ? traces : consoles).push_back(name);
    }
    std::sort(traces.begin(), traces.end());
    ASSERT_EQ(10u, traces.size());
    EXPECT_EQ("KWDTrace.log.2026-01-01__00-00-06.log", traces.front());
    EXPECT_EQ("left from before\n", SystemTempFolder::Read(old + "/" + traces.back()));
    EXPECT_EQ(15u, consoles.size());
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

// The old audit files stay within OldAuditLogsRetentionOnSizeMB and the
// others together within OldLogsRetentionOnSizeMB, whatever their days:
// the daemon's first cleaning removes the oldest of each beyond its bound
// and keeps the newest; an audit file never goes to make room for another
// kind, nor another kind's for an audit file.
TEST(KeywardLogLines, TheOldFilesTogetherStayWithinTheirSizeBound) {
    RoadExtras extras;
    extras.mainKeys = "OldLogsRetentionOnSizeMB=1\nOldAuditLogsRetentionOnSizeMB=1\n";
    Road road(-1, "", extras);
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    std::string const old = OldLogsFolder(road);
    // 600 KB each, a day apart, the first the oldest; all within their days.
    std::string const names[] = {
        "KWDAudit.log.2026-01-01__00-00-00.log", "KWDConsole.log.2026-01-02__00-00-00.log",
        "KWDTrace.log.2026-01-03__00-00-00.log", "KWDAudit.log.2026-01-04__00-00-00.log"};
    for (int i = 0; i < 4; ++i) {
        std::string const path =
            road.Folder().Write("logs/old/" + names[i], std::string(600 << 10, 'o'));
        timespec const when[2] = {{std::time(nullptr) - (4 - i) * 86400L, 0},
                                  {std::time(nullptr) - (4 - i) * 86400L, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), when, 0);
    }
    ASSERT_TRUE(road.StartDaemon(&error)) << error;
    // The first cleaning runs as the daemon starts.
    for (int i = 0; i < 300 && (std::filesystem::exists(old + "/" + names[0]) ||
                                std::filesystem::exists(old + "/" + names[1]));
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(i >= 2, std::filesystem::exists(old + "/" + names[i])) << names[i];
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

}  // namespace
