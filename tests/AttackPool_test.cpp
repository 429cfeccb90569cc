// One user's requests that keep their pool threads busy cost that user and
// nobody else: each user's requests hold at most a share of the pool's
// threads (a quarter of them here: two of eight, four of sixteen), a file
// the daemon hashes for a caller that has ended is given up, and the reads
// of a caller that can block on it (its environment while it holds its
// own address-space lock, the stat of a file it maps on a file system that
// hangs) are made in a reader process that is killed at the request's
// deadline. Beside each attack, root's requests and another user's are
// served while it lasts.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AttackFixture.h"
#include "QZCallerFacts/tests/KernelWalksKit.h"

namespace {

using namespace keyward_attack;
using keyward_road::Road;
using keyward_road::RoadExtras;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kQuery[] = "Safe=S1;Folder=Root;Object=o1";
constexpr char kSeeded[] = "S3cr3t";
constexpr int kOtherUid = kAttackerUid + 1;

// The stage: A (the client library's C client, the library beside it) that
// AppPathA names, and the hostile client. `mainKeys` and `tcp` go to the
// main parameters ([Main] and [TCP]); `apps` are more applications.
class AttackPool : public ::testing::Test {
protected:
    void Start(std::string const& mainKeys, std::string const& tcp,
               std::vector<std::pair<std::string, std::string>> apps = {}) {
        std::string const client =
            std::string(KEYWARD_BINARY_DIR) + "/src/Qorlin/CQorlin/qorlin_c_client";
        m_a = m_stage.Copy(client, "A");
        m_stage.Copy(std::string(KEYWARD_BINARY_DIR) + "/lib/libqorlin.so", "libqorlin.so");
        m_hostile = m_stage.Copy(HostileProgram(), "keyward_hostile");
        m_stage.Folder("locks", 01777);
        RoadExtras extras;
        extras.mainKeys = mainKeys;
        extras.apps = std::move(apps);
        extras.apps.push_back({"AppPathA", Metadata("pathauth", {m_a})});
        m_road = std::make_unique<Road>(-1, tcp, extras);
        std::string error;
        // The daemon looks for its callers' lock files where the attacker
        // may make them.
        ScopedVariable const locks("ZEL_TEMP_FOLDER", m_stage.File("locks"));
        ASSERT_TRUE(m_road->Start(&error)) << error;
        m_port = std::to_string(m_road->Port());
    }
    void TearDown() override {
        if (m_road) {
            EXPECT_EQ(0, m_road->Stop()) << m_road->Output();
        }
    }
    // What every program of the stage runs with.
    std::vector<std::string> Env() const {
        return {"LD_LIBRARY_PATH=" + m_stage.Path(), "ZEL_TEMP_FOLDER=" + m_stage.File("locks"),
                "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"};
    }
    std::vector<std::string> Client(std::string const& program, std::string const& app) const {
        return {program, m_port, "AppDescs.AppID=" + app, std::string("Query=") + kQuery};
    }
    // A as `uid`, ended after `seconds`: its password, or its failure.
    Outcome Genuine(int uid, int seconds = 20) const {
        return RunAs(uid, Client(m_a, "AppPathA"), Env(), m_stage.Path(), seconds);
    }
    // Root's requests (the road's script and the C client) and another
    // user's are served.
    void OthersAreServed(char const* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ("S3cr3t,alice", m_road->Command().out);
        EXPECT_EQ("password: S3cr3t,alice", m_road->Library().out);
        Outcome const other = Genuine(kOtherUid);
        EXPECT_EQ(0, other.status) << other.out;
        EXPECT_THAT(other.out, HasSubstr(std::string("password: ") + kSeeded));
    }
    // The hostile client in fuse mode (`how`: lock, on a file system root
    // may not enter, or stat, on one with allow_other) making `count`
    // requests for App1 at once and holding for 15 seconds; root's and
    // another user's requests are served while it holds. Its outcome.
    Outcome FuseAttack(char const* how, int count) {
        std::unique_ptr<Background> attack;
        {
            FuseMount mount(m_stage, std::string(how) == "stat");
            if (!mount.Mounted()) {
                ADD_FAILURE() << "the FUSE file system could not be mounted";
                return Outcome();
            }
            std::string const report = m_stage.Write("report", "", 0666);
            int const fd = mount.HandOver();
            attack = std::make_unique<Background>(
                kAttackerUid,
                std::vector<std::string>{m_hostile, "fuse", m_port, "App1", kQuery,
                                         std::to_string(fd), mount.Folder(), how,
                                         std::to_string(count), "15", report},
                std::vector<std::string>{"ASAN_OPTIONS=detect_leaks=0",
                                         "ZEL_TEMP_FOLDER=" + m_stage.File("locks")},
                m_stage.Path(), 75, std::vector<int>{fd});
            bool const holding = Reported(report, *attack);
            EXPECT_TRUE(holding) << "the attacker never held its file system";
            if (holding)
                OthersAreServed(how);
            for (int i = 0; i < 900 && !attack->Done(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // The file system has ended: nothing of the attacker's waits on it.
        return attack->Join();
    }
    // Waits (a minute at most) for `path` to hold text.
    static bool Reported(std::string const& path, Background const& program) {
        for (int i = 0; i < 600 && !program.Done(); ++i) {
            if (!SystemTempFolder::Read(path).empty())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    Stage m_stage;
    std::string m_a, m_hostile, m_port;
    std::unique_ptr<Road> m_road;
};

// The attacker's image is a sparse copy of a small program one tebibyte
// long, which costs no disk; asking for an application with a hash
// requirement has the daemon hash it. Eight of them at once (as many as the
// pool has threads): two are hashed, the others wait for their user's share,
// and root's and another user's requests are served meanwhile. Once they
// are gone, the threads that hashed for them are free again: the
// attacker's own genuine request is answered within seconds, where the
// whole file takes minutes.
TEST_F(AttackPool, LargeImagesHoldTheirUsersShareAndAreNoLongerHashedOnceTheirCallersEnd) {
    Start("MaxConcurrentRequests=8\n", "",
          {{"AppHashBig", Metadata("hashauth", {"0000000000000000000000000000000000000000"})}});
    std::string const big = m_stage.Copy(m_a, "big");
    ASSERT_EQ(0, ::truncate(big.c_str(), off_t{1} << 40));
    std::vector<std::unique_ptr<Background>> crowd;
    for (int i = 0; i < 8; ++i)
        crowd.push_back(std::make_unique<Background>(kAttackerUid, Client(big, "AppHashBig"), Env(),
                                                     m_stage.Path(), 15));
    // Hashed: the first of them is read.
    std::string const hashed = "264I Calculating hash value for file [" + big + "]";
    for (int i = 0; i < 300 && !keyward_attack::Traced(*m_road, hashed); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The moment raced: the others are asked while the images are hashed,
    // one caller at least still waiting for its answer when they are
    // served.
    ASSERT_TRUE(keyward_attack::Traced(*m_road, hashed));
    OthersAreServed("while the large images are hashed");
    EXPECT_FALSE(std::all_of(crowd.begin(), crowd.end(), [](auto const& caller) {
        return caller->Done();
    })) << "every large image's caller had ended before the others were served";
    for (auto& caller : crowd) {
        Outcome const& ended = caller->Join();
        EXPECT_NE(0, ended.status) << ended.out;
        EXPECT_THAT(ended.out, Not(HasSubstr(kSeeded)));
    }
    Outcome const own = Genuine(kAttackerUid, 10);
    EXPECT_EQ(0, own.status) << own.out;
    EXPECT_THAT(own.out, HasSubstr(std::string("password: ") + kSeeded));
    EXPECT_TRUE(keyward_attack::Traced(*m_road, "stopped: the calling process has ended"));
}

// Whether a process of `uid` runs with `effective` as its effective uid (a
// set-uid program): on a file system mounted nosuid there is none.
bool RunsWithEffectiveUid(int uid, int effective) {
    std::string const wanted =
        "Uid:\t" + std::to_string(uid) + "\t" + std::to_string(effective) + "\t";
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream status(entry.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.compare(0, wanted.size(), wanted) == 0)
                return true;
    }
    return false;
}

// One user takes every caller lock file name of the ephemeral range in the
// daemon's lock folder, so that every other user's request comes without a
// lock holder, and runs 250 processes that each hold some 20,000
// descriptors on /dev/null (its own limit), half of them in a set-uid copy
// of a program of root's (its real uid stays the attacker's, its effective
// one is root's, and its folder in /proc is root's). Root's requests and
// another user's are all served while it holds, each search looking at the
// processes of the socket's own user only. The attacker's own requests
// meanwhile (eight, as many as the pool's threads) look at its own
// processes within its share of the threads: the scan of /proc is given up
// at their deadline; where this host loads the kernel's walk of the tasks,
// which compares the tables inside the kernel, none is.
TEST_F(AttackPool, PlantedLockNamesAndManyDescriptorsOfOneUserCostNoOtherUser) {
    Start("MaxConcurrentRequests=8\n", "TcpTimeout=10\n");
    // Root's clients make their lock files where the attacker planted.
    ScopedVariable const locks("ZEL_TEMP_FOLDER", m_stage.File("locks"));
    Outcome const plant =
        RunAs(kAttackerUid, {m_hostile, "plant", m_port, "App1", kQuery, m_stage.File("locks")});
    ASSERT_EQ(kHostileRefused, plant.status) << plant.out;
    std::string const setUid = m_stage.Copy("/bin/sleep", "sleep-root", 04755);
    std::string const report = m_stage.Write("holding", "", 0666);
    Background hold(kAttackerUid,
                    {m_hostile, "hold", m_port, "App1", kQuery, "250", "20000", "300", report,
                     "/bin/sleep", setUid},
                    {"ASAN_OPTIONS=detect_leaks=0"}, m_stage.Path(), 330);
    ASSERT_TRUE(Reported(report, hold)) << hold.Join().out;
    EXPECT_THAT(SystemTempFolder::Read(report), HasSubstr("holding 250 processes"));
    if (!RunsWithEffectiveUid(kAttackerUid, 0))
        ADD_FAILURE() << "no set-uid program of the attacker's runs (is /tmp mounted nosuid?)";
    std::vector<std::unique_ptr<Background>> own;
    for (int i = 0; i < 8; ++i)
        own.push_back(std::make_unique<Background>(kAttackerUid, Client(m_a, "AppPathA"), Env(),
                                                   m_stage.Path(), 60));
    for (int round = 0; round < 2; ++round)
        OthersAreServed(
            ("while the names are planted and the descriptors held, round " + std::to_string(round))
                .c_str());
    size_t givenUp = 0;
    for (auto& caller : own)
        givenUp += caller->Join().out.find("339E") != std::string::npos ? 1 : 0;
    if (walkskit::WhyTheHostCannotLoad(walkskit::Walks::kProcesses).empty()) {
        EXPECT_EQ(0u, givenUp) << "the attacker's own requests were given up at their deadline";
    } else {
        EXPECT_LT(0u, givenUp)
            << "none of the attacker's own requests was given up at its deadline";
    }
    m_stage.Write("holding.release", "");
    Outcome const held = hold.Join();
    EXPECT_EQ(kHostileRefused, held.status) << held.out;
}

#define REQUIRE_FUSE()                                    \
    do {                                                  \
        if (!FuseMount::DevicePresent()) {                \
            if (RunsInCi())                               \
                FAIL() << "/dev/fuse is missing";         \
            GTEST_SKIP() << "machine fact: no /dev/fuse"; \
        }                                                 \
    } while (0)

// The attacker's process holds its own address-space lock (a thread maps
// again a file whose page another thread waits for, on a FUSE file system
// that never answers a read): a read of its environment waits in the
// kernel until a fatal signal ends the reader. Eight requests of it (as
// many as the pool's threads): the two its share lets run wait in readers
// until their deadline and are refused; root's and another user's requests
// are served meanwhile, and after it.
TEST_F(AttackPool, ACallerThatHoldsItsAddressSpaceLockHoldsOnlyReadersOfItsOwn) {
    REQUIRE_FUSE();
    Start("MaxConcurrentRequests=8\n", "TcpTimeout=10\n");
    Outcome const ended = FuseAttack("lock", 8);
    EXPECT_EQ(kHostileRefused, ended.status) << ended.out;
    EXPECT_THAT(ended.out, HasSubstr("answers: 0 got"));
    EXPECT_THAT(ended.out, Not(HasSubstr(kSeeded)));
    EXPECT_TRUE(keyward_attack::Traced(*m_road, "did not end within the request's time"))
        << ended.out;
    OthersAreServed("after it");
}

// A file the attacker's process maps executable lies on its FUSE file
// system (mounted with allow_other, so that root may look), which then
// stops answering: a stat of the file waits, and once the server has taken
// the request not even SIGKILL ends the wait. Sixteen requests (the pool's
// threads): the four of its share wait in readers until their deadline;
// those readers do not end, and a later request of the same user is
// refused at once. Root's and another user's requests are served
// meanwhile, and the attacker's genuine request once its file system is
// gone.
TEST_F(AttackPool, AStatThatHangsOnAFileTheCallerMapsHoldsOnlyReadersOfItsOwn) {
    REQUIRE_FUSE();
    Start("MaxConcurrentRequests=16\n", "TcpTimeout=10\n");
    Outcome const ended = FuseAttack("stat", 16);
    EXPECT_EQ(kHostileRefused, ended.status) << ended.out;
    EXPECT_THAT(ended.out, HasSubstr("answers: 0 got"));
    EXPECT_THAT(ended.out, HasSubstr("later: refused"));
    EXPECT_TRUE(keyward_attack::Traced(*m_road, "did not end within the request's time"));
    EXPECT_TRUE(
        keyward_attack::Traced(*m_road, "earlier reads of processes of user 12345 have not ended"));
    Outcome const own = Genuine(kAttackerUid);
    EXPECT_EQ(0, own.status) << own.out;
    OthersAreServed("after it");
}

}  // namespace
