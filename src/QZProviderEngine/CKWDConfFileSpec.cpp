/*
 * Builds the texts by which section definitions and file specs are compared, and orders both by a
 * byte comparison of their lower-case forms.
 */
#include "QZProviderEngine/CKWDConfFileSpec.h"

#include <cstring>

namespace {

bool LowerLess(MuscleString const& a, MuscleString const& b) {
    return std::strcmp(a.ToLowerCase().Cstr(), b.ToLowerCase().Cstr()) < 0;
}

}  // namespace

bool CKWDConfSectionDefinition::operator<(CKWDConfSectionDefinition const& other) const {
    MuscleString mine(m_ElementName);
    mine += m_SchemaText;
    MuscleString theirs(other.m_ElementName);
    theirs += other.m_SchemaText;
    return LowerLess(mine, theirs);
}

MuscleString CKWDConfFileSpec::GetKeyText() const {
    MuscleString key(m_Safe);
    // The separator keeps the parts apart: without it, folder "ab" with file "c" would equal
    // folder "a" with file "bc".
    key += '\x1E';
    key += m_Folder;
    key += '\x1E';
    key += m_FileName;
    return key;
}

bool CKWDConfFileSpec::operator<(CKWDConfFileSpec const& other) const {
    return LowerLess(GetKeyText(), other.GetKeyText());
}
