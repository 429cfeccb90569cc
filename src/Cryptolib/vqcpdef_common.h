#pragma once
// Shared steps of the default providers' init and shutdown entries.

#include "Cryptolib/vqcrypto_provider.h"

// The version gate and the common header: 191 when the running OpenSSL is not
// supported, else fills `head` and returns 0. The caller counts the OpenSSL
// start-up (vqcpdef_init_openssl) once its record is complete.
int vqcpdef_start_provider(vqcrypto_prov_head* head, int alg, const char* name);
