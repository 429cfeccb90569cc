// Installing the system as a user would: `cmake --install` of this build
// into a staging root (DESTDIR) with the prefix /usr, the tree it makes (each
// deliverable, the client library's header, the systemd unit and the
// service's fixed folders, with the modes a root service needs), and the
// installed daemon started from that tree over the road's Vault. The unit's
// hardening and capabilities are held in InstallUnit_test.cpp, the README's
// own road in InstallReadme_test.cpp.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "AttackFixture.h"
#include "I386Tree.h"
#include "InstallKit.h"
#include "KeywardRoadFixture.h"
#include "OSObjects/tests/OSOChildProcess.h"
#include "QZCallerFacts/tests/KernelWalksKit.h"
#include "SystemTestSupport.h"
#include "testvault/TestVaultFixture.h"

namespace {

using install_kit::kApplication;
using install_kit::ReadAll;
using keyward_road::Road;
using keyward_road::Shell;
using keyward_road::ShellRun;

// cmake's own install manifest for `installed`, staged paths without the
// staging root: a project of the test's in `tree` installs a copy of each
// over it below `stage` (the same bytes, so nothing changes; cmake lists
// nothing it would install over itself), and cmake writes the manifest as it
// does for the build's trees, one path a line and the last without a line
// end. (The build's own manifest is rewritten by every install of the tests
// running beside this one.) Programs are installed as programs, so that
// they keep their mode.
void WriteCMakeManifest(SystemTempFolder const& tree, std::string const& stage,
                        std::vector<std::string> const& installed) {
    std::filesystem::create_directories(tree.File("source/files"));
    std::string project = "cmake_minimum_required(VERSION 3.20)\nproject(manifest NONE)\n";
    for (size_t i = 0; i < installed.size(); ++i) {
        std::filesystem::path const where(installed[i]);
        std::string const copy = tree.File("source/files/" + std::to_string(i));
        ASSERT_TRUE(osotest::CopyClosedOnExec(stage + installed[i], copy));
        bool const program = (std::filesystem::status(copy).permissions() &
                              std::filesystem::perms::owner_exec) != std::filesystem::perms::none;
        project += std::string(program ? "install(PROGRAMS \"" : "install(FILES \"") + copy +
                   "\" DESTINATION \"" + where.parent_path().string() + "\" RENAME \"" +
                   where.filename().string() + "\")\n";
    }
    tree.Write("source/CMakeLists.txt", project);
    ShellRun const made =
        Shell(std::string(KEYWARD_CMAKE_COMMAND) + " -S " + tree.File("source") + " -B " +
              tree.Path() + " >/dev/null && DESTDIR=" + stage + " " + KEYWARD_CMAKE_COMMAND +
              " --install " + tree.Path() + " --prefix /usr");
    ASSERT_EQ(0, made.status) << made.out;
    std::string const manifest = SystemTempFolder::Read(tree.File("install_manifest.txt"));
    ASSERT_EQ(installed.size(),
              static_cast<size_t>(std::count(manifest.begin(), manifest.end(), '\n') + 1))
        << manifest;
    ASSERT_NE('\n', manifest.back()) << "cmake now ends its manifest with a line end";
}

// The install manifest of an install whose output is `said` ("-- Installing:
// <path>" and "-- Up-to-date: <path>" for each file, a link's as "<link> ->
// <target>"), its paths without `stage`: what `make uninstall` reads, made
// from this install's own output (the build tree's manifest is rewritten by
// every install of the tests running beside this one). The main
// configuration file, installed only where none is, is no file of the
// manifest's, as in cmake's.
std::string ManifestOf(std::string const& said, std::string const& stage) {
    std::istringstream lines(said);
    std::string manifest;
    std::regex const installed("^-- (Installing|Up-to-date): (.*?)( -> .*)?$");
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (!std::regex_match(line, match, installed))
            continue;
        std::string path = match[2].str();
        if (!stage.empty() && path.rfind(stage, 0) == 0)
            path.erase(0, stage.size());
        if (path == "/var/opt/TOLXzel/main_keyward.conf.linux.9.80")
            continue;
        manifest += (manifest.empty() ? "" : "\n") + path;
    }
    return manifest;
}

class Install : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_stage.Path().empty());
        // The stage stands for "/": writable by its owner alone, as every
        // folder above an installed daemon's files must be.
        ASSERT_EQ(0, ::chmod(m_stage.Path().c_str(), 0755));
        // Under an administrator's strict umask: the modes are the install's.
        ShellRun const installed =
            Shell("umask 0077; DESTDIR=" + m_stage.Path() + " " + KEYWARD_CMAKE_COMMAND +
                  " --install " + KEYWARD_BINARY_DIR + " --prefix /usr");
        ASSERT_EQ(0, installed.status) << installed.out;
    }
    std::string Staged(std::string const& path) const { return m_stage.Path() + path; }
    // The 32-bit tree installed over the stage.
    ShellRun InstallTheI386Tree() const {
        return Shell("DESTDIR=" + m_stage.Path() + " " + KEYWARD_CMAKE_COMMAND + " --install " +
                     KEYWARD_I386_DIR + " --prefix /usr");
    }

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
        {"/opt/TOLXzel/bin/keyward-reader", false, 0755},
        {"/opt/TOLXzel/bin/Mintcard", false, 0755},
        // The commented templates of the configuration files.
        {"/opt/TOLXzel/share", true, 0755},
        {"/opt/TOLXzel/share/basic_keyward.conf", false, 0644},
        {"/opt/TOLXzel/share/vault.ini", false, 0644},
        {"/opt/TOLXzel/share/main_keyward.conf.linux.9.80", false, 0644},
        // The main configuration file where the set-up tool reads it.
        {"/var/opt/TOLXzel/main_keyward.conf.linux.9.80", false, 0600},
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
        // logrotate's stanza for the daemon's logs, commented.
        {"/etc/logrotate.d", true, 0755},
        {"/etc/logrotate.d/keyward", false, 0644},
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
    // Beside the daemon, the client where the prefix put it, as the
    // installed tree names it (without the staging root).
    std::error_code error;
    EXPECT_EQ(bin + "/qorlincmd",
              std::filesystem::read_symlink(Staged("/opt/TOLXzel/bin/qorlincmd"), error).string());
    // The header is the whole interface: it includes nothing of the build.
    EXPECT_EQ(std::string::npos, ReadAll(Staged(include + "/QRLN.h")).find("#include \""));
}

// Every program's manual page lands in its section's folder and reads with
// man: its name and what it is, and no complaint of the formatter.
TEST_F(Install, EveryManualPageIsInstalledAndReads) {
    struct Page {
        char const* name;
        char const* section;
    } const pages[] = {{"keyward", "8"},   {"keyward.conf", "5"}, {"qorlincmd", "1"},
                       {"libqorlin", "3"}, {"ambrel", "1"},       {"gatewell", "8"},
                       {"tapewind", "1"},  {"Mintcard", "1"},     {"Tessaly", "8"},
                       {"wardkeep", "8"},  {"quillsum", "1"},     {"keyward-messages", "7"}};
    for (Page const& page : pages) {
        std::string const path = Staged(std::string("/usr/share/man/man") + page.section + "/" +
                                        page.name + "." + page.section);
        SCOPED_TRACE(path);
        struct stat st {};
        ASSERT_EQ(0, ::stat(path.c_str(), &st));
        EXPECT_EQ(0644u, st.st_mode & 07777);
        ShellRun const shown = Shell("MANPAGER=cat MANWIDTH=80 man -l " + path + " 2>&1");
        EXPECT_EQ(0, shown.status) << shown.out;
        EXPECT_NE(std::string::npos, shown.out.find("\nNAME\n")) << shown.out;
        EXPECT_NE(std::string::npos, shown.out.find(std::string(page.name) + " \u2014 "))
            << shown.out;
        for (char const* formatter : {"troff:", "mandoc:", "man:"})
            EXPECT_EQ(std::string::npos, shown.out.find(formatter)) << shown.out;
    }
}

// Under a umask that leaves the group write (002, common for users with a
// group of their own) or one stricter than the usual (027, 077, common for
// administrators), every folder the install makes, the parents of the fixed
// folders (/etc/opt, /var/opt) and of the prefix's (/usr, /usr/bin,
// /usr/lib/systemd) among them, is 0755: writable by its owner alone (the
// daemon refuses a path through a folder its group may write) and open to
// every user (another user's program finds the client library and the
// guard). The folders with a mode of their own keep exactly that mode.
TEST(InstallUmask, EveryFolderMadeHasItsModeWhateverTheUmask) {
    struct Special {
        char const* folder;
        mode_t mode;
    } const specials[] = {{"/etc/opt/TOLXzel/conf", 0700},
                          {"/etc/opt/TOLXzel/vault", 0700},
                          {"/var/opt/TOLXzel", 0711},
                          {"/var/opt/TOLXzel/temp", 0711}};
    for (char const* umask : {"002", "027", "077"}) {
        SCOPED_TRACE(std::string("umask ") + umask);
        SystemTempFolder stage;
        ASSERT_EQ(0, ::chmod(stage.Path().c_str(), 0755));
        ShellRun const installed =
            Shell(std::string("umask ") + umask + "; DESTDIR=" + stage.Path() + " " +
                  KEYWARD_CMAKE_COMMAND + " --install " + KEYWARD_BINARY_DIR + " --prefix /usr");
        ASSERT_EQ(0, installed.status) << installed.out;
        size_t folders = 0;
        for (auto const& entry : std::filesystem::recursive_directory_iterator(stage.Path())) {
            if (!entry.is_directory() || entry.is_symlink())
                continue;
            ++folders;
            std::string const folder = entry.path().string().substr(stage.Path().size());
            mode_t expected = 0755;
            for (Special const& special : specials)
                if (folder == special.folder)
                    expected = special.mode;
            struct stat st {};
            ASSERT_EQ(0, ::lstat(entry.path().c_str(), &st));
            EXPECT_EQ(expected, st.st_mode & 07777)
                << folder << " is " << std::oct << (st.st_mode & 07777);
        }
        for (char const* parent : {"/usr", "/usr/bin", "/usr/lib/systemd", "/etc/opt", "/var/opt"})
            EXPECT_TRUE(std::filesystem::is_directory(stage.Path() + parent)) << parent;
        EXPECT_GT(folders, 10u);
    }
}

// An administrator's main configuration file stays as it is when the
// system is installed again (an upgrade); the template is renewed.
// logrotate's stanza, as installed, rotates nothing: by default the
// daemon's own recycling rotates its three logs, and no file is rotated by
// both. Its comment names the two keys that leave them to logrotate; with
// its comment marks taken off, it names the three files the daemon writes
// in the default logs folder, renames them without making new ones, and
// sends SIGHUP to the pid of /run/keyward.pid only while a daemon holds the
// service lock.
TEST_F(Install, TheLogrotateStanzaIsInertAndNamesTheDaemonsThreeLogs) {
    std::istringstream lines(ReadAll(Staged("/etc/logrotate.d/keyward")));
    std::string stanza, comment;
    for (std::string line; std::getline(lines, line);) {
        ASSERT_TRUE(line.empty() || line[0] == '#') << "a line logrotate reads: " << line;
        bool const inStanza =
            line.rfind("#/", 0) == 0 || line.rfind("#    ", 0) == 0 || line == "#}";
        (inStanza ? stanza : comment) += line.substr(line.empty() ? 0 : 1) + "\n";
    }
    EXPECT_THAT(comment, testing::HasSubstr("LogRetentionOnSizeMB=0\n"));
    EXPECT_THAT(comment, testing::HasSubstr("LogRetentionOnTimeIntervalMinutes=0\n"));
    std::string const logs = "/var/opt/TOLXzel/logs/";
    EXPECT_EQ(0u, stanza.find(logs + "KWDConsole.log " + logs + "KWDTrace.log " + logs +
                              "KWDAudit.log {\n"))
        << stanza;
    EXPECT_THAT(stanza, testing::HasSubstr("    nocreate\n"));
    EXPECT_THAT(stanza,
                testing::HasSubstr("if ! flock -n /run/keyward.lock true 2>/dev/null; then\n"
                                   "            kill -HUP \"$(cat /run/keyward.pid)\"\n"));
    EXPECT_EQ(stanza.size() - 2, stanza.rfind("}\n")) << stanza;
}

TEST_F(Install, AReinstallKeepsTheMainConfigurationFile) {
    std::string const main = Staged("/var/opt/TOLXzel/main_keyward.conf.linux.9.80");
    std::ofstream(main) << "[Main]\nProviderCacheFolder=/var/opt/TOLXzel/mine\n";
    // And logrotate's stanza as an administrator took its marks off.
    std::string const rotation = Staged("/etc/logrotate.d/keyward");
    std::ofstream(rotation) << "/var/log/k/KWDAudit.log {\n}\n";
    std::string const templ = Staged("/opt/TOLXzel/share/main_keyward.conf.linux.9.80");
    std::ofstream(templ) << "changed\n";
    ShellRun const again = Shell("DESTDIR=" + m_stage.Path() + " " + KEYWARD_CMAKE_COMMAND +
                                 " --install " + KEYWARD_BINARY_DIR + " --prefix /usr");
    ASSERT_EQ(0, again.status) << again.out;
    EXPECT_EQ("[Main]\nProviderCacheFolder=/var/opt/TOLXzel/mine\n", ReadAll(main));
    EXPECT_EQ("/var/log/k/KWDAudit.log {\n}\n", ReadAll(rotation));
    EXPECT_EQ(ReadAll(std::string(KEYWARD_SOURCE_DIR) + "/cmake/conf/main_keyward.conf.linux.9.80"),
              ReadAll(templ));
}

// `make uninstall` takes away, below DESTDIR, what the install manifest
// lists (cmake's, which names the paths without DESTDIR, its last line
// included) and the link beside the daemon, and leaves what the
// administrator and the daemon made.
TEST_F(Install, UninstallRemovesTheInstalledFilesAndKeepsTheConfiguration) {
    std::string const cred = Staged("/etc/opt/TOLXzel/conf/prov.cred");
    std::ofstream(cred) << "kept\n";
    std::string const bin = std::string("/usr/") + KEYWARD_INSTALL_BINDIR;
    std::vector<std::string> const listed = {
        "/opt/TOLXzel/bin/keyward", "/opt/TOLXzel/share/basic_keyward.conf", bin + "/qorlincmd",
        "/usr/lib/systemd/system/keyward.service"};
    SystemTempFolder tree;
    WriteCMakeManifest(tree, m_stage.Path(), listed);
    ShellRun const removed =
        Shell(std::string("make -s -C ") + KEYWARD_SOURCE_DIR +
              " uninstall INSTALLED_TREES=" + tree.Path() + " DESTDIR=" + m_stage.Path());
    ASSERT_EQ(0, removed.status) << removed.out;
    std::vector<std::string> gone = listed;
    gone.push_back("/opt/TOLXzel/bin/qorlincmd");
    for (std::string const& path : gone) {
        struct stat st {};
        EXPECT_NE(0, ::lstat(Staged(path).c_str(), &st)) << path;
    }
    EXPECT_TRUE(std::filesystem::exists(Staged("/opt/TOLXzel/bin/Mintcard")));
    EXPECT_EQ("kept\n", ReadAll(cred));
    EXPECT_TRUE(std::filesystem::exists(Staged("/var/opt/TOLXzel/main_keyward.conf.linux.9.80")));
}

// `make uninstall` after an install into a fresh root: every folder the
// install made is gone once it is empty again (the unit's, the manual pages'
// and the service's program folders among them), and only those: a folder
// that was there before the install (an empty man1), and one that still
// holds what the administrator put there (the configuration folder with its
// credential file) and the folders above it, stay.
TEST(InstallUninstall, TheFoldersTheInstallMadeGoOnceEmptyAndNoOther) {
    SystemTempFolder stage;
    ASSERT_EQ(0, ::chmod(stage.Path().c_str(), 0755));
    std::string const before = stage.Path() + "/usr/share/man/man1";
    std::filesystem::create_directories(before);
    ShellRun const installed = Shell("DESTDIR=" + stage.Path() + " " + KEYWARD_CMAKE_COMMAND +
                                     " --install " + KEYWARD_BINARY_DIR + " --prefix /usr");
    ASSERT_EQ(0, installed.status) << installed.out;
    std::string const cred = stage.Path() + "/etc/opt/TOLXzel/conf/prov.cred";
    std::ofstream(cred) << "kept\n";
    std::string const manifest = ManifestOf(installed.out, stage.Path());
    ASSERT_NE(std::string::npos, manifest.find("/usr/lib/systemd/system/keyward.service"))
        << manifest;
    SystemTempFolder tree;
    tree.Write("install_manifest.txt", manifest);
    ShellRun const removed =
        Shell(std::string("make -s -C ") + KEYWARD_SOURCE_DIR +
              " uninstall INSTALLED_TREES=" + tree.Path() + " DESTDIR=" + stage.Path());
    ASSERT_EQ(0, removed.status) << removed.out;
    for (char const* gone : {"/usr/lib/systemd", "/usr/lib/pkgconfig", "/usr/share/man/man8",
                             "/usr/share/man/man7", "/usr/include", "/opt/TOLXzel/bin",
                             "/opt/TOLXzel/share", "/opt/TOLXzel/lib", "/opt/TOLXzel"})
        EXPECT_FALSE(std::filesystem::exists(stage.Path() + gone)) << gone;
    for (char const* kept : {"/usr/share/man/man1", "/etc/opt/TOLXzel/conf", "/etc/opt"})
        EXPECT_TRUE(std::filesystem::is_directory(stage.Path() + kept)) << kept;
    EXPECT_EQ("kept\n", ReadAll(cred));
    EXPECT_TRUE(
        std::filesystem::exists(stage.Path() + "/var/opt/TOLXzel/main_keyward.conf.linux.9.80"));
}

// The install's step for one file (scripts/install-file, which the install
// rules run for each): with --strip an object is stripped and its debug
// information kept where the debugger finds it by build id; a stripped
// program still runs. What the step printed is the install manifest (the
// last line without a line end, as cmake writes it), which leads make
// uninstall to the objects and their debug files.
TEST_F(Install, StrippedObjectsKeepTheirDebugInformationApart) {
    std::string const bin = std::string("/usr/") + KEYWARD_INSTALL_BINDIR;
    std::string const lib = std::string("/usr/") + KEYWARD_INSTALL_LIBDIR;
    struct Object {
        std::string path;
        std::string built;
        char const* mode;
    };
    // Beside two of the build, a program whose section table runs on after
    // its debug sections for more than a pipe holds: the step once looked
    // for debug information with a reader that stopped at the first match,
    // which cut the table's writer off and so left this program, and under
    // load any other, unstripped and without its debug file.
    SystemTempFolder padded;
    padded.Write("tool.c", "int main(void) { return 0; }\n");
    std::string pads;
    for (int i = 0; i < 1000; ++i)
        pads += " --add-section .pad" + std::to_string(i) + "=" + padded.File("tool.c");
    ASSERT_EQ(0, Shell("cc -g -o " + padded.File("tool") + " " + padded.File("tool.c") +
                       " && objcopy" + pads + " " + padded.File("tool"))
                     .status);
    std::string const build = KEYWARD_BINARY_DIR;
    std::vector<Object> const objects = {
        {bin + "/quillsum", build + "/bin/quillsum", "0755"},
        {lib + "/libqorlin.so", build + "/lib/libqorlin.so", "0644"},
        {bin + "/padded", padded.File("tool"), "0755"}};
    // Twice, as a second install over an up-to-date tree does: the debug
    // files stay those of the unstripped objects.
    std::string manifest;
    for (int round = 0; round < 2; ++round) {
        manifest.clear();
        for (auto const& [object, built, mode] : objects) {
            ShellRun const split = Shell("umask 077; DESTDIR=" + m_stage.Path() + " bash " +
                                         KEYWARD_SOURCE_DIR + "/scripts/install-file --strip " +
                                         mode + " " + built + " " + object + " 2>/dev/null");
            ASSERT_EQ(0, split.status) << split.out;
            manifest += split.out + "\n";
        }
    }
    for (auto const& [object, built, mode] : objects) {
        SCOPED_TRACE(object);
        ShellRun const sections = Shell("readelf -S " + Staged(object));
        EXPECT_EQ(std::string::npos, sections.out.find(".debug_info")) << sections.out;
        EXPECT_NE(std::string::npos, sections.out.find(".gnu_debuglink")) << sections.out;
        ShellRun const id =
            Shell("readelf -n " + Staged(object) + " | sed -n \"s/^ *Build ID: *//p\"");
        ASSERT_GT(id.out.size(), 2u) << id.out;
        std::string const debug =
            "/usr/lib/debug/.build-id/" + id.out.substr(0, 2) + "/" + id.out.substr(2) + ".debug";
        EXPECT_NE(std::string::npos, Shell("readelf -S " + Staged(debug)).out.find(".debug_info"))
            << debug;
        EXPECT_NE(std::string::npos, manifest.find(object + "\n" + debug + "\n")) << manifest;
        // Made under the strict umask, the debug file and its folders are
        // open to every user's debugger.
        for (std::string path = debug; path != "/usr/lib"; path = path.substr(0, path.rfind('/'))) {
            struct stat st {};
            ASSERT_EQ(0, ::stat(Staged(path).c_str(), &st)) << path;
            EXPECT_EQ(path == debug ? 0644u : 0755u, st.st_mode & 07777) << path;
        }
        struct stat st {};
        ASSERT_EQ(0, ::stat(Staged(object).c_str(), &st));
        EXPECT_EQ(std::stoul(mode, nullptr, 8), st.st_mode & 07777);
    }
    EXPECT_EQ(0, Shell(Staged(objects[0].path) + " -h >/dev/null 2>&1; test $? -lt 126").status);
    // make uninstall takes the debug files away with the objects.
    SystemTempFolder tree;
    tree.Write("install_manifest.txt", manifest.substr(0, manifest.size() - 1));
    ShellRun const removed =
        Shell(std::string("make -s -C ") + KEYWARD_SOURCE_DIR +
              " uninstall INSTALLED_TREES=" + tree.Path() + " DESTDIR=" + m_stage.Path());
    ASSERT_EQ(0, removed.status) << removed.out;
    // (The folders the install made for them go too, once empty.)
    EXPECT_EQ("", Shell("find " + Staged("/usr/lib/debug") + " -type f 2>/dev/null").out);
    EXPECT_EQ("",
              Shell("find " + Staged("/usr/lib/debug/.build-id") + " -mindepth 1 2>/dev/null").out);
    EXPECT_FALSE(std::filesystem::exists(Staged(objects[1].path)));
}

// An upgrade from a tree built elsewhere (an older checkout): an object that
// replaces another takes the replaced one's debug file away, so that
// make uninstall of the new tree leaves no debug file behind. Two builds of
// one small program stand for the two trees.
TEST_F(Install, AnUpgradeTakesAwayTheDebugFilesOfTheObjectsItReplaces) {
    SystemTempFolder tree;
    std::vector<std::string> listed;
    for (char const* version : {"1", "2"}) {
        std::string const program = tree.File(std::string("tool") + version);
        tree.Write("tool.c", std::string("int main(void) { return ") + version + "; }\n");
        ASSERT_EQ(0, Shell("cc -g -o " + program + " " + tree.File("tool.c")).status);
        ShellRun const installed =
            Shell("DESTDIR=" + m_stage.Path() + " bash " + KEYWARD_SOURCE_DIR +
                  "/scripts/install-file --strip 0755 " + program + " /usr/bin/tool 2>/dev/null");
        ASSERT_EQ(0, installed.status) << installed.out;
        // The object and its debug file (the printed lines' last line end
        // taken off, as cmake writes its manifest).
        listed.push_back(installed.out);
    }
    ASSERT_NE(listed[0], listed[1]) << "the two builds have one build id";
    EXPECT_FALSE(std::filesystem::exists(Staged(listed[0].substr(listed[0].find('\n') + 1))));
    EXPECT_TRUE(std::filesystem::exists(Staged(listed[1].substr(listed[1].find('\n') + 1))));
    EXPECT_EQ(2, Shell(Staged("/usr/bin/tool")).status);
    tree.Write("install_manifest.txt", listed[1]);
    ShellRun const removed =
        Shell(std::string("make -s -C ") + KEYWARD_SOURCE_DIR +
              " uninstall INSTALLED_TREES=" + tree.Path() + " DESTDIR=" + m_stage.Path());
    ASSERT_EQ(0, removed.status) << removed.out;
    EXPECT_EQ("", Shell("find " + Staged("/usr/lib/debug") + " -type f 2>/dev/null").out);
}

// The README's upgrade, `make install` over the installed tree (its install
// step, `make install-trees`, of this build over the unstripped tree, into
// the stage), while an application runs the installed qorlincmd in a loop,
// a program linked with the installed libqorlin starts again and again, and
// another runs across the whole upgrade: the upgrade ends with 0, every run
// of each did its work, and every installed object is stripped after it.
TEST_F(Install, AnUpgradeUnderRunningProgramsLeavesEachRunWhole) {
    SystemTempFolder work;
    std::string const lib = std::string("/usr/") + KEYWARD_INSTALL_LIBDIR;
    work.Write("app.c", kApplication);
    ShellRun const built =
        Shell(std::string("cc ") + KEYWARD_SANITIZE_FLAGS + " -o " + work.File("app") + " " +
              work.File("app.c") + " -I" + Staged("/usr/include") + " -L" + Staged(lib) +
              " -lqorlin -Wl,-rpath," + Staged(lib));
    ASSERT_EQ(0, built.status) << built.out;
    std::string const stop = work.File("stop");
    std::string const loops =
        "stop=" + stop + "\n" + "(n=0; while [ ! -e $stop ]; do n=$((n+1)); out=$(" +
        Staged("/usr/bin/qorlincmd") +
        " --version 2>&1) && [[ $out == \"qorlincmd version \"* ]] || echo \"qorlincmd: $? $out\"; "
        "done; echo \"qorlincmd runs: $n\") >" +
        work.File("qorlincmd.txt") + " &\n" + "(n=0; while [ ! -e $stop ]; do n=$((n+1)); " +
        work.File("app") +
        " $stop 2>&1 || echo "
        "\"app: $?\"; done; echo \"app starts: $n\") >" +
        work.File("starts.txt") + " &\n" + "(" + work.File("app") +
        " $stop across 2>&1; echo \"across: $?\") >" + work.File("across.txt") + " &\n" + "wait\n";
    work.Write("loops.sh", loops);
    pid_t const running = ::fork();
    if (running == 0) {
        ::execl("/bin/bash", "bash", work.File("loops.sh").c_str(), nullptr);
        ::_exit(127);
    }
    ::sleep(1);
    ShellRun const upgrade = Shell(std::string("make -s -C ") + KEYWARD_SOURCE_DIR +
                                   " install-trees INSTALLED_TREES=" + KEYWARD_BINARY_DIR +
                                   " PREFIX=/usr DESTDIR=" + m_stage.Path() +
                                   " 2>&1 | tail -n 20; exit ${PIPESTATUS[0]}");
    ::sleep(1);
    std::ofstream(stop) << "";
    int status = -1;
    ::waitpid(running, &status, 0);
    EXPECT_EQ(0, upgrade.status) << upgrade.out;
    std::string const qorlincmd = ReadAll(work.File("qorlincmd.txt"));
    std::string const starts = ReadAll(work.File("starts.txt"));
    EXPECT_THAT(qorlincmd, testing::MatchesRegex("qorlincmd runs: [1-9][0-9]*\n"));
    EXPECT_THAT(starts, testing::MatchesRegex("app starts: [1-9][0-9]*\n"));
    EXPECT_EQ("across: 0\n", ReadAll(work.File("across.txt")));
    for (std::string const& object : std::vector<std::string>{
             "/usr/bin/qorlincmd", "/opt/TOLXzel/bin/keyward", lib + "/libqorlin.so"})
        EXPECT_EQ(std::string::npos, Shell("readelf -S " + Staged(object)).out.find(".debug_info"))
            << object;
}

// The 32-bit tree installs its two libraries only: the client library for
// 32-bit applications beside the prefix's other library folders, the guard
// where the loader's $LIB leads 32-bit programs.
TEST_F(Install, The32BitTreeAddsItsTwoLibrariesInTheirWordSizesFolders) {
    KEYWARD_REQUIRE_I386_TREE(
        std::filesystem::exists(std::string(KEYWARD_I386_DIR) + "/lib/libgatewell.so"));
    ShellRun const installed = InstallTheI386Tree();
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

// The client library's pkg-config file of each word size, read from the
// staged tree (pkg-config's sysroot puts the stage in front of its paths):
// its flags build an application against the installed header and library
// of that word size, which then runs; its version is the programs'.
TEST_F(Install, ThePkgConfigFileOfEachWordSizeBuildsAnApplication) {
    KEYWARD_REQUIRE_I386_TREE(
        std::filesystem::exists(std::string(KEYWARD_I386_DIR) + "/lib/libqorlin.so"));
    ShellRun const installed = InstallTheI386Tree();
    ASSERT_EQ(0, installed.status) << installed.out;
    SystemTempFolder work;
    work.Write("app.c", kApplication);
    struct WordSize {
        char const* flag;
        std::string libdir;
    } const sizes[] = {{"", std::string("/usr/") + KEYWARD_INSTALL_LIBDIR},
                       {"-m32", "/usr/lib/i386-linux-gnu"}};
    for (WordSize const& size : sizes) {
        SCOPED_TRACE(size.libdir);
        std::string const pkg = "PKG_CONFIG_SYSROOT_DIR=" + m_stage.Path() +
                                " PKG_CONFIG_LIBDIR=" + Staged(size.libdir + "/pkgconfig") +
                                " pkg-config";
        EXPECT_THAT(Shell(Staged("/usr/bin/qorlincmd") + " --version").out,
                    testing::StartsWith("qorlincmd version " +
                                        Shell(pkg + " --modversion libqorlin").out + " (commit "));
        ShellRun const flags = Shell(pkg + " --cflags --libs libqorlin | sed \"s/ *$//\"");
        ASSERT_EQ(0, flags.status) << flags.out;
        EXPECT_EQ("-I" + Staged("/usr/include") + " -L" + Staged(size.libdir) + " -lqorlin",
                  flags.out);
        ShellRun const built =
            Shell(std::string("cc ") + size.flag + " " + KEYWARD_SANITIZE_FLAGS + " -o " +
                  work.File("app") + " " + work.File("app.c") + " " + flags.out);
        ASSERT_EQ(0, built.status) << built.out;
        ShellRun const ran =
            Shell("LD_LIBRARY_PATH=" + Staged(size.libdir) + " " + work.File("app"));
        EXPECT_EQ(0, ran.status) << ran.out;
    }
}

// Installs of one build tree run at once (an administrator staging it for
// several hosts, or the tests beside each other), each to a prefix and a stage
// of its own: each pkg-config file names its own install's prefix, whole.
TEST(InstallAtOnce, EachPkgConfigFileNamesItsOwnInstallsPrefix) {
    constexpr int kInstalls = 6;
    SystemTempFolder stages;
    std::string script;
    for (int i = 0; i < kInstalls; ++i)
        script += "DESTDIR=" + stages.File("s" + std::to_string(i)) + " " + KEYWARD_CMAKE_COMMAND +
                  " --install " + KEYWARD_BINARY_DIR + " --prefix /p" + std::to_string(i) + " >" +
                  stages.File("log" + std::to_string(i)) + " 2>&1 &\n";
    script += "for job in $(jobs -p); do wait $job || exit 1; done\n";
    stages.Write("installs.sh", script);
    ShellRun const run = Shell("bash " + stages.File("installs.sh"));
    ASSERT_EQ(0, run.status) << run.out << SystemTempFolder::Read(stages.File("log0"));
    for (int i = 0; i < kInstalls; ++i) {
        std::string const prefix = "/p" + std::to_string(i);
        std::string const pc =
            SystemTempFolder::Read(stages.File("s" + std::to_string(i) + prefix + "/" +
                                               KEYWARD_INSTALL_LIBDIR + "/pkgconfig/libqorlin.pc"));
        EXPECT_THAT(pc, testing::StartsWith("prefix=" + prefix + "\n")) << pc;
        EXPECT_THAT(pc, testing::HasSubstr("\nLibs: -L${libdir} -lqorlin")) << pc;
    }
    // Other tests install the same tree meanwhile, each with a copy of its own
    // for a while: a copy left here is one that names a prefix of these.
    EXPECT_EQ("", Shell(std::string("grep -l '^prefix=/p[0-9]*$' ") + KEYWARD_BINARY_DIR +
                        "/libqorlin.pc.?* 2>/dev/null | grep -v '[.]in$'")
                      .out)
        << "an install left its own copy behind";
}

TEST_F(Install, TheUnitStartsTheDaemonInServiceModeAndStopsItWithSigterm) {
    std::string const unit = ReadAll(Staged("/usr/lib/systemd/system/keyward.service"));
    for (char const* line :
         {"\nType=notify\n", "\nNotifyAccess=main\n", "\nWatchdogSec=30\n",
          "\nExecStart=/opt/TOLXzel/bin/keyward -mode SERVICE -conffolder /etc/opt/TOLXzel/conf\n",
          "\nKillSignal=SIGTERM\n", "\nExecReload=wardkeep RefreshParms\n",
          "\nWantedBy=multi-user.target\n", "\nNoNewPrivileges=yes\n",
          "\nRestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK\n",
          "\nLockPersonality=yes\n", "\nRestrictRealtime=yes\n", "\nRestrictSUIDSGID=yes\n",
          "\nSystemCallArchitectures=native\n", "\nUMask=0077\n", "\nLimitCORE=0\n",
          "\nTimeoutStopSec=120\n",
          // The callers' processes and files, credential files rewritten at
          // their owner and mode, the process events connector, and the
          // map_files entries of files no longer at their path, the kernel's
          // walk of a caller's descriptors; no CAP_SYS_ADMIN (mount, setns,
          // swapon ...).
          "\nCapabilityBoundingSet=CAP_SYS_PTRACE CAP_DAC_READ_SEARCH CAP_DAC_OVERRIDE CAP_FOWNER "
          "CAP_CHOWN CAP_NET_ADMIN CAP_CHECKPOINT_RESTORE CAP_BPF CAP_PERFMON\n"})
        EXPECT_NE(std::string::npos, unit.find(line)) << line << unit;
    // The daemon sees the callers' lock folder, processes and programs as
    // they do: no mount namespace of its own, nothing of /proc hidden, and
    // the unit says why each of these is not set.
    for (char const* key :
         {"PrivateTmp=", "ProtectSystem=", "ProtectHome=", "ReadOnlyPaths=", "InaccessiblePaths=",
          "ProtectProc=", "ProcSubset=", "PrivateUsers=", "PrivateNetwork=",
          "ProtectKernelTunables=", "ProtectControlGroups=", "PrivateDevices=", "PrivateMounts="})
        EXPECT_EQ(std::string::npos, unit.find("\n" + std::string(key))) << key;
    for (char const* named : {"PrivateTmp= (", "ProtectHome= (", "ProtectProc= and ProcSubset= (",
                              "CapabilityBoundingSet= without CAP_SYS_PTRACE"})
        EXPECT_NE(std::string::npos, unit.find(named)) << named << " is not named";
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
