// An upgrade while applications keep asking: the installed daemon's files
// are replaced as an install replaces them (each new file written beside
// the old one, then renamed over it, while the old daemon still runs from
// the file it started from), the old daemon stops and the new build starts
// from the installed path, with the Vault away meanwhile, so that what the
// new daemon serves comes from the persistent cache the old one left.
// Applications of another OS user and of root (the client library's C
// program) ask throughout: none is refused and every answer is the
// password. The command-line client is asked of both daemons, by a script
// started while that daemon runs.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "AskingClients.h"
#include "AttackFixture.h"
#include "KeywardRoadFixture.h"
#include "OSObjects/tests/OSOChildProcess.h"

namespace {

using namespace keyward_road;
using keyward_attack::kAttackerUid;
using keyward_attack::RunAs;
using keyward_attack::ScopedVariable;
using keyward_attack::Stage;

constexpr char kPassword[] = "password: S3cr3t,alice";

// The daemon's programs as installed: the daemon and its reader side by
// side in one folder of the stage.
class Installed {
public:
    explicit Installed(Stage const& stage) : m_folder(stage.Folder("sbin")) {}
    std::string Daemon() const { return m_folder + "/keyward"; }
    // Writes this build's programs as new files and renames each over the
    // installed one; false when a step failed. The files are written through
    // descriptors closed on exec: a client that a thread of the test starts
    // meanwhile must not keep one open for writing, or the new daemon's
    // start of its reader from it fails (ETXTBSY).
    bool Install() const {
        for (char const* program : {"keyward", "keyward-reader"}) {
            std::string const target = m_folder + "/" + program;
            std::string const written = m_folder + "/." + program + ".new";
            if (!osotest::CopyClosedOnExec(Bin(program), written) ||
                ::chmod(written.c_str(), 0755) != 0 ||
                std::rename(written.c_str(), target.c_str()) != 0)
                return false;
        }
        return true;
    }

private:
    std::string m_folder;
};

// The inode of a file, or of the image a process runs (/proc/PID/exe).
ino_t Inode(std::string const& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

std::string ImageOf(pid_t pid) {
    return "/proc/" + std::to_string(pid) + "/exe";
}

TEST(KeywardUpgradeUnderLoad, AnInstalledBuildReplacedUnderItsRunningDaemonRefusesNoRequest) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "machine fact: another OS user's client needs root to start it";
    Stage stage;
    Installed const installed(stage);
    ASSERT_TRUE(installed.Install());
    // The other user's application, with the client library beside it, and
    // the folder of the callers' lock files that every user may write.
    std::string const app = stage.Copy(CClient(), "app");
    stage.Folder("lib");
    stage.Copy(std::string(KEYWARD_BINARY_DIR) + "/lib/libqorlin.so", "lib/libqorlin.so");
    std::string const locks = stage.Folder("locks", 01777);
    ScopedVariable const temp("ZEL_TEMP_FOLDER", locks);
    std::vector<std::string> const env = {"LD_LIBRARY_PATH=" + stage.File("lib"),
                                          "ZEL_TEMP_FOLDER=" + locks,
                                          "ASAN_OPTIONS=detect_leaks=0"};

    RoadExtras extras;
    extras.cacheLevel = "Persistent";
    extras.metadataPaths = {app};
    Road road(3600, "", extras);
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    // The command-line client stays where this build has it.
    road.Folder().Write("conf/basic_keyward.conf",
                        road.BasicFile() + "InstalledCLIClient=" + Bin("qorlincmd") + "\n");
    road.LaunchDaemon({.program = installed.Daemon()});
    ASSERT_TRUE(road.WaitForDaemon(&error)) << error;

    std::string const port = std::to_string(road.Port());
    auto const others = [&] {
        keyward_attack::Outcome run;
        // A request the daemon asks to be asked again (335E: its queue of
        // process events lost some meanwhile) is asked again, as a genuine
        // caller does.
        for (int again = 0; again < 3; ++again) {
            run = RunAs(kAttackerUid, {app, port, "PassProps.UserName"}, env, stage.Path());
            if (run.out.find("335E") == std::string::npos)
                break;
        }
        std::string out = run.out.substr(run.out.find('\n') + 1);
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    };
    std::vector<Asker> askers(4, Asker{others, kPassword});
    askers.insert(askers.end(), 2, Asker{[&road] { return road.Library().out; }, kPassword});
    AskingClients clients(askers);
    clients.AskMore(askers.size());
    ASSERT_TRUE(clients.Failed().empty()) << clients.Report() << road.Log("KWDConsole.log");
    EXPECT_EQ("S3cr3t,alice", road.Command().out);

    // The new build goes in under the running daemon.
    ino_t const old = Inode(ImageOf(road.Pid()));
    ASSERT_TRUE(installed.Install());
    ino_t const fresh = Inode(installed.Daemon());
    ASSERT_NE(old, fresh);
    EXPECT_EQ(old, Inode(ImageOf(road.Pid()))) << "the running daemon's image changed";
    clients.AskMore(askers.size());

    // The restart, with no Vault to fill a new cache from.
    ASSERT_TRUE(road.Vault().Pause());
    ASSERT_EQ(0, road.Stop()) << road.Output();
    // The port stays closed a moment, as while a service manager starts the
    // next daemon.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    road.LaunchDaemon({.program = installed.Daemon()});
    ASSERT_TRUE(road.WaitForDaemon(&error)) << error;
    EXPECT_EQ(fresh, Inode(ImageOf(road.Pid()))) << "the new daemon is not the new build";
    EXPECT_EQ("S3cr3t,alice", road.Command().out);
    clients.AskMore(2 * askers.size());
    ASSERT_TRUE(road.Vault().Resume());
    clients.AskMore(askers.size());
    clients.Stop();
    std::string refusals;
    for (std::string const& line : LinesWith(road.Log("KWDConsole.log"), "087E"))
        refusals += "\n" + line;
    EXPECT_TRUE(clients.Failed().empty()) << clients.Report() << refusals;
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

}  // namespace
