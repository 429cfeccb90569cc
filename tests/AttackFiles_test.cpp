// The daemon's own files against another local user: run as root, the daemon
// starts only when root alone can change its configuration, credentials,
// logs, temporary, local parameters and cache folders and files (and every
// folder above them); a folder, file or link another user could change
// stops the start with a text naming the path and why.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "AttackFixture.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using namespace keyward_road;
using keyward_attack::kAttackerUid;

constexpr char kRule[] =
    "Run as root, the daemon uses only files and folders that root owns and no group or other "
    "user may write";

bool Give(std::string const& path, mode_t mode) {
    return ::lchown(path.c_str(), kAttackerUid, kAttackerUid) == 0 &&
           (mode == 0 || ::chmod(path.c_str(), mode) == 0);
}

std::string Owned(std::string const& path) {
    return "[" + path + "] is owned by another user (uid " + std::to_string(kAttackerUid) + ")";
}

TEST(AttackFiles, EachFolderFileOrLinkAnotherUserCouldChangeStopsTheStartNamingIt) {
    if (::geteuid() != 0) {
        // The check is made only by a daemon running as root.
        EXPECT_EQ(nullptr, std::getenv("CI")) << "the test needs root under CI";
        GTEST_SKIP() << "needs root: the daemon checks its files only when it runs as root";
    }
    struct Case {
        char const* what;
        // Plants the fault in the prepared road; false when it could not.
        std::function<bool(Road&)> plant;
        // The text the start stops with.
        std::function<std::string(Road&)> text;
    } const cases[] = {
        {"a configuration folder open to all",
         [](Road& road) { return ::chmod(road.Conf().c_str(), 0777) == 0; },
         [](Road& road) {
             return "044E Configuration folder [" + road.Conf() + "] is refused: [" + road.Conf() +
                    "] is writable by other users";
         }},
        {"another user's basic_keyward.conf, 0666",
         [](Road& road) { return Give(road.Conf() + "/basic_keyward.conf", 0666); },
         [](Road& road) {
             std::string const file = road.Conf() + "/basic_keyward.conf";
             return "044E Basic configuration file [" + file + "] is refused: " + Owned(file);
         }},
        {"another user's Vault.ini, 0666",
         [](Road& road) { return Give(road.Conf() + "/Vault.ini", 0666); },
         [](Road& road) {
             std::string const file = road.Conf() + "/Vault.ini";
             return "044E Vault file [" + file + "] is refused: " + Owned(file);
         }},
        {"another user's credential file",
         [](Road& road) { return Give(road.Conf() + "/prov1.cred", 0); },
         [](Road& road) {
             std::string const file = road.Conf() + "/prov1.cred";
             return "044E Credential file [" + file + "] is refused: " + Owned(file);
         }},
        {"a LogsFolder owned by another user",
         [](Road& road) {
             return ::mkdir(road.Logs().c_str(), 0755) == 0 && Give(road.Logs(), 0755);
         },
         [](Road& road) {
             return "044E Logs folder [" + road.Logs() + "] is refused: " + Owned(road.Logs());
         }},
        {"a group-writable LogsFolder",
         [](Road& road) {
             return ::mkdir(road.Logs().c_str(), 0700) == 0 &&
                    ::chmod(road.Logs().c_str(), 0770) == 0;
         },
         [](Road& road) {
             return "044E Logs folder [" + road.Logs() + "] is refused: [" + road.Logs() +
                    "] is writable by its group";
         }},
        {"a LogsFolder that is another user's link to a folder of root's",
         [](Road& road) {
             std::string const real = road.Folder().File("real-logs");
             return ::mkdir(real.c_str(), 0700) == 0 &&
                    ::symlink(real.c_str(), road.Logs().c_str()) == 0 && Give(road.Logs(), 0);
         },
         [](Road& road) {
             return "044E Logs folder [" + road.Logs() + "] is refused: [" + road.Logs() +
                    "] is a symbolic link owned by another user (uid " +
                    std::to_string(kAttackerUid) + ")";
         }},
        {"another user's trace log, 0666, in a good LogsFolder",
         [](Road& road) {
             std::string const log = road.Logs() + "/KWDTrace.log";
             return ::mkdir(road.Logs().c_str(), 0750) == 0 &&
                    !road.Folder().Write("logs/KWDTrace.log", "").empty() && Give(log, 0666);
         },
         [](Road& road) {
             std::string const log = road.Logs() + "/KWDTrace.log";
             return "044E Log file [" + log + "] is refused: " + Owned(log);
         }},
        {"a TempFolder owned by another user",
         [](Road& road) { return Give(road.Folder().File("temp"), 0700); },
         [](Road& road) {
             std::string const folder = road.Folder().File("temp");
             return "044E Temp folder [" + folder + "] is refused: " + Owned(folder);
         }},
        {"a LocalParmsFileFolder owned by another user",
         [](Road& road) { return Give(road.Folder().File("local"), 0755); },
         [](Road& road) {
             std::string const folder = road.Folder().File("local");
             return "044E Local parameters folder [" + folder + "] is refused: " + Owned(folder);
         }},
        {"another user's 0755 cache folder",
         [](Road& road) { return Give(road.Folder().File("cache"), 0755); },
         [](Road& road) {
             std::string const folder = road.Folder().File("cache");
             return "044E Cache folder [" + folder + "] is refused: " + Owned(folder);
         }},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Road road(-1);
        std::string error;
        ASSERT_TRUE(road.Prepare(&error)) << error;
        ASSERT_TRUE(c.plant(road));
        EXPECT_TRUE(keyward_attack::StopsTheStart(road, {c.text(road), kRule}));
    }
}

// An ordinary installation passes: folders 0755 and files 0644 of root's,
// a LogsFolder that is root's link to a folder of root's, and a sticky /tmp
// above them all.
TEST(AttackFiles, RootsOwnFoldersFilesAndLinksStartTheDaemon) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    ASSERT_EQ(0, ::chmod(road.Conf().c_str(), 0755));
    ASSERT_EQ(0, ::chmod((road.Conf() + "/basic_keyward.conf").c_str(), 0644));
    std::string const real = road.Folder().File("real-logs");
    ASSERT_EQ(0, ::mkdir(real.c_str(), 0750));
    ASSERT_EQ(0, ::symlink(real.c_str(), road.Logs().c_str()));
    ASSERT_TRUE(road.StartDaemon(&error)) << error;
    EXPECT_EQ("S3cr3t,alice", road.Command().out);
    EXPECT_TRUE(std::filesystem::exists(real + "/KWDConsole.log"));
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

}  // namespace
