// The persistent cache file of the daemon under faults, with real processes
// (the road of KeywardRoadFixture.h, CacheLevel Persistent): what a killed
// save leaves behind (and what killed writes of the credential file and of
// the local parameters copy leave), a cache folder that runs full, the
// passwords fetched that a kill leaves in the file, and a cache folder whose
// disk is slow, full or stalled (KeywardSlowFolder.h): every answer after its
// change's save, whichever request or refresh made the change, and no user
// held up by the disk.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "KeywardRoadFixture.h"
#include "KeywardSlowFolder.h"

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
    explicit ManyPasswords(int more, RoadExtras extras = PersistentCache())
        : m_script(m_scripts.File("ask.sh")) {
        m_extras = std::move(extras);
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
                                      std::to_string(road.Port()) + " $2 -o Password\n");
        ::chmod(m_script.c_str(), 0755);
    }
    // `more`: more arguments of the client ("-p Key=value").
    ShellRun Ask(int object, std::string const& more = "") const {
        return Shell(m_script + " " + std::to_string(object) + " \"" + more + "\"");
    }
    std::string const& Script() const { return m_script; }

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

// Each first request of a password changes the cache, and the change is on
// the disk (in the journal beside the file) before the client has its
// answer: a daemon killed right after a client got a password has every
// password the clients got in the file once the next start has folded the
// journal into it (the file lost the last few when the answer went out
// before the save, 2-8 of 20 in the release build, more under the
// sanitizers, whose saves are slower). A clean stop that follows a request
// at once loses nothing, and leaves the file alone holding the cache.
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

    ASSERT_TRUE(road.StartDaemon(&error)) << error;
    EXPECT_EQ(Count(SystemTempFolder::Read(road.CacheFile()), "\n"), LinesFor(kBeforeKill))
        << "passwords the clients got are missing from the file after a kill";
    EXPECT_FALSE(Exists(road.CacheFile() + ".journal")) << "the start folds the journal";
    for (int i = kBeforeKill; i <= kPasswords + 1; ++i)
        ASSERT_EQ(ContentOf(i), many.Ask(i).out) << i;
    ASSERT_EQ(0, road.Stop()) << road.Output();
    std::string const file = SystemTempFolder::Read(road.CacheFile());
    EXPECT_EQ(LinesFor(kPasswords), Count(file, "\n"));
    EXPECT_FALSE(Exists(road.CacheFile() + ".journal")) << "the stop folds the journal";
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
    // (Naming the file or its journal, whichever write failed first.)
    EXPECT_EQ(1u, Count(failing, "persistent storage file [" + road.CacheFile()))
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

// --- a cache folder whose disk is slow, full or stalled ---

std::string CacheFileOn(SlowFolder const& slow) {
    return slow.Path() + "/passwords.dat";
}

#define REQUIRE_SLOW_FOLDER(slow)                                                          \
    if (!(slow).Mounted())                                                                 \
    GTEST_SKIP() << "machine fact: the test runs as uid " << ::geteuid()                   \
                 << " or the machine has no /dev/fuse, so no slow disk can stand for the " \
                    "cache folder"

RoadExtras OnSlowFolder(SlowFolder const& slow, RoadExtras extras = PersistentCache()) {
    extras.cacheFolder = slow.Path();
    extras.cacheFile = CacheFileOn(slow);
    return extras;
}

// Waits (up to 30 s) until the backing folder holds more bytes than
// `before`: a save's writes have reached the disk, its flush not yet.
bool WaitForWrites(SlowFolder const& slow, uintmax_t before) {
    for (int tries = 0; tries < 600; ++tries) {
        if (slow.Bytes() > before)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Client A asks a password the cache does not hold yet; while the save of
// A's change flushes, client B asks the same one, and B's answer comes from
// the entry A's request put in memory: it waits for the same save. A kill
// right after B's answer leaves the password in the cache, every round.
TEST(KeywardPersistentCache, AnAnswerFromAnotherRequestsChangeWaitsForItsSave) {
    SlowFolder slow;
    REQUIRE_SLOW_FOLDER(slow);
    constexpr int kRounds = 3;
    ManyPasswords many(kRounds + 1, OnSlowFolder(slow));
    Road road(-1, "", many.Extras());
    many.For(road);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ(ContentOf(2), many.Ask(2).out);  // the application is cached
    for (int object = 3; object < 3 + kRounds; ++object) {
        SCOPED_TRACE("object " + std::to_string(object));
        slow.Set("sync-delay-ms 1500");
        uintmax_t const before = slow.Bytes();
        std::future<ShellRun> a = std::async(std::launch::async, [&] { return many.Ask(object); });
        ASSERT_TRUE(WaitForWrites(slow, before)) << "A's request started no save";
        EXPECT_EQ(ContentOf(object), many.Ask(object).out);
        road.Kill();
        a.get();
        slow.Set("");
        ASSERT_TRUE(road.StartDaemon(&error)) << error;
        EXPECT_EQ(Count(SystemTempFolder::Read(CacheFileOn(slow)), "\n"), LinesFor(object - 1))
            << "the password B got is not in the cache after the kill";
    }
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

// The background refresh replaces a password the Vault changed: clients
// get the new one only once it is saved (a kill right after the first
// answer with it leaves it in the cache, which serves it with the Vault
// away), and a save of the refresh's change that fails is reported (336E)
// and tried again (337I) as a request's is.
TEST(KeywardPersistentCache, TheRefreshsChangesAreSavedBeforeClientsGetThem) {
    SlowFolder slow;
    REQUIRE_SLOW_FOLDER(slow);
    RoadExtras extras = OnSlowFolder(slow);
    extras.cacheRefreshInterval = "2";
    Road road(-1, "", extras);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ("S3cr3t,alice", road.Command().out);
    struct Round {
        char const* disk;
        char const* content;
    } const rounds[] = {{"sync-delay-ms 1500", "N3wS3cr3t"}, {"fail-writes 1", "Th1rdS3cr3t"}};
    for (Round const& round : rounds) {
        SCOPED_TRACE(round.disk);
        bool const failing = std::string(round.disk).rfind("fail", 0) == 0;
        slow.Set(round.disk);
        ASSERT_EQ("ok", road.Vault().Control(std::string("content Safe=S1 Name=o1 Text=") +
                                             round.content));
        std::string const expected = std::string(round.content) + ",alice";
        std::string got;
        for (int tries = 0; tries < 300 && got != expected; ++tries) {
            got = road.Command().out;
            if (got != expected)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_EQ(expected, got) << "the refresh did not bring the new password";
        if (failing) {
            EXPECT_TRUE(WaitForText(road.Logs() + "/KWDConsole.log", "336E", 30, road.Pid()))
                << "the refresh's failed save was not reported";
            slow.Set("");
            EXPECT_TRUE(WaitForText(road.Logs() + "/KWDConsole.log", "337I", 30, road.Pid()));
        }
        road.Kill();
        slow.Set("");
        ASSERT_TRUE(road.Vault().Pause());
        ASSERT_TRUE(road.StartDaemon(&error)) << error;
        EXPECT_EQ(expected, road.Command().out) << "the cache lost the refreshed password";
        // A start with the Vault away tries it again only later.
        ASSERT_TRUE(road.Vault().Resume());
        ASSERT_EQ(0, road.Stop()) << road.Output();
        ASSERT_TRUE(road.StartDaemon(&error)) << error;
    }
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

// Waits (up to 30 s) until `done` holds.
template <class Done>
bool WaitUntil(Done done) {
    for (int tries = 0; tries < 300; ++tries) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
}

// While the journal's appends fail, a request brings the Vault's new
// password, and the first whole save that works writes it into the file;
// a kill between that save's rename of the file and its removal of the
// journal (the disk holds the removal) leaves the journal, whose records
// are older than the file, beside it. The next start serves the file's
// password, also with the Vault away, and keeps it in the file: the
// journal does not continue that file.
TEST(KeywardPersistentCache, AKillBetweenAWholeSaveAndTheJournalsRemovalKeepsTheNewerPassword) {
    SlowFolder slow;
    REQUIRE_SLOW_FOLDER(slow);
    // Each request past a second reads the Vault again.
    Road road(1, "", OnSlowFolder(slow));
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ("S3cr3t,alice", road.Command().out);

    slow.Set("fail-writes 1");
    ASSERT_EQ("ok", road.Vault().Control("content Safe=S1 Name=o1 Text=N3wS3cr3t"));
    ASSERT_TRUE(WaitUntil([&] { return road.Command().out == "N3wS3cr3t,alice"; }));
    ASSERT_TRUE(WaitForText(road.Logs() + "/KWDConsole.log", "336E", 30, road.Pid()));
    std::string const journal = CacheFileOn(slow) + ".journal";
    ASSERT_TRUE(Exists(journal)) << "the first password's records are in no journal";

    // The whole save tried again works, and its removal of the journal waits.
    slow.Set("hold-unlinks 1");
    ASSERT_TRUE(WaitUntil([&] { return slow.Held() == "passwords.dat.journal"; }))
        << "no whole save came to the journal's removal";
    road.Kill();
    slow.Set("");
    ASSERT_TRUE(Exists(journal)) << "the kill came after the journal's removal";

    ASSERT_TRUE(road.Vault().Pause());
    ASSERT_TRUE(road.StartDaemon(&error)) << error;
    EXPECT_EQ("N3wS3cr3t,alice", road.Command().out)
        << "the start replayed the journal's older password over the file's";
    ASSERT_TRUE(road.Vault().Resume());
    EXPECT_EQ(0, road.Stop()) << road.Output();
    ASSERT_TRUE(road.Vault().Pause());
    ASSERT_TRUE(road.StartDaemon(&error)) << error;
    EXPECT_EQ("N3wS3cr3t,alice", road.Command().out) << "the file lost the newer password";
    ASSERT_TRUE(road.Vault().Resume());
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

// The names in `folder` that begin with `file`'s, other than it and its two
// journals: a copy of the file being written, or a journal set aside.
std::vector<std::string> CopiesBeside(std::string const& folder, std::string const& file) {
    std::vector<std::string> copies;
    std::error_code ignored;
    for (auto const& entry : std::filesystem::directory_iterator(folder, ignored)) {
        std::string const name = entry.path().filename().string();
        if (name.rfind(file, 0) == 0 && name != file && name != file + ".journal" &&
            name != file + ".journal.next")
            copies.push_back(name);
    }
    return copies;
}

// A kill while the journal is folded into the file: the fold has renamed
// its copy of the file and waits at its removal of the journal it folded,
// whose changes the file now holds (it is no newer copy), and a password a
// client had replaced while the fold wrote is in the next journal beside
// them. The next start reads the file, the journal and the next journal,
// every change in the order it was made: with the Vault away it serves
// each password a client got, the replaced one as its last answer gave it,
// and leaves no copy and nothing set aside; a stop keeps that in the file
// alone.
//
// One attempt: `came` is told whether the moment came (the replacement was
// saved to the next journal while the fold ran, without waiting for its
// end, and the fold came to the journal's removal); where it did not,
// nothing was shown and the test makes another attempt.
void KillDuringAFold(SlowFolder& slow, bool& came) {
    came = true;
    // Passwords as long as the Vault's seed lines take: the journal is
    // folded once it holds 256 KiB (far more than half the file).
    constexpr int kLarge = 200;
    constexpr uintmax_t kFoldBytes = 256 * 1024;
    auto const large = [](int object) { return ContentOf(object) + std::string(2300, 'q'); };
    std::string const file = "passwords.dat";
    std::string const journal = CacheFileOn(slow) + ".journal";
    RoadExtras extras = OnSlowFolder(slow);
    for (int i = 2; i <= kLarge + 1; ++i)
        extras.seedObjects += "[Object.S1." + std::to_string(i) + "]\nFolder = Root\nName = o" +
                              std::to_string(i) + "\nKind = password\nContent = " + large(i) + "\n";
    ManyPasswords many(0, extras);
    // Each request past a second reads the Vault again.
    Road road(1, "", many.Extras());
    many.For(road);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ("S3cr3t", many.Ask(1).out);
    // A request of o1 reads the Vault again only once its last read is
    // more than a second old: each replacement waits two seconds after the
    // last request of o1 was sent (a fast host fills the journal below in
    // less).
    auto lastSent = std::chrono::steady_clock::now();
    auto const journalBytes = [&] {
        std::error_code ignored;
        uintmax_t const bytes =
            std::filesystem::file_size(slow.Backing() + "/" + file + ".journal", ignored);
        return ignored ? 0 : bytes;
    };
    int asked = 1;
    while (journalBytes() + 8 * 1024 < kFoldBytes && asked <= kLarge) {
        ++asked;
        ASSERT_EQ(large(asked), many.Ask(asked).out);
    }
    // Then each flush waits long enough for a request to come while the
    // fold runs (it flushes its copy, then the next journal, before its
    // rename, and the folder after it). The Vault replaces o1 and a request
    // brings it to the journal, until the fold's copy shows; the Vault
    // replaces o1 once more at once, and that request's change goes to the
    // next journal.
    slow.Set("sync-delay-ms 4000\nhold-unlinks 1");
    auto const replace = [&](std::string const& content) {
        std::this_thread::sleep_until(lastSent + std::chrono::seconds(2));
        EXPECT_EQ("ok", road.Vault().Control("content Safe=S1 Name=o1 Text=" + content));
        lastSent = std::chrono::steady_clock::now();
        return std::async(std::launch::async, [&] { return many.Ask(1).out; });
    };
    std::string const last = "L4stS3cr3t";
    bool folding = false;
    // A fold that came to its held removal of the journal before its copy
    // was seen has gone by unseen: the saver waits there, and so would
    // every answer until its time-out.
    bool missed = false;
    auto const look = [&] {
        folding = folding || !CopiesBeside(slow.Backing(), file).empty();
        missed = !folding && slow.Held() == file + ".journal";
    };
    auto const giveUp = [&] {
        came = false;
        road.Kill();
        slow.Set("");
    };
    for (int round = 1; round < 20 && !folding; ++round) {
        std::string const content = "R3placed" + std::to_string(round);
        std::future<std::string> answer = replace(content);
        while (!folding && !missed &&
               answer.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
            look();
        // The last replacement goes while the fold runs, not after this
        // round's answer (which may wait for a save the fold holds up).
        std::future<std::string> lastAnswer;
        if (folding)
            lastAnswer = replace(last);
        if (!missed) {
            answer.wait();
            look();
        }
        if (missed)
            return giveUp();
        if (folding && !lastAnswer.valid())
            lastAnswer = replace(last);
        std::string const got = answer.get();
        // Once a save has outlasted a request's wait (342E), answers no
        // longer wait for their saves: the next request comes within the
        // second that keeps the last read fresh and is answered from the
        // cache, and no replacement can be timed against the fold.
        if (Count(road.Log("KWDConsole.log"), "342E") != 0u)
            return giveUp();
        EXPECT_TRUE(got == content || (folding && got == last)) << got;
        if (folding) {
            EXPECT_EQ(last, lastAnswer.get());
        }
    }
    ASSERT_TRUE(folding) << "no fold began";
    // A busy host can make the replacement's save wait for the fold's end
    // (342E), or the fold not come to the journal's removal in time.
    if (Count(road.Log("KWDConsole.log"), "342E") != 0u ||
        !WaitUntil([&] { return slow.Held() == file + ".journal"; }))
        return giveUp();
    road.Kill();
    slow.Set("");
    ASSERT_TRUE(Exists(journal + ".next"));
    ASSERT_TRUE(Exists(journal)) << "the kill came after the journal's removal";

    ASSERT_TRUE(road.Vault().Pause());
    ASSERT_TRUE(road.StartDaemon(&error)) << error;
    auto const servedAll = [&](char const* when) {
        EXPECT_EQ(last, many.Ask(1).out) << when;
        for (int i = 2; i <= asked; ++i)
            EXPECT_EQ(large(i), many.Ask(i).out) << when << ": o" << i;
    };
    servedAll("after the kill");
    EXPECT_EQ(std::vector<std::string>{}, CopiesBeside(slow.Backing(), file));
    EXPECT_EQ(0, road.Stop()) << road.Output();
    EXPECT_FALSE(Exists(journal)) << "the stop folds the journal";
    ASSERT_TRUE(road.StartDaemon(&error)) << error;
    servedAll("after a stop");
    ASSERT_TRUE(road.Vault().Resume());
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

TEST(KeywardPersistentCache, AKillDuringAFoldKeepsTheChangesOfBothJournalsInOrder) {
    constexpr int kAttempts = 4;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        SlowFolder slow;
        REQUIRE_SLOW_FOLDER(slow);
        bool came = false;
        KillDuringAFold(slow, came);
        if (came || HasFailure())
            return;
    }
    FAIL() << "in " << kAttempts
           << " attempts the fold went by unseen, the replacement's save waited for the fold's "
              "end, or the fold did not come to the journal's removal: the kill during a fold "
              "was not made";
}

// A cache disk that stalls (every flush waiting far longer than a request
// may) stops nobody: with more requests bringing new passwords than the
// pool has threads, the cached requests are served throughout (not held
// with the new ones until the stall is given up), every new
// password is answered within the request's time-out, and the console
// says once that saving stalls and once that it caught up. A stop in a
// stall ends, naming the change it could not save.
TEST(KeywardPersistentCache, AStalledDiskHoldsUpNoRequest) {
    SlowFolder slow;
    REQUIRE_SLOW_FOLDER(slow);
    constexpr int kNew = 8;
    RoadExtras extras = OnSlowFolder(slow);
    extras.mainKeys = "MaxConcurrentRequests=4\n";
    ManyPasswords many(kNew + 3, extras);
    Road road(-1, "TcpTimeout=6\n", many.Extras());
    many.For(road);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    std::string const timeout = "-p ConnectionParms.Timeout=6";
    ASSERT_EQ(ContentOf(2), many.Ask(2, timeout).out);

    slow.Set("sync-delay-ms 600000");
    uintmax_t const before = slow.Bytes();
    std::vector<std::future<ShellRun>> fresh;
    for (int object = 3; object < 3 + kNew; ++object)
        fresh.push_back(
            std::async(std::launch::async, [&, object] { return many.Ask(object, timeout); }));
    // A cached answer depends on none of the new passwords (also with the
    // trace naming the application's connections): it leaves while they
    // still wait for their save.
    ASSERT_TRUE(WaitForWrites(slow, before)) << "the new passwords started no save";
    EXPECT_EQ(ContentOf(2), many.Ask(2, timeout).out);
    for (std::future<ShellRun> const& waiting : fresh)
        EXPECT_NE(std::future_status::ready, waiting.wait_for(std::chrono::seconds(0)))
            << "the cached request was answered only once the stall was given up";
    std::atomic<bool> asking{true};
    std::atomic<int> cached{0};
    std::atomic<int> cachedFailed{0};
    std::thread reader([&] {
        while (asking) {
            if (many.Ask(2, timeout).out == ContentOf(2))
                ++cached;
            else
                ++cachedFailed;
        }
    });
    for (int object = 3; object < 3 + kNew; ++object)
        EXPECT_EQ(ContentOf(object), fresh[static_cast<size_t>(object - 3)].get().out)
            << "not answered within its time-out";
    asking = false;
    reader.join();
    EXPECT_GT(cached.load(), 0);
    EXPECT_EQ(0, cachedFailed.load()) << "cached requests failed while the disk stalled";
    EXPECT_EQ(1u, Count(road.ConsoleSinceLaunch(), "342E"));

    slow.Set("");
    EXPECT_TRUE(WaitForText(road.Logs() + "/KWDConsole.log", "343I", 60, road.Pid()));
    EXPECT_EQ(1u, Count(road.ConsoleSinceLaunch(), "342E"));
    EXPECT_EQ(1u, Count(road.ConsoleSinceLaunch(), "343I"));
    // The stalled save's end says so; the changes that waited behind it are
    // saved after. A new password's answer waits for its own save, which
    // holds every change before it: once it is answered nothing waits.
    EXPECT_EQ(ContentOf(kNew + 3), many.Ask(kNew + 3, timeout).out);

    // Stalled again, a new password is answered and the daemon stopped.
    slow.Set("sync-delay-ms 600000");
    EXPECT_EQ(ContentOf(kNew + 4), many.Ask(kNew + 4, timeout).out);
    road.Signal(SIGTERM);
    // The service's stop time-out.
    EXPECT_EQ(0, road.Wait(120)) << "a stop in a stalled disk did not end";
    EXPECT_THAT(road.ConsoleSinceLaunch(),
                HasSubstr("344E The cache's disk did not answer within the stop's"));
    EXPECT_THAT(road.ConsoleSinceLaunch(), HasSubstr("name=o" + std::to_string(kNew + 4) + "]"));
    slow.Set("");
    road.Kill();
}

// Filling the cache costs bytes written to its folder in step with the
// passwords, not a whole file a password: twice the passwords, about twice
// the bytes.
TEST(KeywardPersistentCache, FillingTheCacheWritesBytesInStepWithThePasswords) {
    SlowFolder slow;
    REQUIRE_SLOW_FOLDER(slow);
    constexpr int kFirst = 40;
    ManyPasswords many(3 * kFirst + 1, OnSlowFolder(slow));
    Road road(-1, "", many.Extras());
    many.For(road);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ(ContentOf(2), many.Ask(2).out);
    auto const fill = [&](int first, int last) {
        unsigned long long const before = slow.Written();
        ShellRun const run = Shell("seq " + std::to_string(first) + " " + std::to_string(last) +
                                   " | xargs -P 8 -n 1 " + many.Script() + " | grep -v ^Pw");
        EXPECT_EQ("", run.out);
        return slow.Written() - before;
    };
    unsigned long long const once = fill(3, 2 + kFirst);
    unsigned long long const twice = fill(3 + kFirst, 2 + 3 * kFirst);
    EXPECT_LE(twice, 3 * once) << "bytes written for " << kFirst << " passwords: " << once
                               << ", for " << 2 * kFirst << " more: " << twice;
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

}  // namespace

// --- what a start knows of the versions of the passwords it read back ---

// The Vault's fetches of the objects o1, o2, ... among its requests from
// the `from`th on (other files it serves: the applications' metadata).
size_t PasswordFetches(Road& road, size_t from) {
    static std::regex const object("o[0-9]+");
    std::vector<TestVaultLogLine> const requests = road.Vault().Log("request");
    size_t fetches = 0;
    for (size_t i = from; i < requests.size(); ++i)
        if (requests[i].Get("service") == "GetFile" &&
            std::any_of(
                requests[i].keywords.begin(), requests[i].keywords.end(),
                [](TestVaultKeyword const& k) { return std::regex_match(k.value, object); }))
            ++fetches;
    return fetches;
}

// Waits (up to 60 s) until the refresh job of the running daemon has ended
// its first cycle (the trace names each line's process, its id padded).
bool WaitForFirstCycle(Road& road) {
    std::regex const line("\\{pid= *" + std::to_string(road.Pid()) + "\\}.*Next cache refresh in");
    for (int tries = 0; tries < 600; ++tries) {
        if (std::regex_search(road.Log("KWDTrace.log"), line))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The cache file keeps with each password what its read showed, so the
// first cycle after a start costs the Vault what any cycle costs: it fetches
// the passwords that changed while the daemon was down (one a new password,
// one a new user name) and no other, serves them new from the cache, and the
// file still holds no clear password. With version numbers and without
// (where the kept digest of the record and properties tells an unchanged
// object), after a stop's whole save and after a kill that left the
// passwords in the journal; before the facts were kept every cached password
// was fetched. Beside the fetches, its calls are as many at 60 passwords as
// at 30.
TEST(KeywardPersistentCache, TheFirstCycleAfterAStartFetchesOnlyWhatChangedWhileItWasDown) {
    struct Case {
        char const* what;
        char const* vaultKeys;
        bool numbered;  // each object's records carry a version number
        bool killed;    // the last passwords left in the journal, not saved whole by a stop
        int passwords;  // o1 ... o<passwords>
    } const cases[] = {
        {"numbers", "", true, false, 30},
        {"no_numbers_killed", "ChangeDates = Second\n", false, true, 30},
        {"numbers_twice_as_many", "", true, false, 60},
    };
    // The first cycle's Vault calls beside its fetches, by case.
    std::map<std::string, size_t> others;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        int const kPasswords = c.passwords;
        RoadExtras extras = PersistentCache();
        extras.vaultKeys = c.vaultKeys;
        extras.debugLevels = "1,2,5";
        // One cycle at each start, the next far later.
        extras.cacheRefreshInterval = "600";
        ManyPasswords many(kPasswords - 1, extras);
        RoadExtras numbered = many.Extras();
        for (size_t at = 0; c.numbered && (at = numbered.seedObjects.find(
                                               "Kind = password\n", at)) != std::string::npos;)
            numbered.seedObjects.insert(at += 16, "ObjectVersionId = 5\n");
        Road road(-1, "", numbered);
        many.For(road);
        std::string error;
        ASSERT_TRUE(road.Prepare(&error)) << error;
        if (c.numbered) {
            ASSERT_EQ("ok", road.Vault().Control(
                                "content Safe=S1 Name=o1 ObjectVersionId=5 Text=S3cr3t"));
        }
        ASSERT_TRUE(road.StartDaemon(&error)) << error;
        ASSERT_EQ("S3cr3t,alice", road.Command().out);
        ShellRun const asked = Shell("seq 2 " + std::to_string(kPasswords) + " | xargs -P 8 -n 1 " +
                                     many.Script() + " | grep -v ^Pw");
        ASSERT_EQ("", asked.out);
        if (c.killed) {
            road.Kill();
        } else {
            ASSERT_EQ(0, road.Stop()) << road.Output();
        }

        ASSERT_EQ("ok", road.Vault().Control("content Safe=S1 Name=o2 Text=Changed-2"));
        ASSERT_EQ("ok",
                  road.Vault().Control("category Safe=S1 Name=o1 Category=UserName Text=bob"));
        size_t const from = road.Vault().Log("request").size();
        ASSERT_TRUE(road.StartDaemon(&error)) << error;
        ASSERT_TRUE(WaitForFirstCycle(road)) << road.Log("KWDTrace.log");
        size_t const fetched = PasswordFetches(road, from);
        size_t const calls = road.Vault().Log("request").size() - from;
        ::testing::Test::RecordProperty(std::string(c.what) + "_first_cycle_fetches",
                                        static_cast<int>(fetched));
        ::testing::Test::RecordProperty(std::string(c.what) + "_first_cycle_calls",
                                        static_cast<int>(calls));
        EXPECT_EQ(2u, fetched) << calls << " Vault calls in the first cycle";
        others[c.what] = calls - fetched;
        // The Vault-wide search, and without numbers one search after each fetch.
        std::vector<TestVaultLogLine> const requests = road.Vault().Log("request");
        EXPECT_EQ(c.numbered ? 1 : 3,
                  std::count_if(requests.begin() + static_cast<std::ptrdiff_t>(from),
                                requests.end(), [](TestVaultLogLine const& line) {
                                    return line.Get("service") == "FindFilesServ";
                                }));

        size_t const before = road.Services().size();
        EXPECT_EQ("S3cr3t,bob", road.Command().out);
        EXPECT_EQ("Changed-2", many.Ask(2).out);
        EXPECT_EQ(ContentOf(3), many.Ask(3).out);
        EXPECT_EQ(before, road.Services().size()) << "not served from the cache";
        ASSERT_EQ(0, road.Stop()) << road.Output();
        std::string const file = SystemTempFolder::Read(road.CacheFile());
        for (int i = 3; i <= kPasswords; ++i)
            EXPECT_EQ(std::string::npos, file.find(ContentOf(i))) << i;
        EXPECT_EQ(std::string::npos, file.find("Changed-2"));
    }
    // Beside the fetches, the cycle's calls do not grow with the passwords:
    // at 10,000 it makes as many as at 30.
    EXPECT_EQ(others["numbers"], others["numbers_twice_as_many"]);
}

// A cycle saw an object changed at the Vault and was killed before it had
// the new password (its fetch held by the Vault): the file keeps the old
// password with the facts of the old read, never the new search's facts
// with the old password. The next start serves the old password while the
// Vault is away, and its first cycle with the Vault there fetches the new
// one (once) and serves it.
TEST(KeywardPersistentCache, AKillBetweenSeeingAChangeAndSavingItLeavesItToBeFetchedAgain) {
    RoadExtras extras = PersistentCache();
    extras.debugLevels = "1,2,5";
    extras.cacheRefreshInterval = "2";
    Road road(-1, "", extras);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ("S3cr3t,alice", road.Command().out);

    ASSERT_EQ("ok", road.Vault().Control("fault Kind=Stall Service=GetFile Value=0"));
    ASSERT_EQ("ok", road.Vault().Control("content Safe=S1 Name=o1 Text=N3wS3cr3t"));
    ASSERT_TRUE(WaitForText(road.Logs() + "/KWDTrace.log",
                            "Password was modified. Retreiving password from Vault", 30,
                            road.Pid()));
    ASSERT_TRUE(road.Vault().WaitForLog("fault"));
    road.Kill();
    ASSERT_EQ("ok", road.Vault().Control("clear"));

    ASSERT_TRUE(road.Vault().Pause());
    ASSERT_TRUE(road.StartDaemon(&error)) << error;
    EXPECT_EQ("S3cr3t,alice", road.Command().out) << "the file lost the password it held";
    // A start with the Vault away tries it again only later.
    ASSERT_TRUE(road.Vault().Resume());
    ASSERT_EQ(0, road.Stop()) << road.Output();
    size_t const from = road.Vault().Log("request").size();
    ASSERT_TRUE(road.StartDaemon(&error)) << error;
    ASSERT_TRUE(WaitForFirstCycle(road)) << road.Log("KWDTrace.log");
    EXPECT_EQ(1u, PasswordFetches(road, from));
    EXPECT_EQ("N3wS3cr3t,alice", road.Command().out);
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

// The upgrade both ways. The previous release (its reading and writing of
// the password records, keyward_previousform) reads the file this release
// wrote, every password with its properties, and writes it in its own form
// (no facts of the reads). This release serves that file whole (with the
// Vault away, before any cycle); its first cycle fetches each password
// once, since nothing tells it unchanged, and keeps the facts; the first
// cycle after the next start fetches none.
TEST(KeywardPersistentCache, ThePreviousReleaseReadsTheFileAndThisOneReadsItsFileBack) {
    constexpr int kPasswords = 6;  // o1 ... o6
    RoadExtras extras = PersistentCache();
    extras.debugLevels = "1,2,5";
    extras.cacheRefreshInterval = "600";
    ManyPasswords many(kPasswords - 1, extras);
    Road road(-1, "", many.Extras());
    many.For(road);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ("S3cr3t,alice", road.Command().out);
    for (int i = 2; i <= kPasswords; ++i)
        ASSERT_EQ(ContentOf(i), many.Ask(i).out) << i;
    ASSERT_EQ(0, road.Stop()) << road.Output();
    ShellRun const previous =
        Shell(Bin("keyward_previousform") + " " + road.CacheFile() + " Prov1");
    ASSERT_EQ(0, previous.status) << previous.out;
    ASSERT_EQ(std::to_string(kPasswords), previous.out);

    // Served as the previous release left it, before any cycle reads again.
    ASSERT_TRUE(road.Vault().Pause());
    ASSERT_TRUE(road.StartDaemon(&error)) << error;
    EXPECT_EQ("S3cr3t,alice", road.Command().out);
    EXPECT_EQ(ContentOf(kPasswords), many.Ask(kPasswords).out);
    // A start with the Vault away tries it again only later.
    ASSERT_TRUE(road.Vault().Resume());
    ASSERT_EQ(0, road.Stop()) << road.Output();

    struct Start {
        char const* what;
        size_t fetches;  // in its first cycle
    } const starts[] = {{"the first start with the Vault", kPasswords}, {"the next start", 0}};
    for (Start const& start : starts) {
        SCOPED_TRACE(start.what);
        size_t const from = road.Vault().Log("request").size();
        ASSERT_TRUE(road.StartDaemon(&error)) << error;
        ASSERT_TRUE(WaitForFirstCycle(road)) << road.Log("KWDTrace.log");
        EXPECT_EQ(start.fetches, PasswordFetches(road, from));
        size_t const asked = road.Vault().Log("request").size();
        EXPECT_EQ("S3cr3t,alice", road.Command().out);
        EXPECT_EQ(ContentOf(kPasswords), many.Ask(kPasswords).out);
        EXPECT_EQ(asked, road.Vault().Log("request").size()) << "not served from the cache";
        ASSERT_EQ(0, road.Stop()) << road.Output();
    }
}
