/*
 * Checks the file and folder helpers on real files in a temporary folder: sizes and times, moving,
 * copying and removing, pattern search, unique names, stream locks and disk space. The fixture's
 * small helpers build paths below that folder and write, read or list what is there, so the tests
 * judge a call by what it left on disk as well as by its result. Some tests switch the current
 * folder, which belongs to the whole process, and must switch back before they end.
 */
#include "VQOSLib/xfilesunix.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "xtempfolder.h"

namespace {

// A private folder for each test, removed afterwards.
class XFilesUnixTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.ok()); }
    std::string Path(const std::string& name) const { return folder_ / name; }
    void Write(const std::string& name, const std::string& content) const {
        ASSERT_TRUE(folder_.Write(name, content)) << name;
    }
    std::string Read(const std::string& name) const { return folder_.Read(name); }
    // Collects the names a pattern matches by a full walk: the first call already delivers an
    // entry, hence the do loop. An invalid handle gives an empty set and must not be closed.
    std::set<std::string> Find(const std::string& pattern) const {
        std::set<std::string> names;
        XFindData data;
        XFINDHANDLE handle = XFindFirstFile((root_ + "/" + pattern).c_str(), &data);
        if (handle == XINVALID_FIND_HANDLE) {
            return names;
        }
        do {
            names.insert(data.name);
        } while (XFindNextFile(handle, &data));
        // XFindNextFile returns false both at the end and on an error; errno is what tells them
        // apart.
        EXPECT_EQ(errno, XFIND_NO_MORE_FILES);
        EXPECT_TRUE(XFindClose(handle));
        return names;
    }

    XTempFolder folder_{"xfiles"};
    // Refers to folder_, which must stay declared first, as members are constructed in order of
    // declaration.
    const std::string& root_ = folder_.path();
};

TEST_F(XFilesUnixTest, SizesTestsAndTimes) {
    Write("five", "12345");
    EXPECT_TRUE(XFileExists(Path("five").c_str()));
    EXPECT_TRUE(XFileExists(root_.c_str()));
    EXPECT_FALSE(XFileExists(Path("none").c_str()));
    EXPECT_EQ(XGetFileLengthFromName(Path("five").c_str()), 5);
    EXPECT_EQ(XGetFileLengthFromName(Path("none").c_str()), -1);
    // An invalid descriptor gives length 0, while a missing name gives -1, so callers cannot test
    // both the same way.
    EXPECT_EQ(XGetFileLengthFromfd(-1), 0);

    // A time past 2038 survives: times are 64-bit.
    const time_t late = 4102444800LL;
    // The value is above 2147483647, the largest signed 32-bit time. The one call sets both the
    // update and the access time, as the next two checks show.
    ASSERT_EQ(XUpdateFileTimeStampFromName(Path("five").c_str(), late), 0);
    EXPECT_EQ(XFileUpdateTime(Path("five").c_str()), late);
    EXPECT_EQ(XFileAccessTime(Path("five").c_str()), late);
    EXPECT_EQ(XFileUpdateTime(Path("none").c_str()), -1);
    const time_t before = time(nullptr);
    // For a missing file the creation time falls back to the present time, unlike the -1 of the
    // update time.
    EXPECT_GE(XFileCreationTime(Path("none").c_str()), before);
    EXPECT_EQ(XUpdateFileTimeStampFromfd(0, late), -1);
    EXPECT_EQ(XFileSetTime(0, 1), -1);
    time_t seconds = 0;
    EXPECT_TRUE(XFileTimeTotime_t(late, &seconds));
    EXPECT_EQ(seconds, late);

    const int fd = open(Path("five").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(XGetFileLengthFromfd(fd), 5);
    EXPECT_FALSE(XIseof(fd));
    // The end is reached when the offset equals the size: offset 0 of 5 is not the end, offset 5
    // is.
    lseek(fd, 5, SEEK_SET);
    EXPECT_TRUE(XIseof(fd));
    close(fd);
}

TEST_F(XFilesUnixTest, RemoveRenameMoveAndFolders) {
    // An empty name counts as success, with nothing to remove.
    EXPECT_EQ(XRemove(""), 0);
    Write("a", "A");
    Write("b", "B");
    // With true as the last argument an existing target makes the move fail and stays untouched;
    // false lets it be replaced.
    EXPECT_FALSE(XMoveFile(Path("a").c_str(), Path("b").c_str(), true));
    EXPECT_EQ(Read("b"), "B");
    EXPECT_TRUE(XMoveFile(Path("a").c_str(), Path("b").c_str(), false));
    EXPECT_EQ(Read("b"), "A");
    EXPECT_EQ(XRename(Path("b").c_str(), Path("c").c_str()), 0);
    // The first rename took "b" away, so the same call now has no source.
    EXPECT_EQ(XRename(Path("b").c_str(), Path("c").c_str()), -1);
    EXPECT_EQ(XRemove(Path("c").c_str()), 0);
    EXPECT_FALSE(XFileExists(Path("c").c_str()));

    const mode_t mode = 0700;
    EXPECT_TRUE(XCreateDirectory((Path("d") + "/").c_str(), &mode));
    EXPECT_TRUE(XPathIsDirectory(Path("d").c_str()));
    EXPECT_TRUE(XDirectoryExists((Path("d") + "/").c_str()));
    struct stat status;
    ASSERT_EQ(stat(Path("d").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700U);
    EXPECT_FALSE(XCreateDirectory(Path("d").c_str(), nullptr));  // exists
    Write("file", "x");
    EXPECT_FALSE(XPathIsDirectory(Path("file").c_str()));
    EXPECT_EQ(XChmod(Path("file").c_str(), 0600), 0);
    ASSERT_EQ(stat(Path("file").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600U);
    EXPECT_EQ(XRemove(Path("d").c_str()), 0);  // an empty folder
}

TEST_F(XFilesUnixTest, CreateTreeRelativeAndAbsolute) {
    char saved[4096];
    ASSERT_TRUE(XGetCurrentDirectory(sizeof saved, saved));
    // The relative path is resolved against the current folder, so the test moves into its own
    // folder to keep the tree out of the caller's.
    ASSERT_TRUE(XSetCurrentDirectory(root_.c_str()));
    EXPECT_TRUE(XCreateDirectoryTree("one/two/three/", nullptr));
    EXPECT_TRUE(XPathIsDirectory(Path("one/two/three").c_str()));
    ASSERT_TRUE(XSetCurrentDirectory(saved));
    EXPECT_TRUE(XCreateDirectoryTree(Path("x/y/z").c_str(), nullptr));
    EXPECT_TRUE(XPathIsDirectory(Path("x/y/z").c_str()));
    // A plain file stands where a parent folder is needed, so the tree cannot be made.
    Write("blocker", "");
    EXPECT_FALSE(XCreateDirectoryTree(Path("blocker/sub").c_str(), nullptr));
}

TEST_F(XFilesUnixTest, FindMatchesPatternsIncludingStarDotStar) {
    Write("one.txt", "");
    Write("Two.TXT", "");
    Write("noext", "");
    ASSERT_TRUE(XCreateDirectory(Path("sub").c_str(), nullptr));
    // Matching ignores case, since "Two.TXT" is found by a lower-case pattern.
    EXPECT_EQ(Find("*.txt"), (std::set<std::string>{"one.txt", "Two.TXT"}));
    // As on Windows, "*.*" means everything: names without a dot match too, and so do the "." and
    // ".." entries.
    EXPECT_EQ(Find("*.*"),
              (std::set<std::string>{".", "..", "one.txt", "Two.TXT", "noext", "sub"}));
    XFindData data;
    // Without a wildcard the search gives the folder itself, not its contents.
    XFINDHANDLE handle = XFindFirstFile((root_ + "/sub").c_str(), &data);
    ASSERT_NE(handle, XINVALID_FIND_HANDLE);
    EXPECT_STREQ(data.name, "sub");
    EXPECT_EQ(data.isDirectory, 1);
    EXPECT_EQ(data.modificationTime.dwHighDateTime, 0U);
    // The low half holds plain seconds as st_mtime does, not the count of 100-nanosecond steps in
    // a Windows FILETIME.
    EXPECT_EQ(static_cast<time_t>(data.modificationTime.dwLowDateTime), data.status.st_mtime);
    EXPECT_TRUE(XFindClose(handle));

    // Cleared before each search, so that a value left by an earlier call cannot satisfy the
    // check.
    errno = 0;
    // A pattern without a slash finds nothing here; it is not taken as a search of the current
    // folder.
    EXPECT_EQ(XFindFirstFile("no-slash-*", &data), XINVALID_FIND_HANDLE);
    EXPECT_EQ(errno, XFIND_NO_MORE_FILES);
    errno = 0;
    EXPECT_EQ(XFindFirstFile((root_ + "/*.none").c_str(), &data), XINVALID_FIND_HANDLE);
    EXPECT_EQ(errno, XFIND_NO_MORE_FILES);
    errno = 0;
    // A missing folder is reported just like a folder without a match, so callers cannot tell the
    // two apart by errno.
    EXPECT_EQ(XFindFirstFile((root_ + "/missing/*").c_str(), &data), XINVALID_FIND_HANDLE);
    EXPECT_EQ(errno, XFIND_NO_MORE_FILES);
}

TEST_F(XFilesUnixTest, RemoveDirectoryRemovesTheTreeButNotWhatLinksPointAt) {
    ASSERT_TRUE(XCreateDirectoryTree(Path("tree/a/b").c_str(), nullptr));
    Write("tree/a/b/f", "1");
    Write("tree/g", "2");
    ASSERT_TRUE(XCreateDirectory(Path("outside").c_str(), nullptr));
    Write("outside/keep", "3");
    // The link leads out of the tree. Removal has to unlink it instead of walking through it, or
    // "outside/keep" would be lost.
    ASSERT_EQ(symlink(Path("outside").c_str(), Path("tree/link").c_str()), 0);
    EXPECT_EQ(XRemoveDirectory((Path("tree") + "/").c_str()), 0);
    EXPECT_FALSE(XFileExists(Path("tree").c_str()));
    EXPECT_EQ(Read("outside/keep"), "3");
    EXPECT_EQ(XRemoveDirectory(""), 0);
    // The tree is already gone, and a missing folder is an error, unlike the empty name above.
    EXPECT_EQ(XRemoveDirectory(Path("tree").c_str()), -1);
}

TEST_F(XFilesUnixTest, MoveFolderMovesEntriesAndRemovesTheSource) {
    ASSERT_TRUE(XCreateDirectoryTree(Path("src/inner").c_str(), nullptr));
    Write("src/f1", "one");
    Write("src/inner/f2", "two");
    // Neither "dst" nor "dst/deep" exists yet, so the call has to create the target with its
    // parent.
    EXPECT_EQ(XMoveFolder(Path("src").c_str(), Path("dst/deep").c_str(), true), 0);
    EXPECT_EQ(Read("dst/deep/f1"), "one");
    EXPECT_EQ(Read("dst/deep/inner/f2"), "two");
    EXPECT_FALSE(XFileExists(Path("src").c_str()));

    // Without recursion a sub-folder stays, so the source cannot go.
    ASSERT_TRUE(XCreateDirectoryTree(Path("src2/inner").c_str(), nullptr));
    Write("src2/f", "x");
    // The result is -1 although "f" has been moved: a failed call can leave the entries split
    // between source and target.
    EXPECT_EQ(XMoveFolder(Path("src2").c_str(), Path("dst2").c_str(), false), -1);
    EXPECT_EQ(Read("dst2/f"), "x");
    EXPECT_TRUE(XPathIsDirectory(Path("src2/inner").c_str()));
}

TEST_F(XFilesUnixTest, CopyFile) {
    std::string big(100000, '\0');
    for (size_t i = 0; i < big.size(); ++i) {
        // As 7 is odd, i * 7 cut to a byte runs through all 256 values, NUL included, so a copy
        // that treats the content as text would show.
        big[i] = static_cast<char>(i * 7);
    }
    Write("big", big);
    Write("empty", "");
    // Gives the source an execute bit, so the check below can tell default permissions from copied
    // ones.
    ASSERT_EQ(chmod(Path("big").c_str(), 0700), 0);
    EXPECT_TRUE(XCopyFile(Path("big").c_str(), Path("big.copy").c_str(), false));
    EXPECT_EQ(Read("big.copy"), big);
    struct stat status;
    ASSERT_EQ(stat(Path("big.copy").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0100, 0U);  // default permissions, not the source's
    EXPECT_TRUE(XCopyFile(Path("empty").c_str(), Path("empty.copy").c_str(), false));
    EXPECT_EQ(Read("empty.copy"), "");
    // With true as the last argument an existing target is refused, and the old content must still
    // be whole afterwards.
    EXPECT_FALSE(XCopyFile(Path("empty").c_str(), Path("big.copy").c_str(), true));
    EXPECT_EQ(Read("big.copy"), big);
    EXPECT_FALSE(XCopyFile(Path("none").c_str(), Path("x").c_str(), false));
    // A source that cannot be opened must not leave an empty target behind.
    EXPECT_FALSE(XFileExists(Path("x").c_str()));
}

TEST_F(XFilesUnixTest, UniqueFile) {
    char buffer[XPATH_BUFFER_SIZE];
    ASSERT_EQ(XCreateUniqueFile(buffer, root_.c_str(), sizeof buffer), buffer);
    const std::string made = buffer;
    EXPECT_EQ(made.rfind(root_ + "/F", 0), 0U);
    // The 8 characters are the slash, the "F" and six more that make the name unique.
    EXPECT_EQ(made.size(), root_.size() + 8);
    EXPECT_TRUE(XFileExists(buffer));
    char second[XPATH_BUFFER_SIZE];
    ASSERT_NE(XCreateUniqueFile(second, (root_ + "/").c_str(), sizeof second), nullptr);
    EXPECT_STRNE(buffer, second);

    char small[16];
    // A size of 15 is refused, while 16 is enough further down, where the name has no folder
    // before it.
    EXPECT_EQ(XCreateUniqueFile(small, root_.c_str(), 15), nullptr);
    EXPECT_EQ(XCreateUniqueFile(small, root_.c_str(), sizeof small),
              nullptr);  // folder does not fit
    // An empty folder name is an error, whereas a null one stands for the current folder below.
    EXPECT_EQ(XCreateUniqueFile(buffer, "", sizeof buffer), nullptr);
    const std::string longFolder(260, 'f');
    EXPECT_EQ(XCreateUniqueFile(buffer, longFolder.c_str(), sizeof buffer), nullptr);

    char saved[4096];
    ASSERT_TRUE(XGetCurrentDirectory(sizeof saved, saved));
    ASSERT_TRUE(XSetCurrentDirectory(root_.c_str()));
    ASSERT_EQ(XCreateUniqueFile(small, nullptr, sizeof small), small);
    // With a null folder the result is a bare name, "F" and six characters, that holds only while
    // the current folder stays the same.
    EXPECT_EQ(strlen(small), 7U);
    EXPECT_EQ(small[0], 'F');
    EXPECT_TRUE(XFileExists(Path(small).c_str()));
    ASSERT_TRUE(XSetCurrentDirectory(saved));
}

TEST_F(XFilesUnixTest, StreamsPositionTruncateAndLock) {
    Write("s", "0123456789");
    FILE* stream = fopen(Path("s").c_str(), "r+");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(Xfsetpos(stream, 4), 0);
    int64_t position = -1;
    EXPECT_EQ(Xfgetpos(stream, &position), 0);
    EXPECT_EQ(position, 4);
    // Cuts the file at the stream's position, so 4 of the 10 characters remain.
    EXPECT_TRUE(XSetEndOfFile(stream));
    EXPECT_EQ(XGetFileLengthFromName(Path("s").c_str()), 4);

    ASSERT_EQ(XFileStreamLock(stream), 0);
    // Closing another stream on the same file must not drop the lock.
    FILE* extra = fopen(Path("s").c_str(), "r");
    ASSERT_NE(extra, nullptr);
    // A classic POSIX record lock would end here, as closing any descriptor of the file drops the
    // locks of the whole process.
    fclose(extra);
    // Another process cannot take the lock while we hold it.
    const pid_t child = fork();
    if (child == 0) {
        FILE* other = fopen(Path("s").c_str(), "r+");
        // Status 0 needs both a successful open and a refused lock. Calling _exit also keeps the
        // child from flushing its copies of the parent's stream buffers.
        _exit(other != nullptr && XFileStreamLock(other) == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(XFileStreamUnlock(stream), 0);
    fclose(stream);
}

TEST_F(XFilesUnixTest, DiskSpaceAndMounts) {
    int64_t freeMB = -1;
    int64_t totalMB = -1;
    // The file need not exist: its folder is enough to find the file system.
    const int64_t result = XGetDiskFreeSpaceInMB(Path("anything").c_str(), &freeMB, &totalMB);
    EXPECT_EQ(result, freeMB);
    EXPECT_GE(freeMB, 0);
    EXPECT_GE(totalMB, freeMB);
    // Here the folder is missing as well, so the result is -1; both outputs may be null.
    EXPECT_EQ(XGetDiskFreeSpaceInMB("/nonexistent-xfiles/x", nullptr, nullptr), -1);

    XDriveList list = nullptr;
    int count = -1;
    ASSERT_TRUE(XGetLogicalDriveStrings(&list, &count, XDRIVES_ALL));
    ASSERT_GT(count, 0);
    bool hasRoot = false;
    for (int i = 0; i < count; ++i) {
        hasRoot = hasRoot || strcmp(list[i], "/") == 0;
    }
    EXPECT_TRUE(hasRoot);
    // Each successful call hands out a list of its own, so this one is released before the
    // variable is used again.
    XGetLogicalDriveStringsCleanup(list);
    ASSERT_TRUE(XGetLogicalDriveStrings(&list, &count, XDRIVES_FLOPPY));
    EXPECT_EQ(count, 0);
    // A list with no entries still goes through the cleanup call.
    XGetLogicalDriveStringsCleanup(list);
}

}  // namespace
