#include "Owbui/Authentication/ClientAuth.h"

#include "Cryptolib/ISymmetricSeal.h"
#include "Cryptolib/SymmetricSealFactory.h"
#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_registry.h"
#include "Cryptolib/vqcrypto_sym.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Owbglbl/VQTransportRecords.h"
#include "Owbui/Authentication/PasswordKeyAgreement.h"

#include <openssl/crypto.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kSealRoleClient = 1;
constexpr char kOWBCM027S[] =
    "OWBCM027S Communication error.\n(Diagnostic information: 527, %d, %d)\n";
constexpr char kOWBCM080E[] =
    "OWBCM080E %s authentication is not allowed without establishing pre-authentication secured "
    "session";

// Crypto step numbers of the key agreement's failure texts.
enum : int {
    kStepAgreementCreate = 130,
    kStepAgreementCredentials = 131,
    kStepAgreementClientValue = 132,
    kStepAgreementServerValue = 133,
    kStepAgreementProof = 134,
    kStepAgreementSeal = 135,
};

void Format(char* errorText, int errorSize, char const* format, ...)
    __attribute__((format(printf, 3, 4)));
void Format(char* errorText, int errorSize, char const* format, ...) {
    if (errorText == nullptr || errorSize <= 0)
        return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(errorText, static_cast<std::size_t>(errorSize), format, args);
    va_end(args);
}

AuthSessionSettings SettingsOf(IAuthChannel* channel) {
    AuthSessionSettings settings{};
    if (!channel->GetSettings(&settings)) {
        settings.iSymmetricAlgorithm = vqcrypto_get_prefered_alg(0);
        settings.iHashAlgorithm = vqcrypto_get_prefered_alg(2);
        settings.iSealType = 2;
    }
    return settings;
}

ISymmetricSeal* MakeSeal(AuthSessionSettings const& settings, unsigned length, void const* material,
                         vqcrypto_rng_handle* random, VQCRYPTO_STATUS* code) {
    return CreateSymmetricSeal(settings.iSealType, settings.iSymmetricAlgorithm, length, material,
                               random, kSealRoleClient, code);
}

// The result of a failed step of the key-agreement object.
int AgreementFailure(VQCRYPTO_STATUS code, int step, char* errorText, int errorSize) {
    Format(errorText, errorSize, kOWBCM027S, static_cast<int>(code), step);
    int const asSigned = static_cast<int>(code);
    return asSigned >= -110 && asSigned <= -64 ? asSigned : AUTH_CLEANUP_FAILED;
}

// Text of the key agreement's credentials, wiped when it goes.
struct SecretText {
    std::string text;
    ~SecretText() { OPENSSL_cleanse(text.data(), text.size()); }
};

// Reads the 4-byte word that precedes a frame when the session marker is on.
bool SkipMarker(IAuthChannel* channel) {
    if (!channel->HasSessionMarker())
        return true;
    unsigned char word[4];
    return channel->ReceiveRaw(word, sizeof word) == 0;
}

// The clone of the session seal that RADIUS and the authentication text
// hand back (none when the session has no seal).
int CloneSessionSeal(IAuthChannel* channel, ISymmetricSeal** sealOut, char* errorText,
                     int errorSize) {
    ISymmetricSeal* session = channel->SessionSeal();
    if (session == nullptr)
        return AUTH_OK;
    VQCRYPTO_STATUS code = 0;
    ISymmetricSeal* clone = session->Clone(&code);
    if (clone == nullptr) {
        Format(errorText, errorSize, kOWBCM027S, static_cast<int>(code), 168);
        return AUTH_CLEANUP_FAILED;
    }
    *sealOut = clone;
    return AUTH_OK;
}

}  // namespace

int ClientAuthKeyAgreement(IAuthChannel* channel, ClientAuthMaterial const* material, int errorSize,
                           char* errorText, ISymmetricSeal** sealOut,
                           BINVERSIONINFO const* vaultVersion, bool capability) {
    (void)vaultVersion;
    AuthSessionSettings const settings = SettingsOf(channel);
    PasswordKeyAgreement* agreement = nullptr;
    VQCRYPTO_STATUS code =
        CreatePasswordKeyAgreement(channel->Random(), settings.iHashAlgorithm, &agreement);
    if (code != VQCRYPTO_OK)
        return AgreementFailure(code, kStepAgreementCreate, errorText, errorSize);
    struct Guard {
        PasswordKeyAgreement** agreement;
        ~Guard() { DestroyPasswordKeyAgreement(agreement); }
    } guard{&agreement};

    KEY_AGREEMENT_CHALLENGE challenge{};
    if (channel->ReceiveRecord(VQ_TYPE_KEY_AGREEMENT_CHALLENGE, &challenge, sizeof challenge,
                               nullptr) != 0)
        return AUTH_RECEIVE_FAILED;

    SecretText user;
    SecretText password;
    if (capability) {
        user.text = material->pUserName->GetUTF8();
        password.text = material->pPassword->GetUTF8();
    } else {
        // The code-page form carries at most 28 characters of the name.
        CQZGI18NString shortName(1);
        shortName = material->pUserName->Mid(0, 28);
        user.text = shortName.GetAscii();
        if (material->pszAlternativePassword != nullptr && material->pszAlternativePassword[0] != 0)
            password.text = material->pszAlternativePassword;
        else
            password.text = material->pPassword->GetAscii();
    }
    code = agreement->SetCredentials(static_cast<unsigned>(user.text.size()), user.text.data(),
                                     static_cast<int>(password.text.size()), password.text.data(),
                                     sizeof challenge.Salt, challenge.Salt);
    if (code != VQCRYPTO_OK)
        return AgreementFailure(code, kStepAgreementCredentials, errorText, errorSize);

    KEY_AGREEMENT_RESPONSE response{};
    code = agreement->ComputeClientValue(sizeof response.ClientValue, response.ClientValue);
    if (code != VQCRYPTO_OK)
        return AgreementFailure(code, kStepAgreementClientValue, errorText, errorSize);
    code = agreement->SetServerValue(sizeof challenge.ServerValue, challenge.ServerValue);
    if (code != VQCRYPTO_OK)
        return AgreementFailure(code, kStepAgreementServerValue, errorText, errorSize);
    // The proof goes at the start of its field, the rest stays zero.
    unsigned proofLength = 0;
    code = agreement->ComputeClientProof(sizeof response.Proof, &proofLength, response.Proof);
    if (code != VQCRYPTO_OK)
        return AgreementFailure(code, kStepAgreementProof, errorText, errorSize);

    if (channel->SendRecord(VQ_TYPE_KEY_AGREEMENT_RESPONSE, &response, sizeof response, nullptr) !=
        0)
        return AUTH_SEND_FAILED;

    unsigned char received[PasswordKeyAgreement::kProofCapacity];
    long const got = channel->ReceiveRaw(received, static_cast<long>(proofLength));
    if (got > 0)
        return AUTH_SERVER_PROOF_MISSING;
    if (got < 0)
        return AUTH_RECEIVE_PROOF_FAILED;
    unsigned char expected[PasswordKeyAgreement::kProofCapacity];
    unsigned expectedLength = 0;
    code = agreement->ComputeServerProof(sizeof expected, &expectedLength, expected);
    if (code != VQCRYPTO_OK)
        return AgreementFailure(code, kStepAgreementProof, errorText, errorSize);
    if (expectedLength != proofLength || CRYPTO_memcmp(expected, received, proofLength) != 0)
        return AUTH_SERVER_PROOF_WRONG;

    unsigned char key[PasswordKeyAgreement::kValueSize];
    unsigned keyLength = 0;
    code = agreement->DeriveSessionKey(settings.iSymmetricAlgorithm, settings.iSealType, sizeof key,
                                       key, &keyLength);
    ISymmetricSeal* seal = nullptr;
    if (code == VQCRYPTO_OK)
        seal = MakeSeal(settings, keyLength, key, channel->Random(), &code);
    OPENSSL_cleanse(key, sizeof key);
    if (seal == nullptr)
        return AgreementFailure(code, kStepAgreementSeal, errorText, errorSize);
    *sealOut = seal;
    return AUTH_OK;
}

int ClientAuthKeyFile(IAuthChannel* channel, ClientAuthMaterial const* material, int errorSize,
                      char* errorText, ISymmetricSeal** sealOut,
                      BINVERSIONINFO const* vaultVersion) {
    (void)vaultVersion;
    AuthSessionSettings const settings = SettingsOf(channel);
    if (!SkipMarker(channel))
        return AUTH_RECEIVE_FAILED;
    if (channel->SendRaw(material->pIdentification, material->lIdentificationLength) != 0)
        return AUTH_SEND_IDENTIFICATION_FAILED;
    unsigned char challenge[80];
    if (channel->ReceiveRaw(challenge, sizeof challenge) != 0)
        return AUTH_RECEIVE_FAILED;
    VQCRYPTO_STATUS code = 0;
    ISymmetricSeal* seal = MakeSeal(settings, 80, material->pKeyMaterial, channel->Random(), &code);
    if (seal == nullptr) {
        Format(errorText, errorSize, kOWBCM027S, static_cast<int>(code), 136);
        return AUTH_CRYPTO_FAILED;
    }
    *sealOut = seal;
    vqcrypto_sym_key* key = nullptr;
    code = seal->DuplicateKey(&key);
    if (code != VQCRYPTO_OK) {
        Format(errorText, errorSize, kOWBCM027S, static_cast<int>(code), 137);
        return AUTH_CRYPTO_FAILED;
    }
    unsigned char encrypted[80];
    unsigned encryptedLength = 0;
    unsigned char digest[64] = {};
    unsigned digestLength = 0;
    int result = AUTH_OK;
    code = vqcrypto_sym_ecb_encrypt(key, 0, sizeof challenge, challenge, sizeof encrypted,
                                    &encryptedLength, encrypted);
    if (code != VQCRYPTO_OK) {
        Format(errorText, errorSize, kOWBCM027S, static_cast<int>(code), 138);
        result = AUTH_CRYPTO_FAILED;
    } else if ((code = vqcrypto_hash_message(settings.iHashAlgorithm, encryptedLength, encrypted,
                                             sizeof digest, &digestLength, digest)) !=
               VQCRYPTO_OK) {
        Format(errorText, errorSize, kOWBCM027S, static_cast<int>(code), 139);
        result = AUTH_CRYPTO_FAILED;
    } else if (channel->SendRaw(digest, sizeof digest) != 0) {
        result = AUTH_SEND_PROOF_FAILED;
    } else if (!SkipMarker(channel)) {
        result = AUTH_RECEIVE_FAILED;
    }
    OPENSSL_cleanse(encrypted, sizeof encrypted);
    if (vqcrypto_sym_destroy_key(&key) != VQCRYPTO_OK && result == AUTH_OK) {
        Format(errorText, errorSize, kOWBCM027S, 0, 140);
        result = AUTH_CLEANUP_FAILED;
    }
    return result;
}

int AgentAuthChallenge(IAuthChannel* channel, ClientAuthMaterial const* material, int errorSize,
                       char* errorText, ISymmetricSeal** sealOut,
                       BINVERSIONINFO const* vaultVersion) {
    AuthSessionSettings const settings = SettingsOf(channel);
    if (material->pAgentSeal == nullptr) {
        Format(errorText, errorSize, kOWBCM027S, -1, 114);
        return AUTH_CRYPTO_FAILED;
    }
    bool const newer = BinVersionIsGreater(vaultVersion, &VERSION_2_00) != 0;
    unsigned char challenge[80] = {};
    long const challengeLength = newer ? 80 : 16;
    if (channel->ReceiveRecord(0, challenge, challengeLength, material->pAgentSeal) != 0)
        return AUTH_RECEIVE_CHALLENGE_FAILED;
    vqcrypto_hash_handle* hash = nullptr;
    if (vqcrypto_hash_init(settings.iHashAlgorithm, &hash) != VQCRYPTO_OK)
        return AUTH_HASH_START_FAILED;
    int result = AUTH_OK;
    unsigned char digest[64] = {};
    unsigned digestLength = 0;
    std::string const name = material->pAgentName != nullptr ? material->pAgentName->GetUTF8() : "";
    VQCRYPTO_STATUS code =
        vqcrypto_hash_update(hash, static_cast<unsigned>(name.size()), name.data());
    if (code != VQCRYPTO_OK) {
        Format(errorText, errorSize, kOWBCM027S, static_cast<int>(code), 115);
        result = AUTH_CRYPTO_FAILED;
    } else if ((code = vqcrypto_hash_update(hash, static_cast<unsigned>(challengeLength),
                                            challenge)) != VQCRYPTO_OK) {
        Format(errorText, errorSize, kOWBCM027S, static_cast<int>(code), 116);
        result = AUTH_CRYPTO_FAILED;
    } else if ((code = vqcrypto_hash_final(&hash, sizeof digest, &digestLength, digest)) !=
               VQCRYPTO_OK) {
        Format(errorText, errorSize, kOWBCM027S, static_cast<int>(code), 117);
        result = AUTH_CRYPTO_FAILED;
    } else if (channel->SendRecord(0, digest, newer ? 64 : 20, material->pAgentSeal) != 0) {
        result = AUTH_SEND_PROOF_FAILED;
    } else {
        ISymmetricSeal* seal =
            MakeSeal(settings, sizeof challenge, challenge, channel->Random(), &code);
        if (seal == nullptr) {
            Format(errorText, errorSize, kOWBCM027S, static_cast<int>(code), 120);
            result = AUTH_CRYPTO_FAILED;
        } else {
            *sealOut = seal;
            if (!SkipMarker(channel))
                result = AUTH_RECEIVE_FAILED;
        }
    }
    OPENSSL_cleanse(challenge, sizeof challenge);
    if (hash != nullptr && vqcrypto_hash_shutdown(&hash) != VQCRYPTO_OK && result == AUTH_OK) {
        Format(errorText, errorSize, kOWBCM027S, 0, 121);
        result = AUTH_CLEANUP_FAILED;
    }
    return result;
}

int ClientAuthRadius(IAuthChannel* channel, ClientAuthMaterial const* material, int errorSize,
                     char* errorText, ISymmetricSeal** sealOut,
                     BINVERSIONINFO const* vaultVersion) {
    (void)vaultVersion;
    ISymmetricSeal* session = channel->SessionSeal();
    // The password would otherwise travel in clear.
    if (session == nullptr) {
        Format(errorText, errorSize, kOWBCM080E, "RADIUS");
        return AUTH_METHOD_UNSUPPORTED;
    }
    RADIUS_RESPONSE response{};
    if (material->pszRadiusPassword != nullptr)
        std::strncpy(response.Answer, material->pszRadiusPassword, sizeof response.Answer - 1);
    if (material->pszRadiusSecondText != nullptr)
        std::strncpy(response.UserName, material->pszRadiusSecondText,
                     sizeof response.UserName - 1);
    int result = AUTH_OK;
    RADIUS_CHALLENGE challenge{};
    for (;;) {
        if (channel->SendRecord(VQ_TYPE_RADIUS_RESPONSE, &response, sizeof response, session) !=
            0) {
            result = AUTH_SEND_FAILED;
            break;
        }
        challenge = RADIUS_CHALLENGE{};
        if (channel->ReceiveRecord(VQ_TYPE_RADIUS_CHALLENGE, &challenge, sizeof challenge,
                                   session) != 0) {
            result = AUTH_RECEIVE_FAILED;
            break;
        }
        if (challenge.Message[0] == '\0')
            break;
        int const answered =
            material->pfnRadiusChallenge != nullptr
                ? material->pfnRadiusChallenge(material->pRadiusContext, &challenge, &response)
                : -107;
        if (answered != 1) {
            char message[sizeof challenge.Message + 1] = {};
            std::memcpy(message, challenge.Message, sizeof challenge.Message);
            Format(errorText, errorSize,
                   "OWBTS542E RADIUS Challenge/Response authentication is not supported by this "
                   "product. (RADIUS server message: %s)\n",
                   message);
            result = answered;
            break;
        }
        std::memcpy(response.Answer, challenge.Challenge, sizeof response.Answer);
    }
    OPENSSL_cleanse(&response, sizeof response);
    OPENSSL_cleanse(&challenge, sizeof challenge);
    if (result != AUTH_OK)
        return result;
    return CloneSessionSeal(channel, sealOut, errorText, errorSize);
}

int ClientAuthText(IAuthChannel* channel, ClientAuthMaterial const* material, int errorSize,
                   char* errorText, ISymmetricSeal** sealOut, BINVERSIONINFO const* vaultVersion) {
    (void)vaultVersion;
    ISymmetricSeal* session = channel->SessionSeal();
    // The text is a password: it never travels without the session seal.
    if (session == nullptr) {
        Format(errorText, errorSize, kOWBCM080E, "LDAP");
        return AUTH_METHOD_UNSUPPORTED;
    }
    AUTHENTICATION_TEXT text{};
    if (material->pAuthenticationText != nullptr) {
        SecretText value;
        value.text = material->pAuthenticationText->GetAscii();
        std::strncpy(text.Text, value.text.c_str(), sizeof text.Text - 1);
    }
    long const sent = channel->SendRecord(VQ_TYPE_AUTHENTICATION_TEXT, &text, sizeof text, session);
    OPENSSL_cleanse(&text, sizeof text);
    if (sent != 0)
        return AUTH_SEND_FAILED;
    return CloneSessionSeal(channel, sealOut, errorText, errorSize);
}

int ClientAuthUnsupported(IAuthChannel* channel, ClientAuthMaterial const* material) {
    (void)channel;
    (void)material;
    return AUTH_METHOD_UNSUPPORTED;
}

int ClientAuthResultText(int result, char const* userName, char* errorText) {
    if (result == AUTH_OK)
        return 0;
    char const* name = userName != nullptr ? userName : "";
    constexpr int size = AUTH_ERROR_TEXT_SIZE;
    switch (result) {
        case -73:
            Format(errorText, size, "OWBTS107E Authentication failure for User %s.\n", name);
            break;
        case -72:
            Format(errorText, size, "OWBTS256E Tolvex-Key is required for User %s.\n", name);
            break;
        case -70:
            Format(errorText, size, "%s", "OWBTS106I Logon has been canceled.\n");
            break;
        case -69:
        case -65:
        case -37:
            Format(errorText, size, "%s",
                   "OWBTS251E Vault authentication failed. Make sure the Vault's DN is entered "
                   "correctly.\n");
            break;
        case -45:
            Format(errorText, size, "%s",
                   "OWBCM074E Vault certificate names do not match the vault address property");
            break;
        case -44:
            Format(errorText, size,
                   "OWBCM075E Vault certificate name verification failed. (Code: %d)", -44);
            break;
        case -40: {
            std::string const reason(errorText, strnlen(errorText, size - 1));
            Format(errorText, size, "OWBCM086E %s authentication failed. Reason: %s.\n", "PKI",
                   reason.c_str());
            break;
        }
        case -38:
            Format(
                errorText, size, "%s",
                "OWBTS249E Communication error (SSL initialization failed). Unable to use PKI for "
                "authentication.\n");
            break;
        case -36:
            Format(errorText, size, "%s",
                   "OWBTS250E Vault authentication failed. Make sure the Vault's communication "
                   "settings are correct.\n");
            break;
        case -35:
            Format(errorText, size, "%s",
                   "OWBTS253E Unusable private key. Make sure the key matches the certificate.\n");
            break;
        case -34:
            Format(errorText, size, "%s", "OWBTS252E Unusable certificate specified.\n");
            break;
        case -33:
            Format(errorText, size, "OWBTS004E Authentication failure for User %s.\n", name);
            break;
        case -1:
        case -2:
        case -5:
            Format(errorText, size,
                   "OWBTS009E Unsuccessful logon for User %s, Key file error (Code: %ld).\n", name,
                   static_cast<long>(result));
            break;
        case -3:
        case -4:
            Format(
                errorText, size,
                "OWBTS105E Tolvex-key for User %s has expired or it is not yet valid. Contact your "
                "system administrator for a replacement.\n",
                name);
            break;
        default:
            break;
    }
    return 4;
}
