#pragma once
// The PKCS#11 token seal: a token handle ties one PKCS#11 module, loaded at
// run time from a path, to one RSA key pair kept on a token and found by a
// label. A secret is sealed in two layers, first with the library's symmetric
// seal under the built-in constant key, then with the token's RSA public key;
// the result is hexadecimal text. Unsealing needs the token, the user PIN and
// the private key, which never leaves the token.
//
// Calling order: open, find, then init (no key pair yet) or use (pair
// present), then seal and unseal, then close.
//
// Ownership: open makes the handle, close frees it and nulls the pointer. The
// module is shared with every other user of its path in the process
// (vqcrypto_pkcs11_module.h) and finalised only by its last user.
//
// Concurrency: one handle belongs to one thread at a time. Among the
// processes of one user only one open handle per module file name exists at a
// time (vqcrypto_pkcs11_lock.h); a second open waits up to its given time.
// The lock is the kernel's, so a holder that dies releases it.
//
// Failure: status codes, below; the PKCS#11 return value behind 1103, 1104 and
// 1110 (or the system error behind 1114) is kept as the handle's last return
// value. PINs and secrets are never logged. Nothing throws.

#include <cstdint>

#include "Cryptolib/vqcrypto_pkcs11_status.h"

struct vqcrypto_pkcs11_token;

enum : VQCRYPTO_STATUS {
    // The codes of every PKCS#11 user (vqcrypto_pkcs11_status.h), by the
    // token seal's names.
    VQCRYPTO_TOKEN_LOAD_FAILED = VQCRYPTO_PKCS11_LOAD_FAILED,
    VQCRYPTO_TOKEN_NO_FUNCTION_LIST = VQCRYPTO_PKCS11_NO_FUNCTION_LIST,
    VQCRYPTO_TOKEN_INITIALIZE_FAILED = VQCRYPTO_PKCS11_INITIALIZE_FAILED,
    VQCRYPTO_TOKEN_CALL_FAILED = VQCRYPTO_PKCS11_CALL_FAILED,
    VQCRYPTO_TOKEN_NOT_INITIALIZED = 1104,
    VQCRYPTO_TOKEN_NO_SLOT_OR_PAIR = 1105,
    VQCRYPTO_TOKEN_NO_LABEL = 1106,
    VQCRYPTO_TOKEN_PAIR_EXISTS = 1107,
    VQCRYPTO_TOKEN_NOT_UNIQUE = 1108,
    VQCRYPTO_TOKEN_TOO_LONG = 1109,
    VQCRYPTO_TOKEN_LOGIN_FAILED = 1110,
    VQCRYPTO_TOKEN_NOT_LOGGED_ON = 1111,
    VQCRYPTO_TOKEN_BUSY = 1112,
    VQCRYPTO_TOKEN_BAD_LENGTH = 1113,
    VQCRYPTO_TOKEN_LOCK_FAILED = 1114,
    VQCRYPTO_TOKEN_LOCK_TIMEOUT = 1115,
};

// What find tells about the token: the blank-padded PKCS#11 texts without
// their trailing blanks, NUL-terminated.
struct vqcrypto_pkcs11_token_info {
    char slot_description[65];
    char slot_manufacturer[33];
    char token_label[33];
    char token_manufacturer[33];
    char token_model[17];
    char token_serial_number[17];
    int32_t marker_found;  // 1 when exactly one marker object with the label exists
};

// `wait_ms` bounds the wait for the module's lock (negative: no limit).
VQCRYPTO_STATUS vqcrypto_pkcs11_open_token(const char* module_path, long wait_ms,
                                           vqcrypto_pkcs11_token** out);
// Chooses the first compatible slot and looks for the label's marker object
// (a label of at most 64 bytes).
VQCRYPTO_STATUS vqcrypto_pkcs11_find_token(vqcrypto_pkcs11_token* token, const char* label,
                                           vqcrypto_pkcs11_token_info* info);
// Logs on and creates the marker and a new RSA key pair in the chosen slot.
VQCRYPTO_STATUS vqcrypto_pkcs11_init_token(vqcrypto_pkcs11_token* token, const char* pin);
// Logs on and finds the existing key pair.
VQCRYPTO_STATUS vqcrypto_pkcs11_use_token(vqcrypto_pkcs11_token* token, const char* pin);
// Writes the hexadecimal sealed text and a NUL; *out_len counts the NUL.
VQCRYPTO_STATUS vqcrypto_pkcs11_seal(vqcrypto_pkcs11_token* token, unsigned data_len,
                                     const void* data, unsigned capacity, unsigned* out_len,
                                     char* out);
// `text_len` counts the hexadecimal digits (without a NUL).
VQCRYPTO_STATUS vqcrypto_pkcs11_unseal(vqcrypto_pkcs11_token* token, unsigned text_len,
                                       const char* text, unsigned capacity, unsigned* out_len,
                                       void* out);
// Ends the session, releases the module and the lock and frees the handle.
// Always 0.
VQCRYPTO_STATUS vqcrypto_pkcs11_close_token(vqcrypto_pkcs11_token** token);
// The last PKCS#11 return value (or system error of the lock); 0 for null.
uint64_t vqcrypto_pkcs11_get_last_rv(vqcrypto_pkcs11_token* token);
