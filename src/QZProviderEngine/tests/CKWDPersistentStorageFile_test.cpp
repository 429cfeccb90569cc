// The persistent storage file: the physical lines, the mode 0600 whatever
// the umask, links and open folders refused, a commit that replaces the old
// file whole, and the setting aside of a damaged file.

#include "QZProviderEngine/CKWDPersistentStorageFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>

#include "QZCache/CQZCacheDataCypher.h"
#include "QZCache/CQZCacheExceptions.h"
#include "QZProviderEngine/tests/EngineTestFolder.h"

namespace {

constexpr int kMode = CKWDPersistentStorageFile::OWNER_READ_WRITE_CACHE_FILE_PERMISSIONS;

class StorageFile : public EngineTestFolder {
protected:
    void Save(CKWDPersistentStorageFile& file, std::vector<std::string> const& lines) {
        file.OpenForWrite();
        for (std::string const& line : lines)
            file.WriteLine(line);
        file.Close();
    }
    std::vector<std::string> Load(CKWDPersistentStorageFile& file) {
        file.OpenForRead();
        std::vector<std::string> lines;
        for (std::string line = file.ReadLine(); !line.empty(); line = file.ReadLine())
            lines.push_back(line);
        file.Close();
        return lines;
    }
    template <class E>
    static int ErrorCodeOf(std::function<void()> const& call, std::string const& path) {
        try {
            call();
        } catch (E const& e) {
            std::smatch code;
            std::string const message = e.GetMessage();
            EXPECT_NE(message.find("[" + path + "]"), std::string::npos) << message;
            if (std::regex_search(message, code, std::regex("Error code: (-?[0-9]+)")))
                return std::stoi(code[1]);
            return -1000;
        }
        return 0;
    }
};

TEST_F(StorageFile, MissingFileFailsToOpenWithItsErrorNumber) {
    std::string const path = Path("cache.dat");
    CKWDPersistentStorageFile file(path, false, kMode);
    EXPECT_EQ(ErrorCodeOf<CachePersistentStorageOpenException>([&] { file.OpenForRead(); }, path),
              ENOENT);
}

TEST_F(StorageFile, PlainLinesAreTheLinesAndALineFeed) {
    std::string const path = Path("cache.dat");
    CKWDPersistentStorageFile file(path, false, kMode);
    Save(file, {"a", "b"});
    EXPECT_EQ(Read(path), "a\nb\n");
    EXPECT_EQ(Load(file), (std::vector<std::string>{"a", "b"}));
    std::string const longLine(5000, 'x');
    Save(file, {longLine});
    EXPECT_EQ(Load(file), (std::vector<std::string>{longLine}));
    // A last line without its line feed is still a line.
    Write(path, "one\ntwo");
    EXPECT_EQ(Load(file), (std::vector<std::string>{"one", "two"}));
    // A plain line cannot hold a line feed.
    file.OpenForWrite();
    EXPECT_THROW(file.WriteLine("x\ny"), CachePersistentStorageWriteException);
    file.Abandon();
}

TEST_F(StorageFile, SealedLinesAreUpperCaseHexadecimal) {
    std::string const path = Path("cache.dat");
    CKWDPersistentStorageFile file(path, true, kMode);
    Save(file, {"first=line", "second\nwith a line feed"});
    std::string const bytes = Read(path);
    EXPECT_EQ(bytes.find_first_not_of("0123456789ABCDEF\n"), std::string::npos);
    EXPECT_EQ(bytes.back(), '\n');
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 2);
    EXPECT_EQ(bytes.find("first"), std::string::npos);
    EXPECT_EQ(Load(file), (std::vector<std::string>{"first=line", "second\nwith a line feed"}));
}

TEST_F(StorageFile, TheModeIs0600WhateverTheUmask) {
    std::string const path = Path("cache.dat");
    CKWDPersistentStorageFile file(path, true, kMode);
    mode_t const saved = umask(0);
    Save(file, {"x"});
    EXPECT_EQ(Mode(path), 0600u);
    umask(022);
    chmod(path.c_str(), 0644);
    Save(file, {"y"});
    EXPECT_EQ(Mode(path), 0600u) << "a commit over a 0644 file";
    chmod(path.c_str(), 0666);
    file.OpenForRead();
    file.Close();
    EXPECT_EQ(Mode(path), 0600u) << "an open for reading";
    // Set aside, then created anew: still 0600.
    file.SaveCorruptedFile();
    Save(file, {"z"});
    EXPECT_EQ(Mode(path), 0600u);
    umask(saved);
}

TEST_F(StorageFile, LinksAreNeverFollowed) {
    std::string const target = Path("elsewhere");
    Write(target, "keep me\n");
    std::string const path = Path("cache.dat");
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    CKWDPersistentStorageFile file(path, false, kMode);
    EXPECT_EQ(ErrorCodeOf<CachePersistentStorageOpenException>([&] { file.OpenForRead(); }, path),
              ELOOP);
    EXPECT_EQ(ErrorCodeOf<CachePersistentStorageOpenException>([&] { file.OpenForWrite(); }, path),
              ELOOP);
    EXPECT_EQ(Read(target), "keep me\n");
}

TEST_F(StorageFile, AFolderOthersMayWriteIsRefused) {
    for (mode_t mode : {0770, 0707, 0777}) {
        chmod(folder.c_str(), mode);
        std::string const path = Path("cache.dat");
        CKWDPersistentStorageFile file(path, false, kMode);
        EXPECT_EQ(
            ErrorCodeOf<CachePersistentStorageOpenException>([&] { file.OpenForWrite(); }, path),
            EPERM);
        EXPECT_EQ(
            ErrorCodeOf<CachePersistentStorageOpenException>([&] { file.OpenForRead(); }, path),
            EPERM);
    }
    chmod(folder.c_str(), 0700);
}

// Root trusts the folder only when root alone can change it and every
// folder above it: another user's folder is refused whatever its mode, and
// so is a good folder reached through another user's link.
TEST_F(StorageFile, RunAsRootTheFolderAndEveryFolderAboveItMustBeRoots) {
    if (geteuid() != 0) {
        EXPECT_EQ(nullptr, std::getenv("CI")) << "the test needs root under CI";
        GTEST_SKIP() << "needs root to give a folder away";
    }
    std::string const foreign = Path("foreign");
    ASSERT_EQ(mkdir(foreign.c_str(), 0755), 0);
    ASSERT_EQ(chown(foreign.c_str(), 12345, 12345), 0);
    std::string const below = foreign + "/below";
    ASSERT_EQ(mkdir(below.c_str(), 0700), 0);
    std::string const good = Path("good");
    ASSERT_EQ(mkdir(good.c_str(), 0700), 0);
    std::string const link = Path("link");
    ASSERT_EQ(symlink(good.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), 12345, 12345), 0);
    for (std::string const& where : {foreign, below, link}) {
        std::string const path = where + "/cache.dat";
        CKWDPersistentStorageFile file(path, false, kMode);
        EXPECT_EQ(
            ErrorCodeOf<CachePersistentStorageOpenException>([&] { file.OpenForWrite(); }, path),
            EPERM)
            << where;
        EXPECT_EQ(
            ErrorCodeOf<CachePersistentStorageOpenException>([&] { file.OpenForRead(); }, path),
            EPERM)
            << where;
    }
    EXPECT_FALSE(std::filesystem::exists(foreign + "/cache.dat"));
    // The good folder itself serves.
    CKWDPersistentStorageFile file(good + "/cache.dat", false, kMode);
    Save(file, {"kept"});
    EXPECT_EQ(Load(file), std::vector<std::string>{"kept"});
}

TEST_F(StorageFile, AnotherUsersFileIsRefused) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file away";
    std::string const path = Path("cache.dat");
    Write(path, "x\n");
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    CKWDPersistentStorageFile file(path, false, kMode);
    EXPECT_EQ(ErrorCodeOf<CachePersistentStorageOpenException>([&] { file.OpenForRead(); }, path),
              EPERM);
    EXPECT_EQ(ErrorCodeOf<CachePersistentStorageOpenException>([&] { file.OpenForWrite(); }, path),
              EPERM);
}

TEST_F(StorageFile, AnAbandonedSaveLeavesTheOldFile) {
    std::string const path = Path("cache.dat");
    CKWDPersistentStorageFile file(path, false, kMode);
    Save(file, {"old"});
    file.OpenForWrite();
    file.WriteLine("new");
    file.Abandon();
    EXPECT_EQ(Read(path), "old\n");
    // An open for reading ends a save still open, without committing it.
    file.OpenForWrite();
    file.WriteLine("new");
    file.OpenForRead();
    EXPECT_EQ(file.ReadLine(), "old");
    file.Close();
    file.Close();  // nothing open: nothing happens
    // Destroying a storage in the middle of a save commits nothing either.
    {
        CKWDPersistentStorageFile other(path, false, kMode);
        other.OpenForWrite();
        other.WriteLine("lost");
    }
    EXPECT_EQ(Read(path), "old\n");
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);
}

// A save is never whole in memory: its sealed lines reach the new file
// beside the old one while they are written, the old file stays as it was
// until the commit, and the mark given before the commit is the stored one.
TEST_F(StorageFile, ASavesLinesReachItsNewFileAsTheyComeAndItsMarkIsTheStoredOne) {
    std::string const path = Path("cache.dat");
    CKWDPersistentStorageFile file(path, true, kMode);
    Save(file, {"old"});
    std::string const old = Read(path);
    std::vector<std::string> const lines(300, std::string(1000, 'x'));
    file.OpenForWrite();
    for (std::string const& line : lines)
        file.WriteLine(line);
    std::uintmax_t beside = 0;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        if (entry.path() != path)
            beside += std::filesystem::file_size(entry.path());
    // Each line seals to more than twice its bytes: most are on the disk.
    EXPECT_GT(beside, lines.size() * 1000) << "the save is held in memory";
    EXPECT_EQ(Read(path), old);
    std::string const mark = file.ContentMark();
    EXPECT_EQ(mark.size(), 64u);
    // Its bytes are all there once its mark is given.
    EXPECT_THROW(file.WriteLine("late"), CachePersistentStorageWriteException);
    file.Close();
    EXPECT_EQ(file.StoredMark(), mark);
    EXPECT_EQ(Load(file), lines);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(StorageFile, ALineBeyondTheBoundIsRefused) {
    std::string const path = Path("cache.dat");
    ASSERT_EQ(truncate((Write(path, ""), path.c_str()),
                       static_cast<off_t>(CKWDPersistentStorageFile::kMaxLineBytes + 1)),
              0);
    CKWDPersistentStorageFile file(path, false, kMode);
    file.OpenForRead();
    EXPECT_THROW(file.ReadLine(), CacheInternalErrorException);
}

TEST_F(StorageFile, ADamagedFileIsSetAsideWithATimeStamp) {
    std::string const path = Path("configuration_cache.dat");
    CKWDPersistentStorageFile file(path, false, kMode);
    Save(file, {"first"});
    std::time_t const before = std::time(nullptr);
    file.SaveCorruptedFile();
    EXPECT_FALSE(std::filesystem::exists(path));
    // A second damaged file in the same second never replaces the first.
    Save(file, {"second"});
    file.SaveCorruptedFile();
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u);
    std::regex const pattern(R"(configuration_cache\.dat\.corrupted\.(\d{6}\.\d{6})(\.1)?)");
    std::smatch first;
    ASSERT_TRUE(std::regex_match(names[0], first, pattern)) << names[0];
    auto day = [](std::time_t when) {
        char stamp[20];
        struct tm local {};
        localtime_r(&when, &local);
        strftime(stamp, sizeof stamp, "%d%m%y", &local);
        return std::string(stamp);
    };
    std::string const written = first[1].str().substr(0, 6);
    EXPECT_TRUE(written == day(before) || written == day(std::time(nullptr))) << written;
    std::set<std::string> contents{Read(Path(names[0])), Read(Path(names[1]))};
    EXPECT_EQ(contents, (std::set<std::string>{"first\n", "second\n"}));
    // Nothing to set aside.
    try {
        file.SaveCorruptedFile();
        ADD_FAILURE() << "no exception";
    } catch (CachePersistentStorageRenameException const& e) {
        EXPECT_EQ(e.GetMessage(),
                  "KWDCH033E Error while saving corrupted cache file. (Reason: 2 (No such file or "
                  "directory)).\n");
    }
}

// A file of which no line opens under the daemon's key was sealed under
// another one (the key follows the provider user: a new provider user's
// daemon meets the old user's file): it is set aside under a name that says
// so. A file whose first lines open and a later one does not is damaged, and
// so is one whose first line does not open while a later one does: a
// damaged first line is no other key.
TEST_F(StorageFile, AFileSealedUnderAnotherKeyIsSetAsideAsSuch) {
    std::string const path = Path("configuration_cache.dat");
    std::string const foreign = "00112233445566778899AABBCCDDEEFF\n";
    struct Case {
        char const* what;
        // Writes the file (`file` saves through the storage).
        std::function<void(CKWDPersistentStorageFile& file)> write;
        bool firstOpens;
        char const* pattern;
    } const cases[] = {
        {"no line opens", [&](CKWDPersistentStorageFile&) { Write(path, foreign + foreign); },
         false, R"(configuration_cache\.dat\.otherkey\.\d{6}\.\d{6})"},
        {"a later line does not open",
         [&](CKWDPersistentStorageFile& file) {
             Save(file, {"first"});
             Write(path, Read(path) + foreign);
         },
         true, R"(configuration_cache\.dat\.corrupted\.\d{6}\.\d{6})"},
        {"the first line damaged, a later one opens",
         [&](CKWDPersistentStorageFile& file) {
             Save(file, {"first", "second"});
             std::string bytes = Read(path);
             bytes[4] = bytes[4] == 'A' ? 'B' : 'A';
             Write(path, bytes);
         },
         false, R"(configuration_cache\.dat\.corrupted\.\d{6}\.\d{6})"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        ::chmod(folder.c_str(), 0700);
        CKWDPersistentStorageFile file(path, true, kMode);
        c.write(file);
        file.OpenForRead();
        if (c.firstOpens) {
            EXPECT_EQ(file.ReadLine(), "first");
        }
        EXPECT_THROW(file.ReadLine(), CacheDataDecryptException);
        file.SaveCorruptedFile();
        std::vector<std::string> names;
        for (auto const& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        ASSERT_EQ(names.size(), 1u);
        EXPECT_TRUE(std::regex_match(names[0], std::regex(c.pattern))) << names[0];
    }
}

}  // namespace
