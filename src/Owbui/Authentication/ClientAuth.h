#pragma once
// The authentication exchanges of a Vault logon and unlock, client and agent
// side. After the logon request told the Vault who logs on and how, the
// client proves its identity in a short exchange on the logon's data
// connection and, for most methods, ends up with the seal that protects the
// session record that follows (the authentication seal).
//
// An exchange runs over an IAuthChannel that the transport implements for
// the connection (typed records, raw bytes, sealed or not, the connection's
// algorithms). Results: 1 success, else the codes below; a failing crypto
// step writes its text into the error text. The seal out is set only by an
// exchange that gets that far; the caller owns and releases it. Key
// material, derived keys and the key agreement's secrets are wiped on every
// path and never written into a text.
//
// One exchange at a time per connection; no shared state.

#include "Cryptolib/vqcrypto_status.h"
#include "Owbglbl/BinVersionInfo.h"

#include <cstdint>

class CQZGI18NString;
class ISymmetricSeal;
struct RADIUS_CHALLENGE;
struct RADIUS_RESPONSE;
struct vqcrypto_rng_handle;

// Result codes of the exchanges.
enum : int {
    AUTH_OK = 1,
    AUTH_CRYPTO_FAILED = 163,
    AUTH_SEND_IDENTIFICATION_FAILED = 176,
    AUTH_SEND_PROOF_FAILED = 180,
    AUTH_RECEIVE_CHALLENGE_FAILED = 181,
    AUTH_HASH_START_FAILED = 185,
    AUTH_METHOD_UNSUPPORTED = -64,
    AUTH_SERVER_PROOF_MISSING = -66,
    AUTH_SERVER_PROOF_WRONG = -69,
    AUTH_RECEIVE_FAILED = -75,
    AUTH_SEND_FAILED = -76,
    AUTH_RECEIVE_PROOF_FAILED = -79,
    AUTH_CLEANUP_FAILED = -93,
};

// The connection settings an exchange uses.
struct AuthSessionSettings {
    int iSymmetricAlgorithm;
    int iHashAlgorithm;
    int iSealType;
};

// The connection an exchange runs on. Results are the transport's (0
// success; a positive code for a time-out, a broken connection or a cancel;
// a negative one for a damaged frame), its text in the connection's error
// text.
class IAuthChannel {
public:
    virtual ~IAuthChannel() = default;
    // A typed record (record type 0: `length` raw bytes), sealed with `seal`
    // when it is not null.
    virtual long SendRecord(std::int64_t recordType, void const* host, long length,
                            ISymmetricSeal* seal) = 0;
    virtual long ReceiveRecord(std::int64_t recordType, void* host, long length,
                               ISymmetricSeal* seal) = 0;
    // Raw bytes, never sealed; exactly `length` bytes.
    virtual long SendRaw(void const* data, long length) = 0;
    virtual long ReceiveRaw(void* data, long length) = 0;
    // False when the exchange runs without a connection's settings: the
    // library's preferred algorithms and seal type 2 apply then.
    virtual bool GetSettings(AuthSessionSettings* settings) const = 0;
    // A 4-byte word precedes frames of the key-file and agent exchanges.
    virtual bool HasSessionMarker() const = 0;
    // The connection's session seal (null: none).
    virtual ISymmetricSeal* SessionSeal() const = 0;
    virtual vqcrypto_rng_handle* Random() const = 0;
};

// The RADIUS challenge callback of the user interface: 1 answered (the
// response record holds the answer), anything else ends the exchange.
using AuthRadiusCallback = int (*)(void* context, RADIUS_CHALLENGE const* challenge,
                                   RADIUS_RESPONSE* response);

// Authentication material by method (the logon fills what its method needs).
struct ClientAuthMaterial {
    // 1: password key agreement.
    CQZGI18NString const* pUserName = nullptr;
    CQZGI18NString const* pPassword = nullptr;
    char const* pszAlternativePassword = nullptr;  // used instead when not empty
    // 2: key file.
    unsigned char const* pIdentification = nullptr;
    long lIdentificationLength = 0;
    unsigned char const* pKeyMaterial = nullptr;  // 80 bytes
    // 6: agent.
    CQZGI18NString const* pAgentName = nullptr;
    ISymmetricSeal* pAgentSeal = nullptr;
    // 7: RADIUS.
    char const* pszRadiusPassword = nullptr;
    char const* pszRadiusSecondText = nullptr;
    AuthRadiusCallback pfnRadiusChallenge = nullptr;
    void* pRadiusContext = nullptr;
    // 8: authentication text.
    CQZGI18NString const* pAuthenticationText = nullptr;
};

// Size of the connection's error text.
inline constexpr int AUTH_ERROR_TEXT_SIZE = 257;

int ClientAuthKeyAgreement(IAuthChannel* channel, ClientAuthMaterial const* material, int errorSize,
                           char* errorText, ISymmetricSeal** sealOut,
                           BINVERSIONINFO const* vaultVersion, bool capability);
int ClientAuthKeyFile(IAuthChannel* channel, ClientAuthMaterial const* material, int errorSize,
                      char* errorText, ISymmetricSeal** sealOut,
                      BINVERSIONINFO const* vaultVersion);
int ClientAuthRadius(IAuthChannel* channel, ClientAuthMaterial const* material, int errorSize,
                     char* errorText, ISymmetricSeal** sealOut, BINVERSIONINFO const* vaultVersion);
int ClientAuthText(IAuthChannel* channel, ClientAuthMaterial const* material, int errorSize,
                   char* errorText, ISymmetricSeal** sealOut, BINVERSIONINFO const* vaultVersion);
int AgentAuthChallenge(IAuthChannel* channel, ClientAuthMaterial const* material, int errorSize,
                       char* errorText, ISymmetricSeal** sealOut,
                       BINVERSIONINFO const* vaultVersion);
int ClientAuthUnsupported(IAuthChannel* channel, ClientAuthMaterial const* material);

// The error text of a failed result (with the user's name where it names
// one); 0 for result 1, else 4. Results without a text of their own leave
// the text the exchange set.
int ClientAuthResultText(int result, char const* userName, char* errorText);
