// The caller lock file on its own: held and visible to the kernel's lock
// list while the object holds it, gone however the holder's scope ends, and
// a name someone else has taken never used or deleted.

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "OSObjects/CQZGOSOUserLockFolder.h"
#include "Qorlin/QorlinCommon/CQRLNCallerLock.h"
#include "Qorlin/QorlinCommon/tests/FakeProvider.h"
#include "Qorlin/QorlinCommon/tests/QorlinTestSupport.h"

namespace {

class CQRLNCallerLockTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv(CQRLNCallerLock::kVariable, m_folder.Path().c_str(), 1); }
    void TearDown() override { ::unsetenv(CQRLNCallerLock::kVariable); }
    std::string PathOf(int port) const { return m_folder.Path() + "/ZEL" + std::to_string(port); }
    // The daemon's folder (0711) and in it this user's own (0700), as a
    // daemon makes them; the user's folder's path.
    std::string MakeOwnFolder() const {
        std::string const users = m_folder.Path() + "/ZELusers";
        std::string const folder = users + "/" + std::to_string(::geteuid());
        EXPECT_EQ(::mkdir(users.c_str(), 0711), 0);
        EXPECT_EQ(::mkdir(folder.c_str(), 0700), 0);
        return folder;
    }

    QorlinTempFolder m_folder;
};

// The place of the lock `prefix`<port> in the user's folder `folder`: the
// name's sub-folder for the client core's file, the folder itself for
// another prefix's.
std::string OwnPlace(std::string const& folder, char const* prefix, int port) {
    std::string const name = std::string(prefix + 1) + std::to_string(port);
    if (std::string_view(prefix) != CQRLNCallerLock::kPrefix)
        return folder + "/" + name;
    char spread[4];
    CQZGOSOUserLockFolder::SpreadFolder(name, spread);
    return folder + "/" + spread + "/" + name;
}
std::string OwnPlace(std::string const& folder, int port) {
    return OwnPlace(folder, CQRLNCallerLock::kPrefix, port);
}

// Whether a thread's own lock file is at `path` (this process's, or
// another's where `anyProcess`).
bool IsThreadFile(std::filesystem::path const& path, bool anyProcess = false) {
    std::string const name = path.filename().string();
    std::string const own = "K" + std::to_string(::getpid()) + ".";
    return anyProcess ? name.rfind('K', 0) == 0 : name.rfind(own, 0) == 0;
}

// Whether `folder` and its sub-folders hold nothing but folders and this
// process's (or where `anyProcess`, any process's) threads' own lock files.
bool NoFileIn(std::string const& folder, bool anyProcess = false) {
    for (auto const& entry : std::filesystem::recursive_directory_iterator(folder))
        if (!entry.is_directory() && !IsThreadFile(entry.path(), anyProcess))
            return false;
    return true;
}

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

// Where the lock goes for each way the first name can be taken and each
// state of the process's own folder in the daemon's users' folder: the
// second place only for a name another user took, and only in a folder of
// the process's own uid that nobody else can write (as lstat sees it).
// The client core's file ("ZEL") goes to the process's own folder first
// wherever that is usable (the shared folder is then no client's of this
// user), and to the shared folder where it is not; another prefix's
// ("RUX") goes to the shared folder first and to its own folder only where
// another user took the shared name. In its own folder the client core's
// file goes to the name's sub-folder, made where it is not there, and to the
// folder itself only where the sub-folder cannot be (a file at its name);
// a name taken in the sub-folder leaves the own folder. A name taken at
// every place it may go is never used.
TEST_F(CQRLNCallerLockTest, TheClientCoresFileGoesToItsOwnFolderFirstOthersOnlyPastAnotherUser) {
    constexpr uid_t kOther = 12345;
    uid_t const self = ::geteuid();
    enum class First { Free, OwnFile, OthersFile, OthersFifo, OthersLink };
    // The own folder usable in itself, but in a daemon's folder that is
    // another user's, writable by others, or a link.
    enum class Own {
        Missing,
        Usable,
        GroupWritable,
        OthersFolder,
        LinkToUsable,
        NameTaken,
        SpreadBlocked,
        InOthersRoot,
        InWritableRoot,
        InLinkedRoot
    };
    // Second: the own folder's place (OwnPlace); Folder: the own folder
    // itself.
    enum class Held { First, Second, Folder, None };
    struct Case {
        First first;
        Own own;
        Held zel;  // the client core's
        Held rux;  // the privileged-command client's
    } const cases[] = {
        {First::Free, Own::Usable, Held::Second, Held::First},
        {First::Free, Own::Missing, Held::First, Held::First},
        {First::Free, Own::GroupWritable, Held::First, Held::First},
        {First::Free, Own::OthersFolder, Held::First, Held::First},
        {First::Free, Own::LinkToUsable, Held::First, Held::First},
        {First::Free, Own::NameTaken, Held::First, Held::First},
        {First::Free, Own::SpreadBlocked, Held::Folder, Held::First},
        {First::OthersFile, Own::SpreadBlocked, Held::Folder, Held::Second},
        {First::Free, Own::InOthersRoot, Held::First, Held::First},
        {First::Free, Own::InWritableRoot, Held::First, Held::First},
        {First::Free, Own::InLinkedRoot, Held::First, Held::First},
        {First::OthersFile, Own::InOthersRoot, Held::None, Held::None},
        {First::OthersFile, Own::Usable, Held::Second, Held::Second},
        {First::OthersFifo, Own::Usable, Held::Second, Held::Second},
        {First::OthersLink, Own::Usable, Held::Second, Held::Second},
        {First::OwnFile, Own::Usable, Held::Second, Held::None},
        {First::OwnFile, Own::Missing, Held::None, Held::None},
        {First::OthersFile, Own::Missing, Held::None, Held::None},
        {First::OthersFile, Own::GroupWritable, Held::None, Held::None},
        {First::OthersFile, Own::OthersFolder, Held::None, Held::None},
        {First::OthersFile, Own::LinkToUsable, Held::None, Held::None},
        {First::OthersFile, Own::NameTaken, Held::None, Held::None},
    };
    std::string const users = m_folder.Path() + "/ZELusers";
    std::string const folder = users + "/" + std::to_string(self);
    std::string const usable = m_folder.Path() + "/usable";
    std::string const realUsers = m_folder.Path() + "/users";
    ASSERT_EQ(::mkdir(users.c_str(), 0711), 0);
    ASSERT_EQ(::mkdir(usable.c_str(), 0700), 0);
    int port = 4900;
    for (char const* prefix : {CQRLNCallerLock::kPrefix, "/RUX"})
        for (Case const& c : cases) {
            SCOPED_TRACE(std::string(prefix) + " " + std::to_string(port));
            Held const expected = prefix == CQRLNCallerLock::kPrefix ? c.zel : c.rux;
            std::string const first = m_folder.Path() + prefix + std::to_string(port);
            std::string const second = OwnPlace(folder, prefix, port);
            std::string const plain = folder + prefix + std::to_string(port);
            switch (c.first) {
                case First::Free:
                    break;
                case First::OwnFile:
                case First::OthersFile:
                    ::close(::open(first.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
                    break;
                case First::OthersFifo:
                    ASSERT_EQ(::mkfifo(first.c_str(), 0644), 0);
                    break;
                case First::OthersLink:
                    ASSERT_EQ(::symlink("/etc/passwd", first.c_str()), 0);
                    break;
            }
            if (c.first != First::Free && c.first != First::OwnFile) {
                ASSERT_EQ(::lchown(first.c_str(), kOther, kOther), 0);
            }
            switch (c.own) {
                case Own::Missing:
                    break;
                case Own::Usable:
                case Own::NameTaken:
                case Own::SpreadBlocked:
                case Own::GroupWritable:
                case Own::OthersFolder:
                case Own::InOthersRoot:
                case Own::InWritableRoot:
                case Own::InLinkedRoot:
                    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
                    break;
                case Own::LinkToUsable:
                    ASSERT_EQ(::symlink(usable.c_str(), folder.c_str()), 0);
                    break;
            }
            if (c.own == Own::GroupWritable) {
                ASSERT_EQ(::chmod(folder.c_str(), 0770), 0);
            }
            if (c.own == Own::OthersFolder) {
                ASSERT_EQ(::chown(folder.c_str(), kOther, kOther), 0);
            }
            if (c.own == Own::NameTaken) {
                std::filesystem::create_directories(std::filesystem::path(second).parent_path());
                ::close(::open(second.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
            }
            // A file at the name's sub-folder: the user's folder itself.
            if (c.own == Own::SpreadBlocked && second != plain)
                ::close(::open(std::filesystem::path(second).parent_path().c_str(),
                               O_WRONLY | O_CREAT | O_EXCL, 0600));
            if (c.own == Own::InOthersRoot) {
                ASSERT_EQ(::chown(users.c_str(), kOther, kOther), 0);
            }
            if (c.own == Own::InWritableRoot) {
                ASSERT_EQ(::chmod(users.c_str(), 0733), 0);
            }
            if (c.own == Own::InLinkedRoot) {
                ASSERT_EQ(::rename(users.c_str(), realUsers.c_str()), 0);
                ASSERT_EQ(::symlink(realUsers.c_str(), users.c_str()), 0);
            }
            {
                CQRLNCallerLock lock(prefix);
                EXPECT_EQ(lock.Lock(port), expected != Held::None);
                EXPECT_EQ(lock.IsHeld(), expected != Held::None);
                std::string const held = expected == Held::First    ? first
                                         : expected == Held::Folder ? plain
                                                                    : second;
                if (expected != Held::None) {
                    EXPECT_EQ(lock.GetPath(), held);
                    EXPECT_EQ(FakeProvider::WriteLockHolder(held), static_cast<long>(::getpid()));
                }
            }
            // The lock's own file is gone; every planted entry stays as it was.
            EXPECT_EQ(Exists(first), c.first != First::Free);
            EXPECT_EQ(Exists(second), c.own == Own::NameTaken);
            EXPECT_EQ(Exists(usable + prefix + std::to_string(port)), false);
            if (c.own == Own::InLinkedRoot) {
                ASSERT_EQ(::unlink(users.c_str()), 0);
                ASSERT_EQ(::rename(realUsers.c_str(), users.c_str()), 0);
            }
            ASSERT_EQ(::chown(users.c_str(), self, self), 0);
            ASSERT_EQ(::chmod(users.c_str(), 0711), 0);
            std::filesystem::remove_all(folder);
            ::unlink(folder.c_str());
            ++port;
        }
}

// The descriptor of the user's own folder that the process keeps from one
// request to the next ("" where it keeps none).
int KeptFolderDescriptor(std::string const& folder) {
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code failed;
        if (std::filesystem::read_symlink(entry.path(), failed) == folder)
            return std::atoi(entry.path().filename().c_str());
    }
    return -1;
}

// The user's own folder is kept open from one request to the next, and
// used only while it is still that folder and still usable: the number of
// its descriptor closed by the application and given to another folder, the
// folder made writable by its group or given to another user, or removed
// and made again (a cleaner of the lock folder, then the daemon) are each
// seen at the next request, which never makes its file anywhere but in the
// user's folder as it stands or the shared place. A file put at the lock
// file's name in the kept folder is left there.
TEST_F(CQRLNCallerLockTest, AKeptOwnFolderIsUsedOnlyWhileItIsStillTheUsersFolder) {
    constexpr uid_t kOther = 12345;
    uid_t const self = ::geteuid();
    enum class Change { None, NumberReused, GroupWritable, OthersFolder, MadeAgain, NameReplaced };
    enum class Held { Second, First };
    struct Case {
        Change change;
        Held held;
    } const cases[] = {
        {Change::None, Held::Second},         {Change::NumberReused, Held::Second},
        {Change::GroupWritable, Held::First}, {Change::OthersFolder, Held::First},
        {Change::MadeAgain, Held::Second},    {Change::NameReplaced, Held::Second},
    };
    std::string const users = m_folder.Path() + "/ZELusers";
    std::string const folder = users + "/" + std::to_string(self);
    std::string const decoy = m_folder.Path() + "/decoy";
    ASSERT_EQ(::mkdir(users.c_str(), 0711), 0);
    ASSERT_EQ(::mkdir(decoy.c_str(), 0700), 0);
    int port = 5100;
    for (Case const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.change));
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        std::string const second = OwnPlace(folder, port + 1);
        std::string const aside = m_folder.Path() + "/aside";
        {
            CQRLNCallerLock lock;
            ASSERT_TRUE(lock.Lock(port));
            EXPECT_EQ(lock.GetPath(), OwnPlace(folder, port));
            if (c.change == Change::NameReplaced) {
                ASSERT_EQ(::rename(lock.GetPath(), aside.c_str()), 0);
                ::close(::open(lock.GetPath(), O_WRONLY | O_CREAT | O_EXCL, 0600));
            }
        }
        if (c.change == Change::NameReplaced) {
            // The removal looks at the name in the kept folder: another file
            // there stays.
            EXPECT_TRUE(Exists(OwnPlace(folder, port)));
            EXPECT_EQ(::unlink(aside.c_str()), 0);
        }
        int const kept = KeptFolderDescriptor(folder);
        ASSERT_NE(kept, -1);
        switch (c.change) {
            case Change::None:
            case Change::NameReplaced:
                break;
            case Change::NumberReused: {
                int const other = ::open(decoy.c_str(), O_RDONLY | O_DIRECTORY);
                ASSERT_NE(other, -1);
                ASSERT_EQ(::dup2(other, kept), kept);
                ::close(other);
                break;
            }
            case Change::GroupWritable:
                ASSERT_EQ(::chmod(folder.c_str(), 0770), 0);
                break;
            case Change::OthersFolder:
                ASSERT_EQ(::chown(folder.c_str(), kOther, kOther), 0);
                break;
            case Change::MadeAgain:
                std::filesystem::remove_all(folder);
                ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
                break;
        }
        {
            CQRLNCallerLock lock;
            ASSERT_TRUE(lock.Lock(port + 1));
            EXPECT_EQ(lock.GetPath(), c.held == Held::Second ? second : PathOf(port + 1));
            EXPECT_EQ(FakeProvider::WriteLockHolder(lock.GetPath()), static_cast<long>(::getpid()));
            EXPECT_FALSE(Exists(decoy + "/ZEL" + std::to_string(port + 1)));
        }
        EXPECT_FALSE(Exists(second));
        EXPECT_FALSE(Exists(PathOf(port + 1)));
        if (c.change == Change::NumberReused)
            ::close(kept);
        std::filesystem::remove_all(folder);
        port += 2;
    }
}

// The client core's files are spread to sub-folders of the user's folder,
// made (0700, the user's) at the first file of each: one found gone under
// the kept folder (removed by the user, or a file of the user's put in its
// place and taken away) is made again at the next file of the same
// sub-folder, which is held there.
TEST_F(CQRLNCallerLockTest, ASubFolderFoundGoneIsMadeAgain) {
    uid_t const self = ::geteuid();
    std::string const folder = MakeOwnFolder();
    // Ports whose files share a sub-folder.
    int const first = 7000;
    std::string const sub = std::filesystem::path(OwnPlace(folder, first)).parent_path();
    std::vector<int> same;
    for (int port = first + 1; same.size() < 4; ++port)
        if (std::filesystem::path(OwnPlace(folder, port)).parent_path() == sub)
            same.push_back(port);
    for (int const port : {first, same[0], same[1], same[2]}) {
        SCOPED_TRACE(port);
        {
            CQRLNCallerLock lock;
            ASSERT_TRUE(lock.Lock(port));
            EXPECT_EQ(lock.GetPath(), OwnPlace(folder, port));
            EXPECT_EQ(FakeProvider::WriteLockHolder(lock.GetPath()), static_cast<long>(::getpid()));
        }
        struct stat status {};
        ASSERT_EQ(::lstat(sub.c_str(), &status), 0);
        EXPECT_TRUE(S_ISDIR(status.st_mode));
        EXPECT_EQ(status.st_mode & 07777, 0700u);
        EXPECT_EQ(status.st_uid, self);
        EXPECT_TRUE(NoFileIn(folder));
        ASSERT_EQ(::rmdir(sub.c_str()), 0);
        if (port == same[0]) {
            // A file in its place first, taken away after one request.
            ASSERT_EQ(::close(::open(sub.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600)), 0);
            CQRLNCallerLock lock;
            ASSERT_TRUE(lock.Lock(same[3]));
            EXPECT_EQ(lock.GetPath(), folder + "/ZEL" + std::to_string(same[3]));
        }
        ::unlink(sub.c_str());
    }
}

// The thread files of `folder` (this process's, or every process's).
std::vector<std::filesystem::path> ThreadFiles(std::string const& folder, bool anyProcess) {
    std::vector<std::filesystem::path> found;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        if (IsThreadFile(entry.path(), anyProcess))
            found.push_back(entry.path());
    return found;
}

// This process's descriptors on the file at `path`.
int DescriptorsOn(std::filesystem::path const& path) {
    int count = 0;
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code failed;
        count += std::filesystem::read_symlink(entry.path(), failed) == path ? 1 : 0;
    }
    return count;
}

unsigned long Inode(std::string const& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// A thread's first request makes its file at the request's name; from its
// second on, the name is a link to one lock file of the thread's own,
// write-locked by the process, with one descriptor, gone when the thread
// ends. A forked child neither uses nor removes its parent's file: its
// lock is the child's. A thread file of a process that is gone (no lock on
// it: killed, or ended by _exit) is removed by the next process's first
// thread file; one held stays.
TEST_F(CQRLNCallerLockTest, AThreadKeepsOneLockFileFromItsSecondRequestUntilItEnds) {
    std::string const folder = MakeOwnFolder();
    std::string const left = folder + "/K999999.1.0";
    ASSERT_EQ(::close(::open(left.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600)), 0);
    // A child that asks `requests` times and ends by _exit (no thread's end).
    auto child = [](int first, int requests, unsigned long parents) {
        pid_t const pid = ::fork();
        if (pid == 0) {
            int failures = 0;
            for (int port = first; port < first + requests; ++port) {
                CQRLNCallerLock lock;
                if (!lock.Lock(port) || Inode(lock.GetPath()) == parents ||
                    FakeProvider::WriteLockHolder(lock.GetPath()) != ::getpid())
                    ++failures;
            }
            ::_exit(failures);
        }
        int status = 0;
        return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    std::thread([&] {
        unsigned long kept = 0;
        for (int port = 8000; port < 8010; ++port) {
            SCOPED_TRACE(port);
            {
                CQRLNCallerLock lock;
                ASSERT_TRUE(lock.Lock(port));
                EXPECT_EQ(lock.GetPath(), OwnPlace(folder, port));
                EXPECT_EQ(FakeProvider::WriteLockHolder(lock.GetPath()),
                          static_cast<long>(::getpid()));
                std::vector<std::filesystem::path> const files = ThreadFiles(folder, false);
                if (port == 8000) {
                    EXPECT_TRUE(files.empty());
                    continue;
                }
                ASSERT_EQ(files.size(), 1u);
                if (kept == 0)
                    kept = Inode(files[0]);
                EXPECT_EQ(Inode(files[0]), kept);
                EXPECT_EQ(Inode(lock.GetPath()), kept);
                EXPECT_EQ(DescriptorsOn(files[0]), 1);
            }
            EXPECT_FALSE(Exists(OwnPlace(folder, port)));
        }
        std::vector<std::filesystem::path> const files = ThreadFiles(folder, false);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_TRUE(child(8100, 3, kept));
        // The leftover of a process that is gone went with the first thread
        // file of a process: this one's, or the child's where this process
        // made one before this test.
        EXPECT_FALSE(Exists(left));
        // The child's own stays, held by nobody; the parent's stays, held.
        std::vector<std::filesystem::path> const all = ThreadFiles(folder, true);
        ASSERT_EQ(all.size(), 2u);
        for (std::filesystem::path const& file : all)
            EXPECT_EQ(FakeProvider::WriteLockHolder(file),
                      file == files[0] ? static_cast<long>(::getpid()) : -1L)
                << file;
        // Another child's first thread file removes the first child's, not
        // the parent's.
        EXPECT_TRUE(child(8150, 2, kept));
        std::vector<std::filesystem::path> const after = ThreadFiles(folder, true);
        EXPECT_EQ(after.size(), 2u);
        EXPECT_NE(std::find(after.begin(), after.end(), files[0]), after.end());
        for (std::filesystem::path const& file : all) {
            if (file != files[0]) {
                EXPECT_FALSE(Exists(file));
            }
        }
        CQRLNCallerLock lock;
        ASSERT_TRUE(lock.Lock(8200));
        EXPECT_EQ(Inode(lock.GetPath()), kept);
    }).join();
    // The thread's went with it; the second child's stays until a sweep.
    EXPECT_TRUE(ThreadFiles(folder, false).empty());
    EXPECT_EQ(ThreadFiles(folder, true).size(), 1u);
    EXPECT_TRUE(NoFileIn(folder, true));
}

// A process whose effective uid changes makes its files in the folder of
// the uid it has at the request (the daemon looks in the folder of the
// connection's uid), not in the one it kept for the uid before: from a
// folder of root's to a user's (whose process may not write there), and
// from a user's back to root's (who may write in any folder, but whose file
// would be root's in the user's folder).
TEST_F(CQRLNCallerLockTest, AProcessWhoseUidChangedMakesItsFileInTheFolderOfItsUidNow) {
    constexpr uid_t kUser = 12346;
    ASSERT_EQ(::geteuid(), 0u) << "needs root";
    // The user reaches the daemon's folder through the lock folder.
    ASSERT_EQ(::chmod(m_folder.Path().c_str(), 0711), 0);
    std::string const users = m_folder.Path() + "/ZELusers";
    ASSERT_EQ(::mkdir(users.c_str(), 0711), 0);
    std::string const folders[] = {users + "/0", users + "/" + std::to_string(kUser)};
    for (std::string const& folder : folders)
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chown(folders[1].c_str(), kUser, kUser), 0);
    struct Case {
        uid_t first;
        uid_t then;
        std::string const& folder;  // the second request's
    } const cases[] = {{0, kUser, folders[1]}, {kUser, 0, folders[0]}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.first);
        // In a child of its own: the uid changes are the whole process's.
        pid_t const child = ::fork();
        if (child == 0) {
            int failures = 0;
            auto held = [&](uid_t uid, int port, std::string const& folder) {
                if (::seteuid(0) != 0 || ::seteuid(uid) != 0)
                    return ++failures, void();
                CQRLNCallerLock lock;
                std::string const expected = OwnPlace(folder, port);
                struct stat status {};
                if (!lock.Lock(port) || expected != lock.GetPath() ||
                    ::lstat(expected.c_str(), &status) != 0 || status.st_uid != uid)
                    ++failures;
            };
            try {
                held(c.first, 5200, c.first == 0 ? folders[0] : folders[1]);
                held(c.then, 5201, c.folder);
                held(c.then, 5202, c.folder);
            } catch (...) {
                ::_exit(100);
            }
            ::_exit(failures);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // The child's threads' files stay (it ends with _exit).
        for (std::string const& folder : folders)
            EXPECT_TRUE(NoFileIn(folder, true)) << folder;
    }
}

// A request's look at the kept folder (its fstat), held, holds no other
// thread's request: the look runs outside the lock the threads share.
TEST_F(CQRLNCallerLockTest, ALookAtTheKeptFolderHeldHoldsNoOtherThreadsLock) {
    std::string const folder = MakeOwnFolder();
    {
        CQRLNCallerLock first;
        ASSERT_TRUE(first.Lock(6000));
    }
    std::atomic<int> failed{0};
    auto const lockAt = [&failed](int port) {
        return [&failed, port] {
            CQRLNCallerLock lock;
            if (!lock.Lock(port))
                ++failed;
        };
    };
    QorlinHeldRace const race =
        QorlinOtherEndsWhileHeld({SYS_fstat, SYS_newfstatat}, lockAt(6002), lockAt(6003));
    ASSERT_TRUE(race.filtered) << "no seccomp filter";
    EXPECT_TRUE(race.called) << "the request looked at nothing";
    EXPECT_TRUE(race.otherEndedWhileHeld) << "the other thread's request waited for the held one";
    EXPECT_EQ(failed, 0) << "a lock was not taken";
    EXPECT_TRUE(NoFileIn(folder));
}

// Threads share the kept folder while it is dropped and taken again under
// them (the folder made group-writable and given back its mode, over and
// over): a folder dropped while requests have their files in it stays open
// until the last of them has removed its file, and is closed then. So every
// file is removed and no descriptor is left over.
TEST_F(CQRLNCallerLockTest, AKeptFolderDroppedUnderRunningRequestsIsClosedByTheLastOfThem) {
    constexpr int kThreads = 4;
    constexpr int kLocks = 300;
    std::string const users = m_folder.Path() + "/ZELusers";
    std::string const folder = MakeOwnFolder();
    {
        CQRLNCallerLock first;
        ASSERT_TRUE(first.Lock(6000));
    }
    int const before = QorlinOpenDescriptors();
    std::atomic<int> running{kThreads};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLocks; ++i) {
                CQRLNCallerLock lock;
                if (!lock.Lock(10000 + t * kLocks + i))
                    ++failures;
            }
            --running;
        });
    while (running.load() > 0) {
        ASSERT_EQ(::chmod(folder.c_str(), 0770), 0);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(NoFileIn(folder));
    for (auto const& entry : std::filesystem::directory_iterator(m_folder.Path()))
        EXPECT_EQ(entry.path(), users);
    {
        CQRLNCallerLock last;
        ASSERT_TRUE(last.Lock(6001));
        EXPECT_EQ(last.GetPath(), OwnPlace(folder, 6001));
    }
    EXPECT_EQ(QorlinOpenDescriptors(), before);
}

}  // namespace
