#pragma once
// The daemon's global variables (named texts it must remember across
// restarts and use while the Vault is away, such as "ProviderUserType" and
// "InstalledProvidersOnVault"): one object in the configuration cache,
// persisted by CKWDDataMapperGlobalProviderData. Its identifier is the
// constant "GlobalVariables", so storing a new one replaces the old; it
// answers only the query "*" (any other text gives false, no error).
//
// Variable names compare without regard to case; a replaced value keeps the
// name in the case it was first stored in.
// Not thread-safe; copies belong to their caller (CQZOMObjectBase).
// Failure: GetVariable of a missing name throws OMGlobalVariablemissing (180E).

#include <string>

#include "QZCache/CQZCachedObjectAccess.h"
#include "QZCache/CQZOMObjectBase.h"
#include "QZCache/QZOMQueryText.h"

class CKWDOMGlobalProviderData : public CQZOMObjectBase,
                                 public CQZCachedObjectAccess<CKWDOMGlobalProviderData> {
public:
    static constexpr int Type = 12;
    static char const WILDCARD_SEARCH[];  // "*"
    static char const IDENTIFIER[];       // "GlobalVariables"

    CKWDOMGlobalProviderData(CQZCache* cache, QZOMStringMap const& variables);
    explicit CKWDOMGlobalProviderData(QZOMStringMap const& variables);
    CKWDOMGlobalProviderData(CKWDOMGlobalProviderData const&) = default;
    ~CKWDOMGlobalProviderData() override;

    Stringic GetVariable(std::string const& name) const;
    void SetVariable(std::string const& name, std::string const& value);
    QZOMStringMap GetVars() const { return m_variables; }
    void SetVars(QZOMStringMap const& variables) { m_variables = variables; }

    bool IsMatch(std::string& query) override { return query == WILDCARD_SEARCH; }
    CQZOMObjectBase* Clone() const override { return new CKWDOMGlobalProviderData(*this); }
    std::string GetIdentifier() const override { return IDENTIFIER; }

private:
    QZOMStringMap m_variables;
};
