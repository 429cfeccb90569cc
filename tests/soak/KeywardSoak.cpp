// The soak: the daemon and the test Vault as real processes (the road of
// KeywardRoadFixture.h) under load, outages, kills and hostile neighbours.
//
//   keyward_soak            the short form (what CTest runs, about a minute a test)
//   keyward_soak --long     the long form (`make soak`): ten minutes of load
//                           with a report of the daemon's memory and
//                           descriptors each minute, hostile clients in waves
//                           all along, 200 kills of each write
//   keyward_soak --long --kills=N   the same with N kills of each write
//
// Every answer is checked against the seed; the seeded passwords are then
// looked for in every file the daemon wrote, in the memory it holds and (on a
// build without sanitizers) in a core of it written by the debugger's gcore.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "KeywardRoadFixture.h"
#include "soak/SoakClients.h"

namespace {

using namespace keyward_road;
using soak::SeededPassword;

// A sanitized build's processes reserve the sanitizer's shadow memory: a
// core file of one maps terabytes, so the soak takes none there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif
#else
constexpr bool kSanitizedBuild = false;
#endif

// The figures of a run: the short form scales the long form's down.
struct Scale {
    bool longForm = false;
    int clients = 64;
    int loadSeconds = 30;
    int kills = 3;
    int tcpTimeout = 10;
    int burst = 1000;
};
Scale g_scale;

// The password objects of S1 the clients ask for (o1 is the road's own).
std::vector<SeededPassword> const& Passwords() {
    static std::vector<SeededPassword> const passwords = [] {
        std::vector<SeededPassword> list = {{"o1", "S3cr3t", "alice"}};
        for (int i = 2; i <= 8; ++i)
            list.push_back({"o" + std::to_string(i), "SoakPw" + std::to_string(i) + "-q7Zx",
                            "soakuser" + std::to_string(i)});
        return list;
    }();
    return passwords;
}

// Every secret the seed holds: the passwords of the objects and of the users.
std::vector<std::string> SeededSecrets() {
    std::vector<std::string> secrets = {"Prov1Secret", "App1Secret"};
    for (SeededPassword const& password : Passwords())
        secrets.push_back(password.password);
    return secrets;
}

std::string SeedObjects() {
    std::string seed;
    for (size_t i = 1; i < Passwords().size(); ++i) {
        SeededPassword const& password = Passwords()[i];
        seed += "[Object.S1." + std::to_string(i + 1) +
                "]\nFolder = Root\nName = " + password.object +
                "\nKind = password\nContent = " + password.password +
                "\nCategory.UserName = " + password.userName + "\n";
    }
    return seed;
}

// The road of the soak: this program among App1's paths, the soak's
// objects, the daemon's time limit per connection and every trace level.
RoadExtras SoakExtras() {
    RoadExtras extras;
    extras.metadataPaths = {soak::OwnPath()};
    extras.seedObjects = SeedObjects();
    extras.debugLevels = "1,2,3,4,5\nCacheDebugLevels=1,2\nProtocolDebugLevels=1,2";
    extras.fixedVaultPort = true;
    // The largest listen backlog the daemon takes, for the burst.
    extras.mainKeys = "BacklogSize=500\n";
    return extras;
}

// True once the started daemon listens; `error` says so otherwise.
bool Listening(Road const& road, std::string* error) {
    if (soak::WaitForListener(road.Port(), 60))
        return true;
    *error = "the daemon does not listen on its port: " + road.Log("KWDConsole.log");
    return false;
}

std::string TcpParms() {
    return "TcpTimeout=" + std::to_string(g_scale.tcpTimeout) + "\n";
}

// Fetches every seeded password once (so that the cache holds them all).
soak::LoadCounts AskEach(int port) {
    soak::LoadCounts counts;
    for (SeededPassword const& password : Passwords())
        counts.Add(soak::AskOnce(port, password));
    return counts;
}

// Runs the good clients for `seconds`; the long form reports the daemon's
// resident memory and open descriptors each minute.
soak::LoadCounts RunLoad(Road& road, int seconds) {
    soak::GoodClients clients(road.Port(), Passwords());
    clients.Start(g_scale.clients);
    auto const start = std::chrono::steady_clock::now();
    auto const end = start + std::chrono::seconds(seconds);
    auto nextReport = start;
    while (std::chrono::steady_clock::now() < end) {
        if (g_scale.longForm && std::chrono::steady_clock::now() >= nextReport) {
            long const minute = std::chrono::duration_cast<std::chrono::minutes>(
                                    std::chrono::steady_clock::now() - start)
                                    .count();
            std::printf("[soak] minute %ld: keyward resident %ld kB, %ld descriptors; %s\n", minute,
                        soak::ResidentKb(road.Pid()), soak::OpenDescriptors(road.Pid()),
                        clients.Counts().Describe().c_str());
            std::fflush(stdout);
            nextReport += std::chrono::minutes(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return clients.Stop();
}

// Texts as a search looks for them (the seeded secrets unless others are
// given): each in one-byte text and in UTF-16 (the even entries and the odd
// ones).
std::vector<std::string> Needles(std::vector<std::string> const& texts = SeededSecrets()) {
    std::vector<std::string> needles;
    for (std::string const& secret : texts) {
        needles.push_back(secret);
        std::string wide;
        for (char c : secret) {
            wide.push_back(c);
            wide.push_back('\0');
        }
        needles.push_back(wide);
    }
    return needles;
}

// The places of the seeded secrets (or of `texts`) that a search found ("" for
// none).
std::string FindSecrets(std::string const& path,
                        std::vector<std::string> const& texts = SeededSecrets()) {
    std::ifstream in(path, std::ios::binary);
    std::string found;
    std::vector<std::string> const needles = Needles(texts);
    // Read in blocks that overlap by the longest needle.
    constexpr size_t kBlock = 4 * 1024 * 1024;
    size_t const overlap = 64;
    std::string window;
    std::vector<char> block(kBlock);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        window.append(block.data(), static_cast<size_t>(in.gcount()));
        for (size_t i = 0; i < needles.size(); ++i)
            if (window.find(needles[i]) != std::string::npos &&
                found.find(texts[i / 2]) == std::string::npos)
                found += " " + texts[i / 2] + (i % 2 ? " (UTF-16)" : "");
        if (window.size() > overlap)
            window.erase(0, window.size() - overlap);
    }
    return found.empty() ? "" : path + ":" + found;
}

// Every regular file under `folder` (or the file itself) holding a seeded
// secret.
std::vector<std::string> FilesWithSecrets(std::string const& folder) {
    std::vector<std::string> found;
    std::error_code error;
    if (std::filesystem::is_regular_file(folder, error)) {
        if (std::string const hit = FindSecrets(folder); !hit.empty())
            found.push_back(hit);
        return found;
    }
    for (auto const& entry : std::filesystem::recursive_directory_iterator(folder, error))
        if (entry.is_regular_file())
            if (std::string const hit = FindSecrets(entry.path().string()); !hit.empty())
                found.push_back(hit);
    return found;
}

std::string Describe(std::vector<soak::HostileOutcome> const& outcomes) {
    std::string text;
    for (soak::HostileOutcome const& outcome : outcomes)
        text += "\n  " + outcome.name + ": " + (outcome.ended ? "ended" : "NOT ended") + " after " +
                std::to_string(outcome.seconds) + " s, " + std::to_string(outcome.sentBytes) +
                " bytes sent, " + std::to_string(outcome.answerBytes) + " answered" +
                (outcome.note.empty() ? "" : "; " + outcome.note);
    return text;
}

// 64 good clients and every hostile client at once; then no seeded
// password in any file of the daemon nor in its memory.
TEST(Soak, GoodClientsAreServedRightBesideHostileOnesAndNoSecretIsLeftInTheClear) {
    RoadExtras extras = SoakExtras();
    extras.cacheLevel = "Persistent";
    Road road(-1, TcpParms(), extras);
    std::string error;
    ASSERT_TRUE(road.Start(&error) && Listening(road, &error)) << error;
    soak::LoadCounts const warm = AskEach(road.Port());
    ASSERT_EQ(warm.ok, static_cast<long>(Passwords().size())) << warm.Describe();

    // Waves of hostile clients beside the load (the long form repeats them
    // while the load runs). Each gives up after three time limits: a
    // connection still open then was never cut.
    std::vector<soak::HostileOutcome> outcomes;
    auto const loadEnd =
        std::chrono::steady_clock::now() + std::chrono::seconds(g_scale.loadSeconds);
    std::thread waves([&] {
        do {
            soak::HostileClients hostile(road.Port(), g_scale.tcpTimeout);
            hostile.Start(g_scale.burst, Passwords()[1]);
            for (soak::HostileOutcome& outcome : hostile.Join())
                outcomes.push_back(std::move(outcome));
        } while (g_scale.longForm && std::chrono::steady_clock::now() +
                                             std::chrono::seconds(3 * g_scale.tcpTimeout + 10) <
                                         loadEnd);
    });
    soak::LoadCounts const load = RunLoad(road, g_scale.loadSeconds);
    waves.join();
    std::printf("[soak] load: %s\n[soak] hostile clients (%zu):%s\n", load.Describe().c_str(),
                outcomes.size(), Describe(outcomes).c_str());

    EXPECT_EQ(0, load.failed) << load.Describe();
    EXPECT_EQ(0, load.wrong) << load.Describe();
    EXPECT_GT(load.ok, 0);
    EXPECT_LE(load.longestSeconds, g_scale.tcpTimeout) << "a good client waited too long";
    for (soak::HostileOutcome const& outcome : outcomes) {
        EXPECT_TRUE(outcome.ended) << Describe({outcome});
        // Cut at the time limit at the latest (with a margin for a loaded machine).
        EXPECT_LE(outcome.seconds, g_scale.tcpTimeout + 10) << Describe({outcome});
    }
    size_t floods = 0;
    for (soak::HostileOutcome const& outcome : outcomes)
        if (outcome.name.find("100 MB") != std::string::npos) {
            ++floods;
            EXPECT_LT(outcome.sentBytes, 100u * 1024 * 1024) << "the flood was read to its end";
        }
    EXPECT_GT(floods, 0u);
    // The daemon still serves after all of it.
    EXPECT_EQ(static_cast<long>(Passwords().size()), AskEach(road.Port()).ok);

    // The daemon's memory image while it runs, then its files after a stop.
    soak::MemoryScan const memory = soak::ScanMemory(road.Pid(), Needles());
    ASSERT_TRUE(memory.read) << "the daemon's memory could not be read";
    std::printf("[soak] memory image: %zu bytes read, %zu reserved ranges left out\n",
                memory.scannedBytes, memory.skippedRanges);
    EXPECT_THAT(memory.found, testing::IsEmpty()) << "a seeded password in the daemon's memory";
    // Its core as a debugger writes it, deleted once searched.
    if (kSanitizedBuild) {
        std::printf(
            "[soak] core dump: not taken (a sanitized build: its core would map the "
            "sanitizer's shadow memory, terabytes)\n");
    } else {
        SystemTempFolder coreFolder;
        std::string const core = soak::WriteCore(road.Pid(), coreFolder.Path(), 600, &error);
        std::error_code ignored;
        uintmax_t const coreBytes = core.empty() ? 0 : std::filesystem::file_size(core, ignored);
        std::vector<std::string> const inCore =
            core.empty() ? std::vector<std::string>() : FilesWithSecrets(core);
        // What the daemon holds in the clear: a cached object's user name.
        std::string const userName = Passwords()[1].userName;
        bool const sawCache = !core.empty() && !FindSecrets(core, {userName}).empty();
        if (!core.empty())
            std::filesystem::remove(core, ignored);
        std::printf("[soak] core dump: %s\n",
                    core.empty()
                        ? error.c_str()
                        : (std::to_string(coreBytes) + " bytes searched, deleted").c_str());
        // `make soak` installs the debugger; a short run on a machine
        // without it only says so.
        if (g_scale.longForm || error.find("not installed") == std::string::npos) {
            EXPECT_FALSE(core.empty()) << error;
        }
        EXPECT_THAT(inCore, testing::IsEmpty()) << "a seeded password in the daemon's core";
        EXPECT_TRUE(core.empty() || sawCache) << "the core does not hold the cached " << userName;
    }
    EXPECT_EQ(0, road.Stop()) << road.Output();
    ASSERT_TRUE(std::filesystem::exists(road.CacheFile()));
    ASSERT_TRUE(std::filesystem::exists(road.ConfigurationCacheFile()));
    EXPECT_NE(std::string::npos,
              road.LogWithRotated("KWDTrace.log").find("Returning the password object"))
        << "no password served from the cache in the trace or its rotated pieces";
    for (char const* folder : {"logs", "cache", "conf", "local", "temp", "keyward.txt"})
        EXPECT_THAT(FilesWithSecrets(road.Folder().File(folder)), testing::IsEmpty()) << folder;
}

// The passwords in the cache keep being served while the Vault is away: first
// paused (its connections drop), then ended, then started again on the same
// port. A password that is not cached shows the outage to the daemon (one
// 289E) and, once the retry interval is over, that it reconnected.
TEST(Soak, CachedPasswordsAreServedThroughAVaultPausedThenKilledAndTheDaemonReconnects) {
    Road road(-1, TcpParms(), SoakExtras());
    std::string error;
    ASSERT_TRUE(road.Start(&error) && Listening(road, &error)) << error;
    std::vector<SeededPassword> const cached(Passwords().begin(), Passwords().end() - 2);
    SeededPassword const& duringOutage = Passwords()[Passwords().size() - 2];
    SeededPassword const& afterReturn = Passwords().back();
    for (SeededPassword const& password : cached)
        ASSERT_EQ(1, soak::AskOnce(road.Port(), password).ok) << password.object;

    soak::GoodClients clients(road.Port(), cached);
    clients.Start(g_scale.clients);
    auto const start = std::chrono::steady_clock::now();
    auto const at = [&](int sixths) {
        std::this_thread::sleep_until(start +
                                      std::chrono::seconds(g_scale.loadSeconds) * sixths / 6);
    };
    at(1);
    ASSERT_TRUE(road.Vault().Pause());
    soak::LoadCounts const paused = soak::AskOnce(road.Port(), duringOutage);
    EXPECT_EQ(1, paused.failed) << "not cached, and the Vault is away";
    auto const outageSeen = std::chrono::steady_clock::now();
    at(2);
    EXPECT_EQ(0, road.Vault().Stop());
    EXPECT_EQ(1, soak::AskOnce(road.Port(), duringOutage).failed);
    at(4);
    ASSERT_TRUE(road.Vault().Start(&error)) << error;
    at(6);
    soak::LoadCounts const load = clients.Stop();
    std::printf("[soak] load through the outage: %s\n", load.Describe().c_str());
    EXPECT_EQ(0, load.failed) << load.Describe();
    EXPECT_EQ(0, load.wrong) << load.Describe();
    EXPECT_GT(load.ok, 0);
    std::string const console = road.Log("KWDConsole.log");
    EXPECT_EQ(1u, Count(console, "289E Connection to the Vault has failed")) << console;

    // The daemon keeps away from the Vault for at least a minute after the
    // failure; then the next read reaches the returned Vault.
    std::this_thread::sleep_until(outageSeen + std::chrono::seconds(62));
    soak::LoadCounts reconnected;
    for (int attempt = 0; attempt < 12 && reconnected.ok == 0; ++attempt) {
        reconnected = soak::AskOnce(road.Port(), afterReturn);
        if (reconnected.ok == 0)
            std::this_thread::sleep_for(std::chrono::seconds(5));
    }
    EXPECT_EQ(1, reconnected.ok) << reconnected.Describe() << "\n" << road.Log("KWDConsole.log");
    EXPECT_EQ(1u, Count(road.Log("KWDConsole.log"), "289E Connection to the Vault has failed"));
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

// The writes a SIGKILL may interrupt, and how the daemon is brought to each.
struct WriteUnderKill {
    char const* name;
    int vaultAccessInterval;  // 0: every request reads the Vault and saves the cache
    bool persistentCache;
    bool expiredProviderPassword;  // the logon changes Prov1's password
    bool killDuringRequests;       // else during the start-up
    bool newParametersEachRound;   // the Vault's main parameter file changes
};

WriteUnderKill const kWrites[] = {
    {"PersistentCacheSave", 0, true, false, true, false},
    {"ConfigurationFileRewrite", -1, false, false, false, true},
    {"CredentialFilePasswordChange", -1, false, true, false, false},
};

// Test names and failure reports name the write.
void PrintTo(WriteUnderKill const& write, std::ostream* out) {
    *out << write.name;
}

class SoakKill : public testing::TestWithParam<WriteUnderKill> {};

// Replaces `from` by `to` in the text of `path`.
void Rewrite(std::string const& path, std::string const& from, std::string const& to) {
    std::string text = SystemTempFolder::Read(path);
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string ReadIfThere(std::string const& path) {
    return std::filesystem::exists(path) ? SystemTempFolder::Read(path) : std::string();
}

size_t CorruptedCopies(std::string const& folder) {
    size_t count = 0;
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(folder, error))
        count += entry.path().filename().string().find(".corrupted.") != std::string::npos;
    return count;
}

// Each round kills the daemon at a random moment of the write and then
// checks that every file is the old one or the new one and that the next
// start loads them and serves.
TEST_P(SoakKill, EveryFileIsOldOrNewAndTheNextStartServes) {
    WriteUnderKill const& write = GetParam();
    RoadExtras extras = SoakExtras();
    if (write.persistentCache)
        extras.cacheLevel = "Persistent";
    if (write.expiredProviderPassword) {
        extras.prov1Keys = "Expired = Yes\n";
        // The daemon changes its password only once the Vault says the
        // current one has reached every replica.
        extras.replicated = "1";
    }
    Road road(write.vaultAccessInterval, TcpParms(), extras);
    std::string error;
    ASSERT_TRUE(road.Start(&error) && Listening(road, &error)) << error;
    soak::LoadCounts const first = AskEach(road.Port());
    ASSERT_EQ(static_cast<long>(Passwords().size()), first.ok) << first.Describe();
    road.Kill();
    // The kills during the start-up fall in the time the last start took.
    int startMs = 0;
    auto const timeStart = [&] {
        auto const launched = std::chrono::steady_clock::now();
        bool const up = road.StartDaemon(&error) && Listening(road, &error);
        startMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - launched)
                                       .count());
        return up;
    };
    ASSERT_TRUE(timeStart()) << error;
    road.Kill();

    std::mt19937 random(static_cast<unsigned>(std::random_device()()));
    std::string const vaultParms = road.Vault().Folder() + "/" + TestVault::kMainParmsFile;
    std::string const localParms = road.Folder().File("local/main_keyward.conf");
    std::string const cred = road.Folder().File("conf/prov1.cred");
    std::string const cacheFolder = road.Folder().File("cache");
    // How the kills fell: after the start-up had ended, and with the file
    // under write already the new one (else the old one stood).
    int hitsAfterStart = 0;
    int newFiles = 0;
    long failedAcross = 0;  // requests of the clients asking across a kill that failed
    for (int round = 1; round <= g_scale.kills; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string newParms;
        if (write.newParametersEachRound || write.expiredProviderPassword) {
            // The Vault reads its seed and files when it starts.
            road.Vault().Stop();
            if (write.newParametersEachRound) {
                std::string text = SystemTempFolder::Read(vaultParms);
                text = text.substr(0, text.find("# round ")) + "# round " + std::to_string(round) +
                       "\n";
                road.Vault().AddFile(TestVault::kMainParmsFile, text);
                newParms = text;
            }
            if (write.expiredProviderPassword)
                Rewrite(road.Vault().StatePath(), "Expired = No", "Expired = Yes");
            ASSERT_TRUE(road.Vault().Start(&error)) << error;
        }
        std::string const oldParms = ReadIfThere(localParms);
        std::string const oldCred = ReadIfThere(cred);
        std::string const oldCache = ReadIfThere(road.CacheFile());

        std::uniform_int_distribution<int> moment(0, write.killDuringRequests ? 1500 : startMs);
        // Clients asking across the kill wait for the next start (the library
        // asks again for a refused or dropped connection) and are stopped
        // once it serves.
        std::optional<soak::GoodClients> clients;
        if (write.killDuringRequests) {
            ASSERT_TRUE(timeStart()) << error;
            clients.emplace(road.Port(), Passwords());
            clients->Start(8);
            std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
            road.Kill();
        } else {
            road.LaunchDaemon();
            std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
            hitsAfterStart += Count(road.ConsoleSinceLaunch(), "035I") > 0;
            road.Kill();
        }

        std::string const nowParms = ReadIfThere(localParms);
        EXPECT_TRUE(nowParms == oldParms || (!newParms.empty() && nowParms == newParms))
            << "the local parameter file is neither the old one nor the new one:\n"
            << nowParms;
        EXPECT_FALSE(ReadIfThere(cred).empty()) << "the credential file is gone";
        bool const credChanged = ReadIfThere(cred) != oldCred;
        if (write.persistentCache)
            newFiles += ReadIfThere(road.CacheFile()) != oldCache;
        else if (write.expiredProviderPassword)
            newFiles += credChanged;
        else
            newFiles += nowParms != oldParms;

        // The next start loads what the killed one left and serves, the
        // clients that asked across the kill too, never a wrong answer.
        ASSERT_TRUE(timeStart()) << error << (credChanged ? " (changed file)" : "");
        if (clients) {
            soak::LoadCounts const across = clients->Stop();
            EXPECT_EQ(0, across.wrong) << across.Describe();
            failedAcross += across.failed;
        }
        soak::LoadCounts const served = AskEach(road.Port());
        EXPECT_EQ(static_cast<long>(Passwords().size()), served.ok)
            << served.Describe() << "\nconsole:\n"
            << road.ConsoleSinceLaunch() << "\noutput:\n"
            << road.Output();
        std::string const console = road.ConsoleSinceLaunch();
        EXPECT_THAT(console, testing::Not(testing::HasSubstr("225E"))) << "a file did not load";
        EXPECT_THAT(console, testing::Not(testing::HasSubstr("doesn't exist")))
            << "a cache file was lost";
        EXPECT_EQ(0u, CorruptedCopies(cacheFolder));
        road.Kill();
        if (testing::Test::HasFailure())
            break;
    }
    std::printf(
        "[soak] %s: %d kills%s; the file was the new one after %d of them, the old one "
        "after the others\n",
        write.name, g_scale.kills,
        write.killDuringRequests
            ? (" during requests (" + std::to_string(failedAcross) +
               " requests asked across them failed)")
                  .c_str()
            : (", " + std::to_string(hitsAfterStart) + " after the start-up had ended").c_str(),
        newFiles);
    // Over many rounds some kill must come after the write: one that never
    // takes place is not tested by killing the daemon (a few rounds may all
    // fall before it).
    if (g_scale.kills >= 50) {
        EXPECT_GT(newFiles, 0) << "no round left the new file: the write never took place";
    }
}

INSTANTIATE_TEST_SUITE_P(Soak, SoakKill, testing::ValuesIn(kWrites),
                         [](auto const& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--long") == 0) {
            g_scale.longForm = true;
            g_scale.loadSeconds = 600;
            g_scale.kills = 200;
            g_scale.tcpTimeout = 30;
        }
    // --kills=N after --long: fewer kills per write, for a run of limited time.
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--kills=", 8) == 0)
            g_scale.kills = std::max(1, std::atoi(argv[i] + 8));
    // The caller lock files of this program's requests, which the daemons it
    // starts look for, in a folder of its own: they are named by the
    // connection's local port, which the clients of other programs on this
    // machine, talking to other daemons, may use at the same time.
    SystemTempFolder locks;
    ::setenv("ZEL_TEMP_FOLDER", locks.Path().c_str(), 1);
    // The daemons run as this program's user: its clients send to them.
    if (::geteuid() != 0)
        ::setenv("ZEL_PROVIDER_UID", std::to_string(::geteuid()).c_str(), 0);
    // The burst and the clients need more descriptors than the usual soft limit.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    return RUN_ALL_TESTS();
}
