#pragma once
// SQZGPasswordPolicy: what a password must look like. The password generator
// of the credential-file services builds passwords to it; CheckPassword checks
// a candidate against it.
//
// A plain value: no request parameter text holder, no dump, no cache entries.
// Copies and comparisons take the six numbers, ForbiddenChars and
// PolicyOptions; PreviousPassword (a secret) is never copied or compared, and
// Clear wipes it with the other fields reset.
//
// CheckPassword reports a failed rule through the calling thread's error stack
// (QZSVL021E to QZSVL028E) and returns the message's negative number; it never
// changes the policy. One thread at a time.

#include <cstdint>

#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"

struct SQZGPasswordPolicy : SQZGStruct<SQZGPasswordPolicy, SQZGValueKind> {
    SQZG_STRUCT_MEMBERS(SQZGPasswordPolicy)

    // Bits of PolicyOptions.
    static constexpr std::uint64_t kDifferAtEveryPosition = 2;
    static constexpr std::uint64_t kNoRepeatedCharacter = 4;
    // The special characters counted by MinSpecial.
    static constexpr char kSpecialCharacters[] = "/*!$%()=?{[]}\\+#-.,<'_:;>~|@";

    // 0 when `password` meets the policy; otherwise the negative number of the
    // first rule that fails (its message on the error stack), or -1 without a
    // message for an empty password that the length rule lets through.
    int CheckPassword(CQZGI18NDestructibleString const& password) const;

    static constexpr auto Fields() {
        using P = SQZGPasswordPolicy;
        return SQZGRows(
            SQZGField("PasswordLength", &P::PasswordLength, "int64"),
            SQZGField("MinUpperCase", &P::MinUpperCase, "int64"),
            SQZGField("MinLowerCase", &P::MinLowerCase, "int64"),
            SQZGField("MinDigits", &P::MinDigits, "int64"),
            SQZGField("MinSpecial", &P::MinSpecial, "int64"),
            SQZGField("EffectiveLength", &P::EffectiveLength, "int64"),
            SQZGField("ForbiddenChars", &P::ForbiddenChars, "String"),
            SQZGField("PolicyOptions", &P::PolicyOptions, "int64"),
            SQZGField("PreviousPassword", &P::PreviousPassword, "Password", kSQZGNotCopied));
    }

    std::int64_t PasswordLength = 0;  // a shorter password fails
    std::int64_t MinUpperCase = 0;    // -1: no such rule
    std::int64_t MinLowerCase = 0;
    std::int64_t MinDigits = 0;
    std::int64_t MinSpecial = 0;
    std::int64_t EffectiveLength = 0;  // > 0: only the first that many characters count
    MuscleString ForbiddenChars;       // compared ignoring case
    std::uint64_t PolicyOptions = 0;
    CQZGI18NDestructibleString PreviousPassword;
};

// Made once, in the area's source: every unit that uses a structure would
// otherwise make the pattern's members again for it.
extern template class SQZGStruct<SQZGPasswordPolicy, SQZGValueKind>;
