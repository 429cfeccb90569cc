/*
 * Adapts the general string to slash-separated names by overriding the separator that the
 * inherited path methods ask for. Construction and assignment pass straight to the base, so text
 * handling and limits are the same as there.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"

CQZGUnixFSFileName::CQZGUnixFSFileName(char const* text, unsigned maxLen)
    : MuscleString(text, maxLen) {}

CQZGUnixFSFileName::CQZGUnixFSFileName(MuscleString const& other) : MuscleString(other) {}

CQZGUnixFSFileName::CQZGUnixFSFileName(CQZGUnixFSFileName const& s, unsigned begin, unsigned end)
    : MuscleString(s, begin, end) {}

CQZGUnixFSFileName& CQZGUnixFSFileName::operator=(MuscleString const& other) {
    SetFromString(other, 0, kNoLimit);
    return *this;
}

CQZGUnixFSFileName& CQZGUnixFSFileName::operator=(char const* text) {
    SetCstr(text, kNoLimit);
    return *this;
}

char CQZGUnixFSFileName::GetDirSeparator() const {
    return '/';
}
