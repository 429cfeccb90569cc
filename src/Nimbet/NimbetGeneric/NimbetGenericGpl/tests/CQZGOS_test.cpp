#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGOS.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"

namespace {

class CQZGOSFiles : public ::testing::Test {
protected:
    void SetUp() override {
        CQZGLogsMgr::GetInstance()->SetEventLogUsage(false);
        g_ThreadError.GetRef().ClearError();
        char pattern[] = "/tmp/CQZGOS_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        std::string command = "rm -rf '" + m_dir + "'";
        (void)std::system(command.c_str());
        g_ThreadError.GetRef().ClearError();
    }

    std::string Path(char const* name) const { return m_dir + "/" + name; }
    void Write(char const* name, std::string const& bytes, long ageSeconds = 0) const {
        std::ofstream(Path(name), std::ios::binary) << bytes;
        if (ageSeconds > 0) {
            timeval times[2];
            gettimeofday(&times[0], nullptr);
            times[0].tv_sec -= ageSeconds;
            times[1] = times[0];
            ASSERT_EQ(utimes(Path(name).c_str(), times), 0);
        }
    }
    bool Exists(char const* name) const { return access(Path(name).c_str(), F_OK) == 0; }
    static std::string Read(std::string const& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string m_dir;
};

TEST_F(CQZGOSFiles, SecRemoveZeroesTheBytesBeforeRemoving) {
    std::string secret(10000, 'S');
    Write("secret.dat", secret);
    // A second name for the same file shows what was left on the device.
    ASSERT_EQ(link(Path("secret.dat").c_str(), Path("witness").c_str()), 0);
    EXPECT_EQ(CQZGOS::SecRemove(Path("secret.dat").c_str()), 0);
    EXPECT_FALSE(Exists("secret.dat"));
    EXPECT_EQ(Read(Path("witness")), std::string(10000, '\0'));
}

TEST_F(CQZGOSFiles, SecRemoveRefusesMissingFilesAndLinks) {
    EXPECT_EQ(CQZGOS::SecRemove(Path("missing").c_str()), -1);
    EXPECT_EQ(g_ThreadError.GetRef().GetErrorsStackSize(), 0u);  // nothing recorded
    Write("target", "keep me");
    ASSERT_EQ(symlink(Path("target").c_str(), Path("link").c_str()), 0);
    EXPECT_EQ(CQZGOS::SecRemove(Path("link").c_str()), -1);
    EXPECT_EQ(Read(Path("target")), "keep me");  // the link's target is not zeroed
    EXPECT_EQ(CQZGOS::SecRemove(nullptr), -1);
}

TEST_F(CQZGOSFiles, SecRemoveFilesGoesOnAfterAFailure) {
    Write("a.log", "aaaa");
    Write("b.log", "bbbb");
    Write("keep.txt", "kkkk");
    Write("target", "tttt");
    ASSERT_EQ(symlink(Path("target").c_str(), Path("c.log").c_str()), 0);
    ASSERT_EQ(mkdir(Path("d.log").c_str(), 0700), 0);
    EXPECT_EQ(CQZGOS::SecRemoveFiles(m_dir.c_str(), "*.log"),
              -1);  // the link cannot be removed securely
    EXPECT_FALSE(Exists("a.log"));
    EXPECT_FALSE(Exists("b.log"));
    EXPECT_TRUE(Exists("c.log"));
    EXPECT_TRUE(Exists("d.log"));  // folders are skipped
    EXPECT_TRUE(Exists("keep.txt"));
    EXPECT_EQ(Read(Path("target")), "tttt");
    EXPECT_EQ(CQZGOS::SecRemoveFiles(m_dir.c_str(), "*.none"), 0);
}

TEST_F(CQZGOSFiles, DeleteFilesByAgeAndPattern) {
    Write("old_Audit.log", "x", 3 * 86400);
    Write("recent_Audit.log.1", "x", 10);
    Write("now_Audit.log", "x", 0);
    Write("old_Other.txt", "x", 3 * 86400);
    EXPECT_EQ(CQZGOS::DeleteFiles(m_dir.c_str(), "*Audit.log*", 1), 0);
    EXPECT_FALSE(Exists("old_Audit.log"));
    EXPECT_TRUE(Exists("recent_Audit.log.1"));
    EXPECT_TRUE(Exists("old_Other.txt"));
    EXPECT_EQ(CQZGOS::DeleteFiles(m_dir.c_str(), "*Audit.log*", 0), 0);
    EXPECT_FALSE(Exists("recent_Audit.log.1"));
    EXPECT_TRUE(Exists("old_Other.txt"));
    EXPECT_EQ(CQZGOS::DeleteFiles(Path("no-such-folder").c_str(), "*", 0), 0);
}

struct ArgvCase {
    char const* line;
    std::vector<std::string> args;
};

TEST(CQZGOSCommandLine, SplitsIntoMallocdArray) {
    ArgvCase const cases[] = {
        {"prog arg", {"prog", "arg"}},
        {"prog \"a b\" c", {"prog", "a b", "c"}},
        {"prog\targ1  arg2", {"prog", "arg1", "arg2"}},
        {"", {}},
    };
    for (auto const& c : cases) {
        char** argv = reinterpret_cast<char**>(1);
        int argc = -1;
        MuscleString program("old");
        ASSERT_EQ(CQZGOS::CommandLineToArgv(MuscleString(c.line), argv, argc, program), 0)
            << c.line;
        ASSERT_EQ(argc, static_cast<int>(c.args.size())) << c.line;
        ASSERT_NE(argv, nullptr);
        for (int i = 0; i < argc; ++i)
            EXPECT_EQ(argv[i], c.args[i]) << c.line;
        EXPECT_EQ(argv[argc], nullptr);
        EXPECT_STREQ(program.Cstr(), c.args.empty() ? "" : c.args[0].c_str());
        CQZGOS::FreeArgs(argv, argc);
        EXPECT_EQ(argv, nullptr);
    }
}

TEST(CQZGOSEnvironment, BlockInCaseInsensitiveOrder) {
    std::map<Stringic, Stringic> variables;
    EXPECT_EQ(CQZGOS::PrepareEnvironmentVariables(variables), nullptr);
    variables[Stringic("LANG")] = Stringic("C");
    variables[Stringic("home")] = Stringic("/root");
    char* block = CQZGOS::PrepareEnvironmentVariables(variables);
    ASSERT_NE(block, nullptr);
    std::string const expected("home=/root\0LANG=C\0\0", 19);
    EXPECT_EQ(std::string(block, 19), expected);
    std::free(block);
}

TEST(CQZGOSEnvironment, SetAndGetVariable) {
    std::string const name = "CQZGOS_TEST_VAR_" + std::to_string(getpid());
    EXPECT_TRUE(CQZGOS::SetEnvironmentVariable(name.c_str(), "value-1"));
    char buffer[32] = {};
    EXPECT_EQ(CQZGOS::GetEnvironmentVariable(name.c_str(), buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "value-1");
    EXPECT_EQ(
        CQZGOS::GetEnvironmentVariable("CQZGOS_TEST_SURELY_UNSET_VARIABLE", buffer, sizeof buffer),
        0);
}

TEST(CQZGOSMisc, AcknowledgementsAndConstants) {
    MuscleString text;
    EXPECT_EQ(CQZGOS::GetAcknowledgementString(text), 0);
    EXPECT_GT(text.Length(), 0u);
    EXPECT_STREQ(CQZGOS::__class__, "CQZGOS");
    EXPECT_STREQ(CQZGOS::ENVIRONMENT_VARIABLE_ASSIGNMENT.Cstr(), "=");
    EXPECT_EQ(CQZGOS::InitOSInterface(), -1);
    EXPECT_FALSE(CQZGOS::IsWin2008());
    EXPECT_EQ(CQZGOS::TermOSInterface(), 0);
}

}  // namespace
