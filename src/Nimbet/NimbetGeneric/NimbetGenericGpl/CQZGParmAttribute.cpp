#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmAttribute.h"

#include <typeinfo>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsException.h"

namespace {

char const* const kSourceFile = "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmAttribute";

}  // namespace

CQZGParmAttribute::CQZGParmAttribute(Stringic const& name, int type, bool mandatory,
                                     Stringic const& defaultText)
    : CQZGParmAttribute(name, type, mandatory, true, defaultText) {}

CQZGParmAttribute::CQZGParmAttribute(Stringic const& name, int type, bool mandatory,
                                     bool hasDefault, Stringic const& defaultText)
    : m_strDefault(defaultText),
      m_nType(type),
      m_strName(name),
      m_bMandatory(mandatory),
      m_bHasDefault(hasDefault) {}

CQZGParmAttribute::CQZGParmAttribute(Stringic const& name, int type, bool mandatory)
    : m_nType(type), m_strName(name), m_bMandatory(mandatory), m_bHasDefault(false) {}

CQZGParmAttribute::~CQZGParmAttribute() = default;

long CQZGParmAttribute::GetDefault(Stringic& out) const {
    if (!m_bHasDefault)
        CQZGParmsException::Raise(typeid(CQZGParmAttribute const*).name(), kSourceFile, __LINE__, 0,
                                  0, {});
    out = m_strDefault;
    return 0;
}
