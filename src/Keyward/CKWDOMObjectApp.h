#pragma once
// The cached copy of what the daemon knows of one application that asks it
// for passwords: its identifier (the name of its Vault user), the credential
// file it authenticates with (if any), its authentication requirements from
// the Vault, how it was last validated and whether a proxy or web-service
// front end served it. Nothing in it is secret.
//
// The credential-file path is kept canonical (realpath, when the file
// exists) and compared exactly: on a case-sensitive file system
// "/etc/App.cred" and "/etc/app.cred" are two files, so neither a query nor
// an update treats them as one application. The identifier is the path
// when there is one, else the name (compared without regard to case, as the
// Vault compares user names).
//
// Query language: "*" answers every object; otherwise elements of the keys
// "AppID" (the name, without regard to case) and "CredFile" (the canonical
// path, exactly), every element having to match. 080E diagnostics: 1 an
// element without "=" or an empty element inside the text, 2 no element,
// 3 another key.
//
// Not thread-safe; copies belong to their caller (CQZOMObjectBase).

#include <string>

#include "QZCache/CQZCachedObjectAccess.h"
#include "QZCache/CQZOMObjectBase.h"

class CKWDOMObjectApp : public CQZOMObjectBase, public CQZCachedObjectAccess<CKWDOMObjectApp> {
public:
    static constexpr int Type = 1;
    static char const WILDCARD_SEARCH[];      // "*"
    static char const QUERY_SEPERATOR[];      // ";"
    static char const QUERY_ASSIGNMENT[];     // "="
    static char const QUERY_KEY_CRED_FILE[];  // "CredFile"
    static char const QUERY_KEY_ID[];         // "AppID"

    // Authentication types.
    static constexpr int AUTH_NONE = 0;
    static constexpr int AUTH_CRED_FILE_INTEGRITY = 1;
    static constexpr int AUTH_USER_NAME = 2;
    static constexpr int AUTH_APP_ID = 4;

    CKWDOMObjectApp(CQZCache* cache, std::string const& path, std::string const& name,
                    std::string const& userName, int authType, std::string const& authRequire,
                    bool isProxyApp, bool isWebserviceApp);
    CKWDOMObjectApp(std::string const& path, std::string const& name, std::string const& userName,
                    int authType, std::string const& authRequire, bool isProxyApp,
                    bool isWebserviceApp);
    CKWDOMObjectApp(CKWDOMObjectApp const&) = default;
    ~CKWDOMObjectApp() override;

    // The path with its links and "." / ".." resolved when it names an
    // existing file; otherwise the path as given.
    static std::string CanonicalCredFilePath(std::string const& path);

    std::string GetPath() const { return m_path; }
    void SetPath(std::string const& path) { m_path = CanonicalCredFilePath(path); }
    std::string GetName() const { return m_name; }
    void SetName(std::string const& name) { m_name = name; }
    std::string GetCredFileHash() const { return m_credFileHash; }
    void SetCredFileHash(std::string const& hash) { m_credFileHash = hash; }
    std::string GetUserName() const { return m_userName; }
    void SetUserName(std::string const& userName) { m_userName = userName; }
    int GetAuthType() const { return m_authType; }
    void SetAuthType(int authType) { m_authType = authType; }
    std::string GetAuthRequire() const { return m_authRequire; }
    void SetAuthRequire(std::string const& authRequire) { m_authRequire = authRequire; }
    bool IsProxyApp() const { return m_isProxyApp; }
    void SetIsProxyApp(bool on) { m_isProxyApp = on; }
    bool IsWebserviceApp() const { return m_isWebserviceApp; }
    void SetIsWebserviceApp(bool on) { m_isWebserviceApp = on; }

    bool IsMatch(std::string& query) override;
    CQZOMObjectBase* Clone() const override { return new CKWDOMObjectApp(*this); }
    std::string GetIdentifier() const override { return m_path.empty() ? m_name : m_path; }
    bool IdentifierEquals(std::string const& identifier) const override;
    // Indexed under its name in lower case and under its canonical path; a
    // query's term is its AppID, else its CredFile.
    std::vector<std::string> GetLookupTerms() const override;
    bool HasLookupTerm(std::string const& term) const override;
    // The term of the application of that name (without regard to case), and
    // of the one with that canonical credential-file path (exactly): a
    // look-up that reads no query text (GetByTermFromCache).
    static std::string IdTerm(std::string const& name);
    static std::string PathTerm(std::string const& canonicalPath);
    std::optional<std::string> GetCriteriaTerm(std::string const& query) const override;

private:
    std::string m_path;
    std::string m_name;
    std::string m_credFileHash;
    std::string m_userName;
    int m_authType;
    std::string m_authRequire;
    bool m_isProxyApp;
    bool m_isWebserviceApp;
};
