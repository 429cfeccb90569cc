// The daemon's configuration check, `keyward -check -conffolder DIR`, on
// the real road (KeywardRoadFixture.h): it reads the basic file, the
// credential file, the Vault file and the main parameters file's local copy
// as a start reads them, through the start's own checks, connects to nothing
// and writes nothing; it prints what it found and ends with 0, or with 99
// and, on standard error, the message the start gives for the same files.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <string>

#include "AttackFixture.h"
#include "KeywardRoadFixture.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using namespace keyward_road;

ShellRun Check(Road const& road) {
    return Shell(Bin("keyward") + " -check -conffolder " + road.Conf());
}

// A check's standard output and standard error apart.
struct CheckRun {
    int status = -1;
    std::string out;
    std::string err;
};

CheckRun CheckApart(Road& road, std::string const& arguments) {
    std::string const err = road.Folder().File("check-err.txt");
    ShellRun const run = Shell(Bin("keyward") + " " + arguments + " 2>" + err);
    return {run.status, run.out, SystemTempFolder::Read(err)};
}

unsigned Mode(std::string const& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST(KeywardCheck, AConfigurationInOrderIsNamedAndNothingIsTouched) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    ShellRun const first = Check(road);
    EXPECT_EQ(0, first.status) << first.out;
    for (std::string const& line :
         {"Basic configuration file [" + road.Conf() + "/basic_keyward.conf] read",
          "Credential file [" + road.Conf() + "/prov1.cred]: provider user [Prov1]",
          "Vault file [" + road.Conf() + "/Vault.ini]: Vault [KeywardVault] at [127.0.0.1] port [" +
              std::to_string(road.Vault().Port()) + "]",
          "Logs folder [" + road.Logs() + "] is missing: a start makes it (mode 0750)",
          std::string("Main parameters file in the Vault: Safe [KeywardConf], folder [Root], file "
                      "[main_keyward.conf]"),
          "Main parameters file [" + road.Folder().File("local") +
              "/main_keyward.conf]: no local copy yet; a start fetches it from the Vault"})
        EXPECT_THAT(first.out, HasSubstr(line + "\n"));
    // Nothing connected to, nothing made.
    EXPECT_TRUE(road.Services().empty());
    EXPECT_FALSE(std::filesystem::exists(road.Logs()));
    // After a start, the local copy is read as the start reads it.
    ASSERT_TRUE(road.StartDaemon(&error)) << error;
    ASSERT_EQ(0, road.Stop()) << road.Output();
    ShellRun const again = Check(road);
    EXPECT_EQ(0, again.status) << again.out;
    EXPECT_THAT(again.out, HasSubstr("/local/main_keyward.conf] (the local copy) read\n"));
}

// Each fault stops the check with 99 and the message a start gives for it
// (the start's own line, without the source place of a parameter file's
// error); a local copy the start would refuse is named with the reason.
TEST(KeywardCheck, AFaultIsTheMessageTheStartGives) {
    struct Case {
        char const* what;
        char const* file;     // in the road's folder
        char const* content;  // appended; null: the file is removed
        char const* said;
        bool started;            // the start says the same (the main file's copy is the Vault's)
        char const* after = "";  // said later on the same line
    } const cases[] = {
        {"a key of the Vault file of the wrong form", "conf/Vault.ini", "Timeout=abc\n",
         "054E Failed to load Vault (Error: QZSPR001E Error parsing parameters file, Reason: "
         "Parms file [",
         true},
        {"no credential file", "conf/prov1.cred", nullptr, "039E Credential file of Keyward [",
         true, "] is missing (key KeywardCredFile of basic_keyward.conf)"},
        {"a basic file without a mandatory key", "conf/basic_keyward.conf",
         "AdvancedFIPSCryptography=Maybe\n", "AdvancedFIPSCryptography", true},
        {"a local copy with a misspelt section", "local/main_keyward.conf", "[TPC]\nPort=1\n",
         "/local/main_keyward.conf] (the local copy) would be refused: ", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Road road(-1);
        std::string error;
        ASSERT_TRUE(road.Prepare(&error)) << error;
        std::string const path = road.Folder().File(c.file);
        if (c.content == nullptr)
            std::filesystem::remove(path);
        else
            road.Folder().Write(c.file, SystemTempFolder::Read(path) + c.content);
        ShellRun const check = Check(road);
        EXPECT_EQ(99, check.status) << check.out;
        EXPECT_THAT(check.out, HasSubstr(c.said));
        size_t const said = check.out.find(c.said);
        if (said != std::string::npos) {
            EXPECT_THAT(check.out.substr(said, check.out.find('\n', said) - said),
                        HasSubstr(c.after));
        }
        EXPECT_THAT(check.out, Not(HasSubstr("(Location:")));
        EXPECT_TRUE(road.Services().empty());
        if (!c.started)
            continue;
        road.LaunchDaemon();
        EXPECT_EQ(99, road.Wait());
        // The check's line that says it, from what it says to its end.
        size_t const at = check.out.find(c.said);
        ASSERT_NE(std::string::npos, at) << check.out;
        EXPECT_THAT(road.Output(), HasSubstr(check.out.substr(at, check.out.find('\n', at) - at)));
        EXPECT_THAT(road.Output(), Not(HasSubstr("(Location:")));
    }
}

// A broken configuration that a start refuses or warns of, after a start
// that left the local copy of the main file (the check reads that copy, the
// start the Vault's, which are the same): the check and the start agree,
// on the exit status and on the message. The check's fault goes to standard
// error, what it found to standard output.
struct Broken {
    char const* what;
    // Breaks the road's files.
    std::function<void(Road&)> breakIt;
    // What both say, and whether the start fails (99) or starts (0).
    std::function<std::string(Road&)> said;
    bool fails;
};

void PrintTo(Broken const& broken, std::ostream* out) {
    *out << broken.what;
}

class KeywardCheckAgrees : public ::testing::TestWithParam<Broken> {};

TEST_P(KeywardCheckAgrees, WithTheStartOnTheExitStatusAndTheMessage) {
    Broken const& c = GetParam();
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ(0, road.Stop()) << road.Output();
    c.breakIt(road);
    std::string const said = c.said(road);

    CheckRun const check = CheckApart(road, "-check -conffolder " + road.Conf());
    road.LaunchDaemon();
    int status = 0;
    std::string started;
    if (c.fails) {
        status = road.Wait();
        started = road.Output() + road.ConsoleSinceLaunch();
    } else {
        ASSERT_TRUE(road.WaitForDaemon(&error)) << error;
        started = road.ConsoleSinceLaunch();
        status = road.Stop();
    }
    EXPECT_EQ(c.fails ? 99 : 0, status) << started;
    EXPECT_EQ(status, check.status) << check.out << check.err;
    EXPECT_THAT(started, HasSubstr(said));
    EXPECT_THAT(c.fails ? check.err : check.out, HasSubstr(said)) << check.out << check.err;
    if (c.fails) {
        EXPECT_THAT(check.out, Not(HasSubstr("The configuration reads as a start reads it")));
    }
    // A fault of the administrator's files is no fault of the daemon's.
    EXPECT_THAT(started + check.err, Not(HasSubstr("internal error")));
}

std::string CacheFolder(Road& road) {
    return road.Folder().File("cache");
}

// The fault of the basic file at `line`, as the start and the check give it.
std::string BasicFileFault(Road& road, int line, std::string const& fault) {
    return "370E Failed to read the basic configuration file (Error: Parms file [" + road.Conf() +
           "/basic_keyward.conf] line [" + std::to_string(line) + "]: " + fault + ")";
}

std::string LocalCopy(Road& road) {
    return road.Folder().File("local") + "/main_keyward.conf";
}

std::string ProviderCopy(Road& road) {
    return LocalCopy(road) + ".Prov1";
}

std::string Overrides(Road& road) {
    return road.Conf() + "/local_overrides.conf";
}

// The refusal of a file a root start reads that another user can change.
std::function<std::string(Road&)> Refused(char const* what, std::string (*path)(Road&),
                                          char const* reason) {
    return [what, path, reason](Road& road) {
        return std::string("044E ") + what + " [" + path(road) + "] is refused: [" + path(road) +
               "] " + reason;
    };
}

// A key of the Vault file at a value no call to the Vault can succeed with.
std::function<void(Road&)> VaultKey(std::string const& line) {
    return [line](Road& road) {
        std::string const path = road.Conf() + "/Vault.ini";
        road.Folder().Write("conf/Vault.ini", SystemTempFolder::Read(path) + line + "\n");
        ::chmod(path.c_str(), 0600);
    };
}

std::function<std::string(Road&)> VaultKeyRefused(std::string const& key) {
    return [key](Road& road) {
        return "054E Failed to load Vault (Error: Vault file [" + road.Conf() +
               "/Vault.ini] line [4]: " + key +
               "=0 is refused: the daemon takes 1 to 32767 seconds";
    };
}

INSTANTIATE_TEST_SUITE_P(
    Broken, KeywardCheckAgrees,
    ::testing::Values(
        Broken{"a cache folder open to all",
               [](Road& road) { ::chmod(CacheFolder(road).c_str(), 0777); },
               [](Road& road) {
                   return "044E Cache folder [" + CacheFolder(road) + "] is refused: [" +
                          CacheFolder(road) + "] is writable by";
               },
               true},
        Broken{
            "a cache folder its group may write",
            [](Road& road) { ::chmod(CacheFolder(road).c_str(), 0770); },
            [](Road& road) { return "044E Cache folder [" + CacheFolder(road) + "] is refused"; },
            true},
        Broken{"a credential file others may read",
               [](Road& road) { ::chmod((road.Conf() + "/prov1.cred").c_str(), 0644); },
               [](Road& road) {
                   return "351W Credential file [" + road.Conf() +
                          "/prov1.cred] can be read by its group or by other users (mode 0644); "
                          "give it mode 0600";
               },
               false},
        Broken{"a logs folder its group may write",
               [](Road& road) { ::chmod(road.Logs().c_str(), 0770); },
               [](Road& road) { return "044E Logs folder [" + road.Logs() + "] is refused"; },
               true},
        Broken{
            "an old logs folder open to all",
            [](Road& road) {
                std::filesystem::create_directories(road.Logs() + "/old");
                ::chmod((road.Logs() + "/old").c_str(), 0777);
            },
            [](Road& road) { return "044E Old logs folder [" + road.Logs() + "/old] is refused"; },
            true},
        Broken{"a damaged credential file",
               [](Road& road) {
                   road.Folder().Write("conf/prov1.cred", "[Main]\nnot a credential file\n");
                   ::chmod((road.Conf() + "/prov1.cred").c_str(), 0600);
               },
               [](Road& road) {
                   std::string const cred = road.Conf() + "/prov1.cred";
                   return "107E Failed to get user identifier from credential file <" + cred +
                          "> (Error: QZSTM029E Invalid credential file [" + cred +
                          "]). The file is no credential file the daemon reads: write it again "
                          "with the provider user's current password (/opt/TOLXzel/bin/Mintcard " +
                          cred + " Password)";
               },
               true},
        Broken{"a local copy open to all",
               [](Road& road) { ::chmod(LocalCopy(road).c_str(), 0666); },
               Refused("Local copy of the main parameters file", LocalCopy,
                       "is writable by other users"),
               true},
        Broken{"a local copy of another user's",
               [](Road& road) {
                   ::chown(LocalCopy(road).c_str(), keyward_attack::kAttackerUid,
                           keyward_attack::kAttackerUid);
               },
               Refused("Local copy of the main parameters file", LocalCopy,
                       "is owned by another user (uid 12345)"),
               true},
        Broken{"a local copy with a second name",
               [](Road& road) {
                   ::link(LocalCopy(road).c_str(), road.Folder().File("second-name").c_str());
               },
               Refused("Local copy of the main parameters file", LocalCopy,
                       "has 2 names (hard links)"),
               true},
        Broken{"a provider's local copy open to all",
               [](Road& road) {
                   road.Folder().Write("local/main_keyward.conf.Prov1", "[TCP]\nTcpTimeout=45\n");
                   ::chmod(ProviderCopy(road).c_str(), 0666);
               },
               Refused("Local copy of the provider's parameters file", ProviderCopy,
                       "is writable by other users"),
               true},
        Broken{"local overrides another user may write",
               [](Road& road) {
                   road.Folder().Write("conf/local_overrides.conf", "[TCP]\nTcpTimeout=45\n");
                   ::chmod(Overrides(road).c_str(), 0646);
               },
               Refused("Local overrides file", Overrides, "is writable by other users"), true},
        Broken{"a temp folder others may enter",
               [](Road& road) { ::chmod(road.Folder().File("temp").c_str(), 0755); },
               [](Road& road) {
                   return "044E Temp folder [" + road.Folder().File("temp") +
                          "] is refused: it is not a private folder of the daemon's user (owner "
                          "uid 0, mode 0755): the daemon takes its downloads only in a folder "
                          "that its user (uid 0) owns, of mode 0700";
               },
               true},
        Broken{"a Vault timeout of zero", VaultKey("Timeout=0"), VaultKeyRefused("Timeout"), true},
        Broken{"a Vault address switch timeout of zero", VaultKey("SwitchVaultAddressTimeout=0"),
               VaultKeyRefused("SwitchVaultAddressTimeout"), true},
        Broken{"a remote provider type no provider has",
               [](Road& road) {
                   road.Folder().Write("conf/basic_keyward.conf",
                                       road.BasicFile() + "RemoteProviderType=Windows\n");
               },
               [](Road& road) {
                   return BasicFileFault(road, 15,
                                         "Parameter <RemoteProviderType> 1st value must be one "
                                         "of the following: iSeries,Mac,zOs");
               },
               true},
        Broken{"a basic file key without a value",
               [](Road& road) {
                   std::string basic = road.BasicFile();
                   std::string const cred = road.Conf() + "/prov1.cred";
                   basic.erase(basic.find(cred), cred.size());
                   road.Folder().Write("conf/basic_keyward.conf", basic);
               },
               [](Road& road) {
                   return BasicFileFault(road, 3,
                                         "Missing parameter value for parameter <KeywardCredFile>");
               },
               true},
        Broken{"a maintenance group that names no group",
               [](Road& road) {
                   road.Folder().Write("conf/basic_keyward.conf",
                                       road.BasicFile() + "MaintenanceGroup=nosuchgroupkw\n");
               },
               [](Road&) {
                   return std::string(
                       "373W MaintenanceGroup [nosuchgroupkw] of the basic configuration file "
                       "names no group of this host: only root may send maintenance requests");
               },
               false},
        Broken{"a relative installed client",
               [](Road& road) {
                   road.Folder().Write("conf/basic_keyward.conf",
                                       road.BasicFile() + "InstalledCLIClient=bin/qorlincmd\n");
               },
               [](Road&) {
                   return std::string(
                       "374W InstalledCLIClient [bin/qorlincmd] of the basic configuration file "
                       "is a relative path, which the daemon does not take: give the full path "
                       "of the qorlincmd it serves");
               },
               false},
        Broken{"a credential file that is a symbolic link",
               [](Road& road) {
                   std::string const cred = road.Conf() + "/prov1.cred";
                   std::filesystem::rename(cred, road.Conf() + "/prov1-real.cred");
                   std::filesystem::create_symlink(road.Conf() + "/prov1-real.cred", cred);
               },
               [](Road& road) {
                   std::string const cred = road.Conf() + "/prov1.cred";
                   return "(Error: QZSCF002E Failed to read credential file [" + cred +
                          "]. Reason: it is a symbolic link, and credential files are never read "
                          "or written through links). Name the file itself, not a link to it, in "
                          "KeywardCredFile of the basic configuration file";
               },
               true},
        Broken{"a relative Vault file",
               [](Road& road) {
                   std::string basic = road.BasicFile();
                   std::string const vault = road.Conf() + "/Vault.ini";
                   basic.replace(basic.find(vault), vault.size(), "Vault.ini");
                   road.Folder().Write("conf/basic_keyward.conf", basic);
               },
               [](Road&) {
                   return std::string(
                       "044E Vault file [Vault.ini] is refused: it is a relative path, which the "
                       "daemon would find from the folder it was started in. Give the full path "
                       "(key KeywardVaultFile of basic_keyward.conf)");
               },
               true},
        Broken{"a basic file key of control characters",
               [](Road& road) {
                   road.Folder().Write(
                       "conf/basic_keyward.conf",
                       road.BasicFile() +
                           "Bad\x1b]0;t\x07\x7f\xc2\x9b\xe2\x80\xa8\xe2\x80\xaeKey=1\n");
               },
               [](Road& road) {
                   return BasicFileFault(road, 15,
                                         "Parameter <Bad?]0;t?????Key> is unknown or obsolete");
               },
               true},
        Broken{"a negative cache key flags",
               [](Road& road) {
                   road.Folder().Write("conf/basic_keyward.conf",
                                       road.BasicFile() + "CacheKeyFlags=-1\n");
               },
               [](Road& road) {
                   return BasicFileFault(road, 15,
                                         "Parameter <CacheKeyFlags> 1st value must be in range "
                                         "(1 - 63)");
               },
               true}),
    [](::testing::TestParamInfo<Broken> const& info) {
        std::string name;
        for (char const* c = info.param.what; *c != '\0'; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

// A cache folder that is missing is named as what a start makes, and the
// start makes it, for the daemon's user alone.
TEST(KeywardCheck, AMissingCacheFolderIsNamedAndTheStartMakesIt) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ(0, road.Stop()) << road.Output();
    std::filesystem::remove_all(CacheFolder(road));
    CheckRun const check = CheckApart(road, "-check -conffolder " + road.Conf());
    EXPECT_EQ(0, check.status) << check.err;
    EXPECT_THAT(check.out, HasSubstr("Cache folder [" + CacheFolder(road) +
                                     "] is missing: a start makes it (mode 0700)\n"));
    EXPECT_FALSE(std::filesystem::exists(CacheFolder(road)));
    ASSERT_TRUE(road.StartDaemon(&error)) << error;
    EXPECT_EQ(0700u, Mode(CacheFolder(road)));
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

// "-check" is the mode wherever it stands on the line, and the folder it
// checks is given whole: a "-conffolder" without its value is a command
// line refused on standard error, never a check of the default folder.
TEST(KeywardCheck, TheCheckIsTheModeWhereverItStandsAndItsFolderIsGivenWhole) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    CheckRun const after = CheckApart(road, "-conffolder " + road.Conf() + " -check");
    EXPECT_EQ(0, after.status) << after.out << after.err;
    EXPECT_THAT(after.out, HasSubstr("Basic configuration file [" + road.Conf() +
                                     "/basic_keyward.conf] read\n"));
    for (char const* line : {"-check -conffolder", "-conffolder -check"}) {
        SCOPED_TRACE(line);
        CheckRun const bare = CheckApart(road, line);
        EXPECT_EQ(99, bare.status);
        EXPECT_EQ("", bare.out);
        EXPECT_THAT(bare.err, HasSubstr("121E Failed to parse command ("));
        EXPECT_THAT(bare.err, Not(HasSubstr("/etc/opt/TOLXzel/conf")));
    }
    EXPECT_TRUE(road.Services().empty());
}

// Run by another user than root (a packager's check of a copy), the check
// makes what that user can and names, once each, what it could not: the
// checks of who may change the files and folders, which only a start as
// root makes, and the files that user may not read (the credential file,
// 0600). It ends as that user's own start ends: a start of that user's
// stops on the credential file it cannot read, and so does the check, with
// the start's message.
TEST(KeywardCheck, AnotherUsersCheckEndsAsThatUsersStartAndNamesEachCheckOnce) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "machine fact: needs root to run the check as another user";
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    for (std::string const& folder : {road.Folder().Path(), road.Conf()})
        ASSERT_EQ(0, ::chmod(folder.c_str(), 0755));
    for (char const* file : {"basic_keyward.conf", "Vault.ini"})
        ASSERT_EQ(0, ::chmod((road.Conf() + "/" + file).c_str(), 0644));
    // The folders that user's start makes and writes are that user's own.
    for (char const* name : {"logs", "temp", "local", "cache"}) {
        std::string const folder = road.Folder().File(name);
        std::filesystem::create_directories(folder);
        ASSERT_EQ(
            0, ::chown(folder.c_str(), keyward_attack::kAttackerUid, keyward_attack::kAttackerUid));
        ASSERT_EQ(0, ::chmod(folder.c_str(), 0700));
    }
    keyward_attack::Outcome const check = keyward_attack::RunAs(
        keyward_attack::kAttackerUid, {Bin("keyward"), "-check", "-conffolder", road.Conf()});
    road.LaunchDaemon({.runAs = keyward_attack::kAttackerUid});
    EXPECT_EQ(99, road.Wait());
    std::string const cred = road.Conf() + "/prov1.cred";
    std::string const said =
        "107E Failed to get user identifier from credential file <" + cred + "> (Error: QZSTM058E";
    EXPECT_THAT(road.Output(), HasSubstr(said));
    EXPECT_EQ(99, check.status) << check.out;
    EXPECT_THAT(check.out, HasSubstr(said));
    for (std::string const& line :
         {std::string("Not checked as uid 12345 (a start as root checks them):\n"),
          "  Credential file [" + cred + "]: its content (uid 12345 may not read it)\n",
          "  Vault file [" + road.Conf() + "/Vault.ini]: who may change it",
          "  Credential file [" + cred + "]: who may change it",
          "  Logs folder [" + road.Logs() + "]: who may change it"}) {
        EXPECT_EQ(1u, Count(check.out, line)) << line << "\n" << check.out;
    }
    EXPECT_THAT(check.out, Not(HasSubstr("The configuration reads as a start reads it")));
    EXPECT_TRUE(road.Services().empty());
}

}  // namespace
