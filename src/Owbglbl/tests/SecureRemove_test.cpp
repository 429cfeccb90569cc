#include "Owbglbl/SecureRemove.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {
class SecureRemoveTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/secremoveXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir_ = tmpl;
    }
    void TearDown() override {
        for (const char* n : {"f", "link", "target", "sym"})
            ::unlink((dir_ + "/" + n).c_str());
        ::rmdir(dir_.c_str());
    }
    std::string Path(const char* name) const { return dir_ + "/" + name; }
    static void Write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static bool Exists(const std::string& path) {
        struct stat st;
        return ::lstat(path.c_str(), &st) == 0;
    }
    std::string dir_;
};

// A second hard link keeps the inode alive after the removal, so the test can
// read what was written over the file's bytes.
TEST_F(SecureRemoveTest, OverwritesEveryByteWithZerosThenRemoves) {
    for (std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{10000}}) {
        Write(Path("f"), std::string(size, 'S'));
        ASSERT_EQ(0, ::link(Path("f").c_str(), Path("link").c_str()));
        EXPECT_EQ(0, secremove(Path("f").c_str())) << size;
        EXPECT_FALSE(Exists(Path("f")));
        EXPECT_EQ(std::string(size, '\0'), Read(Path("link"))) << "size " << size;
        ::unlink(Path("link").c_str());
    }
}

TEST_F(SecureRemoveTest, MissingFileGivesMinusOneAndCreatesNothing) {
    EXPECT_EQ(-1, secremove(Path("f").c_str()));
    EXPECT_FALSE(Exists(Path("f")));
    EXPECT_EQ(-1, secremove(nullptr));
}

TEST_F(SecureRemoveTest, SymbolicLinkIsNotFollowed) {
    Write(Path("target"), "keep me");
    ASSERT_EQ(0, ::symlink(Path("target").c_str(), Path("sym").c_str()));
    EXPECT_EQ(-1, secremove(Path("sym").c_str()));
    EXPECT_EQ("keep me", Read(Path("target")));
}

// Root opens a read-only file for writing all the same, so the removal runs
// in a child as an unprivileged uid (without a passwd entry) that owns the
// folder and the file.
TEST_F(SecureRemoveTest, ReadOnlyFileIsLeftUnchanged) {
    constexpr uid_t kUnprivileged = 12345;
    Write(Path("f"), "secret");
    ASSERT_EQ(0, ::chmod(Path("f").c_str(), 0400));
    bool const root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(0, ::chown(dir_.c_str(), kUnprivileged, kUnprivileged));
        ASSERT_EQ(0, ::chown(Path("f").c_str(), kUnprivileged, kUnprivileged));
    }
    std::string const path = Path("f");
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (root && (::setgroups(0, nullptr) != 0 ||
                     ::setresgid(kUnprivileged, kUnprivileged, kUnprivileged) != 0 ||
                     ::setresuid(kUnprivileged, kUnprivileged, kUnprivileged) != 0))
            ::_exit(2);
        ::_exit(::geteuid() != 0 && secremove(path.c_str()) == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "1: removed (or ran as root), 2: the uid was refused";
    EXPECT_EQ("secret", Read(Path("f")));
}
}  // namespace
