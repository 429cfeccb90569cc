// Installing the system as a user would: `cmake --install` of this build
// into a staging root (DESTDIR) with the prefix /usr, the tree it makes (each
// deliverable, the client library's header, the systemd unit and the
// service's fixed folders, with the modes a root service needs), and the
// installed daemon started from that tree over the road's Vault; and the
// README's own install and configuration road, followed from its text in a
// private mount namespace, from the install to a fetched password.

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
#include "KeywardRoadFixture.h"
#include "QZCallerFacts/tests/KernelWalksKit.h"
#include "SystemTestSupport.h"
#include "testvault/TestVaultFixture.h"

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
        std::filesystem::copy_file(stage + installed[i], copy);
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

// An application of the client library, in C: it makes and releases a
// request (no daemon is asked), once, or with a second argument again and
// again until the file its first argument names is there; 0 when every
// request was made.
constexpr char kApplication[] =
    "#include <QRLN.h>\n#include <stdio.h>\n#include <unistd.h>\n"
    "int main(int argc, char** argv) {\n"
    "    do {\n"
    "        QRLN_HANDLE request = QRLN_CreateRequest(\"Password\");\n"
    "        if (request == NULL || QRLN_SetAttribute(request, \"AppDescs.AppID\", \"App1\") != 0) "
    "{\n"
    "            puts(\"no request\");\n"
    "            return 2;\n"
    "        }\n"
    "        QRLN_ReleaseHandle(&request);\n"
    "    } while (argc > 2 && access(argv[1], F_OK) != 0);\n"
    "    return 0;\n"
    "}\n";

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

// ------------------------------------------------ the unit's hardening

// The seccomp rules the service manager lays for a unit's setting, as BPF
// for x86-64 (other architectures: SystemCallArchitectures=native ends
// them before these rules are asked).
std::vector<sock_filter> Allowing(std::vector<sock_filter> rules) {
    std::vector<sock_filter> program = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    program.insert(program.end(), rules.begin(), rules.end());
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    return program;
}

// A call `number` refused with `error` when the argument `argument` (its
// low word) has any bit of `bits` (all of them with `all`); every call
// `number` when `bits` is 0.
std::vector<sock_filter> Refused(int number, int error, int argument = 0, uint32_t bits = 0,
                                 bool all = false) {
    uint32_t const refused = SECCOMP_RET_ERRNO | static_cast<uint32_t>(error);
    std::vector<sock_filter> rule = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    if (bits == 0) {
        rule.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(number), 0, 1));
        rule.push_back(BPF_STMT(BPF_RET | BPF_K, refused));
        return rule;
    }
    rule.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(number), 0, 4));
    uint32_t const at =
        static_cast<uint32_t>(offsetof(seccomp_data, args) + 8 * static_cast<unsigned>(argument));
    rule.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, at));
    rule.push_back(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, bits));
    if (all)
        rule.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, bits, 0, 1));
    else
        rule.push_back(BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, 0, 0, 1));
    rule.push_back(BPF_STMT(BPF_RET | BPF_K, refused));
    return rule;
}

std::vector<sock_filter> Joined(std::vector<std::vector<sock_filter>> const& rules) {
    std::vector<sock_filter> joined;
    for (std::vector<sock_filter> const& rule : rules)
        joined.insert(joined.end(), rule.begin(), rule.end());
    return joined;
}

// RestrictNamespaces=yes: no namespace joined or made (clone3, whose flags
// a filter cannot read, answered ENOSYS: the C library then uses clone).
std::vector<sock_filter> NoNamespaces() {
    uint32_t const made = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC |
                          CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET | 0x80 /* CLONE_NEWTIME */;
    return Allowing(
        Joined({Refused(SYS_setns, EPERM), Refused(SYS_clone3, ENOSYS),
                Refused(SYS_unshare, EPERM, 0, made), Refused(SYS_clone, EPERM, 0, made)}));
}

// MemoryDenyWriteExecute=yes: no mapping both written and run, no mapping
// made executable afterwards.
std::vector<sock_filter> NoWrittenCode() {
    return Allowing(Joined({Refused(SYS_mmap, EPERM, 2, PROT_WRITE | PROT_EXEC, true),
                            Refused(SYS_mprotect, EPERM, 2, PROT_EXEC),
                            Refused(SYS_pkey_mprotect, EPERM, 2, PROT_EXEC),
                            Refused(SYS_shmat, EPERM, 2, SHM_EXEC)}));
}

// The system calls of each of this host's service manager's groups ("@name":
// its calls and the groups it takes in), as it prints them.
std::map<std::string, std::vector<std::string>> SystemCallGroups() {
    std::map<std::string, std::vector<std::string>> groups;
    std::istringstream listing(Shell("systemd-analyze syscall-filter --no-pager").out);
    std::vector<std::string>* group = nullptr;
    for (std::string line; std::getline(listing, line);) {
        std::string word;
        std::istringstream(line) >> word;
        if (line.rfind('@', 0) == 0)
            group = &groups[word];
        else if (word.empty())
            group = nullptr;
        else if (group != nullptr && word[0] != '#')
            group->push_back(word);
    }
    return groups;
}

// The calls `name` stands for: itself, or a group's calls, its groups' too.
void AddCalls(std::map<std::string, std::vector<std::string>> const& groups,
              std::string const& name, std::set<std::string>& calls) {
    if (name[0] != '@') {
        calls.insert(name);
        return;
    }
    auto const group = groups.find(name);
    if (group == groups.end()) {
        ADD_FAILURE() << "the service manager knows no group " << name;
        return;
    }
    for (std::string const& member : group->second)
        AddCalls(groups, member, calls);
}

// The values of the unit's lines `key` ("SystemCallFilter="), in order.
std::vector<std::string> UnitValues(std::string const& unit, std::string const& key) {
    std::vector<std::string> values;
    for (size_t at = unit.find("\n" + key); at != std::string::npos;
         at = unit.find("\n" + key, at + 1)) {
        size_t const from = at + 1 + key.size();
        values.push_back(unit.substr(from, unit.find('\n', from) - from));
    }
    return values;
}

// The unit's SystemCallFilter= as the service manager lays it: the first
// line makes it a list of the calls allowed (the service manager takes its
// @default group in as well), each later line adds its calls, or with "~"
// takes them out; every other call is answered SystemCallErrorNumber=, or
// ends the process when that is not set. A call this libseccomp does not
// know is left out, as the service manager leaves it. Empty when the lines
// cannot be read.
std::vector<sock_filter> UnitSystemCallFilter() {
    std::string const unit = ReadAll(std::string(KEYWARD_BINARY_DIR) + "/keyward.service");
    std::vector<std::string> const lines = UnitValues(unit, "SystemCallFilter=");
    std::vector<std::string> const error = UnitValues(unit, "SystemCallErrorNumber=");
    if (lines.empty() || lines[0].empty() || lines[0][0] == '~' || error.size() > 1) {
        ADD_FAILURE() << "no allowed calls, or more than one error number:\n" << unit;
        return {};
    }
    std::map<std::string, std::vector<std::string>> const groups = SystemCallGroups();
    std::set<std::string> allowed;
    AddCalls(groups, "@default", allowed);
    for (std::string const& line : lines) {
        bool const taken = line[0] == '~';
        std::set<std::string> calls;
        std::istringstream names(line.substr(taken ? 1 : 0));
        for (std::string name; names >> name;) {
            if (name.find(':') != std::string::npos)
                ADD_FAILURE() << name << ": an error number of its own is not read here";
            AddCalls(groups, name, calls);
        }
        for (std::string const& call : calls)
            if (taken)
                allowed.erase(call);
            else
                allowed.insert(call);
    }
    uint32_t refused = SCMP_ACT_KILL_PROCESS;
    if (!error.empty()) {
        static std::map<std::string, int> const numbers = {
            {"EPERM", EPERM}, {"EACCES", EACCES}, {"ENOSYS", ENOSYS}};
        auto const number = numbers.find(error[0]);
        if (number == numbers.end()) {
            ADD_FAILURE() << "SystemCallErrorNumber=" << error[0] << " is not read here";
            return {};
        }
        refused = SCMP_ACT_ERRNO(static_cast<uint32_t>(number->second));
    }
    std::vector<sock_filter> program;
    scmp_filter_ctx const filter = ::seccomp_init(refused);
    // The unit sets NoNewPrivileges=, which LayFilter lays first.
    if (filter == nullptr || ::seccomp_attr_set(filter, SCMP_FLTATR_CTL_NNP, 0) != 0) {
        ADD_FAILURE() << "libseccomp makes no filter";
        return {};
    }
    for (std::string const& call : allowed) {
        int const number = ::seccomp_syscall_resolve_name(call.c_str());
        if (number != __NR_SCMP_ERROR)
            (void)::seccomp_rule_add(filter, SCMP_ACT_ALLOW, number, 0);
    }
    // libseccomp writes the program to a descriptor; it is read back whole.
    int const fd = ::memfd_create("filter", MFD_CLOEXEC);
    struct stat written {};
    if (fd >= 0 && ::seccomp_export_bpf(filter, fd) == 0 && ::fstat(fd, &written) == 0 &&
        written.st_size % static_cast<off_t>(sizeof(sock_filter)) == 0) {
        program.resize(static_cast<size_t>(written.st_size) / sizeof(sock_filter));
        if (::pread(fd, program.data(), static_cast<size_t>(written.st_size), 0) != written.st_size)
            program.clear();
    }
    if (fd >= 0)
        ::close(fd);
    ::seccomp_release(filter);
    if (program.empty())
        ADD_FAILURE() << "libseccomp's program could not be read";
    return program;
}

// Lays the filter `argument` names on the daemon's process, as the service
// manager does (after no-new-privileges, which the unit sets): system calls
// only.
void LayFilter(void* argument) {
    auto* program = static_cast<sock_fprog*>(argument);
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, program) != 0)
        ::_exit(121);
}

struct Hardening {
    char const* line;  // the unit's
    std::vector<sock_filter> (*rules)();
    // Whether the rules refuse ptrace, with which a sanitized build's leak
    // check stops the daemon's threads as it ends (the installed daemon
    // has no such check): the daemon then runs without it.
    bool refusesPtrace = false;
};

void PrintTo(Hardening const& hardening, std::ostream* out) {
    *out << hardening.line;
}

class InstallHardening : public ::testing::TestWithParam<Hardening> {};

// Each hardening setting of the unit, laid as the service manager lays it:
// the daemon starts under it and serves another OS user's program (the
// client library's, run as that user), first from the Vault and then from
// its cache, brings a change of the Vault in through a refresh, saves its
// persistent cache whole as it stops, and serves that file's password after
// a start with the Vault away; and the setting holds in the daemon.
TEST_P(InstallHardening, TheDaemonUnderTheSettingServesAnotherUserRefreshesAndSaves) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "machine fact: needs root for the other user";
    Hardening const& h = GetParam();
    std::string const line = h.line;
    std::string const unit = ReadAll(std::string(KEYWARD_BINARY_DIR) + "/keyward.service");
    ASSERT_NE(std::string::npos, unit.find("\n" + line + (line.ends_with('=') ? "" : "\n")))
        << unit;
    std::vector<sock_filter> rules = h.rules();
    ASSERT_FALSE(rules.empty());
    sock_fprog program{static_cast<unsigned short>(rules.size()), rules.data()};

    keyward_attack::Stage stage;
    std::string const locks = stage.Folder("locks", 01777);
    std::string const library = stage.Copy(keyward_road::CClient(), "qorlin_c_client");
    stage.Copy(std::string(KEYWARD_BINARY_DIR) + "/lib/libqorlin.so", "libqorlin.so", 0644);
    keyward_road::RoadExtras extras;
    extras.metadataPaths = {library};
    extras.cacheLevel = "Persistent";
    Road road(-1, "", extras);
    keyward_attack::ScopedVariable const lockFolder("ZEL_TEMP_FOLDER", locks);
    char const* const sanitizer = std::getenv("ASAN_OPTIONS");
    keyward_attack::ScopedVariable const leakCheck(
        "ASAN_OPTIONS", std::string(sanitizer != nullptr ? sanitizer : "") +
                            (h.refusesPtrace ? ":detect_leaks=0" : ""));
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    auto const start = [&] {
        road.LaunchDaemon({.beforeExec = &LayFilter, .beforeExecArgument = &program});
        return road.WaitForDaemon(&error);
    };
    auto const asked = [&] {
        return keyward_attack::RunAs(
            keyward_attack::kAttackerUid,
            {library, std::to_string(road.Port()), "PassProps.UserName"},
            {"ZEL_TEMP_FOLDER=" + locks, "LD_LIBRARY_PATH=" + stage.Path()}, stage.Path());
    };
    ASSERT_TRUE(start()) << error;
    std::string const status = ReadAll("/proc/" + std::to_string(road.Pid()) + "/status");
    EXPECT_THAT(status, testing::HasSubstr("\nSeccomp:\t2\n"));
    keyward_attack::Outcome const other = asked();
    EXPECT_EQ(0, other.status) << other.out << road.Log("KWDConsole.log");
    EXPECT_THAT(other.out, testing::HasSubstr("password: S3cr3t,alice"));
    // The kernel still takes the daemon's walk of a caller's descriptors
    // wherever it lends it (its type information is there).
    if (::access("/sys/kernel/btf/vmlinux", R_OK) == 0) {
        EXPECT_THAT(road.Log("KWDTrace.log"),
                    testing::Not(testing::HasSubstr("the kernel refused the walks")));
    }
    size_t const services = road.Services().size();
    EXPECT_THAT(asked().out, testing::HasSubstr("password: S3cr3t,alice"));
    EXPECT_EQ(services, road.Services().size()) << "not served from the cache";

    ASSERT_EQ("ok", road.Vault().Control("content Safe=S1 Name=o1 Text=N3wS3cr3t"));
    ShellRun const refreshed = Shell(keyward_road::Bin("wardkeep") + " RefreshCache ZEL -port " +
                                     std::to_string(road.Port()));
    EXPECT_EQ(0, refreshed.status) << refreshed.out << road.Log("KWDConsole.log");
    EXPECT_THAT(asked().out, testing::HasSubstr("password: N3wS3cr3t,alice"));
    EXPECT_EQ(0, road.Stop()) << road.Output();
    EXPECT_THAT(road.Log("KWDConsole.log"), testing::HasSubstr("036I"));

    ASSERT_TRUE(road.Vault().Pause());
    ASSERT_TRUE(start()) << error;
    keyward_attack::Outcome const saved = asked();
    EXPECT_THAT(saved.out, testing::HasSubstr("password: N3wS3cr3t,alice"))
        << road.Log("KWDConsole.log");
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

INSTANTIATE_TEST_SUITE_P(Unit, InstallHardening,
                         ::testing::Values(Hardening{"RestrictNamespaces=yes", &NoNamespaces},
                                           Hardening{"MemoryDenyWriteExecute=yes", &NoWrittenCode},
                                           Hardening{"SystemCallFilter=", &UnitSystemCallFilter,
                                                     true}),
                         [](::testing::TestParamInfo<Hardening> const& info) {
                             std::string name = info.param.line;
                             return name.substr(0, name.find('='));
                         });

// The rules above hold what they stand for: under them a namespace is not
// made, memory is not made both written and run, and a call the unit's
// filter does not list is refused.
TEST(InstallHardeningRules, TheEmulatedSettingsRefuseWhatTheyStandFor) {
    struct Case {
        std::vector<sock_filter> (*rules)();
        char const* command;
    } const cases[] = {
        {&NoNamespaces, "/usr/bin/unshare --uts true"},
        {&NoWrittenCode,
         "/usr/bin/python3 -c \"import mmap; mmap.mmap(-1, 4096, prot=mmap.PROT_WRITE | "
         "mmap.PROT_EXEC)\""},
        // A call the unit's filter does not list (a change of the root
        // folder, harmless here).
        {&UnitSystemCallFilter, "/usr/sbin/chroot / /bin/true"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.command);
        std::vector<sock_filter> rules = c.rules();
        sock_fprog program{static_cast<unsigned short>(rules.size()), rules.data()};
        pid_t const child = ::fork();
        if (child == 0) {
            LayFilter(&program);
            ::execl("/bin/sh", "sh", "-c", (std::string(c.command) + " 2>/dev/null").c_str(),
                    nullptr);
            ::_exit(127);
        }
        int status = 0;
        ASSERT_EQ(child, ::waitpid(child, &status, 0));
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_NE(0, WEXITSTATUS(status));
        EXPECT_NE(121, WEXITSTATUS(status));
        EXPECT_EQ(0, Shell(c.command).status) << "without the rules it runs";
    }
}

// ------------------------------------------------ the unit's capabilities

// The unit's CapabilityBoundingSet= as setpriv takes it: "+sys_ptrace,
// +dac_read_search,..." (the names in lower case, without "cap_").
std::string UnitBoundingSet() {
    std::string const unit = ReadAll(std::string(KEYWARD_BINARY_DIR) + "/keyward.service");
    std::vector<std::string> const lines = UnitValues(unit, "CapabilityBoundingSet=");
    std::string set;
    if (lines.size() != 1)
        return set;
    std::istringstream names(lines[0]);
    for (std::string name; names >> name;) {
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        set += (set.empty() ? "+" : ",+") + (name.rfind("cap_", 0) == 0 ? name.substr(4) : name);
    }
    return set;
}

// The capability sets of process `pid` ("CapEff", "CapBnd") as its status
// shows them.
uint64_t CapabilitiesOf(pid_t pid, std::string const& set) {
    std::istringstream status(ReadAll("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind(set + ":", 0) == 0)
            return std::stoull(line.substr(set.size() + 1), nullptr, 16);
    return 0;
}

struct Bounding {
    char const* what;
    char const* more;  // added to the unit's bounding set
    bool syslog;       // the daemon may then read the kernel's symbols' addresses
};

void PrintTo(Bounding const& bounding, std::ostream* out) {
    *out << bounding.what;
}

class InstallBounding : public ::testing::TestWithParam<Bounding> {};

// The daemon under the unit's capability bounding set (no CAP_SYSLOG: the
// kernel's symbols show it no address), its no-new-privileges, umask and
// core limit, started through setpriv as the README's road starts it, and
// the same with CAP_SYSLOG added: another OS user's client that waits in
// poll for its answer, with no lock file, is served, and the holder search
// for it took the count at the process that connected, one process
// examined, not the walk of every process: the count leaves the client's
// poll out either way, and knows the polls.
TEST_P(InstallBounding, AClientWaitingInPollIsFoundByTheCountAtTheProcessThatConnected) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "machine fact: needs root for the other user";
    if (std::string const why = walkskit::WhyTheHostCannotLoad(walkskit::Walks::kProcesses);
        !why.empty())
        GTEST_SKIP() << "machine fact: " << why;
    Bounding const& b = GetParam();
    std::string const set = UnitBoundingSet();
    ASSERT_FALSE(set.empty());
    ASSERT_EQ(std::string::npos, ("," + set + ",").find(",+syslog,")) << set;
    keyward_attack::Stage stage;
    std::string const client = stage.Copy(keyward_attack::HostileProgram(), "keyward_hostile");
    keyward_road::RoadExtras extras;
    extras.metadataPaths = {client};
    Road road(-1, "", extras);
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    std::string const unit = ReadAll(std::string(KEYWARD_BINARY_DIR) + "/keyward.service");
    std::vector<std::string> const umask = UnitValues(unit, "UMask=");
    ASSERT_EQ(1u, umask.size()) << unit;
    mode_t const before = ::umask(static_cast<mode_t>(std::stoul(umask[0], nullptr, 8)));
    road.LaunchDaemon({.args = std::vector<std::string>{"--no-new-privs", "--inh-caps=-all",
                                                        "--bounding-set=-all," + set + b.more,
                                                        keyward_road::Bin("keyward"), "-mode",
                                                        "CONSOLE", "-conffolder", road.Conf()},
                       .program = "/usr/bin/setpriv"});
    ::umask(before);
    ASSERT_TRUE(road.WaitForDaemon(&error)) << error;
    constexpr int kSyslog = 34;
    for (char const* held : {"CapEff", "CapBnd"})
        EXPECT_EQ(b.syslog, (CapabilitiesOf(road.Pid(), held) >> kSyslog & 1) != 0) << held;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        keyward_attack::Outcome const asked =
            keyward_attack::RunAs(keyward_attack::kAttackerUid,
                                  {client, "ask", std::to_string(road.Port()), "App1",
                                   "Safe=S1;Folder=Root;Object=o1", "polled"},
                                  {}, stage.Path());
        EXPECT_EQ(keyward_attack::kHostileGotPassword, asked.status)
            << asked.out << road.Log("KWDConsole.log");
        EXPECT_EQ((std::pair<std::string, long>{keyward_attack::kConnectorRoad, 1}),
                  keyward_attack::LastHolderSearch(road, keyward_attack::kAttackerUid));
    }
    EXPECT_THAT(road.Log("KWDTrace.log"), testing::Not(testing::HasSubstr("polls not known")));
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

INSTANTIATE_TEST_SUITE_P(Unit, InstallBounding,
                         ::testing::Values(Bounding{"the unit's bounding set", "", false},
                                           Bounding{"the unit's bounding set and CAP_SYSLOG",
                                                    ",+syslog", true}),
                         [](::testing::TestParamInfo<Bounding> const& info) {
                             return info.param.syslog ? std::string("WithSyslog")
                                                      : std::string("AsTheUnitSets");
                         });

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

// ------------------------------------------------ the README's own road

// A fenced block of the README: its language and its lines.
struct Block {
    std::string language;
    std::string text;
};

// The fenced blocks of the README's section `title` ("## <title>" up to the
// next "## ").
std::vector<Block> ReadmeBlocks(std::string const& title) {
    std::string const readme = ReadAll(std::string(KEYWARD_SOURCE_DIR) + "/README.md");
    size_t const start = readme.find("\n## " + title + "\n");
    size_t const end = readme.find("\n## ", start + 1);
    std::istringstream section(readme.substr(start, end - start));
    std::vector<Block> blocks;
    bool inside = false;
    for (std::string line; std::getline(section, line);) {
        if (line.rfind("```", 0) == 0) {
            if (!inside)
                blocks.push_back({line.substr(3), ""});
            inside = !inside;
        } else if (inside) {
            blocks.back().text += line + "\n";
        }
    }
    return blocks;
}

// The first block in `language` whose text holds `text`.
std::string BlockWith(std::vector<Block> const& blocks, char const* language, char const* text) {
    for (Block const& block : blocks)
        if (block.language == language && block.text.find(text) != std::string::npos)
            return block.text;
    ADD_FAILURE() << "no " << language << " block with " << text;
    return std::string();
}

// A file's lines without its comment lines ("# ...") and empty lines.
std::string WithoutComments(std::string const& text) {
    std::istringstream in(text);
    std::string kept;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line.rfind("# ", 0) != 0)
            kept += line + "\n";
    return kept;
}

// `text` with the value of every line "<key>=..." set to `value`.
std::string WithValue(std::string text, char const* key, std::string const& value) {
    return std::regex_replace(text, std::regex(std::string("(^|\n)") + key + "=[^\n]*"),
                              std::string("$1") + key + "=" + value);
}

// The README's "Installing" section followed as written in a private mount
// namespace: empty folders over /opt, /etc/opt, /var/opt and /var/tmp and a
// layer over /usr that takes the install, so the machine is left as it
// was. The install uses the prefix the README gives (`cmake --install` of
// this build, which the README names beside `make install`); the
// configuration commands and files are the README's (but for the Vault's
// address and port); the daemon starts as the installed unit starts it
// (in the foreground: no service manager runs here), under the unit's
// capability bounding set, no-new-privileges, umask and core limit; the
// application is a script whose qorlincmd is the installed one.
class InstallRoad : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "machine fact: the road installs as root in a private mount namespace";
        m_blocks = ReadmeBlocks("Installing");
        std::smatch install;
        std::string const installBlock = BlockWith(m_blocks, "sh", "make install");
        ASSERT_TRUE(std::regex_search(installBlock, install,
                                      std::regex("cmake --install build/release --prefix (\\S+)")))
            << installBlock;
        m_prefix = install[1].str();
        m_configure = BlockWith(m_blocks, "sh", "install -m");
        m_vaultFile = BlockWith(m_blocks, "ini", "Vault=");
        m_basicFile = BlockWith(m_blocks, "ini", "[Main]");
        // The daemon's lines of "Starting the daemon", as an administrator
        // types them after the install.
        std::string const starts = BlockWith(ReadmeBlocks("Starting the daemon"), "sh", "keyward");
        for (std::string const mode : {"SERVICE", "CONSOLE"}) {
            std::smatch line;
            ASSERT_TRUE(std::regex_search(
                starts, line, std::regex("(^|\n)(\\S+ -mode " + mode + " [^#\n]*\\S) *#")))
                << starts;
            (mode == "SERVICE" ? m_serviceStart : m_consoleStart) = line[2].str();
        }
        ASSERT_FALSE(m_configure.empty() || m_vaultFile.empty() || m_basicFile.empty());
        ::chmod(m_scratch.Path().c_str(), 0755);
        m_port = keyward_road::FreePort();
    }

    // The test Vault over `seed`, with App1's metadata naming the client
    // script and `files` as file contents; the README's vault.ini with its
    // address and port.
    void StartVault(std::string const& seed,
                    std::vector<std::pair<std::string, std::string>> const& files = {}) {
        m_vault = std::make_unique<TestVault>(
            "[Vault]\nVersion = 9.80.0.0\nReplicated = 0\n"
            "[User.App1]\nPassword = \"App1Secret\"\nMetadataFile = app1.xml\n"
            "[User.AppUpgraded]\nPassword = \"AppUpgradedSecret\"\nMetadataFile = upgraded.xml\n"
            "[Object.S1.1]\nFolder = Root\nName = o1\nKind = password\nContent = S3cr3t\n" +
            seed);
        for (auto const& [file, program] :
             {std::pair{"app1.xml", kClient}, std::pair{"upgraded.xml", kUpgraded}})
            m_vault->AddFile(file,
                             "<Metadata><ZEL><AuthMechanism Type=\"AppID\"/><AuthReq><pathauth><v "
                             "ReqVal=\"" +
                                 std::string(program) +
                                 "\"/></pathauth></AuthReq></ZEL></Metadata>");
        for (auto const& [name, content] : files)
            m_vault->AddFile(name, content);
        std::string error;
        ASSERT_TRUE(m_vault->Start(&error)) << error;
        m_scratch.Write("vault.ini", WithValue(WithValue(m_vaultFile, "Address", "127.0.0.1"),
                                               "Port", std::to_string(m_vault->Port())));
    }

    // Runs the road with `middle` (the commands that bring the provider
    // user's credential file and the main file) between the configuration
    // and the daemon's start; its output.
    ShellRun Road(std::string const& middle) {
        std::string const keep = m_scratch.Path();
        std::string const port = std::to_string(m_port);
        std::string const script =
            "set -euo pipefail\n"
            "for folder in /opt /etc/opt /var/opt; do mount -t tmpfs -o mode=0755 none $folder; "
            "done\n"
            "mount -t tmpfs -o mode=1777 none /var/tmp\n"
            // Another user takes the service library's name in the shared
            // /var/tmp first.
            "setpriv --reuid=12345 --regid=12345 --clear-groups mkdir -m 0777 /var/tmp/nimbet-0\n"
            "mkdir " +
            keep +
            "/usr-layer\n"
            "mount -t tmpfs -o mode=0755 none " +
            keep +
            "/usr-layer\n"
            "mkdir -m 0755 " +
            keep + "/usr-layer/upper " + keep +
            "/usr-layer/work\n"
            "mount -t overlay overlay -o lowerdir=/usr,upperdir=" +
            keep + "/usr-layer/upper,workdir=" + keep +
            "/usr-layer/work /usr\n"
            "trap 'cp -r /var/opt/TOLXzel/logs " +
            keep +
            "/logs 2>/dev/null || true' EXIT\n"
            "echo '--- install'\n" +
            KEYWARD_CMAKE_COMMAND + " --install " + KEYWARD_BINARY_DIR + " --prefix " + m_prefix +
            " >" + keep +
            "/install.txt\n"
            "echo '--- configure'\n" +
            m_configure + "cp /etc/opt/TOLXzel/vault/vault.ini " + keep +
            "/installed-vault.ini\n"
            "cat " +
            keep +
            "/vault.ini >/etc/opt/TOLXzel/vault/vault.ini\n"
            "cp /etc/opt/TOLXzel/conf/basic_keyward.conf " +
            keep + "/basic_keyward.conf\n" + middle +
            "mkdir -m 0755 /opt/app1\n"
            // A program of root's whose library of root's is removed after it
            // was loaded, as an upgrade does under a running program.
            "cp " +
            keyward_attack::HostileProgram() + " " + kUpgraded + "\ncp " +
            keyward_road::Bin("spy.so") + " /opt/app1/old.so\nchmod 0755 " + kUpgraded +
            "\nchmod 0644 /opt/app1/old.so\n"
            "printf \"#!/bin/bash\\n" +
            m_prefix +
            "/bin/qorlincmd GetPassword -p AppDescs.AppID=App1 "
            "-p Query=\\\"Safe=S1;Folder=Root;Object=o1\\\" -p ConnectionParms.Port=" +
            port + " -o Password\\n\" >" + kClient +
            "\n"
            "chmod 0755 " +
            kClient +
            "\n"
            "echo '--- start'\n"
            // A start that changes nothing of the credential file leaves it
            // as it is (integrity monitors watch it).
            "cred=/etc/opt/TOLXzel/vault/keywarduser.cred\n"
            "touch -d @1000000000 $cred\n"
            "before=$(stat -c %i:%Y $cred)\n"
            "unit=" +
            m_prefix +
            "/lib/systemd/system/keyward.service\n"
            "if command -v systemd-analyze >/dev/null; then systemd-analyze verify $unit && echo "
            "'unit verified'; fi\n"
            "start=$(sed -n \"s/^ExecStart=//p\" $unit)\n"
            // The README's SERVICE line is the unit's start; its CONSOLE line
            // starts the daemon here, as written.
            "[ \"$start\" = '" +
            m_serviceStart +
            "' ] && echo 'the README starts the unit program'\n"
            "caps=$(sed -n \"s/^CapabilityBoundingSet=//p\" $unit | tr \"A-Z \" \"a-z\\n\" | "
            "sed \"s/^cap_/+/\" | paste -sd, -)\n"
            "(umask $(sed -n \"s/^UMask=//p\" $unit); ulimit -c 0; cd /; exec setpriv "
            "--no-new-privs --inh-caps=-all --bounding-set=-all,$caps " +
            m_consoleStart + ") >" + keep +
            "/keyward.txt 2>&1 &\n"
            "daemon=$!\n"
            "for i in $(seq 600); do\n"
            "  grep -qs 035I /var/opt/TOLXzel/logs/KWDConsole.log && break\n"
            "  kill -0 $daemon 2>/dev/null || break\n"
            "  sleep 0.1\n"
            "done\n"
            "echo \"folders: $(stat -c %a /var/opt/TOLXzel/logs /var/opt/TOLXzel/keyward-temp "
            "/var/opt/TOLXzel/local /var/opt/TOLXzel/cache | paste -sd ' ')\"\n"
            "echo '--- ask'\n"
            "echo \"password: $(" +
            kClient +
            ")\"\n"
            "echo \"another user's password: $(ZEL_TEMP_FOLDER=/tmp setpriv --reuid=12345 "
            "--regid=12345 --clear-groups " +
            kClient +
            ")\"\n"
            "status=0; " +
            kUpgraded + " map-code " + port +
            " AppUpgraded Safe=S1\\;Folder=Root\\;Object=o1 dlopen+unlink /opt/app1/old.so "
            ">/dev/null || status=$?\n"
            "echo \"upgraded library: $status\"\n"
            // A copy of the client elsewhere is refused; the reason names
            // the installed one where the prefix put it.
            "cp " +
            m_prefix +
            "/bin/qorlincmd /opt/app1/qorlincmd\n/opt/app1/qorlincmd GetPassword -p "
            "AppDescs.AppID=App1 -p \"Query=Safe=S1;Folder=Root;Object=o1\" -p "
            "ConnectionParms.Port=" +
            port +
            " -o Password >/dev/null 2>&1 || echo 'a copy of the client refused'\n"
            "kill -TERM $daemon\n"
            "wait $daemon || true\n"
            "[ \"$(stat -c %i:%Y $cred)\" = \"$before\" ] && echo 'credential file untouched'\n"
            "echo '--- end'\n";
        m_scratch.Write("road.sh", script);
        return keyward_road::Shell("unshare -m --propagation private /bin/bash " + keep +
                                   "/road.sh");
    }

    // The password reached both scripts, from a daemon under the unit's
    // settings (it still judges a process of another user by what the
    // kernel shows of it), and the README shows the installed templates,
    // comments aside.
    void ExpectThePasswordAndTheReadmesFiles(ShellRun const& road) const {
        std::string const console = SystemTempFolder::Read(m_scratch.File("logs/KWDConsole.log"));
        // The folders the daemon made under the unit's umask have the modes
        // the README gives; a program whose library went after it was loaded
        // is judged through the library's map_files entry, which the unit's
        // capabilities open.
        std::vector<std::string> lines = {"\nthe README starts the unit program\n",
                                          "\na copy of the client refused\n",
                                          "\ncredential file untouched\n",
                                          "\nfolders: 750 700 750 700\n",
                                          "\npassword: S3cr3t\n",
                                          "\nanother user's password: S3cr3t\n",
                                          "\nupgraded library: 0\n",
                                          "\n--- end"};
        // The service manager's own check of the unit, where its tool is.
        if (keyward_road::Shell("command -v systemd-analyze").status == 0)
            lines.push_back("\nunit verified\n");
        for (std::string const& line : lines)
            EXPECT_NE(std::string::npos, road.out.find(line))
                << line << road.out << "\n"
                << console << SystemTempFolder::Read(m_scratch.File("keyward.txt"));
        EXPECT_NE(std::string::npos,
                  console.find("the trusted clients are /opt/TOLXzel/bin/qorlincmd (" + m_prefix +
                               "/bin/qorlincmd)"))
            << console;
        EXPECT_EQ(WithoutComments(SystemTempFolder::Read(m_scratch.File("basic_keyward.conf"))),
                  m_basicFile);
        EXPECT_EQ(WithoutComments(SystemTempFolder::Read(m_scratch.File("installed-vault.ini"))),
                  m_vaultFile);
    }

    static constexpr char kClient[] = "/opt/app1/client.sh";
    static constexpr char kUpgraded[] = "/opt/app1/upgraded";
    std::vector<Block> m_blocks;
    std::string m_prefix, m_configure, m_vaultFile, m_basicFile, m_serviceStart, m_consoleStart;
    SystemTempFolder m_scratch;
    int m_port = 0;
    std::unique_ptr<TestVault> m_vault;
};

// At the default prefix (/usr/local, whose library folders the loader finds
// only through its cache), installed into the running system under a strict
// umask, in a private mount namespace (layers over /usr and /etc, which take
// the install and the loader's cache, empty folders over the fixed ones):
// the README's compile lines, exactly as written (they are the default
// prefix's), build an application of each word size, which another user
// then starts; libqorlin(3)'s lines, with PREFIX the default prefix, are the
// README's.
TEST(InstallLoader, TheReadmesCompileLinesBuildAnApplicationThatStartsAtTheDefaultPrefix) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "machine fact: the install runs as root in a private mount namespace";
    KEYWARD_REQUIRE_I386_TREE(
        std::filesystem::exists(std::string(KEYWARD_I386_DIR) + "/lib/libqorlin.so"));
    std::vector<Block> const blocks = ReadmeBlocks("Installing");
    std::string lines = BlockWith(blocks, "sh", "pkg-config --cflags --libs libqorlin");
    std::string const line64 = lines.substr(0, lines.find('\n'));
    std::string line32 = lines.substr(line64.size() + 1);
    line32 = line32.substr(0, line32.find('\n'));
    ASSERT_NE(std::string::npos, line32.find("-m32")) << lines;
    std::string const page = ReadAll(std::string(KEYWARD_SOURCE_DIR) + "/man/libqorlin.3.md");
    for (std::string const& line : {line64, line32})
        EXPECT_NE(std::string::npos,
                  std::regex_replace(page, std::regex("PREFIX/"), "/usr/local/").find(line + "\n"))
            << line << " is not the line libqorlin(3) gives";
    SystemTempFolder scratch;
    ASSERT_EQ(0, ::chmod(scratch.Path().c_str(), 0755));
    std::string const keep = scratch.Path();
    scratch.Write("app.c", kApplication);
    std::string script =
        "set -euo pipefail\n"
        "mkdir " +
        keep +
        "/layers\n"
        "mount -t tmpfs -o mode=0755 none " +
        keep +
        "/layers\n"
        "for top in usr etc; do\n"
        "  mkdir -m 0755 " +
        keep + "/layers/$top " + keep +
        "/layers/$top-work\n"
        "  mount -t overlay overlay -o lowerdir=/$top,upperdir=" +
        keep + "/layers/$top,workdir=" + keep +
        "/layers/$top-work /$top\n"
        "done\n"
        "for folder in /opt /etc/opt /var/opt; do mount -t tmpfs -o mode=0755 none $folder; done\n"
        "umask 077\n";
    // Each install's manifest from its own output (the build trees' are
    // rewritten by the installs of the tests beside this one), the main
    // configuration file left out as cmake leaves it out.
    int index = 0;
    for (char const* tree : {KEYWARD_BINARY_DIR, KEYWARD_I386_DIR}) {
        std::string const n = std::to_string(index++);
        script += std::string(KEYWARD_CMAKE_COMMAND) + " --install " + tree +
                  " --prefix /usr/local >" + keep + "/install" + n + ".txt\n" +
                  "grep -v \"^-- \\(Installing\\|Up-to-date\\)\" " + keep + "/install" + n +
                  ".txt || true\n" + "mkdir " + keep + "/tree" + n + "\n" +
                  "sed -n \"s/^-- \\(Installing\\|Up-to-date\\): \\(.*\\)$/\\2/p\" " + keep +
                  "/install" + n + ".txt | sed \"s/ -> .*//\" | grep -vx " +
                  "/var/opt/TOLXzel/main_keyward.conf.linux.9.80 >" + keep + "/tree" + n +
                  "/install_manifest.txt\n";
    }
    script += "umask 022\ncd " + keep + "\n";
    for (auto const& [line, name] : {std::pair{line64, "64"}, std::pair{line32, "32"}})
        script += line + " " + KEYWARD_SANITIZE_FLAGS + " && mv a.out app" + name +
                  " && setpriv --reuid=12345 --regid=12345 --clear-groups ./app" + name +
                  " && echo \"the " + name + "-bit application started\"\n";
    // Removed again, as root into the running system: the loader's cache
    // names neither library any more, and the library folder the install
    // made is gone.
    script += std::string("make -s -C ") + KEYWARD_SOURCE_DIR + " uninstall INSTALLED_TREES=\"" +
              keep + "/tree0 " + keep + "/tree1\"\n" +
              "echo \"cached after the uninstall: $(ldconfig -p | grep -c libqorlin || true)\"\n" +
              "[ -e /usr/local/lib/i386-linux-gnu ] || echo \"the 32-bit library folder is "
              "gone\"\n";
    scratch.Write("loader.sh", script);
    ShellRun const run = Shell("unshare -m --propagation private /bin/bash " + keep + "/loader.sh");
    EXPECT_EQ(0, run.status) << run.out;
    EXPECT_THAT(run.out, testing::HasSubstr("Renewed the loader's cache")) << run.out;
    for (char const* line :
         {"\nthe 64-bit application started\n", "\nthe 32-bit application started\n",
          "\ncached after the uninstall: 0\n", "\nthe 32-bit library folder is gone"})
        EXPECT_NE(std::string::npos, ("\n" + run.out + "\n").find(line)) << line << run.out;
}

// A Vault that holds the provider user and the main file already: the
// README's Mintcard line writes the user's credential file (its answers on
// standard input).
TEST_F(InstallRoad, TheReadmesCommandsAndFilesReachAPassword) {
    std::string mintcard = BlockWith(m_blocks, "sh", "Mintcard");
    mintcard = mintcard.substr(0, mintcard.find_first_of("#\n"));
    ASSERT_FALSE(mintcard.empty());
    std::string const main = WithValue(
        ReadAll(std::string(KEYWARD_SOURCE_DIR) + "/cmake/conf/main_keyward.conf.linux.9.80"),
        "Port", std::to_string(m_port));
    StartVault(
        "[User.Prov1]\nPassword = \"Prov1Secret\"\nType = 33\n"
        "[Safe.KeywardConf]\nMember.Prov1 = list, retrieve\n"
        "[Object.KeywardConf.1]\nFolder = Root\nName = main_keyward.conf.linux.9.80\nKind = file\n"
        "ContentFile = main.conf\n"
        "[Safe.S1]\nMember.Prov1 = list, retrieve\nMember.App1 = list, retrieve\n"
        "Member.AppUpgraded = list, retrieve\n",
        {{"main.conf", main}});
    ExpectThePasswordAndTheReadmesFiles(
        Road("printf \"%s\\n\" Prov1 Prov1Secret \"\" \"\" \"\" \"\" \"\" \"\" \"\" \"\" | " +
             mintcard + " >" + m_scratch.File("mintcard.txt") + " 2>&1\n"));
}

// A new Vault with only the administrator's Safes and the application's:
// the README's Tessaly line makes the configuration Safe, the provider user
// and its credential file, and stores the installed main file (its port
// set by the administrator), from which the daemon then starts.
TEST_F(InstallRoad, TessalyOnANewVaultThenTheInstalledDaemonReachAPassword) {
    // The block's lines: the run, and the check of the credential file that
    // a script makes (the exit status is 0 also on a host that got none).
    std::string const block = BlockWith(m_blocks, "sh", "Tessaly -CredFilePath");
    std::string tessaly = block.substr(0, block.find('\n'));
    std::string const check = block.substr(tessaly.size() + 1);
    ASSERT_NE(std::string::npos, check.find("test -f /etc/opt/TOLXzel/vault/keywarduser.cred"))
        << block;
    // The administrator's credential file by its full path, as Tessaly(8) asks.
    std::string const adminCred = "/root/admin.cred";
    ASSERT_NE(std::string::npos, tessaly.find(" -CredFilePath " + adminCred + " ")) << tessaly;
    tessaly.replace(tessaly.find(adminCred), adminCred.size(), m_scratch.File("admin.cred"));
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    StartVault(
        "[User.Administrator]\nPassword = \"Adm1nSecret\"\n"
        "[Safe.KRVXConfig]\nMember.Administrator = list, retrieve, store\n"
        "[Safe.System]\nMember.Administrator = list, retrieve, store\n"
        "[Safe.S1]\nMember.Prov_" +
        std::string(host) +
        " = list, retrieve\nMember.App1 = list, retrieve\nMember.AppUpgraded = list, retrieve\n");
    ShellRun const admin =
        keyward_road::Shell(keyward_road::Bin("Mintcard") + " " + m_scratch.File("admin.cred") +
                            " Password -Username Administrator -Password Adm1nSecret");
    ASSERT_EQ(0, admin.status) << admin.out;
    ShellRun const road = Road("sed -i \"s/^Port=.*/Port=" + std::to_string(m_port) +
                               "/\" /var/opt/TOLXzel/main_keyward.conf.linux.9.80\n" + tessaly +
                               " || { cat "
                               "/var/tmp/zel-install-logs/Tessaly.log; exit 1; }\n" +
                               check);
    ExpectThePasswordAndTheReadmesFiles(road);
}

}  // namespace
