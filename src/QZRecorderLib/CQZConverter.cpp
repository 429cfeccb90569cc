#include "QZRecorderLib/CQZConverter.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "VQOSLib/xstringsunix.h"

CQZConverter::~CQZConverter() = default;

namespace {

MuscleString LowBitsText(uint64_t value) {
    char buffer[12] = {};
    Xitoa(static_cast<int>(static_cast<uint32_t>(value)), buffer, 10);
    return MuscleString(buffer);
}

}  // namespace

MuscleString CQZConverter::IntToString(int value) {
    return LowBitsText(static_cast<uint64_t>(static_cast<int64_t>(value)));
}

MuscleString CQZConverter::IntToString(long value) {
    return LowBitsText(static_cast<uint64_t>(value));
}

MuscleString CQZConverter::IntToString(unsigned long value) {
    return LowBitsText(value);
}

long CQZConverter::StringToLong(char const* text) {
    return text == nullptr ? 0 : std::strtol(text, nullptr, 10);
}

long CQZConverter::StringToLong(MuscleString const& text) {
    return StringToLong(text.Cstr());
}

long CQZConverter::StringToLong(Stringic const& text) {
    return StringToLong(text.Cstr());
}

Stringic CQZConverter::SecondsAgoToString(unsigned long seconds) {
    char buffer[32] = {};
    std::snprintf(buffer, sizeof buffer, "%ld",
                  static_cast<long>(std::time(nullptr)) - static_cast<long>(seconds));
    return Stringic(buffer);
}

MuscleString CQZConverter::SecondsToTimeString(int seconds) {
    char buffer[48] = {};
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", seconds / 3600,
                  seconds / 60 - (seconds / 3600) * 60, seconds % 60);
    return MuscleString(buffer);
}
