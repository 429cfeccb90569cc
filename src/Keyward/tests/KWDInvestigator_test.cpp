// The investigation of real processes: executables and their parents,
// scripts run by shells, hashes, owners, the host list and the lock-file
// folder.

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Keyward/CKWDAuthPathValue.h"
#include "Keyward/KWDInvestigator.h"
#include "Keyward/tests/AuthTestKit.h"
#include "OSObjects/CQZGOSOProcess.h"
#include "QZProviderEngine/QZProcessEvents.h"
#include "QZProviderEngine/QZSocketPeerProcess.h"
#include "QZProviderEngine/tests/PeerProcessKit.h"

namespace {

using authkit::Raised;
using peerkit::ChildProcess;
using peerkit::RealPath;

struct Found {
    std::string text;
    bool inheritable;
    bool script;
};

std::vector<Found> Investigate(char const* type, int pid, int levels, bool script) {
    CKWDAuthDescriptors descriptors;
    descriptors.SetProcessId(pid);
    std::unique_ptr<CKWDAuthElement> element(
        InvestigateProcess(Stringic(type), &descriptors, levels, script));
    std::vector<Found> values;
    for (auto const& value : element->GetValues()) {
        auto const* path = dynamic_cast<CKWDAuthPathValue const*>(value.get());
        values.push_back({value->GetValue().Cstr(), path != nullptr && path->IsInheritable(),
                          value->IsScript()});
    }
    return values;
}

std::string Texts(std::vector<Found> const& values) {
    std::string joined;
    for (Found const& value : values)
        joined +=
            value.text + (value.inheritable ? "(inh)" : "") + (value.script ? "(s)" : "") + ";";
    return joined;
}

class KWDInvestigator : public authkit::AuthTest {
protected:
    void SetUp() override {
        AuthTest::SetUp();
        m_settings.shells = {"/usr/bin/bash", "/bin/bash"};
        m_script = m_folder.Write("run.sh", "read line\n", 0755);
    }

    peerkit::TempFolder m_folder;
    std::string m_script;
};

TEST_F(KWDInvestigator, OnlyAbsolutePathsAreFullAndShellsCompareExactly) {
    EXPECT_FALSE(IsFullPath(""));
    EXPECT_FALSE(IsFullPath("run.sh"));
    EXPECT_FALSE(IsFullPath("./run.sh"));
    EXPECT_TRUE(IsFullPath("/opt/run.sh"));
    EXPECT_TRUE(IsTrustedShell("/usr/bin/bash"));
    EXPECT_FALSE(IsTrustedShell("/USR/BIN/BASH"));
    EXPECT_FALSE(IsTrustedShell("/usr/bin/bash "));
    EXPECT_FALSE(IsTrustedShell("/usr/bin/dash"));
    KWDSetAuthSettings(nullptr);  // nothing is trusted before the daemon says so
    EXPECT_FALSE(IsTrustedShell("/usr/bin/bash"));
}

TEST_F(KWDInvestigator, AProgramAndItsParentGiveTheirExecutablesTheParentsAsInheritable) {
    ChildProcess child({"/usr/bin/cat"});
    std::string const cat = RealPath("/usr/bin/cat");
    std::string const self = RealPath("/proc/self/exe");
    EXPECT_EQ(cat + ";" + self + "(inh);", Texts(Investigate("PathAuth", child.Pid(), 2, false)));
    // Only the program's own hash counts: a hash requirement cannot say
    // "inheritable", so the parent's executable is no hash of the caller.
    EXPECT_EQ(peerkit::OpensslSha1(cat) + ";",
              Texts(Investigate("hashauth", child.Pid(), 2, false)));
    std::string const user = getpwuid(geteuid())->pw_name;
    EXPECT_EQ(user + ";" + user + ";", Texts(Investigate("osuserauth", child.Pid(), 2, false)));
    m_settings.hosts = {"keyhost", "10.1.2.3"};
    EXPECT_EQ("keyhost;10.1.2.3;", Texts(Investigate("ipauth", child.Pid(), 2, false)));
    EXPECT_EQ("", Texts(Investigate("certificatesnauth", child.Pid(), 0, false)));
    EXPECT_EQ("KWDAP132E Unsupported authentication type",
              Raised([&] { Investigate("hostnameauth", child.Pid(), 1, false); }));
}

// Reads every /proc/<pid>/exe link but that of the test process itself,
// which fails as a container's /proc/1/exe does.
ssize_t ParentHiddenReader(char const* path, char* target, size_t size) {
    if (std::string(path) == "/proc/" + std::to_string(getpid()) + "/exe") {
        errno = EACCES;
        return -1;
    }
    return readlink(path, target, size);
}

// Level 1 is read only from a parent whose facts count; where it does not,
// the walk ends at level 0 without a failure, so that a requirement that
// does not need the parent is still met.
TEST_F(KWDInvestigator, AParentWhoseFactsDoNotCountEndsTheWalkBelowIt) {
    struct Case {
        char const* what;
        std::function<void(pid_t child)> make;
        char const* says;
    } const cases[] = {
        {"its program cannot be read",
         [](pid_t) { CQZGOSOProcess::SetLinkReader(&ParentHiddenReader); }, "cannot be read"},
        {"it ran another program after the fork",
         [](pid_t) { QZProcessEvents::Daemon().Executed(getpid()); },
         "started another program after it forked"},
        {"the child is an orphan that another process took in",
         [](pid_t child) {
             // The kernel's report of the real fork first, then the other.
             std::string reason;
             QZProcessEvents::Daemon().ParentCounts(child, getpid(), reason);
             QZProcessEvents::Daemon().Forked(1, child);
         },
         "was not forked by process"},
    };
    std::string const cat = RealPath("/usr/bin/cat");
    for (Case const& c : cases) {
        ChildProcess child({"/usr/bin/cat"});
        c.make(child.Pid());
        peerkit::AuthLogCapture log;
        EXPECT_EQ(cat + ";", Texts(Investigate("pathauth", child.Pid(), 2, false))) << c.what;
        EXPECT_TRUE(
            log.Has("The facts above process [" + std::to_string(child.Pid()) + "] do not count"))
            << c.what;
        EXPECT_TRUE(log.Has(c.says)) << c.what;
        CQZGOSOProcess::SetLinkReader(nullptr);
        QZProcessEvents::Daemon().Executed(getpid());
    }
}

TEST_F(KWDInvestigator, AScriptCountsWhenATrustedShellRunsItAndHoldsItOpen) {
    // Absolute and relative script paths, as the shell was started.
    for (std::string const& argument : {m_script, std::string("run.sh")}) {
        ChildProcess shell({"/usr/bin/bash", argument}, m_folder.Path());
        // bash opens the script before it reads a line of it.
        for (int i = 0; i < 500 && FindHeldFile(shell.Pid(), m_script.c_str()) < 0; ++i)
            usleep(10000);
        std::vector<Found> const paths = Investigate("pathauth", shell.Pid(), 2, true);
        ASSERT_FALSE(paths.empty()) << argument;
        EXPECT_EQ(RealPath(m_script), paths[0].text);
        EXPECT_FALSE(paths[0].inheritable);
        EXPECT_EQ(peerkit::OpensslSha1(m_script) + "(s);",
                  Texts(Investigate("hashauth", shell.Pid(), 2, true)));
    }
}

// Trusted wrapper mode: the wrapper's shell is level 0, the application's
// script that runs it level 1, and both hashes are found; without a wrapper
// configured only the process's own script counts.
TEST_F(KWDInvestigator, TheHashWalkTakesTheApplicationsScriptAboveATrustedWrapper) {
    std::string const wrapper = m_folder.Write("wrapper.sh", "read line\n", 0755);
    std::string const app =
        m_folder.Write("app.sh", "/usr/bin/bash " + wrapper + "\nexit 0\n", 0755);
    ChildProcess shell({"/usr/bin/bash", app});
    std::string const children = "/proc/" + std::to_string(shell.Pid()) + "/task/" +
                                 std::to_string(shell.Pid()) + "/children";
    int wrapperShell = 0;
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(children);
        if (in >> wrapperShell && FindHeldFile(wrapperShell, wrapper.c_str()) >= 0)
            break;
        wrapperShell = 0;
        usleep(10000);
    }
    ASSERT_GT(wrapperShell, 0);
    EXPECT_EQ(peerkit::OpensslSha1(wrapper) + "(s);",
              Texts(Investigate("hashauth", wrapperShell, 2, true)));
    m_settings.wrappers = {peerkit::OpensslSha1(wrapper)};
    EXPECT_EQ(peerkit::OpensslSha1(wrapper) + "(s);" + peerkit::OpensslSha1(app) + "(s);",
              Texts(Investigate("hashauth", wrapperShell, 2, true)));
    // The level above counts only while its program is the one it ran
    // before it forked the wrapper's shell.
    QZProcessEvents::Daemon().Executed(shell.Pid());
    EXPECT_EQ(peerkit::OpensslSha1(wrapper) + "(s);",
              Texts(Investigate("hashauth", wrapperShell, 2, true)));
}

TEST_F(KWDInvestigator, AScriptTheShellDoesNotRunOrAnUntrustedShellRunsDoesNotCount) {
    {
        // "bash -c <code> <script>": the script is only an argument.
        peerkit::AuthLogCapture log;
        ChildProcess shell({"/usr/bin/bash", "-c", "read line", m_script});
        usleep(100000);
        EXPECT_EQ("", Texts(Investigate("pathauth", shell.Pid(), 1, true)));
        EXPECT_EQ("", std::string(GetProcessScriptHash(shell.Pid()).Cstr()));
        EXPECT_TRUE(log.Has("is not held open by process [" + std::to_string(shell.Pid()) + "]"));
    }
    {
        ChildProcess dash({"/usr/bin/dash", m_script});
        usleep(100000);
        EXPECT_EQ("KWDAP309E Script run using untrusted shell.",
                  Raised([&] { Investigate("pathauth", dash.Pid(), 2, true); }));
        try {
            GetProcessScriptHash(dash.Pid());
            ADD_FAILURE() << "dash trusted";
        } catch (CKWDKeywardUnauthorizedScript const& e) {
            EXPECT_EQ(-1, e.GetCodeEx());
        }
    }
}

TEST_F(KWDInvestigator, NoScriptArgumentOnAnyLevelIsReportedWithTheFirstLevelsText) {
    // A shell reading its commands from its standard input has no arguments.
    ChildProcess shell({"/usr/bin/bash"});
    usleep(100000);
    int const pid = shell.Pid();
    std::string const noArgs = "Process has no arguments. (command: /usr/bin/bash)";
    std::string const pathFailure = Raised([&] { Investigate("pathauth", pid, 1, true); });
    EXPECT_NE(std::string::npos, pathFailure.find(noArgs)) << pathFailure;
    EXPECT_EQ(std::string::npos, pathFailure.find("KWDAP")) << pathFailure;
    std::string const hashFailure = Raised([&] { Investigate("hashauth", pid, 2, true); });
    EXPECT_NE(std::string::npos, hashFailure.find(noArgs)) << hashFailure;
}

TEST_F(KWDInvestigator, TheLockFileOfAConnectionLiesInTheConfiguredFolder) {
    setenv("ZEL_TEMP_FOLDER", m_folder.Path().c_str(), 1);
    InitInvestigatorTempFolder();
    unsetenv("ZEL_TEMP_FOLDER");
    EXPECT_EQ(m_folder.Path(), GetInvestigatorTempFolder().Cstr());
    peerkit::LoopbackListener listener;
    peerkit::PeerClient client(listener.Port(), m_folder.Path());
    int const accepted = listener.Accept();
    peerkit::AuthLogCapture log;
    EXPECT_EQ(client.Pid(), GetRequestingProcessId(accepted, -1));
    EXPECT_TRUE(log.Has("The lock holder " + std::to_string(client.Pid())));

    InitInvestigatorTempFolder();
    EXPECT_EQ("/tmp", std::string(GetInvestigatorTempFolder().Cstr()));
    SetInvestigatorTempFolder(m_folder.Path().c_str());
}

}  // namespace
