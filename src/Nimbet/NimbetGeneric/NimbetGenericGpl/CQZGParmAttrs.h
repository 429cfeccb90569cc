#pragma once
// The typed parameter attributes: numeric (signed 64-bit limits and default),
// IP address (optionally host names), string (length, forbidden characters,
// blanks, commas), choice (a comma-separated list) and Yes/No (the choice
// "Yes,No" with a bool default). See CQZGParmAttribute for ownership and
// failure; the values (CQZGParmVals.h) check texts against these fields.
// Not synchronised; read-only once handed to a stream.

#include <cstdint>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmAttribute.h"

class CQZGParmNumericAttr : public CQZGParmAttribute {
public:
    // With a default: the default is also kept as its decimal text, so that
    // readers of the default text see it.
    CQZGParmNumericAttr(Stringic const& name, bool mandatory, int64_t minimum, int64_t maximum,
                        int64_t defaultValue, bool negativesAllowed);
    CQZGParmNumericAttr(Stringic const& name, bool mandatory, int64_t minimum, int64_t maximum,
                        bool negativesAllowed);

    using CQZGParmAttribute::GetDefault;
    // The numeric default; 0, or throws code 0 without a default.
    long GetDefault(int64_t& out) const;

    int64_t GetMinimum() const { return m_nMin; }
    int64_t GetMaximum() const { return m_nMax; }
    bool NegativesAllowed() const { return m_bNegatives; }

private:
    int64_t m_nMin;
    int64_t m_nMax;
    int64_t m_nDefault = 0;
    bool m_bNegatives;
};

class CQZGParmIPAttr : public CQZGParmAttribute {
public:
    CQZGParmIPAttr(Stringic const& name, bool mandatory, bool hostNamesAccepted);
    bool HostNamesAccepted() const { return m_bHostNames; }

private:
    bool m_bHostNames;
};

class CQZGParmStringAttr : public CQZGParmAttribute {
public:
    CQZGParmStringAttr(Stringic const& name, bool mandatory, Stringic const& defaultText);
    CQZGParmStringAttr(Stringic const& name, bool mandatory);

    // 0 means no limit.
    void SetMaxLength(uint64_t maxLength) { m_nMaxLength = maxLength; }
    void SetInvalidChars(MuscleString const& chars) { m_strInvalidChars = chars; }
    void SetAllowSpaces() { m_bSpaces = true; }
    void SetAllowCommas() { m_bCommas = true; }

    uint64_t GetMaxLength() const { return m_nMaxLength; }
    Stringic const& GetInvalidChars() const { return m_strInvalidChars; }
    bool SpacesAllowed() const { return m_bSpaces; }
    bool CommasAllowed() const { return m_bCommas; }

private:
    uint64_t m_nMaxLength = 0;
    Stringic m_strInvalidChars;
    bool m_bSpaces = false;
    bool m_bCommas = false;
};

class CQZGParmChoiceAttr : public CQZGParmAttribute {
public:
    CQZGParmChoiceAttr(Stringic const& name, bool mandatory, Stringic const& choices,
                       Stringic const& defaultText);
    CQZGParmChoiceAttr(Stringic const& name, bool mandatory, Stringic const& choices);

    // Appends the items of a comma-separated list, unchanged (no trimming; an
    // item may be empty; a trailing comma adds nothing).
    void ParseChoices(Stringic choices);
    // True when `text` equals one of the choices without regard to case; an
    // empty text is never valid.
    bool IsValidChoice(Stringic const& text) const;

    Stringic const& GetChoicesText() const { return m_strChoices; }
    std::vector<Stringic> const& GetChoices() const { return m_Choices; }

protected:
    CQZGParmChoiceAttr(Stringic const& name, int type, bool mandatory, Stringic const& choices,
                       bool hasDefault, Stringic const& defaultText);

private:
    Stringic m_strChoices;
    std::vector<Stringic> m_Choices;
};

class CQZGParmYesNoAttr : public CQZGParmChoiceAttr {
public:
    CQZGParmYesNoAttr(Stringic const& name, bool mandatory, bool defaultValue);
    CQZGParmYesNoAttr(Stringic const& name, bool mandatory);

    using CQZGParmAttribute::GetDefault;
    // The bool default; 0, or throws code 0 without a default.
    long GetDefault(bool& out) const;

private:
    bool m_bDefault;
};
