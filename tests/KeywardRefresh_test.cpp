// The background refresh of the password cache with real keyward and
// testvault processes: its trace lines and wait, its behaviour while the
// Vault is away, and what one cycle changes in the cache.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "KeywardRawClient.h"
#include "KeywardRoadFixture.h"
#include "KeywardSlowFolder.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using namespace keyward_road;

RoadExtras RefreshExtras(char const* interval) {
    RoadExtras extras;
    extras.debugLevels = "2,5";
    extras.cacheRefreshInterval = interval;
    return extras;
}

// The waits the trace announced, in order.
std::vector<int> AnnouncedWaits(std::string const& trace) {
    std::vector<int> waits;
    std::regex const line("Next cache refresh in ([0-9]+) seconds");
    for (auto it = std::sregex_iterator(trace.begin(), trace.end(), line);
         it != std::sregex_iterator(); ++it)
        waits.push_back(std::stoi((*it)[1]));
    return waits;
}

TEST(KeywardRefresh, AnIntervalStartsTheJobWhoseWaitEndsOnTheIntervalsGrid) {
    Road road(-1, "", RefreshExtras("180"));
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    std::string const trace = road.Logs() + "/KWDTrace.log";
    ASSERT_TRUE(WaitForText(trace, "Next cache refresh in", 30, road.Pid())) << road.Output();
    std::string const text = road.Log("KWDTrace.log");
    EXPECT_THAT(text, HasSubstr("Starting provider background refresh thread"));
    EXPECT_THAT(text, HasSubstr("Starting cache refresh cycle"));
    EXPECT_THAT(text, HasSubstr("Refreshing started"));
    std::vector<int> const waits = AnnouncedWaits(text);
    ASSERT_EQ(1u, waits.size());
    // A first cycle over an empty cache takes far less than the interval.
    EXPECT_GT(waits[0], 150);
    EXPECT_LE(waits[0], 180);
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

TEST(KeywardRefresh, IntervalZeroStartsNoJob) {
    Road road(-1, "", RefreshExtras("0"));
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ("S3cr3t,alice", road.Command().out);
    EXPECT_EQ(0, road.Stop()) << road.Output();
    EXPECT_THAT(road.Log("KWDTrace.log"),
                Not(HasSubstr("Starting provider background refresh thread")));
    EXPECT_THAT(road.Log("KWDTrace.log"), Not(HasSubstr("Starting cache refresh cycle")));
}

TEST(KeywardRefresh, APausedVaultOnlyRemovesDuplicatesAndTheCacheStillServes) {
    Road road(-1, "", RefreshExtras("1"));
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ("S3cr3t,alice", road.Command().out);
    ASSERT_TRUE(road.Vault().Pause());
    std::string const trace = road.Logs() + "/KWDTrace.log";
    EXPECT_TRUE(WaitForText(trace,
                            "Connection to the vault is down. Cache refresh will not be executed",
                            30, road.Pid()))
        << road.Log("KWDTrace.log");
    EXPECT_EQ("S3cr3t,alice", road.Command().out);
    ASSERT_TRUE(road.Vault().Resume());
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

// Waits until the trace holds `text` `count` times and one more cycle
// has ended after that.
bool WaitForCycleAfter(Road& road, std::string const& text, size_t count = 1) {
    std::string const trace = road.Logs() + "/KWDTrace.log";
    for (int i = 0; i < 300; ++i) {
        std::string const now = road.Log("KWDTrace.log");
        size_t at = std::string::npos;
        size_t seen = 0;
        for (size_t found = now.find(text); found != std::string::npos;
             found = now.find(text, found + 1))
            if (++seen == count)
                at = found;
        if (at != std::string::npos && now.find("Next cache refresh in", at) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

int64_t ModifiedNs(std::string const& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return -1;
    return static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

TEST(KeywardRefresh, OneCycleBringsTheCacheInStepWithTheVault) {
    RoadExtras extras = RefreshExtras("4");
    extras.cacheLevel = "Persistent";
    Road road(-1, "", extras);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ("S3cr3t,alice", road.Command().out);
    ASSERT_TRUE(WaitForCycleAfter(road, "242I Refreshing connection ["))
        << road.Log("KWDTrace.log");
    std::string const trace = road.Log("KWDTrace.log");
    for (char const* line :
         {"239I Grouping 1 passwords according to 1 connections",
          "240I Passwords were grouped into 1 queries",
          "241I Check validity of passwords for query [Folder=Root;Object=o1;Safe=S1;]",
          "231I Password [safe=S1,folder=Root,name=o1] was found in the Vault for query "
          "[Folder=Root;Object=o1;Safe=S1;]",
          "242I Refreshing connection [1\\2\\Folder=Root;Object=o1;Safe=S1;QF=1]. 1 passwords "
          "found, existing passwords found: Yes"})
        EXPECT_THAT(trace, HasSubstr(line));

    // A changed object: fetched once by the cycle, then served from the
    // cache without asking the Vault; the change is written (to the journal
    // beside the cache file).
    auto const written = [&] {
        return std::max(ModifiedNs(road.CacheFile()), ModifiedNs(road.CacheFile() + ".journal"));
    };
    int64_t const before = written();
    ASSERT_EQ("ok", road.Vault().Control("content Safe=S1 Name=o1 Text=N3wS3cr3t"));
    ASSERT_TRUE(WaitForCycleAfter(road, "Password was modified. Retreiving password from Vault"))
        << road.Log("KWDTrace.log");
    EXPECT_GT(written(), before);
    size_t const asked = road.Services().size();
    EXPECT_EQ("N3wS3cr3t,alice", road.Command().out);
    EXPECT_EQ(asked, road.Services().size()) << "served from the cache";

    // A removed object: its connection and its cached password go.
    ASSERT_EQ("ok", road.Vault().Control("remove-object Safe=S1 Name=o1"));
    ASSERT_TRUE(WaitForCycleAfter(road, "232I No password was found in the Vault for connection"))
        << road.Log("KWDTrace.log");
    EXPECT_THAT(road.Log("KWDTrace.log"),
                HasSubstr("Removing password (Key=2,Identifier-safe=S1,folder=Root,name=o1) from "
                          "cache - no connections were found"));
    ShellRun const gone = road.Command();
    EXPECT_NE(0, gone.status);
    EXPECT_THAT(gone.out, Not(HasSubstr("N3wS3cr3t")));

    // With its one connection gone, the application goes too.
    EXPECT_TRUE(WaitForCycleAfter(road,
                                  "Removing application (Key-1,Identifier-App1) from "
                                  "application list - no connections were found"));
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

TEST(KeywardRefresh, AnApplicationWhoseVaultUserIsRefusedLeavesTheCache) {
    Road road(-1, "", RefreshExtras("2"));
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ("S3cr3t,alice", road.Command().out);
    ASSERT_TRUE(WaitForCycleAfter(road, "Simulating Reconnection of application session"));
    ASSERT_EQ("ok",
              road.Vault().Control(
                  "lock-user Name=App1 Text=OWBTS004E Authentication failure for User App1."));
    ASSERT_TRUE(WaitForCycleAfter(
        road, "Removing application from application list in the cache (Key-1,Identifier-App1)"))
        << road.Log("KWDTrace.log");
    std::string const trace = road.Log("KWDTrace.log");
    EXPECT_THAT(trace,
                HasSubstr("Removing connection from cache (Key-3,Identifier-1\\2\\"
                          "Folder=Root;Object=o1;Safe=S1;QF=1) - due to application removal"));
    // Nothing cached serves it any more: the Vault is asked and refuses.
    ShellRun const refused = road.Command();
    EXPECT_NE(0, refused.status);
    EXPECT_THAT(refused.out, Not(HasSubstr("S3cr3t")));
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

// A Safe right of the application's user does not stand for an object that
// a rule denies it: the cycle drops the connection instead of keeping it.
TEST(KeywardRefresh, AnObjectARuleDeniesTheApplicationLosesItsConnection) {
    Road road(-1, "", RefreshExtras("2"));
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ("S3cr3t,alice", road.Command().out);
    ASSERT_TRUE(WaitForCycleAfter(road, "existing passwords found: Yes"));
    ASSERT_EQ("ok", road.Vault().Control("deny Safe=S1 Name=o1 User=App1"));
    ASSERT_TRUE(WaitForCycleAfter(road,
                                  "232I No password was found in the Vault for connection "
                                  "[1\\2\\Folder=Root;Object=o1;Safe=S1;QF=1]"))
        << road.Log("KWDTrace.log");
    ShellRun const denied = road.Command();
    EXPECT_NE(0, denied.status);
    EXPECT_THAT(denied.out, Not(HasSubstr("S3cr3t")));
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

// A dual account: the request caches the active one of the two objects.
// While another turns active too, the cycle keeps the connection silently;
// once the cached object is gone it moves the connection to the other, read
// from the Vault, which then serves from the cache.
TEST(KeywardRefresh, ADualAccountKeepsItsPasswordAndMovesToTheOtherWhenItGoes) {
    SystemTempFolder scripts;
    std::string const dual = scripts.File("dual.sh");
    RoadExtras extras = RefreshExtras("3");
    extras.metadataPaths = {dual};
    extras.seedObjects =
        "[Object.S1.2]\nName = a1\nContent = FirstS3cr3t\nCategory.VirtualUserName = dual\n"
        "Category.DualAccountStatus = Active\n"
        "[Object.S1.3]\nName = a2\nContent = SecondS3cr3t\nCategory.VirtualUserName = dual\n"
        "Category.DualAccountStatus = Inactive\n";
    Road road(-1, "", extras);
    ::chmod(scripts.Path().c_str(), 0755);
    scripts.Write("dual.sh", "#!/bin/bash\n" + Bin("qorlincmd") +
                                 " GetPassword -p AppDescs.AppID=App1 -p "
                                 "\"Query=Safe=S1;VirtualUserName=dual\" -p ConnectionParms.Port=" +
                                 std::to_string(road.Port()) + " -o Password\n");
    ::chmod(dual.c_str(), 0755);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ("FirstS3cr3t", road.Command(dual).out);
    ASSERT_EQ("ok", road.Vault().Control(
                        "category Safe=S1 Name=a2 Category=DualAccountStatus Text=Active"));
    ASSERT_TRUE(WaitForCycleAfter(road, "2 passwords found, existing passwords found: Yes"))
        << road.Log("KWDTrace.log");
    ASSERT_EQ("ok", road.Vault().Control("remove-object Safe=S1 Name=a1"));
    ASSERT_TRUE(WaitForCycleAfter(
        road, "233I Getting content of password [safe=S1,folder=Root,name=a2] from the Vault"))
        << road.Log("KWDTrace.log");
    size_t const asked = road.Services().size();
    EXPECT_EQ("SecondS3cr3t", road.Command(dual).out);
    EXPECT_EQ(asked, road.Services().size()) << "served from the cache";
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

// A maintenance refresh runs one cycle on demand, without the daily
// change-password pass, also with no background job.
TEST(KeywardRefresh, AMaintenanceRefreshRunsOneCycle) {
    Road road(-1, "", RefreshExtras("0"));
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ("S3cr3t,alice", road.Command().out);
    ASSERT_EQ("ok", road.Vault().Control("content Safe=S1 Name=o1 Text=N3wS3cr3t"));
    ShellRun const refreshed =
        Shell(Bin("wardkeep") + " RefreshCache ZEL -port " + std::to_string(road.Port()));
    EXPECT_EQ(0, refreshed.status) << refreshed.out;
    EXPECT_EQ("Operation ended successfully", refreshed.out);
    std::string const trace = road.Log("KWDTrace.log");
    EXPECT_EQ(1u, Count(trace, "Refreshing started"));
    EXPECT_THAT(trace, HasSubstr("Password was modified. Retreiving password from Vault"));
    EXPECT_EQ("N3wS3cr3t,alice", road.Command().out);
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

// A category whose name cannot be an XML key is named once in each cycle
// (362W) and the other properties served, the requests answered from the
// cache writing no line. Then the Vault's copy of the cached password
// becomes bytes the protocol cannot carry: the cycle says so (361E) and
// takes the cached copy away, so that the object's requests are refused
// with the reason and never served the password the Vault no longer holds.
TEST(KeywardRefresh, WhatCannotTravelIsNamedOnceACycleAndAPasswordOfItNoLongerServed) {
    Road road(-1, "", RefreshExtras("4"));
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ("S3cr3t,alice", road.Command().out);
    ASSERT_EQ("ok", road.Vault().Control("category Safe=S1 Name=o1 Category=Us\xC2\x85"
                                         "er Text=x"));
    char const passedOver[] =
        "362W Property [Us\\u0085er] of password object [safe=S1,folder=Root,name=o1] is passed "
        "over";
    ASSERT_TRUE(WaitForCycleAfter(road, passedOver, 2)) << road.Log("KWDTrace.log");
    size_t const lines = LinesWith(road.Log("KWDConsole.log"), passedOver).size();
    size_t const cycles = Count(road.Log("KWDTrace.log"), "Refreshing started");
    EXPECT_GE(lines, 2u);
    EXPECT_LE(lines, cycles);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ("S3cr3t,alice", road.Command().out);
    EXPECT_LE(LinesWith(road.Log("KWDConsole.log"), passedOver).size(),
              Count(road.Log("KWDTrace.log"), "Refreshing started"));

    ASSERT_EQ("ok", road.Vault().Control("content Safe=S1 Name=o1 Text=caf\xE9"));
    char const refusal[] =
        "361E The password of object [safe=S1,folder=Root,name=o1] cannot be delivered as the "
        "Vault holds it: its bytes are not UTF-8 text";
    ASSERT_TRUE(WaitForCycleAfter(road, refusal)) << road.Log("KWDTrace.log");
    EXPECT_THAT(road.Log("KWDConsole.log"), HasSubstr(refusal));
    ShellRun const refused = road.Command();
    EXPECT_NE(0, refused.status);
    EXPECT_THAT(refused.out, HasSubstr(refusal));
    EXPECT_THAT(refused.out, Not(HasSubstr("S3cr3t")));
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

// An application that names its credential file is brought up to date
// through a session of its own, logged on from that file.
TEST(KeywardRefresh, ACredentialFileApplicationIsRefreshedThroughItsOwnSession) {
    SystemCryptoLibrary crypto;
    RoadExtras extras = RefreshExtras("2");
    extras.apps = {{"App2", "<Metadata><ZEL><AuthMechanism Type=\"CredFile\"/></ZEL></Metadata>"}};
    Road road(-1, "", extras);
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    std::string const file = road.Conf() + "/app2.cred";
    ShellRun const mint =
        Shell(Bin("Mintcard") + " " + file + " Password -Username App2 -Password App2Secret");
    ASSERT_EQ(0, mint.status) << mint.out;
    ASSERT_TRUE(road.StartDaemon(&error)) << error;
    std::string const request =
        "<Element><ElementType>PasswordRequest</ElementType><RequestBase><AppDescs><CredFilePath>" +
        file + "</CredFilePath><CredFileHash>" + Shell("sha1sum " + file).out.substr(0, 40) +
        "</CredFileHash></AppDescs><SdkType>2</SdkType><PasswordRequest><Query>Safe=S1;Folder="
        "Root;Object=o1</Query></PasswordRequest></RequestBase></Element>";
    auto const ask = [&] {
        return keyward_raw::Unescaped(keyward_raw::AnswerElements(
            keyward_raw::Exchange(road.Port(), keyward_raw::Message(request))));
    };
    ASSERT_THAT(ask(), HasSubstr("S3cr3t"));
    std::string const canonical = std::filesystem::canonical(file).string();
    ASSERT_TRUE(
        WaitForCycleAfter(road, "Refreshing application info (Key-1,Identifier-" + canonical + ")"))
        << road.Log("KWDTrace.log");
    std::string const trace = road.Log("KWDTrace.log");
    EXPECT_THAT(trace, HasSubstr("Reconnect application session"));
    EXPECT_THAT(trace, HasSubstr("Checking visibility in the Vault of passwords in cache for "
                                 "user App2"));
    EXPECT_THAT(ask(), HasSubstr("S3cr3t"));
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

}  // namespace

// What a cycle cannot read is no evidence that anything is gone: a search
// the Vault refuses whole, an application's refused Safes list and a search
// whose connection is reset each remove nothing. The console names the
// failure once, and with the Vault then away every password of both
// applications is still served, also from the cache file after a restart.
TEST(KeywardRefresh, ARefusedSearchListOrResetRemovesNothing) {
    struct Case {
        char const* fault;    // the Vault's misbehaviour at the cycle's next call of its kind
        char const* marker;   // the trace line of the cycle that met it
        char const* console;  // the console's one line of it (none when empty)
    } const cases[] = {
        {"fault Kind=Rc Service=FindFilesServ Text=OWBTS501E Search refused",
         "245E Failed to find files/passwords", "245E Failed to find files/passwords"},
        {"fault Kind=Rc Service=UserSafesListServ Text=OWBTS501E List refused",
         "244E Failed to get user's Safes list", "244E Failed to get user's Safes list"},
        // The session takes a new connection and asks again.
        {"fault Kind=ResetBeforeAnswer Service=FindFilesServ",
         "097I Connection to the Vault has been restored", "097I Connection to the Vault"},
    };
    std::vector<std::string> const objects = {"o1", "o2", "o3", "o4"};
    std::map<std::string, std::string> const contents = {
        {"o1", "S3cr3t"}, {"o2", "pw2"}, {"o3", "pw3"}, {"o4", "pw4"}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.fault);
        SystemTempFolder scripts;
        ::chmod(scripts.Path().c_str(), 0755);
        std::string const app1 = scripts.File("app1.sh");
        std::string const app2 = scripts.File("app2.sh");
        RoadExtras extras = RefreshExtras("2");
        extras.cacheLevel = "Persistent";
        extras.metadataPaths = {app1};
        extras.apps = {{"App2",
                        "<Metadata><ZEL><AuthMechanism Type=\"AppID\"/><AuthReq><pathauth>"
                        "<v ReqVal=\"" +
                            app2 + "\"/></pathauth></AuthReq></ZEL></Metadata>"}};
        for (size_t i = 1; i < objects.size(); ++i)
            extras.seedObjects += "[Object.S1." + std::to_string(i + 1) +
                                  "]\nName = " + objects[i] +
                                  "\nContent = " + contents.at(objects[i]) + "\n";
        Road road(-1, "", extras);
        for (auto const& [app, script] : {std::pair{"App1", app1}, std::pair{"App2", app2}}) {
            scripts.Write(std::filesystem::path(script).filename(),
                          "#!/bin/bash\n" + Bin("qorlincmd") +
                              " GetPassword -p AppDescs.AppID=" + app +
                              " -p \"Query=Safe=S1;Folder=Root;Object=$1\" -p "
                              "ConnectionParms.Port=" +
                              std::to_string(road.Port()) + " -o Password\n");
            ::chmod(script.c_str(), 0755);
        }
        auto const servedAll = [&](char const* when) {
            for (std::string const& script : {app1, app2})
                for (std::string const& object : objects)
                    EXPECT_EQ(contents.at(object), road.Command(script + " " + object).out)
                        << when << ": " << script << " " << object;
        };
        std::string error;
        ASSERT_TRUE(road.Start(&error)) << error;
        servedAll("before the fault");
        // A whole cycle over every connection, then the fault at the next.
        ASSERT_TRUE(WaitForCycleAfter(road, "Refreshing started", 1)) << road.Log("KWDTrace.log");
        ASSERT_TRUE(WaitForCycleAfter(road, "Refreshing started", 2)) << road.Log("KWDTrace.log");
        ASSERT_EQ("ok", road.Vault().Control(c.fault));
        ASSERT_TRUE(WaitForCycleAfter(road, c.marker)) << road.Log("KWDTrace.log");
        ASSERT_TRUE(road.Vault().Pause());
        std::string const trace = road.Log("KWDTrace.log");
        EXPECT_EQ(0u, Count(trace, "232I No password was found"));
        EXPECT_EQ(0u, Count(trace, "Removing password (Key"));
        EXPECT_EQ(1u, LinesWith(road.Log("KWDConsole.log"), c.console).size())
            << road.Log("KWDConsole.log");
        servedAll("with the Vault away");
        road.Kill();
        ASSERT_TRUE(road.StartDaemon(&error)) << error;
        servedAll("after a restart with the Vault away");
        ASSERT_TRUE(road.Vault().Resume());
        EXPECT_EQ(0, road.Stop()) << road.Output();
    }
}

// The refresh at each cache level. With None the cache keeps no password
// and no connection: the cycle judges none, sweeps none and removes no
// application for want of connections (an application there never has
// one). Memory and Persistent check each connection and sweep the passwords
// that none names; what they keep serves with the Vault away, and with
// Persistent also after a restart.
TEST(KeywardRefresh, EachCacheLevelRefreshesWhatItKeeps) {
    struct Case {
        char const* level;
        bool keeps;     // passwords and connections, judged by the cycle
        bool restarts;  // what it keeps survives a restart
    } const cases[] = {{"None", false, false}, {"Memory", true, false}, {"Persistent", true, true}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.level);
        RoadExtras extras = RefreshExtras("1");
        extras.cacheLevel = c.level;
        Road road(-1, "", extras);
        std::string error;
        ASSERT_TRUE(road.Start(&error)) << error;
        ASSERT_EQ("S3cr3t,alice", road.Command().out);
        ASSERT_TRUE(WaitForCycleAfter(road, "Refreshing started", 3)) << road.Log("KWDTrace.log");
        std::string const trace = road.Log("KWDTrace.log");
        EXPECT_EQ(c.keeps, Count(trace, "241I Check validity of passwords for query [") > 0);
        EXPECT_EQ(c.keeps, Count(trace, "Searching for redundant passwords") > 0);
        EXPECT_EQ(0u, Count(trace, "Removing application")) << trace;
        EXPECT_EQ(0u, Count(trace, "Removing password")) << trace;
        EXPECT_EQ("S3cr3t,alice", road.Command().out);
        ASSERT_TRUE(road.Vault().Pause());
        EXPECT_EQ(c.keeps, road.Command().out == "S3cr3t,alice") << "with the Vault away";
        road.Kill();
        ASSERT_TRUE(road.StartDaemon(&error)) << error;
        EXPECT_EQ(c.restarts, road.Command().out == "S3cr3t,alice")
            << "after a restart with the Vault away";
        ASSERT_TRUE(road.Vault().Resume());
        EXPECT_EQ(0, road.Stop()) << road.Output();
    }
}

// What the cache holds, as the daemon's status counts it, and what it
// serves App1 for o1: "<passwords>/<applications> [<served>]".
std::string Kept(int passwords, int applications, std::string const& served) {
    return std::to_string(passwords) + "/" + std::to_string(applications) + " [" + served + "]";
}
std::string HeldAndServed(Road const& road) {
    ShellRun const status = Shell(Bin("wardkeep") + " Status -port " + std::to_string(road.Port()));
    std::smatch passwords, applications;
    std::regex_search(status.out, passwords, std::regex("passwords cached: ([0-9]+)"));
    std::regex_search(status.out, applications, std::regex("applications cached: ([0-9]+)"));
    ShellRun const served = road.Command();
    return passwords.str(1) + "/" + applications.str(1) + " [" +
           (served.status == 0 ? served.out : std::string()) + "]";
}

// Each change the daemon makes to what it keeps, against a kill: the
// cycle's removals (an object gone from the Vault takes its connection and
// password, and at the next cycle the application left with none; a rule
// that denies the object; the application's user locked, which takes the
// application with its connections and passwords), the cycle's replacement
// of a password the Vault changed, and a request's replacement of a cached
// password older than the cache's time. The cycles are run by wardkeep.
// - Killed after the change and before its save (the cache folder's writes
//   fail, 336E), the daemon starts with the state before the change, whole.
// - Killed after the save, it starts with the state after it, whole, from
//   the journal beside the file: App2's first answer of o2 waits for a save
//   that holds it and so every change made before it.
// - The next cycle brings nothing removed back, and a stop keeps that.
// Each start reads the file with the Vault away, and no kill leaves a file
// set aside as damaged.
TEST(KeywardRefresh, WhatEachChangeOfTheCacheLeavesInItsFileAfterAKill) {
    std::string const before = Kept(1, 1, "S3cr3t,alice");
    struct Case {
        char const* change;  // the Vault's
        int cycles;          // the cycles that make the change; 0: App1's request
        char const* marker;  // the trace line of the change (a cycle's)
        int passwords;       // the cache holds after it (App2's not counted)
        int applications;
        char const* served;    // App1's o1 after it
        int applicationsNext;  // after one more cycle (App2's not counted)
    } const cases[] = {
        {"remove-object Safe=S1 Name=o1", 1, "Removing password (Key=", 0, 1, "", 0},
        {"remove-object Safe=S1 Name=o1", 2, "Removing application (Key-1,Identifier-App1)", 0, 0,
         "", 0},
        {"deny Safe=S1 Name=o1 User=App1", 1, "Removing password (Key=", 0, 1, "", 0},
        {"lock-user Name=App1 Text=OWBTS004E Authentication failure for User App1.", 1,
         "Removing application from application list in the cache", 0, 0, "", 0},
        {"content Safe=S1 Name=o1 Text=N3wS3cr3t", 1, "Password was modified", 1, 1,
         "N3wS3cr3t,alice", 1},
        {"content Safe=S1 Name=o1 Text=N3wS3cr3t", 0, nullptr, 1, 1, "N3wS3cr3t,alice", 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.change) + ", cycles " + std::to_string(c.cycles));
        SlowFolder slow;
        if (!slow.Mounted())
            GTEST_SKIP() << "machine fact: the test runs as uid " << ::geteuid()
                         << " or the machine has no /dev/fuse, so no cache folder's writes "
                            "can be made to fail";
        SystemTempFolder scripts;
        ::chmod(scripts.Path().c_str(), 0755);
        std::string const app2 = scripts.File("app2.sh");
        RoadExtras extras = RefreshExtras("0");
        extras.cacheLevel = "Persistent";
        extras.cacheFolder = slow.Path();
        extras.cacheFile = slow.Path() + "/passwords.dat";
        extras.seedObjects = "[Object.S1.2]\nName = o2\nContent = pw2\n";
        extras.apps = {{"App2",
                        "<Metadata><ZEL><AuthMechanism Type=\"AppID\"/><AuthReq><pathauth>"
                        "<v ReqVal=\"" +
                            app2 + "\"/></pathauth></AuthReq></ZEL></Metadata>"}};
        // With a request's change, the cache holds a password one second.
        Road road(c.cycles == 0 ? 1 : -1, "", extras);
        scripts.Write("app2.sh", "#!/bin/bash\n" + Bin("qorlincmd") +
                                     " GetPassword -p AppDescs.AppID=App2 -p "
                                     "\"Query=Safe=S1;Folder=Root;Object=o2\" -p "
                                     "ConnectionParms.Port=" +
                                     std::to_string(road.Port()) + " -o Password\n");
        ::chmod(app2.c_str(), 0755);
        std::string const refresh =
            Bin("wardkeep") + " RefreshCache ZEL -port " + std::to_string(road.Port());
        auto const change = [&] {
            for (int cycle = 0; cycle < c.cycles; ++cycle)
                EXPECT_EQ(0, Shell(refresh).status);
            if (c.cycles == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1200));
                road.Command();
            } else {
                EXPECT_NE(0u, Count(road.Log("KWDTrace.log"), c.marker)) << "no line " << c.marker;
            }
        };
        std::string error;
        auto const keptWithTheVaultAway = [&](bool kill) {
            if (kill)
                road.Kill();
            else
                EXPECT_EQ(0, road.Stop()) << road.Output();
            slow.Set("");
            EXPECT_TRUE(road.Vault().Pause());
            EXPECT_TRUE(road.StartDaemon(&error)) << error;
            std::string const kept = HeldAndServed(road);
            EXPECT_EQ(0, road.Stop()) << road.Output();
            EXPECT_TRUE(road.Vault().Resume());
            EXPECT_TRUE(road.StartDaemon(&error)) << error;
            for (auto const& entry : std::filesystem::directory_iterator(slow.Backing()))
                EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".corrupted."))
                    << "set aside: " << entry.path();
            return kept;
        };
        ASSERT_TRUE(road.Start(&error)) << error;
        ASSERT_EQ("S3cr3t,alice", road.Command().out);
        ASSERT_EQ(0, Shell(refresh).status);
        ASSERT_EQ(before, HeldAndServed(road));

        slow.Set("fail-writes 1");
        ASSERT_EQ("ok", road.Vault().Control(c.change));
        change();
        ASSERT_TRUE(WaitForText(road.Logs() + "/KWDConsole.log", "336E", 30, road.Pid()));
        ASSERT_EQ(Kept(c.passwords, c.applications, c.served), HeldAndServed(road))
            << "the change is made";
        EXPECT_EQ(before, keptWithTheVaultAway(true)) << "killed before the change's save";

        change();
        ASSERT_EQ("pw2", road.Command(app2).out);
        std::string const withApp2 = Kept(c.passwords + 1, c.applications + 1, c.served);
        EXPECT_EQ(withApp2, keptWithTheVaultAway(true)) << "killed after the change's save";

        // (An application left with no connection goes at this cycle.)
        ASSERT_EQ(0, Shell(refresh).status);
        EXPECT_EQ(Kept(c.passwords + 1, c.applicationsNext + 1, c.served),
                  keptWithTheVaultAway(false))
            << "after the next cycle and a stop";
        EXPECT_EQ(0, road.Stop()) << road.Output();
    }
}

// A stop during a cycle ends it at its next step: here the cycle's search
// is held by the Vault, the daemon is stopped meanwhile, and the cycle goes
// no further than the search (no grouping, no connection judged).
TEST(KeywardRefresh, AStopEndsARunningCycleAtItsNextStep) {
    Road road(-1, "", RefreshExtras("2"));
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ("S3cr3t,alice", road.Command().out);
    ASSERT_TRUE(WaitForCycleAfter(road, "existing passwords found: Yes"))
        << road.Log("KWDTrace.log");
    char const searching[] = "Refreshing applications objects in cache";
    size_t const before = Count(road.Log("KWDTrace.log"), searching);
    ASSERT_EQ("ok", road.Vault().Control("fault Kind=Stall Service=FindFilesServ Value=4"));
    for (int i = 0; i < 300 && Count(road.Log("KWDTrace.log"), searching) == before; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_LT(before, Count(road.Log("KWDTrace.log"), searching));
    EXPECT_EQ(0, road.Stop()) << road.Output();
    std::string const trace = road.Log("KWDTrace.log");
    std::string const held = trace.substr(trace.rfind(searching));
    EXPECT_THAT(held, HasSubstr("Cache refresh cycle ended early: the provider is stopping"));
    EXPECT_EQ(0u, Count(held, "239I Grouping"));
    EXPECT_EQ(0u, Count(held, "242I Refreshing connection"));
}
