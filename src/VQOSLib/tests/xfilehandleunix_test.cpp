/*
 * Checks file handles on real files in a temporary folder: opening, reading, writing, seeking and
 * locking. A lock has two layers, a mutex between threads of this process and a record lock
 * between processes, so the lock tests bring in a second thread with a handle of its own and
 * forked children. The fixture remembers the child that holds a lock and kills it if a test ends
 * early.
 */
#include "VQOSLib/xfilehandleunix.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "VQOSLib/xfilesunix.h"
#include "xobjectstestroot.h"
#include "xtempfolder.h"

namespace {

class XFileHandleUnixTest : public ::testing::Test {
protected:
    void SetUp() override {
        XObjectsTestRoot();  // the lock mutexes live under a private object folder
        ASSERT_TRUE(folder_.ok());
    }
    void TearDown() override {
        // The test for a positive id matters: kill with -1 would signal every process this user
        // may signal.
        if (holder_ > 0) {
            kill(holder_, SIGKILL);
            waitpid(holder_, nullptr, 0);
        }
    }
    std::string Path(const std::string& name) const { return folder_ / name; }

    // A child process that holds a record lock on the file until killed.
    void HoldLockInAnotherProcess(const std::string& path) {
        // The pipe makes the parent wait until the child has tried the lock; without it the test
        // could run ahead of the child.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        holder_ = fork();
        if (holder_ == 0) {
            const int fd = open(path.c_str(), O_RDWR);
            struct flock lock {};
            // l_start and l_len stay 0, which locks the whole file however far it grows.
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            const bool locked = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0;
            (void)!write(ready[1], locked ? "L" : "F", 1);
            // The child has to stay alive, as a record lock ends with the process that holds it.
            pause();
            _exit(0);
        }
        // With the parent's write end closed, a child that dies without an answer makes the read
        // return 0 instead of blocking for good.
        close(ready[1]);
        char answer = 0;
        ASSERT_EQ(read(ready[0], &answer, 1), 1);
        close(ready[0]);
        ASSERT_EQ(answer, 'L');
    }
    void ReleaseOtherProcess() {
        kill(holder_, SIGKILL);
        // Once the child is reaped its lock is gone, so a caller can go on to take it. The -1
        // below keeps TearDown from killing the same id again.
        waitpid(holder_, nullptr, 0);
        holder_ = -1;
    }

    XTempFolder folder_{"xfilehandle"};
    pid_t holder_ = -1;
};

TEST_F(XFileHandleUnixTest, OpenReadWriteSeekAndSize) {
    EXPECT_EQ(XFileOpen(Path("none").c_str(), XFILE_READ), nullptr);
    XFILEHANDLE handle = XFileOpen(Path("f").c_str(), XFILE_WRITE | XFILE_CREATE);
    ASSERT_NE(handle, nullptr);
    struct stat status;
    ASSERT_EQ(stat(Path("f").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700U);
    // The identity is the inode and device numbers in decimal, each narrowed to a signed 32-bit
    // value and joined without a separator: inode 12 on device 5 gives "125".
    const std::string expectedIdentity = std::to_string(static_cast<int32_t>(status.st_ino)) +
                                         std::to_string(static_cast<int32_t>(status.st_dev));
    EXPECT_STREQ(handle->identity, expectedIdentity.c_str());
    EXPECT_EQ(XFileWrite(handle, "hello world", 11), 11U);
    int64_t size = 0;
    EXPECT_TRUE(XFileGetSize(handle, &size));
    EXPECT_EQ(size, 11);
    EXPECT_TRUE(XFileIsEof(handle));
    int64_t position = -1;
    // Five back from the end of 11 bytes is offset 6, where "world" starts; the read then returns
    // the 5 bytes left, not the 16 asked for.
    EXPECT_TRUE(XFileSetPointer(handle, -5, &position, XFILE_END));
    EXPECT_EQ(position, 6);
    char buffer[16] = {};
    EXPECT_EQ(XFileRead(handle, buffer, sizeof buffer), 5U);
    EXPECT_STREQ(buffer, "world");
    EXPECT_TRUE(XFileSetPointer(handle, 5, nullptr, XFILE_BEGIN));
    EXPECT_TRUE(XFileSetPointer(handle, -1, &position, XFILE_CURRENT));
    EXPECT_EQ(position, 4);
    // Cuts the file at the current position, 5 - 1 = 4, which the length read by name confirms.
    EXPECT_TRUE(XFileSetEnd(handle));
    EXPECT_EQ(XGetFileLengthFromName(Path("f").c_str()), 4);
    EXPECT_FALSE(XFileSetPointer(handle, -100, nullptr, XFILE_BEGIN));
    EXPECT_TRUE(XFileClose(handle));

    // Neither read nor write: read-only.
    handle = XFileOpen(Path("f").c_str(), 0);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(XFileWrite(handle, "x", 1), 0U);
    EXPECT_EQ(XFileRead(handle, buffer, sizeof buffer), 4U);
    EXPECT_EQ(XFileRead(handle, buffer, sizeof buffer), 0U);
    EXPECT_TRUE(XFileClose(handle));
}

TEST_F(XFileHandleUnixTest, DeleteOnOpenGivesAWorkingNamelessFile) {
    XFILEHANDLE handle =
        XFileOpen(Path("gone").c_str(), XFILE_READ | XFILE_CREATE | XFILE_DELETE_ON_OPEN);
    ASSERT_NE(handle, nullptr);
    EXPECT_FALSE(XFileExists(Path("gone").c_str()));
    // The handle takes writes although XFILE_READ is the only access flag given; only an open with
    // neither access flag is read-only in the test above.
    EXPECT_EQ(XFileWrite(handle, "abc", 3), 3U);
    ASSERT_TRUE(XFileSetPointer(handle, 0, nullptr, XFILE_BEGIN));
    char buffer[4] = {};
    EXPECT_EQ(XFileRead(handle, buffer, 3), 3U);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_TRUE(XFileClose(handle));
}

TEST_F(XFileHandleUnixTest, NeverKeepsDescriptorZero) {
    const int savedStdin = dup(0);
    ASSERT_GE(savedStdin, 0);
    // Open returns the lowest free descriptor, so with 0 closed the next file would get it.
    close(0);
    XFILEHANDLE handle = XFileOpen(Path("z").c_str(), XFILE_WRITE | XFILE_CREATE);
    const int fd = handle != nullptr ? handle->fd : -1;
    const bool zeroFree = fcntl(0, F_GETFD) == -1;
    // Standard input is put back before the assertions, since a failing ASSERT leaves the test at
    // once.
    dup2(savedStdin, 0);
    close(savedStdin);
    ASSERT_NE(handle, nullptr);
    EXPECT_GT(fd, 0);
    EXPECT_TRUE(zeroFree);
    EXPECT_TRUE(XFileClose(handle));
}

TEST_F(XFileHandleUnixTest, LockTimesOutAgainstAnotherProcessAndFreesTheMutex) {
    XFILEHANDLE handle = XFileOpen(Path("l").c_str(), XFILE_WRITE | XFILE_CREATE);
    ASSERT_NE(handle, nullptr);
    HoldLockInAnotherProcess(Path("l"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(XLockFile(handle, XFILE_LOCK_EXCLUSIVE, 100));
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the call kept trying for its whole 100 ms instead of giving up at
    // the first refusal.
    EXPECT_GE(waited, std::chrono::milliseconds(100));
    // Not until the other process lets go (20 s: a margin a loaded machine keeps).
    EXPECT_LT(waited, std::chrono::seconds(20));
    ReleaseOtherProcess();

    // The mutex was given back: another thread, with its own handle on the
    // same file, gets the lock at once.
    bool otherLocked = false;
    std::thread([&] {
        XFILEHANDLE other = XFileOpen(Path("l").c_str(), XFILE_WRITE);
        // A failed ASSERT leaves only the lambda; otherLocked then stays false and the check after
        // join still fails the test.
        ASSERT_NE(other, nullptr);
        otherLocked = XLockFile(other, XFILE_LOCK_EXCLUSIVE, 500);
        if (otherLocked) {
            EXPECT_TRUE(XUnlockFile(other));
        }
        EXPECT_TRUE(XFileClose(other));
    }).join();
    EXPECT_TRUE(otherLocked);
    EXPECT_FALSE(XLockFile(handle, 2, 100));  // only exclusive locks
    EXPECT_FALSE(XUnlockFile(handle));        // holds no lock
    EXPECT_TRUE(XFileClose(handle));
}

TEST_F(XFileHandleUnixTest, LockSerialisesThreadsOfThisProcess) {
    XFILEHANDLE first = XFileOpen(Path("t").c_str(), XFILE_WRITE | XFILE_CREATE);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(XLockFile(first, XFILE_LOCK_EXCLUSIVE, -1));
    // Record locks do not tell threads of one process apart; the mutex does.
    bool secondLocked = true;
    std::thread([&] {
        XFILEHANDLE second = XFileOpen(Path("t").c_str(), XFILE_WRITE);
        ASSERT_NE(second, nullptr);
        secondLocked = XLockFile(second, XFILE_LOCK_EXCLUSIVE, 100);
        // Under POSIX rules, closing any descriptor of a file drops the record locks the process
        // holds on it. The child below runs after this close, so it also shows that the first
        // handle's lock survived.
        EXPECT_TRUE(XFileClose(second));
    }).join();
    EXPECT_FALSE(secondLocked);
    // Other processes are kept out by the record lock.
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(Path("t").c_str(), O_RDWR);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        // Exits with 0 only if the file opened and the lock was refused, so a failed open does not
        // pass for a held lock. Calling _exit keeps the child from running the parent's test
        // cleanup.
        _exit(fd >= 0 && fcntl(fd, F_SETLK, &lock) == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(XUnlockFile(first));
    EXPECT_TRUE(XFileClose(first));
}

}  // namespace
