// File checks, path resolution and lock files, in a private temporary folder.

#include "OSObjects/CQZGOSOExceptions.h"
#include "OSObjects/CQZGOSOUnixCommonUtils.h"
#include "OSObjects/tests/OSOTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

namespace {

using U = CQZGOSOUnixCommonUtils;

class CQZGOSOUnixCommonUtilsFilesTest : public ::testing::Test {
protected:
    std::string Make(std::string const& name, std::string const& bytes, mode_t mode = 0644) {
        std::string path = dir.File(name);
        std::ofstream(path, std::ios::binary) << bytes;
        ::chmod(path.c_str(), mode);
        return path;
    }
    int OpenRead(std::string const& path) {
        int fd = ::open(path.c_str(), O_RDONLY);
        EXPECT_NE(-1, fd) << path;
        opened.push_back(fd);
        return fd;
    }
    void TearDown() override {
        for (int fd : opened)
            ::close(fd);
    }
    mode_t ModeOf(std::string const& path) {
        struct stat s {};
        EXPECT_EQ(0, ::lstat(path.c_str(), &s));
        return s.st_mode & 07777;
    }
    OSOTempDir dir;
    std::vector<int> opened;
};

std::string Elf(char elfClass) {
    return std::string(
               "\x7f"
               "ELF",
               4) +
           std::string(1, elfClass) + std::string(59, '\x01');
}

}  // namespace

TEST_F(CQZGOSOUnixCommonUtilsFilesTest, BitLevelOfElfClassesAndScriptsLeavesOffsetAtZero) {
    struct Case {
        std::string name, bytes;
        int level;
    } cases[] = {
        {"elf64", Elf('\x02'), 64},
        {"elf32", Elf('\x01'), 32},
        {"script", "#!/bin/sh\necho hi\n", 0},
        {"short", "ab", 0},
    };
    for (auto const& c : cases) {
        int fd = OpenRead(Make(c.name, c.bytes));
        ::lseek(fd, 3, SEEK_SET);
        EXPECT_EQ(c.level, U::GetFileBitLevel(fd)) << c.name;
        EXPECT_EQ(0, ::lseek(fd, 0, SEEK_CUR)) << c.name;
    }
    EXPECT_EQ(64, U::GetFileBitLevel(OpenRead("/proc/self/exe")));
}

TEST_F(CQZGOSOUnixCommonUtilsFilesTest, BitLevelRefusesUnknownClassAndEmptyFile) {
    auto e = OSOThrown<UnixCommonUtilsIOException>(
        [&] { U::GetFileBitLevel(OpenRead(Make("bad", Elf('\x00')))); });
    EXPECT_EQ("QZSCU017E", e.GetMessageCode());
    EXPECT_THROW(U::GetFileBitLevel(OpenRead(Make("empty", ""))), UnixCommonUtilsIOEOFException);
}

TEST_F(CQZGOSOUnixCommonUtilsFilesTest, EmptyOrMissing) {
    EXPECT_TRUE(U::IsFileEmptyOrDoesntExist(MuscleString(dir.File("missing").c_str())));
    EXPECT_TRUE(U::IsFileEmptyOrDoesntExist(MuscleString(Make("empty", "").c_str())));
    std::string full = Make("full", "x");
    EXPECT_FALSE(U::IsFileEmptyOrDoesntExist(MuscleString(full.c_str())));
    // A path through a plain file fails with ENOTDIR, which is not "missing".
    auto e = OSOThrown<UnixCommonUtilsIOException>(
        [&] { U::IsFileEmptyOrDoesntExist(MuscleString((full + "/x").c_str())); });
    EXPECT_EQ("QZSCU018E", e.GetMessageCode());
}

TEST_F(CQZGOSOUnixCommonUtilsFilesTest, SetIdBits) {
    int plain = OpenRead(Make("plain", "x", 0755));
    int setuid = OpenRead(Make("setuid", "x", 04755));
    int setgid = OpenRead(Make("setgid", "x", 02755));
    EXPECT_FALSE(U::IsSetUID(plain));
    EXPECT_FALSE(U::IsSetGID(plain));
    EXPECT_TRUE(U::IsSetUID(setuid));
    EXPECT_FALSE(U::IsSetGID(setuid));
    EXPECT_TRUE(U::IsSetGID(setgid));
    int closed = ::dup(plain);
    ::close(closed);
    auto e = OSOThrown<UnixCommonUtilsIOException>([&] { U::IsSetUID(closed); });
    EXPECT_EQ("QZSCU016E", e.GetMessageCode());
}

TEST_F(CQZGOSOUnixCommonUtilsFilesTest, PathFromDirectoryDescriptor) {
    char real[PATH_MAX];
    ASSERT_NE(nullptr, ::realpath(dir.Path().c_str(), real));
    Make("x", "1");
    int dirFd = ::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
    opened.push_back(dirFd);
    char resolved[PATH_MAX] = {};
    EXPECT_EQ(0, U::GetPathFromFD(dirFd, "x", resolved));
    EXPECT_EQ(std::string(real) + "/x", resolved);

    int etc = ::open("/etc", O_RDONLY | O_DIRECTORY);
    opened.push_back(etc);
    EXPECT_EQ(0, U::GetPathFromFD(etc, "passwd", resolved));
    EXPECT_STREQ("/etc/passwd", resolved);

    // An absolute name does not use the descriptor at all.
    EXPECT_EQ(0, U::GetPathFromFD(-7, "/etc/passwd", resolved));
    EXPECT_STREQ("/etc/passwd", resolved);

    auto e = OSOThrown<UnixCommonUtilsFailedToListProc>(
        [&] { U::GetPathFromFD(dirFd, "missing", resolved); });
    EXPECT_EQ("QZSCU091E", e.GetMessageCode());
    e = OSOThrown<UnixCommonUtilsFailedToListProc>([&] { U::GetPathFromFD(-7, "x", resolved); });
    EXPECT_EQ("QZSCU090E", e.GetMessageCode());
}

TEST_F(CQZGOSOUnixCommonUtilsFilesTest, PathFromWorkingDirectory) {
    char previous[PATH_MAX];
    ASSERT_NE(nullptr, ::getcwd(previous, sizeof previous));
    ASSERT_EQ(0, ::chdir(dir.Path().c_str()));
    Make("x", "1");
    char real[PATH_MAX] = {}, resolved[PATH_MAX] = {};
    ::realpath(dir.Path().c_str(), real);
    EXPECT_EQ(0, U::GetPathFromFD(AT_FDCWD, "x", resolved));
    EXPECT_EQ(std::string(real) + "/x", resolved);
    EXPECT_EQ(0, ::chdir(previous));
}

TEST_F(CQZGOSOUnixCommonUtilsFilesTest, CommandPathFollowsLinks) {
    std::string target = Make("tool", "x", 0755);
    std::string link = dir.File("link");
    ASSERT_EQ(0, ::symlink(target.c_str(), link.c_str()));
    char real[PATH_MAX];
    ::realpath(target.c_str(), real);
    EXPECT_STREQ(real, U::ResolveCommandPath(link.c_str()).Cstr());
    auto e = OSOThrown<UnixCommonUtilsInternalException>(
        [&] { U::ResolveCommandPath(dir.File("missing").c_str()); });
    EXPECT_EQ("QZSCU097E", e.GetMessageCode());
}

TEST_F(CQZGOSOUnixCommonUtilsFilesTest, LockIsExclusiveAcrossProcessesAndUnlockRemovesFile) {
    std::string path = dir.File("client.lock");
    char buffer[PATH_MAX];
    std::strcpy(buffer, path.c_str());
    int fd = -1;
    ASSERT_TRUE(U::LockFile(&fd, buffer));
    ASSERT_NE(-1, fd);

    // Another process finds the name taken and leaves it to its holder.
    pid_t child = OSOSpawn([&] {
        char other[PATH_MAX];
        std::strcpy(other, path.c_str());
        int otherFd = 123;
        return !U::LockFile(&otherFd, other) && otherFd == -1 ? 0 : 1;
    });
    EXPECT_EQ(0, OSOWaitExit(child));
    EXPECT_EQ(0, ::access(path.c_str(), F_OK));

    U::UnLockFile(&fd, buffer);
    EXPECT_EQ(-1, fd);
    EXPECT_EQ('\0', buffer[0]);
    EXPECT_NE(0, ::access(path.c_str(), F_OK));
}

TEST_F(CQZGOSOUnixCommonUtilsFilesTest, UnlockLeavesANameThatNowLeadsElsewhere) {
    std::string path = dir.File("moved.lock");
    char buffer[PATH_MAX];
    std::strcpy(buffer, path.c_str());
    int fd = -1;
    ASSERT_TRUE(U::LockFile(&fd, buffer));
    ASSERT_EQ(0, ::rename(path.c_str(), dir.File("aside").c_str()));
    Make("moved.lock", "someone else's", 0644);
    U::UnLockFile(&fd, buffer);
    EXPECT_EQ(-1, fd);
    EXPECT_EQ(0644u, ModeOf(path));
}

TEST_F(CQZGOSOUnixCommonUtilsFilesTest, UnlockWithoutLockChangesNothing) {
    std::string path = Make("kept.lock", "");
    char buffer[PATH_MAX];
    std::strcpy(buffer, path.c_str());
    int fd = -1;
    U::UnLockFile(&fd, buffer);
    EXPECT_EQ(path, buffer);
    EXPECT_EQ(0, ::access(path.c_str(), F_OK));
}

TEST_F(CQZGOSOUnixCommonUtilsFilesTest, LockFileGets0600WhateverUmask) {
    mode_t previous = ::umask(0);
    char buffer[PATH_MAX];
    std::strcpy(buffer, dir.File("wide.lock").c_str());
    int fd = -1;
    ASSERT_TRUE(U::LockFile(&fd, buffer));
    EXPECT_EQ(0600u, ModeOf(dir.File("wide.lock")));
    U::UnLockFile(&fd, buffer);

    ::umask(0777);
    std::strcpy(buffer, dir.File("narrow.lock").c_str());
    ASSERT_TRUE(U::LockFile(&fd, buffer));
    EXPECT_EQ(0600u, ModeOf(dir.File("narrow.lock")));
    U::UnLockFile(&fd, buffer);
    ::umask(previous);
}

// Whatever is planted at the name is never used, followed or changed: the
// name is taken (false, no descriptor), the entry and any link target stay
// as they were, and nothing is created.
TEST_F(CQZGOSOUnixCommonUtilsFilesTest, ATakenNameOfAnyKindIsLeftAsItIs) {
    Make("target", "keep", 0644);
    struct Case {
        char const* name;
        std::function<int(std::string const&)> plant;
        mode_t type;
    } const cases[] = {
        {"another's file",
         [](std::string const& at) {
             std::ofstream(at) << "x";
             return ::chmod(at.c_str(), 0666);
         },
         S_IFREG},
        {"a folder", [](std::string const& at) { return ::mkdir(at.c_str(), 0777); }, S_IFDIR},
        {"a FIFO", [](std::string const& at) { return ::mkfifo(at.c_str(), 0666); }, S_IFIFO},
        {"a link to a file",
         [&](std::string const& at) { return ::symlink(dir.File("target").c_str(), at.c_str()); },
         S_IFLNK},
        {"a link to nothing",
         [&](std::string const& at) { return ::symlink(dir.File("missing").c_str(), at.c_str()); },
         S_IFLNK},
    };
    int index = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const at = dir.File(std::to_string(++index) + ".lock");
        ASSERT_EQ(0, c.plant(at));
        struct stat before {};
        ASSERT_EQ(0, ::lstat(at.c_str(), &before));
        char buffer[PATH_MAX];
        std::strcpy(buffer, at.c_str());
        int fd = 123;
        EXPECT_FALSE(U::LockFile(&fd, buffer));  // a FIFO does not hang it
        EXPECT_EQ(-1, fd);
        struct stat after {};
        ASSERT_EQ(0, ::lstat(at.c_str(), &after));
        EXPECT_EQ(c.type, after.st_mode & S_IFMT);
        EXPECT_EQ(before.st_mode, after.st_mode);
        EXPECT_EQ(before.st_ino, after.st_ino);
        EXPECT_EQ(before.st_size, after.st_size);
        EXPECT_EQ(at, buffer);
    }
    EXPECT_EQ(0644u, ModeOf(dir.File("target")));
    EXPECT_NE(0, ::access(dir.File("missing").c_str(), F_OK));
}

TEST_F(CQZGOSOUnixCommonUtilsFilesTest, ALockFileInAMissingFolderFailsWithItsErrno) {
    char buffer[PATH_MAX];
    std::strcpy(buffer, dir.File("none/x.lock").c_str());
    int fd = 123;
    auto e = OSOThrown<UnixCommonUtilsLockFileFailure>([&] { U::LockFile(&fd, buffer); });
    EXPECT_EQ("QZSCU092E", e.GetMessageCode());
    EXPECT_NE(std::string::npos, e.GetMessage().find(std::to_string(ENOENT)));
    EXPECT_EQ(-1, fd);
}
