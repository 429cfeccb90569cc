// The file signature and the constant-key / key-material sealing of short
// secrets into hexadecimal text.
#include "Cryptolib/vqcrypto_constkey.h"

#include "Cryptolib/vqcrypto_encoding.h"
#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_hmac.h"
#include "Cryptolib/vqcrypto_internal.h"
#include "Cryptolib/vqcrypto_sym.h"
#include "Cryptolib/vqcrypto_symseal.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kConstKeySize = 64;
constexpr int kSealRngAlg = 1;
constexpr int kSealHashAlg = 1;      // SHA1
constexpr int kMaterialSymAlg = 2;   // AES-256 decides the material length
constexpr int kMaterialHashAlg = 1;  // SHA1 mask
constexpr int kHmacFormHashAlg = 3;  // SHA2-512 digests are signed with HMAC
constexpr int kHmacAlg = 1;

// The two constants of the built-in key. Stored secrets and peers depend on
// these exact bytes; they can never change.
constexpr unsigned char kConstPartOne[32] = {
    0x3A, 0x91, 0x5C, 0xE7, 0x0B, 0x62, 0xD4, 0x18, 0xAF, 0x47, 0x2E, 0x93, 0xC1, 0x7D, 0x56, 0x0F,
    0xE8, 0x24, 0xB9, 0x6A, 0x13, 0xF5, 0x8C, 0x40, 0x9E, 0x37, 0xD2, 0x05, 0x7B, 0xC6, 0x61, 0xAD,
};
constexpr unsigned char kConstPartTwo[32] = {
    0xC4, 0x0E, 0x79, 0x22, 0xF1, 0x5B, 0x86, 0x3D, 0x10, 0xE9, 0x64, 0xA7, 0x2F, 0xD8, 0x93, 0x4C,
    0x57, 0xBA, 0x08, 0xE3, 0x6E, 0x21, 0xCF, 0x95, 0x3B, 0x70, 0xAC, 0x1E, 0xD6, 0x49, 0x82, 0xF4,
};

// Writes a message when the caller gave a buffer for one.
void Say(char* message, int messageSize, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void Say(char* message, int messageSize, const char* format, ...) {
    if (message == nullptr || messageSize <= 0) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, static_cast<size_t>(messageSize), format, args);
    va_end(args);
}

bool HasTexts(const char (*texts)[VQCRYPTO_KEY_TEXT_SLOT], int count) {
    return texts != nullptr && count > 0;
}

size_t JoinedLength(const char (*texts)[VQCRYPTO_KEY_TEXT_SLOT], int count) {
    size_t total = 0;
    for (int i = 0; i < count; ++i) {
        total += strnlen(texts[i], VQCRYPTO_KEY_TEXT_SLOT);
    }
    return total;
}

// The first `wanted` bytes of the key material of the texts: the SHA1 mask
// of their concatenation. No texts, or only empty ones, leave `out` as it
// is. 0, or -1 with a message.
int MaterialFromTexts(const char (*texts)[VQCRYPTO_KEY_TEXT_SLOT], int count, unsigned wanted,
                      unsigned char* out, int messageSize, char* message) {
    if (texts == nullptr || count < 1) {
        return 0;
    }
    const size_t total = JoinedLength(texts, count);
    if (total == 0) {
        return 0;
    }
    if (total > UINT32_MAX) {
        Say(message, messageSize, "Failed to generate key material, diagnostics: %d", 1);
        return -1;
    }
    const VqcryptoWorkBuffer<256> joinedBuffer(total, true);
    unsigned char* const joined = joinedBuffer.Data();
    if (joined == nullptr) {
        Say(message, messageSize, "Cannot allocate memory for encryption key");
        return -1;
    }
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
        const size_t len = strnlen(texts[i], VQCRYPTO_KEY_TEXT_SLOT);
        std::memcpy(joined + at, texts[i], len);
        at += len;
    }
    const VQCRYPTO_STATUS status = vqcrypto_hash_generate_mask(
        kMaterialHashAlg, static_cast<unsigned>(total), joined, wanted, out);
    if (status != VQCRYPTO_OK) {
        Say(message, messageSize, "Failed to generate key material, diagnostics: %d",
            static_cast<int>(status));
        OPENSSL_cleanse(out, wanted);
        return -1;
    }
    return 0;
}

// The key buffer of a constant-key seal: the built-in key, or the first
// `keySize` bytes of the key material from the texts (the mask's first bytes
// do not depend on how many follow them, so the rest is not made). 0, or -1
// with a message.
int FillKeyBuffer(unsigned char* keyBuffer, unsigned keySize,
                  const char (*texts)[VQCRYPTO_KEY_TEXT_SLOT], int count, int direction,
                  int messageSize, char* message) {
    std::memset(keyBuffer, 0, kConstKeySize);
    if (!HasTexts(texts, count)) {
        const int rc = GetConstKey(reinterpret_cast<char*>(keyBuffer), kConstKeySize);
        if (rc != 0) {
            Say(message, messageSize, "Failed to get const key, diagnostics: %ld",
                static_cast<long>(rc));
            return -1;
        }
        return 0;
    }
    if (keySize > static_cast<unsigned>(kConstKeySize)) {
        Say(message, messageSize, "Failed to generate key material, diagnostics: %d, %d", direction,
            static_cast<int>(keySize));
        return -1;
    }
    return MaterialFromTexts(texts, count, keySize, keyBuffer, messageSize, message);
}

// A kind-0 seal handle (AES or the older cipher, SHA1) over the key buffer.
int OpenSeal(int symAlg, const char (*texts)[VQCRYPTO_KEY_TEXT_SLOT], int count, int direction,
             int messageSize, char* message, vqcrypto_symseal_handle** seal) {
    unsigned keySize = 0;
    const VQCRYPTO_STATUS sizeRc = vqcrypto_sym_get_key_size_in_bytes(symAlg, &keySize);
    if (sizeRc != VQCRYPTO_OK || keySize > static_cast<unsigned>(kConstKeySize)) {
        Say(message, messageSize, "Failed get alg key size, diagnostics: %ld",
            static_cast<long>(sizeRc));
        return sizeRc != VQCRYPTO_OK ? static_cast<int>(sizeRc) : -1;
    }
    unsigned char keyBuffer[kConstKeySize];
    int rc = FillKeyBuffer(keyBuffer, keySize, texts, count, direction, messageSize, message);
    if (rc == 0) {
        const VQCRYPTO_STATUS sealRc = vqcrypto_symseal_create_handle_from_key_material(
            symAlg, static_cast<int>(keySize), keyBuffer, kSealRngAlg, kSealHashAlg,
            VQCRYPTO_SYMSEAL_ALG_DIGEST, seal);
        if (sealRc != VQCRYPTO_OK) {
            Say(message, messageSize, "Failed to create handle from key material, diagnostics: %ld",
                static_cast<long>(sealRc));
            rc = static_cast<int>(sealRc);
        }
    }
    OPENSSL_cleanse(keyBuffer, sizeof(keyBuffer));
    return rc;
}

int CloseSeal(vqcrypto_symseal_handle** seal, int rc) {
    const VQCRYPTO_STATUS closeRc = vqcrypto_symseal_destroy_handle(seal);
    return closeRc != VQCRYPTO_OK ? static_cast<int>(closeRc) : rc;
}

int SealToHex(vqcrypto_symseal_handle* seal, const void* plain, int len, unsigned capacity,
              char* out, unsigned* out_len, int messageSize, char* message) {
    if (seal == nullptr || len < 0 || (plain == nullptr && len != 0) || out == nullptr) {
        return -1;
    }
    int rc = 0;
    unsigned sealedSize = 0;
    const VQCRYPTO_STATUS sizeRc =
        vqcrypto_symseal_get_exact_size(seal, static_cast<unsigned>(len), &sealedSize);
    if (sizeRc != VQCRYPTO_OK) {
        Say(message, messageSize, "Failed to get sealed size, diagnostics: %ld",
            static_cast<long>(sizeRc));
        return static_cast<int>(sizeRc);
    }
    if (uint64_t{capacity} < 2ull * sealedSize + 1) {
        Say(message, messageSize, "Sealed size too large, diagnostics: %d", 1);
        return -1;
    }
    // The sealed bytes, the very bytes of the text written out; a seal that
    // fails wipes what it had laid out: no wipe of its own.
    const VqcryptoWorkBuffer<VQCRYPTO_INLINE_MESSAGE> sealedBuffer(sealedSize, false);
    unsigned char* const sealed = sealedBuffer.Data();
    if (sealed == nullptr) {
        Say(message, messageSize, "Failed to allocate memory, diagnostics: %d", 2);
        return -2;
    }
    unsigned sealedLen = 0;
    const VQCRYPTO_STATUS sealRc = vqcrypto_symseal_message(seal, static_cast<unsigned>(len), plain,
                                                            sealedSize, &sealedLen, sealed);
    if (sealRc != VQCRYPTO_OK) {
        Say(message, messageSize, "Failed to seal data, diagnostics: %ld",
            static_cast<long>(sealRc));
        rc = static_cast<int>(sealRc);
    } else {
        vqcrypto_encode_hex(sealed, out, sealedLen);
        out[2 * sealedLen] = '\0';
        if (out_len != nullptr) {
            *out_len = 2 * sealedLen + 1;
        }
    }
    return rc;
}

int UnsealFromHex(vqcrypto_symseal_handle* seal, const char* hex, unsigned hex_len,
                  unsigned capacity, char* out, unsigned* out_len, int messageSize, char* message) {
    if (seal == nullptr || hex == nullptr || out == nullptr) {
        return -1;
    }
    // The text comes from outside: only its characters up to the NUL count,
    // and they must be an even number of hex digits.
    const size_t textLen = strnlen(hex, hex_len);
    if (textLen % 2 != 0) {
        Say(message, messageSize, "Sealed text is not hexadecimal, diagnostics: %d", 1);
        return -1;
    }
    const unsigned sealedLen = static_cast<unsigned>(textLen / 2);
    const VqcryptoWorkBuffer<VQCRYPTO_INLINE_MESSAGE> sealedBuffer(sealedLen > 0 ? sealedLen : 1,
                                                                   false);
    unsigned char* const sealed = sealedBuffer.Data();
    if (sealed == nullptr) {
        Say(message, messageSize, "Failed to allocate memory, diagnostics: %d", 1);
        return -2;
    }
    // Checked as it is read: one pass over the text.
    if (!vqcrypto_decode_hex_text(hex, sealed, sealedLen)) {
        Say(message, messageSize, "Sealed text is not hexadecimal, diagnostics: %d", 1);
        return -1;
    }
    int rc = 0;
    unsigned maxSize = 0;
    const VQCRYPTO_STATUS sizeRc = vqcrypto_symunseal_get_max_size(seal, sealedLen, &maxSize);
    if (sizeRc != VQCRYPTO_OK) {
        Say(message, messageSize, "Failed to get maximum unsealed size, diagnostics: %ld",
            static_cast<long>(sizeRc));
        rc = static_cast<int>(sizeRc);
    } else if (maxSize > capacity) {
        Say(message, messageSize, "Maximum unsealed size too large, diagnostics: %d", 1);
        rc = -1;
    } else {
        const VQCRYPTO_STATUS unsealRc =
            vqcrypto_symunseal_message(seal, sealedLen, sealed, capacity, out_len, out);
        if (unsealRc != VQCRYPTO_OK) {
            Say(message, messageSize, "Failed to unseal data, diagnostics: %ld",
                static_cast<long>(unsealRc));
            rc = static_cast<int>(unsealRc);
        }
    }
    return rc;
}

// One of the Ex forms: a seal handle of its own around `run`.
template <class Run>
int WithSeal(int symAlg, const char (*texts)[VQCRYPTO_KEY_TEXT_SLOT], int count, int direction,
             int messageSize, char* message, Run run) {
    vqcrypto_symseal_handle* seal = nullptr;
    const int rc = OpenSeal(symAlg, texts, count, direction, messageSize, message, &seal);
    if (rc != 0) {
        return rc;
    }
    return CloseSeal(&seal, run(seal));
}

}  // namespace

int ConstOpenSeal(int sym_alg, const char (*texts)[VQCRYPTO_KEY_TEXT_SLOT], int text_count,
                  vqcrypto_symseal_handle** seal, int message_size, char* message) {
    if (seal == nullptr) {
        return -1;
    }
    *seal = nullptr;
    return OpenSeal(sym_alg, texts, text_count, 2, message_size, message, seal);
}

int ConstSealWith(vqcrypto_symseal_handle* seal, const void* plain, int len, unsigned capacity,
                  char* out, unsigned* out_len, int message_size, char* message) {
    return SealToHex(seal, plain, len, capacity, out, out_len, message_size, message);
}

int ConstUnsealWith(vqcrypto_symseal_handle* seal, const char* hex, unsigned hex_len,
                    unsigned capacity, char* out, unsigned* out_len, int message_size,
                    char* message) {
    return UnsealFromHex(seal, hex, hex_len, capacity, out, out_len, message_size, message);
}

int GetConstKey(char* buf, int size) {
    if (buf == nullptr || size < kConstKeySize) {
        return -1;
    }
    std::memset(buf, 0, static_cast<size_t>(size));
    unsigned len = 0;
    if (vqcrypto_hash_message(1, sizeof(kConstPartOne), kConstPartOne, 20, &len, buf) !=
            VQCRYPTO_OK ||
        vqcrypto_hash_message(1, sizeof(kConstPartTwo), kConstPartTwo, 20, &len, buf + 20) !=
            VQCRYPTO_OK) {
        OPENSSL_cleanse(buf, static_cast<size_t>(size));
        return -1;
    }
    return 0;
}

int ConstEncrypt(const void* plain, int len, unsigned capacity, int sym_alg, char* out,
                 unsigned* out_len) {
    return ConstEncryptEx(plain, len, capacity, sym_alg, nullptr, 0, out, out_len, 0, nullptr);
}

int ConstDecrypt(const char* hex, unsigned hex_len, unsigned capacity, int sym_alg, char* out,
                 unsigned* out_len) {
    return ConstDecryptEx(hex, hex_len, capacity, sym_alg, nullptr, 0, out, out_len, 0, nullptr);
}

int ConstEncryptEx(const void* plain, int len, unsigned capacity, int sym_alg,
                   const char (*texts)[VQCRYPTO_KEY_TEXT_SLOT], int text_count, char* out,
                   unsigned* out_len, int message_size, char* message) {
    if (len < 0 || (plain == nullptr && len != 0) || out == nullptr) {
        return -1;
    }
    return WithSeal(
        sym_alg, texts, text_count, 2, message_size, message, [&](vqcrypto_symseal_handle* seal) {
            return SealToHex(seal, plain, len, capacity, out, out_len, message_size, message);
        });
}

int ConstDecryptEx(const char* hex, unsigned hex_len, unsigned capacity, int sym_alg,
                   const char (*texts)[VQCRYPTO_KEY_TEXT_SLOT], int text_count, char* out,
                   unsigned* out_len, int message_size, char* message) {
    if (hex == nullptr || out == nullptr) {
        return -1;
    }
    return WithSeal(
        sym_alg, texts, text_count, 1, message_size, message, [&](vqcrypto_symseal_handle* seal) {
            return UnsealFromHex(seal, hex, hex_len, capacity, out, out_len, message_size, message);
        });
}

int GenerateKeyMaterialFromStrings(const char (*texts)[VQCRYPTO_KEY_TEXT_SLOT], int count,
                                   unsigned* material_len, void** material, int message_size,
                                   char* message) {
    if (material_len == nullptr || material == nullptr) {
        return -1;
    }
    *material_len = 0;
    *material = nullptr;
    if (texts == nullptr || count < 1 || JoinedLength(texts, count) == 0) {
        return 0;
    }
    unsigned keySize = 0;
    unsigned digestLen = 0;
    VQCRYPTO_STATUS status = vqcrypto_sym_get_key_size_in_bytes(kMaterialSymAlg, &keySize);
    if (status != VQCRYPTO_OK) {
        Say(message, message_size,
            "Failed to get key size for symmetric algorythm, diagnostics: %d,%d",
            static_cast<int>(status), kMaterialSymAlg);
        return -1;
    }
    status = vqcrypto_hash_get_digest_length_by_id(kMaterialHashAlg, &digestLen);
    if (status != VQCRYPTO_OK) {
        Say(message, message_size, "Failed to get key size for hash algorythm, diagnostics: %d,%d",
            static_cast<int>(status), kMaterialHashAlg);
        return -1;
    }
    const unsigned size = std::max(keySize, digestLen);
    auto* bytes = static_cast<unsigned char*>(OPENSSL_zalloc(size));
    if (bytes == nullptr) {
        Say(message, message_size, "Failed to allocate memory for key material, diagnostics: %d",
            1);
        return -1;
    }
    if (MaterialFromTexts(texts, count, keySize, bytes, message_size, message) != 0) {
        OPENSSL_clear_free(bytes, size);
        return -1;
    }
    *material_len = size;
    *material = bytes;
    return 0;
}

VQCRYPTO_STATUS VQCreateFileSignatureHmacSha2(const void* digest, int /*hash_alg*/,
                                              unsigned digest_len, vqcrypto_sym_key* key,
                                              unsigned capacity, unsigned* out_len, void* out) {
    if (digest == nullptr || key == nullptr || out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    unsigned keySize = 0;
    VQCRYPTO_STATUS rc = vqcrypto_sym_key_get_key_size_in_bytes(key, &keySize);
    if (rc != VQCRYPTO_OK) {
        return rc;
    }
    if (capacity < 64) {
        return VQCRYPTO_ERR_BUFFER_TOO_SMALL;
    }
    unsigned char keyBytes[64] = {};
    if (keySize > sizeof(keyBytes)) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    rc = vqcrypto_sym_get_key_material(key, sizeof(keyBytes), keyBytes);
    if (rc == VQCRYPTO_OK) {
        rc = vqcrypto_hmac_message(kHmacAlg, keyBytes, keySize, digest, digest_len, out, out_len);
    }
    OPENSSL_cleanse(keyBytes, sizeof(keyBytes));
    return rc;
}

VQCRYPTO_STATUS VQCreateFileSignatureLegacy(const void* digest, int hash_alg, unsigned digest_len,
                                            vqcrypto_sym_key* key, unsigned capacity,
                                            unsigned* out_len, void* out) {
    if (digest == nullptr || key == nullptr || out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    unsigned signatureLen = 0;
    VQCRYPTO_STATUS rc = vqcrypto_hash_get_digest_length_by_id(hash_alg, &signatureLen);
    if (rc != VQCRYPTO_OK) {
        return rc;
    }
    if (capacity < signatureLen) {
        return VQCRYPTO_ERR_BUFFER_TOO_SMALL;
    }
    unsigned char cipher[64 + 2 * 32] = {};
    if (digest_len > 64) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    unsigned cipherLen = 0;
    rc = vqcrypto_sym_ecb_encrypt(key, 1, digest_len, digest, sizeof(cipher), &cipherLen, cipher);
    if (rc == VQCRYPTO_OK) {
        rc = vqcrypto_hash_message(hash_alg, cipherLen, cipher, capacity, out_len, out);
    }
    // The keyed bytes are as good as the signature itself.
    OPENSSL_cleanse(cipher, sizeof(cipher));
    return rc;
}

VQCRYPTO_STATUS VQCreateFileSignature(const void* digest, int hash_alg, vqcrypto_sym_key* key,
                                      unsigned capacity, unsigned* out_len, void* out) {
    unsigned digestLen = 0;
    const VQCRYPTO_STATUS rc = vqcrypto_hash_get_digest_length_by_id(hash_alg, &digestLen);
    if (rc != VQCRYPTO_OK) {
        return rc;
    }
    if (hash_alg == kHmacFormHashAlg) {
        return VQCreateFileSignatureHmacSha2(digest, hash_alg, digestLen, key, capacity, out_len,
                                             out);
    }
    return VQCreateFileSignatureLegacy(digest, hash_alg, digestLen, key, capacity, out_len, out);
}
