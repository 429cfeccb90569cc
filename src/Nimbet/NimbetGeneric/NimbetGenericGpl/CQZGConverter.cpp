/*
 * Wraps strtol, strtoul and snprintf so that text which is not wholly a number ends in an
 * exception. The int and unsigned int parsers go through the long ones and then narrow the result,
 * so a failure carries the code of the stage that refused it.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGConverter.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/StFormatMsg.h"

char const* const CQZGConverter::__class__ = "CQZGConverter";

namespace {

constexpr char const* kSourceFile = "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGConverter";
// Enough for any 64-bit decimal: at most 20 characters with the sign, plus the terminator.
constexpr unsigned kBufferSize = 30;

// Diagnostics of a failed text conversion.
constexpr int kLeftOver = 2;
constexpr int kOutOfRange = 1;

[[noreturn]] void Raise(int line, char const* code, char const* text, int diagnostic) {
    ConversionException e("ConversionException", CQZGConverter::__class__, -1, kSourceFile, line,
                          false, false);
    e.NimbetMessagePrintf(code, text, diagnostic);
    throw e;
}

template <typename T>
MuscleString Format(char const* format, T value) {
    char buffer[kBufferSize] = {};
    std::snprintf(buffer, sizeof buffer, format, value);
    return MuscleString(buffer);
}

// The checks of a strtol/strtoul result, in the order that lets left-over
// characters win over a range error.
void CheckConversion(char const* text, char const* end, int error, char const* code, int line) {
    // "12x" stops at the x and raises 2. So does a text with no digits, because end then stays at
    // its start.
    if (*end != '\0')
        Raise(line, code, text, kLeftOver);
    if (error == ERANGE)
        Raise(line, code, text, kOutOfRange);
    if (error != 0)
        Raise(line, code, text, error);
}

}  // namespace

CQZGConverter::~CQZGConverter() = default;

MuscleString CQZGConverter::ConvertToString(long value) {
    return Format("%ld", value);
}
MuscleString CQZGConverter::ConvertToString(int value) {
    return Format("%d", value);
}
MuscleString CQZGConverter::ConvertToString(unsigned int value) {
    return Format("%u", value);
}
MuscleString CQZGConverter::ConvertToString(unsigned long value) {
    return Format("%lu", value);
}

unsigned long CQZGConverter::ConvertToUnsignedLong(MuscleString const& text, int base) {
    char const* const s = text.Cstr();
    if (*s == '\0')
        return 0;
    // strtoul leaves errno alone on success, so a value left by an earlier call would be taken for
    // a failure of this one.
    errno = 0;
    char* end = nullptr;
    unsigned long const value = std::strtoul(s, &end, base);
    CheckConversion(s, end, errno, "QZSCV005E", __LINE__);
    return value;
}

long CQZGConverter::ConvertToLong(MuscleString const& text, int base) {
    char const* const s = text.Cstr();
    if (*s == '\0')
        return 0;
    // Cleared for the same reason as in ConvertToUnsignedLong.
    errno = 0;
    char* end = nullptr;
    long const value = std::strtol(s, &end, base);
    CheckConversion(s, end, errno, "QZSCV004E", __LINE__);
    return value;
}

unsigned int CQZGConverter::ConvertToUnsignedInt(MuscleString const& text, int base) {
    unsigned long const value = ConvertToUnsignedLong(text, base);
    // Where long has 64 bits, 4294967296 passes the first stage and is refused here; without the
    // check the cast would turn it into 0.
    if (value > UINT_MAX)
        Raise(__LINE__, "QZSCV001E", text.Cstr(), kLeftOver);
    return static_cast<unsigned int>(value);
}

int CQZGConverter::ConvertToInt(MuscleString const& text, int base) {
    long const value = ConvertToLong(text, base);
    // Both ends are checked: with a 64-bit long, 2147483648 and -2147483649 are the nearest values
    // refused.
    if (value > INT_MAX || value < INT_MIN)
        Raise(__LINE__, "QZSCV002E", text.Cstr(), kLeftOver);
    return static_cast<int>(value);
}

Stringic CQZGConverter::GetNormalizedCurrentTime(long offset) {
    char buffer[kBufferSize] = {};
    // A negative offset gives a time ahead of now.
    std::snprintf(buffer, sizeof buffer, "%lld",
                  static_cast<long long>(std::time(nullptr)) - static_cast<long long>(offset));
    return Stringic(buffer);
}

MuscleString CQZGConverter::GetHHMMSSTime(int seconds) {
    if (seconds < 0) {
        ConversionException e("ConversionException", __class__, -1, kSourceFile, __LINE__, false,
                              false);
        e.NimbetMessagePrintf("QZSCV003E");
        throw e;
    }
    // 3661 gives 01:01:01 and 360000 gives 100:00:00, since only minutes and seconds are reduced
    // modulo 60.
    std::string const text =
        StFormatMsg("%02d:%02d:%02d", seconds / 3600, (seconds / 60) % 60, seconds % 60);
    return MuscleString(text.c_str());
}
