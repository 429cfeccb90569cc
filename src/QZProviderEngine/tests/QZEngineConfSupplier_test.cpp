// The engine supplier's values: what a start-up read takes, what a run-time
// reload may change (and the warnings for what it may not), the listing,
// and readers that never see a value half reloaded.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsDescriptor.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStreamFile.h"
#include "QZProviderEngine/QZEngineConfLoader.h"
#include "QZProviderEngine/QZEngineConfSupplier.h"
#include "QZProviderEngine/tests/ConfTestKit.h"

namespace {

using conftest::MainFile;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Opens the constructor to the tests, so that a test can own a supplier that still holds its
// initial values instead of sharing the one GetInstance returns.
class FreshSupplier : public QZEngineConfSupplier {
public:
    FreshSupplier() = default;
};

// Each test turns text into parameters in three steps: Stream writes the text to a file and parses
// it against root, Read hands the result to supplier as a start-up or a run-time read, and the
// assertions then ask supplier or look at what daemon recorded.
class EngineSupplier : public conftest::DaemonFixture {
protected:
    void SetUp() override {
        DaemonFixture::SetUp();
        SectionDescriptorMap sections;
        QZEngineConfLoader().DescribeParameters(false, sections);
        // The sections come from the engine's own loader, so the streams are checked against the
        // real ranges and defaults. The map is gone after SetUp, and root is what the streams use
        // from then on.
        for (auto const& [name, section] : sections)
            root.AddSectionDescriptor(section);
    }
    // A validated stream of the text.
    std::unique_ptr<CQZGParmsStreamFile> Stream(std::string const& text) {
        // The counter gives every stream its own file, parms1, parms2 and so on, so two streams
        // held at the same time do not overwrite each other's text.
        std::string const path = Path("parms" + std::to_string(++files));
        Write(path, text);
        auto stream = std::make_unique<CQZGParmsStreamFile>(
            "MainEngineParmsFile", path.c_str(), "=", ",;", "#", "[", "]", "", "", false, false);
        // The descriptor goes in first, because CheckValid measures the loaded text against it.
        stream->SetDescriptor(&root);
        stream->Load();
        stream->CheckValid();
        return stream;
    }
    bool Read(std::string const& text, bool startUp) {
        // The stream is a temporary that dies at the end of this statement, so whatever the
        // supplier keeps from it has to be a copy.
        return supplier.ReadParameters(Stream(text).get(), startUp);
    }
    StringList Listing() {
        StringList lines;
        supplier.PrintParameters(lines);
        return lines;
    }

    // Streams are given the address of root, so it is a member and outlives every stream that a
    // test holds.
    CQZGParmsDescriptor root{"Root", "Root", 0};
    FreshSupplier supplier;
    int files = 0;
};

// A number not yet read is listed as -1, an empty list as nothing after the equals sign and an
// empty text as a pair of quotes.
TEST_F(EngineSupplier, ListingBeforeAnyReadShowsTheInitialValues) {
    StringList const lines = Listing();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.front() == Stringic("General Parameters: "));
    // These lines may stand anywhere in the listing. Only the first and the last line are pinned
    // to their place, by the checks before and after the loop.
    for (char const* line :
         {"[Main]", "MaxConcurrentRequests=-1", "OldLogsRetention=0",
          "ProviderHostNames=", "[Cache]", "CacheLevel=None", "CacheFile=\"\"", "[Debug]",
          "KeywardDebugLevels=", "[TCP]", "Port=-1", "MaxProviderLogonsToTheVaultPerMinute=250"})
        EXPECT_THAT(lines, Contains(Stringic(line))) << line;
    EXPECT_TRUE(lines.back() == Stringic("Port=-1"));
}

TEST_F(EngineSupplier, StartUpTakesEveryValueAsRead) {
    // The arguments of MainFile add lines to the Main, Cache and TCP sections in that order. Its
    // text ends inside TCP, so a new section can simply be appended.
    ASSERT_TRUE(Read(MainFile("MaxConcurrentRequests=12\nOldLogsRetention=0\n"
                              "LogRetentionOnTimeIntervalMinutes=60\nDisableExceptionHandling=No\n",
                              "CacheRefreshInterval=0\n", "TcpTimeout=9\n") +
                         "[Debug]\nKeywardDebugLevels=1,2\nCacheDebugLevels=2\n",
                     true));
    EXPECT_EQ(supplier.Number("MaxConcurrentRequests"), 12);
    EXPECT_EQ(supplier.Number("OldLogsRetention"), 0);
    EXPECT_EQ(supplier.GetLogRetentionParms().m_nRecyclePeriodMinutes, 60u);
    // A yes or no parameter is read through Number as well, and No comes back as 0.
    EXPECT_FALSE(supplier.Number("DisableExceptionHandling"));
    EXPECT_EQ(supplier.Number("CacheLevel"), QZEngineConfSupplier::CACHE_LEVEL_MEMORY_CODE);
    EXPECT_EQ(supplier.Number("CacheRefreshInterval"), 0);
    EXPECT_EQ(supplier.Number("TcpTimeout"), 9);
    EXPECT_THAT(supplier.Values("KeywardDebugLevels"), ElementsAre(Stringic("1"), Stringic("2")));
    EXPECT_THAT(supplier.Values("CacheDebugLevels"), ElementsAre(Stringic("2")));
    // The text does not give this key, so the list holds its default of a single 0.
    EXPECT_THAT(supplier.Values("ProtocolDebugLevels"), ElementsAre(Stringic("0")));
    EXPECT_EQ(daemon.debugLevelsApplied, 0);  // the daemon applies them itself at start-up
    EXPECT_EQ(daemon.logRetentionApplied, 0);
}

// One reload: first is read as at start-up, then second as at run time. The field result is what
// the second read returns, logged is a line it must write exactly once, and check looks at the
// values afterwards.
struct ReloadCase {
    char const* name;
    std::string first;
    std::string second;
    bool recyclingJob;
    bool result;
    char const* logged;  // or null: nothing logged but the flushes of others
    std::function<void(QZEngineConfSupplier const&)> check;
};

TEST_F(EngineSupplier, RunTimeReloadFollowsEachKeysRule) {
    // Both calls of MainFile give the same text, so the position found in one copy is valid in the
    // other. The six letters of Memory are replaced by None.
    std::string const none = MainFile().replace(MainFile().find("Memory"), 6, "None");
    // The daemon runs the log recycling job when OldLogsRetention (30 by
    // default) was above 0 at start-up.
    constexpr bool JOB = true;
    constexpr bool NO_JOB = false;
    // A warning and a false result are separate things. A changed MaxConcurrentRequests or
    // BacklogSize is warned about and the read still returns true, while a changed CacheLevel,
    // Port or DisableExceptionHandling makes it return false. An OldAuditLogsRetention that
    // started at 1 stays 1 without any line.
    ReloadCase const cases[] = {
        {"pool size stays", MainFile(), MainFile("MaxConcurrentRequests=50\n"), JOB, true,
         "102W Parameter change while Provider is up is not supported. Parameter: "
         "[MaxConcurrentRequests]",
         [](auto const& s) { EXPECT_EQ(s.Number("MaxConcurrentRequests"), 40); }},
        {"cache level stays, later sections still read", MainFile(), none + "TcpTimeout=45\n", JOB,
         false,
         "102W Parameter change while Provider is up is not supported. Parameter: [CacheLevel]",
         [](auto const& s) {
             EXPECT_EQ(s.Number("CacheLevel"), QZEngineConfSupplier::CACHE_LEVEL_MEMORY_CODE);
             // TcpTimeout comes after the refused cache level in the text and is still taken, so a
             // refused key lowers the result but does not end the read.
             EXPECT_EQ(s.Number("TcpTimeout"), 45);
         }},
        {"port stays", MainFile(), MainFile().replace(MainFile().find("18923"), 5, "18924"), JOB,
         false, "102W Parameter change while Provider is up is not supported. Parameter: [Port]",
         [](auto const& s) { EXPECT_EQ(s.Number("Port"), 18923); }},
        {"exception handling stays", MainFile(), MainFile("DisableExceptionHandling=No\n"), JOB,
         false,
         "102W Parameter change while Provider is up is not supported. Parameter: "
         "[DisableExceptionHandling]",
         [](auto const& s) { EXPECT_TRUE(s.Number("DisableExceptionHandling")); }},
        {"cache file case only", MainFile("", "CacheFile=/var/Cache.dat\n"),
         MainFile("", "CacheFile=/VAR/cache.DAT\n"), JOB, true, nullptr,
         [](auto const& s) { EXPECT_STREQ(s.Text("CacheFile").Cstr(), "/var/Cache.dat"); }},
        {"cache folder case only", MainFile(),
         MainFile().replace(MainFile().find("/var/cache/kw"), 13, "/VAR/CACHE/KW"), JOB, true,
         nullptr,
         [](auto const& s) {
             // Paths that differ only in the case of their letters count as unchanged: nothing is
             // logged and the spelling from start-up stays.
             EXPECT_STREQ(s.Text("ProviderCacheFolder").Cstr(), "/var/cache/kw");
         }},
        {"backlog stays", MainFile("BacklogSize=50\n"), MainFile("BacklogSize=60\n"), JOB, true,
         "102W Parameter change while Provider is up is not supported. Parameter: [BacklogSize]",
         [](auto const& s) { EXPECT_EQ(s.Number("BacklogSize"), 50); }},
        {"intervals taken", MainFile(),
         MainFile("ShutdownTimeoutSec=5\n", "CacheRefreshInterval=7\nVaultAccessInterval=0\n"), JOB,
         true, nullptr,
         [](auto const& s) {
             EXPECT_EQ(s.Number("ShutdownTimeoutSec"), 5);
             EXPECT_EQ(s.Number("CacheRefreshInterval"), 7);
             // Zero is a value of its own here and replaces the earlier interval like any other
             // number.
             EXPECT_EQ(s.Number("VaultAccessInterval"), 0);
         }},
        {"old logs cleaning cannot stop", MainFile(), MainFile("OldLogsRetention=0\n"), true, false,
         "116W Cannot stop old logs cleaning while running. Current old logs retention remains: "
         "[30]",
         [](auto const& s) { EXPECT_EQ(s.Number("OldLogsRetention"), 30); }},
        {"old logs retention changes", MainFile(), MainFile("OldLogsRetention=7\n"), JOB, true,
         nullptr, [](auto const& s) { EXPECT_EQ(s.Number("OldLogsRetention"), 7); }},
        {"old audit logs retention changes", MainFile(), MainFile("OldAuditLogsRetention=30\n"),
         JOB, true, nullptr,
         [](auto const& s) { EXPECT_EQ(s.Number("OldAuditLogsRetention"), 30); }},
        {"old audit logs retention of 1 stays", MainFile("OldAuditLogsRetention=1\n"),
         MainFile("OldAuditLogsRetention=30\n"), JOB, true, nullptr,
         [](auto const& s) { EXPECT_EQ(s.Number("OldAuditLogsRetention"), 1); }},
        {"old logs cleaning cannot start",
         MainFile("OldLogsRetention=0\nOldAuditLogsRetention=0\n"),
         MainFile("OldLogsRetention=10\nOldAuditLogsRetention=0\n"), NO_JOB, false,
         "117W Cannot start old logs cleaning while running",
         [](auto const& s) { EXPECT_EQ(s.Number("OldLogsRetention"), 0); }},
    };
    // All cases share one supplier. That works because the start-up read takes every value as
    // given, so a value left by one case does not reach the next.
    for (ReloadCase const& c : cases) {
        SCOPED_TRACE(c.name);
        // This must be set before the reads, since the rules for OldLogsRetention depend on
        // whether the job runs: with it, a change to 0 gives 116W, and without it, a change from 0
        // to 10 gives 117W.
        daemon.recyclingJob = c.recyclingJob;
        ASSERT_TRUE(Read(c.first, true));
        // Drops what the start-up read logged, so the counts below belong to the reload alone.
        daemon.Clear();
        EXPECT_EQ(Read(c.second, false), c.result);
        if (c.logged != nullptr) {
            EXPECT_EQ(daemon.Count(c.logged), 1);
        } else {
            // The message after the check is built only when the check fails, that is when lines
            // has an entry, so front is not called on an empty list.
            EXPECT_TRUE(daemon.lines.empty()) << daemon.lines.front();
        }
        c.check(supplier);
    }
}

// Counts how often the supplier pushes settings to the daemon. The counters are not cleared
// between the reads, so each expected number is a running total.
TEST_F(EngineSupplier, RetentionAndDebugLevelsAreAppliedToTheRunningDaemon) {
    daemon.recyclingJob = true;
    ASSERT_TRUE(Read(MainFile() + "[Debug]\nKeywardDebugLevels=1,2\n", true));
    ASSERT_TRUE(
        Read(MainFile("LogRetentionOnSizeMB=40\n") + "[Debug]\nKeywardDebugLevels=2,1\n", false));
    EXPECT_EQ(supplier.GetLogRetentionParms().m_nSizeLimitMB, 40u);
    EXPECT_EQ(daemon.logRetentionApplied, 1);
    // The levels keep the order of the text, 2 before 1, and are not sorted.
    EXPECT_THAT(supplier.Values("KeywardDebugLevels"), ElementsAre(Stringic("2"), Stringic("1")));
    ASSERT_TRUE(
        Read(MainFile("LogRetentionOnSizeMB=40\n") + "[Debug]\nKeywardDebugLevels=2,1\n", false));
    // The second reload carries the same 40 MB, so the retention is not applied again and the
    // count stays at 1. Debug levels are applied on each reload, changed or not.
    EXPECT_EQ(daemon.logRetentionApplied, 1);
    EXPECT_EQ(daemon.debugLevelsApplied, 2);  // after every run-time read
}

// The exceptions level is 1. It is appended only when the list lacks it: 3,1 stays as it is, and 2
// becomes 2,1.
TEST_F(EngineSupplier, InitialTraceLevelsAndTheExceptionsLevel) {
    supplier.SetValues("KeywardDebugLevels", {"3", "1"});
    EXPECT_THAT(supplier.Values("KeywardDebugLevels"), ElementsAre(Stringic("3"), Stringic("1")));
    supplier.AddExceptionsDebugLevel();
    EXPECT_EQ(supplier.Values("KeywardDebugLevels").size(), 2u);
    supplier.SetValues("KeywardDebugLevels", {"2"});
    supplier.AddExceptionsDebugLevel();
    EXPECT_THAT(supplier.Values("KeywardDebugLevels"), ElementsAre(Stringic("2"), Stringic("1")));
}

// Of the four names given, hostA loses its blanks, HOSTA is the same name in another case, the
// blank one is dropped and b stays. That leaves two, in sorted order and not in the order of the
// text, so b comes first.
TEST_F(EngineSupplier, HostNamesAreTrimmedUniqueAndNeverDropped) {
    daemon.recyclingJob = true;
    ASSERT_TRUE(Read(MainFile("ProviderHostNames=\" hostA \", HOSTA, \"   \", b\n"), true));
    StringList const hosts = supplier.Values("ProviderHostNames");
    ASSERT_EQ(hosts.size(), 2u);
    EXPECT_STREQ(hosts.begin()->Cstr(), "b");
    EXPECT_THAT(Listing(), Contains(Stringic("ProviderHostNames=b,hostA")));
    ASSERT_TRUE(Read(MainFile("ProviderHostNames=c\n"), false));
    // The reload names only c, which joins b and hostA. A host missing from the new text is kept.
    EXPECT_EQ(supplier.Values("ProviderHostNames").size(), 3u);
}

TEST_F(EngineSupplier, OnlyTheThreeCacheLevelsAreKnown) {
    // A description that lets any text through, as a stream the loader did
    // not validate would carry it.
    CQZGParmsDescriptor loose("Root", "Root", 0);
    auto* const cache = new CQZGParmsDescriptor("Cache", "Cache", 1);
    cache->AddStringParm("CacheLevel", false);
    loose.AddSectionDescriptor(cache);
    struct {
        char const* text;
        // A code of 0 marks a text the supplier must refuse. The two spellings of memory share
        // code 2, because the comparison ignores case.
        int code;
    } const cases[] = {{"memory", 2}, {"MEMORY", 2}, {"None", 1}, {"PERSISTENT", 3}, {"Disk", 0}};
    for (auto const& c : cases) {
        std::string const path = Path(std::string("level-") + c.text);
        Write(path, std::string("[Cache]\nCacheLevel=") + c.text + "\n");
        CQZGParmsStreamFile stream("MainEngineParmsFile", path.c_str(), "=", ",;", "#", "[", "]",
                                   "", "", false, false);
        stream.SetDescriptor(&loose);
        stream.Load();
        stream.CheckValid();
        if (c.code != 0) {
            supplier.ReadParameters(&stream, true);
            EXPECT_EQ(supplier.Number("CacheLevel"), c.code) << c.text;
            continue;
        }
        try {
            supplier.ReadParameters(&stream, true);
            // Reached only when the read above did not throw. It records the failure and lets the
            // loop go on.
            ADD_FAILURE() << "no failure";
        } catch (CQZGException const& e) {
            EXPECT_THAT(e.GetMessage(),
                        HasSubstr("001E keyward internal error (Error: The cache level in the parm "
                                  "file is not legal, Diagnostic Info: 3)"));
            EXPECT_EQ(e.GetExceptionName(), QZEngineException::kInitializationError);
        }
    }
}

// A reload replaces lists, the host set and texts while other threads read
// them: every reader gets one whole list, never a mix or a freed one.
TEST_F(EngineSupplier, ReadersNeverSeeAListHalfReloaded) {
    // Both streams are parsed once and then read again and again, so the loop below spends its
    // time replacing values and not parsing files.
    auto const first = Stream(MainFile() + "[Debug]\nKeywardDebugLevels=1,2\n");
    auto const second = Stream(MainFile("ProviderHostNames=h1,h2\n", "CacheFile=/c/x\n") +
                               "[Debug]\nKeywardDebugLevels=2,1,3\n");
    ASSERT_TRUE(supplier.ReadParameters(first.get(), true));
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    // Between here and the joins no check may leave the test early: destroying a thread that was
    // not joined ends the whole process.
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&]() {
            while (!stop) {
                StringList const levels = supplier.Values("KeywardDebugLevels");
                MuscleString joined;
                for (Stringic const& level : levels)
                    joined += level;
                // The two texts give 1,2 and 2,1,3, so a whole list joins to 12 or 213. Anything
                // else, such as 11 or 22, is a mix of both. The two reads below drop their
                // results, as they only have to run while the values are being replaced.
                if (!(joined == MuscleString("12") || joined == MuscleString("213")))
                    ++torn;
                (void)supplier.Values("ProviderHostNames");
                (void)supplier.Text("CacheFile");
            }
        });
    // Starts with the second stream, so even the first reload changes the list, and every later
    // one changes it back or forth.
    for (int i = 0; i < 300; ++i)
        supplier.ReadParameters((i % 2 == 0 ? second : first).get(), false);
    // The readers loop until they see this, so it has to come before the joins.
    stop = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(torn, 0);
}

}  // namespace
