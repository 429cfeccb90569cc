#include "Keyward/CKWDAuthValue.h"

#include <string>
#include <typeinfo>

#include "Keyward/CKWDAuthCertificateSNValue.h"
#include "Keyward/CKWDAuthHashValue.h"
#include "Keyward/CKWDAuthPathValue.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/ShownText.h"
#include "QZCallerFacts/QZAuthLog.h"
#include "QZXML/CQZXMLDomNode.h"

namespace {

constexpr char kUnit[] = "Keyward/Keyward/KWDAuthValue";

bool IsYes(std::string const& text) {
    return Stringic(text.c_str()).ToLowerCase() == MuscleString("yes");
}

}  // namespace

CKWDAuthValue::~CKWDAuthValue() = default;
CKWDAuthHashValue::~CKWDAuthHashValue() = default;
CKWDAuthCertificateSNValue::~CKWDAuthCertificateSNValue() = default;
CKWDAuthPathValue::~CKWDAuthPathValue() = default;

void CKWDAuthValue::TraceResult(bool result) {
    QZ_AUTH_TRACE("CKWDAuthValue", "Comparison result: %s", result ? "Valid" : "Invalid");
}

bool CKWDAuthValue::Compare(CKWDAuthValue* found, bool caseSensitive) {
    QZ_AUTH_TRACE(typeid(this).name(), "Comparing single auth value (v1 =%s v2=%s)",
                  ShownField(m_value.Cstr()).c_str(), ShownField(found->m_value.Cstr()).c_str());
    bool result = false;
    if (m_value.Length() > 0 && found->m_value.Length() > 0)
        result = caseSensitive ? static_cast<MuscleString const&>(m_value) ==
                                     static_cast<MuscleString const&>(found->m_value)
                               : m_value == found->m_value;
    TraceResult(result);
    return result;
}

void CKWDAuthValue::LoadFromXml(CQZXMLDomNode& node) {
    m_value = Stringic(node.GetAttribute("ReqVal").c_str());
}

void CKWDAuthValue::LoadWithoutComment(CQZXMLDomNode& node) {
    CKWDAuthValue::LoadFromXml(node);
    int const comment = m_value.IndexOf('#');
    if (comment >= 0)
        m_value = m_value.Substring(0, static_cast<unsigned>(comment)).Trim();
}

bool CKWDAuthPathValue::Compare(CKWDAuthValue* found, bool) {
    Stringic const text = found->GetValue();
    QZ_AUTH_TRACE(typeid(this).name(), "Comparing single auth value (value: %s)",
                  ShownField(text.Cstr()).c_str());
    MuscleString const& required = m_value;
    MuscleString const& candidate = text;
    bool result = false;
    if (required.Length() > 0 && candidate.Length() > 0) {
        if (m_bFolder) {
            MuscleString folder = required;
            if (!folder.EndsWith(MuscleString("/")))
                folder += MuscleString("/");
            result = candidate.IndexOf(folder) == 0;
        } else {
            result = required == candidate;
        }
    }
    auto const* path = dynamic_cast<CKWDAuthPathValue const*>(found);
    if (!m_bInheritable && path != nullptr && path->IsInheritable())
        result = false;
    TraceResult(result);
    return result;
}

void CKWDAuthPathValue::LoadFromXml(CQZXMLDomNode& node) {
    CKWDAuthValue::LoadFromXml(node);
    m_bFolder = IsYes(node.GetAttribute("IsFolder"));
    m_bInheritable = IsYes(node.GetAttribute("IsInheritable"));
}
