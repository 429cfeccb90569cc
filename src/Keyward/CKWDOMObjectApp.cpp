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
