#pragma once
// Stringic: a MuscleString that compares without regard to case (strcasecmp).
// The key type of the system's maps of names: an ordered map keyed by Stringic
// treats "Root" and "ROOT" as one key. Everything but comparison is MuscleString's.
// Not thread-safe (as MuscleString).

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

class Stringic : public MuscleString {
public:
    Stringic() = default;
    Stringic(char const* text, unsigned maxLen = kNoLimit);
    Stringic(Stringic const& other) = default;
    Stringic(MuscleString const& other);
    Stringic(Stringic const& s, unsigned begin, unsigned end = kNoLimit);
    ~Stringic() override = default;

    Stringic& operator=(Stringic const& other) = default;
    Stringic& operator=(MuscleString const& other);
    Stringic& operator=(char const* text);

    // Case-insensitive equality; != goes through the virtual == so that a class
    // that redefines equality (the Windows file name) also changes !=.
    virtual bool operator==(Stringic const& other) const;
    virtual bool operator!=(Stringic const& other) const;
    // A Stringic compared with a plain MuscleString (on either side) compares
    // without regard to case too; MuscleString::operator== called explicitly
    // stays byte-wise.
    // Inline up to the lengths, which most unequal names already differ in.
    bool operator==(MuscleString const& other) const {
        if (&other == this)
            return true;
        return other.Length() == Length() && SameText(other);
    }
    bool operator!=(MuscleString const& other) const { return !(*this == other); }
    bool operator==(char const* text) const;
    bool operator!=(char const* text) const { return !(*this == text); }
    bool operator<(Stringic const& other) const;
    bool operator>(Stringic const& other) const;
    bool operator<=(Stringic const& other) const;
    bool operator>=(Stringic const& other) const;
    // strcasecmp of the two texts: negative, 0 or positive.
    int CompareTo(MuscleString const& other) const;

private:
    // strcasecmp of the two texts (of one length) is 0.
    bool SameText(MuscleString const& other) const;
};
