// The metrics file of a real daemon (MetricsFile= of basic_keyward.conf):
// its figures in the exposition format as requests are served and refused,
// whole at every read while it is rewritten, its mode and group, no secret
// and no application's name in it, and the folders and keys a start refuses.

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "KeywardRawClient.h"
#include "KeywardRoadFixture.h"
#include "SystemTestSupport.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using namespace keyward_road;
using Clock = std::chrono::steady_clock;

// A group of this host other than root's.
std::pair<std::string, gid_t> SomeGroup() {
    for (char const* name : {"daemon", "users", "adm"})
        if (struct group const* entry = ::getgrnam(name))
            return {entry->gr_name, entry->gr_gid};
    return {"", 0};
}

// The file's text once it holds `wanted`, waiting up to `seconds`; the last
// text read otherwise.
std::string WaitFor(std::string const& path, std::string const& wanted, int seconds = 15) {
    auto const end = Clock::now() + std::chrono::seconds(seconds);
    std::string text;
    while (Clock::now() < end) {
        text = SystemTempFolder::Read(path);
        if (text.find(wanted) != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return text;
}

TEST(KeywardMetrics, TheFileHoldsTheFiguresWholeAtEveryRead) {
    auto const [group, gid] = SomeGroup();
    ASSERT_FALSE(group.empty()) << "no group daemon, users or adm on this host";
    struct Case {
        char const* what;
        std::string keys;
        mode_t mode;
        gid_t gid;
    } const cases[] = {
        {"for everyone", "", 0644, 0},
        {"for a group", "MetricsGroup=" + group + "\n", 0640, gid},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        SystemCryptoLibrary crypto;
        Road road(-1);
        std::string error;
        ASSERT_TRUE(road.Prepare(&error)) << error;
        std::string const folder = road.Folder().File("metrics");
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        ::chmod(folder.c_str(), 0755);
        std::string const file = folder + "/keyward.prom";
        road.Folder().Write("conf/basic_keyward.conf", road.BasicFile() + "MetricsFile=" + file +
                                                           "\nMetricsInterval=1\n" + c.keys);
        ASSERT_TRUE(road.StartDaemon(&error)) << error;
        // Two served, one refused: each count in its own sample.
        ASSERT_EQ("S3cr3t,alice", road.Command().out);
        ASSERT_EQ("S3cr3t,alice", road.Command().out);
        keyward_raw::Exchange(road.Port(), keyward_raw::Message("<Element></Element>"));

        std::string const text = WaitFor(file, "keyward_requests_total{result=\"refused\"} 1\n");
        EXPECT_THAT(text, HasSubstr("\nkeyward_passwords_cached 1\n")) << text;
        EXPECT_THAT(text, HasSubstr("\nkeyward_applications_cached 1\n"));
        EXPECT_THAT(text, HasSubstr("\nkeyward_requests_total{result=\"served\"} 2\n"));
        EXPECT_THAT(text, HasSubstr("\nkeyward_requests_total{result=\"refused\"} 1\n"));
        EXPECT_THAT(text, HasSubstr("\nkeyward_vault_reachable 1\n"));
        EXPECT_THAT(text, HasSubstr("\nkeyward_build_info{version=\"9.80.0.94\"} 1\n"));
        EXPECT_THAT(text, HasSubstr("\n# TYPE keyward_requests_total counter\n"));
        EXPECT_THAT(text, HasSubstr("\n# TYPE keyward_refusals_total counter\n"));
        EXPECT_THAT(text,
                    HasSubstr("\n# TYPE keyward_last_successful_refresh_time_seconds gauge\n"));
        // Every line a comment of the format or a sample of a keyward_ name.
        std::regex const line(
            "# (HELP|TYPE) keyward_[a-z_]+ .+|keyward_[a-z_]+(\\{[a-z]+=\"[A-Za-z0-9._]+\"\\})? "
            "[0-9]+(\\.[0-9]+)?");
        std::istringstream lines(text);
        for (std::string one; std::getline(lines, one);)
            EXPECT_TRUE(std::regex_match(one, line)) << one;
        for (char const* secret : {"S3cr3t", "alice", "App1", "Prov1", "Secret"})
            EXPECT_THAT(text, Not(HasSubstr(secret)));

        struct stat status {};
        ASSERT_EQ(0, ::stat(file.c_str(), &status));
        EXPECT_EQ(status.st_mode & 07777, c.mode);
        EXPECT_EQ(status.st_uid, 0u);
        if (c.gid != 0) {
            EXPECT_EQ(status.st_gid, c.gid);
        }
        // Rewritten every second: each read finds the whole text, and no
        // other file stays in the folder (looked at once the daemon has
        // stopped: while it runs, a look may fall inside a write, whose
        // temporary file is then there for a moment).
        auto const end = Clock::now() + std::chrono::milliseconds(2500);
        int reads = 0;
        while (Clock::now() < end) {
            std::string const read = SystemTempFolder::Read(file);
            ASSERT_TRUE(read.ends_with("\n") &&
                        read.find("\nkeyward_last_save_time_seconds ") != std::string::npos)
                << "read " << reads << ": " << read;
            ++reads;
        }
        EXPECT_EQ(0, road.Stop()) << road.Output();
        std::vector<std::string> names;
        for (auto const& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename());
        EXPECT_EQ(names, std::vector<std::string>{"keyward.prom"});
    }
}

TEST(KeywardMetrics, WhatAStartRefuses) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "machine fact: the folder rule is made by a daemon run as root";
    struct Case {
        char const* what;
        mode_t folderMode;
        std::string key;      // the MetricsFile line, "<folder>" replaced
        std::string refusal;  // in the output of a start that stops; empty: it starts
        std::string warning;  // in KWDConsole.log of a start that goes on
    } const cases[] = {
        {"a folder others may write", 0777, "MetricsFile=<folder>/keyward.prom\n",
         "044E Metrics folder [<folder>] is refused", ""},
        {"a folder its group may write", 0775, "MetricsFile=<folder>/keyward.prom\n",
         "044E Metrics folder [<folder>] is refused", ""},
        {"a relative path", 0755, "MetricsFile=metrics/keyward.prom\n", "",
         "388W MetricsFile [metrics/keyward.prom] of the basic configuration file is not taken "
         "(it is no full path of a file): no metrics file is written"},
        {"a group of no name", 0755,
         "MetricsFile=<folder>/keyward.prom\nMetricsGroup=nosuchgroupatall\n", "",
         "388W MetricsFile [<folder>/keyward.prom] of the basic configuration file is not taken "
         "(MetricsGroup [nosuchgroupatall] names no group of this host)"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Road road(-1);
        std::string error;
        ASSERT_TRUE(road.Prepare(&error)) << error;
        std::string const folder = road.Folder().File("metrics");
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        ::chmod(folder.c_str(), c.folderMode);
        auto const placed = [&folder](std::string text) {
            for (size_t at; (at = text.find("<folder>")) != std::string::npos;)
                text.replace(at, 8, folder);
            return text;
        };
        road.Folder().Write("conf/basic_keyward.conf",
                            road.BasicFile() + placed(c.key) + "MetricsInterval=1\n");
        bool const started = road.StartDaemon(&error);
        if (!c.refusal.empty()) {
            EXPECT_FALSE(started);
            EXPECT_THAT(road.Output() + road.Log("KWDConsole.log"), HasSubstr(placed(c.refusal)));
            continue;
        }
        ASSERT_TRUE(started) << error;
        EXPECT_THAT(road.Log("KWDConsole.log"), HasSubstr(placed(c.warning)));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_TRUE(std::filesystem::is_empty(folder));
        EXPECT_EQ(0, road.Stop()) << road.Output();
    }
}

}  // namespace
