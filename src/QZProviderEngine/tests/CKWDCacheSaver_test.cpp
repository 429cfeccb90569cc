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
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <random>
#include <vector>

#include "QZCache/CQZCache.h"
#include "QZCache/CQZCacheExceptions.h"
#include "QZCache/CQZCacheableDataObject.h"
#include "QZCache/CQZPersistentStorageBase.h"
#include "QZCache/QZCacheJournalRecord.h"
#include "QZCache/QZCacheSeenChanges.h"
#include "QZProviderEngine/CKWDCacheSaver.h"
#include "QZProviderEngine/CKWDOMObjectConfigurationFile.h"
#include "QZProviderEngine/CKWDPersistentStorageFile.h"
#include "QZProviderEngine/tests/EngineLogCapture.h"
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

// The moments of a save of the cache file that a test may watch, in their
// order: its write begins; its content is written and the journal holds the
// record naming it, the file not yet replaced; the file is replaced.
enum class Moment { kWriting, kCommitting, kCommitted };

// The cache file's storage, which calls `watch` (when set) at each moment
// of a save, before the saver goes on, as a kill then would find the
// folder (a watch that waits holds the save there).
class WatchedStorage : public CKWDPersistentStorageFile {
public:
    WatchedStorage(std::string const& path, std::function<void(Moment)> watch)
        : CKWDPersistentStorageFile(path, true, kMode), m_watch(std::move(watch)) {}
    void OpenForWrite() override {
        Watch(Moment::kWriting);
        CKWDPersistentStorageFile::OpenForWrite();
        m_writing = true;
    }
    void Close() override {
        bool const committing = m_writing;
        m_writing = false;
        if (committing)
            Watch(Moment::kCommitting);
        CKWDPersistentStorageFile::Close();
        if (committing)
            Watch(Moment::kCommitted);
    }

private:
    void Watch(Moment moment) {
        if (m_watch)
            m_watch(moment);
    }
    std::function<void(Moment)> m_watch;
    bool m_writing = false;
};

// A cache over its file in the test's folder and the saver with its
// journal, as the daemon makes them; Reopen builds another over copies of
// the folder's files (a crash's picture) or over the files themselves.
class JournalSaver : public EngineTestFolder {
protected:
    struct Daemon {
        Daemon(std::string const& file, CKWDCacheSaver::JournalSettings settings,
               std::function<void(Moment)> watch = nullptr)
            : storage(file, std::move(watch)), cache(&storage) {
            try {
                cache.LoadFromPersistentStorage(true);
            } catch (CachePersistentStorageOpenException const&) {
                cache.SaveToPersistentStorage(true, false);
            }
            saver = std::make_unique<CKWDCacheSaver>(&cache, file, settings);
            saver->Recover();
        }
        WatchedStorage storage;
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
    // The entry of `key` put (a new one, or the one it replaces).
    static void PutAt(CQZCache& cache, long long key, std::string const& name,
                      std::string const& content) {
        CKWDOMObjectConfigurationFile object(name, content);
        object.SetKey(key);
        cache.AddObject(object, false);
    }
    // The names in the folder `in` that begin with `prefix`.
    std::vector<std::string> Named(std::string const& in, std::string const& prefix) {
        std::vector<std::string> names;
        for (auto const& entry : std::filesystem::directory_iterator(in))
            if (entry.path().filename().string().rfind(prefix, 0) == 0)
                names.push_back(entry.path().filename().string());
        return names;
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
    // The cache file and its two journals.
    static constexpr char const* kCacheFiles[] = {"passwords.dat", "passwords.dat.journal",
                                                  "passwords.dat.journal.next"};
    // The folder's cache files copied into "crash/", as a kill would leave
    // them now.
    std::string Crash() {
        std::filesystem::create_directory(Path("crash"));
        for (char const* name : kCacheFiles)
            if (std::filesystem::exists(Path(name)))
                std::filesystem::copy_file(Path(name), Path(std::string("crash/") + name),
                                           std::filesystem::copy_options::overwrite_existing);
        return Path("crash/passwords.dat");
    }
    // A daemon that saved one password ("a" = "1") in its journal, its
    // files copied into "crash/" as a kill would leave them then.
    void CrashWithOnePassword() {
        Daemon daemon(file, NoFolds());
        daemon.saver->Start();
        Put(daemon.cache, "a", "1");
        ASSERT_TRUE(daemon.saver->Flush());
        Crash();
    }
    // The files of the folder `from` copied into the folder `to` (made).
    void CopyFiles(std::string const& from, std::string const& to) {
        std::filesystem::create_directories(to);
        for (char const* name : kCacheFiles) {
            std::filesystem::remove(to + "/" + name);
            if (std::filesystem::exists(from + "/" + name))
                std::filesystem::copy_file(from + "/" + name, to + "/" + name);
        }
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

    // The records of the journal at `path`, opened.
    static std::vector<std::string> Records(std::string const& path) {
        CKWDPersistentStorageFile journal(path, true, kMode);
        journal.OpenForRead();
        std::vector<std::string> records;
        for (std::string record = journal.ReadLine(); !record.empty() || !journal.AtEnd();
             record = journal.ReadLine())
            records.push_back(record);
        journal.Close();
        return records;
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
    EXPECT_EQ(51u, Lines(Read(file + ".journal")).size()) << "the file it continues, then 50";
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
// file is, with what was read before the damage kept. A damaged first
// record (the one that names the file the journal continues) is damage,
// never a seal of another key: the records after it open. The changes that
// follow are numbered after the last one replayed.
TEST_F(JournalSaver, ATornLastRecordIsDroppedAndADamagedJournalSetAside) {
    auto const flip = [](std::string& line) {
        line[line.size() / 2] = line[line.size() / 2] == 'A' ? 'B' : 'A';
    };
    struct Case {
        char const* what;
        // The journal's lines (its first record, then three changes) as the
        // crash left them.
        std::function<std::string(std::vector<std::string>)> crash;
        std::vector<std::string> kept;
        uint64_t last;         // the restarted cache's last change
        char const* setAside;  // the name it is set aside under, or null
    };
    Case const cases[] = {
        {"the last record cut short",
         [](std::vector<std::string> lines) {
             return lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" +
                    lines[3].substr(0, lines[3].size() / 2);
         },
         {"a=1", "b=2"},
         2,
         nullptr},
        {"zeros after the last record",
         [](std::vector<std::string> lines) {
             return lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3] + "\n" +
                    std::string(300, '\0');
         },
         {"a=1", "b=2", "c=3"},
         3,
         nullptr},
        {"a record in the middle damaged",
         [&](std::vector<std::string> lines) {
             flip(lines[2]);
             return lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3] + "\n";
         },
         {"a=1"},
         1,
         "passwords.dat.journal.corrupted."},
        {"the first record damaged",
         [&](std::vector<std::string> lines) {
             flip(lines[0]);
             return lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" + lines[3] + "\n";
         },
         {},
         0,
         "passwords.dat.journal.corrupted."},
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
            ASSERT_EQ(4u, journal.size());
            std::string const crashed = Crash();
            Write(crashed + ".journal", c.crash(journal));
            Daemon restarted(crashed, NoFolds());
            EXPECT_EQ(c.kept, Names(restarted.cache));
            EXPECT_EQ(c.last, restarted.cache.LastChange());
            std::vector<std::string> const setAside =
                Named(Path("crash"), "passwords.dat.journal.");
            if (c.setAside == nullptr) {
                EXPECT_TRUE(setAside.empty());
            } else {
                ASSERT_EQ(1u, setAside.size());
                EXPECT_EQ(0u, setAside[0].rfind(c.setAside, 0)) << setAside[0];
            }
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

// A journal continues one file, the file beside it as it was saved. A
// start that meets the journal of an earlier save of the same cache beside
// a later file (a kill between a whole save's rename of the file and its
// removal of the journal leaves one), or the journal of another host's
// cache sealed under the same key beside this host's file, replays none of
// its records: it sets the journal aside, saying so, and serves the file as
// it is.
TEST_F(JournalSaver, AJournalThatContinuesAnotherFileIsSetAsideAndTheFileServed) {
    EngineLogCapture log;
    // This host's journal holds a=1; the file later a=2 and b=2.
    std::string earlier;
    {
        Daemon daemon(file, NoFolds());
        daemon.saver->Start();
        PutAt(daemon.cache, 900001, "a", "1");
        ASSERT_TRUE(daemon.saver->Flush());
        earlier = Read(file + ".journal");
        PutAt(daemon.cache, 900001, "a", "2");
        PutAt(daemon.cache, 900002, "b", "2");
        ASSERT_TRUE(daemon.saver->Finish(std::chrono::seconds(30)));
    }
    ASSERT_FALSE(std::filesystem::exists(file + ".journal"));
    // Another host's journal: its own file's first changes, among them one
    // of this host's keys.
    std::string other;
    {
        std::filesystem::create_directory(Path("other"));
        Daemon host(Path("other/passwords.dat"), NoFolds());
        host.saver->Start();
        PutAt(host.cache, 900002, "x", "9");
        ASSERT_TRUE(host.saver->Flush());
        other = Read(Path("other/passwords.dat.journal"));
    }
    struct Case {
        char const* what;
        std::string journal;
    } const cases[] = {{"an earlier save's journal", earlier}, {"another host's journal", other}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const said = "363E The cache's journal [" +
                                 Path("crash/passwords.dat.journal") +
                                 "] does not continue the cache file beside it";
        size_t const before = log.With(said).size();
        std::filesystem::remove_all(Path("crash"));
        CopyFiles(folder, Path("crash"));
        Write(Path("crash/passwords.dat.journal"), c.journal);
        {
            Daemon restarted(Path("crash/passwords.dat"), NoFolds());
            EXPECT_EQ((std::vector<std::string>{"a=2", "b=2"}), Names(restarted.cache));
            std::vector<std::string> const setAside =
                Named(Path("crash"), "passwords.dat.journal.otherfile.");
            ASSERT_EQ(1u, setAside.size());
            EXPECT_EQ(c.journal, Read(Path("crash/" + setAside[0])));
            EXPECT_FALSE(std::filesystem::exists(Path("crash/passwords.dat.journal")));
            EXPECT_EQ(before + 1, log.With(said).size());
        }
        Daemon again(Path("crash/passwords.dat"), NoFolds());
        EXPECT_EQ((std::vector<std::string>{"a=2", "b=2"}), Names(again.cache));
    }
}

// A journal that is a symbolic link is refused at the start: the file it
// names is neither read nor written, the link is set aside with a message,
// and the daemon makes a journal of its own before the first answer, whose
// change then reaches the disk.
TEST_F(JournalSaver, AJournalThatIsALinkIsRefusedAndTheDaemonMakesItsOwn) {
    EngineLogCapture log;
    std::string const crashed = Path("crash/passwords.dat");
    ASSERT_NO_FATAL_FAILURE(CrashWithOnePassword());
    // The journal's records in a file the link names: a start that read
    // through the link would replay them.
    std::filesystem::rename(crashed + ".journal", Path("target"));
    std::string const target = Read(Path("target"));
    std::filesystem::create_symlink(Path("target"), crashed + ".journal");

    Daemon restarted(crashed, NoFolds());
    EXPECT_TRUE(Names(restarted.cache).empty()) << "the records were read through the link";
    EXPECT_EQ(target, Read(Path("target")));
    ASSERT_EQ(1u, Named(Path("crash"), "passwords.dat.journal.link.").size());
    EXPECT_TRUE(std::filesystem::is_symlink(
        Path("crash/" + Named(Path("crash"), "passwords.dat.journal.link.")[0])));
    EXPECT_EQ(
        1u,
        log.With("364E The cache's journal [" + crashed + ".journal] is a symbolic link").size());
    EXPECT_TRUE(
        std::filesystem::is_regular_file(std::filesystem::symlink_status(crashed + ".journal")))
        << "no journal of the daemon's own before the first answer";
    restarted.saver->Start();
    Put(restarted.cache, "b", "2");
    EXPECT_TRUE(restarted.saver->Flush()) << "the first change was not saved";
    EXPECT_EQ(target, Read(Path("target")));
    ASSERT_TRUE(restarted.saver->Finish(std::chrono::seconds(30)));
    Daemon again(crashed, NoFolds());
    EXPECT_EQ((std::vector<std::string>{"b=2"}), Names(again.cache));
}

// A journal or next journal that is no regular file (a FIFO, which an open
// for reading would wait on for a writer, or a folder) is refused at the
// start without waiting: it is set aside as damaged, what the other journal
// holds is replayed, and the daemon makes a journal of its own. The start
// runs in a child of its own, so that a start that waits ends the child,
// not the test.
TEST_F(JournalSaver, AJournalThatIsNoRegularFileIsRefusedWithoutAWait) {
    struct Case {
        char const* what;
        char const* name;  // the name it takes
        std::function<int(std::string const&)> make;
        std::vector<std::string> kept;
    };
    auto const fifo = [](std::string const& at) { return ::mkfifo(at.c_str(), 0600); };
    auto const folderAt = [](std::string const& at) { return ::mkdir(at.c_str(), 0700); };
    Case const cases[] = {
        {"a FIFO as the journal", "passwords.dat.journal", fifo, {}},
        {"a FIFO as the next journal", "passwords.dat.journal.next", fifo, {"a=1"}},
        {"a folder as the journal", "passwords.dat.journal", folderAt, {}},
    };
    ASSERT_NO_FATAL_FAILURE(CrashWithOnePassword());
    std::string const crashed = Path("start/passwords.dat");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(Path("start"));
        CopyFiles(Path("crash"), Path("start"));
        std::string const at = Path(std::string("start/") + c.name);
        std::filesystem::remove(at);
        ASSERT_EQ(0, c.make(at));
        pid_t const pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // A start that waits on the FIFO for good is ended here.
            ::alarm(120);
            Daemon restarted(crashed, NoFolds());
            bool const kept = Names(restarted.cache) == c.kept;
            bool const own = std::filesystem::is_regular_file(
                std::filesystem::symlink_status(crashed + ".journal"));
            ::_exit(kept && own ? 0 : kept ? 2 : 3);
        }
        int status = 0;
        ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
        ASSERT_FALSE(WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
            << "the start waits on what stands at " << c.name;
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_NE(3, WEXITSTATUS(status)) << "the entries served are not the journal's";
        EXPECT_NE(2, WEXITSTATUS(status)) << "no journal of the daemon's own";
        EXPECT_EQ(1u, Named(Path("start"), std::string(c.name) + ".corrupted.").size())
            << "not set aside";
    }
}

// A journal that has another name beside its own (a hard link an
// administrator made to a copy elsewhere) is never written through: the
// file under the other name stays as it was, and the journal's changes are
// served and reach the cache file.
TEST_F(JournalSaver, AJournalWithAnotherNameIsNeverWrittenThrough) {
    ASSERT_NO_FATAL_FAILURE(CrashWithOnePassword());
    std::string const crashed = Path("crash/passwords.dat");
    std::filesystem::create_hard_link(crashed + ".journal", Path("elsewhere"));
    std::string const elsewhere = Read(Path("elsewhere"));
    {
        Daemon restarted(crashed, NoFolds());
        EXPECT_EQ((std::vector<std::string>{"a=1"}), Names(restarted.cache));
        EXPECT_EQ(elsewhere, Read(Path("elsewhere"))) << "written through the other name";
        restarted.saver->Start();
        Put(restarted.cache, "b", "2");
        EXPECT_TRUE(restarted.saver->Flush());
        ASSERT_TRUE(restarted.saver->Finish(std::chrono::seconds(30)));
    }
    EXPECT_EQ(elsewhere, Read(Path("elsewhere"))) << "written through the other name";
    Daemon again(crashed, NoFolds());
    EXPECT_EQ((std::vector<std::string>{"a=1", "b=2"}), Names(again.cache));
}

// A journal's changes are replayed only in the order they were made: a
// record whose change number does not follow the one before (records
// reordered, or one repeated, also right after itself, or a record of the
// same number with other content: the journal of a twin start from the same
// file) is damage from there on, as a record that does not read is, so that
// an older value never takes a newer one's place.
TEST_F(JournalSaver, ARecordThatDoesNotFollowTheOneBeforeIsDamageNotReplayed) {
    std::vector<std::string> journal;
    {
        Daemon daemon(file, NoFolds());
        daemon.saver->Start();
        PutAt(daemon.cache, 900001, "a", "1");
        ASSERT_TRUE(daemon.saver->Flush());
        PutAt(daemon.cache, 900001, "a", "2");
        ASSERT_TRUE(daemon.saver->Flush());
        journal = Lines(Read(file + ".journal"));
        Crash();
    }
    ASSERT_EQ(3u, journal.size()) << "the file it continues, then two changes";
    // The twin: the same file, the same first change, then change 2 puts
    // a=9. Its last record follows as line 3.
    {
        CopyFiles(Path("crash"), Path("twin"));
        std::filesystem::remove(Path("twin/passwords.dat.journal"));
        Daemon twin(Path("twin/passwords.dat"), NoFolds());
        twin.saver->Start();
        PutAt(twin.cache, 900001, "a", "1");
        ASSERT_TRUE(twin.saver->Flush());
        PutAt(twin.cache, 900001, "a", "9");
        ASSERT_TRUE(twin.saver->Flush());
        std::vector<std::string> const twinJournal =
            Lines(Read(Path("twin/passwords.dat.journal")));
        ASSERT_EQ(3u, twinJournal.size());
        std::vector<std::string> const ours = Records(Path("crash/passwords.dat.journal"));
        std::vector<std::string> const twins = Records(Path("twin/passwords.dat.journal"));
        ASSERT_EQ(ours[0], twins[0]) << "the twin does not continue the same file";
        QZJournalRecord our;
        QZJournalRecord its;
        ASSERT_TRUE(QZReadJournalRecord(ours[2], true, our));
        ASSERT_TRUE(QZReadJournalRecord(twins[2], true, its));
        ASSERT_EQ(our.change, its.change);
        ASSERT_NE(our.body, its.body);
        journal.push_back(twinJournal[2]);
    }
    struct Case {
        char const* what;
        std::vector<int> lines;  // of the journal, in the order the crash left them
    } const cases[] = {
        {"the two changes swapped", {0, 2, 1}},
        {"the first change repeated after the second", {0, 1, 2, 1}},
        {"the last change written twice", {0, 1, 2, 2}},
        {"the last change beside a copy of its number with other content", {0, 1, 2, 3}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        CopyFiles(Path("crash"), Path("again"));
        std::string text;
        for (int const line : c.lines)
            text += journal[line] + "\n";
        Write(Path("again/passwords.dat.journal"), text);
        {
            Daemon restarted(Path("again/passwords.dat"), NoFolds());
            EXPECT_EQ((std::vector<std::string>{"a=2"}), Names(restarted.cache));
            EXPECT_EQ(1u, Named(Path("again"), "passwords.dat.journal.corrupted.").size())
                << "not set aside as damaged";
        }
        Daemon later(Path("again/passwords.dat"), NoFolds());
        EXPECT_EQ((std::vector<std::string>{"a=2"}), Names(later.cache));
        std::filesystem::remove_all(Path("again"));
    }
}

// A journal of the previous release (its records carry no number, and no
// first record names the file it continues) is replayed as it stands, so
// that an upgrade loses nothing; it is then written again in the present
// form before the start's whole save, so that a kill between that save's
// rename of the file and its removal of the journal leaves a journal which
// a later file does not replay. A kill at any moment from the journal's
// rewrite to the file's replacement leaves files that a start serves whole,
// with nothing set aside, numbering its changes after the old journal's.
TEST_F(JournalSaver, APreviousReleasesJournalIsReplayedOnceAndThenTiedToTheFile) {
    { Daemon daemon(file, NoFolds()); }
    // Written by hand: "P" and the entry's line, "R" and a key.
    auto const line = [](long long key, std::string const& name, std::string const& content) {
        auto object = std::make_unique<CKWDOMObjectConfigurationFile>(name, content);
        object->SetKey(key);
        CQZCacheableDataObject const entry(std::move(object));
        return CQZCacheableDataObject::Encode(&entry);
    };
    std::string const RS = "\x1E";
    {
        CKWDPersistentStorageFile legacy(file + ".journal", true, kMode);
        legacy.OpenForWrite();
        legacy.WriteLine("P" + RS + line(900001, "a", "1"));
        legacy.WriteLine("P" + RS + line(900002, "b", "1"));
        legacy.WriteLine("R" + RS + "900002");
        legacy.Close();
    }
    struct Case {
        char const* what;
        Moment moment;
    } const cases[] = {
        {"the journal written again, the whole save not begun", Moment::kWriting},
        {"the whole save named in the journal, the file not replaced", Moment::kCommitting},
        {"the file replaced, the journal not removed", Moment::kCommitted},
    };
    auto const window = [&](Moment moment) {
        return Path("window" + std::to_string(static_cast<int>(moment)));
    };
    // The start's whole save: the folder as a kill at each of its moments
    // leaves it.
    {
        Daemon upgraded(file, NoFolds(), [&](Moment moment) {
            if (!std::filesystem::exists(window(moment)))
                CopyFiles(folder, window(moment));
        });
        EXPECT_EQ((std::vector<std::string>{"a=1"}), Names(upgraded.cache));
        EXPECT_EQ(3u, upgraded.cache.LastChange());
        upgraded.saver->Start();
        PutAt(upgraded.cache, 900001, "a", "2");
        ASSERT_TRUE(upgraded.saver->Finish(std::chrono::seconds(30)));
    }
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const at = window(c.moment);
        ASSERT_TRUE(std::filesystem::exists(at + "/passwords.dat.journal"));
        std::string const journal = Read(at + "/passwords.dat.journal");
        {
            Daemon restarted(at + "/passwords.dat", NoFolds());
            EXPECT_EQ((std::vector<std::string>{"a=1"}), Names(restarted.cache));
            EXPECT_EQ(3u, restarted.cache.LastChange());
            EXPECT_EQ(std::vector<std::string>{}, Named(at, "passwords.dat.journal."))
                << "a journal was set aside";
        }
        // That journal beside the later file.
        Write(file + ".journal", journal);
        Daemon later(file, NoFolds());
        EXPECT_EQ((std::vector<std::string>{"a=2"}), Names(later.cache))
            << "the previous release's records were replayed over a later file";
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

// The saved change only goes up, whatever order folds and journal saves
// end in: a fold holds the changes up to the moment it began, so that one
// that ends after a later change reached the next journal leaves the saved
// change at the later one, and a caller of that change goes on at once (no
// save is to come for it). The fold is held in its write while the change
// is saved, and the next fold, which begins only after the first one's end
// is taken, is held likewise while the saved change is read.
TEST_F(JournalSaver, AFoldThatEndsAfterALaterSaveNeverTakesTheSavedChangeBack) {
    CKWDCacheSaver::JournalSettings folding = NoFolds();
    folding.foldAge = std::chrono::seconds(0);  // a journal that holds a change is folded
    std::mutex lock;
    std::condition_variable moved;
    bool gated = false;
    int begun = 0;  // the whole saves begun while gated
    int let = 0;    // of them, how many may go on
    Daemon daemon(file, folding, [&](Moment moment) {
        if (moment != Moment::kWriting)
            return;
        std::unique_lock<std::mutex> hold(lock);
        if (!gated)
            return;
        int const mine = ++begun;
        moved.notify_all();
        moved.wait(hold, [&] { return !gated || let >= mine; });
    });
    auto const waitForBegun = [&](int count) {
        std::unique_lock<std::mutex> hold(lock);
        return moved.wait_for(hold, std::chrono::seconds(30), [&] { return begun >= count; });
    };
    auto const letGo = [&](int count) {
        std::lock_guard<std::mutex> hold(lock);
        let = count;
        moved.notify_all();
    };
    auto const gate = [&](bool on) {
        std::lock_guard<std::mutex> hold(lock);
        gated = on;
        moved.notify_all();
    };
    // Also when the test fails on the way: the saver's end waits for its fold.
    struct Opened {
        std::function<void(bool)> gate;
        ~Opened() { gate(false); }
    } const opened{gate};
    gate(true);
    daemon.saver->Start();
    for (int change = 1; change <= 3; ++change) {
        SCOPED_TRACE(change);
        Put(daemon.cache, "f" + std::to_string(change), "x");
        ASSERT_EQ(static_cast<uint64_t>(change), daemon.cache.LastChange());
        ASSERT_TRUE(daemon.saver->Flush());
        if (change == 1) {
            ASSERT_TRUE(waitForBegun(1)) << "no fold began";
            continue;
        }
        // The fold of the changes before this one ends, the next begins.
        EXPECT_EQ(static_cast<uint64_t>(change), daemon.saver->Saved());
        letGo(change - 1);
        ASSERT_TRUE(waitForBegun(change)) << "no fold began after the last one ended";
        ASSERT_EQ(static_cast<uint64_t>(change), daemon.saver->Saved())
            << "the fold of the changes up to " << change - 1 << " took the saved change back";
        EXPECT_TRUE(daemon.saver->SaveThrough(change));
    }
    gate(false);
    ASSERT_TRUE(daemon.saver->Finish(std::chrono::seconds(30)));
    Daemon again(file, NoFolds());
    EXPECT_EQ((std::vector<std::string>{"f1=x", "f2=x", "f3=x"}), Names(again.cache));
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

// A fold writes the file while the changes go on into the next journal,
// which then takes the journal's place. A kill at each step of it leaves
// the changes of both journals replayed in their order, once each: a value
// the next journal replaced and an entry it removed never come back, and
// nothing is set aside. A copy of the next journal left behind beside a
// later journal of the same file (its records repeat changes already
// replayed), or beside the journal of a later file, is never taken for the
// current one: none of its records is replayed, and it is set aside.
TEST_F(JournalSaver, AKillAtEachStepOfAFoldKeepsBothJournalsInOrderAndAStaleCopyAside) {
    // Folded once it holds half the file's bytes: the first journal is, its
    // large entry in the file after that keeps the next one from it.
    CKWDCacheSaver::JournalSettings folding;
    folding.foldFloorBytes = 1;
    std::string const large = "z=" + std::string(20000, '.');
    std::mutex lock;
    std::condition_variable moved;
    bool armed = false;  // the watch is on (not for the first save of the file)
    int begun = 0;       // the folds begun since
    int let = 0;         // of them, how many may go on from their write's beginning
    auto const window = [&](Moment moment) {
        return Path("window" + std::to_string(static_cast<int>(moment)));
    };
    // The folder as a kill at each moment of the first fold would find it.
    Daemon daemon(file, folding, [&](Moment moment) {
        std::unique_lock<std::mutex> hold(lock);
        if (!armed)
            return;
        if (moment == Moment::kWriting) {
            int const mine = ++begun;
            moved.notify_all();
            moved.wait(hold, [&] { return let >= mine; });
        }
        if (begun == 1 && !std::filesystem::exists(window(moment)))
            CopyFiles(folder, window(moment));
    });
    auto const letGo = [&](int count) {
        std::lock_guard<std::mutex> hold(lock);
        let = count;
        moved.notify_all();
    };
    // Also when the test fails on the way: the saver's end waits for its fold.
    struct Opened {
        std::function<void(int)> letGo;
        ~Opened() { letGo(INT_MAX); }
    } const opened{letGo};
    {
        std::lock_guard<std::mutex> hold(lock);
        armed = true;
    }
    // Changes 1 to 3 in the journal; the fold of them begins.
    PutAt(daemon.cache, 900001, "a", "1");
    PutAt(daemon.cache, 900002, "b", "1");
    PutAt(daemon.cache, 900009, "z", large.substr(2));
    daemon.saver->Start();
    {
        std::unique_lock<std::mutex> hold(lock);
        ASSERT_TRUE(moved.wait_for(hold, std::chrono::seconds(30), [&] { return begun == 1; }))
            << "no fold began";
    }
    // Changes 4 to 6 in the next journal while the fold writes the file.
    PutAt(daemon.cache, 900001, "a", "2");
    daemon.cache.RemoveObject(900002, false);
    PutAt(daemon.cache, 900003, "c", "1");
    ASSERT_TRUE(daemon.saver->Flush());
    ASSERT_TRUE(std::filesystem::exists(file + ".journal.next"));
    letGo(1);
    for (int i = 0; i < 300 && std::filesystem::exists(file + ".journal.next"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(std::filesystem::exists(file + ".journal.next")) << "the fold did not end";
    ASSERT_EQ(6u, daemon.saver->Saved());
    // Change 7 in the journal the next one became.
    PutAt(daemon.cache, 900001, "a", "3");
    ASSERT_TRUE(daemon.saver->Flush());
    ASSERT_FALSE(std::filesystem::exists(file + ".journal.next")) << "another fold began";
    std::string const after = Path("after");
    CopyFiles(folder, after);
    CopyFiles(after, after + ".kept");  // the starts below write `after`
    letGo(INT_MAX);
    ASSERT_TRUE(daemon.saver->Finish(std::chrono::seconds(30)));
    std::string const stale = Read(window(Moment::kCommitting) + "/passwords.dat.journal.next");
    ASSERT_FALSE(stale.empty());

    using Kept = std::vector<std::string>;
    struct Case {
        char const* what;
        std::string at;  // the folder a kill left
        Kept kept;
        uint64_t last;
    } const windows[] = {
        {"the fold writes the file", window(Moment::kWriting), {"a=2", "c=1", large}, 6},
        {"the next journal names the fold's file, the file not replaced",
         window(Moment::kCommitting),
         {"a=2", "c=1", large},
         6},
        {"the file replaced, both journals there",
         window(Moment::kCommitted),
         {"a=2", "c=1", large},
         6},
        {"the next journal in the journal's place, one change more",
         after,
         {"a=3", "c=1", large},
         7},
    };
    for (Case const& c : windows) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(std::filesystem::exists(c.at + "/passwords.dat.journal"));
        {
            Daemon restarted(c.at + "/passwords.dat", NoFolds());
            EXPECT_EQ(c.kept, Names(restarted.cache));
            EXPECT_EQ(c.last, restarted.cache.LastChange());
        }
        EXPECT_EQ(Kept{}, Named(c.at, "passwords.dat.journal")) << "a journal was set aside";
        Daemon again(c.at + "/passwords.dat", NoFolds());
        EXPECT_EQ(c.kept, Names(again.cache));
    }

    // A later file: the start over `after` folded it; its journal holds a=4.
    std::string const later = Path("later");
    CopyFiles(after + ".kept", later);
    {
        Daemon restarted(later + "/passwords.dat", NoFolds());
        restarted.saver->Start();
        PutAt(restarted.cache, 900001, "a", "4");
        ASSERT_TRUE(restarted.saver->Flush());
        CopyFiles(later, later + ".killed");
    }
    struct Stale {
        char const* what;
        std::string from;  // the folder a kill left, the stale next journal then put beside
        Kept kept;
        char const* setAside;
    } const stales[] = {
        {"beside the journal it became, a change later",
         after + ".kept",
         {"a=3", "c=1", large},
         "passwords.dat.journal.next.corrupted."},
        {"beside the journal of a later file",
         later + ".killed",
         {"a=4", "c=1", large},
         "passwords.dat.journal.next.otherfile."},
    };
    for (Stale const& c : stales) {
        SCOPED_TRACE(c.what);
        std::string const at = Path("stale");
        std::filesystem::remove_all(at);
        CopyFiles(c.from, at);
        Write(at + "/passwords.dat.journal.next", stale);
        {
            Daemon restarted(at + "/passwords.dat", NoFolds());
            EXPECT_EQ(c.kept, Names(restarted.cache));
        }
        std::vector<std::string> const setAside = Named(at, "passwords.dat.journal");
        ASSERT_EQ(1u, setAside.size());
        EXPECT_EQ(0u, setAside[0].rfind(c.setAside, 0)) << setAside[0];
        Daemon again(at + "/passwords.dat", NoFolds());
        EXPECT_EQ(c.kept, Names(again.cache));
    }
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
        EXPECT_EQ(static_cast<size_t>(round + 2), Lines(Read(file + ".journal")).size())
            << "the answer came before its change was on the disk";
        ::close(pair[1]);
    }
    QZCacheSeenChanges seen;
    destructablestring text("cached");
    EXPECT_FALSE(CKWDCacheSaver::HoldAnswer(seen, -1, text, deadline, 30));
    ASSERT_TRUE(daemon.saver->Finish(std::chrono::seconds(30)));
}

}  // namespace
