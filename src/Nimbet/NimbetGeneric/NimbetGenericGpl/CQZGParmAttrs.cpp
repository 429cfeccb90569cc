#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmAttrs.h"

#include <cinttypes>
#include <cstdio>
#include <typeinfo>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsException.h"

namespace {

char const* const kSourceFile = "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmAttrs";

Stringic DecimalText(int64_t value) {
    // Room for the longest signed 64-bit number ("-9223372036854775808").
    char buffer[24] = {};
    std::snprintf(buffer, sizeof buffer, "%" PRId64, value);
    return Stringic(buffer);
}

}  // namespace

CQZGParmNumericAttr::CQZGParmNumericAttr(Stringic const& name, bool mandatory, int64_t minimum,
                                         int64_t maximum, int64_t defaultValue,
                                         bool negativesAllowed)
    : CQZGParmAttribute(name, kNumeric, mandatory, DecimalText(defaultValue)),
      m_nMin(minimum),
      m_nMax(maximum),
      m_nDefault(defaultValue),
      m_bNegatives(negativesAllowed) {}

CQZGParmNumericAttr::CQZGParmNumericAttr(Stringic const& name, bool mandatory, int64_t minimum,
                                         int64_t maximum, bool negativesAllowed)
    : CQZGParmAttribute(name, kNumeric, mandatory),
      m_nMin(minimum),
      m_nMax(maximum),
      m_bNegatives(negativesAllowed) {}

long CQZGParmNumericAttr::GetDefault(int64_t& out) const {
    if (!HasDefault())
        CQZGParmsException::Raise(typeid(CQZGParmNumericAttr const*).name(), kSourceFile, __LINE__,
                                  0, 0, {});
    out = m_nDefault;
    return 0;
}

CQZGParmIPAttr::CQZGParmIPAttr(Stringic const& name, bool mandatory, bool hostNamesAccepted)
    : CQZGParmAttribute(name, kIP, mandatory), m_bHostNames(hostNamesAccepted) {}

CQZGParmStringAttr::CQZGParmStringAttr(Stringic const& name, bool mandatory,
                                       Stringic const& defaultText)
    : CQZGParmAttribute(name, kString, mandatory, defaultText) {}

CQZGParmStringAttr::CQZGParmStringAttr(Stringic const& name, bool mandatory)
    : CQZGParmAttribute(name, kString, mandatory) {}

CQZGParmChoiceAttr::CQZGParmChoiceAttr(Stringic const& name, int type, bool mandatory,
                                       Stringic const& choices, bool hasDefault,
                                       Stringic const& defaultText)
    : CQZGParmAttribute(name, type, mandatory, hasDefault, defaultText), m_strChoices(choices) {
    ParseChoices(choices);
}

CQZGParmChoiceAttr::CQZGParmChoiceAttr(Stringic const& name, bool mandatory,
                                       Stringic const& choices, Stringic const& defaultText)
    : CQZGParmChoiceAttr(name, kChoice, mandatory, choices, true, defaultText) {}

CQZGParmChoiceAttr::CQZGParmChoiceAttr(Stringic const& name, bool mandatory,
                                       Stringic const& choices)
    : CQZGParmChoiceAttr(name, kChoice, mandatory, choices, false, Stringic()) {}

void CQZGParmChoiceAttr::ParseChoices(Stringic choices) {
    unsigned const length = choices.Length();
    unsigned p = 0;
    while (p < length) {
        int const comma = choices.IndexOf(',', p);
        unsigned const end = comma < 0 ? length : static_cast<unsigned>(comma);
        m_Choices.emplace_back(choices, p, end);
        p = end + 1;
    }
}

bool CQZGParmChoiceAttr::IsValidChoice(Stringic const& text) const {
    if (text.Length() == 0)
        return false;
    for (Stringic const& choice : m_Choices)
        if (choice == text)
            return true;
    return false;
}

// The Yes/No choices are made from the literal at each construction, so that
// attributes built during static initialisation of other units work too.
CQZGParmYesNoAttr::CQZGParmYesNoAttr(Stringic const& name, bool mandatory, bool defaultValue)
    : CQZGParmChoiceAttr(name, kYesNo, mandatory, Stringic("Yes,No"), true,
                         Stringic(defaultValue ? "Yes" : "No")),
      m_bDefault(defaultValue) {}

CQZGParmYesNoAttr::CQZGParmYesNoAttr(Stringic const& name, bool mandatory)
    : CQZGParmChoiceAttr(name, kYesNo, mandatory, Stringic("Yes,No"), false, Stringic()),
      m_bDefault(false) {}

long CQZGParmYesNoAttr::GetDefault(bool& out) const {
    if (!HasDefault())
        CQZGParmsException::Raise(typeid(CQZGParmYesNoAttr const*).name(), kSourceFile, __LINE__, 0,
                                  0, {});
    out = m_bDefault;
    return 0;
}
