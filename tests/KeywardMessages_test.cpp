// What an administrator reads when something is wrong, on the real road
// (KeywardRoadFixture.h): where nothing answered (the Vault's or the
// daemon's address and port) with the system's text beside its error
// number, a Vault host that does not resolve with its Vault file, the
// system's text after messages that show a bare error number, a refusal's
// reason as it stands, an application the Vault does not know, a main file
// the Vault would not give (the start goes on from the local copy, and 032I
// and 035I are still written), and a provider password that expired and
// could not be changed.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "KeywardRoadFixture.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using namespace keyward_road;

// The Vault file of the road's configuration, pointing at `port` of
// 127.0.0.1.
void PointVaultFileAt(Road& road, int port) {
    road.Folder().Write("conf/Vault.ini", "Vault=KeywardVault\nAddress=127.0.0.1\nPort=" +
                                              std::to_string(port) + "\n");
}

// A socket of this test listening on 127.0.0.1:`port` (so that nothing
// else can bind it); -1 when it cannot be made.
int Occupy(int port) {
    int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int const one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 1) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A Vault file whose port nothing listens on: the start fails (there is no
// local copy yet), and the console names the address and port tried and
// the system's reason beside its number.
TEST(KeywardMessages, AVaultThatDoesNotAnswerIsNamedWithItsAddressPortAndReason) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    int const closed = FreePort();
    PointVaultFileAt(road, closed);
    road.LaunchDaemon();
    EXPECT_EQ(99, road.Wait());
    EXPECT_THAT(road.Log("KWDConsole.log"),
                HasSubstr("100E Failed to connect the Provider to the Vault (Error: KWDAP007E "
                          "Connection to the Vault has failed (Error: OWBCM022S Unable to connect "
                          "to the vault \\(Code: 516,111 \\(Connection refused\\)\\) at address "
                          "127.0.0.1 port " +
                          std::to_string(closed)));
}

// A Vault file whose address names no host: the console names the Vault as
// the daemon loaded it and the Vault file that gave the address.
TEST(KeywardMessages, AVaultHostThatDoesNotResolveIsNamedWithItsVaultFile) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    road.Folder().Write("conf/Vault.ini",
                        "Vault=KeywardVault\nAddress=no-such-host.invalid\nPort=1858\n");
    road.LaunchDaemon();
    EXPECT_EQ(99, road.Wait());
    EXPECT_THAT(
        road.Log("KWDConsole.log"),
        HasSubstr("OWBCM043S Open communication with KeywardVault \\(Vault file \\[" + road.Conf() +
                  "/Vault.ini\\]\\) has failed: OWBCM002S Unable to resolve "
                  "no-such-host.invalid IP address"));
}

// A failure that carries a system error number gives the system's text
// after the message, and the file's path where the message does not name
// the file: a parameter file that cannot be opened (the daemon's basic
// file), a recording file that cannot be opened (the player) and the
// lock file of the privileged-command client in a folder it may not write
// (ambrel as a user without a passwd entry in a folder of root's; the
// password client goes on without a lock file there).
TEST(KeywardMessages, ASystemErrorNumberComesWithTheSystemsText) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    // A folder of root's for another user, or one its owner may not write.
    std::string const locks = road.Folder().File("locks");
    std::filesystem::create_directory(locks);
    bool const root = ::geteuid() == 0;
    ::chmod(locks.c_str(), root ? 0755 : 0555);
    ::chmod(road.Folder().Path().c_str(), 0755);
    std::string const asUser = root ? "setpriv --reuid=12345 --regid=12345 --clear-groups " : "";
    struct Case {
        char const* what;
        std::string command;
        std::string said;
    } const cases[] = {
        {"the basic file is missing",
         Bin("keyward") + " -mode CONSOLE -conffolder " + road.Conf() + "/none",
         "Parms file [" + road.Conf() +
             "/none/basic_keyward.conf] open failed (No such file or directory)"},
        {"the recording file is missing",
         "cd " + road.Folder().Path() + " && " + Bin("tapewind") + " -recordingfile " +
             road.Folder().File("none.txt"),
         "035E Failed to open recording file " + road.Folder().File("none.txt") +
             " (Error: 2) (No such file or directory)"},
        {"the lock folder cannot be written",
         "ZEL_TEMP_FOLDER=" + locks + " " + asUser + Bin("ambrel") + " -port " +
             std::to_string(road.Port()) + " -l",
         "QZSCU092E Failed to open temporary lock file (Diagnostic information: 13). (File [" +
             locks + "/RUX"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ShellRun const run = Shell(c.command);
        EXPECT_NE(0, run.status);
        EXPECT_THAT(run.out, HasSubstr(c.said));
    }
}

// An authentication failure whose reason has no message number of its own
// (here a qorlincmd whose script ended before it asked, so that the facts of
// its parent do not count) shows the reason as it stands, not glued to the
// prefixes ("(KWDAPThe facts ...").
TEST(KeywardMessages, AnAuthenticationFailureShowsItsReasonAsItStands) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    std::string const client = SystemTempFolder::Read(road.Folder().File("client.sh"));
    std::string const ask = client.substr(client.find('\n') + 1);
    std::string const script = road.Folder().Write(
        "orphan.sh", "#!/bin/bash\n( sleep 1; exec " + ask.substr(0, ask.find('\n')) + " ) >" +
                         road.Folder().File("orphan.txt") + " 2>&1 &\n");
    ::chmod(script.c_str(), 0755);
    EXPECT_EQ(0, Shell(script).status);
    ASSERT_TRUE(WaitForText(road.Logs() + "/KWDConsole.log", "087E", 30, road.Pid()));
    std::string const console = road.Log("KWDConsole.log");
    size_t const at =
        console.find("087E Application authentication failure for Application App1 (");
    ASSERT_NE(std::string::npos, at) << console;
    std::string const line = console.substr(at, console.find('\n', at) - at);
    EXPECT_THAT(line, HasSubstr("for Application App1 (The facts of the parent of process ["))
        << line;
    EXPECT_THAT(line, Not(HasSubstr("(KWDAP"))) << line;
}

// A cache folder on a read-only file system: the start stops with the cache
// file's 006E, whose error number has the system's text beside it.
TEST(KeywardMessages, ACacheFolderThatCannotBeWrittenIsNamedWithTheSystemsReason) {
    if (!MountNamespacePossible())
        GTEST_SKIP() << "no mount namespace for the read-only folder";
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    road.LaunchDaemon({.readOnlyFolder = road.Folder().File("cache")});
    EXPECT_EQ(99, road.Wait());
    EXPECT_THAT(
        road.Log("KWDConsole.log"),
        HasSubstr("KWDCH006E Error while opening persistent storage file [" +
                  road.ConfigurationCacheFile() + "] (Error code: 30 (Read-only file system))."));
}

// The daemon's port taken by another program: 064E names the address and
// port, and the system's text stands beside the number.
TEST(KeywardMessages, ADaemonPortThatIsTakenIsNamedWithTheSystemsReason) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    int const taken = Occupy(road.Port());
    ASSERT_GE(taken, 0);
    road.LaunchDaemon();
    EXPECT_EQ(99, road.Wait());
    ::close(taken);
    EXPECT_THAT(road.Log("KWDConsole.log"),
                HasSubstr("064E TCP Server initialization failed (Error: Failed to bind socket): "
                          "127.0.0.1 port " +
                          std::to_string(road.Port()) + ", error 98 (Address already in use)"));
    EXPECT_EQ(0u, Count(road.Log("KWDConsole.log"), "035I"));
}

// No daemon on the port: qorlincmd, the client library and ambrel all say
// which address and port were tried and why the connection failed.
TEST(KeywardMessages, EveryClientNamesTheAddressAndPortWhereNoDaemonAnswers) {
    Road road(-1);
    std::string const port = std::to_string(road.Port());
    // The port bound and never listened on while the clients try it: they
    // wait some seconds for a daemon to listen there, and nobody else's
    // listener may take it meanwhile.
    int const holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(road.Port()));
    ASSERT_EQ(0, ::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address))
        << std::strerror(errno);
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } const closeHolder{holder};
    std::string const refused =
        "QRLTC006E Failed to connect to provider (Reason=[failed to connect to socket, provider "
        "address 127.0.0.1 port " +
        port + "], Rc=[111] (Connection refused))";
    ShellRun const command = road.Command();
    EXPECT_EQ(255, command.status);
    EXPECT_EQ(refused, command.out);
    EXPECT_EQ("error: -1 " + refused, road.Library().out);
    ShellRun const ambrel = Shell(Bin("ambrel") + " -port " + port + " -l");
    EXPECT_EQ(1, ambrel.status);
    EXPECT_THAT(ambrel.out, HasSubstr(refused));
}

// An application identifier the Vault knows no user by is reported as an
// unknown user, not as a failed connection; the known application is
// served as before.
TEST(KeywardMessages, AnUnknownApplicationIsReportedAsSuch) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ShellRun const unknown =
        Shell(Bin("qorlincmd") +
              " GetPassword -p AppDescs.AppID=NoSuchApp -p \"Query=Safe=S1;Folder=Root;Object=o1\" "
              "-p ConnectionParms.Port=" +
              std::to_string(road.Port()) + " -o Password");
    EXPECT_EQ(255, unknown.status);
    EXPECT_THAT(unknown.out,
                HasSubstr("KWDAP008E Problem occurred while trying to use user in the Vault "
                          "(Error: OWBTS012E User NoSuchApp was not found."));
    EXPECT_THAT(unknown.out, Not(HasSubstr("Connection to the Vault has failed")));
    EXPECT_THAT(road.Log("KWDConsole.log"), HasSubstr("for application [NoSuchApp]"));
    EXPECT_THAT(road.Log("KWDConsole.log"), Not(HasSubstr("Connection to the Vault has failed")));
    EXPECT_EQ("S3cr3t,alice", road.Command().out);
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

// The parameters Safe named wrongly: the Vault's answer is in the console,
// whether the start goes on from the local copy (then 060W says so before
// the 032I and 035I, which are written as on every start) or stops because
// there is none.
TEST(KeywardMessages, AMainFileTheVaultWouldNotGiveIsExplainedInTheConsole) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ(0, road.Stop()) << road.Output();
    std::string basic = road.BasicFile();
    std::string const safe = "KeywardParmsSafe=KeywardConf";
    basic.replace(basic.find(safe), safe.size(), "KeywardParmsSafe=WrongSafe");
    road.Folder().Write("conf/basic_keyward.conf", basic);
    std::string const refused =
        "046E Failed to retrieve main parameters file from Vault (Error: OWBTS010E Safe "
        "WrongSafe was not found.";

    ASSERT_TRUE(road.StartDaemon(&error)) << error;
    std::string const console = road.ConsoleSinceLaunch();
    size_t const at = console.find(refused);
    EXPECT_NE(std::string::npos, at) << console;
    size_t const local = console.find(
        "060W Main parameters file could not be retrieved from "
        "Vault. The Keyward is using the parameters file from the "
        "file system (");
    EXPECT_LT(at, local) << console;
    EXPECT_LT(local, console.find("032I")) << console;
    EXPECT_EQ("S3cr3t,alice", road.Command().out);
    EXPECT_EQ(0, road.Stop()) << road.Output();

    ASSERT_EQ(0, ::unlink((road.Folder().File("local") + "/" + TestVault::kMainParmsFile).c_str()));
    road.LaunchDaemon();
    EXPECT_EQ(99, road.Wait());
    std::string const stopped = road.ConsoleSinceLaunch();
    EXPECT_LT(stopped.find(refused), stopped.find("047E")) << stopped;
}

// Fills the temporary folder of a daemon about to start (its own tmpfs),
// through the file `path`.
void FillFolder(void* path) {
    int const fd = ::open(static_cast<char const*>(path), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    static char block[4096];
    while (fd >= 0 && ::write(fd, block, sizeof block) > 0) {
    }
    ::close(fd);
}

// The download folder (TempFolder) full at a start with a local copy: the
// console says the file system has no room for the download, naming it,
// and not that the Vault's copy is damaged; the start goes on from the copy.
TEST(KeywardMessages, AFullDownloadFolderIsSaidAsSuch) {
    if (!MountNamespacePossible())
        GTEST_SKIP() << "no mount namespace for the full folder";
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ(0, road.Stop()) << road.Output();
    static std::string fill;
    fill = road.Folder().File("temp") + "/fill";
    road.LaunchDaemon({.tmpfs = road.Folder().File("temp"),
                       .tmpfsKb = 64,
                       .beforeExec = &FillFolder,
                       .beforeExecArgument = fill.data()});
    ASSERT_TRUE(road.WaitForDaemon(&error)) << error;
    std::string const console = road.ConsoleSinceLaunch();
    EXPECT_THAT(console,
                HasSubstr("046E Failed to retrieve main parameters file from Vault (Error: "
                          "OWBCM057S Not enough free space on drive " +
                          road.Folder().File("temp") + "/" + TestVault::kMainParmsFile +
                          " to complete the operation."));
    EXPECT_THAT(console, Not(HasSubstr("damaged")));
    EXPECT_THAT(console, HasSubstr("060W Main parameters file could not be retrieved"));
    EXPECT_EQ("S3cr3t,alice", road.Command().out);
}

// A credential file whose password the Vault refuses: the console names the
// file and how to mend it, beside the refusal.
TEST(KeywardMessages, ARefusedProviderPasswordNamesTheCredentialFileAndTheRemedy) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    std::string const cred = road.Conf() + "/prov1.cred";
    ASSERT_EQ(
        0,
        Shell(Bin("Mintcard") + " " + cred + " Password -Username Prov1 -Password Wrong").status);
    road.LaunchDaemon();
    EXPECT_EQ(99, road.Wait());
    std::string const remedy =
        "KWDKW371E The Vault refused the password of the provider user in the credential file [" +
        cred +
        "] (OWBTS004E). Write the file again with the user's current password "
        "(/opt/TOLXzel/bin/Mintcard " +
        cred + " Password)";
    // In the console and, after the 037E line, on standard error: each with its code.
    std::string const output = road.Output();
    EXPECT_THAT(road.Log("KWDConsole.log"), HasSubstr(remedy));
    EXPECT_THAT(road.Log("KWDConsole.log") + output,
                HasSubstr("OWBTS004E Authentication failure for User Prov1."));
    size_t const terminated = output.find("037E");
    ASSERT_NE(std::string::npos, terminated) << output;
    EXPECT_THAT(output.substr(terminated), HasSubstr("\n" + remedy)) << output;
}

// The provider's password has expired on the Vault. With a credential file
// the daemon may write, the password is changed and the daemon serves. When
// the change cannot be made (a read-only configuration folder, a read-only
// or immutable credential file, where none is made; the Vault refusing the
// new password) the console says that the password expired and could not be
// changed, and why: also where the Vault takes the change only within the
// logon, so that the new password's write into the file is what fails.
TEST(KeywardMessages, AnExpiredProviderPasswordThatCannotBeChangedIsSaidInTheConsole) {
    if (!MountNamespacePossible())
        GTEST_SKIP() << "no mount namespace for the read-only folder";
    std::string const said =
        "The password of the provider user has expired on the Vault and "
        "could not be changed (Error: ";
    enum class Unwritable { kNo, kFolder, kFile, kImmutable };
    char const* const kExpired = "OWBTS203E The password of User Prov1 has expired.";
    struct Case {
        char const* what;
        Unwritable unwritable;
        char const* refusal;  // the Vault's answer to the change; null: none
        std::string reason;   // empty: the change is made and the daemon serves
        // The Vault refuses every logon of the expired password, also the
        // one that asks to change it right after it (as a Vault may): the
        // change is then made within the logon, and the new password is
        // written into the file before the Vault is asked.
        bool expiredToo = false;
    } const cases[] = {
        {"writable", Unwritable::kNo, nullptr, ""},
        {"read-only folder", Unwritable::kFolder, nullptr,
         "cannot be written; the password is not changed] code [30], Reason: Read-only file "
         "system"},
        {"read-only file", Unwritable::kFile, nullptr, "Read-only file system"},
        {"immutable file", Unwritable::kImmutable, nullptr, "Operation not permitted"},
        {"read-only file, changed within the logon", Unwritable::kFile, nullptr,
         "Failed to write credential file [", true},
        {"immutable file, changed within the logon", Unwritable::kImmutable, nullptr,
         "Failed to write credential file [", true},
        {"refused by the Vault", Unwritable::kNo,
         "OWBTS211E The new password does not meet the password policy.",
         "(Error: OWBTS211E The new password does not meet the password policy."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        RoadExtras extras;
        extras.prov1Keys = "Expired = Yes\n";
        Road road(-1, "", extras);
        std::string error;
        ASSERT_TRUE(road.Prepare(&error)) << error;
        if (c.refusal != nullptr) {
            ASSERT_EQ("ok", road.Vault().Control(
                                std::string("fault Kind=Rc Service=SetPass Text=") + c.refusal));
        }
        if (c.expiredToo) {
            for (int n = 1; n <= 12; ++n)
                ASSERT_EQ("ok", road.Vault().Control("fault Kind=Rc Service=Logon Occurrence=" +
                                                     std::to_string(n) + " Text=" + kExpired));
        }
        std::string const credFile = road.Conf() + "/prov1.cred";
        std::string const before = SystemTempFolder::Read(credFile);
        // Taken away again before the road's folder goes.
        struct Mutable {
            std::string path;
            ~Mutable() {
                if (!path.empty())
                    Shell("chattr -i " + path);
            }
        } undo;
        if (c.unwritable == Unwritable::kImmutable) {
            ShellRun const made = Shell("chattr +i " + credFile);
            if (made.status != 0)
                GTEST_SKIP() << "machine fact: the file system of " << credFile
                             << " keeps no immutable flag: " << made.out;
            undo.path = credFile;
        }
        std::string const readOnly = c.unwritable == Unwritable::kFolder ? road.Conf()
                                     : c.unwritable == Unwritable::kFile ? credFile
                                                                         : std::string();
        road.LaunchDaemon({.readOnlyFolder = readOnly});
        if (c.reason.empty()) {
            ASSERT_TRUE(road.WaitForDaemon(&error)) << error;
            EXPECT_NE(before, SystemTempFolder::Read(road.Conf() + "/prov1.cred"));
            EXPECT_EQ("S3cr3t,alice", road.Command().out);
            EXPECT_THAT(road.Log("KWDConsole.log"), Not(HasSubstr(said)));
            EXPECT_EQ(0, road.Stop()) << road.Output();
            continue;
        }
        EXPECT_EQ(99, road.Wait());
        std::string const stopped = road.Log("KWDConsole.log");
        EXPECT_THAT(stopped, HasSubstr("KWDKW372E " + said));
        EXPECT_THAT(stopped, HasSubstr(c.reason));
        if (c.unwritable != Unwritable::kNo) {
            EXPECT_THAT(stopped, HasSubstr(credFile));
            EXPECT_EQ(before, SystemTempFolder::Read(credFile));
        }
    }
}

// The codes the programs can print, read from their sources (a part's
// tests and fuzz targets left out) by this rule:
//   - a string literal (not an example in a comment) that begins with three
//     digits, the class letter and a space ("087E Application ...") in a
//     part whose logger or exceptions put the prefix in front: the page has
//     it under the part's prefix (the cache's KWDCH, the protocol's KWDPR,
//     ...; for the daemon's own parts KWD and any two letters, as one number
//     comes under the engine's, the requests' or the audit's letters);
//   - a whole code ("QZSPR001E", "CLP001S", "OWBCM012S") named anywhere in
//     the sources of the programs' own parts, and in the daemon's
//     classification of the Vault's errors: the page has it as it stands.
// A code of the lower layers' catalogues that no such source names reaches
// an administrator only inside a program's message: the page states that
// rule, and that is what covers it.
struct CodeFamily {
    std::vector<char const*> parts;     // folders or files under src/
    std::vector<std::string> prefixes;  // "KWD??": any two letters
};

std::vector<std::string> SourcesOf(char const* part) {
    std::filesystem::path const root = std::filesystem::path(KEYWARD_SOURCE_DIR) / "src" / part;
    std::vector<std::string> files;
    if (std::filesystem::is_regular_file(root))
        return {root.string()};
    for (auto const& entry : std::filesystem::recursive_directory_iterator(root)) {
        std::string const path = entry.path().string();
        bool const source = path.ends_with(".cpp") || path.ends_with(".h");
        if (entry.is_regular_file() && source && path.find("/tests/") == std::string::npos &&
            path.find("/fuzz/") == std::string::npos)
            files.push_back(path);
    }
    return files;
}

// The words of `text` that are whole codes.
std::set<std::string> CodesIn(std::string const& text) {
    static std::regex const code("[A-Z][A-Z0-9]{1,6}[A-Z][0-9]{3}[IWES]");
    std::set<std::string> codes;
    auto const word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    for (size_t at = 0; at < text.size();) {
        if (!word(text[at])) {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < text.size() && word(text[end]))
            ++end;
        std::string const token = text.substr(at, end - at);
        if (std::regex_match(token, code))
            codes.insert(token);
        at = end;
    }
    return codes;
}

TEST(KeywardMessages, ThePageExplainsEveryCodeTheProgramsCanPrint) {
    std::string const page =
        SystemTempFolder::Read(std::string(KEYWARD_SOURCE_DIR) + "/man/keyward-messages.7.md");
    ASSERT_FALSE(page.empty());
    // The table of every code, not the prose around it: a code that stands
    // only in a paragraph is not listed where a reader looks it up.
    size_t const table = page.find("### Every code");
    ASSERT_NE(table, std::string::npos);
    size_t const tableEnd = page.find("\n## ", table);
    std::set<std::string> const explained = CodesIn(page.substr(table, tableEnd - table));
    // A code the prose gives as a program prints it, its letters included,
    // stands in the table as it is printed.
    for (std::string const& code : CodesIn(page.substr(0, table) + page.substr(tableEnd)))
        EXPECT_EQ(1u, explained.count(code)) << code << " stands only in the page's prose";
    CodeFamily const numbered[] = {
        // The parts whose messages come under one logger's letters.
        {{"QZCache"}, {"KWDCH"}},
        {{"KeywardProtocol"}, {"KWDPR"}},
        {{"OSObjects"}, {"KWDOS"}},
        {{"QZZELLib"}, {"KWDAP"}},
        // The ZEL controller's one text is logged by the engine's start.
        {{"QZZELLib/QZZELController.cpp"}, {"KWDKW"}},
        // The daemon's own parts: the engine's (KW), the requests' (AP) and
        // the audit's (AU) letters, which one number can come under.
        {{"Keyward", "QZProviderEngine", "QZCallerFacts"}, {"KWD??"}},
        {{"Qorlin"}, {"QRL??"}},
        {{"DAXSu"}, {"DAXSU", "DAXRUXC", "QRLRUXC"}},
        {{"RUXPlayer", "QZRecorderLib"}, {"PLR??"}},
        {{"preload"}, {"RUXPL"}},
    };
    char const* const named[] = {
        "Keyward",       "QZProviderEngine",
        "QZCache",       "KeywardProtocol",
        "OSObjects",     "QZZELLib",
        "QZCallerFacts", "Qorlin",
        "DAXSu",         "RUXPlayer",
        "QZRecorderLib", "preload",
        "KeywdMgr",      "apphash",
        "CLP",           "TessalyCPP",
        "contentscan",   "PathPatterns",
        "Nimbet/Apps",   "Nimbet/NimbetServer/CQZSErrorClassification.cpp"};
    auto const matches = [](std::string const& code, std::string const& prefix) {
        if (code.size() != prefix.size() + 4)
            return false;
        for (size_t i = 0; i < prefix.size(); ++i)
            if (prefix[i] != '?' ? code[i] != prefix[i]
                                 : !std::isupper(static_cast<unsigned char>(code[i])))
                return false;
        return true;
    };
    std::set<std::string> missing;
    size_t listed = 0;
    static std::regex const literal("\"([0-9]{3}[IWES]) ");
    // A file a family names on its own comes under that family alone.
    std::set<std::string> ownFamily;
    for (CodeFamily const& family : numbered)
        for (char const* part : family.parts)
            if (std::filesystem::is_regular_file(std::filesystem::path(KEYWARD_SOURCE_DIR) / "src" /
                                                 part))
                ownFamily.insert(SourcesOf(part).front());
    for (CodeFamily const& family : numbered) {
        for (char const* part : family.parts) {
            bool const whole = !std::filesystem::is_regular_file(
                std::filesystem::path(KEYWARD_SOURCE_DIR) / "src" / part);
            for (std::string const& file : SourcesOf(part)) {
                if (whole && ownFamily.count(file) != 0)
                    continue;
                std::string const text = SystemTempFolder::Read(file);
                for (auto it = std::sregex_iterator(text.begin(), text.end(), literal);
                     it != std::sregex_iterator(); ++it) {
                    // A literal, not a comment's example.
                    size_t const start = text.rfind('\n', it->position()) + 1;
                    if (text.substr(start, it->position() - start).find("//") != std::string::npos)
                        continue;
                    std::string const number = (*it)[1];
                    ++listed;
                    bool found = false;
                    for (std::string const& code : explained)
                        for (std::string const& prefix : family.prefixes)
                            found = found || (code.ends_with(number) && matches(code, prefix));
                    if (!found)
                        missing.insert(family.prefixes[0] + number + " (" + file + ")");
                }
            }
        }
    }
    for (char const* part : named) {
        for (std::string const& file : SourcesOf(part)) {
            for (std::string const& code : CodesIn(SystemTempFolder::Read(file))) {
                ++listed;
                if (explained.count(code) == 0)
                    missing.insert(code + " (" + file + ")");
            }
        }
    }
    EXPECT_GT(listed, 500u);
    std::string list;
    for (std::string const& code : missing)
        list += "  " + code + "\n";
    EXPECT_TRUE(missing.empty()) << missing.size() << " codes the page does not explain:\n" << list;
    EXPECT_THAT(page, HasSubstr("that no table here lists is carried\ninside a message of a "
                                "program and is read by that rule"));
}

}  // namespace
