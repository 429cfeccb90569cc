#include "Keyward/CKWDOMObjectAppPassConnection.h"

#include <cstring>

#include "Keyward/CKWDDataMapperAppPassConnection.h"
#include "KeywardProtocol/CKWDPasswordRequest.h"
#include "QZCache/QZCacheRecordText.h"
#include "VQOSLib/xstringsunix.h"

namespace {

int FormatOf(int format) {
    return format == 0 ? 1 : format;
}

// The text with each ";" written "\;".
std::string QueryEscaped(char const* text) {
    std::string out;
    for (char const* c = text; *c != '\0'; ++c) {
        if (*c == ';')
            out += '\\';
        out += *c;
    }
    return out;
}

}  // namespace

char const CKWDOMObjectAppPassConnection::AppKeyName[] = "App";
char const CKWDOMObjectAppPassConnection::PassKeyName[] = "Pass";
char const CKWDOMObjectAppPassConnection::IDENTIFIER_SEPERATOR[] = "\\";
char const CKWDOMObjectAppPassConnection::WILDCARD_SEARCH[] = "*";
char const CKWDOMObjectAppPassConnection::QUERY_SEPERATOR[] = ";";
char const CKWDOMObjectAppPassConnection::QUERY_ASSIGNMENT[] = "=";

CKWDOMObjectAppPassConnection::CKWDOMObjectAppPassConnection(long long appKey, long long passKey,
                                                             QZOMStringMap const& query,
                                                             int queryFormat)
    : CQZOMObjectBase(CKWDDataMapperAppPassConnection::GetInstance(), Type),
      m_queryFormat(FormatOf(queryFormat)),
      m_appKey(appKey),
      m_passKey(passKey) {
    SetQuery(query);
}

CKWDOMObjectAppPassConnection::~CKWDOMObjectAppPassConnection() = default;

template <class Each>
void CKWDOMObjectAppPassConnection::ForEachElement(Each&& each) const {
    for (size_t at = 0; at < m_query.size();) {
        char const* const key = m_query.c_str() + at;
        at += std::strlen(key) + 1;
        char const* const value = m_query.c_str() + at;
        at += std::strlen(value) + 1;
        each(key, value);
    }
}

void CKWDOMObjectAppPassConnection::SetQuery(QZOMStringMap const& query) {
    std::string text;
    for (auto const& [key, value] : query) {
        text.append(key.Cstr(), std::strlen(key.Cstr()) + 1);
        text.append(value.Cstr(), std::strlen(value.Cstr()) + 1);
    }
    text.shrink_to_fit();
    m_query = std::move(text);
}

QZOMStringMap CKWDOMObjectAppPassConnection::GetQuery() const {
    QZOMStringMap query;
    ForEachElement([&](char const* key, char const* value) {
        query.emplace_hint(query.end(), Stringic(key), Stringic(value));
    });
    return query;
}

std::string CKWDOMObjectAppPassConnection::GetQueryText() const {
    std::string text;
    ForEachElement([&](char const* key, char const* value) {
        text += QueryEscaped(key) + QUERY_ASSIGNMENT + QueryEscaped(value) + QUERY_SEPERATOR;
    });
    return text;
}

std::string CKWDOMObjectAppPassConnection::GetQueryTextWithFormat() const {
    return GetQueryText() + "QF=" + std::to_string(m_queryFormat);
}

std::string CKWDOMObjectAppPassConnection::GetIdentifier() const {
    std::string identifier = std::to_string(m_appKey) + IDENTIFIER_SEPERATOR +
                             std::to_string(m_passKey) + IDENTIFIER_SEPERATOR;
    ForEachElement([&](char const* key, char const* value) {
        QZRecordEscape(key, identifier);
        identifier += QUERY_ASSIGNMENT;
        QZRecordEscape(value, identifier);
        identifier += QUERY_SEPERATOR;
    });
    return identifier + "QF=" + std::to_string(m_queryFormat);
}

bool CKWDOMObjectAppPassConnection::IsSameQuery(QZOMStringMap const& query, int queryFormat) const {
    if (queryFormat != m_queryFormat)
        return false;
    // Both in the map's order: equal queries have equal keys element by
    // element (as the map finds them) and values equal without regard to case.
    auto wanted = query.begin();
    bool same = true;
    ForEachElement([&](char const* key, char const* value) {
        if (!same || wanted == query.end()) {
            same = false;
            return;
        }
        Stringic const stored(key);
        same = !(stored < wanted->first) && !(wanted->first < stored) &&
               QZOMLower(value) == QZOMLower(wanted->second.Cstr());
        ++wanted;
    });
    return same && wanted == query.end();
}

CKWDOMObjectAppPassConnection::List CKWDOMObjectAppPassConnection::OfApplication(
    CQZCache* cache, long long appKey, std::size_t limit) {
    return GetAllWhereFromCache(
        cache,
        [appKey](CKWDOMObjectAppPassConnection const& link) { return link.m_appKey == appKey; },
        limit);
}

CKWDOMObjectAppPassConnection::List CKWDOMObjectAppPassConnection::OfPassword(CQZCache* cache,
                                                                              long long passKey) {
    return GetAllWhereFromCache(cache, [passKey](CKWDOMObjectAppPassConnection const& link) {
        return link.m_passKey == passKey;
    });
}

namespace {

// The query term of an application's key, a format and the elements that
// `forEach(each)` gives `each(key, value)` in the map's order.
template <class ForEach>
std::string TermOf(long long appKey, int queryFormat, bool empty, ForEach&& forEach) {
    if (empty)
        return "Bare=" + std::to_string(appKey);
    // The map's order is the keys' order without regard to case, so equal
    // queries in IsSameQuery's sense give one text.
    std::string term = "Query=";
    term.reserve(128);
    QZOMAppendTermPart(term, std::to_string(appKey));
    QZOMAppendTermPart(term, std::to_string(queryFormat));
    forEach([&term](char const* key, char const* value) {
        QZOMAppendLoweredTermPart(term, key);
        QZOMAppendLoweredTermPart(term, value);
    });
    return term;
}

}  // namespace

std::string CKWDOMObjectAppPassConnection::QueryTerm(long long appKey, QZOMStringMap const& query,
                                                     int queryFormat) {
    return TermOf(appKey, queryFormat, query.empty(), [&query](auto&& each) {
        for (auto const& [key, value] : query)
            each(key.Cstr(), value.Cstr());
    });
}

std::string CKWDOMObjectAppPassConnection::GetQueryTerm() const {
    // The elements are kept in the map's order, one per key: the term of
    // GetQuery()'s map, made without the map.
    return TermOf(m_appKey, m_queryFormat, m_query.empty(),
                  [this](auto&& each) { ForEachElement(each); });
}

void CKWDOMObjectAppPassConnection::SetDefaultQuery(std::string const& safe,
                                                    std::string const& folder,
                                                    std::string const& name) {
    if (m_query.empty()) {
        QZOMStringMap query;
        query[CKWDPasswordRequest::PASSWORD_QUERY_SAFE_NAME] = Stringic(safe.c_str());
        query[CKWDPasswordRequest::PASSWORD_QUERY_FOLDER_NAME] = Stringic(folder.c_str());
        query[CKWDPasswordRequest::PASSWORD_QUERY_OBJECT_NAME] = Stringic(name.c_str());
        SetQuery(query);
    }
    m_queryFormat = 1;
}

bool CKWDOMObjectAppPassConnection::IsMatch(std::string& query) {
    if (query == WILDCARD_SEARCH)
        return true;
    std::string const& source = QZSourceClass<CKWDOMObjectAppPassConnection>();
    QZOMStringMap const elements = QZOMParseQueryText(query, {4, 5}, source);
    bool answer = true;
    for (auto const& [key, value] : elements) {
        std::string const name = QZOMLower(key.Cstr());
        long long const wanted = Xatoi64(value.Cstr());
        if (name == QZOMLower(AppKeyName))
            answer = answer && wanted == m_appKey;
        else if (name == QZOMLower(PassKeyName))
            answer = answer && wanted == m_passKey;
        else
            QZOMRefuseQuery(query, 6, source);
    }
    return answer;
}
