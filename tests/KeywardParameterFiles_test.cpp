// The daemon's four parameter files read alike, with real processes (the
// road of KeywardRoadFixture.h): a parameter given twice in a section is
// kept with its first value, and the daemon says so with the file, the line,
// the parameter and the value that counts; a section given twice is refused
// at the line of its second header; a UTF-8 byte order mark is named.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "KeywardRoadFixture.h"

namespace {

using testing::HasSubstr;
using namespace keyward_road;

constexpr char kBom[] = "\xEF\xBB\xBF";

enum class File { kBasic, kVault, kMain, kLocal, kCred };
enum class Fault { kKeyTwice, kSectionTwice, kBom };

struct Case {
    File file;
    Fault fault;
};

// The main file in the Vault as the road writes it, with `more` after its
// last line ("Port=<port>", line 10, in section TCP).
std::string MainWith(Fault fault) {
    switch (fault) {
        case Fault::kKeyTwice:
            return "Port=1\n";
        case Fault::kSectionTwice:
            return "[Debug]\nKeywardDebugLevels=1\n";
        case Fault::kBom:
            return "";
    }
    return "";
}

TEST(KeywardParameterFiles, TheFourFilesTellAKeyOrSectionGivenTwiceAndAByteOrderMarkAlike) {
    Case const cases[] = {
        {File::kBasic, Fault::kKeyTwice},     {File::kBasic, Fault::kSectionTwice},
        {File::kBasic, Fault::kBom},          {File::kVault, Fault::kKeyTwice},
        {File::kVault, Fault::kSectionTwice}, {File::kVault, Fault::kBom},
        {File::kMain, Fault::kKeyTwice},      {File::kMain, Fault::kSectionTwice},
        {File::kMain, Fault::kBom},           {File::kLocal, Fault::kKeyTwice},
        {File::kLocal, Fault::kSectionTwice}, {File::kLocal, Fault::kBom},
        {File::kCred, Fault::kKeyTwice},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE("file " + std::to_string(static_cast<int>(c.file)) + ", fault " +
                     std::to_string(static_cast<int>(c.fault)));
        Road road(-1, c.file == File::kMain ? MainWith(c.fault) : "");
        if (c.file == File::kMain && c.fault == Fault::kBom)
            road.Vault().AddFile(TestVault::kMainParmsFile, std::string(kBom) + "[TCP]\nPort=1\n");
        std::string error;
        ASSERT_TRUE(road.Prepare(&error)) << error;
        std::string const port = std::to_string(road.Port());
        std::string path;
        std::string expected;
        bool served = false;  // the daemon serves (with the first value)
        switch (c.file) {
            case File::kBasic: {
                path = road.Conf() + "/basic_keyward.conf";
                std::string const basic = road.BasicFile();  // line 14: InitialTraceLevels=2
                std::string const text[] = {basic + "InitialTraceLevels=1\n",
                                            basic + "[Main]\nTempFolder=/nonexistent\n",
                                            kBom + basic};
                road.Folder().Write("conf/basic_keyward.conf", text[static_cast<int>(c.fault)]);
                std::string const expect[] = {
                    "line [15]: Parameter <InitialTraceLevels> of section [Main] is given "
                    "again; the value of line [14] counts: 2",
                    "line [15]: Section with name [Main] already exists", ""};
                expected = expect[static_cast<int>(c.fault)];
                served = c.fault == Fault::kKeyTwice;
                break;
            }
            case File::kVault: {
                path = road.Conf() + "/Vault.ini";
                std::string const vault = SystemTempFolder::Read(path);  // line 3: Port
                std::string const text[] = {vault + "Port=1\n", vault + "[X]\nA=1\n[X]\n",
                                            kBom + vault};
                road.Folder().Write("conf/Vault.ini", text[static_cast<int>(c.fault)]);
                std::string const expect[] = {
                    "line [4]: Parameter <Port> is given again; the value of line [3] counts: " +
                        std::to_string(road.Vault().Port()),
                    "line [6]: Section with name [X] already exists", ""};
                expected = expect[static_cast<int>(c.fault)];
                served = c.fault == Fault::kKeyTwice;
                break;
            }
            case File::kMain: {
                std::string const expect[] = {
                    "line [11]: Parameter <Port> of section [TCP] is given again; the value of "
                    "line [10] counts: " +
                        port,
                    "line [11]: Section with name [Debug] already exists", ""};
                expected = expect[static_cast<int>(c.fault)];
                path = c.fault == Fault::kKeyTwice
                           ? road.Folder().File("local/") + TestVault::kMainParmsFile
                           : road.Folder().File("temp/") + TestVault::kMainParmsFile;
                served = c.fault == Fault::kKeyTwice;
                break;
            }
            case File::kLocal: {
                path = road.Conf() + "/local_overrides.conf";
                std::string const text[] = {"[TCP]\nPort=" + port + "\nPort=1\n",
                                            "[TCP]\nPort=" + port + "\n[TCP]\nPort=1\n",
                                            kBom + ("[TCP]\nPort=" + port + "\n")};
                road.Folder().Write("conf/local_overrides.conf", text[static_cast<int>(c.fault)]);
                std::string const expect[] = {
                    "line [3]: Parameter <Port> of section [TCP] is given again; the value of "
                    "line [2] counts: " +
                        port,
                    "line [3]: Section with name [TCP] already exists", ""};
                expected = expect[static_cast<int>(c.fault)];
                served = c.fault != Fault::kBom;
                break;
            }
            case File::kCred: {
                path = road.Conf() + "/prov1.cred";  // line 6: ExternalAuthentication=No
                road.Folder().Write("conf/prov1.cred",
                                    SystemTempFolder::Read(path) + "ExternalAuthentication=No\n");
                expected =
                    "line [8]: Parameter <ExternalAuthentication> is given again; the value of "
                    "line [6] counts";
                served = true;
                break;
            }
        }
        if (c.fault == Fault::kBom) {
            expected =
                "line [1]: The file begins with a UTF-8 byte order mark (EF BB BF), which a "
                "parameters file must not have";
        }
        road.LaunchDaemon();
        bool const started = road.WaitForDaemon(&error);
        std::string const said =
            road.Log("KWDConsole.log") + road.Log("KWDTrace.log") + road.Output();
        EXPECT_THAT(said, HasSubstr("Parms file [" + path + "] " + expected));
        // A key given twice is the same warning for every file, on the console.
        if (c.fault == Fault::kKeyTwice) {
            EXPECT_THAT(road.Log("KWDConsole.log"),
                        HasSubstr("338W Parms file [" + path + "] " + expected));
        }
        // Nothing of the credential file's content is shown.
        if (c.file == File::kCred) {
            EXPECT_THAT(said, testing::Not(HasSubstr(expected + ":")));
        }
        // A parameter given twice starts the daemon; the first value counts.
        if (c.fault == Fault::kKeyTwice) {
            EXPECT_TRUE(started) << error;
        }
        if (served) {
            EXPECT_EQ("S3cr3t,alice", road.Command().out);
        }
        road.Stop();
    }
}

// A key of the Vault definition that no reader declares (a misspelt
// "Timeout") stops the start, named with its file and line: it would
// otherwise leave the key's default in use unseen.
TEST(KeywardParameterFiles, AnUnknownKeyOfTheVaultDefinitionStopsTheStart) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    std::string const path = road.Conf() + "/Vault.ini";
    std::string const vault = SystemTempFolder::Read(path);  // three lines
    road.Folder().Write("conf/Vault.ini", vault + "# a comment\nTimout=5\n");
    road.LaunchDaemon();
    EXPECT_EQ(99, road.Wait());
    std::string const console = road.Log("KWDConsole.log");
    EXPECT_THAT(console, HasSubstr("054E Failed to load Vault"));
    EXPECT_THAT(console, HasSubstr("Parms file [" + path +
                                   "] line [5]: Parameter <Timout> is unknown or obsolete"));
}

// A password of the Vault definition given twice is named like any key given
// again, but its value is written nowhere in the daemon's logs (nor in
// Tessaly's, which shows the same warnings of the file).
TEST(KeywardParameterFiles, APasswordOfTheVaultDefinitionGivenTwiceIsNamedWithoutItsValue) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    std::string const path = road.Conf() + "/Vault.ini";
    std::string const vault = SystemTempFolder::Read(path);  // three lines
    road.Folder().Write("conf/Vault.ini",
                        vault + "ProxyPassword=Pr0xyF1rst\nProxyPassword=Pr0xyS3cond\n");
    road.LaunchDaemon();
    road.WaitForDaemon(&error);
    std::string const said = road.Log("KWDConsole.log") + road.Log("KWDTrace.log") + road.Output();
    EXPECT_THAT(said, HasSubstr("Parms file [" + path +
                                "] line [5]: Parameter <ProxyPassword> is given again"));
    EXPECT_THAT(said, testing::Not(HasSubstr("Pr0xyF1rst")));
    EXPECT_THAT(said, testing::Not(HasSubstr("Pr0xyS3cond")));
    road.Stop();
}

}  // namespace
