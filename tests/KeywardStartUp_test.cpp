// The daemon's start as the configuration sees it, with real processes (the
// road of KeywardRoadFixture.h): the parameter files asked of the Vault and
// the main file put into the local parameters folder, the main file's 032I
// line, and the configuration cache the start writes; a later start with the
// Vault paused works from the local copies, and without them ends.

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/close_range.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "AttackFixture.h"
#include "DescriptorCalls.h"
#include "KeywardRoadFixture.h"

namespace {

using testing::HasSubstr;
using namespace keyward_road;

unsigned Mode(std::string const& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// The keywords of the fetches of the parameters Safe's files, in order.
std::vector<std::map<std::string, std::string>> ParameterFetches(TestVault const& vault) {
    std::vector<std::map<std::string, std::string>> fetches;
    for (TestVaultLogLine const& line : vault.Log("request")) {
        std::map<std::string, std::string> keywords;
        for (TestVaultKeyword const& keyword : line.keywords)
            keywords[keyword.name] = keyword.value;
        if (keywords["ServiceName"] == "GetFile" && keywords["SafeName"] == TestVault::kParmsSafe)
            fetches.push_back(keywords);
    }
    return fetches;
}

// Waits until the console log holds `line` and after it the start's 035I
// (a start may set the earlier log aside, so 035I lines are not counted);
// false once the daemon has ended, or after a minute.
bool WaitForStartAfter(Road& road, std::string const& line) {
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        std::string const console = road.Log("KWDConsole.log");
        std::size_t const at = console.rfind(line);
        if (at != std::string::npos && console.find("035I", at) != std::string::npos)
            return true;
        siginfo_t info{};
        // WNOWAIT leaves the ended daemon to Stop(), which reaps it.
        if (::waitid(P_PID, static_cast<id_t>(road.Pid()), &info, WEXITED | WNOHANG | WNOWAIT) ==
                0 &&
            info.si_pid == road.Pid())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

TEST(KeywardStartUp, TheParameterFilesComeFromTheVaultAndTheConfigurationCacheIsWritten) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    std::vector<std::map<std::string, std::string>> const fetches = ParameterFetches(road.Vault());
    ASSERT_EQ(2u, fetches.size());
    std::string const names[] = {std::string("Root\\") + TestVault::kProviderParmsFile,
                                 std::string("Root\\") + TestVault::kMainParmsFile};
    for (std::size_t i = 0; i < fetches.size(); ++i) {
        std::map<std::string, std::string> keywords = fetches[i];
        EXPECT_EQ(names[i], keywords["FileName"]);
        EXPECT_EQ("Y", keywords["ForceFetch"]) << names[i];
        EXPECT_EQ("N", keywords["LockOnFetch"]) << names[i];
    }
    // The road's Vault holds no file of Prov1's own: there is no local copy.
    std::string const local = road.Folder().File("local") + "/";
    EXPECT_EQ(0640u, Mode(local + TestVault::kMainParmsFile));
    EXPECT_EQ(0u, Mode(local + TestVault::kProviderParmsFile));
    EXPECT_THAT(road.Log("KWDConsole.log"),
                HasSubstr("032I Main parameters file [main_keyward.conf] was loaded successfully"));

    // A header, the provider's global data and the digest.
    std::string const cache = road.Folder().File("cache") + "/configuration_cache.dat";
    EXPECT_EQ(0600u, Mode(cache));
    EXPECT_EQ(3u, Count(SystemTempFolder::Read(cache), "\n"));
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

TEST(KeywardStartUp, WithThePausedVaultTheDaemonStartsFromItsLocalCopiesOrNotAtAll) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ(0, road.Stop()) << road.Output();
    char const avoided[] =
        "323I Vault connection timeout was updated. Further attempts to connect to the Vault will "
        "be avoided for [1] minutes.";
    EXPECT_EQ(0u, Count(road.Log("KWDConsole.log"), avoided)) << "the first start reached it";

    ASSERT_TRUE(road.Vault().Pause());
    road.LaunchDaemon();
    ASSERT_TRUE(WaitForStartAfter(road, avoided)) << road.Log("KWDConsole.log");
    std::string const local = road.Folder().File("local") + "/" + TestVault::kMainParmsFile;
    EXPECT_THAT(road.Log("KWDTrace.log"),
                HasSubstr("060W Main parameters file could not be retrieved from Vault. The "
                          "Keyward is using the parameters file from the file system (" +
                          local + ")"));
    EXPECT_EQ(0, road.Stop()) << road.Output();

    ASSERT_EQ(0, ::unlink(local.c_str()));
    EXPECT_FALSE(road.StartDaemon(&error));
    EXPECT_THAT(road.Log("KWDConsole.log") + road.Log("KWDTrace.log") + road.Output(),
                HasSubstr("047E Failed to get main parameters file. File could not be retrieved "
                          "from the Vault and does not exist on the file system from previous "
                          "usages"));
    EXPECT_EQ(99, road.Stop()) << road.Output();
    EXPECT_TRUE(road.Vault().Resume());
}

// What the daemon fetched before its stop is what it answers after a start
// with the Vault away: the persistent cache loads at the start, and a read
// that cannot reach the Vault falls back on it.
TEST(KeywardStartUp, APersistentCacheAnswersAfterAStartWithThePausedVault) {
    RoadExtras extras;
    extras.cacheLevel = "Persistent";
    Road road(-1, "", extras);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ("S3cr3t,alice", road.Command().out);
    ASSERT_EQ(0, road.Stop()) << road.Output();

    ASSERT_TRUE(road.Vault().Pause());
    road.LaunchDaemon();
    ASSERT_TRUE(WaitForStartAfter(road, "323I")) << road.Log("KWDConsole.log");
    ShellRun const command = road.Command();
    EXPECT_EQ("S3cr3t,alice", command.out) << road.Log("KWDTrace.log");
    EXPECT_EQ("password: S3cr3t,alice", road.Library().out);
    EXPECT_EQ(0u, Count(road.Log("KWDTrace.log"), "225E")) << "the cache file loads";
    EXPECT_EQ(0, road.Stop()) << road.Output();
    EXPECT_TRUE(road.Vault().Resume());
}

// A fetch that completes with a damaged main file leaves the local copy as
// it was: the start goes on from it (046E naming the damage, then 060W),
// nothing is left in the download folder, and a later start with the Vault
// away still has a copy to start from.
TEST(KeywardStartUp, ADamagedDownloadNeverReplacesTheLocalCopy) {
    RoadExtras extras;
    extras.fixedVaultPort = true;
    Road road(-1, "", extras);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ(0, road.Stop()) << road.Output();
    std::string const local = road.Folder().File("local") + "/" + TestVault::kMainParmsFile;
    std::string const download = road.Folder().File("temp") + "/" + TestVault::kMainParmsFile;
    std::string const good = SystemTempFolder::Read(local);
    ASSERT_NE(std::string::npos, good.find("[TCP]")) << good;

    struct Damage {
        char const* what;
        std::string content;
    } const damages[] = {
        {"empty", ""},
        {"not a parameters file", std::string("\x7f"
                                              "ELF\x02\x01\x01 binary\n\x01\x02\n")},
        {"cut short in its first line", good.substr(0, good.find('='))},
        {"cut short before its last sections", good.substr(0, good.find("[Cache]"))},
        {"behind a byte order mark", "\xEF\xBB\xBF" + good},
    };
    for (Damage const& damage : damages) {
        SCOPED_TRACE(damage.what);
        road.Vault().Stop();
        road.Vault().AddFile(TestVault::kMainParmsFile, damage.content);
        ASSERT_TRUE(road.Vault().Start(&error)) << error;
        ASSERT_TRUE(road.StartDaemon(&error)) << error << road.Log("KWDConsole.log");
        EXPECT_EQ(good, SystemTempFolder::Read(local));
        EXPECT_THAT(road.ConsoleSinceLaunch(),
                    HasSubstr("046E Failed to retrieve main parameters file from Vault (Error: "
                              "The downloaded file [" +
                              download + "] is damaged and was not installed: "));
        EXPECT_THAT(road.Log("KWDTrace.log"), HasSubstr("060W Main parameters file could not be "
                                                        "retrieved from Vault."));
        EXPECT_NE(0, ::access(download.c_str(), F_OK)) << "the damaged download is removed";
        EXPECT_EQ(0, road.Stop()) << road.Output();
    }

    ASSERT_TRUE(road.Vault().Pause());
    road.LaunchDaemon();
    EXPECT_TRUE(WaitForStartAfter(road, "323I")) << road.Log("KWDConsole.log");
    EXPECT_EQ(good, SystemTempFolder::Read(local));
    EXPECT_EQ(0, road.Stop()) << road.Output();
    EXPECT_TRUE(road.Vault().Resume());
}

// A daemon that the process limits leave without the threads of its pools
// does not start: 052E names the limit that is short, before any 035I, and
// the start ends with 99 (it used to log 035I, fail in its run and end with
// 0, serving nothing).
//
// Out of descriptors, the undefined-behaviour checker of a sanitized build
// misjudges the daemon: the first time it meets a type at a call it makes a
// pipe to look at the object, and with no descriptor left for the pipe it
// takes the object for one of a wrong type and stops the daemon ("invalid
// vptr", "does not point to an object of type"), at whichever type a thread
// meets first after the shortage, and so most often on a loaded host. The
// daemon's pipes are therefore made by the test past its limit
// (DescriptorCalls, as the concurrent road's shortage tests do); every other
// descriptor it makes meets the limit. The daemon starts with no
// descriptor but its standard three, whatever the test's runner left open
// (a test runner's log file and pipes took the room the start needs below
// the limit, and the start then failed at its socket, not at the pools).
// The limit leaves the start's own descriptors (its kernel programs and
// their maps, some 60) room to grow, far below the pools' (three a thread).
constexpr int kShortLimit = 80;
struct ShortStart {
    DescriptorCalls calls;
    static void BeforeExec(void* self) {
        DescriptorCalls::InstallInChild(&static_cast<ShortStart*>(self)->calls);
        DescriptorCalls::LimitAtExec(kShortLimit);
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    }
};

TEST(KeywardStartUp, ALimitTooShortForThePoolsFailsTheStartAndNamesIt) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    ShortStart start;
    start.calls.LimitedAtExec(kShortLimit);
    road.LaunchDaemon({.beforeExec = &ShortStart::BeforeExec, .beforeExecArgument = &start});
    ASSERT_TRUE(start.calls.Follow()) << "no seccomp listener: " << road.Output();
    EXPECT_EQ(99, road.Wait()) << road.Output();
    start.calls.Stop();
    std::string const console = road.Log("KWDConsole.log");
    EXPECT_THAT(console, HasSubstr("052E Failed to initialize"));
    EXPECT_THAT(console, HasSubstr("the open files limit (RLIMIT_NOFILE, ulimit -n) is " +
                                   std::to_string(kShortLimit)));
    EXPECT_EQ(0u, Count(console, "035I")) << console;
}

// A credential file that its group or other users may read: the start goes
// on and the console log says so, with the mode to give it; a file of the
// owner's alone is started from without a word.
TEST(KeywardStartUp, ACredentialFileOthersCanReadIsWarnedOf) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    std::string const cred = road.Conf() + "/prov1.cred";
    struct Case {
        unsigned mode;
        bool warned;
    } const cases[] = {{0600, false}, {0640, true}, {0604, true}, {0400, false}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(0, ::chmod(cred.c_str(), c.mode));
        ASSERT_TRUE(road.StartDaemon(&error)) << error;
        std::string const console = road.ConsoleSinceLaunch();
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", c.mode);
        EXPECT_EQ(c.warned, console.find("351W Credential file [" + cred +
                                         "] can be read by its group or by other users (mode " +
                                         mode + "); give it mode 0600") != std::string::npos)
            << console;
        EXPECT_EQ(0, road.Stop()) << road.Output();
    }
}

// A credential file whose password the Vault refuses: the start fails
// with 037E as it always has, and the line after it on standard error (which
// the starting command, or the service manager, shows) says what to do.
TEST(KeywardStartUp, AStartThePasswordFailsSaysTheRemedyAfterItsLastLine) {
    Road road(-1);
    std::string error;
    ASSERT_TRUE(road.Prepare(&error)) << error;
    std::string const cred = road.Conf() + "/prov1.cred";
    ShellRun const mint =
        Shell(Bin("Mintcard") + " " + cred + " Password -Username Prov1 -Password NotTheSecret");
    ASSERT_EQ(0, mint.status) << mint.out;
    road.LaunchDaemon();
    EXPECT_EQ(99, road.Wait());
    std::string const said = road.Output();
    size_t const ended =
        said.find("KWDKW037E Keyward has been terminated. (Diagnostic information: ");
    ASSERT_NE(std::string::npos, ended) << said;
    EXPECT_NE(std::string::npos, said.find("OWBTS004E", ended)) << said;
    size_t const line = said.find('\n', ended);
    ASSERT_NE(std::string::npos, line) << said;
    EXPECT_THAT(
        said.substr(line + 1),
        testing::StartsWith("KWDKW371E The Vault refused the password of the provider user in the "
                            "credential file [" +
                            cred +
                            "] (OWBTS004E). Write the file again with the user's current "
                            "password (/opt/TOLXzel/bin/Mintcard " +
                            cred + " Password)"))
        << said;
}

// A daemon folder given as a relative path stops the start before anything
// is made: where it led would depend on the folder the daemon was started
// in.
TEST(KeywardStartUp, ARelativeFolderOfTheBasicFileStopsTheStart) {
    struct Case {
        char const* key;
        char const* what;
    } const cases[] = {{"LogsFolder", "Logs folder"},
                       {"TempFolder", "Temp folder"},
                       {"LocalParmsFileFolder", "Local parameters folder"}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.key);
        Road road(-1);
        std::string error;
        ASSERT_TRUE(road.Prepare(&error)) << error;
        std::string basic = road.BasicFile();
        size_t const at = basic.find(std::string("\n") + c.key + "=");
        ASSERT_NE(std::string::npos, at);
        size_t const end = basic.find('\n', at + 1);
        basic.replace(at, end - at, std::string("\n") + c.key + "=relative/folder");
        road.Folder().Write("conf/basic_keyward.conf", basic);
        road.LaunchDaemon();
        EXPECT_EQ(99, road.Wait());
        EXPECT_THAT(road.Output() + road.Log("KWDConsole.log"),
                    HasSubstr(std::string("044E ") + c.what +
                              " [relative/folder] is refused: it is a relative path"));
        EXPECT_THAT(
            road.Output() + road.Log("KWDConsole.log"),
            HasSubstr(std::string("Give the full path (key ") + c.key + " of basic_keyward.conf)"));
        // Nothing was made in the folder it was started in (the test's).
        EXPECT_FALSE(std::filesystem::exists("relative"));
    }
}

// The same for the cache's folder and file that the main parameters file
// names: the refusal names the key and that file.
TEST(KeywardStartUp, ARelativeCacheFolderOrFileOfTheMainFileStopsTheStart) {
    RoadExtras file;
    file.cacheLevel = "Persistent";
    file.cacheFile = "passwords.dat";
    RoadExtras folder;
    folder.cacheFolder = "relative";
    struct Case {
        char const* what;
        RoadExtras const& extras;
        std::string refusal;
    } const cases[] = {
        {"CacheFile", file,
         "044E Cache file [passwords.dat] is refused: it is a relative path, which the daemon "
         "would find from the folder it was started in. Give the full path (key CacheFile of "
         "section [Cache] of the main parameters file [main_keyward.conf])"},
        {"ProviderCacheFolder", folder,
         "044E Cache folder [relative] is refused: it is a relative path, which the daemon "
         "would find from the folder it was started in. Give the full path (key "
         "ProviderCacheFolder of section [Main] of the main parameters file "
         "[main_keyward.conf])"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Road road(-1, "", c.extras);
        std::string error;
        ASSERT_TRUE(road.Prepare(&error)) << error;
        road.LaunchDaemon();
        EXPECT_EQ(99, road.Wait());
        EXPECT_THAT(road.Output() + road.Log("KWDConsole.log"), HasSubstr(c.refusal));
        EXPECT_FALSE(std::filesystem::exists("passwords.dat"));
        EXPECT_FALSE(std::filesystem::exists("relative"));
    }
}

}  // namespace

namespace {

// The names beside the configuration cache's file that start with its name
// and `mark` (a set-aside copy).
std::vector<std::string> SetAside(Road& road, std::string const& mark) {
    std::filesystem::path const file = road.ConfigurationCacheFile();
    std::string const start = file.filename().string() + mark;
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(file.parent_path()))
        if (entry.path().filename().string().rfind(start, 0) == 0)
            names.push_back(entry.path().filename().string());
    return names;
}

}  // namespace

// The cache files' key follows the provider user: after a change of the
// provider user, the configuration cache the old user's daemon wrote does not
// open. It is set aside under a name that says so (not as a damaged file),
// and the start goes on with a new one.
TEST(KeywardStartUp, TheCacheOfAnEarlierProviderUserIsSetAsideAsSealedUnderAnotherKey) {
    RoadExtras extras;
    extras.apps = {{"Prov2", ""}};
    extras.appKeys = {{"Prov2", "Type = 33\n"}};
    Road road(-1, "", extras);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ASSERT_EQ(0, road.Stop()) << road.Output();
    ASSERT_TRUE(std::filesystem::exists(road.ConfigurationCacheFile()));

    ShellRun const mint = Shell(Bin("Mintcard") + " " + road.Conf() +
                                "/prov1.cred Password -Username Prov2 -Password Prov2Secret");
    ASSERT_EQ(0, mint.status) << mint.out;
    ASSERT_TRUE(road.StartDaemon(&error)) << error << road.Log("KWDConsole.log");
    EXPECT_THAT(road.Log("KWDConsole.log"), HasSubstr("035I Keyward [Prov2]"));
    EXPECT_EQ(1u, SetAside(road, ".otherkey.").size()) << road.Log("KWDTrace.log");
    EXPECT_TRUE(SetAside(road, ".corrupted.").empty());
    EXPECT_THAT(road.Log("KWDConsole.log") + road.Log("KWDTrace.log"),
                HasSubstr("sealed under another key (another provider user or other cache key "
                          "settings), as ["));
    EXPECT_TRUE(std::filesystem::exists(road.ConfigurationCacheFile()));
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

namespace {

// Whether something accepts connections on 127.0.0.1:`port`.
bool Listening(int port) {
    int const fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool const connected =
        ::connect(fd, reinterpret_cast<sockaddr const*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

// Leaves the file `file` of the road's folder (the local overrides are made
// first) for the other user to change, open to all or, `givenAway`, owned by
// that user, with the way to it open to others and no folder on it writable
// by them; that user's own process then sets `key` of the section [TCP] to
// `value` in it. Empty, or what failed.
std::string ChangedByAnotherUser(Road& road, std::string const& file, bool givenAway,
                                 std::string const& key, std::string const& value) {
    std::string const path = road.Folder().File(file);
    bool const overrides = file.find("overrides") != std::string::npos;
    if (overrides)
        road.Folder().Write(file, "[Main]\nMaxConcurrentRequests=40\n");
    for (std::string const& folder :
         {road.Folder().Path(), road.Conf(), road.Folder().File("local")})
        if (::chmod(folder.c_str(), 0711) != 0)
            return "chmod " + folder;
    if (givenAway
            ? ::chown(path.c_str(), keyward_attack::kAttackerUid, keyward_attack::kAttackerUid) != 0
            : ::chmod(path.c_str(), 0666) != 0)
        return "giving away " + path;
    std::string content = "[TCP]\n" + key + "=" + value + "\n";
    if (!overrides) {
        content = SystemTempFolder::Read(path);
        size_t const section = content.find("[TCP]\n");
        if (section == std::string::npos)
            return "no [TCP] in " + content;
        size_t const at = content.find("\n" + key + "=", section);
        if (at == std::string::npos)
            content.insert(section + 6, key + "=" + value + "\n");
        else
            content.replace(at + 1, content.find('\n', at + 1) - at - 1, key + "=" + value);
    }
    keyward_attack::Outcome const write = keyward_attack::RunAs(
        keyward_attack::kAttackerUid,
        {"/bin/sh", "-c", "printf '%s' \"$1\" > \"$2\"", "sh", content, path});
    if (write.status != 0)
        return "the writer: " + write.out;
    return SystemTempFolder::Read(path) == content ? "" : "not written: " + path;
}

// After a good start, a file of the daemon's configuration that a start with
// the Vault away reads (the main file's local copy, the local overrides) is
// left for another user to change: open to all, or given to that user. That
// user, a real process of its own, writes the port it chose. The check and
// the start (as root, the Vault away) refuse the file, naming it and the
// rule: the daemon never runs on it.
TEST(KeywardStartUp, AFileAnotherUserCanChangeIsNeverRunOn) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "machine fact: needs root to run the writer as another user";
    struct Case {
        char const* what;
        char const* file;  // in the road's folder
        bool givenAway;    // owned by the other user, else mode 0666
        char const* named;
        char const* rule;
    } const cases[] = {
        {"the local copy open to all", "local/main_keyward.conf", false,
         "Local copy of the main parameters file", "is writable by other users"},
        {"the local copy of another user's", "local/main_keyward.conf", true,
         "Local copy of the main parameters file", "is owned by another user (uid 12345)"},
        {"local overrides open to all", "conf/local_overrides.conf", false, "Local overrides file",
         "is writable by other users"},
        {"local overrides of another user's", "conf/local_overrides.conf", true,
         "Local overrides file", "is owned by another user (uid 12345)"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Road road(-1);
        std::string error;
        ASSERT_TRUE(road.Start(&error)) << error;
        ASSERT_EQ(0, road.Stop()) << road.Output();
        ASSERT_TRUE(road.Vault().Pause());
        std::string const path = road.Folder().File(c.file);
        int const chosen = FreePort();
        ASSERT_EQ("",
                  ChangedByAnotherUser(road, c.file, c.givenAway, "Port", std::to_string(chosen)));

        std::string const said =
            std::string("044E ") + c.named + " [" + path + "] is refused: [" + path + "] " + c.rule;
        ShellRun const check = Shell(Bin("keyward") + " -check -conffolder " + road.Conf());
        EXPECT_EQ(99, check.status) << check.out;
        EXPECT_THAT(check.out, HasSubstr(said));
        road.LaunchDaemon();
        bool const started = road.WaitForDaemon(&error);
        EXPECT_FALSE(started) << "the daemon runs on the file; on the port its writer chose: "
                              << Listening(chosen);
        if (started) {
            EXPECT_EQ(0, road.Stop());
        } else {
            EXPECT_EQ(99, road.Wait());
            EXPECT_THAT(road.Output(), HasSubstr(said));
        }
        EXPECT_TRUE(road.Vault().Resume());
    }
}

// The temp folder, where the Vault's files land, is the daemon's own private
// folder (of its user, mode 0700, no link) or the start stops, naming the
// folder and the rule. A folder that is there is never changed (an
// administrator may have pointed the key at a folder others use); only a
// missing one is made, private.
TEST(KeywardStartUp, TheTempFolderIsTheDaemonsPrivateFolderOrTheStartStops) {
    struct Case {
        char const* what;
        void (*make)(std::string const& temp, std::string const& elsewhere);
        // What the refusal says after the folder's name (with "%s" for the
        // folder); null: the start goes on.
        char const* refusal;
        unsigned modeAfter;
    } const cases[] = {
        {"others may enter and read",
         [](std::string const& temp, std::string const&) { ::chmod(temp.c_str(), 0755); },
         "it is not a private folder of the daemon's user (owner uid 0, mode 0755)", 0755},
        {"others may enter",
         [](std::string const& temp, std::string const&) { ::chmod(temp.c_str(), 0711); },
         "it is not a private folder of the daemon's user (owner uid 0, mode 0711)", 0711},
        // Run as root, first the rule of every folder another user can change.
        {"of another user's",
         [](std::string const& temp, std::string const&) {
             ::chown(temp.c_str(), keyward_attack::kAttackerUid, keyward_attack::kAttackerUid);
         },
         "[%s] is owned by another user (uid 12345)", 0700},
        {"a symbolic link to a private folder",
         [](std::string const& temp, std::string const& elsewhere) {
             std::filesystem::create_directories(elsewhere);
             ::chmod(elsewhere.c_str(), 0700);
             std::filesystem::remove_all(temp);
             std::filesystem::create_directory_symlink(elsewhere, temp);
         },
         "it is not a private folder of the daemon's user (a symbolic link)", 0700},
        {"missing",
         [](std::string const& temp, std::string const&) { std::filesystem::remove_all(temp); },
         nullptr, 0700},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Road road(-1);
        std::string error;
        ASSERT_TRUE(road.Prepare(&error)) << error;
        std::string const temp = road.Folder().File("temp");
        c.make(temp, road.Folder().File("elsewhere"));
        road.LaunchDaemon();
        bool const started = road.WaitForDaemon(&error);
        EXPECT_EQ(c.refusal == nullptr, started) << road.Output();
        if (started) {
            EXPECT_EQ(0, road.Stop()) << road.Output();
        } else {
            EXPECT_EQ(99, road.Wait());
            std::string refusal = c.refusal;
            if (size_t const at = refusal.find("%s"); at != std::string::npos)
                refusal.replace(at, 2, temp);
            EXPECT_THAT(road.Output(),
                        HasSubstr("044E Temp folder [" + temp + "] is refused: " + refusal));
        }
        EXPECT_EQ(c.modeAfter, Mode(temp));
    }
}

// The same files as a running daemon's parameters refresh reads them, the
// Vault away: another user's process changes the copy or the overrides left
// to it, and a refresh (wardkeep RefreshParms) reads none of them. It is
// said to have ended with warnings, the console names the file and the
// rule, and the daemon keeps the parameters it had.
TEST(KeywardStartUp, ARefreshReadsNoFileAnotherUserCanChange) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "machine fact: needs root to run the writer as another user";
    struct Case {
        char const* what;
        char const* file;  // in the road's folder
        bool givenAway;    // owned by the other user, else mode 0666
        char const* named;
    } const cases[] = {
        {"the local copy open to all", "local/main_keyward.conf", false,
         "Local copy of the main parameters file"},
        {"local overrides of another user's", "conf/local_overrides.conf", true,
         "Local overrides file"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Road road(-1);
        std::string error;
        ASSERT_TRUE(road.Start(&error)) << error;
        ASSERT_TRUE(road.Vault().Pause());
        std::string const path = road.Folder().File(c.file);
        ASSERT_EQ("", ChangedByAnotherUser(road, c.file, c.givenAway, "TcpTimeout", "7"));

        std::string const before = road.Log("KWDConsole.log");
        std::string const port = " -port " + std::to_string(road.Port());
        ShellRun const refresh = Shell(Bin("wardkeep") + " RefreshParms" + port);
        EXPECT_EQ(1, refresh.status) << refresh.out;
        EXPECT_THAT(road.Log("KWDConsole.log").substr(before.size()),
                    HasSubstr(std::string("044E ") + c.named + " [" + path + "] is refused: [" +
                              path + "] "));
        ShellRun const shown = Shell(Bin("wardkeep") + " ShowParms" + port);
        EXPECT_THAT(shown.out, HasSubstr("\n[TCP]\nTcpTimeout=30\n")) << shown.out;
        EXPECT_EQ(0, road.Stop()) << road.Output();
        EXPECT_TRUE(road.Vault().Resume());
    }
}
