// The refresh's steps that need no Vault, over a real cache: duplicate
// records (the newest kept, connections moved to it), the grouping of the
// Vault's passwords by the connections' queries, the verdict on one
// connection by what the application's user may use, the manager's cache
// check, and the background job's grid of waits.

#include "Keyward/KWDRefreshCacheManager.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "Keyward/CKWDOMObjectApp.h"
#include "Keyward/CKWDOMObjectAppPassConnection.h"
#include "Keyward/CKWDOMObjectPass.h"
#include "Keyward/KWDBackgroundRefreshJob.h"
#include "Keyward/tests/ConnectionKit.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGTimeStamp.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/SQZGI18NGlobal.h"
#include "QZCache/CQZCache.h"
#include "QZCache/CQZCacheExceptions.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/tests/EngineLogCapture.h"
#include "VaultAnswerKit.h"

namespace {

using Manager = CKWDRefreshCacheManager;

// Gives each test its own cache, manager and log capture. App, Pass and Link fill the cache and
// return record keys; a test runs one step of the manager, then asks by key what became of the
// records. Keys are held instead of objects because the steps change and remove the cached records
// themselves.
class RefreshSteps : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        SQZGI18NGlobal settings;
        settings.m_strCodepageName = "UTF-8";
        CQZGI18NString::Init(settings);
    }
    long long App(char const* name, std::int64_t updated = 0) {
        CKWDOMObjectApp app(&m_cache, "", name, "", CKWDOMObjectApp::AUTH_APP_ID, "", false, false);
        app.SetLastUpdate(updated);
        return Add(app);
    }
    // The folder is always Root, so two passwords are duplicates when Safe and name agree apart
    // from case. Records made without a time share the update time 0.
    long long Pass(char const* safe, char const* name, char const* password = "pw",
                   std::int64_t updated = 0) {
        CKWDOMObjectPass pass(&m_cache, safe, "Root", name, destructablestring(password), 0,
                              QZOMStringMap{});
        pass.SetLastUpdate(updated);
        return Add(pass);
    }
    // Format 2 makes the query's values regular expressions; the default 1 compares them as plain
    // text.
    long long Link(long long app, long long pass, char const* query, int format = 1) {
        CKWDOMObjectAppPassConnection link = ConnectionOf(&m_cache, app, pass, query, format);
        return Add(link);
    }
    // A record under a new key, also beside one of the same identifier (as a
    // cache file can hold them).
    long long Add(CQZOMObjectBase& object) {
        // The key is read after AddObject, as the record gets it by being added.
        m_cache.AddObject(object, false);
        return object.GetKey();
    }
    // A missing record is reported by an exception, which counts as "not cached" just as a null
    // result does. Other exceptions pass through and fail the test.
    bool Cached(long long key) {
        try {
            return m_cache.RetrieveObject(key, false) != nullptr;
        } catch (CacheObjectDoesntExistException const&) {
            return false;
        }
    }
    // Reads the stored record, so a check does not depend on the link object the test handed to
    // the manager.
    std::unique_ptr<CKWDOMObjectAppPassConnection> Connection(long long key) {
        return CKWDOMObjectAppPassConnection::GetFromCache(&m_cache, key);
    }
    // Counts over the whole test so far. A test that loops over cases must compare with an earlier
    // count or expect the sum of its cases.
    size_t Lines(char const* text) const { return m_capture.With(text).size(); }

    // Declared before the cache and the manager, so it is built first and destroyed last.
    EngineLogCapture m_capture;
    CQZCache m_cache{nullptr};
    Manager m_manager;
};

TEST_F(RefreshSteps, AnEmptyCacheRemovesNothing) {
    // Starts at -1 so that the 0 below shows the call wrote the count.
    int removed = -1;
    EXPECT_TRUE(m_manager.RemoveDuplicateRecords(m_cache, removed));
    EXPECT_EQ(0, removed);
    EXPECT_EQ(1u, Lines("319I A total of 0 records were deleted from the cache"));
    EXPECT_EQ(0u, Lines("317I"));
}

TEST_F(RefreshSteps, OfDuplicatesTheNewestStaysAndTakesTheConnectionsOfTheOthers) {
    long long const oldApp = App("App1", 10);
    // Differs from App1 in case alone, which makes the two duplicates; update time 20 beats 10, so
    // this one stays.
    long long const newApp = App("APP1", 20);
    long long const other = App("App2", 5);
    long long const oldPass = Pass("S1", "o1", "old", 30);
    long long const newPass = Pass("s1", "O1", "new", 40);
    // The old copies' connections: one the kept records have already, one
    // they do not.
    long long const repeated = Link(oldApp, oldPass, "Safe=S1;Folder=Root;Object=o1");
    // Once old keys are replaced by new ones, the link above reads (newApp, newPass, same query),
    // which is this link again. It is therefore dropped instead of moved.
    long long const kept = Link(newApp, newPass, "Safe=S1;Folder=Root;Object=o1");
    // With oldPass replaced by newPass this link has no twin: the two below share its application
    // and password, but their query names x and not o1. It is kept and repointed.
    long long const moved = Link(other, oldPass, "Safe=S1;Folder=Root;Object=o1");
    // Two connections that differ only in the case of their query.
    long long const first = Link(other, newPass, "Safe=S1;Folder=Root;Object=x");
    // Same application, password and format as the link above, so the case of the query is the
    // sole difference and the earlier link stays.
    long long const second = Link(other, newPass, "Safe=s1;Folder=ROOT;Object=X");

    int removed = 0;
    EXPECT_TRUE(m_manager.RemoveDuplicateRecords(m_cache, removed));
    EXPECT_EQ(4, removed);  // old app, old password, the repeated link, the case twin
    EXPECT_FALSE(Cached(oldApp));
    EXPECT_FALSE(Cached(oldPass));
    EXPECT_TRUE(Cached(newApp));
    EXPECT_TRUE(Cached(newPass));
    // The survivor keeps its own content; nothing of the older record is merged into it.
    EXPECT_EQ("new",
              std::string(CKWDOMObjectPass::GetFromCache(&m_cache, newPass)->GetPassword().Cstr()));
    EXPECT_FALSE(Cached(repeated));
    EXPECT_TRUE(Cached(kept));
    ASSERT_TRUE(Cached(moved));
    EXPECT_EQ(other, Connection(moved)->GetAppKey());
    EXPECT_EQ(newPass, Connection(moved)->GetPassKey());
    EXPECT_TRUE(Cached(first));
    EXPECT_FALSE(Cached(second));
    // The line names the record that goes, in its own spelling, not the one that stays.
    EXPECT_EQ(1u, Lines("317I Removing duplicate application record: [App1]"));
    EXPECT_EQ(1u, Lines("317I Removing duplicate password record: [safe=S1,folder=Root,name=o1]"));
    EXPECT_EQ(1u, Lines("317I Removing duplicate connection record: ["));
    // The repeated link is reported with the keys it had before any move. That leaves the single
    // 317I connection line above for the case twin.
    EXPECT_EQ(1u, Lines(("318I Removing superfluous connection. AppKey: [" +
                         std::to_string(oldApp) + "], PassKey: [" + std::to_string(oldPass) + "]")
                            .c_str()));
    EXPECT_EQ(1u, Lines("319I A total of 4 records were deleted from the cache"));
}

TEST_F(RefreshSteps, EqualUpdateTimesKeepTheLaterRecord) {
    long long const a = Pass("S1", "o1", "a", 7);
    long long const b = Pass("S1", "o1", "b", 7);
    // With all three times at 7, a later record replaces the one held so far, so c outlasts a and
    // b although its name differs in case.
    long long const c = Pass("S1", "O1", "c", 7);
    int removed = 0;
    EXPECT_TRUE(m_manager.RemoveDuplicateRecords(m_cache, removed));
    EXPECT_EQ(2, removed);
    EXPECT_FALSE(Cached(a));
    EXPECT_FALSE(Cached(b));
    EXPECT_TRUE(Cached(c));
}

TEST_F(RefreshSteps, ThePasswordsOfTheVaultAreGroupedByTheConnectionsQueries) {
    struct Case {
        char const* what;
        std::vector<std::pair<char const*, int>> queries;        // query, format
        std::vector<std::pair<char const*, char const*>> files;  // Safe, name
        // The key holds the query's fields in the order Folder, Object, Safe, with the format
        // appended: Safe=S1;Folder=Root;Object=o1 in format 1 gives
        // Folder=Root;Object=o1;Safe=S1;QF=1. The size is the number of passwords in that group. A
        // query without a match makes no group, as the format 0 case shows with "o.".
        std::vector<std::pair<char const*, size_t>> groups;      // key, size
    } const cases[] = {
        {"an empty answer", {{"Safe=S1;Folder=Root;Object=o1", 1}}, {}, {}},
        {"queries that differ in case share a group",
         {{"Safe=S1;Folder=Root;Object=o1", 1}, {"Safe=s1;Folder=root;Object=O1", 1}},
         {{"S1", "o1"}},
         {{"Folder=Root;Object=o1;Safe=S1;QF=1", 1}}},
        {"formats 1 and 2 are two groups",
         {{"Safe=S1;Folder=Root;Object=o1", 1}, {"Safe=S1;Folder=Root;Object=o1", 2}},
         {{"S1", "o1"}},
         {{"Folder=Root;Object=o1;Safe=S1;QF=1", 1}, {"Folder=Root;Object=o1;Safe=S1;QF=2", 1}}},
        {"a format other than 2 matches exactly",
         {{"Safe=S1;Folder=Root;Object=o.", 0}},
         {{"S1", "o1"}},
         {}},
        {"a regular expression takes every match",
         {{"Safe=S1;Folder=Root;Object=^o.$", 2}},
         {{"S1", "o1"}, {"S1", "o2"}, {"S1", "p1"}},
         {{"Folder=Root;Object=^o.$;Safe=S1;QF=2", 2}}},
        {"names that differ in case are two entries",
         {{"Safe=S1;Folder=Root;Object=o1", 1}},
         {{"S1", "o1"}, {"S1", "O1"}},
         {{"Folder=Root;Object=o1;Safe=S1;QF=1", 2}}},
    };
    for (Case const& c : cases) {
        Manager::ConnectionList links;
        // The links need no cache, and they share the keys 1 and 2, so query and format are all
        // that can tell them apart.
        for (auto const& [query, format] : c.queries)
            links.push_back(std::make_unique<CKWDOMObjectAppPassConnection>(
                ConnectionOf(nullptr, 1, 2, query, format)));
        SQZGFilesListEX files;
        for (auto const& [safe, name] : c.files)
            AddObject(files, safe, "Root", name);
        Manager::QueryGroups groups;
        m_manager.GroupPasswordsByQuery(links, files, groups);
        // Comparing the number of groups first catches a surplus group, which the lookups below
        // would miss.
        ASSERT_EQ(c.groups.size(), groups.size()) << c.what;
        for (auto const& [key, size] : c.groups) {
            auto const found = groups.find(Stringic(key));
            // Must stop the test here, because the next check dereferences the iterator.
            ASSERT_NE(groups.end(), found) << c.what << ": " << key;
            EXPECT_EQ(size, found->second.size()) << c.what;
        }
    }
    EXPECT_EQ(1u, Lines("239I Grouping 0 passwords according to 1 connections"));
    // Sums over the table: the empty answer and the format 0 case end with 0 queries, and the case
    // with formats 1 and 2 is the one that ends with 2.
    EXPECT_EQ(2u, Lines("240I Passwords were grouped into 0 queries"));
    EXPECT_EQ(1u, Lines("240I Passwords were grouped into 2 queries"));
}

// What the verdict on one connection did.
enum class Verdict { Kept, Removed, Repointed };

TEST_F(RefreshSteps, AConnectionIsKeptOrMovedOnlyToWhatItsUserMayUse) {
    using Rights = std::function<void(SQZGSafeMinDetailsList&)>;
    struct Case {
        char const* what;
        char const* query;
        std::vector<char const*> found;  // names in S1 that the query found
        // Writes the user's rights into an empty list; a case that adds nothing leaves the user
        // without a Safe.
        Rights rights;
        Verdict verdict;
        // The return value is separate from the verdict: too many matches give false whether the
        // connection is kept (o1 and o2, with o1 cached) or removed (o2 and o3).
        bool result;
        char const* line;
    } const cases[] = {
        {"no password found",
         "Safe=S1;Folder=Root;Object=o1",
         {},
         [](auto&) {},
         Verdict::Removed,
         true,
         "232I No password was found in the Vault for connection ["},
        {"the cached one, seen through its file",
         "Safe=S1;Folder=Root;Object=o1",
         {"o1"},
         [](auto& r) {
             // The folder ends in a backslash here and has none in the denied-file case below.
             // Both spellings have to match the record's folder Root, or the two cases would give
             // other verdicts.
             AddSafe(r, "S1", 0, {{"Root\\", "o1", {{2, 1}}}});
         },
         Verdict::Kept,
         true,
         "existing passwords found: Yes"},
        {"the cached one, seen through its Safe",
         "Safe=S1;Folder=Root;Object=o1",
         {"o1"},
         [](auto& r) { AddSafe(r, "S1", 2); },
         Verdict::Kept,
         true,
         "1 passwords found"},
        {"a Safe right does not stand for a file a rule denies",
         "Safe=S1;Folder=Root;Object=o1",
         {"o1"},
         [](auto& r) {
             // The file's own entry decides before the Safe's. Were the Safe's right enough, o1
             // would be kept as in the case above.
             AddSafe(r, "S1", 2, {{"Root", "o1", {{2, 0}}}});
         },
         Verdict::Removed,
         true,
         "232I"},
        {"no Safe of that name",
         "Safe=S1;Folder=Root;Object=o1",
         {"o1"},
         [](auto& r) { AddSafe(r, "S2", 2); },
         Verdict::Removed,
         true,
         "232I"},
        {"another password than the cached one",
         "Safe=S1;Folder=Root;Object=o.",
         {"o2"},
         [](auto& r) { AddSafe(r, "S1", 2); },
         Verdict::Repointed,
         true,
         "existing passwords found: No"},
        {"two with the cached one",
         "Safe=S1;Folder=Root;Object=o.",
         {"o1", "o2"},
         [](auto& r) { AddSafe(r, "S1", 2); },
         Verdict::Kept,
         false,
         "251E Too many password objects matching query [Folder=Root;Object=o.;Safe=S1;]"},
        {"two without the cached one",
         "Safe=S1;Folder=Root;Object=o[23]",
         {"o2", "o3"},
         [](auto& r) { AddSafe(r, "S1", 2); },
         Verdict::Removed,
         false,
         "230E Too many password objects matching query [Folder=Root;Object=o[23];Safe=S1;]"},
        {"a dual account with the cached one",
         "Safe=S1;Folder=Root;VirtualUserName=u",
         {"o1", "o2"},
         [](auto& r) { AddSafe(r, "S1", 2); },
         Verdict::Kept,
         true,
         "2 passwords found, existing passwords found: Yes"},
        {"a dual account without the cached one",
         "Safe=S1;Folder=Root;VirtualUserName=u",
         {"o2", "o3"},
         [](auto& r) { AddSafe(r, "S1", 2); },
         Verdict::Removed,
         true,
         "322I Connection query is no longer valid for the password. Removing connection."},
    };
    for (Case const& c : cases) {
        long long const app = App("App1");
        long long const cached = Pass("S1", "o1");
        // o2 is in the cache so that a connection can move to it without reading from the Vault.
        // o3 is never cached; it appears only in cases that end without a move.
        long long const other = Pass("S1", "o2");
        long long const key = Link(app, cached, c.query, 2);
        auto link = Connection(key);
        SQZGFilesListEX files;
        // Every found object serves the dual-account queries too.
        for (char const* name : c.found)
            AddObject(files, "S1", "Root", name, {{"VirtualUserName", "u"}});
        Manager::ConnectionList links;
        // A copy goes into the list, since the list owns its elements and the check below still
        // needs the link itself.
        links.push_back(std::make_unique<CKWDOMObjectAppPassConnection>(*link));
        Manager::QueryGroups groups;
        m_manager.GroupPasswordsByQuery(links, files, groups);
        SQZGSafeMinDetailsList rights;
        c.rights(rights);
        // Earlier cases may have logged the same text, 232I for example, so the check is for
        // exactly one more line than before.
        size_t const before = Lines(c.line);
        // The null argument means no Vault session: each case has to be settled from the groups,
        // the rights and the cache.
        EXPECT_EQ(c.result, m_manager.CheckQueryValidity(m_cache, nullptr, *link, groups, rights))
            << c.what;
        EXPECT_EQ(before + 1, Lines(c.line)) << c.what;
        // Presence is tested first, because a removed connection has no password key left to
        // compare.
        Verdict const verdict = !Cached(key)                              ? Verdict::Removed
                                : Connection(key)->GetPassKey() == cached ? Verdict::Kept
                                                                          : Verdict::Repointed;
        EXPECT_EQ(c.verdict, verdict) << c.what;
        // Repointed so far says just that the key is no longer that of o1; this pins it to o2.
        if (verdict == Verdict::Repointed) {
            EXPECT_EQ(other, Connection(key)->GetPassKey()) << c.what;
        }
        // Clears the case's records. The cache accepts twins, so leftovers would sit beside the
        // next case's App1, o1 and o2. The connection may be gone already, hence the test before
        // each removal.
        for (long long k : {app, cached, other, key})
            if (Cached(k))
                m_cache.RemoveObject(k, false);
    }
}

// The password a connection moves to is found in the cache by its location,
// whatever signs of the query language the Safe and the names hold: no
// location text is written and read back.
TEST_F(RefreshSteps, AConnectionMovesToTheCachedPasswordWhateverItsLocationHolds) {
    long long const app = App("App1");
    long long const cached = Pass("S1", "o1");
    // The semicolon, equals sign and backslash would split or end a field if this location were
    // written out as a query and parsed again.
    long long const target = Pass("S;1\\", "o=2;");
    long long const key = Link(app, cached, "Safe=S1;Folder=Root;Object=o.", 2);
    auto link = Connection(key);
    // Spelled in the other case than the cached record, so the lookup must ignore case as well.
    CKWDOMObjectPass const selected("s;1\\", "Root", "O=2;", destructablestring(""), 5,
                                    QZOMStringMap{});
    m_manager.RefreshConnection(m_cache, nullptr, 1, false, *link, &selected);
    EXPECT_EQ(target, Connection(key)->GetPassKey());
    // No content was requested, which is why the null session does no harm here.
    EXPECT_EQ(0u, Lines("233I Getting content of password"));
}

TEST_F(RefreshSteps, APasswordTheCacheLacksIsReadAndAFailedReadChangesNothing) {
    long long const app = App("App1");
    long long const cached = Pass("S1", "o1");
    long long const key = Link(app, cached, "Safe=S1;Folder=Root;Object=o.", 2);
    auto link = Connection(key);
    // The cache holds o1 but not o9, so the manager has to turn to the Vault, and without a
    // session that read fails.
    CKWDOMObjectPass const selected("S1", "Root", "o9", destructablestring(""), 5, QZOMStringMap{});
    try {
        m_manager.RefreshConnection(m_cache, nullptr, 1, false, *link, &selected);
        ADD_FAILURE() << "no 243E";
    } catch (CKWDKeywardVaultTransactionFailureException const& e) {
        EXPECT_NE(std::string::npos,
                  e.GetMessage().find("243E Failed to retrieve password content from the Vault "
                                      "during background refresh"));
        EXPECT_NE(std::string::npos, e.GetMessage().find("Diagnostic Info: 2"));
    }
    EXPECT_EQ(1u, Lines("233I Getting content of password [safe=S1,folder=Root,name=o9]"));
    // The link still points to o1, and the count below shows that no half-made record for o9 was
    // left behind. The read therefore has to succeed before the cache is touched.
    EXPECT_EQ(cached, Connection(key)->GetPassKey());
    EXPECT_EQ(1u, CKWDOMObjectPass::GetAllFromCache(&m_cache, "*").size());
}

// The check itself, as its caller meets it: the line, then the exception.
int VerifyWithoutCache() {
    // The result serves as the exit status of the death test's child, so each failure has its own
    // number: 1 for no exception, 2 for another text, 3 when the log line is absent or repeated. 0
    // means both the line and the exception came.
    EngineLogCapture capture;
    try {
        Manager().VerifyCacheIsSet();
        return 1;
    } catch (CKWDKeywardInternalErrorException const& e) {
        if (e.GetMessage().find("Background refresh can't work when cache is not set") ==
            std::string::npos)
            return 2;
    }
    size_t logged = 0;
    for (EngineLogCapture::Line const& line : capture.Taken())
        logged += line.text.rfind("001E", 0) == 0 &&
                  line.text.find("Background refresh can't work when cache is not set") !=
                      std::string::npos;
    return logged == 1 ? 0 : 3;
}

TEST(RefreshManagerDeathTest, WithoutACacheTheRefreshRefusesToRun) {
    // A fresh process: other tests of this program start the controller,
    // whose cache then stays.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _Exit ends the child at once with that number, without running exit handlers or static
    // destructors.
    EXPECT_EXIT(std::_Exit(VerifyWithoutCache()), ::testing::ExitedWithCode(0), "");
}

// A job whose cycles, clock and interval are the test's.
class ScriptedJob : public CKWDBackgroundRefreshJob {
public:
    struct Cycle {
        int seconds;   // how long it takes
        int interval;  // the configured interval after it
        bool fails;    // raises an exception of the daemon's family
    };
    // The base is built before the members the two functions use, so they may be called from
    // Execute but not from the base's constructor.
    ScriptedJob(int interval, std::deque<Cycle> cycles)
        : CKWDBackgroundRefreshJob(
              interval,
              [this](int seconds) {
                  // Waiting takes no real time: the length is noted and the clock moved on. The
                  // false returned once the script is used up ends the job, so even the last cycle
                  // is followed by a recorded wait.
                  waits.push_back(seconds);
                  m_now += seconds;
                  return !m_cycles.empty();
              },
              [this] { return m_now; }),
          m_cycles(std::move(cycles)) {}

    std::vector<int> waits;
    // The stamp each cycle is handed. RunCycle leaves it unchanged.
    std::vector<int64_t> fullPasses;
    int releases = 0;

protected:
    // Does nothing, so the job runs without a cache.
    void VerifyCache() override {}
    // The step is taken off the script, and its time and interval applied, before the exception is
    // raised. A failed cycle is thus used up like the others and the next one gets the next step.
    // A script needs at least one step, as front() on an empty deque is undefined.
    bool RunCycle(CQZGTimeStamp& fullPass) override {
        fullPasses.push_back(fullPass.uSeconds());
        Cycle const cycle = m_cycles.front();
        m_cycles.pop_front();
        m_now += cycle.seconds;
        m_interval = cycle.interval;
        if (cycle.fails)
            KWDThrowDaemon<CKWDKeywardInternalErrorException>(
                "CKWDKeywardInternalErrorException", "test", "001E cycle fault", -1, "test", 1);
        return true;
    }
    // May return 0 or a negative number; the job then goes on with the interval it had.
    int ConfiguredInterval() override { return m_interval; }
    void ReleaseSessions() override { ++releases; }

private:
    std::deque<Cycle> m_cycles;
    int64_t m_now = 1000;
    int m_interval = 0;
};

TEST(BackgroundRefreshJob, CyclesStartOnTheIntervalsGridFromEachCyclesStart) {
    EngineLogCapture capture;
    struct Case {
        char const* what;
        int interval;
        std::deque<ScriptedJob::Cycle> cycles;
        // A wait is the interval less the remainder of the cycle's length: with 180, a cycle of
        // 200 s leaves 180 - 20 = 160. One of 360 s ends right on the grid and waits the full 180,
        // not 0. In the second row 60 replaces 180 at once and outlives 0 and -5, so 70 s gives 60
        // - 10 = 50.
        std::vector<int> waits;
    } const cases[] = {
        {"cycles of 0, 200 and 360 seconds",
         180,
         {{0, 180, false}, {200, 180, false}, {360, 180, false}},
         {180, 160, 180}},
        {"a new interval from the next wait on; 0 keeps the last",
         180,
         {{10, 60, false}, {10, 0, false}, {70, -5, false}},
         {50, 50, 50}},
        {"a failed cycle is followed by the next", 30, {{5, 30, true}, {5, 30, false}}, {25, 25}},
    };
    for (Case const& c : cases) {
        ScriptedJob job(c.interval, c.cycles);
        // Runs in the test's own thread and returns when the script is used up.
        job.Execute();
        EXPECT_EQ(c.waits, job.waits) << c.what;
        // Sessions are given back once per run, not once per cycle, also when a cycle failed.
        EXPECT_EQ(1, job.releases) << c.what;
        // The first cycle runs the change-password pass: its stamp is the epoch.
        ASSERT_FALSE(job.fullPasses.empty());
        EXPECT_EQ(0, job.fullPasses.front()) << c.what;
    }
    // Totals for the table: one scripted failure, three jobs started, and one wait of 160 seconds.
    EXPECT_EQ(1u, capture.With("Cache refresh cycle failed (Error: ").size());
    EXPECT_EQ(3u, capture.With("Starting provider background refresh thread").size());
    EXPECT_EQ(1u, capture.With("Next cache refresh in 160 seconds").size());
}

TEST(BackgroundRefreshJob, AStoppedJobEndsAtItsNextTestAndGivesTheSessionsBack) {
    EngineLogCapture capture;
    ScriptedJob job(10, {{1, 10, false}, {1, 10, false}});
    // Stopping before the start must hold: Execute may not clear the request, or the two scripted
    // cycles would record waits.
    job.Stop();
    job.Execute();
    EXPECT_TRUE(job.waits.empty());
    EXPECT_EQ(1, job.releases);
    EXPECT_EQ(1u, capture.With("Background refresh was stopped").size());
    // 0 is no usable interval, so the setter leaves the 10 in place.
    job.SetInterval(0);
    EXPECT_EQ(10, job.GetInterval());
}

}  // namespace
