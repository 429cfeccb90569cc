// The application-password connection: its key query, the comparison of a
// request's query with the stored one, its identifier and its query texts.

#include "Keyward/CKWDOMObjectAppPassConnection.h"

#include <gtest/gtest.h>

#include "Keyward/tests/ConnectionKit.h"
#include "Keyward/tests/QueryAnswer.h"
#include "QZCache/CQZCache.h"

namespace {

CKWDOMObjectAppPassConnection Connection(long long app, long long pass, char const* query,
                                         int format = 1) {
    return ConnectionOf(nullptr, app, pass, query, format);
}

TEST(ConnectionQuery, KeyTable) {
    CKWDOMObjectAppPassConnection link = Connection(17, 42, "Safe=S1;Object=db");
    CKWDOMObjectAppPassConnection zero = Connection(0, 1, "Safe=S1");
    struct {
        CKWDOMObjectAppPassConnection* object;
        char const* query;
        int expected;
    } const cases[] = {
        {&link, "*", 1},
        {&link, "App=17", 1},
        {&link, "App=17;Pass=42", 1},
        {&link, "App=17;Pass=43", 0},
        {&link, "pass=42", 1},
        {&link, "App=017", 1},
        {&link, "App= 17", 1},
        {&link, "App=x", 0},
        {&zero, "App=x", 1},
        {&link, "", -5},
        {&link, ";App=17", -5},
        {&link, "App", -4},
        {&link, "Safe=x", -6},
        {&link, "App=17;;Pass=1", -4},
    };
    for (auto const& c : cases)
        EXPECT_EQ(Answer(*c.object, c.query), c.expected) << c.query;
}

// A request's query matches when it names exactly the stored elements, in
// the stored format; an element is never found as a part of another one.
TEST(ConnectionQuery, RequestQueryTable) {
    CKWDOMObjectAppPassConnection link = Connection(1, 2, "Safe=S1;Object=db");
    struct {
        char const* text;
        int format;
        bool expected;
    } const cases[] = {
        {"object=DB;safe=s1", 1, true},
        {"Object=db;Safe=S1;", 1, false},  // the grammar refuses a trailing ";"
        {"Safe=S1;Object=db", 2, false},
        {"Safe=S1;Object=db;Folder=Root", 1, false},
        {"Safe=S1", 1, false},
        {"XSafe=S1;Object=db", 1, false},
        {"Safe=S1;XObject=db", 1, false},
        {"Safe=S1;Object=dbx", 1, false},
        {"Safe=XS1;Object=db", 1, false},
        {"Safe=S1;safe=S1", 1, false},  // a key given twice does not parse
        {";Safe=S1;Object=db", 1, false},
        {"", 1, false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(MatchesText(link, c.text, c.format), c.expected) << c.text;
    EXPECT_TRUE(link.IsSameQuery({{"OBJECT", "DB"}, {"safe", "s1"}}, 1));
    EXPECT_FALSE(link.IsSameQuery({{"Object", "db"}, {"Folder", "S1"}}, 1));
    EXPECT_FALSE(link.IsSameQuery({{"Object", "db"}}, 1));
}

// The cache keeps a connection among a request's candidates only where its
// term is the request's: told part by part, it agrees with the terms' texts,
// a term that is a part of another or runs past it included.
TEST(ConnectionQuery, LookupTermTable) {
    CKWDOMObjectAppPassConnection link = Connection(17, 42, "Safe=S1;Object=db");
    CKWDOMObjectAppPassConnection bare(17, 42, QZOMStringMap{}, 1);
    std::string const own = link.GetQueryTerm();
    struct {
        CKWDOMObjectAppPassConnection const* object;
        std::string term;
        bool expected;
    } const cases[] = {
        {&link, own, true},
        {&link, CKWDOMObjectAppPassConnection::QueryTerm(17, {{"OBJECT", "DB"}, {"safe", "s1"}}, 1),
         true},
        {&link, CKWDOMObjectAppPassConnection::QueryTerm(17, {{"Object", "db"}}, 1), false},
        {&link,
         CKWDOMObjectAppPassConnection::QueryTerm(
             17, {{"Object", "db"}, {"Safe", "S1"}, {"Folder", "Root"}}, 1),
         false},
        {&link,
         CKWDOMObjectAppPassConnection::QueryTerm(171, {{"Object", "db"}, {"Safe", "S1"}}, 1),
         false},
        {&link, CKWDOMObjectAppPassConnection::QueryTerm(17, {{"Object", "db"}, {"Safe", "S1"}}, 2),
         false},
        {&link,
         CKWDOMObjectAppPassConnection::QueryTerm(17, {{"Object", "dbx"}, {"Safe", "S1"}}, 1),
         false},
        {&link, own.substr(0, own.size() - 1), false},
        {&link, own + "x", false},
        {&link, "", false},
        {&link, CKWDOMObjectAppPassConnection::QueryTerm(17, QZOMStringMap{}, 1), false},
        {&bare, CKWDOMObjectAppPassConnection::QueryTerm(17, QZOMStringMap{}, 1), true},
        {&bare, CKWDOMObjectAppPassConnection::QueryTerm(1, QZOMStringMap{}, 1), false},
        {&bare, CKWDOMObjectAppPassConnection::QueryTerm(177, QZOMStringMap{}, 1), false},
        {&bare, own, false},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(c.object->HasLookupTerm(c.term), c.expected) << c.term;
        EXPECT_EQ(c.object->GetQueryTerm() == c.term, c.expected) << c.term;
    }
}

TEST(ConnectionQuery, TextsFormatAndDefaultQuery) {
    CKWDOMObjectAppPassConnection link = Connection(17, 42, "Safe=S1;Object=db", 0);
    EXPECT_EQ(link.GetQueryFormat(), 1);
    EXPECT_EQ(link.GetQueryText(), "Object=db;Safe=S1;");
    EXPECT_EQ(link.GetQueryTextWithFormat(), "Object=db;Safe=S1;QF=1");
    CKWDOMObjectAppPassConnection escaped = Connection(1, 2, "Object=a\\;b");
    EXPECT_EQ(escaped.GetQueryText(), "Object=a\\;b;");
    EXPECT_TRUE(MatchesText(escaped, "Object=a\\;b", 1));

    CKWDOMObjectAppPassConnection empty(1, 2, QZOMStringMap{}, 2);
    EXPECT_TRUE(empty.IsQueryEmpty());
    empty.SetDefaultQuery("S1", "Root", "db");
    EXPECT_EQ(empty.GetQueryText(), "Folder=Root;Object=db;Safe=S1;");
    EXPECT_EQ(empty.GetQueryFormat(), 1);
    CKWDOMObjectAppPassConnection kept = Connection(1, 2, "Object=x", 2);
    kept.SetDefaultQuery("S1", "Root", "db");
    EXPECT_EQ(kept.GetQueryText(), "Object=x;");
    EXPECT_EQ(kept.GetQueryFormat(), 1);
    EXPECT_THROW(Connection(1, 2, "Safe=S1;"), CKWDPasswordQueryInvalidException);
}

// Different queries have different identifiers (no element runs into the
// next); queries that differ only in letter case share one.
TEST(ConnectionIdentifier, SeparatedAndEscaped) {
    CKWDOMObjectAppPassConnection a = Connection(17, 42, "Object=dbSafeS1");
    CKWDOMObjectAppPassConnection b = Connection(17, 42, "Object=db;Safe=S1");
    CKWDOMObjectAppPassConnection c(17, 42, QZOMStringMap{{"Object", "db;Safe=S1"}}, 1);
    EXPECT_EQ(b.GetIdentifier(), "17\\42\\Object=db;Safe=S1;QF=1");
    EXPECT_NE(a.GetIdentifier(), b.GetIdentifier());
    EXPECT_NE(b.GetIdentifier(), c.GetIdentifier());
    EXPECT_NE(Connection(1, 72, "Object=x").GetIdentifier(),
              Connection(17, 2, "Object=x").GetIdentifier());

    CQZCache cache(nullptr);
    for (CKWDOMObjectAppPassConnection* link : {&a, &b, &c}) {
        link->SetCache(&cache);
        link->Update();
    }
    EXPECT_EQ(CKWDOMObjectAppPassConnection::GetAllFromCache(&cache, "App=17").size(), 3u);
    CKWDOMObjectAppPassConnection caseOnly = ConnectionOf(&cache, 17, 42, "OBJECT=DB;SAFE=s1");
    caseOnly.Update();
    EXPECT_EQ(caseOnly.GetKey(), b.GetKey());
    EXPECT_EQ(CKWDOMObjectAppPassConnection::GetAllFromCache(&cache, "*").size(), 3u);
}

}  // namespace
