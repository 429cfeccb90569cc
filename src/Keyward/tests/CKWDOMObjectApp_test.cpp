// The cached application: its query (application identifier and canonical
// credential-file path), its identifier and the update that keeps one
// object per credential file and per identifier.

#include "Keyward/CKWDOMObjectApp.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Keyward/tests/QueryAnswer.h"
#include "QZCache/CQZCache.h"
#include "QZProviderEngine/tests/EngineTestFolder.h"

namespace {

TEST(ApplicationQuery, ApplicationIdentifierTable) {
    CKWDOMObjectApp app("", "myapp", "", CKWDOMObjectApp::AUTH_APP_ID, "", false, false);
    CKWDOMObjectApp named("", "a=b", "", CKWDOMObjectApp::AUTH_APP_ID, "", false, false);
    CKWDOMObjectApp empty("", "", "", 0, "", false, false);
    struct {
        CKWDOMObjectApp* object;
        char const* query;
        int expected;
    } const cases[] = {
        {&app, "*", 1},
        {&empty, "*", 1},
        {&app, "AppID=MyApp", 1},
        {&app, "appid=MYAPP", 1},
        {&app, "AppID=other", 0},
        {&app, "AppID=x;appid=myapp", 1},  // the later value replaces the earlier
        {&app, "AppID=myapp;AppID=x", 0},
        {&app, "AppID=myapp;", 1},
        {&named, "AppID=a=b", 1},
        {&app, "AppID", -1},
        {&app, "Foo=y", -3},
        {&app, "AppID=myapp;Foo=y", -3},
        {&app, "", -2},
        {&app, ";AppID=myapp", -2},
        // An empty element inside the text never hides what follows it.
        {&app, "AppID=myapp;;CredFile=/etc/other.cred", -1},
        {&app, "AppID=myapp;;Foo=y", -1},
    };
    for (auto const& c : cases)
        EXPECT_EQ(Answer(*c.object, c.query), c.expected) << c.query;
}

class CredFileQuery : public EngineTestFolder {};

// Credential files are compared as canonical paths, exactly: another letter
// case or a backslash names another file; a link or a "." names the same.
// The cache keeps an application among a look-up's candidates only where
// the look-up's term is one of its own: told without making them, it
// agrees with its terms' texts, a term that is a part of one or runs past
// it included.
TEST(ApplicationQuery, LookupTermTable) {
    CKWDOMObjectApp app("/etc/App.cred", "MyApp", "", CKWDOMObjectApp::AUTH_APP_ID, "", false,
                        false);
    CKWDOMObjectApp bare("", "", "", 0, "", false, false);
    std::string const id = CKWDOMObjectApp::IdTerm("MyApp");
    std::string const path = CKWDOMObjectApp::PathTerm("/etc/App.cred");
    struct {
        CKWDOMObjectApp const* object;
        std::string term;
        bool expected;
    } const cases[] = {
        {&app, id, true},
        {&app, CKWDOMObjectApp::IdTerm("MYAPP"), true},
        {&app, "AppID=MyApp", false},
        {&app, id.substr(0, id.size() - 1), false},
        {&app, id + "x", false},
        {&app, path, true},
        {&app, CKWDOMObjectApp::PathTerm("/etc/app.cred"), false},
        {&app, path + "x", false},
        {&app, path.substr(0, path.size() - 1), false},
        {&app, CKWDOMObjectApp::PathTerm("MyApp"), false},
        {&app, CKWDOMObjectApp::IdTerm("/etc/App.cred"), false},
        {&app, "", false},
        {&bare, CKWDOMObjectApp::IdTerm(""), true},
        {&bare, CKWDOMObjectApp::PathTerm(""), true},
        {&bare, id, false},
    };
    for (auto const& c : cases) {
        std::vector<std::string> const terms = c.object->GetLookupTerms();
        EXPECT_EQ(c.object->HasLookupTerm(c.term), c.expected) << c.term;
        EXPECT_EQ(std::find(terms.begin(), terms.end(), c.term) != terms.end(), c.expected)
            << c.term;
    }
}

TEST_F(CredFileQuery, CanonicalPathsCompareExactly) {
    std::string const real = Path("app.cred");
    Write(real, "x");
    ASSERT_EQ(symlink(real.c_str(), Path("link.cred").c_str()), 0);
    CKWDOMObjectApp app(Path("link.cred"), "app1", "svc", CKWDOMObjectApp::AUTH_USER_NAME, "",
                        false, false);
    char canonical[PATH_MAX];
    ASSERT_NE(realpath(real.c_str(), canonical), nullptr);
    EXPECT_EQ(app.GetPath(), canonical);
    EXPECT_EQ(app.GetIdentifier(), canonical);
    std::string upper = real;
    upper.replace(upper.size() - 8, 3, "APP");
    std::string backslashed = real;
    backslashed[backslashed.rfind('/')] = '\\';
    struct {
        std::string query;
        int expected;
    } const cases[] = {
        {"CredFile=" + real, 1},
        {"credfile=" + folder + "/./app.cred", 1},
        {"CredFile=" + Path("link.cred"), 1},
        {"CredFile=" + upper, 0},
        {"CredFile=" + backslashed, 0},
        {"AppID=APP1;CredFile=" + real, 1},
        {"AppID=other;CredFile=" + real, 0},
        {"CredFile=" + real + ";AppID=other", 0},
    };
    for (auto const& c : cases)
        EXPECT_EQ(Answer(app, c.query), c.expected) << c.query;
}

// An application without credential file is one per identifier (in any
// letter case); one with a file is one per file, exactly.
TEST_F(CredFileQuery, UpdateKeepsOneObjectPerFileAndPerIdentifier) {
    std::string const lower = Path("app.cred");
    std::string const upper = Path("App.cred");
    Write(lower, "1");
    Write(upper, "2");
    CQZCache cache(nullptr);
    CKWDOMObjectApp first(&cache, lower, "app1", "u", 1, "", false, false);
    first.Update();
    CKWDOMObjectApp second(&cache, upper, "app1", "u", 1, "", false, false);
    second.Update();
    EXPECT_NE(first.GetKey(), second.GetKey());
    CKWDOMObjectApp byId(&cache, "", "MyApp", "", 4, "", false, false);
    byId.Update();
    CKWDOMObjectApp sameId(&cache, "", "MYAPP", "", 4, "<AppMeta/>", false, false);
    sameId.Update();
    EXPECT_EQ(sameId.GetKey(), byId.GetKey());
    EXPECT_EQ(CKWDOMObjectApp::GetAllFromCache(&cache, "*").size(), 3u);
    EXPECT_EQ(CKWDOMObjectApp::GetFromCache(&cache, "CredFile=" + upper)->GetKey(),
              second.GetKey());
    EXPECT_EQ(CKWDOMObjectApp::GetFromCache(&cache, "AppID=myapp")->GetAuthRequire(), "<AppMeta/>");
    EXPECT_THROW(CKWDOMObjectApp::GetFromCache(&cache, "AppID=app1"), CacheTooManyObjectsException);
    EXPECT_THROW(CKWDOMObjectApp::GetFromCache(&cache, "AppID=none"), CacheNoObjectsFoundException);
}

// A request finds its application by the name or credential-file path it
// gave, whatever signs of the query language they hold: ";" and "=" are a
// path's or a name's own bytes, and the look-up reads no query text.
TEST_F(CredFileQuery, AnApplicationIsFoundByANameOrPathThatHoldsQuerySigns) {
    std::string const path = Path("k;w=1.cred");
    Write(path, "x");
    CQZCache cache(nullptr);
    CKWDOMObjectApp byFile(&cache, path, "svc", "u", CKWDOMObjectApp::AUTH_USER_NAME, "", false,
                           false);
    byFile.Update();
    CKWDOMObjectApp byName(&cache, "", "a;b=c", "", CKWDOMObjectApp::AUTH_APP_ID, "", false, false);
    byName.Update();
    using App = CKWDOMObjectApp;
    EXPECT_EQ(App::GetByTermFromCache(&cache, App::PathTerm(byFile.GetPath()))->GetKey(),
              byFile.GetKey());
    EXPECT_EQ(App::GetByTermFromCache(&cache, App::IdTerm("A;B=C"))->GetKey(), byName.GetKey());
    EXPECT_THROW(App::GetByTermFromCache(&cache, App::IdTerm("a;b")), CacheNoObjectsFoundException);
}

}  // namespace
