#pragma once
// Start and stop of the cryptography library, the FIPS mode switch, the
// module-file check, the process-wide last-error text, the optional log sink
// and the counted set-up of OpenSSL's thread locking.
//
// Start and stop run on one thread while no other thread uses the library.
// The last-error text is process-wide and guarded: a reader always gets one
// whole text, the newest one written by any thread. FIPS mode is decided by
// the caller's (configured) setting alone; the environment variable
// "QZAdvancedFIPSCryptography" is only reported in the log when it disagrees,
// and the effective mode is logged at each switch. FIPS mode is never reported
// as on unless the "fips" provider is loaded and the default properties ask
// for it. All functions return a status and never throw.

#include "Cryptolib/vqcrypto_status.h"

#include <cstdarg>

class CQZGCriticalSection;

// Starts the library; `fips` nonzero asks for FIPS mode and the module check.
VQCRYPTO_STATUS vqcrypto_init_ex(int fips);
VQCRYPTO_STATUS vqcrypto_init();  // vqcrypto_init_ex(1)
// 1 when FIPS mode could be switched off (or was off), else 0.
int vqcrypto_shutdown();
// 1 while the library is started.
int vqcrypto_is_initialized();

// 0, 1171 (cannot switch on) or 1174 (cannot switch off).
VQCRYPTO_STATUS vqcrypto_set_FIPS_mode(int on);
// The mode in force as the last switch (or the library's stop) left it; read
// from OpenSSL then and kept, since every hash and MAC start asks.
int vqcrypto_get_FIPS_mode();
// Kept for the callers' start sequence; the environment never raises the mode.
VQCRYPTO_STATUS vqcrypto_set_env_variable_FIPS_mode(int use);

VQCRYPTO_STATUS vqcrypto_validate_fips_module(char* text, int text_size);
VQCRYPTO_STATUS vqcrypto_get_module_hash(int hash_alg, const char* module, int digest_capacity,
                                         unsigned* digest_len, void* digest, char* path,
                                         int path_size);

// A null text changes nothing; else its first 2,047 characters become the text.
VQCRYPTO_STATUS vqcrypto_set_error_string(const char* text);
// Clears `size` bytes of `buf` and copies at most size - 1 characters. 0.
VQCRYPTO_STATUS vqcrypto_get_error_string(char* buf, int size);

using vqcrypto_log_func = int (*)(const char* text);
// Mode 0 installs a non-null `fn`; mode 1 only when "QZCryptoTrace" is set.
int vqcrypto_set_log_func(vqcrypto_log_func fn, int mode);
// The sink's result, 0 without a sink. Never pass secrets.
int vqcrypto_log_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

int CryptolibSafeVsnprintf(char* buf, unsigned size, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
int safesnprintf(char* buf, unsigned size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Counted set-up of OpenSSL's thread locking (vqcrypto_openssl_locking.h).
void vqcpdef_init_openssl();
void vqcpdef_shutdown_openssl();
int vqcpdef_openssl_init_count();

// Held by the token functions while a token connection is being restored;
// exists while the library is started (null otherwise).
CQZGCriticalSection* vqcrypto_hsm_recovery_section();
