/*
 * Supplies the constructors, assignments and comparisons of a string that ignores case. Equality
 * compares lengths before it calls SameText, while the orderings rest on CompareTo alone; both end
 * in strcasecmp.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

#include <strings.h>

Stringic::Stringic(char const* text, unsigned maxLen) : MuscleString(text, maxLen) {}

Stringic::Stringic(MuscleString const& other) : MuscleString(other) {}

Stringic::Stringic(Stringic const& s, unsigned begin, unsigned end) : MuscleString(s, begin, end) {}

Stringic& Stringic::operator=(MuscleString const& other) {
    SetFromString(other, 0, kNoLimit);
    return *this;
}

Stringic& Stringic::operator=(char const* text) {
    SetCstr(text, kNoLimit);
    return *this;
}

bool Stringic::operator==(Stringic const& other) const {
    // The cast selects the inline overload for MuscleString; without it this operator would call
    // itself without end.
    return *this == static_cast<MuscleString const&>(other);
}

bool Stringic::operator!=(Stringic const& other) const {
    return !(*this == other);
}

bool Stringic::SameText(MuscleString const& other) const {
    return strcasecmp(Cstr(), other.Cstr()) == 0;
}

bool Stringic::operator==(char const* text) const {
    return *this == MuscleString(text);
}

bool Stringic::operator<(Stringic const& other) const {
    return CompareTo(other) < 0;
}
bool Stringic::operator>(Stringic const& other) const {
    return CompareTo(other) > 0;
}
bool Stringic::operator<=(Stringic const& other) const {
    return CompareTo(other) <= 0;
}
bool Stringic::operator>=(Stringic const& other) const {
    return CompareTo(other) >= 0;
}

int Stringic::CompareTo(MuscleString const& other) const {
    // strcasecmp reads up to the first NUL and takes no account of the stored lengths, which
    // equality does check.
    return strcasecmp(Cstr(), other.Cstr());
}
