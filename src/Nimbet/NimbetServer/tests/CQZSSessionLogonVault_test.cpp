// The session transactions manager's logons against a real test Vault: the
// logon from a password credential file with its request keywords and the
// logoff at the end, the further logon that an expired password asks for,
// the password change after the logon with the replication check, a kill
// in the middle of password changes, and the address switching that finds
// the Vault on a later address.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFile.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileFactory.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFilePassword.h"
#include "Nimbet/NimbetServer/CQZSSession.h"
#include "ServerSessionFixture.h"

namespace {

class VaultLogon : public ServerSessionFixture {
protected:
    // The Logon requests the Vault saw, each as its "name=value" keywords.
    std::vector<std::vector<std::string>> LogonRequests() const {
        std::vector<std::vector<std::string>> logons;
        for (TestVaultLogLine const& line : m_vault->Log("request")) {
            if (line.Get("service") != "Logon")
                continue;
            std::vector<std::string> keywords;
            for (TestVaultKeyword const& keyword : line.keywords)
                keywords.push_back(keyword.name + "=" + keyword.value);
            logons.push_back(std::move(keywords));
        }
        return logons;
    }
    std::vector<std::string> Services() const {
        std::vector<std::string> services;
        for (TestVaultLogLine const& line : m_vault->Log("request"))
            services.push_back(line.Get("service"));
        return services;
    }
    static bool Has(std::vector<std::string> const& keywords, std::string const& keyword) {
        return std::find(keywords.begin(), keywords.end(), keyword) != keywords.end();
    }
    static std::string Errors() { return g_ThreadError.GetRef().GetAllErrors().Cstr(); }
    static std::string Joined(std::vector<std::string> const& words) {
        std::string text;
        for (std::string const& word : words)
            text += word + " ";
        return text;
    }
};

// The keywords every logon of the password credential file names.
std::vector<std::string> const kPasswordLogonKeywords = {
    "ServiceName=Logon",
    "AuthType=P",
    "UserName=alice",
    "Version=9.80.0.0",
};

TEST_F(VaultLogon, ACredentialFileLogsOnWithThePasswordKeywordsAndLogsOffAtTheEnd) {
    ASSERT_EQ(StartServer(), 0) << Errors();
    ASSERT_EQ(LogonFromCredFile(), 0) << Errors();
    EXPECT_TRUE(Manager().GetSession()->IsLoggedOn());

    std::vector<std::vector<std::string>> const logons = LogonRequests();
    ASSERT_EQ(logons.size(), 1u) << Joined(Services());
    for (std::string const& keyword : kPasswordLogonKeywords)
        EXPECT_TRUE(Has(logons[0], keyword)) << keyword << " not in " << Joined(logons[0]);
    EXPECT_TRUE(Has(logons[0], "ChangePassword=0")) << Joined(logons[0]);
    ASSERT_TRUE(m_vault->WaitForLog("auth"));
    EXPECT_EQ(m_vault->Log("auth")[0].Get("outcome"), "authenticated");

    TearDown();
    std::vector<std::string> const services = Services();
    ASSERT_FALSE(services.empty());
    EXPECT_EQ(services.back(), "Logoff") << Joined(services);
    EXPECT_EQ(std::count(services.begin(), services.end(), "Logoff"), 1) << Joined(services);
}

std::string Seed(std::string const& vault, std::string const& user) {
    return "[Vault]\nVersion = 9.80.0.0\n" + vault +
           "[User.alice]\nPassword = \"Secret pass 1\"\n" + user +
           "[Safe.S1]\nMember.alice = list, retrieve\n";
}

std::string FileBytes(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The two passwords of a credential file as its own reader gives them
// (empty for none).
std::pair<std::string, std::string> StoredPasswords(std::string const& path) {
    CQZGCredFileFactory factory;
    CQZGCredFile* raw = nullptr;
    factory.LoadCredFile(CQZGUnixFSFileName(path.c_str()), raw, false);
    std::unique_ptr<CQZGCredFile> file(raw);
    auto* password = dynamic_cast<CQZGCredFilePassword*>(file.get());
    std::pair<std::string, std::string> out;
    if (password != nullptr) {
        file->LoadVerificationAttributes();
        CQZGI18NDestructibleString text;
        if (password->GetPassword(text) == 0 && !text.IsEmpty())
            out.first = text.GetUTF8();
        text.Wipe();
        if (password->GetNewPassword(text) == 0 && !text.IsEmpty())
            out.second = text.GetUTF8();
        text.Wipe();
    }
    g_ThreadError.GetRef().ClearError();
    return out;
}

// An expired password: the logon without the change meets OWBTS203E and
// exactly one more logon follows, asking for the change after the logon
// ("Options" "1"; "ChangePassword" stays "0", a file logon never sends the
// new password in the logon); the change then gives the file a new
// password, which the Vault took.
TEST_F(VaultLogon, AnExpiredPasswordGivesExactlyOneMoreLogonThatChangesIt) {
    ASSERT_EQ(StartServer(Seed("Replicated = 1\n", "Expired = Yes\n")), 0) << Errors();
    SQZGLogonFromCredFileParms parms;
    parms.bChangePassword = false;
    SQZGLogonInfo info;
    ASSERT_EQ(Manager().LogonFromCredFile(parms, info), 0) << Errors();

    std::vector<std::vector<std::string>> const logons = LogonRequests();
    ASSERT_EQ(logons.size(), 2u) << Joined(Services());
    for (std::vector<std::string> const& logon : logons) {
        for (std::string const& keyword : kPasswordLogonKeywords)
            EXPECT_TRUE(Has(logon, keyword)) << keyword << " not in " << Joined(logon);
        EXPECT_TRUE(Has(logon, "ChangePassword=0")) << Joined(logon);
    }
    EXPECT_TRUE(Has(logons[0], "Options=0")) << Joined(logons[0]);
    EXPECT_TRUE(Has(logons[1], "Options=1")) << Joined(logons[1]);
    std::vector<TestVaultLogLine> const answers = m_vault->Log("answer");
    ASSERT_FALSE(answers.empty());
    EXPECT_NE(answers[0].Get("error").find("OWBTS203E"), std::string::npos) << answers[0].text;
    std::vector<std::string> const services = Services();
    EXPECT_EQ(std::count(services.begin(), services.end(), "SetPass"), 1) << Joined(services);
    EXPECT_EQ(StoredPasswords(m_CredFile).second.size(), 39u);
}

// An expired password with the daemon's change-password flag set: the
// first Logon already asks for the change after the logon ("Options" "1"),
// the Vault lets it through, and no further Logon follows; the change then
// gives the file a new password that the Vault took.
TEST_F(VaultLogon, WithTheChangeFlagTheFirstLogonOfAnExpiredPasswordAsksForTheChange) {
    ASSERT_EQ(StartServer(Seed("Replicated = 1\n", "Expired = Yes\n")), 0) << Errors();
    SQZGLogonFromCredFileParms parms;
    parms.bChangePassword = true;
    SQZGLogonInfo info;
    ASSERT_EQ(Manager().LogonFromCredFile(parms, info), 0) << Errors();

    std::vector<std::vector<std::string>> const logons = LogonRequests();
    ASSERT_EQ(logons.size(), 1u) << Joined(Services());
    for (std::string const& keyword : kPasswordLogonKeywords)
        EXPECT_TRUE(Has(logons[0], keyword)) << keyword << " not in " << Joined(logons[0]);
    EXPECT_TRUE(Has(logons[0], "ChangePassword=0")) << Joined(logons[0]);
    EXPECT_TRUE(Has(logons[0], "Options=1")) << Joined(logons[0]);
    std::vector<std::string> const services = Services();
    EXPECT_EQ(std::count(services.begin(), services.end(), "SetPass"), 1) << Joined(services);
    EXPECT_EQ(StoredPasswords(m_CredFile).second.size(), 39u);
}

// The password change after a good logon with the Vault's replication
// check: a password the disaster-recovery sites do not hold yet stays as
// it is (success, the file untouched); a replicated one is changed with
// the old and the new password and the file gets a new 39-character one
// beside the old. Both are successes and leave no refusal on the stack.
TEST_F(VaultLogon, ThePasswordChangeAfterTheLogonFollowsTheReplicationCheck) {
    struct Row {
        char const* name;
        char const* vault;
        bool changed;
    };
    for (Row const& row : {Row{"not replicated", "Replicated = 0\n", false},
                           Row{"replicated", "Replicated = 1\n", true}}) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(Folder() + "/user.cred");
        ASSERT_EQ(StartServer(Seed(row.vault, "")), 0) << Errors();
        std::string const before = FileBytes(m_CredFile);
        SQZGLogonFromCredFileParms parms;
        parms.bChangePassword = true;
        SQZGLogonInfo info;
        ASSERT_EQ(Manager().LogonFromCredFile(parms, info), 0) << Errors();
        // A success leaves no refusal of the change behind on the stack.
        CQZGError const& stack = g_ThreadError.GetRef();
        for (unsigned index = 0; index < stack.GetErrorsStackSize(); ++index)
            EXPECT_STRNE(stack.GetErrorStrCode(static_cast<int>(index)), "QZSTM057E") << Errors();
        std::vector<std::string> const services = Services();
        EXPECT_EQ(
            std::count(services.begin(), services.end(), "WasObjectReplicatedByRequiredDRsServ"), 1)
            << Joined(services);
        std::vector<TestVaultLogLine> setPass;
        for (TestVaultLogLine const& line : m_vault->Log("request"))
            if (line.Get("service") == "SetPass")
                setPass.push_back(line);
        if (!row.changed) {
            EXPECT_TRUE(setPass.empty()) << Joined(services);
            EXPECT_EQ(FileBytes(m_CredFile), before);
        } else {
            ASSERT_EQ(setPass.size(), 1u) << Joined(services);
            std::vector<std::string> names;
            for (TestVaultKeyword const& keyword : setPass[0].keywords)
                names.push_back(keyword.name + "=" + keyword.value);
            EXPECT_TRUE(Has(names, "Password=*")) << Joined(names);
            EXPECT_TRUE(Has(names, "NewPassword=*")) << Joined(names);
            // The old password stays current until the new one is known to
            // be replicated; the new one waits beside it.
            std::pair<std::string, std::string> const stored = StoredPasswords(m_CredFile);
            EXPECT_EQ(stored.first, "Secret pass 1");
            EXPECT_EQ(stored.second.size(), 39u);
            EXPECT_NE(stored.second, stored.first);
        }
        TearDown();
    }
}

// A child process of this test: `body` runs in it and its result is the
// child's exit code. The parent waits up to two minutes (a child still
// running then is killed: -1); a child that died of a signal gives -1 too.
// The child never returns into the test program (its objects, the test
// Vault's among them, stay the parent's).
class Child {
public:
    explicit Child(std::function<int(int signal)> const& body) {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            int code = 90;
            try {
                code = body(fds[1]);
            } catch (...) {
                code = 91;
            }
            ::_exit(code);
        }
        ::close(fds[1]);
        m_signals = fds[0];
    }
    ~Child() {
        if (m_pid > 0)
            Kill();
        if (m_signals >= 0)
            ::close(m_signals);
    }
    Child(Child const&) = delete;
    Child& operator=(Child const&) = delete;

    bool Started() const { return m_pid > 0; }
    // Waits for the child's next signal byte; false when it ended or the wait
    // ran out.
    bool WaitForSignal() {
        pollfd wait{m_signals, POLLIN, 0};
        char byte = 0;
        return ::poll(&wait, 1, 120'000) == 1 && ::read(m_signals, &byte, 1) == 1;
    }
    void Kill() {
        ::kill(m_pid, SIGKILL);
        Wait();
    }
    int Wait() {
        int status = 0;
        for (int waited = 0; waited < 120'000; waited += 20) {
            pid_t const done = ::waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            ::usleep(20'000);
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return -1;
    }

private:
    pid_t m_pid = -1;
    int m_signals = -1;
};

// kill -9 in the middle of password changes: a child logs on from the file
// and changes the password again and again (the Vault says every password
// reached its DR sites, so each change rewrites the file before and after
// the Vault's SetPass); it is killed after a random number of finished
// changes at a random moment of the next. After each kill the file loads
// and a logon from it succeeds, in another child. Each logon ends the Vault
// session that the child before it left behind (DisconnectUser), as a
// restarted process does.
TEST_F(VaultLogon, AKillDuringPasswordChangesLeavesAFileThatLogsOn) {
    ASSERT_TRUE(StartVault(Seed("Replicated = 1\n", "")));
    std::string const ini = WriteFile("Vault.ini", VaultIni());
    m_CredFile = Folder() + "/user.cred";
    // The server half only ever runs in the children: the test program
    // stays one thread, and a fork copies nothing half-held.
    auto startSession = [&]() -> int {
        if (StartAgent() != 0 || LoadVault(ini) != 0)
            return 10;
        if (!std::filesystem::exists(m_CredFile))
            WriteCredFile();
        return CreateSession(m_CredFile) == 0 ? 0 : 11;
    };
    {
        Child setup([&](int) { return startSession(); });
        ASSERT_TRUE(setup.Started());
        ASSERT_EQ(setup.Wait(), 0);
    }
    std::mt19937 random(20261219);
    int const kRounds = 24;
    long changesFinished = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        int const finished = static_cast<int>(random() % 3);
        int const delayMs = static_cast<int>(random() % 200);
        changesFinished += finished;
        {
            Child changer([&](int signal) {
                if (int const started = startSession())
                    return started;
                SQZGLogonFromCredFileParms parms;
                parms.bChangePassword = false;
                parms.bDisconnect = true;  // the session a killed child left
                SQZGLogonInfo info;
                if (Manager().LogonFromCredFile(parms, info) != 0)
                    return 12;
                for (int change = 0; change < 1000; ++change) {
                    if (::write(signal, "c", 1) != 1)
                        return 13;
                    SQZGChangeToRandomPasswordFromFileParms changeParms;
                    SQZGSessionTransactionGenericResult result;
                    if (Manager().ChangeToRandomPasswordFromFile(changeParms, result) != 0)
                        return 14;
                }
                return 0;
            });
            ASSERT_TRUE(changer.Started());
            // One byte before each change: after finished + 1 bytes the
            // child is inside change number finished + 1.
            for (int i = 0; i <= finished; ++i)
                ASSERT_TRUE(changer.WaitForSignal())
                    << "the changer ended early: " << changer.Wait();
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            changer.Kill();
        }
        Child checker([&](int) {
            if (int const started = startSession())
                return started;
            if (StoredPasswords(m_CredFile).first.empty())
                return 20;
            SQZGLogonFromCredFileParms parms;
            parms.bChangePassword = false;
            parms.bDisconnect = true;
            SQZGLogonInfo info;
            if (Manager().LogonFromCredFile(parms, info) == 0)
                return 0;
            std::fprintf(stderr, "the logon from the file failed:\n%s", Errors().c_str());
            return 21;
        });
        ASSERT_TRUE(checker.Started());
        ASSERT_EQ(checker.Wait(), 0)
            << "after " << finished << " changes and " << delayMs << " ms of the next";
    }
    // Every finished change gave the Vault a new password.
    std::vector<std::string> const services = Services();
    EXPECT_GE(std::count(services.begin(), services.end(), "SetPass"), changesFinished)
        << Joined(services);
}

// The Vault listens on 127.0.0.1 only, the definition lists 127.0.0.2 and
// 127.0.0.3 before it: the logon switches on to the third address.
TEST_F(VaultLogon, TheLogonSwitchesToTheAddressWhereTheVaultListens) {
    ASSERT_TRUE(StartVault());
    ASSERT_EQ(StartAgent(), 0) << Errors();
    std::string const ini =
        std::string("Vault = ") + kVaultName +
        "\nAddress = 127.0.0.2,127.0.0.3,127.0.0.1\nPort = " + std::to_string(m_vault->Port(0)) +
        "\n";
    ASSERT_EQ(LoadVault(WriteFile("Vault.ini", ini)), 0) << Errors();
    m_CredFile = WriteCredFile();
    ASSERT_EQ(CreateSession(m_CredFile), 0) << Errors();
    ASSERT_EQ(LogonFromCredFile(), 0) << Errors();
    EXPECT_EQ(LogonRequests().size(), 1u) << Joined(Services());
    std::vector<std::string> switched = LogLines("has switched Vault address", "Nimbet.Debug.log");
    std::vector<std::string> const activity = LogLines("has switched Vault address");
    switched.insert(switched.end(), activity.begin(), activity.end());
    ASSERT_FALSE(switched.empty());
    EXPECT_NE(switched[0].find("into [127.0.0.1"), std::string::npos) << switched[0];
}

}  // namespace
