#pragma once
// CQZGParmAttribute: the declaration of one parameter that a parameter file
// (or one kind of its sections) may hold: its name, its type, whether it is
// mandatory, its default and how many values it may carry. The typed
// attributes (CQZGParmAttrs.h) add their limits.
//
// Attributes are made by the builders of CQZGParmsDescriptor, which owns and
// deletes them (through this base: the destructor is virtual). They are set
// up before the descriptor tree is handed to a stream and only read after.
// Not synchronised.
//
// Failure: GetDefault throws CQZGParmsException code 0 ("Attribute has no
// default") when the attribute has none.

#include <cstdint>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class CQZGParmAttribute {
public:
    // The attribute's type; the section picks the value class by it.
    enum Type : int32_t {
        kString = 0,
        kIP = 1,
        kChoice = 2,
        kYesNo = 3,
        kNumeric = 4,
    };

    CQZGParmAttribute(Stringic const& name, int type, bool mandatory, Stringic const& defaultText);
    CQZGParmAttribute(Stringic const& name, int type, bool mandatory);
    virtual ~CQZGParmAttribute();
    CQZGParmAttribute(CQZGParmAttribute const&) = delete;
    CQZGParmAttribute& operator=(CQZGParmAttribute const&) = delete;

    // The largest number of values the parameter may hold (1 unless set).
    void SetMaxValues(uint64_t maxValues) { m_nMaxValues = maxValues; }

    // Copies the default text; 0, or throws code 0 without a default.
    long GetDefault(Stringic& out) const;

    Stringic const& GetName() const { return m_strName; }
    int GetType() const { return m_nType; }
    bool IsMandatory() const { return m_bMandatory; }
    bool HasDefault() const { return m_bHasDefault; }
    uint64_t GetMaxValues() const { return m_nMaxValues; }
    Stringic const& GetDefaultText() const { return m_strDefault; }

protected:
    // For typed attributes that decide at run time whether they have a default.
    CQZGParmAttribute(Stringic const& name, int type, bool mandatory, bool hasDefault,
                      Stringic const& defaultText);

private:
    Stringic m_strDefault;
    int32_t m_nType;
    Stringic m_strName;
    bool m_bMandatory;
    bool m_bHasDefault;
    uint64_t m_nMaxValues = 1;
};
