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
    U::LockFile(&fd, buffer);
    ASSERT_NE(-1, fd);

    pid_t child = OSOSpawn([&] {
        char other[PATH_MAX];
        std::strcpy(other, path.c_str());
        int otherFd = -1;
        try {
            U::LockFile(&otherFd, other);
        } catch (UnixCommonUtilsLockFileFailure const& e) {
            return e.GetMessageCode() == "QZSCU093E" && otherFd != -1 ? 0 : 2;
        }
        return 1;  // the second process got the lock too
    });
    EXPECT_EQ(0, OSOWaitExit(child));

    U::UnLockFile(&fd, buffer);
    EXPECT_EQ(-1, fd);
    EXPECT_EQ('\0', buffer[0]);
    EXPECT_NE(0, ::access(path.c_str(), F_OK));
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

TEST_F(CQZGOSOUnixCommonUtilsFilesTest, LockFileGets0600WhateverUmaskAndFormerMode) {
    mode_t previous = ::umask(0);
    std::string path = Make("wide.lock", "", 0666);
    char buffer[PATH_MAX];
    std::strcpy(buffer, path.c_str());
    int fd = -1;
    U::LockFile(&fd, buffer);
    EXPECT_EQ(0600u, ModeOf(path));
    U::UnLockFile(&fd, buffer);

    ::umask(0777);
    std::strcpy(buffer, dir.File("narrow.lock").c_str());
    U::LockFile(&fd, buffer);
    EXPECT_EQ(0600u, ModeOf(dir.File("narrow.lock")));
    U::UnLockFile(&fd, buffer);
    ::umask(previous);
}

TEST_F(CQZGOSOUnixCommonUtilsFilesTest, LockFileRefusesSymbolicLinkAndLeavesTargetAlone) {
    struct Case {
        char const* name;
        bool targetExists;
    } cases[] = {{"to-missing", false}, {"to-existing", true}};
    for (auto const& c : cases) {
        std::string target = dir.File(std::string(c.name) + ".target");
        if (c.targetExists)
            Make(std::string(c.name) + ".target", "keep", 0644);
        std::string link = dir.File(std::string(c.name) + ".lock");
        ASSERT_EQ(0, ::symlink(target.c_str(), link.c_str()));
        char buffer[PATH_MAX];
        std::strcpy(buffer, link.c_str());
        int fd = 123;
        auto e = OSOThrown<UnixCommonUtilsLockFileFailure>([&] { U::LockFile(&fd, buffer); });
        EXPECT_EQ("QZSCU092E", e.GetMessageCode()) << c.name;
        EXPECT_NE(std::string::npos, e.GetMessage().find(std::to_string(ELOOP))) << c.name;
        EXPECT_EQ(-1, fd) << c.name;
        if (c.targetExists)
            EXPECT_EQ(0644u, ModeOf(target)) << c.name;
        else
            EXPECT_NE(0, ::access(target.c_str(), F_OK)) << c.name;
    }
}

TEST_F(CQZGOSOUnixCommonUtilsFilesTest, LockFileRefusesWhatIsNotARegularFile) {
    std::string fifo = dir.File("fifo.lock");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    char buffer[PATH_MAX];
    std::strcpy(buffer, fifo.c_str());
    int fd = 123;
    EXPECT_THROW(U::LockFile(&fd, buffer), UnixCommonUtilsLockFileFailure);  // does not hang
    EXPECT_EQ(-1, fd);
}
