#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmVals.h"

#include <cerrno>
#include <cstdlib>
#include <typeinfo>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmAttrs.h"

namespace {

char const* const kSourceFile = "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmVals";

}  // namespace

Stringic const CQZGParmYesNoValue::YesValue("Yes");
Stringic const CQZGParmYesNoValue::NoValue("No");

long CQZGParmStringValue::Validate() {
    ValidateCount();
    auto const* attribute = static_cast<CQZGParmStringAttr const*>(m_pAttribute);
    if (attribute != nullptr) {
        char const* const cls = typeid(CQZGParmStringValue*).name();
        for (unsigned long i = 0; i < m_Texts.size(); ++i) {
            Stringic const& text = m_Texts[i];
            uint64_t const maximum = attribute->GetMaxLength();
            if (maximum > 0 && text.Length() > maximum)
                RaiseTextError(cls, kSourceFile, __LINE__, 26, i + 1, {std::to_string(maximum)});
            if (attribute->GetInvalidChars().Length() > 0 &&
                text.ContainsChar(attribute->GetInvalidChars()))
                RaiseTextError(cls, kSourceFile, __LINE__, 27, i + 1, {});
            if (!attribute->SpacesAllowed() && text.IndexOf(' ') >= 0)
                RaiseTextError(cls, kSourceFile, __LINE__, 28, i + 1, {});
            if (!attribute->CommasAllowed() && text.IndexOf(',') >= 0)
                RaiseTextError(cls, kSourceFile, __LINE__, 29, i + 1, {});
        }
    }
    m_bValidated = true;
    return 0;
}

long CQZGParmIPValue::Validate() {
    ValidateCount();
    m_Converted.clear();
    auto const* attribute = static_cast<CQZGParmIPAttr const*>(m_pAttribute);
    bool const hostNames = attribute != nullptr && attribute->HostNamesAccepted();
    for (unsigned long i = 0; i < m_Texts.size(); ++i) {
        CQZGIP address(m_Texts[i], hostNames);
        if (!address.IsValid())
            RaiseTextError(typeid(CQZGParmIPValue*).name(), kSourceFile, __LINE__, 30, i + 1, {});
        m_Converted.push_back(address);
    }
    m_bValidated = true;
    return 0;
}

long CQZGParmNumericValue::SetDefault() {
    return SetTypedDefault<CQZGParmNumericAttr>(m_Converted);
}

long CQZGParmNumericValue::Validate() {
    ValidateCount();
    m_Converted.clear();
    auto const* attribute = static_cast<CQZGParmNumericAttr const*>(m_pAttribute);
    char const* const cls = typeid(CQZGParmNumericValue*).name();
    for (unsigned long i = 0; i < m_Texts.size(); ++i) {
        Stringic const& text = m_Texts[i];
        bool const negatives = attribute != nullptr && attribute->NegativesAllowed();
        // At least one digit: an empty text or a lone minus sign names no number.
        bool const digits = text.Length() > 0 && text.IsNumeric();
        bool const negative = text.Length() > 1 && text.IsNegative();
        // A negative number where only positive ones are taken is a number
        // outside the range, which the text then gives.
        bool const outside = !negatives && negative && attribute != nullptr;
        if (negatives ? !(digits || negative) : !(digits || outside))
            RaiseTextError(cls, kSourceFile, __LINE__, negatives ? 54 : 31, i + 1, {});
        errno = 0;
        long long const number = std::strtoll(text.Cstr(), nullptr, 10);
        bool const overflow = errno == ERANGE;
        if (attribute != nullptr && (overflow || outside || number < attribute->GetMinimum() ||
                                     number > attribute->GetMaximum()))
            RaiseTextError(
                cls, kSourceFile, __LINE__, 32, i + 1,
                {std::to_string(attribute->GetMinimum()), std::to_string(attribute->GetMaximum())});
        m_Converted.push_back(static_cast<int64_t>(number));
    }
    m_bValidated = true;
    return 0;
}

long CQZGParmChoiceValue::Validate() {
    ValidateCount();
    auto const* attribute = static_cast<CQZGParmChoiceAttr const*>(m_pAttribute);
    if (attribute != nullptr) {
        for (unsigned long i = 0; i < m_Texts.size(); ++i)
            if (!attribute->IsValidChoice(m_Texts[i]))
                RaiseTextError(typeid(CQZGParmChoiceValue*).name(), kSourceFile, __LINE__, 33,
                               i + 1, {attribute->GetChoicesText().Cstr()});
    }
    m_bValidated = true;
    return 0;
}

long CQZGParmYesNoValue::SetDefault() {
    return SetTypedDefault<CQZGParmYesNoAttr>(m_Converted);
}

long CQZGParmYesNoValue::Validate() {
    CQZGParmChoiceValue::Validate();
    m_bValidated = false;
    m_Converted.clear();
    for (Stringic const& text : m_Texts)
        m_Converted.push_back(text == YesValue);
    m_bValidated = true;
    return 0;
}
