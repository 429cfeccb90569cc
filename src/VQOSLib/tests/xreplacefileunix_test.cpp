#include "VQOSLib/xreplacefileunix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "xtempfolder.h"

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

}  // namespace
