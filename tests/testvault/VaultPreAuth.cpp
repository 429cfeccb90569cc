/*
 * Carries out the Vault's side of the key exchange before a logon and derives the seals that
 * protect the traffic after it. Identity loads the certificate and key that both
 * ServeServerCertificate and ReadKeyExchange rely on. ReadKeyExchange leaves a seal, the derived
 * key and its size in the PreAuthSession. DeriveLogonSeal mixes that derived key with fresh key
 * material, so it must run after a successful ReadKeyExchange on the same session.
 */
#include "testvault/VaultPreAuth.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_sym.h"
#include "Owbglbl/VQTransportRecords.h"
#include "Owbglbl/VQTypeVer.h"
#include "testvault/VaultExchange.h"
#include "testvault/VaultWire.h"

namespace testvault {

namespace {

constexpr std::size_t kKeyExchangeInfoSize = 20;
constexpr std::size_t kRandomSize = 86;
// 16 label bytes plus the 64 bytes of key material.
constexpr std::size_t kSeedSize = 80;
constexpr std::size_t kKeyMaterialSize = 64;

// The certificate and its key, read once from the seed's files.
struct VaultIdentity {
    // Can be set while der is empty, for instance when the key does not belong to the certificate,
    // so ReadKeyExchange tests both.
    EVP_PKEY* key = nullptr;
    std::string der;
    std::string error;
};

// Loads once per process, under call_once, so concurrent callers wait for the first. The first
// caller's profile decides the files; later profiles are not looked at, and a failed load is kept
// as well.
VaultIdentity const& Identity(SeedProfile const& profile) {
    static VaultIdentity identity;
    static std::once_flag once;
    std::call_once(once, [&] {
        if (profile.certificateFile.empty() || profile.certificateKeyFile.empty()) {
            identity.error = "the Vault has no certificate";
            return;
        }
        std::FILE* file = std::fopen(profile.certificateFile.c_str(), "r");
        X509* certificate =
            file != nullptr ? PEM_read_X509(file, nullptr, nullptr, nullptr) : nullptr;
        if (file != nullptr)
            std::fclose(file);
        file = std::fopen(profile.certificateKeyFile.c_str(), "r");
        identity.key =
            file != nullptr ? PEM_read_PrivateKey(file, nullptr, nullptr, nullptr) : nullptr;
        if (file != nullptr)
            std::fclose(file);
        // The null tests come first because the calls after them need real objects. The key must
        // be RSA, for the OAEP decryption, and must match the certificate's public key, or clients
        // would encrypt to a key the Vault does not hold.
        if (certificate == nullptr || identity.key == nullptr ||
            EVP_PKEY_get_base_id(identity.key) != EVP_PKEY_RSA ||
            X509_check_private_key(certificate, identity.key) != 1) {
            identity.error = "the certificate or its RSA key cannot be read";
        } else {
            // With a null pointer i2d_X509 allocates the buffer itself, hence the OPENSSL_free
            // after the copy.
            unsigned char* der = nullptr;
            int const length = i2d_X509(certificate, &der);
            if (length > 0)
                identity.der.assign(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
            OPENSSL_free(der);
        }
        X509_free(certificate);
    });
    return identity;
}

// Most significant byte first, whatever the host's byte order: 55 becomes 00 00 00 37.
std::string Be32(std::uint32_t value) {
    char const bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    return std::string(bytes, sizeof bytes);
}

// A record of the certificate answer: its type number, then its wire bytes.
bool TypedRecord(int type, VQ_TYPEVER const* descriptor, void const* host, AnswerRecord& record,
                 std::string& why) {
    unsigned char wire[64];
    std::size_t consumed = 0, produced = 0;
    if (VQ_TypeVerHton(descriptor, host, 0, wire, &consumed, &produced) != VQ_OK ||
        produced > sizeof wire) {
        why = "record " + std::to_string(type) + " does not convert";
        return false;
    }
    record.type = type;
    record.bytes = Be32(static_cast<std::uint32_t>(type)) +
                   std::string(reinterpret_cast<char*>(wire), produced);
    return true;
}

}  // namespace

PreAuthSession::~PreAuthSession() {
    // OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is about
    // to go away.
    OPENSSL_cleanse(derivedKey, sizeof derivedKey);
}

bool ReadKeyExchange(Connection& conn, SeedProfile const& profile, PreAuthSession& session,
                     std::string& why) {
    VaultIdentity const& identity = Identity(profile);
    if (identity.key == nullptr || identity.der.empty()) {
        why = identity.error;
        return false;
    }
    unsigned char info[kKeyExchangeInfoSize];
    if (!conn.Read(info, sizeof info)) {
        why = "the key exchange ended early";
        return false;
    }
    // KEY_EXCHANGE_INFO: INT kind (1), the client's version, 8 zero bytes.
    if (info[0] != 0 || info[1] != 0 || info[2] != 0 || info[3] != 1) {
        why = "the key exchange is not of kind 1";
        return false;
    }
    // No length precedes the ciphertext. RSA output is as long as the modulus, so a 2048-bit key
    // means reading 256 bytes.
    std::vector<unsigned char> encrypted(static_cast<std::size_t>(EVP_PKEY_get_size(identity.key)));
    if (!conn.Read(encrypted.data(), encrypted.size())) {
        why = "the key exchange ended early";
        return false;
    }
    unsigned char random[512];
    // Goes in as the buffer's capacity and comes back as the decrypted length, which must be
    // exactly 86.
    std::size_t randomLength = sizeof random;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(identity.key, nullptr);
    // Each step runs only if the one before succeeded. No digest is set, so OAEP uses OpenSSL's
    // default, SHA-1, and the client has to use the same.
    bool const decrypted =
        context != nullptr && EVP_PKEY_decrypt_init(context) == 1 &&
        EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_OAEP_PADDING) == 1 &&
        EVP_PKEY_decrypt(context, random, &randomLength, encrypted.data(), encrypted.size()) == 1;
    EVP_PKEY_CTX_free(context);
    if (!decrypted || randomLength != kRandomSize) {
        OPENSSL_cleanse(random, sizeof random);
        why = "the key exchange does not decrypt";
        return false;
    }
    // Bytes 0 to 15 hold the label and 16 to 79 the first 64 decrypted bytes; the last 22 of the
    // 86 are not used.
    unsigned char seed[kSeedSize];
    std::memcpy(seed, VQ_KEY_EXCHANGE_SEED_LABEL, 16);
    std::memcpy(seed + 16, random, kKeyMaterialSize);
    OPENSSL_cleanse(random, sizeof random);
    int code = 0;
    // The order matters: keySize is fetched and held to 1 to 64 before the mask is written into
    // derivedKey. DeriveLogonSeal relies on that bound for its own buffers.
    if (vqcrypto_sym_get_key_size_in_bytes(profile.symmetricAlgorithm, &session.keySize) != 0 ||
        session.keySize == 0 || session.keySize > sizeof session.derivedKey ||
        vqcrypto_hash_generate_mask(profile.hashAlgorithm, sizeof seed, seed, session.keySize,
                                    session.derivedKey) != 0) {
        OPENSSL_cleanse(seed, sizeof seed);
        why = "the key exchange's key cannot be derived";
        return false;
    }
    // derivedKey is computed for every seal type, even where the seal is keyed with the seed,
    // because DeriveLogonSeal needs it later.
    int const sealType = VaultCrypto::SessionSealType(profile.version, profile.sealKind);
    session.seal = sealType == 1 ? VaultCrypto::MakeSeal(1, profile.symmetricAlgorithm,
                                                         session.derivedKey, session.keySize, &code)
                                 : VaultCrypto::MakeSeal(sealType, profile.symmetricAlgorithm, seed,
                                                         sizeof seed, &code);
    OPENSSL_cleanse(seed, sizeof seed);
    if (session.seal == nullptr) {
        why = "the key exchange's seal is refused (" + std::to_string(code) + ")";
        return false;
    }
    return true;
}

// keyMaterial must point to at least 64 bytes. With a 32-byte cipher key, 64 + 32 = 96 bytes are
// hashed into a 32-byte mask.
bool DeriveLogonSeal(SeedProfile const& profile, unsigned char const* keyMaterial,
                     PreAuthSession& session, std::string& why) {
    unsigned char buffer[kKeyMaterialSize + sizeof session.derivedKey];
    std::size_t const length = kKeyMaterialSize + session.keySize;
    std::memcpy(buffer, keyMaterial, kKeyMaterialSize);
    std::memcpy(buffer + kKeyMaterialSize, session.derivedKey, session.keySize);
    unsigned char mask[sizeof session.derivedKey];
    int code = 0;
    // Stays null when the mask fails, so that case ends in the same refusal as a rejected seal,
    // with code 0 in the message.
    SealPtr seal;
    if (vqcrypto_hash_generate_mask(profile.hashAlgorithm, static_cast<unsigned>(length), buffer,
                                    session.keySize, mask) == 0) {
        int const sealType = VaultCrypto::SessionSealType(profile.version, profile.sealKind);
        seal = sealType == 1 ? VaultCrypto::MakeSeal(1, profile.symmetricAlgorithm, mask,
                                                     session.keySize, &code)
                             : VaultCrypto::MakeSeal(sealType, profile.symmetricAlgorithm, buffer,
                                                     length, &code);
    }
    OPENSSL_cleanse(buffer, sizeof buffer);
    OPENSSL_cleanse(mask, sizeof mask);
    if (seal == nullptr) {
        why = "the logon's seal is refused (" + std::to_string(code) + ")";
        return false;
    }
    // The session's seal is replaced only on success. After a failure it still holds the key
    // exchange's seal, so a refusal can travel under the one the client has.
    session.seal = std::move(seal);
    return true;
}

// Returns true on a refusal too; the failure is carried in the answer.
bool ServeServerCertificate(Exchange& exchange, std::size_t, RequestAnswer& answer) {
    SeedProfile const& profile = exchange.Profile();
    VaultIdentity const& identity = Identity(profile);
    // Testing der is enough here, since it is filled only after the key was read and matched.
    if (identity.der.empty()) {
        answer.Fail("OWBTS540E This Vault offers no pre-authentication secured session (" +
                    identity.error + ").\n");
        return true;
    }
    ENC_INFO encryption{};
    encryption.SymmetricAlgorithm = profile.symmetricAlgorithm;
    encryption.HashAlgorithm = profile.hashAlgorithm;
    encryption.CipherSuiteVersion = static_cast<char>(profile.sealKind);
    AnswerRecord version, info;
    std::string why;
    if (!TypedRecord(56, &VQ_TYPEVER0_BINVERSIONINFO, &profile.version, version, why) ||
        !TypedRecord(57, &VQ_TYPEVER4_ENC_INFO, &encryption, info, why)) {
        answer.Fail("OWBTS540E " + why + ".\n");
        return true;
    }
    // Records are added only once both conversions have succeeded, so a refused answer carries
    // none of them.
    answer.records.push_back(std::move(version));
    answer.records.push_back(std::move(info));
    // Built by hand because the certificate varies in length. A 900-byte one gives 00 00 00 37, 00
    // 00 03 84, then the DER bytes.
    answer.records.push_back(
        {55, Be32(55) + Be32(static_cast<std::uint32_t>(identity.der.size())) + identity.der});
    return true;
}

}  // namespace testvault
