// A cache of configuration files and global provider data saved to and
// loaded from its persistent storage file: the bytes of a file written by
// hand from the format, the sealed file the daemon writes, its key across
// processes, a writer killed in the middle of a save, and a damaged file set
// aside and replaced.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

#include "QZCache/CQZCache.h"
#include "QZCache/CQZCacheDataCypher.h"
#include "QZCache/CQZCacheExceptions.h"
#include "QZCache/CQZUniqueKeyGenerator.h"
#include "QZCache/tests/QZCacheTestKit.h"
#include "QZProviderEngine/CKWDOMGlobalProviderData.h"
#include "QZProviderEngine/CKWDOMObjectConfigurationFile.h"
#include "QZProviderEngine/CKWDPersistentStorageFile.h"
#include "QZProviderEngine/tests/EngineTestFolder.h"

namespace {

constexpr int kMode = CKWDPersistentStorageFile::OWNER_READ_WRITE_CACHE_FILE_PERMISSIONS;
std::string const RS = "\x1E";
std::string const US = "\x1F";

class CacheFile : public EngineTestFolder {
protected:
    // Stores a configuration file and the global variables into the cache.
    static void Fill(CQZCache& cache, std::string const& content, std::string const& userType) {
        CKWDOMObjectConfigurationFile file(&cache, "main_keyward.conf", content);
        file.Update();
        CKWDOMGlobalProviderData data(&cache, {});
        data.SetVariable("ProviderUserType", userType);
        data.SetLastUpdate(1300000000);
        data.Update();
    }
    static std::string Variable(CQZCache& cache, char const* name) {
        return CKWDOMGlobalProviderData::GetFromCache(&cache, "*")->GetVariable(name).Cstr();
    }
};

// The plain file the cache writes is byte for byte the one written by hand
// from the format (the digest computed by the openssl tool), and the
// hand-written file loads. (A configuration file's content holds line
// feeds, which only the sealed form keeps inside one line: the daemon's
// storages always seal.)
TEST_F(CacheFile, ThePlainFileIsTheFormatWrittenByHand) {
    CKWDPersistentStorageFile plain(Path("plain.dat"), false, kMode);
    CQZCache cache(&plain);
    CKWDOMGlobalProviderData data(&cache, {});
    data.SetVariable("ProviderUserType", "33");
    data.SetVariable("InstalledProvidersOnVault", "2");
    data.SetLastUpdate(-5);
    data.Update();
    cache.SaveToPersistentStorage(true, false);
    std::string const lines[] = {
        "1" + RS + std::to_string(CQZUniqueKeyGenerator::GetInstance()->GetLastKey()),
        std::to_string(data.GetKey()) + RS + "12" + RS + "LastUpdate=-5" + US +
            "vars=InstalledProvidersOnVault=2|ProviderUserType=33|" + RS,
    };
    std::string const expected =
        lines[0] + "\n" + lines[1] + "\n" + qzcachekit::OpensslSha1(lines[0] + lines[1]) + "\n";
    EXPECT_EQ(Read(Path("plain.dat")), expected);

    Write(Path("by-hand.dat"), expected);
    CKWDPersistentStorageFile byHand(Path("by-hand.dat"), false, kMode);
    CQZCache loaded(&byHand);
    loaded.LoadFromPersistentStorage(true);
    EXPECT_EQ(Variable(loaded, "installedprovidersonvault"), "2");
    EXPECT_EQ(CKWDOMGlobalProviderData::GetFromCache(&loaded, "*")->GetLastUpdate(), -5);
}

// The daemon's file: 0600, every line upper-case hexadecimal and a line
// feed, each the seal of one logical line; it loads back whole.
TEST_F(CacheFile, TheSealedFileHoldsOnlyHexadecimalLines) {
    std::string const path = Path("configuration_cache.dat");
    mode_t const saved = umask(022);
    CKWDPersistentStorageFile storage(path, true, kMode);
    CQZCache cache(&storage);
    Fill(cache, "[Main]\nSecretish=value|with=all;the\\chars\n", "33");
    cache.SaveToPersistentStorage(true, false);
    umask(saved);
    EXPECT_EQ(Mode(path), 0600u);
    std::string const bytes = Read(path);
    EXPECT_EQ(bytes.find_first_not_of("0123456789ABCDEF\n"), std::string::npos);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 4);  // header, 2 entries, digest
    EXPECT_EQ(bytes.find("Secretish"), std::string::npos);

    CKWDPersistentStorageFile again(path, true, kMode);
    CQZCache loaded(&again);
    loaded.LoadFromPersistentStorage(true);
    EXPECT_EQ(CKWDOMObjectConfigurationFile::GetFromCache(&loaded, "FileName=MAIN_keyward.conf")
                  ->GetFileContent(),
              "[Main]\nSecretish=value|with=all;the\\chars\n");
    EXPECT_EQ(Variable(loaded, "ProviderUserType"), "33");
}

TEST_F(CacheFile, AnEmptyConfigurationFileSurvivesARestart) {
    std::string const path = Path("configuration_cache.dat");
    CKWDPersistentStorageFile storage(path, true, kMode);
    CQZCache cache(&storage);
    Fill(cache, "", "38");
    cache.SaveToPersistentStorage(true, false);
    CQZCache loaded(&storage);
    loaded.LoadFromPersistentStorage(true);
    EXPECT_EQ(CKWDOMObjectConfigurationFile::GetFromCache(&loaded, "*")->GetFileContent(), "");
    EXPECT_EQ(Variable(loaded, "ProviderUserType"), "38");
}

// Writes the file under the process's key (parent), or loads it (child):
// QZCACHE_FILE names it, QZCACHE_EXPECT says whether the load must work.
TEST_F(CacheFile, DISABLED_LoadInChild) {
    char const* const path = std::getenv("QZCACHE_FILE");
    char const* const expect = std::getenv("QZCACHE_EXPECT");
    ASSERT_NE(path, nullptr);
    ASSERT_NE(expect, nullptr);
    CKWDPersistentStorageFile storage(path, true, kMode);
    CQZCache cache(&storage);
    if (std::string(expect) == "loads") {
        cache.LoadFromPersistentStorage(true);
        EXPECT_EQ(Variable(cache, "ProviderUserType"), "33");
    } else {
        EXPECT_THROW(cache.LoadFromPersistentStorage(true), CacheDataDecryptException);
    }
}

TEST_F(CacheFile, TheFileLoadsInANewProcessOnlyUnderTheSameSettings) {
    std::string const path = Path("configuration_cache.dat");
    CKWDPersistentStorageFile storage(path, true, kMode);
    CQZCache cache(&storage);
    Fill(cache, "x=1\n", "33");
    cache.SaveToPersistentStorage(true, false);
    std::string const file = "QZCACHE_FILE=" + path;
    EXPECT_EQ(qzcachekit::RunInNewProcess("CacheFile.DISABLED_LoadInChild",
                                          {file, "QZCACHE_EXPECT=loads"}),
              0);
    EXPECT_EQ(qzcachekit::RunInNewProcess("CacheFile.DISABLED_LoadInChild",
                                          {file, "QZCACHE_EXPECT=refused", "QZCACHE_APP=Other"}),
              0);
}

// One changed byte: the load fails, the file is set aside under its
// time-stamped name and a new file (0600) is written, which loads.
TEST_F(CacheFile, ADamagedFileIsSetAsideAndReplaced) {
    std::string const path = Path("configuration_cache.dat");
    {
        CKWDPersistentStorageFile storage(path, true, kMode);
        CQZCache cache(&storage);
        Fill(cache, "x=1\n", "33");
        cache.SaveToPersistentStorage(true, false);
    }
    std::string bytes = Read(path);
    size_t const at = bytes.find('\n') + 5;  // inside the first entry's line
    bytes[at] = bytes[at] == 'A' ? 'B' : 'A';
    Write(path, bytes);

    CKWDPersistentStorageFile storage(path, true, kMode);
    CQZCache cache(&storage);
    EXPECT_THROW(cache.LoadFromPersistentStorage(true), CQZGException);
    EXPECT_TRUE(cache.FindObjects("*", CQZOMObjectBase::Type, false).empty());
    cache.SaveCorruptedPersistentStorage();
    cache.SaveToPersistentStorage(true, false);
    EXPECT_EQ(Mode(path), 0600u);
    bool setAside = false;
    for (auto const& entry : std::filesystem::directory_iterator(folder)) {
        std::string const name = entry.path().filename().string();
        if (name.rfind("configuration_cache.dat.corrupted.", 0) == 0) {
            setAside = name.size() == std::string("configuration_cache.dat.corrupted.").size() + 13;
            EXPECT_EQ(Read(entry.path()), bytes);
        }
    }
    EXPECT_TRUE(setAside);
    CQZCache fresh(&storage);
    EXPECT_NO_THROW(fresh.LoadFromPersistentStorage(true));
}

// Whether the process holds a file open whose name is the path followed by
// a suffix: the new file of a commit.
bool IsCommitting(pid_t pid, std::string const& path) {
    std::error_code error;
    for (auto const& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::string const target = std::filesystem::read_symlink(fd.path(), error).string();
        if (target.size() > path.size() + 1 && target.compare(0, path.size() + 1, path + ".") == 0)
            return true;
    }
    return false;
}

// A writer that saves over and over is killed with SIGKILL at random points,
// several times while its new file is open; the file then always loads, with
// the old content or the new one.
TEST_F(CacheFile, AWriterKilledInTheMiddleLeavesAFileThatLoads) {
    std::string const path = Path("configuration_cache.dat");
    {
        CKWDPersistentStorageFile storage(path, true, kMode);
        CQZCache cache(&storage);
        for (int i = 0; i < 100; ++i) {
            CKWDOMObjectConfigurationFile file(&cache, "file" + std::to_string(i),
                                               std::string(300, 'c'));
            file.Update();
        }
        Fill(cache, "x", "0");
        cache.SaveToPersistentStorage(true, false);
    }
    std::mt19937 random(20240611);
    int inCommit = 0;
    for (int attempt = 0; attempt < 12; ++attempt) {
        pid_t const pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            CKWDPersistentStorageFile storage(path, true, kMode);
            CQZCache cache(&storage);
            cache.LoadFromPersistentStorage(true);
            for (int n = 1;; ++n) {
                auto data = CKWDOMGlobalProviderData::GetFromCache(&cache, "*");
                data->SetVariable("ProviderUserType", std::to_string(n));
                data->Update();
                cache.SaveToPersistentStorage(true, false);
            }
        }
        bool const waitForCommit = attempt % 2 == 0;
        bool killed = false;
        for (int probe = 0; probe < 3000 && !killed; ++probe) {
            usleep(static_cast<useconds_t>(random() % 2000));
            kill(pid, SIGSTOP);
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
            ASSERT_TRUE(WIFSTOPPED(status)) << "the writer failed";
            if (!waitForCommit || IsCommitting(pid, path)) {
                inCommit += IsCommitting(pid, path) ? 1 : 0;
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                killed = true;
            } else {
                kill(pid, SIGCONT);
            }
        }
        if (!killed) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        // A killed commit leaves its new file behind; the cache file is whole.
        for (auto const& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().string() != path)
                std::filesystem::remove(entry.path());
        CKWDPersistentStorageFile storage(path, true, kMode);
        CQZCache cache(&storage);
        ASSERT_NO_THROW(cache.LoadFromPersistentStorage(true)) << "attempt " << attempt;
        EXPECT_EQ(cache.FindObjects("*", CQZOMObjectBase::Type, false).size(), 102u);
        EXPECT_EQ(Mode(path), 0600u);
    }
    EXPECT_GT(inCommit, 0) << "the writer was never caught in the middle of a commit";
}

}  // namespace
