/*
 * Builds the tree that says which parameters and sections a parameter file may hold, and answers
 * lookups by name in it. The builders create an attribute and pass it through one private
 * template, which stores it, updates the mandatory mark and hands it back. Section descriptors
 * nest in the same way, but the mark passes from child to parent only at the moment of adding, so
 * the tree has to be filled from the leaves up for the mark to reach the top.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsDescriptor.h"

CQZGParmsDescriptor::CQZGParmsDescriptor(Stringic const& name) : m_strName(name), m_nKind(0) {}

CQZGParmsDescriptor::CQZGParmsDescriptor(Stringic const& name, Stringic const& sectionName,
                                         int kind)
    : m_strName(name), m_strSectionName(sectionName), m_nKind(kind) {}

// Deleting a section descriptor runs this destructor again for its own subtree. Each pointer must
// therefore come from new and be added to one parent only, since a descriptor added twice would be
// deleted twice.
CQZGParmsDescriptor::~CQZGParmsDescriptor() {
    for (CQZGParmsDescriptor* section : m_Sections)
        delete section;
    for (CQZGParmAttribute* attribute : m_Attributes)
        delete attribute;
}

void CQZGParmsDescriptor::AddSectionDescriptor(CQZGParmsDescriptor* descriptor) {
    if (descriptor == nullptr)
        return;
    m_Sections.push_back(descriptor);
    // The mark is copied here, not looked up later. Adding an empty section and then giving it a
    // mandatory parameter leaves this descriptor unmarked.
    if (descriptor->HasMandatoryParms())
        m_bHasMandatory = true;
}

CQZGParmsDescriptor* CQZGParmsDescriptor::FindSectionDescriptor(Stringic const& name) const {
    for (CQZGParmsDescriptor* section : m_Sections) {
        int const kind = section->GetKind();
        // Order decides: a kind 3 descriptor added before a kind 1 descriptor named Server would
        // answer for Server too, so named sections have to go in first. Kind 0 is passed over even
        // when the names agree.
        if (kind == 3 || ((kind == 1 || kind == 2) && section->GetSectionName() == name))
            return section;
    }
    return nullptr;
}

// A second attribute with the same name is still owned and deleted, but this walk never reaches
// it.
CQZGParmAttribute* CQZGParmsDescriptor::FindAttribute(Stringic const& name) const {
    for (CQZGParmAttribute* attribute : m_Attributes)
        if (attribute->GetName() == name)
            return attribute;
    return nullptr;
}

// Takes ownership and returns the concrete attribute type, so that callers reach its setters
// without a cast. The mandatory state is read once, here, and the mark is never taken back.
template <typename Attr>
Attr* CQZGParmsDescriptor::Adopt(Attr* attribute) {
    m_Attributes.push_back(attribute);
    if (attribute->IsMandatory())
        m_bHasMandatory = true;
    return attribute;
}

CQZGParmStringAttr* CQZGParmsDescriptor::AddStringParm(Stringic const& name, bool mandatory,
                                                       Stringic const& defaultText) {
    return Adopt(new CQZGParmStringAttr(name, mandatory, defaultText));
}

CQZGParmStringAttr* CQZGParmsDescriptor::AddStringParm(Stringic const& name, bool mandatory) {
    return Adopt(new CQZGParmStringAttr(name, mandatory));
}

CQZGParmIPAttr* CQZGParmsDescriptor::AddIPParm(Stringic const& name, bool mandatory,
                                               bool hostNamesAccepted) {
    return Adopt(new CQZGParmIPAttr(name, mandatory, hostNamesAccepted));
}

CQZGParmChoiceAttr* CQZGParmsDescriptor::AddChoiceParm(Stringic const& name, bool mandatory,
                                                       Stringic const& choices,
                                                       Stringic const& defaultText) {
    return Adopt(new CQZGParmChoiceAttr(name, mandatory, choices, defaultText));
}

CQZGParmChoiceAttr* CQZGParmsDescriptor::AddChoiceParm(Stringic const& name, bool mandatory,
                                                       Stringic const& choices) {
    return Adopt(new CQZGParmChoiceAttr(name, mandatory, choices));
}

CQZGParmYesNoAttr* CQZGParmsDescriptor::AddYesNoParm(Stringic const& name, bool mandatory,
                                                     bool defaultValue) {
    return Adopt(new CQZGParmYesNoAttr(name, mandatory, defaultValue));
}

CQZGParmYesNoAttr* CQZGParmsDescriptor::AddYesNoParm(Stringic const& name, bool mandatory) {
    return Adopt(new CQZGParmYesNoAttr(name, mandatory));
}

CQZGParmNumericAttr* CQZGParmsDescriptor::AddNumericParm(Stringic const& name, bool mandatory,
                                                         int64_t minimum, int64_t maximum,
                                                         int64_t defaultValue) {
    // Minimum, maximum and default share the type int64_t, so a swapped order still compiles. The
    // closing false forbids negative values.
    return Adopt(new CQZGParmNumericAttr(name, mandatory, minimum, maximum, defaultValue, false));
}

CQZGParmNumericAttr* CQZGParmsDescriptor::AddNumericParm(Stringic const& name, bool mandatory,
                                                         int64_t minimum, int64_t maximum) {
    return Adopt(new CQZGParmNumericAttr(name, mandatory, minimum, maximum, false));
}

CQZGParmNumericAttr* CQZGParmsDescriptor::AddNumericParmFlagged(Stringic const& name,
                                                                bool mandatory, int64_t minimum,
                                                                int64_t maximum,
                                                                int64_t defaultValue) {
    // The closing true allows negative values, so a range such as -5 to 5 has to be declared
    // through this pair of builders.
    return Adopt(new CQZGParmNumericAttr(name, mandatory, minimum, maximum, defaultValue, true));
}

CQZGParmNumericAttr* CQZGParmsDescriptor::AddNumericParmFlagged(Stringic const& name,
                                                                bool mandatory, int64_t minimum,
                                                                int64_t maximum) {
    return Adopt(new CQZGParmNumericAttr(name, mandatory, minimum, maximum, true));
}
