// The set-up tool against a real test Vault: a first run over an empty Vault
// creates what the daemon needs, a second one finds it all there, failures
// give their exit codes, and the daemon started on the files the tool wrote
// serves a password. The tool runs in a private mount namespace over
// scratch folders in place of its fixed ones (TessalyFixedFolders.h).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AttackFixture.h"
#include "KeywardRoadFixture.h"
#include "TessalyCPP/tests/TessalyFixedFolders.h"
#include "testvault/TestVaultFixture.h"

namespace {

using keyward_attack::kAttackerUid;
using keyward_attack::RunAs;
using keyward_road::Bin;
using keyward_road::Shell;
using keyward_road::ShellRun;
using tessaly_test::FixedFolders;

std::string HostName() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

char const kLog[] = "/var/tmp/zel-install-logs/Tessaly.log";
char const kNimbetErrors[] = "/var/tmp/zel-install-logs/Nimbet.Error.log";
char const kProviderCred[] = "/etc/opt/TOLXzel/vault/keywarduser.cred";
char const kMainConf[] = "/var/opt/TOLXzel/main_keyward.conf.linux.9.80";

// The lines a first run over an empty Vault logs, in this order.
std::vector<std::string> FirstRunLines(std::string const& provider) {
    return {"Initializing Vault connection.",
            "Initializing NIMBET Server.",
            "Loading Vault from file.",
            "Connecting to the Vault with credential file ",
            "Creating Location.",
            "Creating Safes.",
            "Creating user.",
            "Creating credential file keywarduser.cred.",
            "Credential file keywarduser.cred was created.",
            "Adding Owners.",
            "Storing configuration files.",
            "Adding file categories.",
            "Adding groups.",
            "Adding [" + provider + "] as a member of group [GRNAppUsers]."};
}

class TessalyRoad : public ::testing::Test {
protected:
    void SetUp() override {
        if (m_folders.RunInside([] { return 0; }) != 0) {
            if (tessaly_test::UnderCI())
                FAIL() << "no private mount namespace for the set-up tool's folders";
            GTEST_SKIP() << "machine fact: no private mount namespace (needs root)";
        }
        m_provider = "Prov_" + HostName();
    }
    void TearDown() override {
        StopDaemon();
        m_vault.reset();
    }

    // Starts the Vault with the tool's seed and `more` seed sections, and
    // writes the administrator's and the outsider's credential files, the
    // Vault definition and the local main configuration file.
    void StartVault(std::string const& more = "", std::string const& app1Metadata = "",
                    bool keepState = false) {
        std::string const seed =
            "[Vault]\nVersion = 9.80.0.0\nReplicated = 0\n" + m_vaultKeys +
            "[User.Administrator]\nPassword = \"Adm1nSecret\"\n"
            "[User.Outsider]\nPassword = \"OutsiderSecret\"\nLocked = Yes\n"
            "[Safe.KRVXConfig]\nMember.Administrator = list, retrieve, "
            "store\n[Safe.System]\nMember.Administrator = list, retrieve, store\n" +
            more;
        TestVault::Options options;
        if (keepState) {
            // One port for the restarted Vault, its state in a file.
            options.listen = "127.0.0.1:" + std::to_string(keyward_road::FreePort());
            options.state = true;
        }
        m_vault = std::make_unique<TestVault>(seed, options);
        if (!app1Metadata.empty())
            m_vault->AddFile("app1.xml", app1Metadata);
        std::string error;
        ASSERT_TRUE(m_vault->Start(&error)) << error;
        for (auto const& [file, user, password] :
             {std::tuple{"admin.cred", "Administrator", "Adm1nSecret"},
              std::tuple{"outsider.cred", "Outsider", "OutsiderSecret"}}) {
            ShellRun const mint = Shell(Bin("Mintcard") + " " + File(file) +
                                        " Password -Username " + user + " -Password " + password);
            ASSERT_EQ(mint.status, 0) << mint.out;
        }
        std::ofstream(File("vault.ini"))
            << "Vault=QZMainVault\nAddress=127.0.0.1\nPort=" << m_vault->Port() << "\n";
        m_daemonPort = keyward_road::FreePort();
        m_folders.Write(kMainConf, "[Main]\nProviderCacheFolder=" + File("cache") +
                                       "\n[Cache]\nCacheLevel=Memory\nVaultAccessInterval=-1\n"
                                       "CacheRefreshInterval=0\n[Debug]\nKeywardDebugLevels=1,2\n"
                                       "[TCP]\nPort=" +
                                       std::to_string(m_daemonPort) + "\n");
    }
    std::string File(std::string const& name) const { return m_folders.Root() + "/" + name; }

    // The other local user's folder in the scratch folder (their home, say),
    // which they can reach; its path.
    std::string AttackerHome() {
        ::chmod(m_folders.Root().c_str(), 0755);
        std::string const home = File("home");
        std::filesystem::create_directory(home);
        EXPECT_EQ(::chown(home.c_str(), kAttackerUid, kAttackerUid), 0);
        return home;
    }
    // Runs a shell command as the other user; its output.
    static std::string AsAttacker(std::string const& command) {
        keyward_attack::Outcome const run = RunAs(kAttackerUid, {"/bin/sh", "-c", command});
        EXPECT_EQ(run.status, 0) << command << "\n" << run.out;
        return run.out;
    }

    // Starts a program with its output in `out`, in the private folders
    // when `inside`; its process id.
    pid_t Spawn(std::vector<std::string> const& args, std::string const& out, bool inside) const {
        pid_t const child = ::fork();
        if (child == 0) {
            int const fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            if (inside && !m_folders.Enter())
                ::_exit(125);
            std::vector<char*> argv;
            for (std::string const& arg : args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(126);
        }
        return child;
    }

    struct Run {
        int status = -1;
        std::string out;
    };
    // Runs the tool in the private folders; `kill` is called in the parent
    // once the child runs and may end it.
    Run Tessaly(std::vector<std::string> const& extra = {}, std::string const& cred = "admin.cred",
                std::function<void(pid_t)> const& during = nullptr) {
        std::vector<std::string> args = {Bin("Tessaly"),   "-CredFilePath",   File(cred),
                                         "-VaultFilePath", File("vault.ini"), "-ProductType",
                                         m_product};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string const out = File("tessaly.txt");
        pid_t const child = Spawn(args, out, true);
        if (during)
            during(child);
        int status = 0;
        ::waitpid(child, &status, 0);
        Run run;
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.out = SystemTempFolder::Read(out);
        return run;
    }
    std::string Log() const { return m_folders.Read(kLog); }
    // The requests of a service that the Vault answered with success.
    std::vector<TestVaultLogLine> Requests(std::string const& service) const {
        std::vector<TestVaultLogLine> found;
        for (TestVaultLogLine const& line : m_vault->Log())
            if (line.Get("service") == service && line.Event() == "request")
                found.push_back(line);
        return found;
    }
    static std::string Keyword(TestVaultLogLine const& line, std::string const& name) {
        for (TestVaultKeyword const& keyword : line.keywords)
            if (keyword.name == name)
                return keyword.value;
        return "";
    }

    // Starts the daemon on the files the tool wrote and waits for its 035I
    // line; false with its console's tail in `error`.
    bool StartDaemon(std::string& error) {
        for (char const* folder : {"conf", "cache", "temp", "local", "logs"}) {
            std::filesystem::create_directories(File(folder));
            ::chmod(File(folder).c_str(), 0700);
        }
        std::ofstream(File("conf/basic_keyward.conf"))
            << "[Main]\nKeywardVaultFile=" << m_folders.Outside("/etc/opt/TOLXzel/vault/vault.ini")
            << "\nKeywardCredFile=" << m_folders.Outside(kProviderCred)
            << "\nKeywardParmsSafe=KeywardConf\nKeywardVaultParmsFolder=Root\n"
               "KeywardVaultParmsFile=main_keyward.conf.linux.9.80\nLogsFolder="
            << File("logs") << "\nTempFolder=" << File("temp")
            << "\nLocalParmsFileFolder=" << File("local")
            << "\nDAXConfigurationSafe=KRVXConfig\nDAXConfigurationFolder=Root\n"
               "DAXPVConfigurationFileName=pv.xml\n"
               "DAXPoliciesConfigurationFileName=policies.xml\nInitialTraceLevels=2\n";
        std::string const program = Bin("keyward");
        std::string const conf = File("conf");
        std::string const out = File("keyward.txt");
        m_daemon = Spawn({program, "-mode", "CONSOLE", "-conffolder", conf}, out, false);
        if (keyward_road::WaitForText(File("logs/KWDConsole.log"), "035I", 60, m_daemon))
            return true;
        error = SystemTempFolder::Read(File("logs/KWDConsole.log")) + SystemTempFolder::Read(out);
        return false;
    }
    void StopDaemon() {
        if (m_daemon <= 0)
            return;
        ::kill(m_daemon, SIGTERM);
        ::waitpid(m_daemon, nullptr, 0);
        m_daemon = -1;
    }

    // The tool over a Vault seeded with `seed` and App1's metadata naming
    // the client script, then the daemon on the tool's files: the script
    // gets App1's password.
    void ExpectThePasswordServedOnTheToolsFiles(std::string const& seed) {
        std::string const client = File("client.sh");
        StartVault(seed,
                   "<Metadata><ZEL><AuthMechanism Type=\"AppID\"/><AuthReq><pathauth><v ReqVal=\"" +
                       client + "\"/></pathauth></AuthReq></ZEL></Metadata>");
        Run const run = Tessaly();
        ASSERT_EQ(run.status, 0) << run.out << Log();
        std::string error;
        ASSERT_TRUE(StartDaemon(error)) << error;
        std::ofstream(client) << "#!/bin/bash\n"
                              << Bin("qorlincmd")
                              << " GetPassword -p AppDescs.AppID=App1 -p "
                                 "\"Query=Safe=S1;Folder=Root;Object=o1\" -p ConnectionParms.Port="
                              << m_daemonPort << " -o Password\n";
        ::chmod(client.c_str(), 0755);
        ShellRun const answer = Shell(client);
        EXPECT_EQ(answer.status, 0) << answer.out;
        EXPECT_EQ(answer.out, "S3cr3t");
    }

    FixedFolders m_folders;
    std::unique_ptr<TestVault> m_vault;
    std::string m_provider;
    int m_daemonPort = 0;
    pid_t m_daemon = -1;
    std::string m_product = "ZEL";
    std::string m_vaultKeys;  // more keys of the Vault's [Vault] section
};

// The application App1 (its client script by path) and its password in S1,
// which the provider user may use.
std::string ApplicationSafeSeed(std::string const& provider) {
    return "[User.App1]\nPassword = \"App1Secret\"\nMetadataFile = app1.xml\n"
           "[Safe.S1]\nMember." +
           provider +
           " = list, retrieve\nMember.App1 = list, retrieve\n"
           "[Object.S1.1]\nFolder = Root\nName = o1\nKind = password\nContent = S3cr3t\n";
}
// The same, and the configuration Safe made before the tool runs, with the
// provider as its member.
std::string ApplicationSeed(std::string const& provider) {
    return ApplicationSafeSeed(provider) + "[Safe.KeywardConf]\nMember." + provider +
           " = list, retrieve, store\nMember.Administrator = list, retrieve, store\n";
}

// Whether `lines` appear in the text in this order.
::testing::AssertionResult InOrder(std::string const& text, std::vector<std::string> const& lines) {
    size_t at = 0;
    for (std::string const& line : lines) {
        size_t const found = text.find(line, at);
        if (found == std::string::npos)
            return ::testing::AssertionFailure()
                   << "no \"" << line << "\" after offset " << at << " in\n"
                   << text;
        at = found + line.size();
    }
    return ::testing::AssertionSuccess();
}

TEST_F(TessalyRoad, FirstRunCreatesTheEnvironmentAndASecondFindsIt) {
    StartVault("", "", true);
    Run const first = Tessaly();
    EXPECT_EQ(first.status, 0) << first.out << Log();
    std::vector<std::string> lines = FirstRunLines(m_provider);
    lines.push_back("7 of 7 steps done.");
    EXPECT_TRUE(InOrder(Log(), lines));
    // The run's last line, on the terminal too.
    EXPECT_EQ(first.out, "7 of 7 steps done.\n");
    EXPECT_EQ(Log().find("Reason:"), std::string::npos) << Log();
    // The Unicode layer's data is built into its library: no data file is
    // needed, and its absence is no error.
    EXPECT_EQ(m_folders.Read(kNimbetErrors).find("QZS8N025E"), std::string::npos)
        << m_folders.Read(kNimbetErrors);

    // What the Vault was asked to hold.
    auto const locations = Requests("AddLocationServ");
    ASSERT_EQ(locations.size(), 1u);
    std::vector<std::pair<std::string, std::string>> owners;
    for (TestVaultLogLine const& line : Requests("AddOwner"))
        owners.emplace_back(Keyword(line, "SafeName"), Keyword(line, "AuthsMask"));
    EXPECT_EQ(owners, (std::vector<std::pair<std::string, std::string>>{{"KeywardConf", "41982983"},
                                                                        {"KRVXConfig", "1027"}}));
    auto const users = Requests("AddUser");
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(Keyword(users[0], "UserTypeID"), "33");
    // The authentication type travels as one character ('1').
    EXPECT_EQ(Keyword(users[0], "AuthType"), std::to_string('1'));
    EXPECT_EQ(Keyword(users[0], "AuthsMask"), "34");
    EXPECT_EQ(Requests("AddSafeFileCategoryServ").size(), 12u);
    EXPECT_EQ(Requests("AddGroupServ").size(), 2u);
    EXPECT_EQ(Requests("PutFile").size(), 1u);
    // Whether the file is stored already is asked as one file's details
    // (FilesList of Root\<name>), not as a search.
    auto const details = Requests("FilesList");
    ASSERT_FALSE(details.empty());
    EXPECT_EQ(Keyword(details.front(), "FileName"), "Root\\main_keyward.conf.linux.9.80");
    EXPECT_TRUE(Requests("FindFilesServ").empty());

    // The provider's credential file: owner-only, of the daemon's type, this
    // host, and the key's additional information.
    std::string const cred = m_folders.Read(kProviderCred);
    EXPECT_NE(cred.find("Username=" + m_provider), std::string::npos) << cred;
    EXPECT_NE(cred.find("VerificationsFlag=49"), std::string::npos) << cred;
    EXPECT_TRUE(std::regex_search(cred, std::regex("AdditionalInformation=[0-9A-Fa-f]{40}\r?\n")))
        << cred;
    struct stat status {};
    ASSERT_EQ(::stat(m_folders.Outside(kProviderCred).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0077, 0u);

    // Everything is there now: the second run changes nothing but the stored
    // file, which it merges with the local one first. The previous
    // installation type "clean" is CLEAN in any case.
    std::vector<std::string> const existing = {
        "Location \\Applications already exists.", "Safe KeywardConf already exists.",
        "User " + m_provider + " already exists.", "Not creating credential file.",
        "Owner " + m_provider + " already exists in Safe KeywardConf."};
    std::filesystem::remove(m_folders.Outside(kLog));
    ::chmod(m_folders.Outside(kMainConf).c_str(), 0640);
    Run const second = Tessaly({"-PreviousInstallationType", "clean"});
    EXPECT_EQ(second.status, 0) << second.out << Log();
    std::vector<std::string> merged = existing;
    merged.push_back(
        "File [main_keyward.conf.linux.9.80] already exists in the Vault. This file "
        "will be merged with the local one.");
    EXPECT_TRUE(InOrder(Log(), merged));
    // What the run counts as made is no error: the service library's error
    // log beside the tool's log has none of the Vault's "already exists"
    // answers (they stay in its debug log).
    std::string const errors = m_folders.Read(kNimbetErrors);
    EXPECT_EQ(errors.find("already"), std::string::npos) << errors;
    EXPECT_EQ(m_folders.Read(kProviderCred), cred);
    // The old content kept beside the file, at the file's own mode.
    ASSERT_EQ(::stat(m_folders.Outside(std::string(kMainConf) + ".bak").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);

    // A Vault started again on its state file still holds what the first
    // run made (the test Vault keeps stored files in memory only).
    ASSERT_EQ(m_vault->Stop(), 0);
    std::string error;
    ASSERT_TRUE(m_vault->Start(&error)) << error;
    std::filesystem::remove(m_folders.Outside(kLog));
    Run const third = Tessaly();
    EXPECT_EQ(third.status, 0) << third.out << Log();
    EXPECT_TRUE(InOrder(Log(), existing));
    EXPECT_EQ(m_folders.Read(kProviderCred), cred);
}

TEST_F(TessalyRoad, FailuresGiveTheirExitCodes) {
    StartVault(
        "[Fault.1]\nKind = Rc\nService = AddLocationServ\nValue = -1\nText = OWBTS999E refused\n"
        "[Fault.2]\nKind = Rc\nService = AddGroupServ\nValue = -1\nText = OWBTS999E refused\n");
    // Two failed steps: each logs its reason, all seven run.
    Run const two = Tessaly();
    EXPECT_EQ(two.status, 254) << two.out << Log();
    EXPECT_TRUE(InOrder(
        Log(), {"Error occurred while trying to create Locations. Reason: ", "Creating Safes.",
                "Error occurred while trying to add Groups. "
                "Reason: "}));
    // A user without Vault access: the logon fails and nothing is made.
    std::filesystem::remove(m_folders.Outside(kLog));
    Run const outsider = Tessaly({}, "outsider.cred");
    EXPECT_EQ(outsider.status, 255);
    EXPECT_NE(Log().find("Error occurred while trying to create Vault environment. Reason: "),
              std::string::npos)
        << Log();
    EXPECT_EQ(Log().find("Creating Location."), std::string::npos);
}

TEST_F(TessalyRoad, AKillDuringThePasswordChangeLeavesAFileThatLogsOn) {
    StartVault(ApplicationSeed(m_provider), "<Metadata/>");
    ASSERT_EQ(Tessaly().status, 0) << Log();
    std::string const before = m_folders.Read(kProviderCred);
    // An update of the existing user ("ALL"): the password request stalls
    // and the tool is killed while it waits.
    ASSERT_EQ(m_vault->Control("fault Kind=Stall Service=UpdUser Occurrence=2"), "ok");
    Run const killed = Tessaly({"-PreviousInstallationType", "ALL"}, "admin.cred", [&](pid_t tool) {
        for (int i = 0; i < 600 && Requests("UpdUser").size() < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::kill(tool, SIGKILL);
    });
    EXPECT_EQ(killed.status, 128 + SIGKILL);
    // The file in place is the one whose password the Vault holds: the
    // daemon logs on with it.
    EXPECT_EQ(m_folders.Read(kProviderCred), before);
    std::string error;
    EXPECT_TRUE(StartDaemon(error)) << error;
    StopDaemon();

    // Without the stall the update gives the user a new password and a new
    // file, and the daemon logs on with that one.
    std::filesystem::remove(m_folders.Outside(kLog));
    Run const updated = Tessaly({"-PreviousInstallationType", "All"});
    EXPECT_EQ(updated.status, 0) << updated.out << Log();
    EXPECT_TRUE(InOrder(Log(), {"Updating previous DAX environment.", "Updating user.",
                                "Creating updated user's cred file.",
                                "Credential file keywarduser.cred was created."}));
    EXPECT_NE(m_folders.Read(kProviderCred), before);
    EXPECT_TRUE(StartDaemon(error)) << error;
}

TEST_F(TessalyRoad, ARuxInstallationRenamesTheEarlierProviderUser) {
    StartVault();
    ASSERT_EQ(Tessaly().status, 0) << Log();
    // RUX over the earlier installation: the user of keywarduser.cred is
    // renamed to the one given, then updated with a new password, whose file
    // is ruxuser.cred; the RUX log and Vault definition are used.
    m_product = "RUX";
    // The local file of a RUX installation holds its own sections; the ZEL
    // copy stored by the first run is merged into it.
    m_folders.Write(kMainConf, "[Main]\nProviderCacheFolder=" + File("cache") +
                                   "\n[Cache]\nCacheLevel=Memory\n[TCP]\nPort=18924\n"
                                   "[DAXSuCache]\nDAXSuCacheLevel=None\n[DAXSuRecorder]\n"
                                   "DAXSuLocalRecordingFolder=/var/rec\n");
    Run const rux = Tessaly({"-KeywardUser", "ProvRux", "-PreviousInstallationType", "rux"});
    std::string const log = m_folders.Read("/var/tmp/rux-install-logs/Tessaly.log");
    EXPECT_EQ(rux.status, 0) << rux.out << log;
    EXPECT_TRUE(InOrder(
        log, {"Updating previous RUX environment.", "Renaming user.", "Updating user.",
              "Creating updated user's cred file.", "Creating credential file ruxuser.cred.",
              "Credential file ruxuser.cred was created."}));
    EXPECT_NE(rux.out.find("File specified to tessaly (main_keyward.conf.linux.9.80) is different "
                           "than expected new file (main_rux.conf.linux.9.80)"),
              std::string::npos)
        << rux.out;
    auto const renames = Requests("RenameUserServ");
    ASSERT_EQ(renames.size(), 1u);
    EXPECT_EQ(Keyword(renames[0], "UserName"), m_provider);
    EXPECT_NE(m_folders.Read("/etc/opt/TOLXzel/vault/ruxuser.cred").find("Username=ProvRux"),
              std::string::npos);
    EXPECT_EQ(m_folders.Read("/etc/opt/TOLXzel/vault/rux_vault.ini"),
              SystemTempFolder::Read(File("vault.ini")));
    // An upgrade of RUX keeps its own port; the merged file is stored under
    // the RUX name.
    EXPECT_NE(m_folders.Read(kMainConf).find("Port=18924"), std::string::npos)
        << m_folders.Read(kMainConf);
    EXPECT_EQ(Keyword(Requests("PutFile").back(), "FileName"), "Root\\main_rux.conf.linux.9.80");
}

TEST_F(TessalyRoad, TheDaemonServesAPasswordOnTheToolsFiles) {
    ExpectThePasswordServedOnTheToolsFiles(ApplicationSeed(m_provider));
}

// A Vault that answers the details of a file that is not there with success
// and no record, where the one above answers its "not found": the tool takes
// it as "no such file" all the same, stores the configuration files, and
// the daemon starts on them.
TEST_F(TessalyRoad, AFileThatIsNotThereAnsweredWithoutARecordIsNoFailure) {
    m_vaultKeys = "MissingFile = Empty\n";
    ExpectThePasswordServedOnTheToolsFiles(ApplicationSeed(m_provider));
    EXPECT_EQ(Log().find("Reason:"), std::string::npos) << Log();
}

// A Vault that holds nothing of the provider's yet: the configuration Safe,
// the provider user and its ownership are all the tool's making, and the
// daemon started on what the tool wrote reads its main file from that Safe
// with the rights the ownership gives. Only the application's own Safe is
// the Vault administrator's.
TEST_F(TessalyRoad, TheDaemonStartsOnWhatTheToolMadeInAnEmptyVault) {
    ExpectThePasswordServedOnTheToolsFiles(ApplicationSafeSeed(m_provider));
}

// A second host of the same provider user: the user exists, its file is on
// the first host. The run leaves the user's password as it is, exits with
// 0 as every step succeeded, and its closing line says what this host still
// needs and the command that makes it; that command, as printed, does.
TEST_F(TessalyRoad, AHostWithoutTheExistingUsersFileIsToldWhatToDo) {
    StartVault();
    ASSERT_EQ(Tessaly().status, 0) << Log();
    std::filesystem::remove(m_folders.Outside(kProviderCred));
    // A location with a blank: the command keeps it one word.
    Run const second = Tessaly({"-KeywardUserLocation", "Host Two"});
    EXPECT_EQ(second.status, 0) << second.out << Log();
    std::string const told = "The provider user [" + m_provider +
                             "] exists in the Vault but this host has no credential file [" +
                             kProviderCred +
                             "]. Run Tessaly again with -PreviousInstallationType ALL";
    EXPECT_NE(second.out.find(told), std::string::npos) << second.out;
    std::string const closing = "7 of 7 steps done. This host still needs the credential file [" +
                                std::string(kProviderCred) + "] of the provider user [" +
                                m_provider +
                                "]: the daemon does not start without it (039E). Make it with: ";
    EXPECT_TRUE(InOrder(Log(), {"Not creating credential file.", told, closing})) << Log();
    // The command, from the closing line at the end of the output.
    std::string const after =
        " (the user gets a new password; a host that uses its old file "
        "then needs the new one)\n";
    size_t const at = second.out.rfind(closing);
    ASSERT_NE(at, std::string::npos) << second.out;
    ASSERT_TRUE(second.out.ends_with(after)) << second.out;
    std::string const command = second.out.substr(
        at + closing.size(), second.out.size() - after.size() - at - closing.size());
    EXPECT_EQ(command, "Tessaly -CredFilePath " + File("admin.cred") +
                           " -VaultFilePath /etc/opt/TOLXzel/vault/vault.ini "
                           "-ProductType ZEL -KeywardUser " +
                           m_provider + " -KeywardConfSafe KeywardConf -MainKeywardConfFilePath " +
                           kMainConf +
                           " -OverrideExistingConfFile N -DAXConfigurationSafe "
                           "KRVXConfig -KeywardUserLocation 'Host Two' "
                           "-PreviousInstallationType ALL");
    std::string const made = File("made.txt");
    pid_t const rerun =
        Spawn({"/bin/sh", "-c",
               "PATH=" + std::filesystem::path(Bin("Tessaly")).parent_path().string() + ":$PATH; " +
                   command},
              made, true);
    int status = -1;
    ASSERT_EQ(::waitpid(rerun, &status, 0), rerun);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << SystemTempFolder::Read(made);
    EXPECT_NE(m_folders.Read(kProviderCred).find("Username=" + m_provider), std::string::npos);
    EXPECT_EQ(SystemTempFolder::Read(made), "7 of 7 steps done.\n");
    // With the file in place nothing is said.
    Run const third = Tessaly();
    EXPECT_EQ(third.out.find("has no credential file"), std::string::npos) << third.out;
    EXPECT_EQ(third.out.find("still needs"), std::string::npos) << third.out;
}

// A key of the Vault definition that no reader declares stops the run, named
// with its file and line, as it stops the daemon (the one reader of the file).
TEST_F(TessalyRoad, AnUnknownKeyOfTheVaultDefinitionStopsTheRun) {
    StartVault();
    std::string const vault = SystemTempFolder::Read(File("vault.ini"));  // three lines
    std::ofstream(File("vault.ini")) << vault << "Timout=5\n";
    Run const run = Tessaly();
    EXPECT_NE(run.status, 0) << run.out << Log();
    std::string const said = Log() + run.out;
    EXPECT_NE(said.find("Parms file [/etc/opt/TOLXzel/vault/vault.ini] line [4]: Parameter "
                        "<Timout> is unknown or obsolete"),
              std::string::npos)
        << said;
}

// The exit code counts failed steps and gives a stopped run -1 as well, so
// the closing line tells which: the failed steps by name, or that the run
// stopped and why.
TEST_F(TessalyRoad, TheClosingLineTellsAFailedStepFromAStoppedRun) {
    StartVault(
        "[Fault.1]\nKind = Rc\nService = AddGroupServ\nValue = -1\nText = OWBTS999E refused\n");
    Run const one = Tessaly();
    EXPECT_EQ(one.status, 255) << one.out;
    EXPECT_TRUE(one.out.ends_with("\n1 of 7 steps failed (exit code 255): adding the groups.\n"))
        << one.out;
    EXPECT_TRUE(InOrder(Log(), {"1 of 7 steps failed (exit code 255): adding the groups."}));
    EXPECT_EQ(one.out.find("stopped"), std::string::npos) << one.out;
    Run const stopped = Tessaly({}, "outsider.cred");
    EXPECT_EQ(stopped.status, 255) << stopped.out;
    EXPECT_NE(stopped.out.find("\nThe run stopped before its steps ended (exit code 255): "),
              std::string::npos)
        << stopped.out;
    EXPECT_EQ(stopped.out.find("steps failed"), std::string::npos) << stopped.out;
}

// A main configuration file given again with -OverrideExistingConfFile Y is
// checked as the daemon reads the Vault's copy at its start: one it would
// refuse (and run on its old copy with 046E) is not stored, and the step
// says why; the installed template, changed as its comments say
// (CacheLevel Persistent with its CacheFile line), is stored.
TEST_F(TessalyRoad, AMainFileTheDaemonWouldRefuseIsNotStored) {
    StartVault();
    ASSERT_EQ(Tessaly().status, 0) << Log();
    std::string const good = m_folders.Read(kMainConf);
    auto replaced = [](std::string text, std::string const& from, std::string const& to) {
        size_t const at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    std::string persistent =
        replaced(replaced(SystemTempFolder::Read(std::string(KEYWARD_SOURCE_DIR) +
                                                 "/cmake/conf/main_keyward.conf.linux.9.80"),
                          "CacheLevel=Memory", "CacheLevel=Persistent"),
                 "\n#CacheFile=", "\nCacheFile=");
    struct Case {
        char const* what;
        std::string content;
        char const* reason;  // null: stored
    } const cases[] = {
        {"the port's key misspelt", replaced(good, "\nPort=", "\nProt="), "Port"},
        {"a cache level misspelt", replaced(good, "CacheLevel=Memory", "CacheLevel=Persistant"),
         "Parameter <CacheLevel> 1st value must be one of the following: None,Memory,Persistent"},
        {"the port's section misspelt", replaced(good, "[TCP]", "[TPC]"),
         "Section [TPC] is not recognized"},
        {"Persistent without its file",
         replaced(good, "CacheLevel=Memory", "CacheLevel=Persistent"),
         "048E CacheFile parameter must be specified when CacheLevel is Persistent"},
        {"the template as its comments say", persistent, nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        m_folders.Write(kMainConf, c.content);
        size_t const stored = Requests("PutFile").size();
        std::filesystem::remove(m_folders.Outside(kLog));
        Run const run = Tessaly({"-OverrideExistingConfFile", "Y"});
        if (c.reason == nullptr) {
            EXPECT_EQ(run.status, 0) << run.out << Log();
            EXPECT_EQ(Requests("PutFile").size(), stored + 1);
            continue;
        }
        EXPECT_EQ(run.status, 255) << run.out << Log();
        EXPECT_TRUE(InOrder(Log(), {"Error occurred while trying to store configuration files. "
                                    "Reason: The main configuration file [" +
                                        std::string(kMainConf) +
                                        "] is not stored: a start of the daemon would refuse it (",
                                    c.reason, "Correct the file and run Tessaly again"}));
        EXPECT_NE(run.out.find("1 of 7 steps failed"), std::string::npos) << run.out;
        EXPECT_EQ(Requests("PutFile").size(), stored);
    }
}

// ------------------------------------------------- against another local user

// Another user plants the install-log folder in the shared /var/tmp before
// root's run: the run refuses that folder, says which private folder it
// logs in instead, and runs to the end there; nothing of the run reaches the
// planted folder.
TEST_F(TessalyRoad, APlantedLogFolderIsRefusedAndTheRunGoesOnInANewPrivateOne) {
    StartVault();
    AttackerHome();
    std::string const planted = m_folders.Outside("/var/tmp/zel-install-logs");
    AsAttacker("mkdir -m 0777 " + planted + " && echo planted > " + planted + "/Tessaly.log");
    Run const run = Tessaly();
    EXPECT_EQ(run.status, 0) << run.out;
    std::smatch used;
    ASSERT_TRUE(std::regex_search(
        run.out, used,
        std::regex("Folder \\[/var/tmp/zel-install-logs\\] is not a private folder of this user: "
                   "it belongs to uid 12345\\. The log is written to "
                   "\\[(/var/tmp/zel-install-logs\\.[A-Za-z0-9]{6})\\] instead\\.")))
        << run.out;
    std::string const log = m_folders.Read(used[1].str() + "/Tessaly.log");
    EXPECT_TRUE(InOrder(log, FirstRunLines(m_provider)));
    struct stat status {};
    ASSERT_EQ(::stat(m_folders.Outside(used[1].str()).c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 0u);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // The planted folder holds what its owner put there, and only that.
    EXPECT_EQ(AsAttacker("ls -A " + planted + "; cat " + planted + "/Tessaly.log"),
              "Tessaly.log\nplanted\n");
}

// A main configuration file named through another user's link: root's run
// neither merges into the file the link leads to, nor keeps its content in
// the user's folder, nor stores it in the Vault; the step fails naming why.
// The genuine merge (a file of root's) is the second run of the first test.
TEST_F(TessalyRoad, AMainConfigurationFileThroughAnotherUsersLinkIsNeitherMergedNorStored) {
    StartVault();
    ASSERT_EQ(Tessaly().status, 0) << Log();
    // A file only root may read, of the main configuration file's form.
    std::string const secret = File("private");
    std::filesystem::create_directory(secret);
    ::chmod(secret.c_str(), 0700);
    std::string const target = secret + "/main_keyward.conf.linux.9.80";
    std::string const content = m_folders.Read(kMainConf);
    std::ofstream(target) << content;
    ::chmod(target.c_str(), 0600);
    std::string const home = AttackerHome();
    std::string const link = home + "/main_keyward.conf.linux.9.80";
    AsAttacker("ln -s " + target + " " + link);
    size_t const stored = Requests("PutFile").size();

    std::filesystem::remove(m_folders.Outside(kLog));
    Run const run = Tessaly({"-MainKeywardConfFilePath", link});
    EXPECT_EQ(run.status, 255) << run.out << Log();
    EXPECT_NE(
        Log().find("Error occurred while trying to store configuration files. Reason: The "
                   "main configuration file [" +
                   link + "] is refused: [" + home + "] is owned by another user (uid 12345)"),
        std::string::npos)
        << Log();
    EXPECT_EQ(SystemTempFolder::Read(target), content);
    EXPECT_EQ(AsAttacker("ls -A " + home), "main_keyward.conf.linux.9.80\n");
    EXPECT_EQ(Requests("PutFile").size(), stored);
}

// A fixed folder of the tool that is another user's link (here
// /etc/opt/TOLXzel): the run stops before it makes anything below it, so
// the user finds nothing of root's in their folder.
TEST_F(TessalyRoad, AFixedFolderThroughAnotherUsersLinkStopsTheRunBeforeAnythingIsMade) {
    StartVault();
    std::string const home = AttackerHome();
    std::string const link = m_folders.Outside("/etc/opt/TOLXzel");
    std::filesystem::create_directories(std::filesystem::path(link).parent_path());
    ASSERT_EQ(::symlink(home.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), kAttackerUid, kAttackerUid), 0);
    Run const run = Tessaly();
    EXPECT_EQ(run.status, 255) << run.out;
    EXPECT_NE(run.out.find("Folder [/etc/opt/TOLXzel/vault] is not a private folder of this user: "
                           "[/etc/opt/TOLXzel] is a symbolic link owned by another user (uid "
                           "12345)"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(AsAttacker("ls -A " + home), "");
}

}  // namespace
