#pragma once
// Static number and text conversions of the recording library. They report
// nothing: a text that is not a number reads as 0.

#include <cstdint>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class CQZConverter {
public:
    virtual ~CQZConverter();

    // Decimal text of the value's low 32 bits.
    static MuscleString IntToString(int value);
    static MuscleString IntToString(long value);
    static MuscleString IntToString(unsigned long value);
    // strtol base 10 of the leading digits; 0 when there are none.
    static long StringToLong(char const* text);
    static long StringToLong(MuscleString const& text);
    static long StringToLong(Stringic const& text);
    // The current time minus `seconds`, as decimal seconds since the epoch.
    static Stringic SecondsAgoToString(unsigned long seconds);
    // "HH:MM:SS"; the hours widen past two digits.
    static MuscleString SecondsToTimeString(int seconds);
};
