// Passwords made by the crypto services: the random byte password that can
// travel in Vault parameter texts.

#include <openssl/crypto.h>

#include <cstring>

#include "Cryptolib/vqcrypto_rng.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"
#include "Owbglbl/ValueChecks.h"

namespace {

constexpr unsigned kRandomPasswordLength = 39;
constexpr int kRandomPasswordAttempts = 10;

}  // namespace

long CQZGCryptoSvcs::GenerateRandomBytePassword(char* out, unsigned size) {
    if (out == nullptr || size < kRandomPasswordLength + 1)
        return 3;
    // The time only adds to the generator's seed; it never replaces it.
    if (vqcrypto_rng_seed_time(g_hRandGen) != VQCRYPTO_OK)
        return 1;
    unsigned char text[kRandomPasswordLength + 1];
    long result = 2;
    for (int attempt = 0; attempt < kRandomPasswordAttempts; ++attempt) {
        if (GetRandomBytes(text, kRandomPasswordLength) != 0) {
            result = 1;
            break;
        }
        // Neither a NUL nor either separator byte of the Vault parameter texts.
        for (unsigned i = 0; i < kRandomPasswordLength; ++i) {
            if (text[i] == 0x00)
                text[i] = 0x2E;
            else if (text[i] == 0x1F)
                text[i] = 0x1E;
            else if (text[i] == 0xFD)
                text[i] = 0xFC;
        }
        text[kRandomPasswordLength] = '\0';
        if (IsValidRandomPassword(reinterpret_cast<char const*>(text)) != 0) {
            std::memcpy(out, text, sizeof text);
            result = 0;
            break;
        }
    }
    OPENSSL_cleanse(text, sizeof text);
    return result;
}
