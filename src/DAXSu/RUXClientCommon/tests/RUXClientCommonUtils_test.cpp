#include "DAXSu/RUXClientCommon/RUXClientCommonUtils.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DAXSu/RUXClientCommon/CRUXClientExceptions.h"
#include "PathPatterns/tests/PathPatternCases.h"

namespace {

class Folder {
public:
    Folder() {
        char pattern[] = "/tmp/ruxutils-XXXXXX";
        char resolved[PATH_MAX] = {};
        realpath(mkdtemp(pattern), resolved);
        m_path = resolved;
    }
    ~Folder() { std::system(("rm -rf " + m_path).c_str()); }
    std::string const& Path() const { return m_path; }
    std::string Make(std::string const& name, mode_t mode, bool folder = false) const {
        std::string const path = m_path + "/" + name;
        if (folder)
            mkdir(path.c_str(), mode);
        else
            close(open(path.c_str(), O_WRONLY | O_CREAT, mode));
        chmod(path.c_str(), mode);
        return path;
    }

private:
    std::string m_path;
};

class PathVariable {
public:
    explicit PathVariable(char const* value) {
        char const* old = getenv("PATH");
        m_had = old != nullptr;
        m_old = m_had ? old : "";
        if (value != nullptr)
            setenv("PATH", value, 1);
        else
            unsetenv("PATH");
    }
    ~PathVariable() {
        if (m_had)
            setenv("PATH", m_old.c_str(), 1);
    }

private:
    bool m_had;
    std::string m_old;
};

std::string FindPath(char const* command, std::string* failure = nullptr) {
    try {
        return RUXClientCommonUtils().FindPathOf(CQZGUnixFSFileName(command)).Cstr();
    } catch (CRUXInternalException const& e) {
        if (failure != nullptr)
            *failure = e.GetMessage();
        return "";
    }
}

TEST(RUXClientCommonUtilsTest, FindPathOfTakesTheFirstExecutableRegularFileInPath) {
    Folder folder;
    folder.Make("a", 0755, true);
    folder.Make("b", 0755, true);
    folder.Make("c", 0755, true);
    folder.Make("a/tool", 0755, true);  // a folder of that name
    folder.Make("b/tool", 0644);        // a file nobody may execute
    std::string const real = folder.Make("c/tool", 0755);
    symlink(real.c_str(), (folder.Path() + "/c/link").c_str());
    std::string const list = folder.Path() + "/a:" + folder.Path() + "/b:" + folder.Path() + "/c";
    PathVariable path(list.c_str());
    EXPECT_EQ(FindPath("tool"), real);
    EXPECT_EQ(FindPath("link"), real);  // canonical: the link resolved
    std::string failure;
    EXPECT_EQ(FindPath("missing", &failure), "");
    EXPECT_NE(
        failure.find("RUXC064E Failed to find full path for command [missing]. Error code: -1"),
        std::string::npos)
        << failure;
}

TEST(RUXClientCommonUtilsTest, FindPathOfWithASlashResolvesAgainstTheCurrentFolder) {
    Folder folder;
    std::string const real = folder.Make("tool", 0755);
    folder.Make("data", 0644);
    folder.Make("bin", 0755, true);
    char saved[PATH_MAX] = {};
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(folder.Path().c_str()), 0);
    EXPECT_EQ(FindPath("./tool"), real);
    EXPECT_EQ(FindPath("bin/../tool"), real);
    std::string failure;
    FindPath("./none", &failure);
    EXPECT_NE(failure.find("[./none]. Error code: " + std::to_string(ENOENT)), std::string::npos)
        << failure;
    FindPath("./data", &failure);  // exists, but is no program
    EXPECT_NE(failure.find("[./data]. Error code: " + std::to_string(EACCES)), std::string::npos)
        << failure;
    ASSERT_EQ(chdir(saved), 0);
}

TEST(RUXClientCommonUtilsTest, FindPathOfWithoutPathFails) {
    PathVariable path(nullptr);
    std::string failure;
    EXPECT_EQ(FindPath("ls", &failure), "");
    EXPECT_NE(failure.find("064E Failed to find full path for command [ls]. Error code: -1"),
              std::string::npos);
}

// The front end reads a pattern list as the guard's rules do: the same
// table of cases.
TEST(RUXClientCommonUtilsTest, DoesPathMatchPatterns) {
    RUXClientCommonUtils utils;
    for (pathpatterns_test::PathPatternCase const& c : pathpatterns_test::kPathPatternCases) {
        char const* const patterns = c.patterns != nullptr ? c.patterns : "";
        EXPECT_EQ(utils.DoesPathMatch(CQZGUnixFSFileName(c.path), MuscleString(patterns)), c.match)
            << c.path << " against " << patterns;
    }
}

TEST(RUXClientCommonUtilsTest, GetParentFolderCutsOneComponent) {
    struct Case {
        char const* path;
        char const* parent;
    } const cases[] = {
        {"name", "."},         {"/", "/"},   {"//", "/"},    {"/usr/bin/ls", "/usr/bin"},
        {"/usr/bin/", "/usr"}, {"/ls", "/"}, {"a//b", "a/"}, {"a/", ""},
    };
    RUXClientCommonUtils utils;
    for (Case const& c : cases)
        EXPECT_STREQ(utils.GetParentFolder(CQZGUnixFSFileName(c.path)).Cstr(), c.parent) << c.path;
}

TEST(RUXClientCommonUtilsTest, ResolveToExistingPathFindsTheNearestExistingAncestor) {
    Folder folder;
    RUXClientCommonUtils utils;
    EXPECT_STREQ(utils.ResolveToExistingPath(CQZGUnixFSFileName("")).Cstr(), "");
    std::string const missing = folder.Path() + "/none/new.txt";
    EXPECT_EQ(utils.ResolveToExistingPath(CQZGUnixFSFileName(missing.c_str())).Cstr(),
              folder.Path());
    char saved[PATH_MAX] = {};
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(folder.Path().c_str()), 0);
    EXPECT_EQ(utils.ResolveToExistingPath(CQZGUnixFSFileName("a/b/c")).Cstr(), folder.Path());
    ASSERT_EQ(chdir(saved), 0);
    try {
        utils.ResolveToExistingPath(CQZGUnixFSFileName("/etc/passwd/x"));
        ADD_FAILURE() << "resolved";
    } catch (CRUXInternalException const& e) {
        EXPECT_NE(e.GetMessage().find("[/etc/passwd/x]. Error code: " + std::to_string(ENOTDIR)),
                  std::string::npos);
    }
}

TEST(RUXClientCommonUtilsTest, IsChildProcessWalksUpToTheCaller) {
    RUXClientCommonUtils utils;
    EXPECT_TRUE(utils.IsChildProcess(getpid()));
    EXPECT_FALSE(utils.IsChildProcess(1));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t const child = fork();
    if (child == 0) {
        // A grandchild: below the test process by two steps.
        pid_t const grandchild = fork();
        if (grandchild == 0) {
            close(ready[0]);
            pause();
            _exit(0);
        }
        if (write(ready[1], &grandchild, sizeof grandchild) != sizeof grandchild)
            _exit(1);
        waitpid(grandchild, nullptr, 0);
        _exit(0);
    }
    close(ready[1]);
    pid_t grandchild = 0;
    ASSERT_EQ(read(ready[0], &grandchild, sizeof grandchild),
              static_cast<ssize_t>(sizeof grandchild));
    EXPECT_TRUE(utils.IsChildProcess(child));
    EXPECT_TRUE(utils.IsChildProcess(grandchild));
    kill(grandchild, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
}

}  // namespace
