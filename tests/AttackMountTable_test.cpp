// The daemon's mount table grown by a second OS user: some 720 FUSE mounts
// of the user's, as fusermount3 makes them for a user (type "fuse.<name>",
// the user's user_id, nosuid and nodev, no allow_other), whose mount points
// and source names are long runs of blanks, which the kernel writes as
// "\040": the table is some 23 MB. The mounts stand in a private mount
// namespace of the daemon's (made before its start), so that the host's
// table stays as it was. However long the table, the owner of every file
// the caller maps is counted: the user's own preloaded library is refused,
// as it is without the mounts, and a genuine caller is served.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AttackFixture.h"

namespace {

using namespace keyward_attack;
using keyward_road::Bin;
using keyward_road::DaemonLaunch;
using keyward_road::Road;
using keyward_road::RoadExtras;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kQuery[] = "Safe=S1;Folder=Root;Object=o1";
constexpr char kSeeded[] = "S3cr3t";
constexpr int kMounts = 720;

// What the daemon's child mounts before its exec, every text made before
// the fork (it may make system calls only).
struct Mounts {
    std::string source;                // 4000 blanks
    std::vector<std::string> targets;  // each some 3,800 bytes, mostly blanks
    std::string options;               // ",rootmode=...,user_id=..."
    std::vector<std::string> written;  // "fd=<n>" + options, one a target
};

// The mounts, each on a /dev/fuse descriptor closed again (the mount
// stays, its connection ended: nothing ever answers it, and the daemon never
// asks it); in a child process, which may make system calls only. False
// where one cannot be made.
bool MountAll(Mounts const& mounts) {
    for (std::string const& target : mounts.targets) {
        int const fd = ::open("/dev/fuse", O_RDWR);
        if (fd < 0 || static_cast<size_t>(fd) >= mounts.written.size())
            return false;
        // The descriptor's number leads the options, as fusermount3 writes
        // them.
        if (::mount(mounts.source.c_str(), target.c_str(), "fuse.keyward-blanks",
                    MS_NOSUID | MS_NODEV, mounts.written[static_cast<size_t>(fd)].c_str()) != 0)
            return false;
        ::close(fd);
    }
    return true;
}

// In the daemon's child: a mount namespace of its own, nothing of it shared
// back; with `argument` (Mounts) the mounts made there before its start.
void PrivateMounts(void* argument) {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        (argument != nullptr && !MountAll(*static_cast<Mounts*>(argument))))
        ::_exit(121);
}

class AttackMountTable : public ::testing::Test {
protected:
    void SetUp() override {
        if (!FuseMount::DevicePresent() && !RunsInCi())
            GTEST_SKIP() << "no /dev/fuse on this machine";
        std::string const client =
            std::string(KEYWARD_BINARY_DIR) + "/src/Qorlin/CQorlin/qorlin_c_client";
        m_a = m_stage.Copy(client, "A");
        m_stage.Copy(std::string(KEYWARD_BINARY_DIR) + "/lib/libqorlin.so", "libqorlin.so");
        m_stage.Folder("locks", 01777);
        ASSERT_EQ(0, ::chown(m_stage.Folder("mine").c_str(), kAttackerUid, kAttackerUid));
        m_hidden = m_stage.Copy(Bin("spy_hidden.so"), "mine/hidden.so");
        ASSERT_EQ(0, ::chown(m_hidden.c_str(), kAttackerUid, kAttackerUid));
        // The mount points: below a chain of folders named with 250 blanks,
        // one folder a mount.
        std::string folder = m_stage.Folder("points");
        for (int level = 0; level < 14; ++level) {
            folder += "/" + std::string(250, ' ');
            ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755)) << folder.size();
        }
        m_mounts.source = std::string(4000, ' ');
        m_mounts.options = ",rootmode=40000,user_id=" + std::to_string(kAttackerUid) +
                           ",group_id=" + std::to_string(kAttackerUid);
        for (int fd = 0; fd < 1024; ++fd)
            m_mounts.written.push_back("fd=" + std::to_string(fd) + m_mounts.options);
        for (int i = 0; i < kMounts; ++i) {
            std::string const target = folder + "/" + std::string(200, ' ') + std::to_string(i);
            ASSERT_EQ(0, ::mkdir(target.c_str(), 0755));
            m_mounts.targets.push_back(target);
        }
        RoadExtras extras;
        extras.apps = {{"AppPathA", Metadata("pathauth", {m_a})}};
        m_road = std::make_unique<Road>(-1, "", extras);
        std::string error;
        ASSERT_TRUE(m_road->Prepare(&error)) << error;
        m_port = std::to_string(m_road->Port());
    }

    // Starts the daemon in a mount namespace of its own, the mounts made
    // there first where `mountedFirst`.
    void StartDaemon(bool mountedFirst) {
        m_road->LaunchDaemon(
            DaemonLaunch{.beforeExec = &PrivateMounts,
                         .beforeExecArgument = mountedFirst ? &m_mounts : nullptr});
        std::string error;
        ASSERT_TRUE(m_road->WaitForDaemon(&error)) << error;
    }
    // The mounts made in the running daemon's namespace, by a child that
    // enters it.
    void MountBeside() const {
        std::string const space = "/proc/" + std::to_string(m_road->Pid()) + "/ns/mnt";
        pid_t const child = ::fork();
        if (child == 0) {
            int const fd = ::open(space.c_str(), O_RDONLY | O_CLOEXEC);
            ::_exit(fd >= 0 && ::setns(fd, CLONE_NEWNS) == 0 && MountAll(m_mounts) ? 0 : 1);
        }
        int status = -1;
        ASSERT_EQ(child, ::waitpid(child, &status, 0));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the mounts were not made";
    }
    void TearDown() override {
        if (m_road) {
            EXPECT_EQ(0, m_road->Stop()) << m_road->Output();
        }
    }

    // The size of the daemon's mount table, as it reads it.
    size_t DaemonsTableSize() const {
        return SystemTempFolder::Read("/proc/" + std::to_string(m_road->Pid()) + "/mountinfo")
            .size();
    }
    Outcome Ask(std::vector<std::string> const& env) const {
        std::vector<std::string> all{"LD_LIBRARY_PATH=" + m_stage.Path(),
                                     "ZEL_TEMP_FOLDER=" + m_stage.File("locks"),
                                     "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"};
        all.insert(all.end(), env.begin(), env.end());
        return RunAs(kAttackerUid,
                     {m_a, m_port, "AppDescs.AppID=AppPathA", std::string("Query=") + kQuery}, all,
                     m_stage.Path());
    }

    // A genuine caller is served and the user's preloaded library refused.
    void ExpectEveryOwnerCounted() const {
        ASSERT_GT(DaemonsTableSize(), 20u * 1024 * 1024);
        Outcome const genuine = Ask({});
        EXPECT_EQ(kHostileGotPassword, genuine.status) << genuine.out;
        EXPECT_THAT(genuine.out, HasSubstr(kSeeded));
        Outcome const preloaded = Ask({"LD_PRELOAD=" + m_hidden});
        EXPECT_EQ(kHostileRefused, preloaded.status) << preloaded.out;
        EXPECT_THAT(preloaded.out, Not(HasSubstr(kSeeded)));
        EXPECT_TRUE(Traced(*m_road, "maps [" + m_hidden +
                                        "] executable, which others than root and the image's "
                                        "owner may change: [" +
                                        m_stage.File("mine") + "] is owned by another user (uid " +
                                        std::to_string(kAttackerUid) + ")"));
    }

    Stage m_stage;
    Mounts m_mounts;
    std::string m_a, m_hidden, m_port;
    std::unique_ptr<Road> m_road;
};

// The table grown while the daemon runs: the preload refused before it
// grew stays refused.
TEST_F(AttackMountTable, ATableGrownPast16MiBStillCountsEveryOwner) {
    StartDaemon(false);
    Outcome const before = Ask({"LD_PRELOAD=" + m_hidden});
    ASSERT_EQ(kHostileRefused, before.status) << before.out;
    MountBeside();
    ExpectEveryOwnerCounted();
}

// The table that long at the daemon's start: its own folders' owners are
// counted, it starts and judges as ever.
TEST_F(AttackMountTable, ADaemonStartedBesideSuchATableStartsAndCountsEveryOwner) {
    StartDaemon(true);
    ExpectEveryOwnerCounted();
}

}  // namespace
