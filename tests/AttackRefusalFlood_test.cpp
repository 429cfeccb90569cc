// One OS user's refused requests cannot fill the logs' disk: for ten
// seconds four loops of another user ask for an application that requires
// root, while root (asking for an application of the OS user "daemon") and
// a third user are refused a few times each. The
// attacker's refusals write a few kilobytes to the audit and the console
// (its first ones of the minute in full, the rest counted by application
// and reason in one 007W record), the system-log copies keep the same
// bound, every refusal of root and of the third user is there in full, and
// the attacker's full records and counts add up to the refusals it got. The
// system log has each refusal record and the summary once.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "AttackFixture.h"

namespace {

using namespace keyward_attack;
using namespace keyward_road;
using testing::HasSubstr;

constexpr int kThirdUid = kAttackerUid + 1;
constexpr int kLoops = 4;
constexpr int kOthersRefused = 5;  // each within its own uid's bound

// Asks as the hostile client for ten seconds and says how often it was
// refused; "other" counts any other outcome.
constexpr char kFlood[] =
    "#!/bin/bash\n"
    "end=$((SECONDS + 10)); refused=0; other=0\n"
    "while [ $SECONDS -lt $end ]; do\n"
    "  \"$H\" ask \"$PORT\" AppRoot 'Safe=S1;Folder=Root;Object=o1' >/dev/null 2>&1\n"
    "  if [ $? -eq 3 ]; then refused=$((refused + 1)); else other=$((other + 1)); fi\n"
    "done\n"
    "echo \"refused $refused other $other\"\n";

// The sum of the counts after "refused " in `outs`.
int Refused(std::vector<std::string> const& outs) {
    int sum = 0;
    for (std::string const& out : outs) {
        size_t const at = out.find("refused ");
        if (at != std::string::npos)
            sum += std::atoi(out.c_str() + at + 8);
    }
    return sum;
}

// The bytes of the lines of `text` that hold `marker`.
size_t BytesOfLinesWith(std::string const& text, std::string const& marker) {
    size_t bytes = 0;
    for (std::string const& line : LinesWith(text, marker))
        bytes += line.size() + 1;
    return bytes;
}

// The counts the 007W records of `text` give for `who`.
long long Summarized(std::string const& text, std::string const& who) {
    long long sum = 0;
    for (std::string const& line : LinesWith(text, "007W ")) {
        size_t const at = line.find("007W ");
        if (line.find(who) != std::string::npos)
            sum += std::atoll(line.c_str() + at + 5);
    }
    return sum;
}

TEST(AttackRefusalFlood, OneUsersRefusalsWriteAFewKilobytesAndNoOtherUsersLineIsLost) {
    Stage stage;
    std::string const locks = stage.Folder("locks", 01777);
    ScopedVariable const lockFolder("ZEL_TEMP_FOLDER", locks);
    std::string const hostile = stage.Copy(HostileProgram(), "keyward_hostile");
    std::string const flood = stage.Write("flood.sh", kFlood, 0755);
    RoadExtras extras;
    // The attacker's application is only its own: every line that names it
    // is the attacker's.
    extras.apps = {{"AppRoot", Metadata("osuserauth", {"root"})},
                   {"AppOfRoot", Metadata("osuserauth", {"root"})},
                   {"AppDaemon", Metadata("osuserauth", {"daemon"})}};
    Road road(60, "", extras);
    SystemLogListener log(road.Folder().File("log.sock"));
    bool systemLog = false;
    std::string error;
    ASSERT_TRUE(StartWithSystemLog(road, log, &systemLog, &error)) << error;
    std::string const port = std::to_string(road.Port());

    std::vector<std::unique_ptr<Background>> loops;
    for (int i = 0; i < kLoops; ++i)
        loops.push_back(std::make_unique<Background>(
            kAttackerUid, std::vector<std::string>{"/bin/bash", flood},
            std::vector<std::string>{"H=" + hostile, "PORT=" + port}, stage.Path(), 60));
    // Root's and the third user's refusals, spread over the flood.
    for (int i = 0; i < kOthersRefused; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        std::string const n = std::to_string(i);
        Outcome const root =
            RunAs(-1, {hostile, "ask", port, "AppDaemon", "Safe=S1;Folder=Root;Object=root-" + n},
                  {}, stage.Path());
        EXPECT_EQ(kHostileRefused, root.status) << root.out;
        Outcome const third = RunAs(
            kThirdUid, {hostile, "ask", port, "AppOfRoot", "Safe=S1;Folder=Root;Object=third-" + n},
            {}, stage.Path());
        EXPECT_EQ(kHostileRefused, third.status) << third.out;
        log.Records();
    }
    std::vector<std::string> outs;
    for (auto& loop : loops) {
        outs.push_back(loop->Join().out);
        EXPECT_THAT(outs.back(), HasSubstr("refused ")) << outs.back();
        log.Records();
    }
    int const refused = Refused(outs);
    ASSERT_GT(refused, 100) << "the flood was not under way";
    EXPECT_EQ(0, road.Stop()) << road.Output();

    std::string const who = "uid [" + std::to_string(kAttackerUid) + "]";
    std::string const audit = road.Log("KWDAudit.log");
    for (char const* file : {"KWDAudit.log", "KWDConsole.log"})
        EXPECT_LE(BytesOfLinesWith(road.Log(file), "AppRoot]") +
                      BytesOfLinesWith(road.Log(file), "Application AppRoot "),
                  8192u)
            << file << " after " << refused << " refusals";
    // The attacker's full records and its counts add up.
    std::vector<std::string> const full = LinesWith(audit, "002E Provider Prov1");
    size_t fullOfAttacker = 0;
    for (std::string const& line : full)
        fullOfAttacker += line.find(who) != std::string::npos;
    EXPECT_EQ(refused, static_cast<long long>(fullOfAttacker) + Summarized(audit, who)) << audit;
    EXPECT_EQ(Summarized(audit, who), Summarized(road.Log("KWDConsole.log"), who));
    // No line of another user is lost.
    EXPECT_EQ(static_cast<size_t>(kOthersRefused), Count(audit, "Object=root-"));
    EXPECT_EQ(static_cast<size_t>(kOthersRefused), Count(audit, "Object=third-"));
    if (systemLog) {
        size_t copies = 0;
        for (std::string const& record : log.Records())
            copies += record.find("AppRoot]") != std::string::npos ||
                      record.find("Application AppRoot ") != std::string::npos;
        // The audit's and the authenticator's, and the summary.
        EXPECT_LE(copies, 2 * fullOfAttacker + 1);
        EXPECT_GE(copies, 1u);
        // Each record of the audit once (the stand-in log may lose some
        // under the flood): the console's copies of the same lines do not
        // go there again.
        size_t refusals = 0;
        size_t summaries = 0;
        for (std::string const& record : log.Records()) {
            refusals += record.find("002E Provider") != std::string::npos &&
                        record.find("[AppRoot]") != std::string::npos;
            summaries +=
                record.find("007W ") != std::string::npos && record.find(who) != std::string::npos;
        }
        EXPECT_LE(refusals, fullOfAttacker);
        EXPECT_LE(summaries, 1u);
    }
}

}  // namespace
