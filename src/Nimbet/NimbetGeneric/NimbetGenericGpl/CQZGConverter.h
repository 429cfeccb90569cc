#pragma once
// CQZGConverter: static conversions between integers and decimal text, with
// strict checks when text becomes a number, and two time helpers.
//
// Text to number: an empty text gives 0; otherwise the whole text must be
// one number of the system's strtol/strtoul grammar in the given base (0 or
// 2 to 36; callers pass 10). Left-over characters raise diagnostic 2, a value
// outside long/unsigned long diagnostic 1, any other conversion error its
// errno; the int and unsigned int forms add their own range check
// (diagnostic 2). Every failure throws ConversionException with a QZSCV code.
//
// Keeps no state: safe from any thread.

#include <ctime>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/ConversionException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class CQZGConverter {
public:
    static char const* const __class__;

    CQZGConverter() = default;
    virtual ~CQZGConverter();

    static MuscleString ConvertToString(long value);
    static MuscleString ConvertToString(int value);
    static MuscleString ConvertToString(unsigned int value);
    static MuscleString ConvertToString(unsigned long value);

    static unsigned long ConvertToUnsignedLong(MuscleString const& text, int base);  // QZSCV005E
    static long ConvertToLong(MuscleString const& text, int base);                   // QZSCV004E
    static unsigned int ConvertToUnsignedInt(MuscleString const& text, int base);    // + QZSCV001E
    static int ConvertToInt(MuscleString const& text, int base);                     // + QZSCV002E

    // The current time less `offset` seconds, as decimal seconds since the
    // epoch.
    static Stringic GetNormalizedCurrentTime(long offset);
    // "HH:MM:SS", hours of at least two digits and unbounded; a negative
    // count raises QZSCV003E.
    static MuscleString GetHHMMSSTime(int seconds);
};
