// Attacks on the clients' side of a request, by a second OS user against the
// real daemon, test Vault and clients: caller lock file names planted for
// every port a client can get, and a listener of that user on the daemon's
// port while the daemon is down.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AttackFixture.h"

namespace {

using keyward_attack::Hostile;
using keyward_attack::kAttackerUid;
using keyward_attack::kHostileGotPassword;
using keyward_attack::kHostileRefused;
using keyward_attack::Outcome;
using keyward_attack::RunAs;
using keyward_attack::ScopedVariable;
using keyward_attack::Stage;
using keyward_road::Road;
using keyward_road::RoadExtras;
using keyward_road::ShellRun;
using ::testing::HasSubstr;

// A client user who is neither root nor the attacker.
constexpr int kOtherClientUid = kAttackerUid + 1;

// A lock folder as the clients' temporary folder is: 1777.
std::string LockFolder(Stage const& stage) {
    return stage.Folder("locks", 01777);
}

// The entries of a lock folder but the daemon's users' lock folders.
size_t Entries(std::string const& folder) {
    size_t count = 0;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        count += entry.path().filename() == "ZELusers" ? 0 : 1;
    return count;
}

std::pair<long, long> EphemeralRange() {
    long first = 0, last = 0;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> first >> last;
    return {first, last};
}

// Whether something listens on 127.0.0.1:port.
bool Listening(int port) {
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local == wanted && state == "0A")
            return true;
    }
    return false;
}

// With every lock file name of the ephemeral range taken by another user
// (folders, FIFOs, links, files of that user), root's command-line client,
// root's library client and another user's library client are all served:
// they make no lock file, follow no link and change nothing planted.
TEST(AttackClient, EveryClientIsServedWhileEveryLockFileNameIsPlanted) {
    Stage stage;
    std::string const locks = LockFolder(stage);
    // The other user's client: the C program and the library beside it.
    std::string const library = stage.Copy(keyward_road::CClient(), "qorlin_c_client");
    stage.Copy(std::string(KEYWARD_BINARY_DIR) + "/lib/libqorlin.so", "libqorlin.so");
    RoadExtras extras;
    extras.metadataPaths = {library};
    Road road(-1, "", extras);
    ScopedVariable const lockFolder("ZEL_TEMP_FOLDER", locks);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;

    auto const [first, last] = EphemeralRange();
    ASSERT_LT(first, last);
    Outcome const plant =
        Hostile(stage, "plant", {std::to_string(road.Port()), "App1", "-", locks});
    ASSERT_EQ(kHostileRefused, plant.status) << plant.out;
    size_t const planted = static_cast<size_t>(last - first + 1);
    ASSERT_EQ(planted, Entries(locks));

    // Several requests each: each binds ports of the kernel's choice.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ("S3cr3t,alice", road.Command().out);
        EXPECT_EQ("password: S3cr3t,alice", road.Library().out);
        Outcome const other =
            RunAs(kOtherClientUid, {library, std::to_string(road.Port()), "PassProps.UserName"},
                  {"ZEL_TEMP_FOLDER=" + locks, "LD_LIBRARY_PATH=" + stage.Path()}, stage.Path());
        EXPECT_EQ(0, other.status) << other.out;
        EXPECT_THAT(other.out, HasSubstr("password: S3cr3t,alice"));
    }
    // Nothing made, nothing followed, nothing removed.
    EXPECT_EQ(planted, Entries(locks));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(locks + "/victim")));
    for (long port : {first, first + 1, first + 2, first + 3}) {
        struct stat status {};
        ASSERT_EQ(0, ::lstat((locks + "/ZEL" + std::to_string(port)).c_str(), &status));
        EXPECT_EQ(static_cast<uid_t>(kAttackerUid), status.st_uid) << port;
    }
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

// The mode and owner of `path` as lstat sees them; {0, -1} when missing.
std::pair<mode_t, long> ModeAndOwner(std::string const& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return {0, -1};
    return {status.st_mode, static_cast<long>(status.st_uid)};
}

// With every lock file name of the ephemeral range planted by one user, and
// the users' lock folder's name taken by a folder of that user before the
// daemon starts, another user's set-uid-root helper (its socket is root's,
// its real uid that user's: no scan of root's processes finds it) is served
// through root's own lock folder, which the daemon makes at its start once it
// has moved the planted folder aside. A third user's client is served by the
// scan of its own processes until its first request has the daemon make its
// folder, and through that folder after.
TEST(AttackClient, ASetUidRootHelperIsServedWhileEveryLockFileNameIsPlanted) {
    Stage stage;
    std::string const locks = LockFolder(stage);
    std::string const users = locks + "/ZELusers";
    Outcome const squat = RunAs(kAttackerUid, {"/bin/mkdir", "-m", "0777", users});
    ASSERT_EQ(0, squat.status) << squat.out;
    std::string const helper = stage.Copy(keyward_road::CClient(), "helper-root", 04755);
    std::string const library = stage.Copy(keyward_road::CClient(), "qorlin_c_client");
    stage.Copy(std::string(KEYWARD_BINARY_DIR) + "/lib/libqorlin.so", "libqorlin.so");
    RoadExtras extras;
    extras.metadataPaths = {helper, library};
    Road road(-1, "", extras);
    ScopedVariable const lockFolder("ZEL_TEMP_FOLDER", locks);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    EXPECT_TRUE(keyward_attack::Traced(road, "356I Users' own caller lock folders: the entry at [" +
                                                 users +
                                                 "], not a folder of the daemon's own, "
                                                 "was moved aside"));
    EXPECT_EQ((std::pair<mode_t, long>{S_IFDIR | 0711, 0}), ModeAndOwner(users));
    EXPECT_EQ((std::pair<mode_t, long>{S_IFDIR | 0700, 0}), ModeAndOwner(users + "/0"));

    Outcome const plant =
        Hostile(stage, "plant", {std::to_string(road.Port()), "App1", "-", locks});
    ASSERT_EQ(kHostileRefused, plant.status) << plant.out;
    std::vector<std::string> const environment{"ZEL_TEMP_FOLDER=" + locks,
                                               "LD_LIBRARY_PATH=" + stage.Path(),
                                               "ASAN_OPTIONS=detect_leaks=0"};
    std::string const own = users + "/" + std::to_string(kOtherClientUid);
    EXPECT_EQ(-1, ModeAndOwner(own).second);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Outcome const asked =
            RunAs(kOtherClientUid, {helper, std::to_string(road.Port()), "PassProps.UserName"},
                  environment, stage.Path());
        EXPECT_EQ(0, asked.status) << asked.out;
        EXPECT_THAT(asked.out, HasSubstr("password: S3cr3t,alice"));
        Outcome const other =
            RunAs(kOtherClientUid, {library, std::to_string(road.Port()), "PassProps.UserName"},
                  environment, stage.Path());
        EXPECT_EQ(0, other.status) << other.out;
        EXPECT_THAT(other.out, HasSubstr("password: S3cr3t,alice"));
        EXPECT_EQ((std::pair<mode_t, long>{S_IFDIR | 0700, kOtherClientUid}), ModeAndOwner(own));
    }
    // The lock files went where only their users write, and are gone.
    EXPECT_EQ(0u, Entries(users + "/0"));
    EXPECT_EQ(0u, Entries(own));
    EXPECT_TRUE(keyward_attack::Traced(road, "The lock holder "));
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

// A lock folder as a /tmp with an inode limit is: a tmpfs of its own (1777)
// with room for `inodes` entries, its own root among them; unmounted at the
// end (before the stage that holds it is removed).
class SmallLockFolder {
public:
    SmallLockFolder(Stage const& stage, int inodes) : m_path(stage.Folder("small-locks")) {
        std::string const options = "mode=1777,nr_inodes=" + std::to_string(inodes);
        m_mounted =
            ::mount("tmpfs", m_path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
    ~SmallLockFolder() {
        if (m_mounted)
            ::umount2(m_path.c_str(), MNT_DETACH);
    }
    SmallLockFolder(SmallLockFolder const&) = delete;
    SmallLockFolder& operator=(SmallLockFolder const&) = delete;
    bool Mounted() const { return m_mounted; }
    std::string const& Path() const { return m_path; }

    // The attacker takes every entry left (files "fill.<n>"), or gives back
    // what it took; the number of files it holds.
    int Fill() const {
        Outcome const filled =
            RunAs(kAttackerUid, {"/bin/sh", "-c",
                                 "i=0; while true 2>/dev/null > \"$0/fill.$i\"; do i=$((i + 1)); "
                                 "done; echo $i",
                                 m_path});
        return filled.status == 0 ? std::atoi(filled.out.c_str()) : -1;
    }
    void Empty() const { RunAs(kAttackerUid, {"/bin/sh", "-c", "rm -f \"$0\"/fill.*", m_path}); }

private:
    std::string m_path;
    bool m_mounted = false;
};

// Another user takes every entry the lock folder has left (its inodes; on
// /tmp none are kept for root): no lock file can be made, and root's
// command-line client, root's library client and another user's library
// client each go on without one, as after five taken names, and are served.
TEST(AttackClient, EveryClientIsServedWhileAnotherUserFillsTheLockFolder) {
    Stage stage;
    SmallLockFolder const locks(stage, 64);
    if (!locks.Mounted()) {
        if (keyward_attack::RunsInCi())
            FAIL() << "no tmpfs could be mounted";
        GTEST_SKIP() << "machine fact: no tmpfs can be mounted here";
    }
    std::string const library = stage.Copy(keyward_road::CClient(), "qorlin_c_client");
    stage.Copy(std::string(KEYWARD_BINARY_DIR) + "/lib/libqorlin.so", "libqorlin.so");
    RoadExtras extras;
    extras.metadataPaths = {library};
    Road road(-1, "", extras);
    ScopedVariable const lockFolder("ZEL_TEMP_FOLDER", locks.Path());
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_GT(locks.Fill(), 0);
    ASSERT_NE(0, RunAs(kAttackerUid, {"/bin/sh", "-c", "true > \"$0/more\"", locks.Path()}).status)
        << "the folder still takes entries";

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ShellRun const command = road.Command();
        EXPECT_EQ("S3cr3t,alice", command.out);
        EXPECT_EQ("password: S3cr3t,alice", road.Library().out);
        Outcome const other = RunAs(
            kOtherClientUid, {library, std::to_string(road.Port()), "PassProps.UserName"},
            {"ZEL_TEMP_FOLDER=" + locks.Path(), "LD_LIBRARY_PATH=" + stage.Path()}, stage.Path());
        EXPECT_EQ(0, other.status) << other.out;
        EXPECT_THAT(other.out, HasSubstr("password: S3cr3t,alice"));
    }
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

// While the daemon is down, the second user listens on its port. A root
// command-line client connects, finds that the listener's socket is that
// user's and sends nothing; its error names the port and the owner. A
// listener that defers its accept, so that the kernel holds its end half
// made and names no owner for it, is sent nothing either. Only a
// ZEL_PROVIDER_UID naming that very user lets the request go to it. No way
// out leaves a lock file.
TEST(AttackClient, ARootClientSendsNothingToAnotherUsersListenerOnTheDaemonsPort) {
    Stage stage;
    std::string const locks = LockFolder(stage);
    ScopedVariable const lockFolder("ZEL_TEMP_FOLDER", locks);
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    EXPECT_EQ("S3cr3t,alice", road.Command().out);
    EXPECT_EQ(0, road.Stop()) << road.Output();
    std::string const port = std::to_string(road.Port());

    struct Case {
        char const* what;
        std::string environment;  // for the client
        bool defer;               // the squatter's kernel keeps the connection half-made
        bool sent;
    } const cases[] = {
        {"no provider user", "", false, false},
        {"another provider user", "ZEL_PROVIDER_UID=" + std::to_string(kOtherClientUid), false,
         false},
        {"the squatter named as provider user", "ZEL_PROVIDER_UID=" + std::to_string(kAttackerUid),
         false, true},
        {"a deferred accept, no provider user", "", true, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome squat;
        std::thread squatter([&] {
            std::vector<std::string> args{port, "App1", "-", "20"};
            if (c.defer)
                args.push_back("defer");
            squat = Hostile(stage, "bind-squat", args);
        });
        for (int i = 0; i < 200 && !Listening(road.Port()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        bool const listening = Listening(road.Port());
        ShellRun const client =
            keyward_road::Shell(c.environment + " " + road.Folder().File("client.sh"));
        squatter.join();
        ASSERT_TRUE(listening) << squat.out;
        if (c.sent) {
            EXPECT_EQ(kHostileGotPassword, squat.status) << squat.out;
        } else {
            // A deferred accept may end with nobody taken at all.
            EXPECT_NE(kHostileGotPassword, squat.status) << squat.out;
            if (!c.defer) {
                EXPECT_EQ(kHostileRefused, squat.status) << squat.out;
                EXPECT_THAT(squat.out, HasSubstr("received 0 bytes"));
            }
            EXPECT_EQ(255, client.status) << client.out;
            EXPECT_THAT(client.out,
                        HasSubstr(c.defer ? "QRLTC025E Sent nothing to the listener on port [" +
                                                port + "]: it has not taken the connection"
                                          : "QRLTC024E Refused to send to the listener on port [" +
                                                port + "]: its socket is owned by [uid " +
                                                std::to_string(kAttackerUid) + "]"));
        }
        EXPECT_EQ(0u, Entries(locks)) << "a lock file was left";
    }
}

}  // namespace
