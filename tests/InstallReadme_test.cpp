// The README's own install and configuration road, followed from its text:
// its fenced blocks run as written in a private mount namespace, and the
// compile lines it gives build an application against the installed library.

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

#include "InstallKit.h"

namespace {

using install_kit::kApplication;
using install_kit::ReadAll;
using keyward_road::Road;
using keyward_road::Shell;
using keyward_road::ShellRun;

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
