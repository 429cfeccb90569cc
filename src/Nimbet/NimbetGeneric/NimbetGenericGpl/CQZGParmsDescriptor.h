#pragma once
// CQZGParmsDescriptor: what the top level of a parameter file, or one kind of
// its sections, may and must hold: its attributes (one per parameter) and the
// descriptors of its sections.
//
// Kinds: 0 a root (never bound to a section), 1 or 2 a section bound by its
// name (both alike), 3 a section of any name.
//
// Ownership: a descriptor owns its attributes and section descriptors and
// deletes them (section descriptors first, then attributes); streams and
// sections only point into the tree. The builders return the new attribute
// so that the caller can apply its setters. The tree is built completely
// before it is handed to a stream and only read afterwards. Not synchronised.

#include <cstdint>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmAttrs.h"

class CQZGParmsDescriptor {
public:
    // A root: empty section name, kind 0.
    explicit CQZGParmsDescriptor(Stringic const& name);
    CQZGParmsDescriptor(Stringic const& name, Stringic const& sectionName, int kind);
    virtual ~CQZGParmsDescriptor();
    CQZGParmsDescriptor(CQZGParmsDescriptor const&) = delete;
    CQZGParmsDescriptor& operator=(CQZGParmsDescriptor const&) = delete;

    // Takes ownership. When the added descriptor has mandatory parameters at
    // this moment, this one is marked so too.
    void AddSectionDescriptor(CQZGParmsDescriptor* descriptor);
    // The first section descriptor, in the order added, that is named `name`
    // (kinds 1 and 2, without regard to case) or takes any name (kind 3); NULL
    // when none fits.
    CQZGParmsDescriptor* FindSectionDescriptor(Stringic const& name) const;
    // The first attribute named `name` without regard to case, or NULL.
    CQZGParmAttribute* FindAttribute(Stringic const& name) const;

    CQZGParmStringAttr* AddStringParm(Stringic const& name, bool mandatory,
                                      Stringic const& defaultText);
    CQZGParmStringAttr* AddStringParm(Stringic const& name, bool mandatory);
    CQZGParmIPAttr* AddIPParm(Stringic const& name, bool mandatory, bool hostNamesAccepted);
    CQZGParmChoiceAttr* AddChoiceParm(Stringic const& name, bool mandatory, Stringic const& choices,
                                      Stringic const& defaultText);
    CQZGParmChoiceAttr* AddChoiceParm(Stringic const& name, bool mandatory,
                                      Stringic const& choices);
    CQZGParmYesNoAttr* AddYesNoParm(Stringic const& name, bool mandatory, bool defaultValue);
    CQZGParmYesNoAttr* AddYesNoParm(Stringic const& name, bool mandatory);
    // Negatives are not allowed in values of these two.
    CQZGParmNumericAttr* AddNumericParm(Stringic const& name, bool mandatory, int64_t minimum,
                                        int64_t maximum, int64_t defaultValue);
    CQZGParmNumericAttr* AddNumericParm(Stringic const& name, bool mandatory, int64_t minimum,
                                        int64_t maximum);
    // Negatives are allowed in values of these two.
    CQZGParmNumericAttr* AddNumericParmFlagged(Stringic const& name, bool mandatory,
                                               int64_t minimum, int64_t maximum,
                                               int64_t defaultValue);
    CQZGParmNumericAttr* AddNumericParmFlagged(Stringic const& name, bool mandatory,
                                               int64_t minimum, int64_t maximum);

    Stringic const& GetName() const { return m_strName; }
    Stringic const& GetSectionName() const { return m_strSectionName; }
    int GetKind() const { return m_nKind; }
    bool HasMandatoryParms() const { return m_bHasMandatory; }
    std::vector<CQZGParmsDescriptor*> const& GetSectionDescriptors() const { return m_Sections; }
    std::vector<CQZGParmAttribute*> const& GetAttributes() const { return m_Attributes; }

private:
    template <typename Attr>
    Attr* Adopt(Attr* attribute);

    Stringic m_strName;
    Stringic m_strSectionName;
    int32_t m_nKind;
    bool m_bHasMandatory = false;
    std::vector<CQZGParmsDescriptor*> m_Sections;  // owned
    std::vector<CQZGParmAttribute*> m_Attributes;  // owned
};
