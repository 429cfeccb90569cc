// Passwords made by the crypto services: the random byte password that can
// travel in Vault parameter texts.

#include <openssl/crypto.h>

#include <cstring>

#include "Cryptolib/vqcrypto_pwgen.h"
#include "Cryptolib/vqcrypto_rng.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGDestructableBuffer.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"
#include "Nimbet/NimbetGenericPrivate/QZPrivateReport.h"
#include "Nimbet/NimbetStructs/SQZGPasswordPolicy.h"
#include "Owbglbl/ValueChecks.h"

namespace {

char const* const kSourceFile = "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcsPassword";
char const* const kClassName = "CQZGCryptoSvcs";
// Length without the terminator. The caller's buffer must hold at least 40 bytes, since
// GenerateRandomBytePassword asks for this plus one.
constexpr unsigned kRandomPasswordLength = 39;
constexpr uint64_t kMaxPolicyLength = 170;
// Bounds the redrawing of texts that IsValidRandomPassword refuses, so the loop ends even if none
// is accepted.
constexpr int kRandomPasswordAttempts = 10;

}  // namespace

// Returns 0 with 39 bytes and a NUL in out, 1 when seeding or drawing fails, 2 when ten texts in a
// row were refused, and 3 for a null or short buffer. out is written only on success, so after any
// other result it holds what it held before.
long CQZGCryptoSvcs::GenerateRandomBytePassword(char* out, unsigned size) {
    if (out == nullptr || size < kRandomPasswordLength + 1)
        return 3;
    // The time only adds to the generator's seed; it never replaces it.
    if (vqcrypto_rng_seed_time(g_hRandGen) != VQCRYPTO_OK)
        return 1;
    unsigned char text[kRandomPasswordLength + 1];
    // Stands only when each attempt is refused; success and a generator failure both overwrite it.
    long result = 2;
    for (int attempt = 0; attempt < kRandomPasswordAttempts; ++attempt) {
        if (GetRandomBytes(text, kRandomPasswordLength) != 0) {
            result = 1;
            break;
        }
        // Neither a NUL nor either separator byte of the Vault parameter texts.
        for (unsigned i = 0; i < kRandomPasswordLength; ++i) {
            // Replacing a byte instead of dropping it keeps the length at 39. No replacement is
            // itself one of the three unwanted values, so a single pass is enough: 41 00 FD
            // becomes 41 2E FC.
            if (text[i] == 0x00)
                text[i] = 0x2E;
            else if (text[i] == 0x1F)
                text[i] = 0x1E;
            else if (text[i] == 0xFD)
                text[i] = 0xFC;
        }
        // The check below gets a pointer without a length, so the terminator must be in place
        // first. The copy of sizeof text then carries it to the caller.
        text[kRandomPasswordLength] = '\0';
        if (IsValidRandomPassword(reinterpret_cast<char const*>(text)) != 0) {
            std::memcpy(out, text, sizeof text);
            result = 0;
            break;
        }
    }
    // Both breaks and the exhausted loop come through here, so the stack copy is wiped on success
    // and failure alike. A plain memset could be optimised away, as text is not read again.
    OPENSSL_cleanse(text, sizeof text);
    return result;
}

// The policy is turned into the generator's own structure, and the generator's result code into
// one of our messages. out is assigned only when the generator returns 0.
long CQZGCryptoSvcs::GeneratePassword(SQZGPasswordPolicy const& policy, destructablestring& out) {
    // Compared as unsigned, so that a negative length fails too.
    if (static_cast<uint64_t>(policy.PasswordLength) - 1 >= kMaxPolicyLength)
        return QZReportError(kClassName, kSourceFile, __LINE__, "QZSGP001E", 1,
                             static_cast<int>(kMaxPolicyLength));
    // The length is now 1 to 170: 0 minus 1 wraps to the largest uint64_t and 171 minus 1 equals
    // 170, so both were refused. Neither this cast nor the length + 1 below can overflow.
    int const length = static_cast<int>(policy.PasswordLength);
    int const upper = static_cast<int>(policy.MinUpperCase);
    int const lower = static_cast<int>(policy.MinLowerCase);
    int const digits = static_cast<int>(policy.MinDigits);
    int const special = static_cast<int>(policy.MinSpecial);
    int const effective = static_cast<int>(policy.EffectiveLength);
    char const* previous =
        policy.PreviousPassword.IsEmpty() ? nullptr : policy.PreviousPassword.GetAscii();
    vqcrypto_pwgen_policy const input{length,
                                      upper,
                                      lower,
                                      digits,
                                      special,
                                      effective,
                                      policy.ForbiddenChars.Cstr(),
                                      policy.PolicyOptions,
                                      previous};
    CQZGDestructableBuffer buffer(static_cast<unsigned long>(length) + 1);
    long const rc = vqcrypto_pwgen_generate(g_hRandGen, &input, static_cast<unsigned>(length) + 1,
                                            static_cast<char*>(buffer));
    switch (rc) {
        case 0:
            out = static_cast<char*>(buffer);
            return 0;
        // Carries the effective length and the sum of the four minimums; minimums of 2, 2, 2 and 1
        // are reported as 7.
        case 1060:
            return QZReportError(kClassName, kSourceFile, __LINE__, "QZSGP007E", effective,
                                 upper + lower + digits + special);
        case 1061:
            return QZReportError(kClassName, kSourceFile, __LINE__, "QZSGP008E", effective, length);
        case 1062:
            return QZReportError(kClassName, kSourceFile, __LINE__, "QZSGP009E", effective, length,
                                 static_cast<int>(policy.PolicyOptions));
        // Reports the buffer size handed to the generator, terminator included, not the password
        // length.
        case 1063:
            return QZReportError(kClassName, kSourceFile, __LINE__, "QZSGP010E", length + 1);
        // The raw result goes into the message, so that a code without a case of its own can still
        // be identified.
        default:
            return QZReportError(kClassName, kSourceFile, __LINE__, "QZSGP011E",
                                 static_cast<int>(rc));
    }
}
