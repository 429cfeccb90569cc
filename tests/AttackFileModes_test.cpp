// Each file and folder the daemon trusts by its owner and mode, with the
// other of the two wrong: run as root, a start stops naming the path and
// why when the file is another user's at a mode that would pass, and when
// it is root's but its group or other users may write it (the rows the
// daemon's own files lacked beside AttackFiles' and KeywardCheck's).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "AttackFixture.h"

namespace {

using namespace keyward_road;
using keyward_attack::kAttackerUid;
using testing::HasSubstr;
using testing::Not;

// What a row changes: the path below the road's folder, made first as a
// folder or a file where it is not there yet (in a folder of root's made
// where missing), and then given to the
// attacker (`owner`) or to `mode`.
struct Row {
    char const* what;   // the daemon's name of the path
    char const* path;   // below the road's folder
    bool folder;        // made as a folder when missing
    bool owner;         // given to the attacker (at `mode`) or only set to `mode`
    mode_t mode;        // the mode it gets
    char const* basic;  // a line added to basic_keyward.conf, with "<road>" the road's folder
    char const* reason;
};

std::string Reason(Row const& row, std::string const& path) {
    if (row.owner)
        return "[" + path + "] is owned by another user (uid " + std::to_string(kAttackerUid) + ")";
    return "[" + path + "] is writable by " + row.reason;
}

Row const kRows[] = {
    {"Configuration folder", "conf", true, true, 0755, "", ""},
    {"Basic configuration file", "conf/basic_keyward.conf", false, false, 0664, "", "its group"},
    {"Vault file", "conf/Vault.ini", false, false, 0646, "", "other users"},
    {"Credential file", "conf/prov1.cred", false, false, 0620, "", "its group"},
    {"Local parameters folder", "local", true, false, 0775, "", "its group"},
    {"Old logs folder", "logs/old", true, true, 0750, "", ""},
    {"Log file", "logs/KWDTrace.log", false, false, 0664, "", "its group"},
    {"Cache file", "cache/configuration_cache.dat", false, true, 0600, "", ""},
    {"Cache file", "cache/configuration_cache.dat", false, false, 0602, "", "other users"},
    {"Metrics folder", "metrics", true, true, 0755, "MetricsFile=<road>/metrics/keyward.prom\n",
     ""},
};

TEST(AttackFileModes, AFileOfAnotherUsersOrOneOthersMayWriteStopsTheStart) {
    if (::geteuid() != 0) {
        EXPECT_EQ(nullptr, std::getenv("CI")) << "the test needs root under CI";
        GTEST_SKIP() << "needs root: the daemon checks its files only when it runs as root";
    }
    for (Row const& row : kRows) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(row.mode));
        std::string const name = std::string(row.what) +
                                 (row.owner ? ", another user's" : ", mode ") +
                                 (row.owner ? "" : mode);
        SCOPED_TRACE(name);
        Road road(-1);
        std::string error;
        ASSERT_TRUE(road.Prepare(&error)) << error;
        std::string const path = road.Folder().File(row.path);
        std::string basic = row.basic;
        if (size_t const at = basic.find("<road>"); at != std::string::npos)
            basic.replace(at, 6, road.Folder().Path());
        if (!basic.empty())
            road.Folder().Write("conf/basic_keyward.conf", road.BasicFile() + basic);
        // The folder above (the logs folder is made by the first start).
        ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0750);
        if (row.folder)
            ::mkdir(path.c_str(), 0700);
        else if (::access(path.c_str(), F_OK) != 0)
            road.Folder().Write(row.path, "");
        if (row.owner) {
            ASSERT_EQ(0, ::lchown(path.c_str(), kAttackerUid, kAttackerUid));
        }
        ASSERT_EQ(0, ::chmod(path.c_str(), row.mode));
        EXPECT_TRUE(
            keyward_attack::StopsTheStart(road, {"044E " + std::string(row.what) + " [" + path +
                                                 "] is refused: " + Reason(row, path)}));
    }
}

}  // namespace
