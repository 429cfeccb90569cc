// The investigation of real processes: executables and their parents,
// scripts run by shells, hashes, owners, the host list and the lock-file
// folder.

#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Keyward/CKWDAuthPathValue.h"
#include "Keyward/KWDAncestry.h"
#include "Keyward/KWDCallerCheck.h"
#include "Keyward/tests/AuthTestKit.h"
#include "KeywardProtocol/CKWDRequestBase.h"
#include "OSObjects/CQZGOSOProcess.h"
#include "OSObjects/tests/OSOChildProcess.h"
#include "QZCallerFacts/QZCallerWalks.h"
#include "QZCallerFacts/QZConnectHints.h"
#include "QZCallerFacts/QZConnectorCode.h"
#include "QZCallerFacts/QZProcessEvents.h"
#include "QZCallerFacts/QZSocketPeerProcess.h"
#include "QZCallerFacts/tests/PeerProcessKit.h"

namespace {

using authkit::Raised;
using peerkit::ChildProcess;
using peerkit::RealPath;

// The command line of a client that connects to `port` on loopback, prints
// its own port and holds the connection until its input ends.
std::vector<std::string> LoopbackClient(int port) {
    return {peerkit::Python(), "-c",
            "import socket, sys\n"
            "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n"
            "print(s.getsockname()[1], flush=True)\n"
            "sys.stdin.read()\n",
            std::to_string(port)};
}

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

// The C library this program runs with, a file of root's.
std::string LibcPath() {
    Dl_info found{};
    return dladdr(reinterpret_cast<void*>(&printf), &found) != 0 ? found.dli_fname : "";
}

std::string Texts(std::vector<Found> const& values) {
    std::string joined;
    for (Found const& value : values)
        joined +=
            value.text + (value.inheritable ? "(inh)" : "") + (value.script ? "(s)" : "") + ";";
    return joined;
}

class KWDCallerCheck : public authkit::AuthTest {
protected:
    void SetUp() override {
        AuthTest::SetUp();
        m_settings.shells = {"/usr/bin/bash", "/bin/bash"};
        m_script = m_folder.Write("run.sh", "read line\n", 0755);
    }

    peerkit::TempFolder m_folder;
    std::string m_script;
};

TEST_F(KWDCallerCheck, OnlyAbsolutePathsAreFullAndShellsCompareByTheirFiles) {
    EXPECT_FALSE(IsFullPath(""));
    EXPECT_FALSE(IsFullPath("run.sh"));
    EXPECT_FALSE(IsFullPath("./run.sh"));
    EXPECT_TRUE(IsFullPath("/opt/run.sh"));
    EXPECT_TRUE(IsTrustedShell("/usr/bin/bash"));
    EXPECT_FALSE(IsTrustedShell("/USR/BIN/BASH"));
    EXPECT_FALSE(IsTrustedShell("/usr/bin/bash "));
    EXPECT_FALSE(IsTrustedShell("/usr/bin/dash"));
    // "/bin/sh" stands for the file it leads to, whatever the kernel names
    // the running image.
    m_settings.shells = {"/bin/sh"};
    EXPECT_TRUE(IsTrustedShell(RealPath("/bin/sh").c_str()));
    ChildProcess sh({"/bin/sh", m_script});
    EXPECT_TRUE(IsRunByTrustedShell(sh.Pid()));
    KWDSetAuthSettings(nullptr);  // nothing is trusted before the daemon says so
    EXPECT_FALSE(IsTrustedShell("/usr/bin/bash"));
    EXPECT_FALSE(IsRunByTrustedShell(sh.Pid()));
}

TEST_F(KWDCallerCheck, AShellReplacedAtItsPathIsLookedUpAgain) {
    std::string const shell = m_folder.Path() + "/sh";
    std::filesystem::copy_file("/bin/sh", shell);
    ::chmod(shell.c_str(), 0755);
    m_settings.shells = {shell};
    ChildProcess old({shell, m_script});
    EXPECT_TRUE(IsRunByTrustedShell(old.Pid()));
    // An upgrade: a new file at the path. The old image is no longer the
    // shell's file; the new one is found without a restart.
    std::filesystem::remove(shell);
    std::filesystem::copy_file("/bin/sh", shell);
    ::chmod(shell.c_str(), 0755);
    ChildProcess upgraded({shell, m_script});
    EXPECT_TRUE(IsRunByTrustedShell(upgraded.Pid()));
    EXPECT_FALSE(IsRunByTrustedShell(old.Pid()));
}

TEST_F(KWDCallerCheck, AProgramAndItsParentGiveTheirExecutablesTheParentsAsInheritable) {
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

// A kind is its row whatever the case of its name; any other name a
// metadata text carries is a kind of texts compared exactly, which no
// process shows (132E where levels are asked) and no relay passes.
TEST_F(KWDCallerCheck, AKindIsItsRowInAnyCaseAndAnyOtherNameAPlainTextNothingShows) {
    KWDRequirementKind const& path = KWDRequirementKindOf("pathauth");
    EXPECT_EQ(&path, &KWDRequirementKindOf("PathAuth"));
    EXPECT_NE(&path, &KWDRequirementKindOf("pathauth "));
    KWDRequirementKind const& other = KWDRequirementKindOf("serialauth");
    EXPECT_EQ(nullptr, other.type);
    EXPECT_EQ(KWDKindValues::kText, other.values);
    EXPECT_EQ(KWDKindLetters::kExact, other.letters);
    EXPECT_EQ(KWDKindRelay::kNot, other.proxy);
    EXPECT_EQ(KWDKindRelay::kNot, other.webservice);
    EXPECT_EQ(nullptr, other.hostNames);
    EXPECT_FALSE(other.namesOwnUser);
    ChildProcess child({"/usr/bin/cat"});
    EXPECT_EQ("KWDAP132E Unsupported authentication type",
              Raised([&] { Investigate("serialauth", child.Pid(), other.levels, false); }));
    // The host names of the caller's addresses are a kind of their own.
    EXPECT_NE(nullptr, KWDRequirementKindOf(KWDAddressesKind().hostNames).type);
}

// One request reads its caller's image once, for the hash and the path
// alike; the path's check still finds that file at the path it names, so a
// file put at the path after the hash refuses the path, and a hash after the
// path is still the image's (the file the process runs), not the new file's:
// the hash rests on no path.
TEST_F(KWDCallerCheck, AnImageReplacedAtItsPathBetweenTheHashAndThePathIsRefused) {
    std::string const image = RealPath(m_folder.Path().c_str()) + "/app";
    std::filesystem::copy_file("/usr/bin/cat", image);
    ::chmod(image.c_str(), 0755);
    std::string const hash = peerkit::OpensslSha1(image) + ";";
    auto investigate = [](char const* type, CKWDAuthDescriptors& descriptors) {
        std::unique_ptr<CKWDAuthElement> element(
            InvestigateProcess(Stringic(type), &descriptors, 1, false));
        std::string joined;
        for (auto const& value : element->GetValues())
            joined += std::string(value->GetValue().Cstr()) + ";";
        return joined;
    };
    struct Case {
        char const* first;
        char const* second;
        std::string firstFound;
    } const cases[] = {
        {"hashauth", "pathauth", hash},
        {"pathauth", "hashauth", image + ";"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.first);
        ChildProcess child({image});
        CKWDAuthDescriptors descriptors;
        descriptors.SetProcessId(child.Pid());
        EXPECT_EQ(c.firstFound, investigate(c.first, descriptors));
        // Unchanged, the second check finds the same file.
        CKWDAuthDescriptors again;
        again.SetProcessId(child.Pid());
        investigate(c.first, again);
        EXPECT_EQ(c.first == std::string("hashauth") ? image + ";" : hash,
                  investigate(c.second, again));
        // Another file at the path: the process still runs the old one.
        std::string const other = m_folder.Path() + "/other";
        std::filesystem::copy_file("/usr/bin/true", other);
        ::chmod(other.c_str(), 0755);
        ASSERT_EQ(0, std::rename(other.c_str(), image.c_str()));
        if (c.second == std::string("pathauth")) {
            std::string const refused = Raised([&] { investigate(c.second, descriptors); });
            EXPECT_NE(std::string::npos, refused.find("is not the image the process runs"))
                << refused;
        } else {
            EXPECT_EQ(hash, investigate(c.second, descriptors));
        }
        // The original back at the path for the next case.
        std::filesystem::remove(image);
        std::filesystem::copy_file("/usr/bin/cat", image);
        ::chmod(image.c_str(), 0755);
    }
}

// The hash of an image kept for its identity (as stat of the process's
// entry finds it) is told without the image being opened, and only for
// that identity: the same file changed in place (its device and inode the
// same, its contents, size and times not) gives the hash of what it holds
// now to the next process that runs it.
TEST_F(KWDCallerCheck, AKeptHashOfAnImageIsThatOfTheFileAsItIsNow) {
    std::string const image = RealPath(m_folder.Path().c_str()) + "/app";
    std::filesystem::copy_file("/usr/bin/cat", image);
    ::chmod(image.c_str(), 0755);
    // Settled, so that its hash is kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(3100));
    auto hashOf = [](int pid) {
        CKWDAuthDescriptors descriptors;
        descriptors.SetProcessId(pid);
        std::unique_ptr<CKWDAuthElement> element(
            InvestigateProcess(Stringic("hashauth"), &descriptors, 1, false));
        std::string joined;
        for (auto const& value : element->GetValues())
            joined += std::string(value->GetValue().Cstr()) + ";";
        return joined;
    };
    std::string const first = peerkit::OpensslSha1(image) + ";";
    {
        ChildProcess child({image});
        EXPECT_EQ(first, hashOf(child.Pid()));
        // Told again, from what was kept.
        EXPECT_EQ(first, hashOf(child.Pid()));
    }
    struct stat before {};
    ASSERT_EQ(0, ::stat(image.c_str(), &before));
    {
        // Another program that waits on its input as cat does: a process
        // that ended before its image was read has no image to hash.
        std::ifstream in("/usr/bin/tee", std::ios::binary);
        std::ofstream out(image, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    struct stat after {};
    ASSERT_EQ(0, ::stat(image.c_str(), &after));
    ASSERT_EQ(before.st_ino, after.st_ino);
    std::string const second = peerkit::OpensslSha1(image) + ";";
    ASSERT_NE(first, second);
    ChildProcess child({image});
    EXPECT_EQ(second, hashOf(child.Pid()));
}

// A path read before the image is opened ties the image to the file it
// was read for: a process that runs another program in between has no
// image for this request (its hash is refused), and the path stays the one
// read, still checked against the first program's file.
TEST_F(KWDCallerCheck, AnImageOpenedAfterItsPathMustBeTheFileThePathWasReadFor) {
    ChildProcess shell({"/bin/sh", "-c", "read line; exec /usr/bin/cat"});
    CKWDProcessImage image(shell.Pid());
    std::string const sh = RealPath("/bin/sh");
    EXPECT_EQ(sh, image.Path().Cstr());
    shell.Write("go\n");
    std::string const exe = "/proc/" + std::to_string(shell.Pid()) + "/exe";
    for (int i = 0; i < 500 && RealPath(exe.c_str()) != RealPath("/usr/bin/cat"); ++i)
        ::usleep(10000);
    ASSERT_EQ(RealPath("/usr/bin/cat"), RealPath(exe.c_str()));
    EXPECT_FALSE(image.File().IsOpen());
    std::string const refused = Raised([&] { GetProcessExecutableHash(image); });
    EXPECT_NE(std::string::npos, refused.find("changed while it was read")) << refused;
    EXPECT_EQ(sh, image.Path().Cstr());
    // A fresh look finds the program it runs now.
    CKWDProcessImage now(shell.Pid());
    EXPECT_EQ(peerkit::OpensslSha1(RealPath("/usr/bin/cat")), GetProcessExecutableHash(now).Cstr());
}

// An image taken by its identity (stat of the process's entry) whose hash
// is not kept is opened and read as the file of that identity: a process
// that runs another program between the stat and the open has no image for
// this request (its hash is refused, not the other program's told), and a
// fresh look finds the program it runs now. The first program is a copy
// made now, so that no hash of it is kept.
TEST_F(KWDCallerCheck, AnImageTakenByItsIdentityIsHashedOnlyAsThatFile) {
    std::string const shell = RealPath(m_folder.Path().c_str()) + "/sh";
    std::filesystem::copy_file("/bin/sh", shell);
    ::chmod(shell.c_str(), 0755);
    ChildProcess child({shell, "-c", "read line; exec /usr/bin/cat"});
    CKWDProcessImage image(child.Pid());
    ASSERT_NE(nullptr, image.Taken());
    child.Write("go\n");
    std::string const exe = "/proc/" + std::to_string(child.Pid()) + "/exe";
    std::string const cat = RealPath("/usr/bin/cat");
    for (int i = 0; i < 500 && RealPath(exe.c_str()) != cat; ++i)
        ::usleep(10000);
    ASSERT_EQ(cat, RealPath(exe.c_str()));
    std::string const refused = Raised([&] { GetProcessExecutableHash(image); });
    EXPECT_NE(std::string::npos, refused.find("changed while it was read")) << refused;
    CKWDProcessImage now(child.Pid());
    EXPECT_EQ(peerkit::OpensslSha1(cat), GetProcessExecutableHash(now).Cstr());
}

// One request's walks share the parent the first one read; each walk still
// confirms it once its facts are read, so a parent that is not (or no
// longer) the caller's refuses the walk that would use it.
TEST_F(KWDCallerCheck, TheParentIsReadOnceARequestAndConfirmedAfterEveryWalk) {
    ChildProcess child({"/usr/bin/cat"});
    ChildProcess other({"/usr/bin/cat"});
    std::string const cat = RealPath("/usr/bin/cat");
    std::string const self = RealPath("/proc/self/exe");
    CKWDAuthDescriptors descriptors;
    descriptors.SetProcessId(child.Pid());
    std::unique_ptr<CKWDAuthElement> path(
        InvestigateProcess(Stringic("pathauth"), &descriptors, 2, false));
    EXPECT_EQ(2u, path->GetValues().size());
    EXPECT_EQ(static_cast<int>(::getpid()), descriptors.GetCountedParent());
    std::unique_ptr<CKWDAuthElement> user(
        InvestigateProcess(Stringic("osuserauth"), &descriptors, 2, false));
    EXPECT_EQ(2u, user->GetValues().size());
    // A parent kept that is not the caller's: its facts are read, then the
    // confirmation refuses them.
    descriptors.SetCountedParent(other.Pid());
    std::string const refused =
        Raised([&] { delete InvestigateProcess(Stringic("pathauth"), &descriptors, 2, false); });
    EXPECT_NE(std::string::npos, refused.find("changed while it was read")) << refused;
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
TEST_F(KWDCallerCheck, AParentWhoseFactsDoNotCountEndsTheWalkBelowIt) {
    struct Case {
        char const* what;
        std::function<void(pid_t child)> make;
        char const* says;
    } const cases[] = {
        {"its program cannot be read",
         [](pid_t) { CQZGOSOProcess::SetLinkReader(&ParentHiddenReader); }, "cannot be read"},
        {"it ran another program after the fork",
         [](pid_t child) {
             // The kernel's report of the fork first (read while the
             // question is asked), so that the exec comes after it.
             std::string reason;
             QZProcessEvents::Daemon().ParentCounts(child, getpid(), reason);
             QZProcessEvents::Daemon().Executed(getpid());
         },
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

// A tracer that asks to see execs holds its tracee at each exec after the
// new program is in place and before the kernel tells the connector of it.
// A shell held so after it forked a child has the image the child waits
// for while the events still say it runs what it forked the child with.
TEST_F(KWDCallerCheck, AParentItsTracerHoldsAtAnExecDoesNotCount) {
    QZProcessEvents probe;
    std::string reason;
    if (!probe.Start(reason))
        GTEST_SKIP() << "the kernel's process events are needed: " << reason;
    probe.Stop();
    std::string const file = m_folder.Path() + "/child";
    // The shell's environment is made before the fork: the daemon's events listener thread
    // runs beside it.
    std::vector<std::string> const named{"F=" + file};
    std::vector<char const*> const environment = osotest::EnvironmentWith(named);
    pid_t const shell = fork();
    if (shell == 0) {
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        raise(SIGSTOP);
        execle("/bin/sh", "sh", "-c", "sleep 30 & echo $! > \"$F\"; exec /bin/sleep 31",
               static_cast<char*>(nullptr), const_cast<char* const*>(environment.data()));
        _exit(127);
    }
    pid_t child = -1;
    struct Ended {
        pid_t const& shell;
        pid_t const& child;
        ~Ended() {
            if (child > 0)
                kill(child, SIGKILL);
            kill(shell, SIGKILL);
            waitpid(shell, nullptr, 0);
        }
    } const ended{shell, child};
    int status = 0;
    ASSERT_EQ(shell, waitpid(shell, &status, 0));
    ASSERT_EQ(0, ptrace(PTRACE_SETOPTIONS, shell, nullptr, PTRACE_O_TRACEEXEC));
    // The exec of the shell, then that of sleep, where the shell stays.
    for (int exec = 0; exec < 2; ++exec) {
        ASSERT_EQ(0, ptrace(PTRACE_CONT, shell, nullptr, nullptr));
        ASSERT_EQ(shell, waitpid(shell, &status, 0));
        ASSERT_EQ(SIGTRAP | (PTRACE_EVENT_EXEC << 8), status >> 8);
    }
    std::ifstream(file) >> child;
    ASSERT_GT(child, 0);
    // The events still count the shell (unless a burst lost them).
    if (!QZProcessEvents::Daemon().ParentCounts(child, shell, reason)) {
        EXPECT_NE(std::string::npos, reason.find("events were lost")) << reason;
    }
    std::string const held = Raised([&] { KWDConfirmCountedParent(child, shell); });
    EXPECT_NE(std::string::npos, held.find("held by its tracer")) << held;
    // Let go, the exec tells of itself, and the events refuse the shell.
    ASSERT_EQ(0, ptrace(PTRACE_DETACH, shell, nullptr, nullptr));
    std::string told;
    for (int i = 0; i < 400 && told.find("started another program") == std::string::npos; ++i) {
        told = Raised([&] { KWDConfirmCountedParent(child, shell); });
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_NE(std::string::npos, told.find("started another program")) << told;
    EXPECT_EQ(std::string::npos, told.find("held by its tracer")) << told;
}

// Waits until the shell has opened its script; its path, "" when none counts.
std::string WaitForScript(int pid) {
    std::string last;
    for (int i = 0; i < 500; ++i) {
        try {
            CQZGOSOProcess::Script const script = CQZGOSOProcess::FindScript(pid);
            if (script.path.Length() > 0)
                return script.path.Cstr();
            last = script.reason;
        } catch (CQZGException const& e) {
            last = e.GetMessage();
        }
        usleep(10000);
    }
    return "none: " + last;
}

TEST_F(KWDCallerCheck, AScriptCountsWhenATrustedShellRunsItAndHoldsItOpen) {
    m_settings.shells = {"/usr/bin/bash", "/bin/sh"};
    std::string const moved = m_folder.Write("moved.sh", "cd /\nread line\n", 0755);
    struct Case {
        std::vector<std::string> argv;
        std::string script;
    } const cases[] = {
        {{"/usr/bin/bash", m_script}, m_script},
        {{"/usr/bin/bash", "run.sh"}, m_script},
        {{"/usr/bin/bash", "-e", "-o", "pipefail", "./run.sh"}, m_script},
        {{"/bin/sh", "./run.sh"}, m_script},
        // The shell's folder is no longer the script's: the descriptor says
        // which file it runs (bash's given by its full path: its relative
        // argument counts only as found from its current folder).
        {{"/usr/bin/bash", moved}, moved},
        {{"/bin/sh", "./moved.sh"}, moved},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.argv.back() + " under " + c.argv[0]);
        ChildProcess shell(c.argv, m_folder.Path());
        ASSERT_EQ(RealPath(c.script), WaitForScript(shell.Pid()));
        std::vector<Found> const paths = Investigate("pathauth", shell.Pid(), 2, true);
        ASSERT_FALSE(paths.empty());
        EXPECT_EQ(RealPath(c.script), paths[0].text);
        EXPECT_FALSE(paths[0].inheritable);
        EXPECT_EQ(peerkit::OpensslSha1(c.script) + "(s);",
                  Texts(Investigate("hashauth", shell.Pid(), 2, true)));
    }
}

// Trusted wrapper mode: the wrapper's shell is level 0, the application's
// script that runs it level 1, and both hashes are found; without a wrapper
// configured only the process's own script counts.
TEST_F(KWDCallerCheck, TheHashWalkTakesTheApplicationsScriptAboveATrustedWrapper) {
    std::string const wrapper = m_folder.Write("wrapper.sh", "read line\n", 0755);
    std::string const app =
        m_folder.Write("app.sh", "/usr/bin/bash " + wrapper + "\nexit 0\n", 0755);
    ChildProcess shell({"/usr/bin/bash", app});
    std::string const children = "/proc/" + std::to_string(shell.Pid()) + "/task/" +
                                 std::to_string(shell.Pid()) + "/children";
    int wrapperShell = 0;
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(children);
        bool holds = false;
        if (in >> wrapperShell) {
            // The child is the wrapper's shell once its script is the
            // wrapper: before its exec it is a copy of the application's
            // shell, holding the application's script.
            try {
                holds = std::string(CQZGOSOProcess::FindScript(wrapperShell).path.Cstr()) ==
                        std::filesystem::canonical(wrapper).string();
            } catch (CQZGException const&) {
                // Not yet the wrapper's shell.
            }
        }
        if (holds)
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

TEST_F(KWDCallerCheck, AScriptTheShellDoesNotRunOrAnUntrustedShellRunsDoesNotCount) {
    {
        // "bash -c <code> <script>": the script is only an argument, even
        // when the shell holds it open on a descriptor it inherited.
        int const held = ::open(m_script.c_str(), O_RDONLY);
        ASSERT_EQ(0, ::fcntl(held, F_SETFD, 0));
        ChildProcess shell({"/usr/bin/bash", "-c", "read line", m_script});
        usleep(100000);
        ::close(held);
        std::string const refused = Raised([&] { Investigate("pathauth", shell.Pid(), 1, true); });
        EXPECT_EQ("No script of process [" + std::to_string(shell.Pid()) +
                      "] counts: the shell runs the text of -c, not a script",
                  refused);
        EXPECT_EQ("", std::string(GetProcessScriptHash(shell.Pid()).Cstr()));
    }
    {
        ChildProcess dash({"/usr/bin/dash", m_script});
        WaitForScript(dash.Pid());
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

TEST_F(KWDCallerCheck, NoScriptArgumentOnAnyLevelIsReportedWithTheFirstLevelsText) {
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

TEST_F(KWDCallerCheck, TheLockFileOfAConnectionLiesInTheConfiguredFolder) {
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

// The confirmation of the caller once its facts are read: a client whose
// socket is its own and close-on-exec is confirmed, also with a library of
// root's preloaded or LD_LIBRARY_PATH set; one that is traced, or was
// started with a preloaded or audit library anyone else could have placed
// (or named by a bare name, which the loader looks up), is refused with
// the reason.
TEST_F(KWDCallerCheck, TheCallerIsConfirmedOnlyWithoutCodeOfAnotherUser) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for files of root's";
    std::string const rootLibrary = RealPath(LibcPath());
    ASSERT_FALSE(rootLibrary.empty());
    std::string const foreign = m_folder.Write("spy.so", "", 0644);
    struct Case {
        char const* what;
        std::vector<std::string> env;
        bool traced;
        std::string refusal;  // empty: confirmed
    } const cases[] = {
        {"nothing set", {}, false, ""},
        {"an empty LD_PRELOAD", {"LD_PRELOAD="}, false, ""},
        {"a library of root's", {"LD_PRELOAD=" + rootLibrary}, false, ""},
        {"LD_LIBRARY_PATH", {"LD_LIBRARY_PATH=" + m_folder.Path()}, false, ""},
        {"a library beside one of root's",
         {"LD_PRELOAD=" + rootLibrary + " " + foreign},
         false,
         "started with LD_PRELOAD naming [" + foreign + "]"},
        {"a bare library name",
         {"LD_PRELOAD=" + rootLibrary + ":libm.so.6"},
         false,
         "started with LD_PRELOAD naming [libm.so.6]"},
        {"an audit library",
         {"LD_AUDIT=" + foreign},
         false,
         "started with LD_AUDIT naming [" + foreign + "]"},
        {"a tracer", {}, true, "is traced by process " + std::to_string(getpid())},
    };
    peerkit::LoopbackListener listener;
    for (Case const& c : cases) {
        // The question of the caller's code asked where it is confirmed, or
        // ahead once the caller is known (the tracer attached after that).
        for (bool const ahead : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (ahead ? ", asked ahead" : ""));
            std::vector<std::string> argv{"/usr/bin/env"};
            argv.insert(argv.end(), c.env.begin(), c.env.end());
            argv.insert(argv.end(),
                        {peerkit::Python(), "-c",
                         "import socket, sys\n"
                         "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n"
                         "print(s.getsockname()[1], flush=True)\n"
                         "sys.stdin.read()\n",
                         std::to_string(listener.Port())});
            ChildProcess client(argv);
            client.ReadLine();
            CKWDAuthDescriptors descriptors;
            descriptors.SetSocket(listener.Accept());
            EXPECT_EQ(client.Pid(), IdentifyRequestingProcess(descriptors));
            descriptors.SetProcessId(client.Pid());
            if (ahead)
                AskRequestingProcessCode(descriptors);
            if (c.traced) {
                ASSERT_EQ(0, ptrace(PTRACE_SEIZE, client.Pid(), nullptr, nullptr));
            }
            std::string const outcome = Raised([&] { ConfirmRequestingProcess(descriptors); });
            if (c.traced)
                ptrace(PTRACE_DETACH, client.Pid(), nullptr, nullptr);
            if (c.refusal.empty())
                EXPECT_EQ("accepted", outcome);
            else
                EXPECT_NE(std::string::npos, outcome.find(c.refusal)) << outcome;
        }
    }
}

// The code of the process the kernel's record of connects names, asked
// when the pool thread takes the connection, counts only for that process:
// where the connector handed its socket on (received close-on-exec by
// another process, the connector holding it no more), the process that holds
// it is read anew, whether the question was sent again once the caller was
// known or only at the confirmation; where the connector holds it, its
// answer is judged as a question sent later would be.
TEST_F(KWDCallerCheck, TheCodeAskedOfTheConnectorCountsOnlyForTheConnector) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for files of root's and the record of connects";
    peerkit::LoopbackListener listener;
    if (std::string const why = QZConnectHints::Start(static_cast<uint16_t>(listener.Port()));
        !why.empty())
        GTEST_SKIP() << "machine fact: no record of connects here (" << why << ")";
    std::string const foreign = m_folder.Write("spy.so", "", 0644);
    std::string const preload = "LD_PRELOAD=" + foreign;
    std::string const refused = "started with LD_PRELOAD naming [" + foreign + "]";
    // The connector connects (and locks its lock file in the folder
    // argv[3] names, where it names one); with a holder's environment ("-":
    // none) it starts that holder, sends it the connection and closes its
    // own once the holder has it.
    SetInvestigatorTempFolder(m_folder.Path().c_str());
    std::string const connector =
        "import fcntl, os, socket, subprocess, sys\n"
        "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n"
        "if sys.argv[3]:\n"
        "    lock = os.open('%s/ZEL%d' % (sys.argv[3], s.getsockname()[1]),\n"
        "                   os.O_RDWR | os.O_CREAT, 0o600)\n"
        "    fcntl.lockf(lock, fcntl.LOCK_EX)\n"
        "if sys.argv[2] == '-':\n"
        "    print('held', flush=True)\n"
        "    sys.stdin.read()\n"
        "    sys.exit()\n"
        "a, b = socket.socketpair()\n"
        "env = dict(os.environ)\n"
        "env.pop('LD_PRELOAD', None)\n"
        "if sys.argv[2]:\n"
        "    env['LD_PRELOAD'] = sys.argv[2]\n"
        "holder = ('import socket, sys\\n'\n"
        "          'b = socket.socket(fileno=int(sys.argv[1]))\\n'\n"
        "          'b.recvmsg(1, socket.CMSG_LEN(4), socket.MSG_CMSG_CLOEXEC)\\n'\n"
        "          'b.send(b\"k\")\\n'\n"
        "          'sys.stdin.read()\\n')\n"
        "subprocess.Popen([sys.executable, '-c', holder, str(b.fileno())], pass_fds=[b.fileno()],"
        " env=env)\n"
        "socket.send_fds(a, [b'x'], [s.fileno()])\n"
        "a.recv(1)\n"
        "s.close()\n"
        "print('held', flush=True)\n"
        "sys.stdin.read()\n";
    struct Case {
        char const* what;
        std::string connectorEnv;  // empty: none
        std::string holderEnv;     // "-": the connector holds it; empty: nothing set
        bool locked;               // its lock file names the connector
        std::string refusal;       // empty: confirmed
    } const cases[] = {
        {"a clean connector that holds it", "", "-", false, ""},
        {"a preloaded connector that holds it", preload, "-", false, refused},
        {"a clean connector that holds it, named by its lock file", "", "-", true, ""},
        {"a preloaded connector that holds it, named by its lock file", preload, "-", true,
         refused},
        {"a clean connector that hands it to a preloaded holder", "", foreign, false, refused},
        {"a preloaded connector that hands it to a clean holder", preload, "", false, ""},
    };
    for (Case const& c : cases) {
        for (bool const ahead : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (ahead ? ", asked again ahead" : ""));
            std::vector<std::string> argv{"/usr/bin/env"};
            if (!c.connectorEnv.empty())
                argv.push_back(c.connectorEnv);
            argv.insert(argv.end(),
                        {peerkit::Python(), "-c", connector, std::to_string(listener.Port()),
                         c.holderEnv, c.locked ? m_folder.Path() : std::string()});
            ChildProcess client(argv);
            ASSERT_EQ("held", client.ReadLine());
            int const accepted = listener.Accept();
            QZSocketPeerProcess::AcceptedScope const serving(
                {accepted, -1, QZSocketPeerProcess::FindPeerSocketInode(accepted), 0,
                 std::chrono::steady_clock::now() + std::chrono::seconds(30)});
            QZConnectorCode::Scope early;
            early.Ask();
            CKWDAuthDescriptors descriptors;
            descriptors.SetSocket(accepted);
            int const pid = IdentifyRequestingProcess(descriptors);
            EXPECT_EQ(c.holderEnv == "-", pid == client.Pid());
            descriptors.SetProcessId(pid);
            if (ahead)
                AskRequestingProcessCode(descriptors);
            std::string const outcome = Raised([&] { ConfirmRequestingProcess(descriptors); });
            if (c.refusal.empty())
                EXPECT_EQ("accepted", outcome);
            else
                EXPECT_NE(std::string::npos, outcome.find(c.refusal)) << outcome;
        }
    }
}

// The caller's tracer is the last fact its confirmation reads, of any of
// its threads: told by the end of the kernel's walk of its table where that
// walk is taken (with every thread's where it read them), else read from
// its status files; every road gives the same verdicts (a tracer attached
// after the caller's code was asked for is met, of its first thread or of
// the last of its many; none, none met).
TEST_F(KWDCallerCheck, ATracedCallerIsRefusedOnTheWalkOfItsTableAsOnItsStatusFile) {
    if (!QZCallerWalks::Unavailable().empty())
        GTEST_SKIP() << "machine fact: the kernel's walks cannot be loaded here ("
                     << QZCallerWalks::Unavailable() << ")";
    peerkit::LoopbackListener listener;
    constexpr int kThreads = 5;  // beside the first
    struct Road {
        char const* what;
        QZCallerWalks::Mode mode;
        bool walked;
    } const roads[] = {
        {"the walk of the table", QZCallerWalks::Mode::kAsTheKernelAllows, true},
        {"the walk of the table, its threads not read", QZCallerWalks::Mode::kThreadsUntold, true},
        {"the status file", QZCallerWalks::Mode::kRefused, false},
    };
    struct Traced {
        char const* what;
        int thread;  // as its task folder lists it; -1: none
    } const traces[] = {
        {", not traced", -1}, {", traced", 0}, {", its last thread traced", kThreads}};
    for (Road const& road : roads) {
        for (Traced const& traced : traces) {
            SCOPED_TRACE(std::string(road.what) + traced.what);
            ChildProcess client(peerkit::ThreadedClient(listener.Port(), kThreads));
            client.ReadLine();
            CKWDAuthDescriptors descriptors;
            descriptors.SetSocket(listener.Accept());
            ASSERT_EQ(client.Pid(), IdentifyRequestingProcess(descriptors));
            descriptors.SetProcessId(client.Pid());
            AskRequestingProcessCode(descriptors);
            std::vector<pid_t> const threads = peerkit::ListedThreads(client.Pid());
            ASSERT_EQ(static_cast<size_t>(kThreads + 1), threads.size());
            std::optional<peerkit::Seized> seized;
            if (traced.thread >= 0) {
                seized.emplace(threads[static_cast<size_t>(traced.thread)]);
                ASSERT_TRUE(seized->seized);
            }
            QZCallerWalks::SetModeForTest(road.mode);
            size_t const walks = QZCallerWalks::WholeWalksForTest();
            std::string const outcome = Raised([&] { ConfirmRequestingProcess(descriptors); });
            bool const walked = QZCallerWalks::WholeWalksForTest() > walks;
            QZCallerWalks::SetModeForTest(QZCallerWalks::Mode::kAsTheKernelAllows);
            seized.reset();
            EXPECT_EQ(road.walked, walked);
            if (traced.thread >= 0)
                EXPECT_NE(std::string::npos,
                          outcome.find("Process " + std::to_string(client.Pid()) +
                                       " is traced by process " + std::to_string(getpid())))
                    << outcome;
            else
                EXPECT_EQ("accepted", outcome);
        }
    }
}

// A script request's shell is judged in the confirmation on its own: a
// shell in a user namespace a user made (where it may set the image and
// command line the kernel shows of it) is refused, named by its pid, while
// the client it stands above is in the daemon's namespace.
TEST_F(KWDCallerCheck, TheConfirmationRefusesAShellInAUserNamespaceOfItsOwn) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run the shell as another user";
    peerkit::LoopbackListener listener;
    ChildProcess client(LoopbackClient(listener.Port()));
    client.ReadLine();
    ChildProcess shell({"/usr/bin/setpriv", "--reuid=12345", "--regid=12345", "--clear-groups",
                        "/usr/bin/unshare", "-U", peerkit::Python(), "-c",
                        "import sys\nprint('in', flush=True)\nsys.stdin.read()\n"});
    ASSERT_EQ("in", shell.ReadLine());
    CKWDAuthDescriptors descriptors;
    descriptors.SetSocket(listener.Accept());
    descriptors.SetSDKType(CKWDRequestBase::SDK_TYPE_OTHER);
    ASSERT_EQ(client.Pid(), IdentifyRequestingProcess(descriptors));
    descriptors.SetProcessId(shell.Pid());
    std::string const named = std::to_string(shell.Pid());
    EXPECT_EQ("The facts of process [" + named + "] do not count: process " + named +
                  " is in a user namespace other than the daemon's, where a process may set "
                  "the image and command line the kernel shows of it (a user other than root "
                  "made it or one above it)",
              Raised([&] { ConfirmRequestingProcess(descriptors); }));
}

}  // namespace
