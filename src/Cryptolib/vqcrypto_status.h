#pragma once
// Status codes of the cryptography library's flat vqcrypto_... functions.
//
// Every function returns an unsigned 32-bit status: 0 is success, the other
// values are the codes below, shared by all units of the library. The
// constant-key utilities return -1 / -2 of their own (vqcrypto_constkey.h), and
// the default providers return -1 for a failed OpenSSL cipher, digest or MAC
// step (vqcpdef_providers.h). No function of the library throws.

#include <cstdint>

using VQCRYPTO_STATUS = uint32_t;

inline constexpr VQCRYPTO_STATUS VQCRYPTO_OK = 0;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_LIBRARY_LOAD =
    1;  // provider library file cannot be loaded
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_LIBRARY_NO_ENTRY =
    2;  // provider library exports no provider entry point
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_LIBRARY_NO_ASYM_SHUTDOWN = 3;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_LIBRARY_NO_SYM_SHUTDOWN = 4;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_LIBRARY_NO_HASH_SHUTDOWN = 5;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_LIBRARY_NO_RNG_SHUTDOWN = 6;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_BAD_PADDING = 7;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_BUFFER_TOO_SMALL = 8;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_ZERO_KEY = 9;  // all-zero key, or a weak DES key half
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_NO_MEMORY = 10;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_INVALID_ARGUMENT = 11;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_UNKNOWN_ALG = 12;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_KEY_LENGTH = 13;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_IV_LENGTH = 14;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_ENCODED_KEY_SHORT = 15;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_DATA_LENGTH =
    16;  // not a multiple of the block size / unpadded rest
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_NOT_SUPPORTED = 17;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_ENCODED_HASH_SHORT = 18;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_ENCODED_ASYM_SHORT = 19;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_TRUE_RANDOM_ENTROPY = 20;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_REGISTRATION_CLOSED = 21;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_RANGE = 22;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_IV_PENDING = 23;  // a partial block is waiting
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_OVERLAP = 24;
// Refusals of the session seals' replay window (ReplayWindow.h).
inline constexpr VQCRYPTO_STATUS VQCRYPTO_REPLAY_OUT_OF_ORDER =
    25;  // not above its predecessor, or below the window and not missing
inline constexpr VQCRYPTO_STATUS VQCRYPTO_REPLAY_REPEATED = 26;  // already received
inline constexpr VQCRYPTO_STATUS VQCRYPTO_REPLAY_BROKEN_CHAIN =
    27;  // the predecessor was not received
inline constexpr VQCRYPTO_STATUS VQCRYPTO_REPLAY_TOO_FAR =
    28;  // too far ahead, or too many numbers would go missing
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_SEAL_TYPE = 29;  // unknown session seal type
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_RANDOM_FAILED = 100;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_RSA_KEY = 110;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_RSA_OPERATION = 111;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_DEFAULT_SET_PARTIAL = 190;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_OPENSSL_VERSION = 191;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_SEQ_LOW = 1000;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_SEQ_HIGH = 1001;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_DIGEST_MISMATCH = 1002;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_SEQ_WRAPPED = 1003;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_SEAL_TOO_BIG =
    1004;  // a sealed size does not fit in 32 bits
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_FILE_OPEN = 1020;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_FILE_READ = 1021;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_FILE_WRITE = 1022;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_SRP_GROUP = 1041;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_SRP_BIGNUM = 1042;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_SRP_ORDER = 1043;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_SRP_PEER_VALUE = 1044;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_PWGEN_POLICY =
    1060;  // infeasible policy, or five failed attempts
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_PWGEN_EFFECTIVE_LENGTH = 1061;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_PWGEN_DIGIT_RANGE = 1062;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_PWGEN_OUTPUT_SIZE = 1063;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_FIPS_ON = 1171;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_FIPS_MODULE_DIGEST = 1172;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_MODULE_NOT_LOADED = 1173;
inline constexpr VQCRYPTO_STATUS VQCRYPTO_ERR_FIPS_OFF = 1174;
