#pragma once
// The OpenSSL library context the cryptography library works in, and the
// random generator's two calls in it.
//
// By default it is OpenSSL's default context (null): OpenSSL reads its
// configuration for it, from the file that OPENSSL_CONF names when that
// is set, and the providers and default properties that file chooses serve
// every fetch. A library loaded into programs that others start (the
// client library) works in a context of its own instead: no configuration
// is read for it, so what the environment's file chooses neither serves
// nor steers the library's algorithms and random bytes (the built-in
// default provider does), and the program's own OpenSSL, in the default
// context, reads its configuration as it always did. This does not keep
// OpenSSL from loading the default context's configuration, and the
// modules it names, into the process: its engine look-up on the first
// start of a cipher or digest does that in any context.
//
// Safe on any thread; the choice is made once, before the library starts.

#include <openssl/types.h>

// The context every fetch, key and random call of the library is made in.
OSSL_LIB_CTX* vqcrypto_library_context();
// From now on the library works in a context of its own, made at the first
// call and kept until vqcrypto_release_own_library_context. Call before
// vqcrypto_init_ex: what the library fetched in another context is not
// fetched again. 0, or -1 when OpenSSL could not make the context (the
// default one stays).
int vqcrypto_use_own_library_context();
// Frees the library's own context, and the library works in the default
// one again. Only after vqcrypto_shutdown (which frees what the library
// fetched) with no key or other object of the library's left: a library
// that is unloaded gives its context back here, which it could not do once
// its code is gone. Nothing when there is none.
void vqcrypto_release_own_library_context();

// OpenSSL's generator of the context: 1 when `length` bytes were written.
int vqcrypto_library_random_bytes(unsigned char* out, int length);
// Mixes `length` bytes into that generator.
void vqcrypto_library_add_seed(const void* data, int length);
