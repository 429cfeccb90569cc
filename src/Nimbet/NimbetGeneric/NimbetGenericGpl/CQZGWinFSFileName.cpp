/*
 * Adapts the case-insensitive string to backslash paths and makes its own comparison blind to the
 * kind of slash.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGWinFSFileName.h"

CQZGWinFSFileName::CQZGWinFSFileName(char const* text, unsigned maxLen) : Stringic(text, maxLen) {}

CQZGWinFSFileName::CQZGWinFSFileName(MuscleString const& other) : Stringic(other) {}

CQZGWinFSFileName::CQZGWinFSFileName(CQZGWinFSFileName const& s, unsigned begin, unsigned end)
    : Stringic(s, begin, end) {}

CQZGWinFSFileName& CQZGWinFSFileName::operator=(MuscleString const& other) {
    SetFromString(other, 0, kNoLimit);
    return *this;
}

CQZGWinFSFileName& CQZGWinFSFileName::operator=(char const* text) {
    SetCstr(text, kNoLimit);
    return *this;
}

char CQZGWinFSFileName::GetDirSeparator() const {
    return '\\';
}

bool CQZGWinFSFileName::operator==(CQZGWinFSFileName const& other) const {
    // Both sides are changed in copies, so the operands keep their spelling: "C:/Temp" and
    // "c:\temp" compare equal.
    Stringic mine(*this), theirs(other);
    mine.Replace('/', '\\');
    theirs.Replace('/', '\\');
    // The comparison is made by the base class on the rewritten copies, which ignores case.
    return mine.Stringic::operator==(theirs);
}

bool CQZGWinFSFileName::operator!=(CQZGWinFSFileName const& other) const {
    return !(*this == other);
}
