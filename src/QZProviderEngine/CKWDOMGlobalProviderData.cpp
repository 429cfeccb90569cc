#include "QZProviderEngine/CKWDOMGlobalProviderData.h"

#include "QZCache/CQZCacheExceptions.h"
#include "QZProviderEngine/CKWDDataMapperGlobalProviderData.h"

namespace {

constexpr char kUnit[] = "QZProviderEngine/CKWDOMGlobalProviderData";

}  // namespace

char const CKWDOMGlobalProviderData::WILDCARD_SEARCH[] = "*";
char const CKWDOMGlobalProviderData::IDENTIFIER[] = "GlobalVariables";

CKWDOMGlobalProviderData::CKWDOMGlobalProviderData(CQZCache* cache, QZOMStringMap const& variables)
    : CQZOMObjectBase(cache, CKWDDataMapperGlobalProviderData::GetInstance(), Type),
      m_variables(variables) {}

CKWDOMGlobalProviderData::CKWDOMGlobalProviderData(QZOMStringMap const& variables)
    : CKWDOMGlobalProviderData(nullptr, variables) {}

CKWDOMGlobalProviderData::~CKWDOMGlobalProviderData() = default;

Stringic CKWDOMGlobalProviderData::GetVariable(std::string const& name) const {
    auto const found = m_variables.find(Stringic(name.c_str()));
    if (found == m_variables.end())
        QZ_CACHE_RAISE(OMGlobalVariablemissing, QZSourceClass<CKWDOMGlobalProviderData>(),
                       QZ_OM_MSG_180E, name.c_str());
    return found->second;
}

void CKWDOMGlobalProviderData::SetVariable(std::string const& name, std::string const& value) {
    m_variables[Stringic(name.c_str())] = Stringic(value.c_str());
}
