// The caller lock file on its own: held and visible to the kernel's lock
// list while the object holds it, gone however the holder's scope ends, and
// a name someone else has taken never used or deleted.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "Qorlin/QorlinCommon/CQRLNCallerLock.h"
#include "Qorlin/QorlinCommon/tests/FakeProvider.h"
#include "Qorlin/QorlinCommon/tests/QorlinTestSupport.h"

namespace {

class CQRLNCallerLockTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv(CQRLNCallerLock::kVariable, m_folder.Path().c_str(), 1); }
    void TearDown() override { ::unsetenv(CQRLNCallerLock::kVariable); }
    std::string PathOf(int port) const { return m_folder.Path() + "/ZEL" + std::to_string(port); }

    QorlinTempFolder m_folder;
};

bool Exists(std::string const& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

TEST_F(CQRLNCallerLockTest, AnyWayOutOfTheScopeRemovesTheLockFile) {
    ::umask(077);
    EXPECT_EQ(CQRLNCallerLock::PathFor(4711), PathOf(4711));
    try {
        CQRLNCallerLock lock;
        lock.Lock(4711);
        struct stat status {};
        ASSERT_EQ(::stat(PathOf(4711).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        EXPECT_EQ(FakeProvider::WriteLockHolder(PathOf(4711)), static_cast<long>(::getpid()));
        // Not an exception of the generic family.
        throw std::runtime_error("out");
    } catch (std::runtime_error const&) {
    }
    EXPECT_FALSE(Exists(PathOf(4711)));
    ::umask(022);
}

// The mode is set again only when the umask narrowed it: every umask gives
// 0600, one that leaves 0600 as well as one that takes the owner's bits.
TEST_F(CQRLNCallerLockTest, TheFileIs0600WhateverTheUmask) {
    struct Case {
        mode_t umask;
    } const cases[] = {{0}, {022}, {077}, {0177}, {0277}, {0477}, {0777}};
    int port = 4800;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.umask);
        mode_t const previous = ::umask(c.umask);
        {
            CQRLNCallerLock lock;
            ASSERT_TRUE(lock.Lock(port));
            struct stat status {};
            ASSERT_EQ(::lstat(PathOf(port).c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0600u);
            EXPECT_EQ(FakeProvider::WriteLockHolder(PathOf(port)), static_cast<long>(::getpid()));
        }
        ::umask(previous);
        EXPECT_FALSE(Exists(PathOf(port)));
        ++port;
    }
}

// The removal compares the name with the file made at the lock: a file
// put at the name since then (the lock file moved aside) stays.
TEST_F(CQRLNCallerLockTest, ANameThatNowLeadsToAnotherFileIsNotRemoved) {
    std::string const aside = m_folder.Path() + "/aside";
    {
        CQRLNCallerLock lock;
        ASSERT_TRUE(lock.Lock(4713));
        ASSERT_EQ(::rename(PathOf(4713).c_str(), aside.c_str()), 0);
        int const planted = ::open(PathOf(4713).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_NE(planted, -1);
        ::close(planted);
    }
    EXPECT_TRUE(Exists(PathOf(4713)));
    EXPECT_TRUE(Exists(aside));
}

TEST_F(CQRLNCallerLockTest, AFileSomeoneElseHoldsIsLeftToItsHolder) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t const holder = ::fork();
    if (holder == 0) {
        int const fd = ::open(PathOf(4712).c_str(), O_WRONLY | O_CREAT, 0600);
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        ::fcntl(fd, F_SETLK, &whole);
        (void)!::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    {
        CQRLNCallerLock lock;
        // The name is taken: nothing of it is used.
        EXPECT_FALSE(lock.Lock(4712));
        EXPECT_FALSE(lock.IsHeld());
    }
    EXPECT_TRUE(Exists(PathOf(4712)));
    EXPECT_EQ(FakeProvider::WriteLockHolder(PathOf(4712)), static_cast<long>(holder));
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

}  // namespace
