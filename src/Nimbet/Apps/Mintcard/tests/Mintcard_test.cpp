// The Mintcard program run as a user would: every command, each error with
// its exact message and exit code, the prompts on a pseudo-terminal, and the
// files it makes read back by the credential-file classes.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "Nimbet/Apps/Mintcard/MintcardTool.h"
#include "Nimbet/Apps/Mintcard/tests/MintcardRunner.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileFactory.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileProxy.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileRegularPwd.h"
#include "Nimbet/NimbetGenericPrivate/tests/CredFileTestKit.h"

namespace {

std::string const kFailed = "Failed to create credentials file\n";
std::string const kDone = "Command ended successfully\n";
// The line feed printed after the error stack, whose messages end their own
// lines: an empty line follows the stack.
std::string const kStackEnd = "\n";

class Mintcard : public CredFileFixture {
protected:
    MintcardRun Run(std::vector<std::string> const& args) { return RunMintcard(args, m_folder); }
    std::unique_ptr<CQZGCredFile> Load(std::string const& name, char const* app = "") {
        CQZGCredFileFactory factory;
        CQZGCredFile* file = nullptr;
        EXPECT_EQ(factory.LoadCredFile(CQZGUnixFSFileName(Path(name).c_str()), file, true), 0)
            << LastError();
        std::unique_ptr<CQZGCredFile> owned(file);
        if (owned) {
            CredFileVerificationAttributes attributes;
            attributes.ClientApp = app;
            owned->SetVerificationAttributes(attributes);
            owned->LoadVerificationAttributes();
        }
        return owned;
    }
    std::string PasswordOf(std::string const& name, char const* app = "") {
        std::unique_ptr<CQZGCredFile> file = Load(name, app);
        if (!file)
            return "<none>";
        CQZGI18NDestructibleString out;
        if (dynamic_cast<CQZGCredFilePassword&>(*file).GetPassword(out) != 0)
            return "<failed>";
        return out.GetUTF8();
    }
};

TEST_F(Mintcard, UsageAndHelp) {
    MintcardRun const bare = Run({});
    EXPECT_EQ(bare.status, 255);
    EXPECT_EQ(bare.out,
              "Tolvex Mintcard version 9.80.0.0\n"
              "Mintcard <Filename> <Password | Token | PROXY | Convert>\n");
    EXPECT_EQ(bare.err, "");

    MintcardRun const help = Run({"-?"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("Tolvex Mintcard version 9.80.0.0\n"
                             "Usage: Mintcard <Filename> <command> [command parameters]\n",
                             0),
              0u)
        << help.out;
    for (char const* line : {
             "Mintcard <Filename> commands:\n",
             "Password        - Create Password credential file\n",
             "Convert         - Convert an old credential file to new format\n",
             "\"Password\" command options:\n",
             "* -Username        - Vault Username\n",
             "  -DisableSyncPasswordToDR - Disable wait for DR synchronization before allowing "
             "password change\n",
             "* -DllPath         - Path of Token dll\n",
             "  -ProxyAuthDomain - Domain name of ProxyUser\n",
         })
        EXPECT_NE(help.out.find(line), std::string::npos) << line;
    EXPECT_NE(access(Path("-?").c_str(), F_OK), 0);
}

TEST_F(Mintcard, EveryErrorWithItsMessageAndExitCode) {
    std::string const longPath(260, 'p');
    std::string const longUser(261, 'u');
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } const cases[] = {
        {{"f.cred", "Password", "-Username", "bob"},
         11,
         "ZPQEX004I \"Password\" parameter is missing.\n" + kFailed},
        {{"f.cred", "Nope"}, 2, "ZPQEX002E Unknown command \"Nope\" entered.\n" + kFailed},
        {{"f.cred", "Password", "-Username", "u", "-Password", "p", "-ExternalAuth",
          "MuchTooLongValue"},
         10,
         "ZPQEX003I \"ExternalAuth\" parameter value length is not in range. Please enter a "
         "value in range (1..10).\n" +
             kFailed},
        // An option of another command: the parser's message and the usage.
        {{"f.cred", "Token", "-ProxyUser", "x"},
         1,
         "CLP001S: The option -ProxyUser is unknown\n" + kFailed},
        {{"f.cred", "Password", "-Username", "u", "-Password", "p", "-DisplayRestrictions"},
         255,
         "QZSCF010E Display restrictions requested, but no restrictions specified.\n" + kStackEnd +
             kFailed},
        {{"f.cred", "Password", "-Username", "u", "-Password", "p", "-AppType", "Unheard"},
         255,
         "QZSCF007E Unknown client type [Unheard].\n" + kStackEnd + kFailed},
        {{"f.cred", "Password", "-Username", "u", "-Password", "p", "-ExePath", longPath},
         255,
         "QZSCF008E Invalid executable path [" + longPath + "], Diagnostics: 1.\n" + kStackEnd +
             kFailed},
        // The row's own limit (255) comes before the tool's check of 260.
        {{"f.cred", "PROXY", "-ProxyUser", "u", "-ProxyPassword", "p", "-OSUsername", longUser},
         10,
         "ZPQEX003I \"OSUsername\" parameter value length is not in range. Please enter a value "
         "in range (1..255).\n" +
             kFailed},
        {{"f.cred", "Password", "-Username", "u", "-Password", "p", "-OSUsername", "dom\\"},
         255,
         "QZSCF009E Invalid OS username specified [dom\\], Diagnostics: 2.\n" + kStackEnd +
             kFailed},
        {{"f.cred", "Password", "-Username", "u", "-Password", "p", "-OSUsername", "d+m\\user"},
         255,
         "QZSCF009E Invalid OS username specified [d+m\\user], Diagnostics: 3.\n" + kStackEnd +
             kFailed},
        {{"f.cred", "Token", "-Username", "u", "-Password", "p", "-DllPath", "/m.so", "-Pin", "1",
          "-OSUsername", "us;er"},
         255,
         "QZSCF009E Invalid OS username specified [us;er], Diagnostics: 4.\n" + kStackEnd +
             kFailed},
    };
    for (Case const& c : cases) {
        MintcardRun const run = Run(c.args);
        EXPECT_EQ(run.status, c.status) << c.args.back();
        EXPECT_EQ(run.err, c.err) << c.args.back();
        EXPECT_NE(access(Path("f.cred").c_str(), F_OK), 0) << c.args.back();
    }
    // Nothing to convert: the factory's reason, the parameter layer's 3, and
    // the user's file named, not the tool's source.
    MintcardRun const missing = Run({"none.cred", "Convert"});
    EXPECT_EQ(missing.status, 3);
    EXPECT_EQ(missing.err,
              "QZSPR001E Error parsing parameters file, Reason: Parms file [none.cred] open failed "
              "(No such file or directory).\n" +
                  kFailed);
    // A file that is no credential file: the line of the user's file.
    Write("bad.cred", "[Section\nfoo\n");
    MintcardRun const bad = Run({"bad.cred", "Convert"});
    EXPECT_EQ(bad.err,
              "QZSPR001E Error parsing parameters file, Reason: Parms file [bad.cred] line [1]: "
              "Missing section start trailer.\n" +
                  kFailed);
}

// Values that the parser lets in but the file refuses fail at the write:
// the parameter layer's QZSPR001E and the file's QZSCF001E, the layer's error
// number as the exit code, and no file.
TEST_F(Mintcard, ValuesTheFileRefusesFailTheWriteAndNothingIsWritten) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string reason;
    } const cases[] = {
        {{"f.cred", "Password", "-Username", "a,b", "-Password", "p"},
         29,
         "Parameter <Username> 1st value mustn't contain commas."},
        {{"f.cred", "Password", "-Username", "u", "-Password", "p", "-ExternalAuth", "Foo"},
         33,
         "Parameter <ExternalAuthentication> 1st value must be one of the following: "
         "LDAP,Radius,No."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.reason);
        MintcardRun const run = Run(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        std::string const parms = "QZSPR001E Error parsing parameters file, ";
        std::string const reason = "Reason: Parms file [f.cred] line [0]: " + c.reason + "\n";
        EXPECT_EQ(run.err.rfind(
                      "QZSCF001E Failed to write credential file [f.cred]. Reason: " + parms, 0),
                  0u)
            << run.err;
        std::size_t const second = run.err.find("\n" + parms);
        ASSERT_NE(second, std::string::npos) << run.err;
        EXPECT_NE(run.err.find(reason + kStackEnd + kFailed, second), std::string::npos) << run.err;
        EXPECT_NE(access(Path("f.cred").c_str(), F_OK), 0);
    }
}

// "Keywd", the application under which the daemon logs on from a credential
// file, restricts a file to the daemon.
TEST_F(Mintcard, AFileRestrictedToTheDaemon) {
    MintcardRun const made = Run(
        {"prov.cred", "Password", "-Username", "Prov1", "-Password", "pw", "-AppType", "Keywd"});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.err, kDone);
    EXPECT_EQ(PasswordOf("prov.cred", "Keywd"), "pw");
    EXPECT_EQ(PasswordOf("prov.cred", "qorlin"), "<failed>");
}

TEST_F(Mintcard, PasswordAndProxyFilesReadBack) {
    MintcardRun const made = Run({"user.cred", "password", "-username", "Ann Smith", "-password",
                                  "pa ss", "-apptype", "keyward", "-ExePath", "/no/such/exe",
                                  "-DisplayRestrictions", "-DisableSyncPasswordToDR"});
    EXPECT_EQ(made.status, 0);
    EXPECT_EQ(made.err, "QZSCF011W Executable specified [/no/such/exe] not found.\n" + kDone);
    struct stat status {};
    ASSERT_EQ(stat(Path("user.cred").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(ValueOf(Path("user.cred"), "VerificationsFlag"), "19");
    EXPECT_EQ(ValueOf(Path("user.cred"), "ClientApp"), "keyward");
    EXPECT_EQ(ValueOf(Path("user.cred"), "AppPath"), "/no/such/exe");
    EXPECT_EQ(ValueOf(Path("user.cred"), "DisableSyncPasswordToDR"), "Yes");
    EXPECT_EQ(ValueOf(Path("user.cred"), "ExternalAuthentication"), "No");
    // Bound to the application and the path the file names.
    std::unique_ptr<CQZGCredFile> file = Load("user.cred", "KEYWARD");
    ASSERT_TRUE(file);
    CredFileVerificationAttributes attributes;
    attributes.ClientApp = "keyward";
    attributes.AppPath = "/no/such/exe";
    file->SetVerificationAttributes(attributes);
    CQZGI18NDestructibleString out;
    ASSERT_EQ(dynamic_cast<CQZGCredFilePassword&>(*file).GetPassword(out), 0) << LastError();
    EXPECT_STREQ(out.GetUTF8(), "pa ss");
    EXPECT_STREQ(dynamic_cast<CQZGCredFilePassword&>(*file).GetUserName().GetUTF8(), "Ann Smith");

    MintcardRun const proxy = Run({"proxy.cred", "PROXY", "-ProxyUser", "px", "-ProxyPassword",
                                   "proxy pw", "-ProxyAuthDomain", "CORP", "-OSUsername", "root"});
    EXPECT_EQ(proxy.status, 0) << proxy.err;
    EXPECT_EQ(ValueOf(Path("proxy.cred"), "VerificationsFlag"), "24");
    EXPECT_EQ(ValueOf(Path("proxy.cred"), "OSUser"), "");  // not displayed
    std::unique_ptr<CQZGCredFile> proxyFile = Load("proxy.cred");
    ASSERT_TRUE(proxyFile);
    CredFileVerificationAttributes asRoot;
    asRoot.OSUser = "root";
    proxyFile->SetVerificationAttributes(asRoot);
    destructablestring secret;
    ASSERT_EQ(dynamic_cast<CQZGCredFileProxy&>(*proxyFile).GetProxyPassword(secret), 0);
    EXPECT_STREQ(secret.Cstr(), "proxy pw");
    EXPECT_STREQ(dynamic_cast<CQZGCredFileProxy&>(*proxyFile).GetProxyAuthDomain().Cstr(), "CORP");
}

TEST_F(Mintcard, ConvertCommand) {
    std::string const legacy = "LogonUser=old\nPassword=" + credkit::Seal("legacy", {}, 3) + "\n";
    Write("legacy.cred", legacy);
    MintcardRun const run = Run({"legacy.cred", "Convert"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, kDone);
    EXPECT_EQ(Read(Path("legacy.cred.old")), legacy);
    EXPECT_EQ(PasswordOf("legacy.cred"), "legacy");
    // A file of the current form loads and stays as it is.
    std::string const current = Read(Path("legacy.cred"));
    EXPECT_EQ(Run({"legacy.cred", "Convert"}).err, kDone);
    EXPECT_EQ(Read(Path("legacy.cred")), current);
}

TEST_F(Mintcard, PromptsOnATerminal) {
    std::vector<PromptAnswer> const answers{
        {"Vault Username [mandatory] ==> ", "ann"},
        {"Vault Password (will be encrypted in credential file) ==> ", "typed secret", true},
        {"Disable wait for DR synchronization before allowing password change (yes/no) [No] ==> ",
         ""},
        {"External Authentication Facility (LDAP/Radius/No) [No] ==> ", "radius"},
        {"Restrict to Application Type [optional] ==> ", ""},
        {"Restrict to Executable Path [optional] ==> ", ""},
        {"Restrict to current machine IP (yes/no) [No] ==> ", "maybe"},
        // The terminal ends lines with CR LF.
        {"ZPQEX007I Please specify \"Yes\" or \"No\".\r\nRestrict to current machine IP (yes/no) "
         "[No] ==> ",
         "no"},
        {"Restrict to current machine hostname (yes/no) [No] ==> ", "yes"},
        {"Restrict to OS User name [optional] ==> ", ""},
        {"Display Restrictions in output file (yes/no) [No] ==> ", ""},
    };
    MintcardRun const run = RunMintcardOnTerminal({"tty.cred"}, m_folder, answers);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("typed secret"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Command ended successfully\r\n"), std::string::npos) << run.out;
    EXPECT_EQ(ValueOf(Path("tty.cred"), "VerificationsFlag"), "48");
    EXPECT_EQ(ValueOf(Path("tty.cred"), "ExternalAuthentication"), "radius");
    EXPECT_EQ(ValueOf(Path("tty.cred"), "ClientHostname"), "");  // not displayed
    EXPECT_EQ(PasswordOf("tty.cred"), "typed secret");

    // The existing file's values are offered again, its restrictions never.
    std::vector<PromptAnswer> const again{
        {"Vault Username [ann] ==> ", ""},
        {"Vault Password (will be encrypted in credential file) ==> ", "second", true},
        {"(yes/no) [No] ==> ", ""},
        {"External Authentication Facility (LDAP/Radius/No) [No] ==> ", ""},
        {"[optional] ==> ", ""},
        {"[optional] ==> ", ""},
        {"(yes/no) [No] ==> ", ""},
        {"(yes/no) [No] ==> ", ""},
        {"[optional] ==> ", ""},
        {"(yes/no) [No] ==> ", ""},
    };
    MintcardRun const second = RunMintcardOnTerminal({"tty.cred"}, m_folder, again);
    EXPECT_EQ(second.status, 0) << second.out;
    EXPECT_EQ(ValueOf(Path("tty.cred"), "Username"), "ann");
    EXPECT_EQ(ValueOf(Path("tty.cred"), "VerificationsFlag"), "16");
    EXPECT_EQ(PasswordOf("tty.cred"), "second");
}

TEST(MintcardArguments, SecretValuesAreWipedFromTheArguments) {
    char program[] = "Mintcard", file[] = "f", command[] = "Token", pinName[] = "-PIN",
         pin[] = "4321", passwordName[] = "-password", password[] = "pw!", user[] = "-Username",
         name[] = "visible";
    char* argv[] = {program, file, command, pinName, pin, user, name, passwordName, password};
    mintcard::WipeSecretArguments(9, argv);
    EXPECT_EQ(std::string(pin, sizeof pin), std::string(sizeof pin, '\0'));
    EXPECT_EQ(std::string(password, sizeof password), std::string(sizeof password, '\0'));
    EXPECT_STREQ(name, "visible");
    EXPECT_TRUE(mintcard::IsClientType("KEYWARD"));
    EXPECT_FALSE(mintcard::IsClientType("keywar"));
}

}  // namespace
