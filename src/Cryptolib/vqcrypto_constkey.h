#pragma once
// The file signature, and the sealing of short secrets into hexadecimal text
// under the library's built-in key or under key material derived from texts.
//
// The built-in key is made at run time from two constants of the library;
// peers and stored files rely on it, so it cannot change. A sealed text is the
// hex form of a kind-0 seal (AES, SHA1) and a NUL.
//
// The Const* functions return 0, -1 (output too small or bad input), -2 (no
// memory) or a library status (1002: the text did not verify; its bytes are
// wiped from `out`). The Ex forms also write a message (at most message_size
// characters). Key bytes are wiped on every path. No state of their own;
// thread-safe.

#include "Cryptolib/vqcrypto_status.h"

struct vqcrypto_sym_key;
struct vqcrypto_symseal_handle;

// Slot size of a key-material text.
inline constexpr int VQCRYPTO_KEY_TEXT_SLOT = 2056;

VQCRYPTO_STATUS VQCreateFileSignature(const void* digest, int hash_alg, vqcrypto_sym_key* key,
                                      unsigned capacity, unsigned* out_len, void* out);
VQCRYPTO_STATUS VQCreateFileSignatureLegacy(const void* digest, int hash_alg, unsigned digest_len,
                                            vqcrypto_sym_key* key, unsigned capacity,
                                            unsigned* out_len, void* out);
VQCRYPTO_STATUS VQCreateFileSignatureHmacSha2(const void* digest, int hash_alg, unsigned digest_len,
                                              vqcrypto_sym_key* key, unsigned capacity,
                                              unsigned* out_len, void* out);

// -1 when size is below 64 or a digest fails; 0.
int GetConstKey(char* buf, int size);

int ConstEncrypt(const void* plain, int len, unsigned capacity, int sym_alg, char* out,
                 unsigned* out_len);
// Reads the hex text up to its NUL or hex_len characters, whichever comes
// first; an odd count or a non-hex character gives -1.
int ConstDecrypt(const char* hex, unsigned hex_len, unsigned capacity, int sym_alg, char* out,
                 unsigned* out_len);
// `texts` is an array of text_count slots of VQCRYPTO_KEY_TEXT_SLOT characters.
int ConstEncryptEx(const void* plain, int len, unsigned capacity, int sym_alg,
                   const char (*texts)[VQCRYPTO_KEY_TEXT_SLOT], int text_count, char* out,
                   unsigned* out_len, int message_size, char* message);
int ConstDecryptEx(const char* hex, unsigned hex_len, unsigned capacity, int sym_alg,
                   const char (*texts)[VQCRYPTO_KEY_TEXT_SLOT], int text_count, char* out,
                   unsigned* out_len, int message_size, char* message);
// The Ex forms derive the key and make a seal handle at every call. A caller
// that seals several texts under one key (the messages of one connection)
// opens the handle once (the built-in key when `texts` is null or
// text_count 0) and seals and unseals with it: the same texts as the Ex
// forms give, under the same rules and returns. The handle is the caller's
// and is released with vqcrypto_symseal_destroy_handle (its key wiped); one
// thread at a time.
int ConstOpenSeal(int sym_alg, const char (*texts)[VQCRYPTO_KEY_TEXT_SLOT], int text_count,
                  vqcrypto_symseal_handle** seal, int message_size, char* message);
int ConstSealWith(vqcrypto_symseal_handle* seal, const void* plain, int len, unsigned capacity,
                  char* out, unsigned* out_len, int message_size, char* message);
int ConstUnsealWith(vqcrypto_symseal_handle* seal, const char* hex, unsigned hex_len,
                    unsigned capacity, char* out, unsigned* out_len, int message_size,
                    char* message);
// 0 (with or without material) or -1 with a message. The caller wipes and
// frees *material with OPENSSL_clear_free(*material, *material_len).
int GenerateKeyMaterialFromStrings(const char (*texts)[VQCRYPTO_KEY_TEXT_SLOT], int count,
                                   unsigned* material_len, void** material, int message_size,
                                   char* message);
