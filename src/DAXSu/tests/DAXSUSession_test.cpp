/*
 * Tests the session's setup: new identifiers, the redirection mask, the log file and the search
 * for the command's full path. Tests that parse options or replace the standard streams do so in a
 * forked child through InChild, which leaves the test process unchanged. The child reports through
 * its exit code alone, and the parent then inspects the log files it left in a temporary Folder.
 */
#include "DAXSu/DAXSUSession.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "DAXSu/CDAXSUExceptions.h"
#include "DAXSu/CDAXSUParms.h"

namespace {

// Runs `body` in a child (the options state is once per process); its
// exit code: 0 when every check in it held, else the failed check's number.
int InChild(std::function<int()> body) {
    pid_t const pid = fork();
    if (pid == 0) {
        int code = 99;
        // An exception must not leave the child's branch, or the forked copy would unwind into the
        // test runner and go on as a second one; 98 reports it instead.
        try {
            code = body();
        } catch (...) {
            code = 98;
        }
        fflush(nullptr);  // the log file's stream, as exit would
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal never counts as success: SIGSEGV (11) gives 139.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

long Parse(std::vector<std::string> items) {
    items.insert(items.begin(), "ambrel");
    // The pointers refer to the strings in `items`, so they are taken after the insertion, which
    // may move those strings, and they are valid only until Parse returns.
    std::vector<char*> argv;
    for (std::string& item : items)
        argv.push_back(item.data());
    argv.push_back(nullptr);
    return CDAXSUParms::ParseParms(static_cast<int>(items.size()), argv.data());
}

std::string Slurp(std::string const& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// Removes its folder when the test ends. The child of InChild leaves by _exit, so its copy's
// destructor does not run and the files are still there for the parent to check.
class Folder {
public:
    Folder() {
        char pattern[] = "/tmp/daxsusession-XXXXXX";
        m_path = mkdtemp(pattern);
    }
    ~Folder() { std::system(("rm -rf " + m_path).c_str()); }
    std::string const& Path() const { return m_path; }

private:
    std::string m_path;
};

// Returns from the enclosing lambda, so `n` becomes the child's exit code; it must not be 0, which
// means success.
#define CHECK(n, condition) \
    if (!(condition))       \
    return (n)

TEST(DAXSUSessionTest, SessionIdentifiersAreNewUuids) {
    std::string const a = GenerateUUID().Cstr();
    std::string const b = GenerateUUID().Cstr();
    EXPECT_EQ(a.size(), 36u);
    EXPECT_EQ(a[8], '-');
    EXPECT_NE(a, b);
}

TEST(DAXSUSessionTest, RedirectionMaskNamesEachStreamThatIsNoTerminal) {
    struct Case {
        bool in, out, err;  // redirected
        // The mask adds 1 for input, 2 for output and 4 for error: output and error redirected
        // give 6.
        int mask;
    } const cases[] = {
        {false, false, false, 0},
        {false, true, true, 6},
        {true, true, true, 7},
        {true, false, false, 1},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(InChild([&c] {
                      int master = -1;
                      int slave = -1;
                      // The slave side is a real terminal, so the result does not depend on how
                      // the tests were started; 90 tells a failed setup from a wrong mask (1).
                      CHECK(90, openpty(&master, &slave, nullptr, nullptr, nullptr) == 0);
                      int const file = open("/dev/null", O_RDWR);
                      dup2(c.in ? file : slave, STDIN_FILENO);
                      dup2(c.out ? file : slave, STDOUT_FILENO);
                      dup2(c.err ? file : slave, STDERR_FILENO);
                      return GetRedirectionOptions() == c.mask ? 0 : 1;
                  }),
                  0)
            << c.mask;
    }
}

TEST(DAXSUSessionTest, NoLogFileUnlessTheDebugLevelHoldsAOne) {
    Folder folder;
    EXPECT_EQ(InChild([&folder] {
                  CHECK(1, Parse({"-lf", folder.Path(), "-d", "20", "id"}) == 0);
                  InitLogs(CQZGUnixFSFileName("run.log"));
                  DAXSULogTrace(__LINE__, "058I nothing");
                  return 0;
              }),
              0);
    struct stat status {};
    EXPECT_NE(stat((folder.Path() + "/run.log").c_str(), &status), 0);
}

TEST(DAXSUSessionTest, DebugLevelOneLogsEveryRecordIntoAPrivateFile) {
    Folder folder;
    std::string const name = "0f0e0d0c-0b0a-0908-0706-050403020100.log";
    EXPECT_EQ(InChild([&folder, &name] {
                  // This umask would let a file created with 0666 end up as 0644, so the 0600
                  // expected below cannot come from the umask.
                  umask(022);
                  CHECK(1, Parse({"-lf", folder.Path(), "-d", "21", "id"}) == 0);
                  // Follows Parse, which supplies the folder and the level, and precedes the
                  // search, whose 058I and 059I records are expected in the log.
                  InitLogs(CQZGUnixFSFileName(name.c_str()));
                  SetCommandFullPath();
                  char resolved[PATH_MAX] = {};
                  CHECK(2, realpath("/usr/bin/id", resolved) != nullptr);
                  CHECK(3, std::string(CDAXSUParms::GetExecuteCommandName().Cstr()) == resolved);
                  // The line break has to reach the log as a space, which keeps one record on one
                  // line.
                  DAXSULogTrace(__LINE__, "060I first line\nsecond line");
                  try {
                      // The handler below is empty, so the 001E record has to come from raising
                      // the exception, not from catching it.
                      DAXSU_THROW(CDAXSUInternalException,
                                  "034E Server response type %s is invalid", "X");
                  } catch (CDAXSUBaseException const&) {
                  }
                  return 0;
              }),
              0);
    std::string const path = folder.Path() + "/" + name;
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    std::string const log = Slurp(path);
    EXPECT_NE(log.find("058I Searching for command full path"), std::string::npos) << log;
    EXPECT_NE(log.find("059I Setting command full path to: "), std::string::npos) << log;
    EXPECT_NE(log.find("060I first line second line"), std::string::npos) << log;
    EXPECT_NE(log.find("001E ambrel exception occurred."), std::string::npos) << log;
}

TEST(DAXSUSessionTest, SetCommandFullPathKeepsTheNameWhenTheSearchFails) {
    EXPECT_EQ(InChild([] {
                  CHECK(1, Parse({"no-such-command-here"}) == 0);
                  try {
                      SetCommandFullPath();
                      // Reached only when the failed search throws nothing.
                      return 2;
                  } catch (CQZGComponentException const& e) {
                      CHECK(3, e.GetMessage().find("064E") != std::string::npos);
                  }
                  CHECK(4, std::string(CDAXSUParms::GetExecuteCommandName().Cstr()) ==
                               "no-such-command-here");
                  return 0;
              }),
              0);
}

}  // namespace
