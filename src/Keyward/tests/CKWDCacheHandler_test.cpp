// The cache look-ups of a password request: the application's record, its
// password through its connections (one password reached twice is one
// answer), the key-less look-up, the freshness of a cached record, and the
// dual-account query rules they rely on.

#include "Keyward/CKWDCacheHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "Keyward/CKWDOMObjectAppPassConnection.h"
#include "Keyward/tests/ConnectionKit.h"
#include "KeywardProtocol/CKWDProtocolExceptions.h"
#include "QZCache/CQZCache.h"
#include "QZCache/CQZCacheExceptions.h"
#include "QZCache/tests/FakeClocks.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeyward.h"
#include "QZProviderEngine/tests/EngineDoubles.h"
#include "QZProviderEngine/tests/EngineLogCapture.h"

namespace {

class CacheLookUp : public ::testing::Test {
protected:
    long long App(char const* id) {
        CKWDOMObjectApp app(&m_cache, "", id, "", CKWDOMObjectApp::AUTH_APP_ID, "", false, false);
        app.Update();
        return app.GetKey();
    }
    long long Pass(char const* safe, char const* name) {
        CKWDOMObjectPass pass(&m_cache, safe, "Root", name, destructablestring("pw"), 0,
                              QZOMStringMap{});
        pass.Update();
        return pass.GetKey();
    }
    long long Link(long long app, long long pass, char const* query, int format = 1) {
        CKWDOMObjectAppPassConnection link = ConnectionOf(&m_cache, app, pass, query, format);
        link.Update();
        return link.GetKey();
    }
    std::string Found(long long app, char const* query, int format = 1) {
        CKWDCacheHandler handler(&m_cache);
        return handler.GetPassFromCache(app, CKWDPasswordQuery(Stringic(query), format))->GetName();
    }
    template <class E>
    std::string Refused(long long app, char const* query, int format = 1) {
        try {
            Found(app, query, format);
        } catch (E const& e) {
            return e.GetMessage();
        }
        return "answered";
    }

    EngineLogCapture m_capture;
    CQZCache m_cache{nullptr};
};

TEST_F(CacheLookUp, AConnectionAnswersTheSameElementsInAnyOrderAndCase) {
    long long const app = App("App1");
    Link(app, Pass("S1", "o1"), "Safe=S1;Folder=Root;Object=o1");
    EXPECT_EQ("o1", Found(app, "object=O1;SAFE=s1;folder=root"));
    struct Case {
        char const* query;
        int format;
    } const misses[] = {
        {"Safe=S1;Folder=Root;Object=o1;UserName=a", 1},
        {"Safe=S1;Object=o1", 1},
        {"Safe=S1;Folder=Root;MyObject=o1", 1},
        {"Safe=S1;Folder=Root;Object=o1", 2},
    };
    for (Case const& c : misses)
        EXPECT_NE(std::string::npos,
                  Refused<CKWDKeywardPasswordNotFoundInCacheException>(app, c.query, c.format)
                      .find("004E Password object matching query ["))
            << c.query;
    EXPECT_FALSE(m_capture.With("252I Connection query [").empty());
}

TEST_F(CacheLookUp, ApplicationsWithoutConnectionsAndDualAccountsSayWhichRuleFailed) {
    long long const lonely = App("Lonely");
    EXPECT_NE(std::string::npos,
              Refused<CKWDKeywardPasswordNotFoundInCacheException>(lonely, "Safe=S1;Object=o1")
                  .find("004E Password object matching query [Safe=S1;Object=o1] "
                        "was not found (Diagnostic Info: 4)"));
    EXPECT_NE(std::string::npos, Refused<CKWDKeywardPasswordNotFoundInCacheException>(
                                     lonely, "Safe=S1;VirtualUserName=u")
                                     .find("324E Password object matching query"));
    EXPECT_EQ(2u, m_capture.With("No connections were found for the application").size());
}

// With the trace on, a request names the first few of its application's
// connections that do not answer, never all of them: the lines one request
// writes stay a few however many connections the application has.
TEST_F(CacheLookUp, ARequestsTraceStaysAFewLinesHoweverManyConnectionsTheApplicationHas) {
    struct Case {
        int connections;
        size_t mismatches;  // 252I lines of one request
        size_t notNamed;    // the line that says the rest were not named
    } const cases[] = {
        {3, 2, 0},
        {CKWDCacheHandler::kTracedConnections, CKWDCacheHandler::kTracedConnections - 1, 0},
        {2000, CKWDCacheHandler::kTracedConnections, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.connections);
        std::string const id = "App" + std::to_string(c.connections);
        long long const app = App(id.c_str());
        for (int i = 0; i < c.connections; ++i) {
            std::string const name = "o" + std::to_string(i);
            Link(app, Pass("S", name.c_str()), ("Safe=S;Object=" + name).c_str());
        }
        size_t const before = m_capture.Taken().size();
        std::string const last = "o" + std::to_string(c.connections - 1);
        EXPECT_EQ(last, Found(app, ("Safe=S;Object=" + last).c_str()));
        std::vector<EngineLogCapture::Line> const taken = m_capture.Taken();
        std::vector<std::string> lines;
        for (size_t i = before; i < taken.size(); ++i)
            lines.push_back(taken[i].text);
        auto const count = [&](char const* text) {
            return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](auto& line) {
                return line.find(text) != std::string::npos;
            }));
        };
        EXPECT_EQ(c.mismatches, count("252I Connection query ["));
        EXPECT_EQ(c.notNamed, count("connections after the first"));
        EXPECT_LE(lines.size(), CKWDCacheHandler::kTracedConnections + 5);
    }
}

TEST_F(CacheLookUp, OnePasswordReachedTwiceIsOneAnswerAndTwoPasswordsAreTooMany) {
    long long const app = App("App1");
    long long const first = Pass("S1", "first");
    // Two connections of one password under the same query (stored twice).
    CKWDOMObjectAppPassConnection one(app, first, QZOMStringMap{{"Safe", "S1"}, {"Object", "x"}},
                                      1);
    one.SetCache(&m_cache);
    one.Update();
    CKWDOMObjectAppPassConnection again(one);
    again.SetKey(-1);
    m_cache.AddObject(again, false);
    EXPECT_EQ("first", Found(app, "Safe=S1;Object=x"));

    long long const second = Pass("S1", "second");
    Link(app, second, "Safe=S1;Object=x");
    std::string const message =
        Refused<CKWDKeywardTooManyPasswordsInCacheException>(app, "Safe=S1;Object=x");
    EXPECT_NE(std::string::npos,
              message.find("227E Too many password objects matching query [Safe=S1;Object=x] were "
                           "found: (safe=S1,folder=Root,name=first and "
                           "safe=S1,folder=Root,name=second) (Diagnostic Info: 8)"))
        << message;
}

TEST_F(CacheLookUp, ADualAccountQueryTakesThePasswordOfTheLowestConnection) {
    long long const app = App("App1");
    Link(app, Pass("S1", "active"), "Safe=S1;VirtualUserName=u");
    Link(app, Pass("S1", "inactive"), "Safe=S1;VirtualUserName=u");
    EXPECT_EQ("active", Found(app, "Safe=S1;VirtualUserName=u"));
    EXPECT_EQ(1u, m_capture.With("321I Dual account is enabled.").size());
}

TEST_F(CacheLookUp, AConnectionWithoutQueryGetsItsPasswordsOwnAndKeepsIt) {
    long long const app = App("App1");
    long long const pass = Pass("S2", "o2");
    CKWDOMObjectAppPassConnection bare(app, pass, QZOMStringMap{}, 1);
    bare.SetCache(&m_cache);
    bare.Update();
    EXPECT_EQ("o2", Found(app, "Safe=S2;Folder=Root;Object=o2"));
    auto stored = CKWDOMObjectAppPassConnection::GetFromCache(&m_cache, bare.GetKey());
    EXPECT_EQ("Folder=Root;Object=o2;Safe=S2;", stored->GetQueryText());
}

TEST_F(CacheLookUp, KeyLessLookUpAnswersNullForNoneAnd001EForSeveral) {
    Pass("S1", "o1");
    Pass("S1", "o2");
    CKWDCacheHandler handler(&m_cache);
    EXPECT_EQ("o1", handler.GetPassFromCache(Stringic("Safe=S1;Object=o1"))->GetName());
    EXPECT_EQ(nullptr, handler.GetPassFromCache(Stringic("Safe=S9;Object=o1")));
    try {
        handler.GetPassFromCache(Stringic("Safe=S1"));
        ADD_FAILURE();
    } catch (CKWDKeywardTooManyPasswordsInCacheException const& e) {
        EXPECT_NE(std::string::npos,
                  e.GetMessage().find("Too many passwords were found for application request, "
                                      "Diagnostic Info: 10)"));
    }
    EXPECT_THROW(handler.GetAppFromCache(Stringic(CKWDOMObjectApp::IdTerm("none").c_str())),
                 CacheNoObjectsFoundException);
    EXPECT_THROW(CKWDCacheHandler(nullptr), CKWDKeywardInternalErrorException);
}

// The look-up by application key finds the connections of its query through
// the cache's index; its answers are those of testing every connection of
// the application in key order, through additions, replacements and
// removals of connections.
class IndexedLookUp : public CacheLookUp {
protected:
    // The answer of the walk over every connection of the application.
    std::string Linear(long long app, char const* query, int format) {
        std::vector<long long> passes;
        for (auto const& connection :
             CKWDOMObjectAppPassConnection::GetAllFromCache(&m_cache, "App=" + std::to_string(app)))
            if (MatchesText(*connection, query, format) &&
                (passes.empty() || passes.back() != connection->GetPassKey()))
                passes.push_back(connection->GetPassKey());
        if (passes.empty())
            return "004E";
        if (passes.size() > 1 && std::string(query).find("VirtualUserName") == std::string::npos)
            return "227E";
        return CKWDOMObjectPass::GetFromCache(&m_cache, passes.front())->GetName();
    }
    std::string Indexed(long long app, char const* query, int format) {
        try {
            return Found(app, query, format);
        } catch (CKWDKeywardPasswordNotFoundInCacheException const&) {
            return "004E";
        } catch (CKWDKeywardTooManyPasswordsInCacheException const&) {
            return "227E";
        }
    }
    void ExpectLinearAnswers(char const* step) {
        struct Case {
            long long app;
            char const* query;
            int format;
        } const cases[] = {
            {m_app, "Safe=S;Object=o3", 1},         {m_app, "object=O3;SAFE=s", 1},
            {m_app, "Safe=S;Object=o3", 2},         {m_app, "Safe=S;Object=o3;Folder=Root", 1},
            {m_app, "Safe=S;Object=o17", 1},        {m_app, "Safe=S;Object=twice", 1},
            {m_app, "Safe=S;VirtualUserName=u", 1}, {m_app, "Safe=B;Folder=Root;Object=bare", 1},
            {m_app, "Safe=S;Object=o99", 1},        {m_app, "Safe=S;Object=o3;Folder=", 1},
            {m_other, "Safe=S;Object=o3", 1},       {m_other, "Safe=S;Object=o4", 1},
        };
        for (Case const& c : cases) {
            // The indexed look-up first: it gives a connection without query
            // its default one, which the walk then sees too.
            std::string const indexed = Indexed(c.app, c.query, c.format);
            EXPECT_EQ(indexed, Linear(c.app, c.query, c.format))
                << step << ": " << c.query << " (" << c.format << ")";
        }
    }

    long long m_app = App("App1");
    long long m_other = App("App2");
};

TEST_F(IndexedLookUp, AnswersAsTheWalkOverEveryConnectionThroughEachChange) {
    std::vector<long long> links;
    for (int i = 0; i < 20; ++i) {
        std::string const name = "o" + std::to_string(i);
        long long const pass = Pass("S", name.c_str());
        links.push_back(Link(m_app, pass, ("Safe=S;Object=" + name).c_str()));
        if (i % 5 == 0)
            Link(m_other, pass, ("Safe=S;Object=" + name).c_str());
    }
    Link(m_app, Pass("S", "twice1"), "Safe=S;Object=twice");
    Link(m_app, Pass("S", "twice2"), "Safe=S;Object=twice");
    Link(m_app, Pass("S", "active"), "Safe=S;VirtualUserName=u");
    Link(m_app, Pass("S", "inactive"), "Safe=S;VirtualUserName=u");
    CKWDOMObjectAppPassConnection bare(m_app, Pass("B", "bare"), QZOMStringMap{}, 1);
    bare.SetCache(&m_cache);
    bare.Update();
    ExpectLinearAnswers("filled");

    // A connection's query replaced under its key: found under the new one only.
    CKWDOMObjectAppPassConnection moved(m_app, Pass("S", "o99"),
                                        QZOMStringMap{{"Safe", "S"}, {"Object", "o99"}}, 1);
    moved.SetCache(&m_cache);
    moved.SetKey(links[3]);
    m_cache.AddObject(moved, false);
    ExpectLinearAnswers("replaced");
    EXPECT_EQ("004E", Indexed(m_app, "Safe=S;Object=o3", 1));
    EXPECT_EQ("o99", Indexed(m_app, "Safe=S;Object=o99", 1));

    m_cache.RemoveObject(links[17], false);
    ExpectLinearAnswers("removed");
    EXPECT_EQ("004E", Indexed(m_app, "Safe=S;Object=o17", 1));
    // The connection of the other application is its own.
    EXPECT_EQ("o0", Indexed(m_other, "Safe=S;Object=o0", 1));
}

// Each object class keeps the rules of its look-up terms: an object that
// answers a criteria text carries the text's term, and a text that gets a
// term is one the matcher reads without raising.
TEST(LookUpTerms, AnObjectThatAnswersCarriesTheCriteriasTerm) {
    CKWDOMObjectApp app("", "Billing", "", CKWDOMObjectApp::AUTH_APP_ID, "", false, false);
    CKWDOMObjectApp withPath("/nonexistent/app.cred", "Web", "", 0, "", false, false);
    CKWDOMObjectPass pass("Safe1", "Root", "Obj", destructablestring("pw"), 0,
                          QZOMStringMap{{"UserName", "u"}});
    CKWDOMObjectPass inFolder("Safe1", "Sub", "Obj", destructablestring("pw"), 0, QZOMStringMap{});
    CKWDOMObjectAppPassConnection link(7, 9, QZOMStringMap{{"Safe", "S"}}, 1);
    struct Case {
        CQZOMObjectBase* object;
        char const* criteria;
    } const cases[] = {
        {&app, "AppID=billing"},
        {&app, "appid=BILLING;CredFile="},
        {&app, "AppID=other"},
        {&app, "AppID=Billing;;CredFile=x"},
        {&app, "Unknown=1"},
        {&app, "*"},
        {&withPath, "CredFile=/nonexistent/app.cred"},
        {&withPath, "CredFile=/nonexistent/./app.cred;AppID=web"},
        {&pass, "Safe=safe1;Folder=root;Object=OBJ"},
        {&pass, "Safe=Safe1;Object=Obj"},
        {&pass, "Safe=Safe1;Folder=;Object=Obj"},
        {&pass, "Safe=Safe1;Object=Obj;UserName=U"},
        {&pass, "Safe=Safe1;Object=Obj;UserName=other"},
        {&pass, "Safe=Safe1"},
        {&pass, "Safe=Safe1;Object=Obj;"},
        {&inFolder, "Safe=Safe1;Folder=sub;Object=obj"},
        {&inFolder, "Safe=Safe1;Object=Obj"},
        {&link, "App=7"},
        {&link, "app=7;PASS=9"},
        {&link, "App=007"},
        {&link, "App=8"},
        {&link, "Pass=9"},
        {&link, "App=7;Other=1"},
        {&link, "App=7;"},
        {&link, ";App=7"},
    };
    for (Case const& c : cases) {
        std::optional<std::string> const term = c.object->GetCriteriaTerm(c.criteria);
        std::string copy = c.criteria;
        bool matched = false;
        try {
            matched = c.object->IsMatch(copy);
        } catch (OMQueryNotValidException const&) {
            EXPECT_FALSE(term) << c.criteria << ": a refused text has no term";
            continue;
        } catch (CKWDPasswordQueryInvalidException const&) {
            EXPECT_FALSE(term) << c.criteria << ": a refused text has no term";
            continue;
        }
        if (matched && term) {
            std::vector<std::string> const terms = c.object->GetLookupTerms();
            EXPECT_NE(std::find(terms.begin(), terms.end(), *term), terms.end()) << c.criteria;
        }
    }
    // The terms that name the object are the criteria's own, whatever the case.
    EXPECT_EQ(app.GetCriteriaTerm("AppID=BILLING"), app.GetCriteriaTerm("appid=billing"));
    EXPECT_NE(app.GetCriteriaTerm("AppID=Billing"), app.GetCriteriaTerm("AppID=Billing2"));
    // Queries equal for IsSameQuery share the query term; others do not.
    using C = CKWDOMObjectAppPassConnection;
    EXPECT_EQ(link.GetLookupTerms(), std::vector<std::string>{C::QueryTerm(7, {{"Safe", "s"}}, 1)});
    // A connection of several elements has its query's term, whatever the
    // case its keys and values were given in.
    C const several(7, 9, QZOMStringMap{{"Safe", "S1"}, {"object", "O;1"}, {"Folder", "Root"}}, 2);
    EXPECT_EQ(several.GetQueryTerm(), C::QueryTerm(7, several.GetQuery(), 2));
    EXPECT_EQ(several.GetQueryTerm(),
              C::QueryTerm(7, {{"FOLDER", "root"}, {"SAFE", "s1"}, {"Object", "o;1"}}, 2));
    EXPECT_EQ(C(7, 9, QZOMStringMap{}, 1).GetQueryTerm(), C::QueryTerm(7, QZOMStringMap{}, 1));
    QZOMStringMap const query{{"Safe", "S"}, {"Object", "o;1"}};
    EXPECT_EQ(
        C::QueryTerm(7, query, 1),
        C::QueryTerm(7, CKWDPasswordQuery(Stringic("object=O\\;1;SAFE=s"), 1).GetElements(), 1));
    EXPECT_NE(C::QueryTerm(7, query, 1), C::QueryTerm(7, query, 2));
    EXPECT_NE(C::QueryTerm(7, query, 1), C::QueryTerm(8, query, 1));
    EXPECT_NE(C::QueryTerm(7, QZOMStringMap{{"a", "b=c"}}, 1),
              C::QueryTerm(7, QZOMStringMap{{"a=b", "c"}}, 1));
    EXPECT_NE(C::QueryTerm(7, QZOMStringMap{}, 1), C::QueryTerm(7, query, 1));
}

TEST(CKWDCacheHandler, FreshnessFollowsVaultAccessInterval) {
    CKWDOMObjectPass pass("S", "Root", "o", destructablestring("pw"), 0, QZOMStringMap{});
    FakeClocks const clocks;
    int64_t const now = clocks.MonotonicNow();
    struct Case {
        int interval;
        int64_t age;
        bool valid;
    } const cases[] = {
        {-1, 1'000'000'000LL, true}, {0, 0, false}, {60, 60'000'000, true},
        {60, 60'000'001, false},     {60, 0, true},
    };
    for (Case const& c : cases) {
        pass.SetLastUpdate(clocks.WallNow() - c.age);
        EXPECT_EQ(c.valid, CKWDCacheHandler::IsCachedObjectValid(&pass, c.interval, now))
            << c.interval << " " << c.age;
    }
    EXPECT_FALSE(CKWDCacheHandler::IsCachedObjectValid(nullptr, -1, now));
    // Through the configuration.
    EngineConfigurationDouble configuration;
    configuration.vaultAccessInterval = 0;
    CKWDKeyward::GetInstance()->SetConfiguration(&configuration);
    EXPECT_FALSE(CKWDCacheHandler::IsCachedObjectValid(&pass));
    configuration.vaultAccessInterval = -1;
    EXPECT_TRUE(CKWDCacheHandler::IsCachedObjectValid(&pass));
    CKWDKeyward::GetInstance()->SetConfiguration(nullptr);
}

// An entry's age is the time that passed since it was stamped, not what the
// wall clock says: with the clock set back an hour, an entry used to stay
// fresh until the clock came forward again (a password changed on the Vault
// reached the clients an hour late), and a step forward made a fresh entry
// old. An entry loaded from the file is aged by its wall-clock age at the
// load; one stamped in the future is old.
TEST(CKWDCacheHandler, AnEntrysAgeIsTheTimeThatPassedWhateverTheWallClockSays) {
    constexpr int64_t kHour = 3600;
    struct Case {
        char const* what;
        int64_t stamped;  // seconds before (negative: after) the wall clock's now
        int64_t step;     // the wall clock's step, once stamped
        int64_t passed;   // seconds that pass after the step
        bool fresh;
    } const cases[] = {
        {"stamped, 25 s later", 0, 0, 25, true},
        {"stamped, 26 s later", 0, 0, 26, false},
        {"stamped, the clock set back an hour, 26 s later", 0, -kHour, 26, false},
        {"stamped, the clock set forward an hour, 10 s later", 0, kHour, 10, true},
        {"loaded 10 s old, 15 s later", 10, 0, 15, true},
        {"loaded 10 s old, 16 s later", 10, 0, 16, false},
        {"loaded with a stamp an hour ahead, at once", -kHour, 0, 0, false},
        {"loaded with a stamp a second ahead, at once", -1, 0, 0, false},
    };
    EngineConfigurationDouble configuration;
    configuration.vaultAccessInterval = 25;
    CKWDKeyward::GetInstance()->SetConfiguration(&configuration);
    for (Case const& c : cases) {
        FakeClocks clocks;
        CKWDOMObjectPass pass("S", "Root", "o", destructablestring("pw"), 0, QZOMStringMap{});
        pass.SetLastUpdate(clocks.WallNow() - c.stamped * FakeClocks::kSecond);
        clocks.StepWall(c.step);
        clocks.Pass(c.passed);
        EXPECT_EQ(c.fresh, CKWDCacheHandler::IsCachedObjectValid(&pass)) << c.what;
        // A copy (what the cache stores and hands out) has the same age.
        std::unique_ptr<CQZOMObjectBase> const copy(pass.Clone());
        EXPECT_EQ(c.fresh, CKWDCacheHandler::IsCachedObjectValid(copy.get())) << c.what;
    }
    CKWDKeyward::GetInstance()->SetConfiguration(nullptr);
}

// The rules read the query's elements: a key written after an escaped ";"
// is part of a value, and the status the filter adds is an element of its
// own even where the text's last value ends in a backslash.
TEST(CKWDPasswordQuery, DualAccountRules) {
    struct Case {
        char const* query;
        int format;
        bool dual;
        char const* filtered;  // the text after the filter (dual queries)
        char const* status;    // its DualAccountStatus element
    } const cases[] = {
        {"Safe=S;VirtualUserName=U", 1, true, "Safe=S;VirtualUserName=U;DualAccountStatus=Active",
         "Active"},
        {"Safe=S;VirtualUserName=U", 2, true, "Safe=S;VirtualUserName=U;DualAccountStatus=^Active$",
         "^Active$"},
        {"safe=S;virtualusername=U;dualaccountstatus=Inactive", 1, true,
         "safe=S;virtualusername=U;dualaccountstatus=Inactive", "Inactive"},
        {"VirtualUserName=U;Object=a\\;DualAccountStatus=x", 1, true,
         "VirtualUserName=U;Object=a\\;DualAccountStatus=x;DualAccountStatus=Active", "Active"},
        {"VirtualUserName=U\\", 1, true, "VirtualUserName=U\\;DualAccountStatus=Active", "Active"},
        {"Safe=S;Object=VirtualUserName=X", 1, false, nullptr, nullptr},
        {"Safe=S;Object=a\\;VirtualUserName=X", 1, false, nullptr, nullptr},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.query);
        CKWDPasswordQuery query(Stringic(c.query), c.format);
        EXPECT_EQ(c.dual, IsVirtualUserNameQuery(query));
        if (!c.dual)
            continue;
        CKWDStringMap const before = query.GetElements();
        AddDualAccountStatusFilter(query);
        EXPECT_STREQ(c.filtered, query.Cstr());
        CKWDStringMap expected = before;
        expected.emplace(Stringic("DualAccountStatus"), Stringic(c.status));
        EXPECT_EQ(expected, query.GetElements());
    }
    // The text is read once, when the query is made.
    EXPECT_THROW(CKWDPasswordQuery(Stringic(";VirtualUserName=U"), 1),
                 CKWDPasswordQueryInvalidException);
    EXPECT_THROW(CKWDPasswordQuery(Stringic("VirtualUserName=U;"), 1),
                 CKWDPasswordQueryInvalidException);
}

}  // namespace
