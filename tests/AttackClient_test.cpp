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
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AttackFixture.h"
#include "HeldCalls.h"
#include "QZCallerFacts/tests/KernelWalksKit.h"

namespace {

using keyward_attack::Hostile;
using keyward_attack::kAttackerUid;
using keyward_attack::kConnectorRoad;
using keyward_attack::kHostileGotPassword;
using keyward_attack::kHostileRefused;
using keyward_attack::LastHolderSearch;
using keyward_attack::Outcome;
using keyward_attack::RunAs;
using keyward_attack::ScopedVariable;
using keyward_attack::Stage;
using keyward_road::Road;
using keyward_road::RoadExtras;
using keyward_road::ShellRun;
using ::testing::HasSubstr;
using ::testing::Not;

// A client user who is neither root nor the attacker.
constexpr int kOtherClientUid = kAttackerUid + 1;

// A lock folder as the clients' temporary folder is: 1777.
std::string LockFolder(Stage const& stage) {
    return stage.Folder("locks", 01777);
}

// The C client `library` with the library beside it in the stage, a road
// (not started) whose App1 serves that client, and the lock folder `locks`
// as the clients' and the daemon's.
struct LibraryClientRoad {
    static RoadExtras Serving(std::string const& client) {
        RoadExtras extras;
        extras.metadataPaths = {client};
        return extras;
    }
    Stage stage;
    std::string const locks = LockFolder(stage);
    std::string const library = stage.Copy(keyward_road::CClient(), "qorlin_c_client");
    std::string const libraryCopy =
        stage.Copy(std::string(KEYWARD_BINARY_DIR) + "/lib/libqorlin.so", "libqorlin.so");
    Road road{-1, "", Serving(library)};
    ScopedVariable const lockFolder{"ZEL_TEMP_FOLDER", locks};
};

// The entries of a lock folder but the daemon's users' lock folders.
size_t Entries(std::string const& folder) {
    size_t count = 0;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        count += entry.path().filename() == "ZELusers" ? 0 : 1;
    return count;
}

// The entries of `folder` and its sub-folders that are not folders.
size_t FilesIn(std::string const& folder) {
    size_t count = 0;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(folder))
        count += entry.is_directory() ? 0 : 1;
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
    LibraryClientRoad served;
    Stage& stage = served.stage;
    std::string const& locks = served.locks;
    std::string const& library = served.library;
    Road& road = served.road;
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
    EXPECT_EQ(0u, FilesIn(users + "/0"));
    EXPECT_EQ(0u, FilesIn(own));
    EXPECT_TRUE(keyward_attack::Traced(road, "The lock holder "));
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

// While the daemon runs, a cleaner of the lock folder takes the users' lock
// folder away and another user puts a folder of its own at the name, with
// its own uid's folder in it, where its client then makes its lock file:
// the daemon reads the users' folders only through the one it made and
// holds, so it names no lock holder through the planted folder (the client
// is found by a scan of its processes). A third user's client is served.
TEST(AttackClient, AUsersLockFolderPutInPlaceOfTheDaemonsNamesNoLockHolder) {
    LibraryClientRoad served;
    std::string const& locks = served.locks;
    Road& road = served.road;
    std::string const users = locks + "/ZELusers";
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ((std::pair<mode_t, long>{S_IFDIR | 0711, 0}), ModeAndOwner(users));
    ASSERT_EQ(0, ::rename(users.c_str(), (locks + "/cleaned").c_str()));
    std::string const planted = users + "/" + std::to_string(kAttackerUid);
    Outcome const squat = RunAs(
        kAttackerUid, {"/bin/sh", "-c", "mkdir -m 0711 " + users + " && mkdir -m 0700 " + planted});
    ASSERT_EQ(0, squat.status) << squat.out;
    std::vector<std::string> const environment{"ZEL_TEMP_FOLDER=" + locks,
                                               "LD_LIBRARY_PATH=" + served.stage.Path(),
                                               "ASAN_OPTIONS=detect_leaks=0"};
    Outcome const attacker =
        RunAs(kAttackerUid, {served.library, std::to_string(road.Port()), "PassProps.UserName"},
              environment, served.stage.Path());
    EXPECT_THAT(attacker.out, HasSubstr("password: S3cr3t,alice")) << attacker.out;
    EXPECT_FALSE(keyward_attack::Traced(road, "The lock holder "))
        << "a lock holder was named through the planted folder";
    Outcome const other =
        RunAs(kOtherClientUid, {served.library, std::to_string(road.Port()), "PassProps.UserName"},
              environment, served.stage.Path());
    EXPECT_EQ(0, other.status) << other.out;
    EXPECT_THAT(other.out, HasSubstr("password: S3cr3t,alice"));
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

// What a held call of the daemon's does with the users' lock folder's name
// ("ZELusers"): whether it makes that name or moves something to it
// (mkdir, mkdirat, rename, renameat, renameat2), with which renameat2
// flags, and whether any name of the call begins so (the daemon's own
// "ZELusers.<hex>" among them).
struct NameStep {
    bool puts = false;
    bool touches = false;
    unsigned flags = 0;
};

NameStep StepOf(keyward_held::HeldCalls const& held, seccomp_notif const& call) {
    auto const last = [&](uint64_t address) {
        std::string const path = held.Text(call, address);
        return path.substr(path.find_last_of('/') + 1);
    };
    std::string from, to;
    NameStep step;
    auto const& args = call.data.args;
    switch (call.data.nr) {
        case SYS_mkdir:
            to = last(args[0]);
            break;
        case SYS_mkdirat:
            to = last(args[1]);
            break;
        case SYS_rename:
            from = last(args[0]);
            to = last(args[1]);
            break;
        case SYS_renameat2:
            step.flags = static_cast<unsigned>(args[4]);
            [[fallthrough]];
        case SYS_renameat:
            from = last(args[1]);
            to = last(args[3]);
            break;
    }
    step.puts = to == "ZELusers";
    step.touches = from.rfind("ZELusers", 0) == 0 || to.rfind("ZELusers", 0) == 0;
    return step;
}

// The second user takes the users' lock folder's name at the very step at
// which the daemon's start puts its folder there (its calls held at that
// moment, HeldCalls), as busy loops of mkdir win that moment by chance:
// the daemon's folder takes the name all the same, what the user put there
// moved aside (356I); on a file system that has no rename flags as well
// (answered EINVAL), where a full folder of the user's at the name is moved
// aside and an empty one replaced. A user who takes the name before each
// put and gives it back before each exchange keeps it: after 8 rounds the
// daemon says so (355W). Both lines reach the console log and the system
// log.
TEST(AttackClient, TheUsersLockFolderIsTheDaemonsWhateverAnotherUserDoesAtItsStart) {
    enum class Attacker { TakesTheFreeName, TakesAndGivesBack, PlantsAFullFolderOnce };
    struct Case {
        char const* what;
        Attacker attacker;
        bool flagless;
        bool ready;
        std::string said;
    } const cases[] = {
        {"the name taken at the put", Attacker::TakesTheFreeName, false, true,
         "356I Users' own caller lock folders: the entry at [%s], not a folder of the daemon's "
         "own, was moved aside to [ZELusers."},
        // The user's empty folder is replaced: nothing to say.
        {"the name taken at the put, no rename flags", Attacker::TakesTheFreeName, true, true, ""},
        {"a full folder at the put, no rename flags", Attacker::PlantsAFullFolderOnce, true, true,
         "356I Users' own caller lock folders: the entry at [%s], not a folder of the daemon's "
         "own, was moved aside to [ZELusers."},
        {"the name taken at each put, given back at each exchange", Attacker::TakesAndGivesBack,
         false, false,
         "355W No users' own caller lock folders: [%s] was taken again by an entry not of the "
         "daemon's own each of the 8 times its folder was to be put there"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Stage stage;
        std::string const locks = LockFolder(stage);
        std::string const users = locks + "/ZELusers";
        bool planted = false;
        keyward_held::HeldCalls held(
            {SYS_mkdir, SYS_mkdirat, SYS_rename, SYS_renameat, SYS_renameat2},
            [&](keyward_held::HeldCalls const& calls, seccomp_notif const& call,
                seccomp_notif_resp& reply) {
                NameStep const step = StepOf(calls, call);
                if (c.flagless && step.touches && step.flags != 0) {
                    reply.flags = 0;
                    reply.error = -EINVAL;
                    return;
                }
                if (!step.puts)
                    return;
                bool const free = !std::filesystem::exists(std::filesystem::symlink_status(users));
                if (c.attacker == Attacker::TakesAndGivesBack && (step.flags & RENAME_EXCHANGE))
                    RunAs(kAttackerUid, {"/bin/rmdir", users});
                else if (c.attacker == Attacker::PlantsAFullFolderOnce && !planted)
                    planted = RunAs(kAttackerUid, {"/bin/mkdir", "-p", users + "/x"}).status == 0;
                else if (c.attacker != Attacker::PlantsAFullFolderOnce && free)
                    RunAs(kAttackerUid, {"/bin/mkdir", "-m", "0777", users});
            });
        Road road(-1);
        ScopedVariable const lockFolder("ZEL_TEMP_FOLDER", locks);
        keyward_road::SystemLogListener log(road.Folder().File("log.sock"));
        bool const systemLog = keyward_road::MountNamespacePossible();
        std::string error;
        ASSERT_TRUE(road.Prepare(&error)) << error;
        keyward_road::DaemonLaunch launch{.beforeExec = &keyward_held::HeldCalls::InstallInChild,
                                          .beforeExecArgument = &held};
        if (systemLog)
            launch.systemLog = log.Path();
        road.LaunchDaemon(launch);
        ASSERT_TRUE(held.Follow()) << road.Output();
        ASSERT_TRUE(road.WaitForDaemon(&error)) << error;

        char said[512];
        std::snprintf(said, sizeof said, c.said.c_str(), users.c_str());
        std::string const console = road.Log("KWDConsole.log");
        if (c.said.empty()) {
            EXPECT_THAT(console, Not(HasSubstr("355W"))) << console;
            EXPECT_THAT(console, Not(HasSubstr("356I"))) << console;
        } else {
            EXPECT_THAT(console, HasSubstr(said));
            if (systemLog) {
                EXPECT_THAT(log.Find(said), HasSubstr(said));
            }
        }
        EXPECT_EQ("S3cr3t,alice", road.Command().out);
        if (c.ready) {
            EXPECT_EQ((std::pair<mode_t, long>{S_IFDIR | 0711, 0}), ModeAndOwner(users));
            EXPECT_EQ((std::pair<mode_t, long>{S_IFDIR | 0700, 0}), ModeAndOwner(users + "/0"));
        } else {
            EXPECT_EQ(static_cast<long>(kAttackerUid), ModeAndOwner(users).second);
            // The daemon's own new folder is gone again.
            for (auto const& entry : std::filesystem::directory_iterator(locks))
                EXPECT_NE(0, ModeAndOwner(entry.path()).second) << entry.path();
        }
        EXPECT_EQ(0, road.Stop()) << road.Output();
        held.Stop();
    }
}

// The road with its lock folder on a tmpfs of its own (1777) with room for
// 64 entries, its own root among them, as a /tmp with an inode limit is
// (unmounted at the end, before the stage that holds it is removed); the
// other client user's library client is copied into the stage.
// Run in the daemon's child before its exec: every bpf() call of the
// daemon fails (EPERM), as where the kernel lends it no walk.
void RefuseKernelWalks(void*) {
    if (!walkskit::RefuseSystemCall(SYS_bpf, EPERM))
        ::_exit(121);
}

class AttackFullLockFolder : public ::testing::Test {
protected:
    void SetUp() override {
        if (::mount("tmpfs", m_locks.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                    "mode=1777,nr_inodes=64") != 0) {
            if (keyward_attack::RunsInCi())
                FAIL() << "no tmpfs could be mounted";
            GTEST_SKIP() << "machine fact: no tmpfs can be mounted here";
        }
        m_mounted = true;
        m_stage.Copy(std::string(KEYWARD_BINARY_DIR) + "/lib/libqorlin.so", "libqorlin.so");
        RoadExtras extras;
        extras.metadataPaths = {m_library};
        m_road = std::make_unique<Road>(-1, "", extras);
        std::string error;
        ASSERT_TRUE(m_road->Start(&error)) << error;
    }
    void TearDown() override {
        if (m_road != nullptr) {
            EXPECT_EQ(0, m_road->Stop()) << m_road->Output();
        }
        m_road.reset();
        if (m_mounted)
            ::umount2(m_locks.c_str(), MNT_DETACH);
    }

    // The attacker takes every entry left (files "fill.<n>"): no entry
    // can be made there any more.
    void Fill() const {
        Outcome const filled = RunAs(kAttackerUid, {"/bin/sh", "-c",
                                                    "i=0; while true 2>/dev/null > \"$0/fill.$i\"; "
                                                    "do i=$((i + 1)); done; echo $i",
                                                    m_locks});
        ASSERT_GT(std::atoi(filled.out.c_str()), 0) << filled.out;
        ASSERT_NE(0, RunAs(kAttackerUid, {"/bin/sh", "-c", "true > \"$0/more\"", m_locks}).status)
            << "the folder still takes entries";
    }
    // The daemon started anew with every bpf() call refused to it: its
    // holder search takes the list of the user's processes that the
    // process events keep.
    void RestartWithoutKernelWalks() {
        EXPECT_EQ(0, m_road->Stop()) << m_road->Output();
        RoadExtras extras;
        extras.metadataPaths = {m_library};
        m_road = std::make_unique<Road>(-1, "", extras);
        std::string error;
        ASSERT_TRUE(m_road->Prepare(&error)) << error;
        m_road->LaunchDaemon(keyward_road::DaemonLaunch{.beforeExec = &RefuseKernelWalks});
        ASSERT_TRUE(m_road->WaitForDaemon(&error)) << error;
    }
    // The attacker gives back what it took.
    void Empty() const { RunAs(kAttackerUid, {"/bin/sh", "-c", "rm -f \"$0\"/fill.*", m_locks}); }
    // The other client user's library client asks and is served.
    void OtherUserIsServed() const {
        Outcome const asked = RunAs(
            kOtherClientUid, {m_library, std::to_string(m_road->Port()), "PassProps.UserName"},
            {"ZEL_TEMP_FOLDER=" + m_locks, "LD_LIBRARY_PATH=" + m_stage.Path()}, m_stage.Path());
        EXPECT_EQ(0, asked.status) << asked.out;
        EXPECT_THAT(asked.out, HasSubstr("password: S3cr3t,alice"));
    }

    Stage m_stage;
    std::string const m_locks = m_stage.Folder("small-locks");
    std::string const m_library = m_stage.Copy(keyward_road::CClient(), "qorlin_c_client");
    ScopedVariable const m_lockFolder{"ZEL_TEMP_FOLDER", m_locks};
    bool m_mounted = false;
    std::unique_ptr<Road> m_road;
};

// Another user takes every entry the lock folder has left (its inodes; on
// /tmp none are kept for root): no lock file can be made, and root's
// command-line client, root's library client and another user's library
// client each go on without one, as after five taken names, and are served.
TEST_F(AttackFullLockFolder, EveryClientIsServedWhileAnotherUserFillsTheLockFolder) {
    Fill();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ("S3cr3t,alice", m_road->Command().out);
        EXPECT_EQ("password: S3cr3t,alice", m_road->Library().out);
        OtherUserIsServed();
    }
}

// While another user holds every entry the lock folder has left, a third
// user's first request is served without its own lock folder, which cannot
// be made then; once the folder has room again, a request of that user
// more than 5 s later (the daemon's tries for one uid are that far apart;
// its clock is its own, so the test waits) has the daemon make it.
TEST_F(AttackFullLockFolder, AUsersOwnLockFolderIsMadeOnceTheLockFolderHasRoomAgain) {
    std::string const own = m_locks + "/ZELusers/" + std::to_string(kOtherClientUid);
    Fill();
    OtherUserIsServed();
    EXPECT_EQ(-1, ModeAndOwner(own).second);
    Empty();
    std::this_thread::sleep_for(std::chrono::seconds(6));
    OtherUserIsServed();
    EXPECT_EQ((std::pair<mode_t, long>{S_IFDIR | 0700, kOtherClientUid}), ModeAndOwner(own));
}

// Another user fills the lock folder, so that every other user's request
// falls to the holder search, and then starts 600 processes that sleep. The
// search for another user's caller examines no more processes than before
// they were started (its own user's, and those of the host that come and go
// meanwhile): what one user holds does not set what another user's request
// costs. The road the search took, the same before and during.
std::string SleepersMoveNothingTheSearchExamines(Road const& road, Stage& stage,
                                                 std::function<void()> const& served) {
    constexpr int kHeld = 600;
    // Twice: a list the search is handed is made at its first.
    served();
    served();
    auto const before = LastHolderSearch(road, kOtherClientUid);
    EXPECT_LE(0, before.second) << "no holder search traced";
    std::string const ready = stage.Write("sleeping", "", 0666);
    std::string const release = stage.File("sleeping.release");
    keyward_attack::Background sleepers(
        kAttackerUid,
        {"/bin/sh", "-c",
         "i=0; while [ $i -lt " + std::to_string(kHeld) +
             " ]; do sleep 120 >/dev/null 2>&1 & p=\"$p $!\"; i=$((i + 1)); done; "
             "echo $i > \"$0\"; while [ ! -e \"$1\" ]; do sleep 0.1; done; kill $p",
         ready, release},
        {}, "", 150);
    for (int i = 0; i < 600 && SystemTempFolder::Read(ready).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(std::to_string(kHeld) + "\n", SystemTempFolder::Read(ready));
    served();
    auto const during = LastHolderSearch(road, kOtherClientUid);
    stage.Write("sleeping.release", "");
    sleepers.Join();
    EXPECT_EQ(before.first, during.first);
    EXPECT_LT(during.second, before.second + kHeld / 4)
        << "before: " << before.second << ", during: " << during.second;
    return during.first;
}

// So on the daemon's road here: where this host can load the kernel's
// walks, the count at the process that connected the socket, which meets
// none of the sleepers.
TEST_F(AttackFullLockFolder, AnotherUsersProcessesDoNotMoveWhatTheHolderSearchExamines) {
    Fill();
    std::string const road =
        SleepersMoveNothingTheSearchExamines(*m_road, m_stage, [&] { OtherUserIsServed(); });
    if (walkskit::WhyTheHostCannotLoad(walkskit::Walks::kProcesses).empty()) {
        EXPECT_EQ(kConnectorRoad, road);
    }
}

// A caller the daemon has not identified before, with no lock file (the
// lock folder full), is sought first at the process that connected the
// socket and found there by the kernel's count of its table alone: another
// user's library client and root's command-line client, each a process
// never seen before, one process examined for each. (Where the socket is
// held otherwise, shared after a fork, handed on, in flight, the search
// walks as before: the holder search's tests and the attacks on the peer.)
TEST_F(AttackFullLockFolder, AFirstSearchIsMadeAtTheProcessThatConnected) {
    if (!walkskit::WhyTheHostCannotLoad(walkskit::Walks::kProcesses).empty())
        GTEST_SKIP() << "machine fact: "
                     << walkskit::WhyTheHostCannotLoad(walkskit::Walks::kProcesses);
    Fill();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        OtherUserIsServed();
        EXPECT_EQ((std::pair<std::string, long>{kConnectorRoad, 1}),
                  LastHolderSearch(*m_road, kOtherClientUid));
        EXPECT_EQ("S3cr3t,alice", m_road->Command().out);
        EXPECT_EQ((std::pair<std::string, long>{kConnectorRoad, 1}), LastHolderSearch(*m_road, 0));
    }
}

// And on a daemon that the kernel lends no walk (every bpf() call refused
// to it): the list of the user's processes that the process events keep,
// which reads nothing of the sleepers.
TEST_F(AttackFullLockFolder, AnotherUsersProcessesDoNotMoveWhatTheEventsListExamines) {
    RestartWithoutKernelWalks();
    Fill();
    EXPECT_EQ("the process events' list of the user's processes",
              SleepersMoveNothingTheSearchExamines(*m_road, m_stage, [&] { OtherUserIsServed(); }));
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
