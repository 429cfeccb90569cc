#include "Keyward/CKWDOMObjectPass.h"

#include <cstring>
#include <memory>

#include "Keyward/CKWDDataMapperPass.h"
#include "KeywardProtocol/CKWDPasswordRequest.h"
#include "KeywardProtocol/CKWDProtocolExceptions.h"
#include "QZCache/CQZCacheDataCypher.h"
#include "QZCache/CQZCacheExceptions.h"
#include "QZRegExp/QZRegExp.h"

namespace {

constexpr char kUnit[] = "Keyward/CKWDOMObjectPass";

[[noreturn]] void MatchFailed(Stringic const& pattern, Stringic const& value, int format,
                              int diagnostic) {
    QZ_CACHE_RAISE(OMQueryNotValidException, QZSourceClass<CKWDOMObjectPass>(), QZ_OM_MSG_094E,
                   pattern.Cstr(), value.Cstr(), format, diagnostic);
}

struct HandleFree {
    void operator()(QZRegExpHandle* handle) const { QZRegExpFree(&handle); }
};

// A criteria text's elements, read as a request's password query is (the
// grammar's 502E / 503E pass through): the cache's text interface, which
// GetCriteriaTerm and IsMatch must read alike.
QZOMStringMap CriteriaElements(std::string const& query) {
    return CKWDPasswordRequest::ParsePasswordQuery(Stringic(query.c_str()));
}

}  // namespace

char const CKWDOMObjectPass::WILDCARD_SEARCH[] = "*";
char const CKWDOMObjectPass::IDENTIFIER_SAFE[] = "safe";
char const CKWDOMObjectPass::IDENTIFIER_FOLDER[] = "folder";
char const CKWDOMObjectPass::IDENTIFIER_NAME[] = "name";
char const CKWDOMObjectPass::DEFAULT_FOLDER[] = "Root";

CKWDOMObjectPass::CKWDOMObjectPass(CQZCache* cache, std::string const& safe,
                                   std::string const& folder, std::string const& name,
                                   destructablestring const& password, time_t modifyDate,
                                   QZOMStringMap const& properties)
    : CQZOMObjectBase(cache, CKWDDataMapperPass::GetInstance(), Type),
      m_location(std::string(safe.c_str()) + '\0' + folder.c_str() + '\0' + name.c_str()),
      m_encryptedPassword(CQZCacheDataCypher::GetInstance()->Encrypt(
          std::string_view(password.Cstr(), password.Length()))),
      m_modifyDate(modifyDate),
      m_properties(properties.empty() ? nullptr : std::make_unique<QZOMStringMap>(properties)) {
    m_location.shrink_to_fit();
}

CKWDOMObjectPass::CKWDOMObjectPass(CKWDOMObjectPass const& other)
    : CQZOMObjectBase(other),
      m_location(other.m_location),
      m_encryptedPassword(other.m_encryptedPassword),
      m_modifyDate(other.m_modifyDate),
      m_version(other.m_version),
      m_properties(other.m_properties ? std::make_unique<QZOMStringMap>(*other.m_properties)
                                      : nullptr) {}

CKWDOMObjectPass::CKWDOMObjectPass(std::string const& safe, std::string const& folder,
                                   std::string const& name, destructablestring const& password,
                                   time_t modifyDate, QZOMStringMap const& properties)
    : CKWDOMObjectPass(nullptr, safe, folder, name, password, modifyDate, properties) {}

CKWDOMObjectPass::~CKWDOMObjectPass() = default;

char const* CKWDOMObjectPass::LocationPart(int part) const {
    char const* at = m_location.c_str();
    for (int i = 0; i < part; ++i)
        at += std::strlen(at) + 1;
    return at;
}

QZOMStringMap const& CKWDOMObjectPass::GetProperties() const {
    static QZOMStringMap const none;
    return m_properties ? *m_properties : none;
}

destructablestring CKWDOMObjectPass::GetPassword() const {
    return CQZCacheDataCypher::GetInstance()->Decrypt(m_encryptedPassword);
}

std::string CKWDOMObjectPass::GetIdentifier() const {
    // Made in one text: every answer and its audit record name the object.
    std::string identifier;
    identifier.reserve(m_location.size() + 32);
    identifier.append(IDENTIFIER_SAFE).append(SEP_ELEM_VAL_STR).append(LocationPart(0));
    identifier.append(SEP_ELEM_STR).append(IDENTIFIER_FOLDER).append(SEP_ELEM_VAL_STR);
    identifier.append(LocationPart(1)).append(SEP_ELEM_STR).append(IDENTIFIER_NAME);
    identifier.append(SEP_ELEM_VAL_STR).append(LocationPart(2));
    return identifier;
}

std::string CKWDOMObjectPass::LocationTerm(std::string_view safe, std::string_view folder,
                                           std::string_view name) {
    std::string term = "Location=";
    QZOMAppendLoweredTermPart(term, safe);
    QZOMAppendLoweredTermPart(term, folder);
    QZOMAppendLoweredTermPart(term, name);
    return term;
}

std::vector<std::string> CKWDOMObjectPass::GetLookupTerms() const {
    return {LocationTerm(LocationPart(0), LocationPart(1), LocationPart(2))};
}

std::optional<std::string> CKWDOMObjectPass::GetCriteriaTerm(std::string const& query) const {
    if (query == WILDCARD_SEARCH)
        return std::nullopt;
    QZOMStringMap elements;
    try {
        elements = CriteriaElements(query);
    } catch (CKWDPasswordQueryInvalidException const&) {
        return std::nullopt;
    }
    auto const safe = elements.find(CKWDPasswordRequest::PASSWORD_QUERY_SAFE_NAME);
    auto const folder = elements.find(CKWDPasswordRequest::PASSWORD_QUERY_FOLDER_NAME);
    auto const object = elements.find(CKWDPasswordRequest::PASSWORD_QUERY_OBJECT_NAME);
    if (safe == elements.end() || object == elements.end())
        return std::nullopt;
    // As Match: no folder, or an empty one, is the root folder.
    std::string const folderName = folder == elements.end() || folder->second.Length() == 0
                                       ? std::string(DEFAULT_FOLDER)
                                       : std::string(folder->second.Cstr());
    return LocationTerm(safe->second.Cstr(), folderName, object->second.Cstr());
}

bool CKWDOMObjectPass::IsMatch(std::string& query) {
    if (query == WILDCARD_SEARCH)
        return true;
    QZOMStringMap const elements = CriteriaElements(query);
    if (elements.empty())
        QZOMRefuseQuery(query, 7, QZSourceClass<CKWDOMObjectPass>());
    return Match(elements, QUERY_FORMAT_EXACT);
}

bool CKWDOMObjectPass::Match(QZOMStringMap query, int format) const {
    Stringic const& safeKey = CKWDPasswordRequest::PASSWORD_QUERY_SAFE_NAME;
    Stringic const& folderKey = CKWDPasswordRequest::PASSWORD_QUERY_FOLDER_NAME;
    Stringic const& objectKey = CKWDPasswordRequest::PASSWORD_QUERY_OBJECT_NAME;
    auto const folder = query.find(folderKey);
    if ((folder == query.end() || folder->second.Length() == 0) && query.count(objectKey) != 0 &&
        query.count(safeKey) != 0)
        query[folderKey] = Stringic(DEFAULT_FOLDER);

    // Each location key that is present is compared, so that an invalid
    // pattern in a later one is reported even after a mismatch.
    bool answer = true;
    struct Location {
        Stringic const& key;
        char const* value;
    } const locations[] = {
        {safeKey, LocationPart(0)}, {folderKey, LocationPart(1)}, {objectKey, LocationPart(2)}};
    for (Location const& location : locations) {
        auto const found = query.find(location.key);
        if (found != query.end()) {
            bool const matched = StringMatch(found->second, Stringic(location.value), format);
            answer = answer && matched;
        }
    }
    for (auto const& [key, value] : query) {
        if (!answer)
            break;
        if (key == safeKey || key == folderKey || key == objectKey)
            continue;
        QZOMStringMap const& properties = GetProperties();
        auto const property = properties.find(key);
        answer = property != properties.end() && StringMatch(value, property->second, format);
    }
    return answer;
}

bool CKWDOMObjectPass::StringMatch(Stringic const& pattern, Stringic const& value, int format) {
    if (format != QUERY_FORMAT_REGEXP)
        return QZOMLower(pattern.Cstr()) == QZOMLower(value.Cstr());
    // The pattern comes from the request: its length is bounded here, its
    // run by the expression library's step and depth limits.
    if (pattern.Length() > kMaxPatternLength)
        MatchFailed(pattern, value, format, 1);
    QZRegExpHandle* created = nullptr;
    int const rc = QZRegExpCreate(pattern.Cstr(), QZREGEXP_CASELESS, &created);
    std::unique_ptr<QZRegExpHandle, HandleFree> handle(created);
    if (rc != 0 || !handle)
        MatchFailed(pattern, value, format, 1);
    int matched = 0;
    if (QZRegExpIsMatch(handle.get(), value.Cstr(), &matched) != 0)
        MatchFailed(pattern, value, format, 2);
    QZRegExpHandle* done = handle.release();
    if (QZRegExpFree(&done) != 0)
        MatchFailed(pattern, value, format, 3);
    return matched == 1;
}
