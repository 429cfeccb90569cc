#pragma once
// OpenSSL thread locking: one mutex per OpenSSL lock type, handed to OpenSSL
// through its locking and thread-identity callbacks.
//
// OpenSSL 3 locks for itself: CRYPTO_num_locks() is 1 and the callback
// setters are empty, so the set-up here is kept as a counted, harmless
// installation that the start sequence can rely on. Only the counted
// vqcpdef_init_openssl / vqcpdef_shutdown_openssl (vqcrypto_init.h) call these,
// during start-up and shutdown. If the mutex array cannot be allocated nothing
// is installed and OpenSSL runs with its own locking.

void CRYPTO_thread_setup();
void CRYPTO_thread_cleanup();
// 1 while the mutex array is installed.
int CRYPTO_thread_is_installed();
// The locking function as OpenSSL calls it: bit 0 of `mode` locks, else unlocks.
void vqcrypto_openssl_locking_callback(int mode, int type, const char* file, int line);
unsigned long vqcrypto_openssl_thread_id();
