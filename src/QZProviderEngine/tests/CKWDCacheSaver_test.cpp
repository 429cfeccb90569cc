// The cache's saver over a storage in memory whose writes the test holds up:
// a change starts a save, the changes that come while a save runs all go
// into one next save, and a change's caller waits for no save after the one
// that holds its change. Then the saver with its journal over a real folder:
// what a crash at any moment leaves, a torn or damaged journal, the folds
// and what they cost, and an answer that waits for its change.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <vector>

#include "QZCache/CQZCache.h"
#include "QZCache/CQZCacheExceptions.h"
#include "QZCache/CQZPersistentStorageBase.h"
#include "QZCache/QZCacheSeenChanges.h"
#include "QZProviderEngine/CKWDCacheSaver.h"
#include "QZProviderEngine/CKWDOMObjectConfigurationFile.h"
#include "QZProviderEngine/CKWDPersistentStorageFile.h"
#include "QZProviderEngine/tests/EngineTestFolder.h"

namespace {

// Counts the saves committed; a save waits in OpenForWrite while the gate
// is closed (Let passes a number of saves through a closed gate).
class GatedStorage : public CQZPersistentStorageBase {
public:
    GatedStorage() : CQZPersistentStorageBase(false) {}
    void OpenForRead() override {}
    void OpenForWrite() override {
        std::unique_lock<std::mutex> hold(m_lock);
        ++m_started;
        m_changed.notify_all();
        m_changed.wait(hold, [this] { return m_open || m_passes > 0; });
        if (!m_open)
            --m_passes;
    }
    void Close() override {
        std::lock_guard<std::mutex> hold(m_lock);
        ++m_committed;
        m_changed.notify_all();
    }
    void Abandon() noexcept override {}
    void WriteLine(std::string const&) override {}
    std::string ReadLine() override { return ""; }

    void SetOpen(bool open) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_open = open;
        m_changed.notify_all();
    }
    void Let(int saves) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_passes += saves;
        m_changed.notify_all();
    }
    // Waits (up to 30 s, against a hang) until `count` saves have begun.
    bool WaitForStarted(int count) {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::seconds(30),
                                  [&] { return m_started >= count; });
    }
    int Committed() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_committed;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = true;
    int m_passes = 0;
    int m_started = 0;
    int m_committed = 0;
};

// The saver's job running, and a first save held in its write.
class CKWDCacheSaverTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_job = std::thread([this] { saver.Execute(); });
        storage.SetOpen(false);
        saver.Changed();
        ASSERT_TRUE(storage.WaitForStarted(1)) << "a change started no save";
    }
    void TearDown() override { TearDownNow(); }
    // Ends the job (once; its last flush included).
    void TearDownNow() {
        if (!m_job.joinable())
            return;
        storage.SetOpen(true);
        saver.Stop();
        m_job.join();
    }

    GatedStorage storage;
    CQZCache cache{&storage};
    CKWDCacheSaver saver{&cache};

private:
    std::thread m_job;
};

TEST_F(CKWDCacheSaverTest, ChangesDuringASaveGoIntoOneNextSave) {
    for (int i = 0; i < 50; ++i)
        saver.Changed();
    storage.SetOpen(true);
    ASSERT_TRUE(storage.WaitForStarted(2)) << "the changes during the save were not saved";
    TearDownNow();
    EXPECT_EQ(2, storage.Committed());
}

// A change's caller goes on only once a save that holds the change is
// written: not with the save that was already running when it came, which
// holds the cache as it was. The saves stay one at a time.
TEST_F(CKWDCacheSaverTest, SaveThroughReturnsOnceASaveHoldsTheChange) {
    // Two requests change the cache while that save runs.
    std::atomic<int> committedAtReturn[2] = {-1, -1};
    std::atomic<int> changed{0};
    std::thread requests[2];
    for (int i = 0; i < 2; ++i)
        requests[i] = std::thread([&, i] {
            uint64_t const change = saver.Changed();
            ++changed;
            EXPECT_TRUE(saver.SaveThrough(change));
            committedAtReturn[i] = storage.Committed();
        });
    while (changed.load() < 2)
        std::this_thread::yield();
    for (std::atomic<int> const& committed : committedAtReturn)
        EXPECT_EQ(-1, committed.load()) << "returned before any save was written";
    storage.SetOpen(true);
    for (std::thread& request : requests)
        request.join();
    for (std::atomic<int> const& committed : committedAtReturn)
        EXPECT_EQ(2, committed.load()) << "returned before the save that holds its change";
    // A change that a written save holds returns at once.
    uint64_t const change = saver.Changed();
    EXPECT_TRUE(saver.SaveThrough(change));
    EXPECT_TRUE(saver.SaveThrough(change));
    TearDownNow();
    EXPECT_EQ(3, storage.Committed());
}

// Changes that wait while a save runs go into the next save, and their
// callers go on once it is written, although another save (of a change that
// came later) runs by then: a caller waits at most for the save in progress
// and its own, however many callers there are.
TEST_F(CKWDCacheSaverTest, ACallerWaitsForNoSaveAfterItsOwn) {
    constexpr int kCallers = 8;
    std::atomic<int> returned{0};
    std::atomic<int> committedAtReturn{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
        uint64_t const change = saver.Changed();
        callers.emplace_back([&, change] {
            EXPECT_TRUE(saver.SaveThrough(change));
            committedAtReturn = std::max(committedAtReturn.load(), storage.Committed());
            ++returned;
        });
    }
    // The first save ends; the second, which holds every caller's change,
    // starts; a change comes that only a third save will hold.
    storage.Let(1);
    ASSERT_TRUE(storage.WaitForStarted(2));
    uint64_t const later = saver.Changed();
    storage.Let(1);
    ASSERT_TRUE(storage.WaitForStarted(3)) << "the later change started no save";
    for (int i = 0; i < 3000 && returned.load() < kCallers; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(kCallers, returned.load()) << "callers still wait while a save after theirs runs";
    EXPECT_EQ(2, committedAtReturn.load());
    storage.SetOpen(true);
    EXPECT_TRUE(saver.SaveThrough(later));
    for (std::thread& caller : callers)
        caller.join();
}

// --- with the journal ---

constexpr int kMode = CKWDPersistentStorageFile::OWNER_READ_WRITE_CACHE_FILE_PERMISSIONS;

// A cache over its file in the test's folder and the saver with its
// journal, as the daemon makes them; Reopen builds another over copies of
// the folder's files (a crash's picture) or over the files themselves.
class JournalSaver : public EngineTestFolder {
protected:
    struct Daemon {
        Daemon(std::string const& file, CKWDCacheSaver::JournalSettings settings)
            : storage(file, true, kMode), cache(&storage) {
            try {
                cache.LoadFromPersistentStorage(true);
            } catch (CachePersistentStorageOpenException const&) {
                cache.SaveToPersistentStorage(true, false);
            }
            saver = std::make_unique<CKWDCacheSaver>(&cache, file, settings);
            saver->Recover();
        }
        CKWDPersistentStorageFile storage;
        CQZCache cache;
        std::unique_ptr<CKWDCacheSaver> saver;
    };

    void SetUp() override {
        EngineTestFolder::SetUp();
        file = Path("passwords.dat");
    }
    static void Put(CQZCache& cache, std::string const& name, std::string const& content,
                    bool locked = false) {
        CKWDOMObjectConfigurationFile object(name, content);
        cache.AddObject(object, locked);
    }
    static std::vector<std::string> Names(CQZCache& cache) {
        std::vector<std::string> names;
        for (auto const& object :
             cache.FindObjectsByType(CKWDOMObjectConfigurationFile::Type, false)) {
            auto const& file = dynamic_cast<CKWDOMObjectConfigurationFile const&>(*object);
            names.push_back(file.GetFileName() + "=" + file.GetFileContent());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // The folder's cache files copied into "crash/", as a kill would leave
    // them now.
    std::string Crash() {
        std::filesystem::create_directory(Path("crash"));
        for (char const* name :
             {"passwords.dat", "passwords.dat.journal", "passwords.dat.journal.next"})
            if (std::filesystem::exists(Path(name)))
                std::filesystem::copy_file(Path(name), Path(std::string("crash/") + name),
                                           std::filesystem::copy_options::overwrite_existing);
        return Path("crash/passwords.dat");
    }
    static std::vector<std::string> Lines(std::string const& text) {
        std::vector<std::string> lines;
        for (size_t at = 0; at < text.size();) {
            size_t const end = text.find('\n', at);
            lines.push_back(text.substr(at, end == std::string::npos ? end : end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    }

    static CKWDCacheSaver::JournalSettings NoFolds() {
        CKWDCacheSaver::JournalSettings settings;
        settings.foldFloorBytes = UINT64_MAX;
        return settings;
    }
    std::string file;
};

// The changes waiting at one moment reach the journal in one append, the
// file stays as it was, and a crash's picture then holds them all; a clean
// stop folds the journal into the file, which alone holds the cache after.
TEST_F(JournalSaver, ChangesReachTheJournalAtOnceAndTheFileAtTheStop) {
    Daemon daemon(file, NoFolds());
    std::string const before = Read(file);
    daemon.saver->Start();
    daemon.cache.Lock();
    for (int i = 0; i < 50; ++i)
        Put(daemon.cache, "f" + std::to_string(i), "content " + std::to_string(i), true);
    daemon.cache.Unlock();
    ASSERT_TRUE(daemon.saver->Flush());
    EXPECT_EQ(1u, daemon.saver->GetFigures().journalSaves) << "one append for all of them";
    EXPECT_EQ(before, Read(file));
    EXPECT_EQ(50u, Lines(Read(file + ".journal")).size());
    std::vector<std::string> const held = Names(daemon.cache);
    ASSERT_EQ(50u, held.size());
    {
        Daemon crashed(Crash(), NoFolds());
        EXPECT_EQ(held, Names(crashed.cache));
        EXPECT_FALSE(std::filesystem::exists(Path("crash/passwords.dat.journal")))
            << "the start folds the journal into the file";
    }

    ASSERT_TRUE(daemon.saver->Finish(std::chrono::seconds(30)));
    EXPECT_FALSE(std::filesystem::exists(file + ".journal"));
    CKWDPersistentStorageFile storage(file, true, kMode);
    CQZCache alone(&storage);
    alone.LoadFromPersistentStorage(true);
    EXPECT_EQ(held, Names(alone));
}

// A journal's last record that a crash cut short is dropped, the records
// before it kept; a journal that does not read is set aside as a damaged
// file is, with what was read before the damage kept.
TEST_F(JournalSaver, ATornLastRecordIsDroppedAndADamagedJournalSetAside) {
    struct Case {
        char const* what;
        // The journal's lines (three records) as the crash left them.
        std::function<std::string(std::vector<std::string>)> crash;
        std::vector<std::string> kept;
        bool setAside;
    };
    Case const cases[] = {
        {"the last record cut short",
         [](std::vector<std::string> lines) {
             return lines[0] + "\n" + lines[1] + "\n" + lines[2].substr(0, lines[2].size() / 2);
         },
         {"a=1", "b=2"},
         false},
        {"zeros after the last record",
         [](std::vector<std::string> lines) {
             return lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + std::string(300, '\0');
         },
         {"a=1", "b=2", "c=3"},
         false},
        {"a record in the middle damaged",
         [](std::vector<std::string> lines) {
             lines[1][lines[1].size() / 2] = lines[1][lines[1].size() / 2] == 'A' ? 'B' : 'A';
             return lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n";
         },
         {"a=1"},
         true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(Path("crash"));
        std::vector<std::string> journal;
        {
            Daemon daemon(file, NoFolds());
            daemon.saver->Start();
            Put(daemon.cache, "a", "1");
            Put(daemon.cache, "b", "2");
            Put(daemon.cache, "c", "3");
            ASSERT_TRUE(daemon.saver->Flush());
            journal = Lines(Read(file + ".journal"));
            ASSERT_EQ(3u, journal.size());
            std::string const crashed = Crash();
            Write(crashed + ".journal", c.crash(journal));
            Daemon restarted(crashed, NoFolds());
            EXPECT_EQ(c.kept, Names(restarted.cache));
            bool setAside = false;
            for (auto const& entry : std::filesystem::directory_iterator(Path("crash")))
                setAside = setAside || entry.path().filename().string().rfind(
                                           "passwords.dat.journal.corrupted.", 0) == 0;
            EXPECT_EQ(c.setAside, setAside);
            EXPECT_FALSE(std::filesystem::exists(crashed + ".journal"));
            // The file the start wrote holds what the cache holds.
            CKWDPersistentStorageFile storage(crashed, true, kMode);
            CQZCache alone(&storage);
            alone.LoadFromPersistentStorage(true);
            EXPECT_EQ(c.kept, Names(alone));
        }
        std::filesystem::remove(file);
    }
}

// Filled one change at a time, the cache's file is rewritten only when the
// journal holds half as much as the file: the bytes written stay a few
// times what the cache holds, not one file a change.
TEST_F(JournalSaver, FoldsKeepTheBytesWrittenLinearInTheChanges) {
    CKWDCacheSaver::JournalSettings settings;
    settings.foldFloorBytes = 1;
    Daemon daemon(file, settings);
    daemon.saver->Start();
    constexpr int kChanges = 400;
    for (int i = 0; i < kChanges; ++i) {
        Put(daemon.cache, "f" + std::to_string(i), std::string(200, 'x'));
        ASSERT_TRUE(daemon.saver->Flush());
    }
    // Once the journal is folded, nothing more is written while nothing
    // changes (the loop looks again every second).
    for (int i = 0; i < 300 && daemon.saver->GetFigures().fileSaves == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    uint64_t const idle = daemon.saver->GetFigures().fileSaves;
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(idle, daemon.saver->GetFigures().fileSaves) << "folds of no change";
    ASSERT_TRUE(daemon.saver->Finish(std::chrono::seconds(30)));
    CKWDCacheSaver::Figures const figures = daemon.saver->GetFigures();
    uint64_t const size = std::filesystem::file_size(file);
    EXPECT_GE(figures.fileSaves, 3u) << "the journal was folded as it grew";
    EXPECT_LE(figures.fileBytes, 5 * size) << figures.fileSaves << " whole saves";
    EXPECT_LE(figures.journalBytes, 2 * size);
}

// A saver that folds all the time (the file rewritten whenever the journal
// holds half as much) is killed at random moments: every change it had
// saved is there after the next start, also when the kill came while a
// fold wrote the file and the changes went to the next journal.
TEST_F(JournalSaver, AKillAtAnyMomentLosesNoSavedChange) {
    CKWDCacheSaver::JournalSettings folding;
    folding.foldFloorBytes = 1;
    std::mt19937 random(20250101);
    // Large entries make folds long enough for kills to find them.
    auto const content = [](int i) { return std::to_string(i) + std::string(4000, '.'); };
    int next = 0;
    std::vector<int> saved;
    int killedInFold = 0;
    for (int attempt = 0; attempt < 6; ++attempt) {
        int pipe[2];
        ASSERT_EQ(0, ::pipe(pipe));
        pid_t const pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(pipe[0]);
            Daemon daemon(file, folding);
            daemon.saver->Start();
            for (int i = next;; ++i) {
                Put(daemon.cache, "f" + std::to_string(i), content(i));
                if (!daemon.saver->Flush() || ::write(pipe[1], &i, sizeof i) != sizeof i)
                    ::_exit(1);
            }
        }
        ::close(pipe[1]);
        int const saves = 20 + static_cast<int>(random() % 200);
        int last = -1;
        for (int i = 0; i < saves; ++i)
            ASSERT_EQ(static_cast<ssize_t>(sizeof last), ::read(pipe[0], &last, sizeof last));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ::close(pipe[0]);
        killedInFold += std::filesystem::exists(file + ".journal.next") ? 1 : 0;
        for (int i = next; i <= last; ++i)
            saved.push_back(i);
        Daemon restarted(file, NoFolds());
        std::vector<std::string> const names = Names(restarted.cache);
        for (int i : saved)
            ASSERT_TRUE(std::binary_search(names.begin(), names.end(),
                                           "f" + std::to_string(i) + "=" + content(i)))
                << "saved change f" << i << " lost (attempt " << attempt << ")";
        next = last + 1000;
    }
    EXPECT_GT(killedInFold, 0) << "no kill came while a fold ran";
}

// An answer made of a change goes out only once the change is on the disk,
// from the saver's sender (the request's thread free meanwhile), or from
// the caller when the change was saved already; one made of nothing waits
// for nothing.
TEST_F(JournalSaver, AnAnswerLeavesOnceItsChangeIsOnTheDisk) {
    Daemon daemon(file, NoFolds());
    daemon.saver->Start();
    auto const deadline = CKWDCacheSaver::Clock::now() + std::chrono::seconds(30);
    for (int round = 0; round < 20; ++round) {
        int pair[2];
        ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair));
        destructablestring text("answer");
        bool held = false;
        {
            QZCacheSeenChanges seen;
            Put(daemon.cache, "r" + std::to_string(round), "x");
            held = CKWDCacheSaver::HoldAnswer(seen, pair[0], text, deadline, 30);
        }
        if (!held) {
            EXPECT_GE(daemon.saver->Saved(), static_cast<uint64_t>(round + 1))
                << "given back before its change was saved";
            ::send(pair[0], "answer", 7, MSG_NOSIGNAL);
            ::close(pair[0]);
        }
        char got[16] = {};
        ASSERT_EQ(7, ::recv(pair[1], got, sizeof got, MSG_WAITALL));
        EXPECT_STREQ("answer", got);
        EXPECT_EQ(static_cast<size_t>(round + 1), Lines(Read(file + ".journal")).size())
            << "the answer came before its change was on the disk";
        ::close(pair[1]);
    }
    QZCacheSeenChanges seen;
    destructablestring text("cached");
    EXPECT_FALSE(CKWDCacheSaver::HoldAnswer(seen, -1, text, deadline, 30));
    ASSERT_TRUE(daemon.saver->Finish(std::chrono::seconds(30)));
}

}  // namespace
