/*
 * Checks the environment helpers against the live process: blocks of NUL-separated texts turned
 * into arrays and back, variables set and read, a file looked up along PATH, and the names of the
 * module, executable, user and group. The tests change process-wide state, the environment and the
 * current folder, so they end by putting it back, for PATH through a fixture. Memory that a helper
 * hands out is released in the test that asked for it.
 */
#include "VQOSLib/xenvunix.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xtempfolder.h"

namespace {

TEST(XEnvUnixTest, BlockToArrayAndBack) {
    static const char block[] =
        "A=1\0PATH=/bin:/usr/bin\0EMPTY=\0";  // the literal adds the final NUL
    XEnvArray array{};
    ASSERT_EQ(XEnvBlock2Arr(block, &array), 0);
    ASSERT_EQ(array.count, 3);
    EXPECT_STREQ(array.array[0], "A=1");
    EXPECT_STREQ(array.array[1], "PATH=/bin:/usr/bin");
    EXPECT_STREQ(array.array[2], "EMPTY=");
    // The array carries a null pointer one past count, so it can be walked without knowing count,
    // as environ is.
    EXPECT_EQ(array.array[3], nullptr);
    char* back = nullptr;
    ASSERT_EQ(XEnvArr2Block(&array, &back), 0);
    // sizeof counts the NUL the literal adds, so this also compares the double NUL at the end: one
    // closes "EMPTY=", the other closes the block.
    EXPECT_EQ(0, memcmp(back, block, sizeof block));
    XFreeEnvironmentStrings(back);
    XFreeEnvArr(&array);
    EXPECT_EQ(array.array, nullptr);

    XEnvArray none{};
    ASSERT_EQ(XEnvBlock2Arr("", &none), 0);  // a single NUL: no texts
    EXPECT_EQ(none.count, 0);
    // Even an empty block yields an array, holding just the terminating null pointer.
    ASSERT_NE(none.array, nullptr);
    EXPECT_EQ(none.array[0], nullptr);
    char* single = nullptr;
    ASSERT_EQ(XEnvArr2Block(&none, &single), 0);
    EXPECT_EQ(single[0], '\0');
    // Plain free works on the block only as long as XEnvArr2Block allocates it with malloc.
    free(single);
    XFreeEnvArr(&none);
}

TEST(XEnvUnixTest, VariablesAndTheProcessBlock) {
    ASSERT_TRUE(XSetEnvironmentVariable("XENV_TEST_VALUE", "some value"));
    // The result is 1 for a variable that exists, not its length, and a null buffer of size 0
    // turns the call into a test for existence.
    EXPECT_EQ(XGetEnvironmentVariable("XENV_TEST_VALUE", nullptr, 0), 1);
    char small[5];
    EXPECT_EQ(XGetEnvironmentVariable("XENV_TEST_VALUE", small, sizeof small), 1);
    // Five bytes hold four characters and the NUL, so "some value" is cut to "some" and the call
    // still reports 1.
    EXPECT_STREQ(small, "some");
    EXPECT_EQ(XGetEnvironmentVariable("XENV_TEST_MISSING", small, sizeof small), 0);
    EXPECT_FALSE(XSetEnvironmentVariable("BAD=NAME", "x"));

    char* block = XGetEnvironmentStrings();
    ASSERT_NE(block, nullptr);
    bool seen = false;
    // Steps over each text and its NUL; an empty text marks the end of the block.
    for (const char* p = block; *p != '\0'; p += strlen(p) + 1) {
        seen = seen || strcmp(p, "XENV_TEST_VALUE=some value") == 0;
    }
    EXPECT_TRUE(seen);
    XFreeEnvironmentStrings(block);
    unsetenv("XENV_TEST_VALUE");
}

class XEnvUnixPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* path = getenv("PATH");
        savedPath_ = path != nullptr ? path : "";
        ASSERT_TRUE(folder_.ok());
        ASSERT_EQ(mkdir((root_ + "/first").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((root_ + "/second").c_str(), 0700), 0);
        ASSERT_TRUE(folder_.Write("second/tool", ""));
    }
    void TearDown() override { setenv("PATH", savedPath_.c_str(), 1); }
    std::string savedPath_;
    XTempFolder folder_{"xenv"};
    // Initialised from folder_, so it must stay declared below it: members are constructed in
    // order of declaration.
    const std::string& root_ = folder_.path();
};

TEST_F(XEnvUnixPathTest, FindsFileBehindAnEmptyElement) {
    // The double colon leaves an empty element between the folders; the search has to go on past
    // it to reach the second.
    setenv("PATH", (root_ + "/first::" + root_ + "/second").c_str(), 1);
    char buffer[PATH_MAX];
    int found = -1;
    // The result only says that the search ran; found says whether there was a hit, and the buffer
    // gets the folder without the file name.
    EXPECT_EQ(XFindFileInMachinePath("tool", buffer, sizeof buffer, 0, &found), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(std::string(buffer), root_ + "/second");
    EXPECT_EQ(XFindFileInMachinePath("absent", buffer, sizeof buffer, 0, &found), 0);
    EXPECT_EQ(found, 0);
}

TEST_F(XEnvUnixPathTest, CurrentFolderFirstWithFlagAndErrors) {
    char saved[PATH_MAX];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir((root_ + "/second").c_str()), 0);
    // No PATH element can give a hit now, so the flag alone decides whether the tool in the
    // current folder is found.
    setenv("PATH", "/nonexistent-xenv", 1);
    char buffer[PATH_MAX];
    int found = 0;
    EXPECT_EQ(XFindFileInMachinePath("tool", buffer, sizeof buffer, 1, &found), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(std::string(buffer), root_ + "/second");
    EXPECT_EQ(XFindFileInMachinePath("tool", buffer, sizeof buffer, 0, &found), 0);
    EXPECT_EQ(found, 0);
    ASSERT_EQ(chdir(saved), 0);

    // An element of 4096 characters does not fit a PATH_MAX buffer on Linux. The search then fails
    // as a whole, although the next element holds the tool.
    setenv("PATH", (std::string(4096, 'p') + ":" + root_ + "/second").c_str(), 1);
    EXPECT_EQ(XFindFileInMachinePath("tool", buffer, sizeof buffer, 0, &found), -1);
    unsetenv("PATH");
    EXPECT_EQ(XFindFileInMachinePath("tool", buffer, sizeof buffer, 0, &found), -1);
    EXPECT_EQ(found, 0);
}

TEST(XEnvUnixTest, ModuleFileNameCopiesTheUnderscoreVariable) {
    const char* saved = getenv("_");
    // Copied at once, because the setenv below may invalidate the pointer getenv gave.
    const std::string keep = saved != nullptr ? saved : "";
    setenv("_", "/usr/bin/prog", 1);
    char buffer[32];
    EXPECT_EQ(XGetModuleFileName(nullptr, buffer, sizeof buffer), 13U);
    EXPECT_STREQ(buffer, "/usr/bin/prog");
    char exact[13];
    EXPECT_EQ(XGetModuleFileName(nullptr, exact, sizeof exact), 13U);  // no room for the terminator
    // All 13 bytes are taken by the name and no NUL follows, so the result's length is needed to
    // read it; a string comparison would run past the array.
    EXPECT_EQ(0, memcmp(exact, "/usr/bin/prog", 13));
    unsetenv("_");
    EXPECT_EQ(XGetModuleFileName(nullptr, buffer, sizeof buffer), 0U);
    if (saved != nullptr) {
        setenv("_", keep.c_str(), 1);
    }
}

TEST(XEnvUnixTest, ExecutableAndUser) {
    char path[PATH_MAX];
    ASSERT_TRUE(XGetCurrentExecutablePath(path, sizeof path));
    // Ties the test to the name of the test program: renaming that target breaks this line.
    EXPECT_NE(std::string(path).find("VQOSLib_tests"), std::string::npos);
    char tiny[4];
    // A buffer that is too small is no error: the path is cut to three characters and terminated.
    ASSERT_TRUE(XGetCurrentExecutablePath(tiny, sizeof tiny));
    EXPECT_EQ(strlen(tiny), 3U);

    char user[64];
    ASSERT_TRUE(XGetCurrentUserName(nullptr, user, sizeof user));
    const struct passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(user, entry->pw_name);
}

// A group the database names gives its id; an unknown or empty name none,
// and the id is left as it was.
TEST(XEnvUnixTest, GroupIdOfANamedGroupOnly) {
    const struct group* own = getgrgid(getgid());
    ASSERT_NE(own, nullptr);
    gid_t gid = 4242;
    ASSERT_TRUE(XGetGroupId(own->gr_name, &gid));
    EXPECT_EQ(gid, getgid());
    for (const char* name : {"no-such-group-kw", ""}) {
        gid = 4242;
        EXPECT_FALSE(XGetGroupId(name, &gid)) << name;
        EXPECT_EQ(gid, 4242U) << name;
    }
    EXPECT_FALSE(XGetGroupId(nullptr, &gid));
}

}  // namespace
