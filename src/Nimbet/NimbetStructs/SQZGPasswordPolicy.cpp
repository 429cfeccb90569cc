#include "Nimbet/NimbetStructs/SQZGPasswordPolicy.h"

#include <cstring>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"

namespace {

unsigned LowerUnit(unsigned unit) {
    return unit >= 'A' && unit <= 'Z' ? unit - 'A' + 'a' : unit;
}

unsigned char LowerByte(char c) {
    auto const byte = static_cast<unsigned char>(c);
    return static_cast<unsigned char>(LowerUnit(byte));
}

long Fail(char const* code, std::int64_t value) {
    return g_ThreadError.GetRef().SetError(code, static_cast<int>(value));
}

long Fail(char const* code) {
    return g_ThreadError.GetRef().SetError(code);
}

}  // namespace

int SQZGPasswordPolicy::CheckPassword(CQZGI18NDestructibleString const& password) const {
    std::int64_t const length = password.GetLength();
    if (length < PasswordLength) {
        return static_cast<int>(Fail("QZSVL021E", PasswordLength));
    }
    if (length == 0) {
        return -1;
    }
    std::int64_t const counted =
        EffectiveLength > 0 && EffectiveLength < length ? EffectiveLength : length;
    std::int64_t upper = 0;
    std::int64_t lower = 0;
    std::int64_t digits = 0;
    std::int64_t special = 0;
    std::int64_t forbidden = 0;
    for (int i = 0; i < counted; ++i) {
        unsigned const unit = password.GetAt(i);
        if (password.IsUpperCaseAt(i)) {
            ++upper;
        } else if (password.IsLowerCaseAt(i)) {
            ++lower;
        } else if (password.IsDigitAt(i)) {
            ++digits;
        } else if (unit < 0x80 && unit != 0 &&
                   std::strchr(kSpecialCharacters, static_cast<int>(unit)) != nullptr) {
            ++special;
        }
        for (unsigned j = 0; j < ForbiddenChars.Length(); ++j) {
            if (LowerUnit(unit) == LowerByte(ForbiddenChars[j])) {
                ++forbidden;
                break;
            }
        }
    }
    if (MinUpperCase != -1 && upper < MinUpperCase) {
        return static_cast<int>(Fail("QZSVL022E", MinUpperCase));
    }
    if (MinLowerCase != -1 && lower < MinLowerCase) {
        return static_cast<int>(Fail("QZSVL023E", MinLowerCase));
    }
    if (MinDigits != -1 && digits < MinDigits) {
        return static_cast<int>(Fail("QZSVL024E", MinDigits));
    }
    if (MinSpecial != -1 && special < MinSpecial) {
        return static_cast<int>(Fail("QZSVL025E", MinSpecial));
    }
    if (forbidden > 0) {
        return static_cast<int>(Fail("QZSVL026E"));
    }
    char const* text = password.GetAscii();
    text = text != nullptr ? text : "";
    if ((PolicyOptions & kNoRepeatedCharacter) != 0) {
        bool seen[256] = {};
        for (char const* p = text; *p != '\0'; ++p) {
            unsigned char const c = LowerByte(*p);
            if (seen[c]) {
                return static_cast<int>(Fail("QZSVL027E"));
            }
            seen[c] = true;
        }
    }
    if ((PolicyOptions & kDifferAtEveryPosition) != 0) {
        char const* previous = PreviousPassword.IsEmpty() ? "" : PreviousPassword.GetAscii();
        previous = previous != nullptr ? previous : "";
        for (std::size_t i = 0; text[i] != '\0' && previous[i] != '\0'; ++i) {
            if (LowerByte(text[i]) == LowerByte(previous[i])) {
                return static_cast<int>(Fail("QZSVL028E"));
            }
        }
    }
    return 0;
}
