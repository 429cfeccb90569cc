// The cache look-ups of a password request: the application's record, its
// password through its connections (one password reached twice is one
// answer), the key-less look-up, the freshness of a cached record, and the
// dual-account query rules they rely on.

#include "Keyward/CKWDCacheHandler.h"

#include <gtest/gtest.h>

#include "Keyward/CKWDOMObjectAppPassConnection.h"
#include "QZCache/CQZCache.h"
#include "QZCache/CQZCacheExceptions.h"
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
        CKWDOMObjectAppPassConnection link(&m_cache, app, pass, Stringic(query), format);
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
    EXPECT_EQ("o1", Found(app, "Safe=S1;Folder=Root;Object=o1;"));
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
    EXPECT_THROW(handler.GetAppFromCache(Stringic("AppID=none")), CacheNoObjectsFoundException);
    EXPECT_THROW(CKWDCacheHandler(nullptr), CKWDKeywardInternalErrorException);
}

TEST(CKWDCacheHandler, FreshnessFollowsVaultAccessInterval) {
    CKWDOMObjectPass pass("S", "Root", "o", destructablestring("pw"), 0, QZOMStringMap{});
    int64_t const now = 1'000'000'000'000LL;
    struct Case {
        int interval;
        int64_t age;
        bool valid;
    } const cases[] = {
        {-1, 1'000'000'000LL, true}, {0, 0, false}, {60, 60'000'000, true},
        {60, 60'000'001, false},     {60, 0, true},
    };
    for (Case const& c : cases) {
        pass.SetLastUpdate(now - c.age);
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

TEST(CKWDPasswordQuery, DualAccountRules) {
    struct Case {
        char const* query;
        int format;
        bool dual;
        char const* filtered;
    } const cases[] = {
        {"Safe=S;VirtualUserName=U", 1, true, "Safe=S;VirtualUserName=U;DualAccountStatus=Active"},
        {"Safe=S;VirtualUserName=U", 2, true,
         "Safe=S;VirtualUserName=U;DualAccountStatus=^Active$"},
        {"safe=S;virtualusername=U;dualaccountstatus=Inactive", 1, true,
         "safe=S;virtualusername=U;dualaccountstatus=Inactive"},
        {"Safe=S;Object=VirtualUserName=X", 1, false, nullptr},
        {"VirtualUserName=U", 1, true, "VirtualUserName=U;DualAccountStatus=Active"},
        {";VirtualUserName=U", 1, false, nullptr},
    };
    for (Case const& c : cases) {
        CKWDPasswordQuery query(Stringic(c.query), c.format);
        EXPECT_EQ(c.dual, IsVirtualUserNameQuery(query)) << c.query;
        if (c.filtered != nullptr) {
            AddDualAccountStatusFilter(query);
            EXPECT_STREQ(c.filtered, query.Cstr());
        }
    }
}

}  // namespace
