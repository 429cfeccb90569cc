// `wardkeep Status` against a real daemon and test Vault: the lines and the
// figures they give as requests are served and refused, the exit status a
// script reads (healthy, serving while the Vault is away, no answer), and
// that nothing in them is a secret or names an application.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "KeywardRawClient.h"
#include "KeywardRoadFixture.h"
#include "SystemTestSupport.h"

namespace {

using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;
using namespace keyward_road;

ShellRun Status(int port) {
    return Shell(Bin("wardkeep") + " Status -port " + std::to_string(port));
}

// The "name: value" lines by name; a line without ": " under its own text.
std::map<std::string, std::string> Lines(std::string const& out) {
    std::map<std::string, std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        size_t const colon = line.find(": ");
        if (colon == std::string::npos)
            lines[line] = "";
        else
            lines[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return lines;
}

uint64_t Number(std::map<std::string, std::string> const& lines, std::string const& name) {
    auto const found = lines.find(name);
    return found == lines.end() ? ~uint64_t{0} : std::stoull(found->second);
}

// One maintenance request of `type` as any client sends it, its answer
// read; the daemon answers every type (an unknown one as not done).
void Maintenance(Road const& road, char const* type) {
    keyward_raw::Exchange(
        road.Port(),
        keyward_raw::Message(std::string("<Element><ElementType>MaintenanceRequest</ElementType>"
                                         "<RequestBase><MaintenanceRequest><OpType>") +
                             type + "</OpType></MaintenanceRequest></RequestBase></Element>"));
}

std::string const kTime = "20[0-9][0-9]-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]Z";

// A road whose background refresh runs (its first cycle at the start).
RoadExtras Refreshing() {
    RoadExtras extras;
    extras.cacheRefreshInterval = "3600";
    return extras;
}

TEST(KeywardStatus, TheLinesFollowWhatTheDaemonServedAndRefused) {
    SystemCryptoLibrary crypto;
    Road road(-1, "", Refreshing());
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ("S3cr3t,alice", road.Command().out);
    ASSERT_EQ(
        0,
        Shell(Bin("wardkeep") + " RefreshCache ZEL -port " + std::to_string(road.Port())).status);

    ShellRun const first = Status(road.Port());
    ASSERT_EQ(first.status, 0) << first.out;
    auto const before = Lines(first.out);
    // Every line wardkeep(8) names, in its words.
    struct Expected {
        char const* name;
        std::string value;  // a pattern of the whole value
    } const expected[] = {
        {"version", "9\\.80\\.0\\.94"},
        {"pid", std::to_string(road.Pid())},
        {"start time", kTime},
        {"mode", "ZEL"},
        {"passwords cached", "1"},
        {"applications cached", "1"},
        {"Vault", "reachable"},
        {"last refresh", kTime + " succeeded"},
        {"last successful refresh", kTime + " \\(took [0-9]+ ms\\)"},
        {"next refresh", kTime},
        {"persistent file", "none"},
        {"last save", "none"},
        {"requests served", "[0-9]+"},
        {"requests refused", "0"},
    };
    for (Expected const& line : expected) {
        SCOPED_TRACE(line.name);
        ASSERT_EQ(before.count(line.name), 1u) << first.out;
        EXPECT_THAT(before.at(line.name), MatchesRegex(line.value));
    }
    // Beside them, only the lines by code.
    size_t byCodeLines = 0;
    for (auto const& [name, value] : before)
        byCodeLines += name.rfind("Vault error ", 0) == 0 || name.rfind("refused ", 0) == 0;
    EXPECT_EQ(before.size(), std::size(expected) + byCodeLines) << first.out;

    // Three answered (two listings, one type the daemon has no work for,
    // answered as not done) and two refused: a request element of no type
    // the daemon serves, and a message that is no request at all.
    Maintenance(road, "2");
    Maintenance(road, "2");
    Maintenance(road, "99");
    keyward_raw::Exchange(road.Port(),
                          keyward_raw::Message("<Element><ElementType>NoSuchRequest</ElementType>"
                                               "<RequestBase></RequestBase></Element>"));
    keyward_raw::Exchange(road.Port(), keyward_raw::Message("<Element></Element>"));
    ShellRun const second = Status(road.Port());
    ASSERT_EQ(second.status, 0) << second.out;
    auto const after = Lines(second.out);
    // The first status query was answered too.
    EXPECT_EQ(Number(after, "requests served"), Number(before, "requests served") + 1 + 3);
    EXPECT_EQ(Number(after, "requests refused"), 2u) << second.out;
    uint64_t byCode = 0;
    for (auto const& [name, value] : after)
        if (name.rfind("refused ", 0) == 0) {
            EXPECT_THAT(name, MatchesRegex("refused (KWD[A-Z]*[0-9]+[A-Z]|other)")) << name;
            byCode += std::stoull(value);
        }
    EXPECT_EQ(byCode, 2u) << second.out;

    // No password, no application, no Vault user in them.
    for (std::string const& out : {first.out, second.out})
        for (char const* secret : {"S3cr3t", "alice", "App1", "Prov1", "Secret"})
            EXPECT_THAT(out, Not(HasSubstr(secret)));
    // A monitor asking often fills no log.
    EXPECT_THAT(road.Log("KWDTrace.log"), Not(HasSubstr("maintenance command: status")));
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

TEST(KeywardStatus, ADaemonServingWithoutItsVaultEndsWithOne) {
    Road road(-1, "", Refreshing());
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ("S3cr3t,alice", road.Command().out);
    ASSERT_TRUE(road.Vault().Pause());
    ShellRun const refresh =
        Shell(Bin("wardkeep") + " RefreshCache ZEL -port " + std::to_string(road.Port()));
    EXPECT_NE(refresh.status, 0) << refresh.out;
    // The cache still serves.
    EXPECT_EQ("S3cr3t,alice", road.Command().out);

    ShellRun const run = Status(road.Port());
    EXPECT_EQ(run.status, 1) << run.out;
    auto lines = Lines(run.out);
    EXPECT_THAT(lines["Vault"],
                MatchesRegex("unreachable since " + kTime + " \\([A-Z]+[0-9]+[A-Z]\\)"))
        << run.out;
    EXPECT_THAT(lines["last refresh"], MatchesRegex(kTime + " failed"));
    // The start's refresh was the last to succeed.
    EXPECT_THAT(lines["last successful refresh"], MatchesRegex(kTime + " \\(took [0-9]+ ms\\)"));
    EXPECT_EQ(lines["passwords cached"], "1");
    bool vaultErrors = false;
    for (auto const& [name, value] : lines)
        vaultErrors = vaultErrors || name.rfind("Vault error ", 0) == 0;
    EXPECT_TRUE(vaultErrors) << run.out;
    road.Vault().Resume();
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

// A start while the Vault is away (on the main file's local copy): the
// Vault is unreachable from the start, until a session is had again.
TEST(KeywardStatus, AVaultAwayAtTheStartIsUnreachableUntilItAnswers) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    EXPECT_EQ(0, road.Stop()) << road.Output();
    ASSERT_TRUE(road.Vault().Pause());
    ASSERT_TRUE(road.StartDaemon(&error)) << error;
    ShellRun const away = Status(road.Port());
    EXPECT_EQ(away.status, 1) << away.out;
    EXPECT_THAT(Lines(away.out)["Vault"], MatchesRegex("unreachable since " + kTime + " .*"))
        << away.out;
    road.Vault().Resume();
    // A request that needs the Vault (the cache is new): it answers again,
    // once the daemon's retry interval since the start's failure (a minute
    // or more) has passed.
    ShellRun served;
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    while ((served = road.Command()).out != "S3cr3t,alice" &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_EQ("S3cr3t,alice", served.out);
    ShellRun const back = Status(road.Port());
    EXPECT_EQ(back.status, 0) << back.out;
    EXPECT_EQ(Lines(back.out)["Vault"], "reachable");
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

// A listener that takes connections and never answers.
class SilentListener {
public:
    SilentListener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_port = FreePort();
        address.sin_port = htons(static_cast<uint16_t>(m_port));
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_fd, 8) != 0)
            m_port = -1;
    }
    ~SilentListener() { ::close(m_fd); }
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = -1;
};

TEST(KeywardStatus, NoAnswerEndsWithTwoNamingThePort) {
    SilentListener silent;
    ASSERT_GT(silent.Port(), 0);
    struct Case {
        char const* what;
        int port;
    } const cases[] = {
        {"nothing listens", FreePort()},
        {"the listener never answers", silent.Port()},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        auto const start = std::chrono::steady_clock::now();
        ShellRun const run = Status(c.port);
        auto const seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count();
        EXPECT_EQ(run.status, 2) << run.out;
        EXPECT_THAT(run.out, HasSubstr("KWM010E No answer from the Keyward on port [" +
                                       std::to_string(c.port) + "] within 10 seconds"));
        // Within its own time-out, not the other commands' 90 seconds.
        EXPECT_LT(seconds, 30);
    }
}

}  // namespace
