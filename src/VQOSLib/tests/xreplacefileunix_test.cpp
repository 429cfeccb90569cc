#include "VQOSLib/xreplacefileunix.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "xtempfolder.h"

namespace {

// What one fsync of this program was given: the file's identity.
struct Synced {
    dev_t device;
    ino_t inode;
    bool folder;
};
std::vector<Synced>* g_synced = nullptr;  // set while a test counts
int g_folderSyncError = 0;                // when set, a folder's fsync fails so

}  // namespace

// Every fsync of this test program passes here first (the program's own
// definition comes before the C library's) and is then made.
extern "C" int fsync(int fd) {
    static auto const real = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
    struct stat st {};
    bool const known = ::fstat(fd, &st) == 0;
    if (g_synced != nullptr && known)
        g_synced->push_back({st.st_dev, st.st_ino, S_ISDIR(st.st_mode)});
    if (g_folderSyncError != 0 && known && S_ISDIR(st.st_mode)) {
        errno = g_folderSyncError;
        return -1;
    }
    return real(fd);
}

namespace {

size_t Entries(XTempFolder const& folder) {
    size_t n = 0;
    for (auto const& entry : std::filesystem::directory_iterator(folder.path())) {
        (void)entry;
        ++n;
    }
    return n;
}

mode_t Mode(std::string const& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(XReplaceFileTest, NewAndExistingFilesAndLinks) {
    XTempFolder folder;
    ASSERT_TRUE(folder.ok());
    std::string const fresh = folder / "fresh";
    mode_t const old = umask(0);
    ASSERT_EQ(XReplaceFile(fresh.c_str(), "one", 3), 0);
    umask(old);
    EXPECT_EQ(folder.Read("fresh"), "one");
    EXPECT_EQ(Mode(fresh), 0600u);

    // An existing file keeps its mode; the descriptor handed back is the new file.
    ASSERT_EQ(chmod(fresh.c_str(), 0640), 0);
    int fd = -1;
    ASSERT_EQ(XReplaceFile(fresh.c_str(), "second", 6, {}, &fd), 0);
    ASSERT_GE(fd, 0);
    struct stat byFd {
    }, byPath{};
    ASSERT_EQ(fstat(fd, &byFd), 0);
    ASSERT_EQ(stat(fresh.c_str(), &byPath), 0);
    EXPECT_EQ(byFd.st_ino, byPath.st_ino);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    close(fd);
    EXPECT_EQ(folder.Read("fresh"), "second");
    EXPECT_EQ(Mode(fresh), 0640u);

    // Through a link the file it names is replaced and the link stays.
    std::string const link = folder / "link";
    ASSERT_EQ(symlink(fresh.c_str(), link.c_str()), 0);
    ASSERT_EQ(XReplaceFile(link.c_str(), "third", 5), 0);
    struct stat st {};
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(folder.Read("fresh"), "third");
    EXPECT_EQ(Entries(folder), 2u);

    // A relative path is taken from the working folder.
    std::string const here = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(folder.path().c_str()), 0);
    int const relative = XReplaceFile("fresh", "fourth", 6);
    ASSERT_EQ(chdir(here.c_str()), 0);
    ASSERT_EQ(relative, 0);
    EXPECT_EQ(folder.Read("fresh"), "fourth");
    EXPECT_EQ(Entries(folder), 2u);
}

// A writer (root, or the daemon's user) is never turned onto a file it did
// not name: a folder that another user can change, or reach through a link
// of theirs, is refused before anything is made, and the file another user
// pointed at keeps its content.
TEST(XReplaceFileTest, AFolderAnotherUserCanChangeIsRefused) {
    constexpr uid_t kOther = 12345;
    XTempFolder folder;
    ASSERT_TRUE(folder.ok());
    // What a planted link would lead to: a file only this user may change.
    ASSERT_EQ(mkdir((folder / "mine").c_str(), 0700), 0);
    ASSERT_TRUE(folder.Write("mine/f", "kept"));
    struct Case {
        char const* what;
        mode_t mode;  // of the folder "w" the file is written in
        bool otherOwns;
        bool throughLink;  // "w" is the other user's link to "mine"
        bool linkAtName;   // "w" is a private folder; "w/f" is the other user's link to "mine/f"
    } const cases[] = {
        {"open to its group", 0770, false, false, false},
        {"open to all", 0777, false, false, false},
        {"open to all, sticky (as /tmp)", 01777, false, false, false},
        {"another user's, 0755", 0755, true, false, false},
        {"another user's link to a private folder", 0700, true, true, false},
        {"another user's link at the name", 0700, true, false, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Giving a folder away needs root; the mode cases run for anyone.
        if (c.otherOwns && geteuid() != 0)
            continue;
        std::string const w = folder / "w";
        std::filesystem::remove_all(w);
        if (c.throughLink) {
            ASSERT_EQ(symlink((folder / "mine").c_str(), w.c_str()), 0);
            ASSERT_EQ(lchown(w.c_str(), kOther, kOther), 0);
        } else {
            ASSERT_EQ(mkdir(w.c_str(), 0700), 0);
            ASSERT_EQ(chmod(w.c_str(), c.mode), 0);
            if (c.linkAtName) {
                ASSERT_EQ(symlink((folder / "mine/f").c_str(), (w + "/f").c_str()), 0);
                ASSERT_EQ(lchown((w + "/f").c_str(), kOther, kOther), 0);
            } else if (c.otherOwns) {
                ASSERT_EQ(chown(w.c_str(), kOther, kOther), 0);
            }
        }
        XReplaceStage stage = XReplaceStage::kRename;
        EXPECT_EQ(XReplaceFile((w + "/f").c_str(), "new", 3, {}, nullptr, &stage), -1);
        EXPECT_EQ(errno, EPERM);
        EXPECT_EQ(stage, XReplaceStage::kPrepare);
        EXPECT_EQ(folder.Read("mine/f"), "kept");
        if (!c.throughLink) {
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(w),
                                    std::filesystem::directory_iterator()),
                      c.linkAtName ? 1 : 0);
        }
    }
    std::filesystem::remove_all(folder / "w");
}

// A save is durable only when the new content and then the rename reach the
// disk: one fsync of the file that now has the name, then one of its folder,
// for a new file and for one replaced.
TEST(XReplaceFileTest, TheContentAndThenTheFolderAreSynced) {
    XTempFolder folder;
    ASSERT_TRUE(folder.ok());
    std::string const path = folder / "saved";
    struct stat folderStat {};
    ASSERT_EQ(::stat(folder.path().c_str(), &folderStat), 0);
    for (char const* content : {"first", "second"}) {
        SCOPED_TRACE(content);
        std::vector<Synced> synced;
        g_synced = &synced;
        int const rc = XReplaceFile(path.c_str(), content, std::strlen(content));
        g_synced = nullptr;
        ASSERT_EQ(rc, 0);
        struct stat saved {};
        ASSERT_EQ(::stat(path.c_str(), &saved), 0);
        ASSERT_EQ(synced.size(), 2u);
        EXPECT_FALSE(synced[0].folder);
        EXPECT_EQ(synced[0].device, saved.st_dev);
        EXPECT_EQ(synced[0].inode, saved.st_ino) << "the file that now has the name";
        EXPECT_TRUE(synced[1].folder);
        EXPECT_EQ(synced[1].inode, folderStat.st_ino) << "the folder of the rename";
    }
}

// The rename is durable only once the folder is on the disk: a flush of the
// folder that fails fails the save, at its own stage, after the rename (the
// name holds the new content, which a crash may still take back to the
// old). The new file's descriptor is handed over as on success; no
// temporary is left.
TEST(XReplaceFileTest, AFailedFlushOfTheFolderFailsTheSave) {
    XTempFolder folder;
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(folder.Write("f", "old"));
    std::string const path = folder / "f";
    for (int const error : {EIO, ENOSPC}) {
        SCOPED_TRACE(error);
        XReplaceStage stage = XReplaceStage::kPrepare;
        int fd = -1;
        g_folderSyncError = error;
        int const rc = XReplaceFile(path.c_str(), "new", 3, {}, &fd, &stage);
        int const failure = errno;
        g_folderSyncError = 0;
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(failure, error);
        EXPECT_EQ(stage, XReplaceStage::kSync);
        EXPECT_EQ(folder.Read("f"), "new");
        EXPECT_EQ(Entries(folder), 1u);
        ASSERT_GE(fd, 0);
        struct stat kept {};
        struct stat named {};
        ASSERT_EQ(::fstat(fd, &kept), 0);
        ASSERT_EQ(::stat(path.c_str(), &named), 0);
        EXPECT_EQ(kept.st_ino, named.st_ino);
        ::close(fd);
        ASSERT_TRUE(folder.Write("f", "old"));
    }
    g_folderSyncError = EIO;
    EXPECT_EQ(XReplaceFile(path.c_str(), "new", 3), -1);
    g_folderSyncError = 0;
    EXPECT_EQ(Entries(folder), 1u);
}

TEST(XReplaceFileTest, FailuresLeaveTheOldFileAndNoTemporary) {
    XTempFolder folder;
    ASSERT_TRUE(folder.ok());
    ASSERT_TRUE(folder.Write("f", "old"));
    std::string const path = folder / "f";

    // The hook before the rename refuses: nothing changes.
    XReplaceFileOptions refuse;
    refuse.beforeRename = [](int, struct stat const* before, void*) {
        errno = EDEADLK;
        return before != nullptr ? -1 : 0;
    };
    XReplaceStage stage = XReplaceStage::kRename;
    EXPECT_EQ(XReplaceFile(path.c_str(), "new", 3, refuse, nullptr, &stage), -1);
    EXPECT_EQ(errno, EDEADLK);
    EXPECT_EQ(stage, XReplaceStage::kWrite);
    EXPECT_EQ(folder.Read("f"), "old");
    EXPECT_EQ(Entries(folder), 1u);

    // A folder in the file's place, a missing folder and an empty path.
    std::filesystem::create_directory(folder / "dir");
    struct Case {
        std::string path;
        int error;
    } const cases[] = {{folder / "dir", EINVAL}, {folder / "none/f", ENOENT}, {"", EINVAL}};
    for (Case const& c : cases) {
        stage = XReplaceStage::kRename;
        EXPECT_EQ(XReplaceFile(c.path.c_str(), "x", 1, {}, nullptr, &stage), -1) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
        EXPECT_EQ(stage, XReplaceStage::kPrepare) << c.path;
    }
    EXPECT_EQ(Entries(folder), 2u);
}

// A child process that holds flock on `path` until it is killed; it has
// the lock when this returns.
pid_t HoldLock(std::string const& path) {
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    pid_t const child = ::fork();
    if (child == 0) {
        int const fd = ::open(path.c_str(), O_RDONLY);
        if (fd >= 0 && ::flock(fd, LOCK_EX) == 0)
            (void)!::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    ::close(ready[1]);
    bool const locked = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    return locked ? child : -1;
}

void End(pid_t child) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

std::set<std::string> Names(XTempFolder const& folder) {
    std::set<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder.path()))
        names.insert(entry.path().filename().string());
    return names;
}

// What a killed replacement leaves ("f.XXXXXX", its writer gone) is removed;
// a copy a living process still holds locked, other names, a link and
// another user's file stay; a replacement under way is never touched.
TEST(XReplaceFileTest, OnlyCopiesWhoseWriterEndedAreRemoved) {
    XTempFolder folder;
    ASSERT_TRUE(folder.ok());
    std::string const path = folder / "f";
    ASSERT_TRUE(folder.Write("f", "current"));
    for (char const* name : {"f.Ab3dE9", "f.heLd00", "f.short", "f.Ab3dE9x", "g.Ab3dE9", "f.0ther1",
                             "f.corrupted.281226.101010"})
        ASSERT_TRUE(folder.Write(name, "copy"));
    ASSERT_EQ(0, ::symlink((folder / "f.0ther1").c_str(), (folder / "f.Linked").c_str()));
    ASSERT_EQ(0, ::chown((folder / "f.0ther1").c_str(), 12345, 12345));
    // The writer of f.Ab3dE9 took its lock and was killed.
    pid_t const killed = HoldLock(folder / "f.Ab3dE9");
    ASSERT_GT(killed, 0);
    End(killed);
    pid_t const alive = HoldLock(folder / "f.heLd00");
    ASSERT_GT(alive, 0);

    int removed = -1;
    EXPECT_EQ(0, XRemoveAbandonedReplacements(path.c_str(), &removed));
    EXPECT_EQ(1, removed);
    EXPECT_EQ((std::set<std::string>{"f", "f.heLd00", "f.short", "f.Ab3dE9x", "g.Ab3dE9",
                                     "f.0ther1", "f.Linked", "f.corrupted.281226.101010"}),
              Names(folder));
    End(alive);
    EXPECT_EQ(0, XRemoveAbandonedReplacements(path.c_str(), &removed));
    EXPECT_EQ(1, removed) << "its holder is gone now";
    EXPECT_EQ(0u, Names(folder).count("f.heLd00"));

    // While a replacement writes its copy, the copy is locked and a sweep
    // leaves it: the replacement completes.
    struct During {
        std::string folder;
        std::set<std::string> before;
        int sweepRemoved = -1;
        bool lockRefused = false;
    } during{folder.path(), Names(folder)};
    XReplaceFileOptions options;
    options.context = &during;
    options.beforeRename = [](int, struct stat const*, void* context) {
        auto* d = static_cast<During*>(context);
        for (auto const& entry : std::filesystem::directory_iterator(d->folder)) {
            std::string const name = entry.path().filename().string();
            if (d->before.count(name) != 0)
                continue;
            int const fd = ::open(entry.path().c_str(), O_RDONLY);
            d->lockRefused = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
            ::close(fd);
        }
        XRemoveAbandonedReplacements((d->folder + "/f").c_str(), &d->sweepRemoved);
        return 0;
    };
    EXPECT_EQ(0, XReplaceFile(path.c_str(), "new", 3, options));
    EXPECT_TRUE(during.lockRefused);
    EXPECT_EQ(0, during.sweepRemoved);
    EXPECT_EQ("new", folder.Read("f"));

    // A folder others may write is refused, as for the replacement itself.
    ASSERT_EQ(0, ::chmod(folder.path().c_str(), 0777));
    EXPECT_EQ(-1, XRemoveAbandonedReplacements(path.c_str(), &removed));
    EXPECT_EQ(EPERM, errno);
    ::chmod(folder.path().c_str(), 0700);
}

}  // namespace
