#include "Keyward/CKWDOMObjectAppPassConnection.h"

#include <strings.h>

#include <charconv>
#include <cstring>
#include <string_view>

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
        // The map's own order (Stringic's) tells equal keys; no Stringic or
        // lowered copy is made of either side.
        same = strcasecmp(key, wanted->first.Cstr()) == 0 &&
               QZOMSameLowered(value, wanted->second.Cstr());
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

// The parts of the query term of an application's key, a format and the
// elements that `forEach(each)` gives `each(key, value)` in the map's order,
// given to `sink` (Text, Part, LoweredPart as QZOMTermMatch takes them).
template <class Sink, class ForEach>
void TermOf(Sink& sink, long long appKey, int queryFormat, bool empty, ForEach&& forEach) {
    char digits[24];
    auto const number = [&digits](long long value) {
        return std::string_view(
            digits, static_cast<std::size_t>(
                        std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
    };
    if (empty) {
        sink.Text("Bare=");
        sink.Text(number(appKey));
        return;
    }
    // The map's order is the keys' order without regard to case, so equal
    // queries in IsSameQuery's sense give one text.
    sink.Text("Query=");
    sink.Part(number(appKey));
    sink.Part(number(queryFormat));
    forEach([&sink](char const* key, char const* value) {
        sink.LoweredPart(key);
        sink.LoweredPart(value);
    });
}

// The term's text, as QZOMTermMatch compares it.
struct TermText {
    std::string term;
    void Text(std::string_view text) { term.append(text); }
    void Part(std::string_view part) { QZOMAppendTermPart(term, part); }
    void LoweredPart(std::string_view part) { QZOMAppendLoweredTermPart(term, part); }
};

template <class ForEach>
std::string TermTextOf(long long appKey, int queryFormat, bool empty, ForEach&& forEach) {
    TermText text;
    text.term.reserve(128);
    TermOf(text, appKey, queryFormat, empty, forEach);
    return std::move(text.term);
}

}  // namespace

std::string CKWDOMObjectAppPassConnection::QueryTerm(long long appKey, QZOMStringMap const& query,
                                                     int queryFormat) {
    return TermTextOf(appKey, queryFormat, query.empty(), [&query](auto&& each) {
        for (auto const& [key, value] : query)
            each(key.Cstr(), value.Cstr());
    });
}

std::string CKWDOMObjectAppPassConnection::GetQueryTerm() const {
    // The elements are kept in the map's order, one per key: the term of
    // GetQuery()'s map, made without the map.
    return TermTextOf(m_appKey, m_queryFormat, m_query.empty(),
                      [this](auto&& each) { ForEachElement(each); });
}

bool CKWDOMObjectAppPassConnection::HasLookupTerm(std::string const& term) const {
    // Compared part by part: each candidate of a request's look-up is asked,
    // and no term of its is made for that.
    QZOMTermMatch match(term);
    TermOf(match, m_appKey, m_queryFormat, m_query.empty(),
           [this](auto&& each) { ForEachElement(each); });
    return match.Same();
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
