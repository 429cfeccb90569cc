/*
 * Adapts the case-insensitive string to backslash paths that begin at the root folder.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGVaultFileName.h"

CQZGVaultFileName::CQZGVaultFileName(char const* text, unsigned maxLen) : Stringic(text, maxLen) {}

CQZGVaultFileName::CQZGVaultFileName(MuscleString const& other) : Stringic(other) {}

CQZGVaultFileName::CQZGVaultFileName(CQZGVaultFileName const& s, unsigned begin, unsigned end)
    : Stringic(s, begin, end) {}

CQZGVaultFileName& CQZGVaultFileName::operator=(MuscleString const& other) {
    SetFromString(other, 0, kNoLimit);
    return *this;
}

CQZGVaultFileName& CQZGVaultFileName::operator=(char const* text) {
    SetCstr(text, kNoLimit);
    return *this;
}

bool CQZGVaultFileName::IsValidPath(bool separatorMayEnd, bool separatorMayStart) const {
    // The general rule runs first: with separatorMayStart false it has already refused a leading
    // backslash, so the second prefix below matters just when one is allowed.
    if (!MuscleString::IsValidPath(separatorMayEnd, separatorMayStart))
        return false;
    MuscleString const lower = ToLowerCase();
    unsigned prefix = 0;
    if (lower.StartsWith(MuscleString("root"))) {
        prefix = 4;
    } else if (lower.StartsWith(MuscleString("\\root"))) {
        prefix = 5;
    } else {
        return false;
    }
    // The prefix must be a whole path element: "Root\Safe" has a backslash at index 4 and passes,
    // "Root2" has '2' there and fails.
    return Length() == prefix || (*this)[prefix] == '\\';
}

char CQZGVaultFileName::GetDirSeparator() const {
    return '\\';
}
