#include "Keyward/CKWDOMObjectApp.h"

#include <limits.h>
#include <stdlib.h>

#include "Keyward/CKWDDataMapperApp.h"
#include "QZCache/QZOMQueryText.h"

char const CKWDOMObjectApp::WILDCARD_SEARCH[] = "*";
char const CKWDOMObjectApp::QUERY_SEPERATOR[] = ";";
char const CKWDOMObjectApp::QUERY_ASSIGNMENT[] = "=";
char const CKWDOMObjectApp::QUERY_KEY_CRED_FILE[] = "CredFile";
char const CKWDOMObjectApp::QUERY_KEY_ID[] = "AppID";

CKWDOMObjectApp::CKWDOMObjectApp(CQZCache* cache, std::string const& path, std::string const& name,
                                 std::string const& userName, int authType,
                                 std::string const& authRequire, bool isProxyApp,
                                 bool isWebserviceApp)
    : CQZOMObjectBase(cache, CKWDDataMapperApp::GetInstance(), Type),
      m_path(CanonicalCredFilePath(path)),
      m_name(name),
      m_userName(userName),
      m_authType(authType),
      m_authRequire(authRequire),
      m_isProxyApp(isProxyApp),
      m_isWebserviceApp(isWebserviceApp) {}

CKWDOMObjectApp::CKWDOMObjectApp(std::string const& path, std::string const& name,
                                 std::string const& userName, int authType,
                                 std::string const& authRequire, bool isProxyApp,
                                 bool isWebserviceApp)
    : CKWDOMObjectApp(nullptr, path, name, userName, authType, authRequire, isProxyApp,
                      isWebserviceApp) {}

CKWDOMObjectApp::~CKWDOMObjectApp() = default;

std::string CKWDOMObjectApp::CanonicalCredFilePath(std::string const& path) {
    if (path.empty())
        return path;
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

bool CKWDOMObjectApp::IdentifierEquals(std::string const& identifier) const {
    if (!m_path.empty())
        return identifier == m_path;
    return CQZOMObjectBase::IdentifierEquals(identifier);
}

std::string CKWDOMObjectApp::IdTerm(std::string const& name) {
    return std::string(QUERY_KEY_ID) + QUERY_ASSIGNMENT + QZOMLower(name);
}

std::string CKWDOMObjectApp::PathTerm(std::string const& canonicalPath) {
    return std::string(QUERY_KEY_CRED_FILE) + QUERY_ASSIGNMENT + canonicalPath;
}

std::vector<std::string> CKWDOMObjectApp::GetLookupTerms() const {
    return {IdTerm(m_name), PathTerm(m_path)};
}

bool CKWDOMObjectApp::HasLookupTerm(std::string const& term) const {
    // IdTerm(m_name) or PathTerm(m_path), told without making either: the
    // application of every request is looked up by its term.
    QZOMTermMatch id(term);
    id.Text(QUERY_KEY_ID);
    id.Text(QUERY_ASSIGNMENT);
    id.LoweredText(m_name);
    if (id.Same())
        return true;
    QZOMTermMatch path(term);
    path.Text(QUERY_KEY_CRED_FILE);
    path.Text(QUERY_ASSIGNMENT);
    path.Text(m_path);
    return path.Same();
}

std::optional<std::string> CKWDOMObjectApp::GetCriteriaTerm(std::string const& query) const {
    if (query == WILDCARD_SEARCH)
        return std::nullopt;
    std::optional<QZOMStringMap> const elements = QZOMTryParseQueryText(query);
    if (!elements)
        return std::nullopt;
    std::optional<std::string> id;
    std::optional<std::string> path;
    for (auto const& [key, value] : *elements) {
        std::string const name = QZOMLower(key.Cstr());
        if (name == QZOMLower(QUERY_KEY_ID))
            id = IdTerm(value.Cstr());
        else if (name == QZOMLower(QUERY_KEY_CRED_FILE))
            path = PathTerm(CanonicalCredFilePath(value.Cstr()));
        else
            return std::nullopt;  // IsMatch refuses the key
    }
    return id ? id : path;
}

bool CKWDOMObjectApp::IsMatch(std::string& query) {
    if (query == WILDCARD_SEARCH)
        return true;
    std::string const& source = QZSourceClass<CKWDOMObjectApp>();
    QZOMStringMap const elements = QZOMParseQueryText(query, {1, 2}, source);
    bool answer = true;
    for (auto const& [key, value] : elements) {
        std::string const name = QZOMLower(key.Cstr());
        if (name == QZOMLower(QUERY_KEY_CRED_FILE))
            answer = answer && CanonicalCredFilePath(value.Cstr()) == m_path;
        else if (name == QZOMLower(QUERY_KEY_ID))
            answer = answer && QZOMLower(value.Cstr()) == QZOMLower(m_name);
        else
            QZOMRefuseQuery(query, 3, source);
    }
    return answer;
}
