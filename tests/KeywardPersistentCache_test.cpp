// The persistent cache file of the daemon under faults, with real processes
// (the road of KeywardRoadFixture.h, CacheLevel Persistent): what a killed
// save leaves behind, a cache folder that runs full, and how many times
// the whole file is written for the passwords fetched.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "KeywardRoadFixture.h"

namespace {

using testing::HasSubstr;
using namespace keyward_road;

// A process that holds flock on `path` (the flock tool, until it is
// killed); it holds the lock when this returns.
pid_t HoldLock(std::string const& path) {
    pid_t const holder = ::fork();
    if (holder == 0) {
        ::setpgid(0, 0);  // its sleep ends with it (End kills the group)
        ::execl("/usr/bin/flock", "flock", "--exclusive", path.c_str(), "/bin/sleep", "600",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    for (int tries = 0; tries < 200; ++tries) {
        if (Shell("/usr/bin/flock --nonblock " + path + " true").status != 0)
            return holder;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

void End(pid_t holder) {
    ::kill(-holder, SIGKILL);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
}

bool Exists(std::string const& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

RoadExtras PersistentCache() {
    RoadExtras extras;
    extras.cacheLevel = "Persistent";
    return extras;
}

// A daemon killed while it saves leaves a whole copy of the cache beside the
// file. The next start removes such a copy once its writer has ended (the
// writer's lock on it is free), and leaves one that a living process holds
// locked, as another daemon writing the same file does.
TEST(KeywardPersistentCache, AStartRemovesOnlyTheCopiesWhoseWriterHasEnded) {
    Road road(-1, "", PersistentCache());
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ("S3cr3t,alice", road.Command().out);
    road.Kill();

    std::string const cache = road.CacheFile();
    std::string const content = SystemTempFolder::Read(cache);
    // The copy of a killed save (nobody holds its lock) and one that a living
    // process holds locked.
    std::string const abandoned = road.Folder().Write("cache/passwords.dat.Ab3dE9", content);
    std::string const held = road.Folder().Write("cache/passwords.dat.heLd00", content);
    ASSERT_EQ(cache + ".Ab3dE9", abandoned);
    pid_t const living = HoldLock(held);
    ASSERT_GT(living, 0);

    ASSERT_TRUE(road.StartDaemon(&error)) << error;
    EXPECT_FALSE(Exists(abandoned));
    EXPECT_TRUE(Exists(held));
    EXPECT_THAT(
        road.ConsoleSinceLaunch(),
        HasSubstr("039I Removed 1 unfinished copies of persistent storage file [" + cache + "]"));
    EXPECT_EQ("S3cr3t,alice", road.Command().out);
    EXPECT_EQ(0, road.Stop()) << road.Output();
    End(living);
}

}  // namespace
