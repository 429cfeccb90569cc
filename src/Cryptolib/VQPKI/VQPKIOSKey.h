#pragma once
// Private-key files of the certificate layer: keys read from and written to
// encrypted PEM files.
//
// Pass phrases come from the caller (or the raw bytes of a symmetric key,
// vqcrypto_sym.h); OpenSSL never prompts on the terminal: a key that needs a
// pass phrase nobody gave fails to read, and a key is never written without
// one. Private-key files are created with mode 0600.
// Ownership: key objects handed out belong to the caller (VQPKI_KeyRelease).
// Plain functions; thread-safe for distinct files. Failure: VQPKICodes.h.

#include "Cryptolib/VQPKI/VQPKICodes.h"

#include <openssl/bio.h>
#include <openssl/pem.h>

struct VQPKI_KEY;
struct vqcrypto_sym_key;

// The key as a kind-1 key object; with a symmetric key its raw bytes are the
// pass phrase, else `pass` (of `pass_len` bytes).
int VQPKIOS_PrvKeyRead(const char* path, vqcrypto_sym_key* symKey, VQPKI_KEY** out,
                       const char* pass, int pass_len);
int VQPKI_PrvKeyLoad(const char* path, VQPKI_KEY** out);
// Kind-1 objects only (-16). With a symmetric key: cipher by its algorithm
// (1 AES-128-CBC, 3 DES-EDE3-CBC, else AES-256-CBC) and its raw bytes as pass
// phrase (-27 when they cannot be read); else AES-256-CBC with `pass`.
// Neither a symmetric key nor a pass phrase: -34 (never written in clear).
// The file is replaced as the library's key files are (vqcrypto_io.h): an
// existing one keeps its mode, owner and group, a new one is 0600, and a
// failed write (-24) leaves the old file whole.
int VQPKIOS_PrvKeyWrite(const char* path, vqcrypto_sym_key* symKey, VQPKI_KEY* key,
                        const char* pass, int pass_len);
int VQPKIOS_PrvKeyWritePKCS8(const char* path, vqcrypto_sym_key* symKey, VQPKI_KEY* key,
                             const char* pass, int pass_len);
// The label of the first private-key PEM block of the stream ("RSA PRIVATE
// KEY", "DSA PRIVATE KEY", "PRIVATE KEY", "ENCRYPTED PRIVATE KEY"), or null.
const char* VQPKIOS_PrvKeyGetPemType(BIO* in, void* unused, pem_password_cb* cb, void* cb_arg);
