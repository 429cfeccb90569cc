#include "Owbglbl/SecureRemove.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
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

TEST_F(SecureRemoveTest, ReadOnlyFileIsLeftUnchanged) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root opens read-only files for writing";
    Write(Path("f"), "secret");
    ASSERT_EQ(0, ::chmod(Path("f").c_str(), 0400));
    EXPECT_EQ(-1, secremove(Path("f").c_str()));
    EXPECT_EQ("secret", Read(Path("f")));
}
}  // namespace
