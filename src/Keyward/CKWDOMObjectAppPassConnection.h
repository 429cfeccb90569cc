#pragma once
// The link between a cached application and the cached password that a
// password query of that application gave: both cache keys, the query's
// elements and its format (1 exact, 2 regular expression; 0 is taken as 1).
// It keeps no object alive; it only holds their keys.
//
// Query language of the cache: "*" answers every connection; otherwise the
// keys "App" and "Pass" (any letter case) with decimal cache keys, every
// element having to match. 080E diagnostics: 4 an element without "=" or an
// empty element inside the text, 5 no element, 6 another key.
//
// A request's query is compared with the stored one by its elements
// (IsSameQuery), never by its text again: the same keys, values equal without
// regard to case, the same format, whatever the order of the elements. The
// identifier joins the two keys and the escaped elements with separators,
// so that two different queries never share one.
//
// Look-up term (CQZOMObjectBase::GetLookupTerms): the application's key with
// the query (keys and values in lower case, and the format) or, for a
// connection without query, with the mark of that; so that a request finds
// the connections of its application and query without asking the others.
// A criteria text has no term: a search by keys asks every connection.
//
// The elements are kept as one text (each key and value ended by a NUL, in
// the map's order), not as a map: a connection is cached for every password
// a query found, and a map of three elements took about 700 bytes of them.
//
// Not thread-safe; copies belong to their caller (CQZOMObjectBase).

#include <string>

#include "QZCache/CQZCachedObjectAccess.h"
#include "QZCache/CQZOMObjectBase.h"
#include "QZCache/QZOMQueryText.h"

class CKWDOMObjectAppPassConnection : public CQZOMObjectBase,
                                      public CQZCachedObjectAccess<CKWDOMObjectAppPassConnection> {
public:
    static constexpr int Type = 3;
    static char const AppKeyName[];            // "App"
    static char const PassKeyName[];           // "Pass"
    static char const IDENTIFIER_SEPERATOR[];  // "\"
    static char const WILDCARD_SEARCH[];       // "*"
    static char const QUERY_SEPERATOR[];       // ";"
    static char const QUERY_ASSIGNMENT[];      // "="

    // The query's elements as the request read them (CKWDPasswordQuery).
    CKWDOMObjectAppPassConnection(long long appKey, long long passKey, QZOMStringMap const& query,
                                  int queryFormat);
    CKWDOMObjectAppPassConnection(CKWDOMObjectAppPassConnection const&) = default;
    ~CKWDOMObjectAppPassConnection() override;

    long long GetAppKey() const { return m_appKey; }
    void SetAppKey(long long key) { m_appKey = key; }
    long long GetPassKey() const { return m_passKey; }
    void SetPassKey(long long key) { m_passKey = key; }
    QZOMStringMap GetQuery() const;
    int GetQueryFormat() const { return m_queryFormat; }
    bool IsQueryEmpty() const { return m_query.empty(); }
    // key=value; for each element in the map's order, a ";" inside a key or
    // value written "\;" as in a password query.
    std::string GetQueryText() const;
    // The query text, "QF=" and the format.
    std::string GetQueryTextWithFormat() const;

    // Whether a request's query elements and format name exactly the stored
    // ones.
    bool IsSameQuery(QZOMStringMap const& query, int queryFormat) const;
    // An empty query becomes Safe, Folder and Object of the password; the
    // format becomes 1 in any case.
    void SetDefaultQuery(std::string const& safe, std::string const& folder,
                         std::string const& name);

    // The connections of one application, or to one password, in ascending
    // key order (the first `limit` only when it is not 0): a look-up by key
    // that reads no query text.
    static List OfApplication(CQZCache* cache, long long appKey, std::size_t limit = 0);
    static List OfPassword(CQZCache* cache, long long passKey);

    // The term of an application's connections with a query that
    // IsSameQuery accepts (an empty one: of those without query).
    static std::string QueryTerm(long long appKey, QZOMStringMap const& query, int queryFormat);
    std::string GetQueryTerm() const;
    std::vector<std::string> GetLookupTerms() const override { return {GetQueryTerm()}; }
    bool HasLookupTerm(std::string const& term) const override;

    bool IsMatch(std::string& query) override;
    CQZOMObjectBase* Clone() const override { return new CKWDOMObjectAppPassConnection(*this); }
    // <app key>\<pass key>\<key>=<value>;...QF=<format>, keys and values
    // escaped (a backslash before \ ; = |).
    std::string GetIdentifier() const override;

private:
    // Calls `each(key, value)` for the elements in the map's order.
    template <class Each>
    void ForEachElement(Each&& each) const;
    void SetQuery(QZOMStringMap const& query);

    // "<key>\0<value>\0" for each element, in the map's order.
    std::string m_query;
    int m_queryFormat;
    long long m_appKey;
    long long m_passKey;
};
