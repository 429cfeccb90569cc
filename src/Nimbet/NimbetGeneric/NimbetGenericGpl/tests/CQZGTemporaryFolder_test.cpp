#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGTemporaryFolder.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGOS.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// The folder is made once per process, so each case runs in a freshly
// started copy of the test program (a death test of the "threadsafe"
// style) inside a private working directory.
class CQZGTemporaryFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        char base[] = "/tmp/tempfolder_XXXXXX";
        ASSERT_NE(mkdtemp(base), nullptr);
        m_base = base;
    }
    void TearDown() override { std::filesystem::remove_all(m_base); }
    std::string m_base;
};

// Exit codes of the child: 0 when every check held, else the failed check.
int MadeOnce(std::string const& base) {
    if (chdir(base.c_str()) != 0)
        return 10;
    char name[260];
    if (GetTemporaryFolderName(sizeof name, name) != 0)
        return 11;
    if (std::strlen(name) != 12 || std::strncmp(name, "NIMBET", 6) != 0)
        return 12;
    struct stat info {};
    if (stat((base + "/" + name).c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return 13;
    if ((info.st_mode & 0777) != 0700)
        return 14;
    char again[260];
    if (GetTemporaryFolderName(sizeof again, again) != 0 || std::strcmp(again, name) != 0)
        return 15;
    char small[4] = {'x', 'x', 'x', 'x'};
    if (GetTemporaryFolderName(sizeof small, small) != 0 || std::strcmp(small, "NI") != 0)
        return 16;
    // The generic OS helpers hand out the same folder.
    char viaOS[260];
    if (CQZGOS::GetTempFolderName(sizeof viaOS, viaOS) != 0 || std::strcmp(viaOS, name) != 0)
        return 17;
    return 0;
}

int FailureStays(std::string const& base) {
    // A working directory that was removed: nothing can be made in it,
    // whoever runs the test.
    if (chdir(base.c_str()) != 0 || rmdir(base.c_str()) != 0)
        return 10;
    char name[260];
    if (GetTemporaryFolderName(sizeof name, name) != ENOENT)
        return 11;
    // Not reported as success later either: the name is no folder.
    if (GetTemporaryFolderName(sizeof name, name) != ENOENT)
        return 12;
    return 0;
}

// The child's own working directory (its copy of the fixture made one of
// its own) goes with the child: its TearDown never runs.
int Removed(std::string const& base, int code) {
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
    return code;
}

TEST_F(CQZGTemporaryFolderTest, MadeOnceInTheWorkingDirectory) {
    EXPECT_EXIT(std::exit(Removed(m_base, MadeOnce(m_base))), ::testing::ExitedWithCode(0), "");
}

TEST_F(CQZGTemporaryFolderTest, FailedCreationIsReportedByEveryCall) {
    EXPECT_EXIT(std::exit(Removed(m_base, FailureStays(m_base))), ::testing::ExitedWithCode(0), "");
}

}  // namespace
