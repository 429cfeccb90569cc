// Installing the system as a user would: `cmake --install` of this build
// into a staging root (DESTDIR) with the prefix /usr, the tree it makes (each
// deliverable, the client library's header, the systemd unit and the
// service's fixed folders, with the modes a root service needs), and the
// installed daemon started from that tree over the road's Vault.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AttackFixture.h"
#include "I386Tree.h"
#include "KeywardRoadFixture.h"
#include "SystemTestSupport.h"

namespace {

using keyward_road::Road;
using keyward_road::Shell;
using keyward_road::ShellRun;

std::string ReadAll(std::string const& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class Install : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_stage.Path().empty());
        // The stage stands for "/": writable by its owner alone, as every
        // folder above an installed daemon's files must be.
        ASSERT_EQ(0, ::chmod(m_stage.Path().c_str(), 0755));
        ShellRun const installed = Shell("DESTDIR=" + m_stage.Path() + " " + KEYWARD_CMAKE_COMMAND +
                                         " --install " + KEYWARD_BINARY_DIR + " --prefix /usr");
        ASSERT_EQ(0, installed.status) << installed.out;
    }
    std::string Staged(std::string const& path) const { return m_stage.Path() + path; }

    SystemTempFolder m_stage;
};

TEST_F(Install, EachDeliverableLandsInItsFolderWithTheModeOfARootService) {
    std::string const bin = std::string("/usr/") + KEYWARD_INSTALL_BINDIR;
    std::string const lib = std::string("/usr/") + KEYWARD_INSTALL_LIBDIR;
    std::string const include = std::string("/usr/") + KEYWARD_INSTALL_INCLUDEDIR;
    struct Entry {
        std::string path;
        bool folder;
        mode_t mode;
    } const entries[] = {
        // The fixed folder that the daemon and the installation tool name.
        {"/opt/TOLXzel", true, 0755},
        {"/opt/TOLXzel/bin", true, 0755},
        {"/opt/TOLXzel/bin/keyward", false, 0755},
        {"/opt/TOLXzel/bin/Mintcard", false, 0755},
        // The command guard where its LD_PRELOAD value leads 64-bit programs.
        {"/opt/TOLXzel/lib", true, 0755},
        {"/opt/TOLXzel/lib/x86_64-linux-gnu", true, 0755},
        {"/opt/TOLXzel/lib/x86_64-linux-gnu/libgatewell.so", false, 0644},
        // The configuration and the variable data: the owner's alone.
        {"/etc/opt/TOLXzel", true, 0755},
        {"/etc/opt/TOLXzel/conf", true, 0700},
        {"/etc/opt/TOLXzel/vault", true, 0700},
        {"/var/opt/TOLXzel", true, 0711},
        {"/var/opt/TOLXzel/temp", true, 0711},
        // Everything else in the standard folders under the prefix.
        {bin + "/qorlincmd", false, 0755},
        {bin + "/quillsum", false, 0755},
        {bin + "/tapewind", false, 0755},
        {lib + "/libqorlin.so", false, 0644},
        {include + "/QRLN.h", false, 0644},
        {"/usr/lib/systemd/system/keyward.service", false, 0644},
    };
    for (Entry const& e : entries) {
        SCOPED_TRACE(e.path);
        struct stat st {};
        ASSERT_EQ(0, ::lstat(Staged(e.path).c_str(), &st));
        EXPECT_EQ(e.folder, S_ISDIR(st.st_mode));
        EXPECT_EQ(e.mode, st.st_mode & 07777);
        if (::geteuid() == 0) {
            EXPECT_EQ(0u, st.st_uid) << "root's, as every folder on the daemon's paths";
        }
    }
    // The header is the whole interface: it includes nothing of the build.
    EXPECT_EQ(std::string::npos, ReadAll(Staged(include + "/QRLN.h")).find("#include \""));
}

// The 32-bit tree installs its two libraries only: the client library for
// 32-bit applications beside the prefix's other library folders, the guard
// where the loader's $LIB leads 32-bit programs.
TEST_F(Install, The32BitTreeAddsItsTwoLibrariesInTheirWordSizesFolders) {
    KEYWARD_REQUIRE_I386_TREE(
        std::filesystem::exists(std::string(KEYWARD_I386_DIR) + "/lib/libgatewell.so"));
    ShellRun const installed = Shell("DESTDIR=" + m_stage.Path() + " " + KEYWARD_CMAKE_COMMAND +
                                     " --install " + KEYWARD_I386_DIR + " --prefix /usr");
    ASSERT_EQ(0, installed.status) << installed.out;
    for (char const* path :
         {"/usr/lib/i386-linux-gnu/libqorlin.so", "/opt/TOLXzel/lib/i386-linux-gnu/libgatewell.so",
          "/opt/TOLXzel/lib32/libgatewell.so"}) {
        SCOPED_TRACE(path);
        struct stat st {};
        ASSERT_EQ(0, ::lstat(Staged(path).c_str(), &st));
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(0644u, st.st_mode & 07777);
        std::string const head = ReadAll(Staged(path)).substr(0, 5);
        EXPECT_EQ(head, std::string("\x7f"
                                    "ELF\x01"));  // a 32-bit object
    }
    for (char const* folder : {"/opt/TOLXzel/lib/i386-linux-gnu", "/opt/TOLXzel/lib32"}) {
        struct stat st {};
        ASSERT_EQ(0, ::lstat(Staged(folder).c_str(), &st)) << folder;
        EXPECT_EQ(0755u, st.st_mode & 07777) << folder;
    }
    // The 64-bit library stays where the 64-bit tree put it.
    std::string const lib64 = std::string("/usr/") + KEYWARD_INSTALL_LIBDIR + "/libqorlin.so";
    EXPECT_EQ(ReadAll(Staged(lib64)).substr(0, 5), std::string("\x7f"
                                                               "ELF\x02"));
}

TEST_F(Install, TheUnitStartsTheDaemonInServiceModeAndStopsItWithSigterm) {
    std::string const unit = ReadAll(Staged("/usr/lib/systemd/system/keyward.service"));
    for (char const* line :
         {"\nType=forking\n",
          "\nExecStart=/opt/TOLXzel/bin/keyward -mode SERVICE -conffolder /etc/opt/TOLXzel/conf\n",
          "\nKillSignal=SIGTERM\n", "\nWantedBy=multi-user.target\n"})
        EXPECT_NE(std::string::npos, unit.find(line)) << line << unit;
    // The daemon sees the callers' lock folder and programs as they do: no
    // mount namespace of its own.
    for (char const* key : {"PrivateTmp=", "ProtectSystem=", "ProtectHome=", "ReadOnlyPaths=",
                            "InaccessiblePaths=", "PIDFile="})
        EXPECT_EQ(std::string::npos, unit.find("\n" + std::string(key))) << key;
}

// The installed program over the installed configuration folder: the road's
// Vault definition, credential file and basic file put where an
// administrator puts them (the files 0600), the logs left where the road
// reads them.
TEST_F(Install, TheInstalledDaemonStartsFromTheInstalledTreeAndAnswers) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    std::string const conf = Staged("/etc/opt/TOLXzel/conf");
    // The staged tree's command-line client is the installed one (the
    // daemon knows the installed path without the staging root).
    std::string const qorlincmd = Staged("/usr/bin/qorlincmd");
    std::string basic = road.BasicFile() + "InstalledCLIClient=" + qorlincmd + "\n";
    for (std::size_t at = basic.find(road.Conf()); at != std::string::npos;
         at = basic.find(road.Conf(), at + conf.size()))
        basic.replace(at, road.Conf().size(), conf);
    struct {
        char const* name;
        std::string content;
    } const files[] = {
        {"Vault.ini", ReadAll(road.Conf() + "/Vault.ini")},
        {"prov1.cred", ReadAll(road.Conf() + "/prov1.cred")},
        {"basic_keyward.conf", basic},
    };
    for (auto const& file : files) {
        std::string const path = conf + "/" + file.name;
        std::ofstream(path, std::ios::binary) << file.content;
        ASSERT_EQ(0, ::chmod(path.c_str(), 0600)) << path;
    }
    // The road's client script asks through the installed client.
    std::string script = SystemTempFolder::Read(road.Folder().File("client.sh"));
    std::string const built = keyward_road::Bin("qorlincmd");
    script.replace(script.find(built), built.size(), qorlincmd);
    road.Folder().Write("client.sh", script);
    road.LaunchDaemon({.args = std::vector<std::string>{"-mode", "CONSOLE", "-conffolder", conf},
                       .program = Staged("/opt/TOLXzel/bin/keyward")});
    ASSERT_TRUE(road.WaitForDaemon(&error)) << error << road.Output();
    EXPECT_EQ("S3cr3t,alice", road.Command().out);
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

// The su front end as a user other than root runs it, installed, with its
// standard streams redirected: they reach the provider's socket in the
// installed /var/opt/TOLXzel/temp (made visible there in a mount namespace
// of the run's own), the folder stays root's, and the run ends with the
// command's code.
TEST_F(Install, AUsersAmbrelHandsRedirectedStreamsThroughTheInstalledSocketFolder) {
    if (::geteuid() != 0) {
        char const* ci = std::getenv("CI");
        ASSERT_FALSE(ci != nullptr && std::string(ci) == "true") << "CI runs as root";
        GTEST_SKIP() << "needs root for the other user and the mount namespace";
    }
    using keyward_attack::kAttackerUid;
    keyward_attack::Stage stage;
    std::string const locks = stage.File("locks");
    ASSERT_EQ(0, ::mkdir(locks.c_str(), 0700));
    ASSERT_EQ(0, ::chown(locks.c_str(), kAttackerUid, kAttackerUid));
    std::string const input = stage.Write("input.txt", "data for the command\n");
    std::string const output = stage.Write("output.txt", "", 0666);
    std::string const log = stage.Write("provider.log", "", 0644);
    std::string const sockets = Staged("/var/opt/TOLXzel/temp");
    int const port = keyward_road::FreePort();
    int ready[2];
    ASSERT_EQ(0, ::pipe(ready));
    pid_t const provider = ::fork();
    if (provider == 0) {
        ::dup2(ready[1], STDOUT_FILENO);
        ::setenv("ZEL_TEMP_FOLDER", locks.c_str(), 1);
        ::execl((std::string(KEYWARD_BINARY_DIR) + "/bin/cmdprovider").c_str(), "cmdprovider",
                "--port", std::to_string(port).c_str(), "--log", log.c_str(), "--script", "ack",
                "--rc", "3", "--socket-folder", sockets.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(ready[1]);
    char word[6] = {};
    ASSERT_EQ(6, ::read(ready[0], word, 6));
    ::close(ready[0]);
    std::string const ambrel = Staged("/usr/bin/ambrel");
    std::string const stagedVar = Staged("/var/opt/TOLXzel");
    pid_t const run = ::fork();
    if (run == 0) {
        // /var/opt/TOLXzel is the staged folder, on a private tmpfs over
        // /var/opt when the host has none.
        struct stat facts {};
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            (::stat("/var/opt/TOLXzel", &facts) != 0 &&
             (::mount("tmpfs", "/var/opt", "tmpfs", 0, "mode=0755") != 0 ||
              ::mkdir("/var/opt/TOLXzel", 0755) != 0)) ||
            ::mount(stagedVar.c_str(), "/var/opt/TOLXzel", nullptr, MS_BIND, nullptr) != 0)
            ::_exit(125);
        int const in = ::open(input.c_str(), O_RDONLY);
        int const out = ::open(output.c_str(), O_WRONLY | O_APPEND);
        if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)
            ::_exit(125);
        ::setenv("ZEL_TEMP_FOLDER", locks.c_str(), 1);
        ::unsetenv("ZEL_PROVIDER_UID");
        if (::setgroups(0, nullptr) != 0 ||
            ::setresgid(kAttackerUid, kAttackerUid, kAttackerUid) != 0 ||
            ::setresuid(kAttackerUid, kAttackerUid, kAttackerUid) != 0 || ::chdir(locks.c_str()))
            ::_exit(126);
        ::execl(ambrel.c_str(), "ambrel", "-port", std::to_string(port).c_str(), "id", nullptr);
        ::_exit(127);
    }
    int status = -1;
    for (int i = 0; i < 600 && ::waitpid(run, &status, WNOHANG) == 0; ++i)
        ::usleep(100000);
    if (::waitpid(run, &status, WNOHANG) == 0) {
        ::kill(run, SIGKILL);
        ::waitpid(run, &status, 0);
    }
    ::kill(provider, SIGKILL);
    ::waitpid(provider, nullptr, 0);
    std::string const said = SystemTempFolder::Read(output);
    std::string const served = SystemTempFolder::Read(log);
    ASSERT_TRUE(WIFEXITED(status)) << said;
    EXPECT_EQ(3, WEXITSTATUS(status)) << said << served;
    EXPECT_NE(std::string::npos, served.find("info DAXSU_STDIO_OPTIONS=7\n")) << served;
    EXPECT_NE(std::string::npos, served.find("fds 3 data=0\n")) << served;
    struct stat folder {};
    ASSERT_EQ(0, ::stat(sockets.c_str(), &folder));
    EXPECT_EQ(0u, folder.st_uid);
    EXPECT_EQ(0711u, folder.st_mode & 07777);
}

}  // namespace
