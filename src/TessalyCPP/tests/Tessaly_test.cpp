// The set-up tool's command line, its set-up object's names and its fixed
// folders; the program runs in a private mount namespace over scratch
// folders (TessalyFixedFolders.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "OSObjects/CQZGOSONetworkUtils.h"
#include "TessalyCPP/Tessaly.h"
#include "TessalyCPP/tests/TessalyFixedFolders.h"

namespace {

using tessaly_test::FixedFolders;

struct ToolRun {
    int status = -1;
    std::string out;
};

// Runs the tool inside the private folders with its output in a file.
ToolRun RunTool(FixedFolders const& folders, std::vector<std::string> const& args) {
    std::string const outPath = folders.Root() + "/out.txt";
    ToolRun run;
    run.status = folders.RunInside([&]() {
        int const out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(out, 2);
        std::vector<char*> argv{const_cast<char*>(TESSALY_PROGRAM)};
        for (std::string const& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(TESSALY_PROGRAM, argv.data());
        return 126;
    });
    std::ifstream in(outPath);
    run.out.assign(std::istreambuf_iterator<char>(in), {});
    return run;
}

// The namespace, or the test's failure (a skip only off CI).
#define REQUIRE_PRIVATE_FOLDERS(folders)                                             \
    do {                                                                             \
        if ((folders).RunInside([] { return 0; }) != 0) {                            \
            if (tessaly_test::UnderCI())                                             \
                FAIL() << "no private mount namespace for the fixed folders";        \
            GTEST_SKIP() << "machine fact: no private mount namespace (needs root)"; \
        }                                                                            \
    } while (0)

class TessalyCommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_PRIVATE_FOLDERS(m_folders);
        m_cred = m_folders.Root() + "/admin.cred";
        m_main = m_folders.Root() + "/main_keyward.conf";
        m_vault = m_folders.Root() + "/given.ini";
        std::ofstream(m_cred) << "not a credential file\n";
        std::ofstream(m_main) << "[Main]\n";
        std::ofstream(m_vault) << "Vault=V\nAddress=127.0.0.1\nPort=1\n";
    }
    std::vector<std::string> Args(std::string const& product) const {
        return {"-CredFilePath", m_cred,  "-VaultFilePath",           m_vault,
                "-ProductType",  product, "-MainKeywardConfFilePath", m_main};
    }

    // A command line the tool refuses: its name, arguments and the texts
    // its output holds.
    struct Refusal {
        char const* name;
        std::vector<std::string> args;
        std::vector<std::string> texts;
    };
    // Runs the tool over the case: exit status 255 and each of its texts.
    void ExpectRefused(Refusal const& c) const {
        ToolRun const run = RunTool(m_folders, c.args);
        EXPECT_EQ(run.status, 255) << c.name << "\n" << run.out;
        for (std::string const& text : c.texts)
            EXPECT_NE(run.out.find(text), std::string::npos) << c.name << ": " << text << "\n"
                                                             << run.out;
    }

    FixedFolders m_folders;
    std::string m_cred, m_main, m_vault;
};

TEST_F(TessalyCommandLine, UsageAndRefusedLinesEndBeforeAnyLog) {
    std::string const host = CQZGOSONetworkUtils::GetHostName().Cstr();
    Refusal const cases[] = {
        {"usage",
         {"-?"},
         {"Parameters: -CredFilePath <CredFilePath> -VaultFilePath <VaultFilePath> -ProductType "
          "<ZEL\\RUX> [-KeywardUser <ProviderUserName>]",
          "\nCredFilePath\t- Full path of the credential file of an authorized Vault user that "
          "will create the Vault environment.\n",
          "PreviousInstallationType\t- The previously installed product(s) [ZEL\\RUX\\ALL] when "
          "upgrading or repairing.\n",
          "KeywardUser\t- Name of the user that will be created in the Vault for the provider. "
          "Default: [Prov_" +
              host + "]\n",
          "MainKeywardConfFilePath\t- Full path of the main configuration file that will be "
          "stored in the Provider's configuration Safe. Default: "
          "[/var/opt/TOLXzel/main_keyward.conf.linux.9.80]\n",
          "KeywardUserLocation\t- Location of the application users, under which all Provider "
          "objects will be created. Default: [Applications]\n\n"}},
        {"missing credential file",
         {"-CredFilePath", "/nonexistent/admin.cred", "-VaultFilePath", "/x", "-ProductType",
          "ZEL"},
         {"Failed to verify file [/nonexistent/admin.cred]. Error: [2] (No such file or "
          "directory)\n"}},
        {"override longer than one letter",
         {"-CredFilePath", "/x", "-VaultFilePath", "/x", "-ProductType", "ZEL",
          "-OverrideExistingConfFile", "yes"},
         {"JVW"}},
    };
    for (Refusal const& c : cases) {
        ExpectRefused(c);
        EXPECT_FALSE(std::filesystem::exists(m_folders.Outside("/var/tmp/zel-install-logs")))
            << c.name;
        EXPECT_FALSE(std::filesystem::exists(m_folders.Outside("/etc/opt/TOLXzel"))) << c.name;
    }
}

// A file the run needs and cannot find: the refusal gives the system's
// error with its text and, for the main configuration file at its default
// path (a new host), where the installation puts it and how to name another.
TEST_F(TessalyCommandLine, AMissingFileIsRefusedWithItsReason) {
    Refusal const cases[] = {
        // First: once copied, the definition in place is used unchanged.
        {"Vault definition",
         {"-CredFilePath", m_cred, "-VaultFilePath", "/nonexistent/vault.ini", "-ProductType",
          "ZEL", "-MainKeywardConfFilePath", m_main},
         {"Failed to copy [/nonexistent/vault.ini] file to [/etc/opt/TOLXzel/vault] folder. "
          "Error: [2] (No such file or directory)\n"}},
        {"main configuration file",
         {"-CredFilePath", m_cred, "-VaultFilePath", m_vault, "-ProductType", "ZEL"},
         {"Failed to verify file [/var/opt/TOLXzel/main_keyward.conf.linux.9.80]. Error: [2] (No "
          "such file or directory). The installation puts the template of the main "
          "configuration file",
          "-MainKeywardConfFilePath names another file\n"}},
    };
    for (Refusal const& c : cases)
        ExpectRefused(c);
}

TEST_F(TessalyCommandLine, VaultDefinitionCopiedOnceByProduct) {
    // RUX: the given file becomes rux_vault.ini, owner-only, in a private
    // folder; the run then fails at the logon (no Vault) and names both logs.
    ToolRun const rux = RunTool(m_folders, Args("rux"));
    EXPECT_EQ(rux.status, 255) << rux.out;
    EXPECT_NE(rux.out.find("For more details check the /var/tmp/zel-install-logs/Tessaly.log "
                           "file\n Or the /var/tmp/rux-install-logs/Tessaly.log file.\n"),
              std::string::npos)
        << rux.out;
    std::string const copied = m_folders.Outside("/etc/opt/TOLXzel/vault/rux_vault.ini");
    EXPECT_EQ(m_folders.Read("/etc/opt/TOLXzel/vault/rux_vault.ini"),
              "Vault=V\nAddress=127.0.0.1\nPort=1\n");
    struct stat status {};
    ASSERT_EQ(::stat(copied.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(m_folders.Outside("/etc/opt/TOLXzel/vault").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_NE(m_folders.Read("/var/tmp/rux-install-logs/Tessaly.log")
                  .find("Error occurred while trying to create Vault environment. Reason: "),
              std::string::npos);

    // A file already there under the product's name is used unchanged; the
    // one given is ignored even when it does not exist.
    m_folders.Write("/etc/opt/TOLXzel/vault/vault.ini", "kept\n");
    std::vector<std::string> args = Args("ZEL");
    args[3] = "/nonexistent/vault.ini";
    EXPECT_EQ(RunTool(m_folders, args).status, 255);
    EXPECT_EQ(m_folders.Read("/etc/opt/TOLXzel/vault/vault.ini"), "kept\n");

    // An unknown product passes the parser, copies nothing and stops the run
    // with its reason in the RUX log.
    ToolRun const unknown = RunTool(m_folders, Args("ABC"));
    EXPECT_EQ(unknown.status, 255);
    EXPECT_NE(m_folders.Read("/var/tmp/rux-install-logs/Tessaly.log")
                  .find("Reason: Invalid product type [ABC]. Valid values are: ZEL, RUX."),
              std::string::npos);
}

TEST_F(TessalyCommandLine, RefusesALogFolderOfAnotherUserOrALink) {
    struct Case {
        char const* name;
        std::function<void(std::string const&)> plant;
        char const* why;
    } const cases[] = {
        {"another owner",
         [](std::string const& path) {
             std::filesystem::create_directory(path);
             ASSERT_EQ(::chown(path.c_str(), 12345, 12345), 0);
         },
         "it belongs to uid 12345"},
        {"a link",
         [this](std::string const& path) {
             ASSERT_EQ(::symlink(m_folders.Root().c_str(), path.c_str()), 0);
         },
         "it is a symbolic link"},
    };
    for (Case const& c : cases) {
        std::string const planted = m_folders.Outside("/var/tmp/zel-install-logs");
        std::filesystem::remove_all(planted);
        c.plant(planted);
        ToolRun const run = RunTool(m_folders, Args("ZEL"));
        EXPECT_EQ(run.status, 255) << c.name;
        EXPECT_NE(run.out.find("Folder [/var/tmp/zel-install-logs] is not a private folder of "
                               "this user: " +
                               std::string(c.why)),
                  std::string::npos)
            << c.name << "\n"
            << run.out;
        EXPECT_FALSE(std::filesystem::exists(m_folders.Root() + "/Tessaly.log")) << c.name;
        std::filesystem::remove(planted);
    }
}

// ------------------------------------------------------------ the set-up object

void Made(Tessaly& tool, char const* product, char const* location, char const* mainConf,
          char const* previous = "CLEAN", char const* override = "N") {
    tool.Init(MuscleString("KRVXConfig"), MuscleString(product), MuscleString(previous),
              MuscleString(override), MuscleString(location), MuscleString("Prov_h"),
              MuscleString(mainConf), MuscleString("KeywardConf"), MuscleString("/a.cred"));
}

TEST(TessalyObject, TakesOverItsParameters) {
    struct Case {
        char const* product;
        char const* location;
        char const* override;
        int type;
        char const* settled;
        bool overriding;
    } const cases[] = {
        {"zel", "Apps", "y", 33, "\\Apps", true},
        {"ZEL", "\\Apps", "N", 33, "\\Apps", false},
        {"rux", "__location_DONT_change__", "n", 37, "__location_DONT_change__", false},
    };
    for (Case const& c : cases) {
        Tessaly tool;
        tool.Init(MuscleString("KRVXConfig"), MuscleString(c.product), MuscleString("CLEAN"),
                  MuscleString(c.override), MuscleString(c.location), MuscleString("Prov_h"),
                  MuscleString("/etc/x/main_keyward.conf"), MuscleString("KeywardConf"),
                  MuscleString("/a.cred"));
        EXPECT_EQ(tool.GetProductType(), c.type) << c.product;
        EXPECT_STREQ(tool.GetLocation().Cstr(), c.settled);
        EXPECT_EQ(tool.GetOverride(), c.overriding);
        EXPECT_STREQ(tool.GetMainConfFileName().Cstr(), "main_keyward.conf");
    }
    Tessaly tool;
    EXPECT_THROW(tool.Init(MuscleString(""), MuscleString("ABC"), MuscleString(""),
                           MuscleString(""), MuscleString(""), MuscleString(""), MuscleString(""),
                           MuscleString(""), MuscleString("")),
                 CQZGException);
}

TEST(TessalyObject, StoredConfigurationFileNames) {
    struct Case {
        char const* product;
        char const* previous;
        char const* path;
        char const* versioned;
        bool otherVersion;
    } const cases[] = {
        {"ZEL", "CLEAN", "/etc/x/main_keyward.conf", "main_keyward.conf.linux.9.80", true},
        {"ZEL", "CLEAN", "/v/main_keyward.conf.LINUX.9.80", "main_keyward.conf.linux.9.80", false},
        {"ZEL", "CLEAN", "main_keyward.conf.linux.9", "main_keyward.conf.linux.9.linux.9.80", true},
        {"ZEL", "CLEAN", "/v/main_keyward.conf.linux.9.", "main_keyward.conf.linux.9.80", true},
        {"ZEL", "CLEAN", "/v/a.linux.9.8x", "a.linux.9.8x.linux.9.80", true},
        {"RUX", "ZEL", "/etc/x/main_keyward.conf.linux.9.80", "main_rux.conf.linux.9.80", false},
        {"RUX", "", "/etc/x/other.conf", "main_rux.conf.linux.9.80", true},
        {"RUX", "CLEAN", "/etc/x/other.conf", "other.conf.linux.9.80", true},
    };
    for (Case const& c : cases) {
        Tessaly tool;
        tool.Init(MuscleString("KRVXConfig"), MuscleString(c.product), MuscleString(c.previous),
                  MuscleString("N"), MuscleString("Apps"), MuscleString("Prov_h"),
                  MuscleString(c.path), MuscleString("KeywardConf"), MuscleString("/a.cred"));
        EXPECT_STREQ(tool.GetVersionedConfFileName().Cstr(), c.versioned) << c.path;
        EXPECT_EQ(tool.IsMainConfFileOfOtherVersion(), c.otherVersion) << c.path;
    }
}

TEST(TessalyObject, PreviousProviderUserFromTheExactKey) {
    FixedFolders const folders;
    REQUIRE_PRIVATE_FOLDERS(folders);
    struct Case {
        char const* product;
        char const* previous;
        char const* file;
        char const* content;
        char const* name;
    } const cases[] = {
        {"ZEL", "CLEAN", "keywarduser.cred", "Username=prov1\n", "prov1"},
        {"ZEL", "CLEAN", "keywarduser.cred", "Username = prov1 \r\n", "prov1"},
        {"ZEL", "CLEAN", "keywarduser.cred",
         "# Username=comment\nProxyUsername=proxy\nUsername=real\n", "real"},
        {"ZEL", "CLEAN", "keywarduser.cred", "Username\nPassword=x\n", ""},
        {"ZEL", "rux", "ruxuser.cred", "Username=fromrux\n", "fromrux"},
        {"RUX", "RUX", "keywarduser.cred", "Username=own\n", "own"},
    };
    for (Case const& c : cases) {
        std::filesystem::remove_all(folders.Outside("/etc/opt/TOLXzel"));
        folders.Write(std::string("/etc/opt/TOLXzel/vault/") + c.file, c.content);
        std::string const result = folders.Root() + "/name.txt";
        int const status = folders.RunInside([&]() {
            Tessaly tool;
            Made(tool, c.product, "Apps", "/m.conf", c.previous);
            std::ofstream(result) << tool.GetPreviousProviderUserName().Cstr();
            return 0;
        });
        ASSERT_EQ(status, 0) << c.content;
        std::ifstream in(result);
        std::string const name(std::istreambuf_iterator<char>(in), {});
        EXPECT_EQ(name, c.name) << c.content;
    }
}

}  // namespace
