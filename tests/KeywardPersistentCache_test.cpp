// The persistent cache file of the daemon under faults, with real processes
// (the road of KeywardRoadFixture.h, CacheLevel Persistent): what a killed
// save leaves behind (and what killed writes of the credential file and of
// the local parameters copy leave), a cache folder that runs full, and the
// passwords fetched that a kill leaves in the file.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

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

std::string ContentOf(int object) {
    return "Pw" + std::to_string(object) + "-kq9";
}

// A road whose S1 holds o1 and o2 ... o<more + 1> (password ContentOf), and
// a script, named in App1's metadata, that asks for the object its argument
// names: each first request of an object adds its password to the cache.
class ManyPasswords {
public:
    explicit ManyPasswords(int more) : m_script(m_scripts.File("ask.sh")) {
        m_extras = PersistentCache();
        m_extras.metadataPaths = {m_script};
        for (int i = 2; i <= more + 1; ++i)
            m_extras.seedObjects += "[Object.S1." + std::to_string(i) +
                                    "]\nFolder = Root\nName = o" + std::to_string(i) +
                                    "\nKind = password\nContent = " + ContentOf(i) + "\n";
    }
    RoadExtras const& Extras() const { return m_extras; }
    // Writes the script for the road's port (once the road exists).
    void For(Road const& road) {
        m_scripts.Write("ask.sh", "#!/bin/bash\n" + Bin("qorlincmd") +
                                      " GetPassword -p AppDescs.AppID=App1 -p \"Query=Safe=S1;"
                                      "Folder=Root;Object=o$1\" -p ConnectionParms.Port=" +
                                      std::to_string(road.Port()) + " -o Password\n");
        ::chmod(m_script.c_str(), 0755);
    }
    ShellRun Ask(int object) const { return Shell(m_script + " " + std::to_string(object)); }

private:
    SystemTempFolder m_scripts;
    std::string m_script;
    RoadExtras m_extras;
};

// The lines of the cache file: the header, the application, a password and
// a connection for each object asked, and the digest.
size_t LinesFor(int objects) {
    return 3 + 2 * static_cast<size_t>(objects);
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
    // The kill may have come in the middle of the save the request started:
    // that copy of the daemon's own is not one of those planted here.
    std::filesystem::path const file(cache);
    for (auto const& entry : std::filesystem::directory_iterator(file.parent_path()))
        if (entry.path().filename().string().starts_with(file.filename().string() + "."))
            std::filesystem::remove(entry.path());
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

// The other files the daemon rewrites whole: the credential file (its
// password changes) and the local copy of the main parameters file (each
// installed download). A killed write of either leaves a copy beside it;
// the next start removes it once its writer has ended, and leaves one that
// a living process holds locked and a name of another pattern.
TEST(KeywardPersistentCache, AStartRemovesTheKilledWritesCopiesOfTheCredentialAndParametersFiles) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ("S3cr3t,alice", road.Command().out);
    road.Kill();

    struct Case {
        char const* file;  // in the road's folder
        char const* what;  // as 039I names it
    };
    Case const cases[] = {
        {"conf/prov1.cred", "credential file"},
        {"local/main_keyward.conf", "main parameters file"},
    };
    struct Planted {
        std::string abandoned, held, nearMiss;
        pid_t living;
    };
    std::vector<Planted> planted;
    for (Case const& c : cases) {
        std::string const file = road.Folder().File(c.file);
        std::string const content = SystemTempFolder::Read(file);
        ASSERT_FALSE(content.empty()) << file;
        Planted p;
        p.abandoned = road.Folder().Write(std::string(c.file) + ".Zq81mT", content);
        p.held = road.Folder().Write(std::string(c.file) + ".heLd00", content);
        // One letter short of the pattern: not a copy of this writer's.
        p.nearMiss = road.Folder().Write(std::string(c.file) + ".Zq81m", content);
        p.living = HoldLock(p.held);
        ASSERT_GT(p.living, 0) << c.file;
        planted.push_back(p);
    }

    ASSERT_TRUE(road.StartDaemon(&error)) << error;
    std::string const console = road.ConsoleSinceLaunch();
    for (size_t i = 0; i < planted.size(); ++i) {
        EXPECT_FALSE(Exists(planted[i].abandoned)) << planted[i].abandoned;
        EXPECT_TRUE(Exists(planted[i].held)) << planted[i].held;
        EXPECT_TRUE(Exists(planted[i].nearMiss)) << planted[i].nearMiss;
        EXPECT_THAT(console,
                    HasSubstr("039I Removed 1 unfinished copies of " + std::string(cases[i].what) +
                              " [" + road.Folder().File(cases[i].file) + "]"));
    }
    EXPECT_EQ("S3cr3t,alice", road.Command().out);
    EXPECT_EQ(0, road.Stop()) << road.Output();
    for (Planted const& p : planted)
        End(p.living);
}

// Each first request of a password changes the cache, and the file has the
// change before the client has its answer: a daemon killed right after a
// client got a password has every password the clients got in the file
// (the file lost the last few when the answer went out before the save,
// 2-8 of 20 in the release build, more under the sanitizers, whose saves
// are slower). A clean stop that follows a request at once loses nothing.
TEST(KeywardPersistentCache, APasswordAClientGotIsInTheFileBeforeItsAnswer) {
    constexpr int kPasswords = 40;
    constexpr int kBeforeKill = 20;
    ManyPasswords many(kPasswords);
    Road road(-1, "", many.Extras());
    many.For(road);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    for (int i = 2; i <= kBeforeKill + 1; ++i)
        ASSERT_EQ(ContentOf(i), many.Ask(i).out) << i;
    road.Kill();
    EXPECT_EQ(Count(SystemTempFolder::Read(road.CacheFile()), "\n"), LinesFor(kBeforeKill))
        << "passwords the clients got are missing from the file after a kill";

    ASSERT_TRUE(road.StartDaemon(&error)) << error;
    for (int i = kBeforeKill; i <= kPasswords + 1; ++i)
        ASSERT_EQ(ContentOf(i), many.Ask(i).out) << i;
    ASSERT_EQ(0, road.Stop()) << road.Output();
    std::string const file = SystemTempFolder::Read(road.CacheFile());
    EXPECT_EQ(LinesFor(kPasswords), Count(file, "\n"));
}

// A cache folder that runs full: the saves fail while it lasts, which the
// daemon says once (not once a request), the passwords are still served,
// and once there is room again it says so once and the file gets every
// change made meanwhile.
TEST(KeywardPersistentCache, AFullCacheFolderIsReportedOnceAndTheChangesReachTheFileLater) {
    if (::geteuid() != 0 || !MountNamespacePossible())
        GTEST_SKIP() << "machine fact: the test runs as uid " << ::geteuid()
                     << " or the kernel gives it no mount namespace of its own (no "
                        "CAP_SYS_ADMIN), so no small tmpfs can stand for the cache folder";
    constexpr int kPasswords = 6;
    ManyPasswords many(kPasswords);
    Road road(-1, "", many.Extras());
    many.For(road);
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    road.LaunchDaemon({.tmpfs = road.Folder().File("cache"), .tmpfsKb = 256});
    ASSERT_TRUE(road.WaitForDaemon(&error)) << error;
    ASSERT_EQ(ContentOf(2), many.Ask(2).out);

    // The daemon's view of the folder: fill it to the last byte.
    std::string const seen = "/proc/" + std::to_string(road.Pid()) + "/root" + road.CacheFile();
    std::string const filler = seen.substr(0, seen.rfind('/')) + "/filler";
    int const fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << filler;
    std::string const block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);

    for (int i = 3; i <= kPasswords + 1; ++i)
        EXPECT_EQ(ContentOf(i), many.Ask(i).out) << i;
    ASSERT_TRUE(WaitForText(road.Logs() + "/KWDTrace.log", "336E", 30, road.Pid()));
    // Saves tried again after the first failure fail the same way.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    std::string const failing = road.Log("KWDTrace.log");
    EXPECT_EQ(1u, Count(failing, "336E Failed to save the cache to its persistent file"));
    EXPECT_EQ(1u, Count(failing, "persistent storage file [" + road.CacheFile() + "]"))
        << "one line for the whole outage";
    EXPECT_EQ(1u, Count(road.Log("KWDConsole.log"), "336E"));

    ASSERT_EQ(0, ::unlink(filler.c_str()));
    ASSERT_TRUE(WaitForText(road.Logs() + "/KWDTrace.log", "337I", 30, road.Pid()));
    EXPECT_EQ(LinesFor(kPasswords), Count(SystemTempFolder::Read(seen), "\n"));
    std::string const trace = road.Log("KWDTrace.log");
    EXPECT_EQ(1u, Count(trace, "336E"));
    EXPECT_EQ(1u, Count(trace, "337I The cache is saved to its persistent file again"));
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

}  // namespace
