/*
 * The attacker's cryptography provider module: a configuration file that
 * OPENSSL_CONF names has a program load it, and its start runs inside that
 * program. It only says so, and offers no algorithm.
 */

#include <openssl/core.h>
#include <stdio.h>
#include <unistd.h>

static const OSSL_DISPATCH kNothing[] = {{0, NULL}};

int OSSL_provider_init(const OSSL_CORE_HANDLE* handle, const OSSL_DISPATCH* in,
                       const OSSL_DISPATCH** out, void** context) {
    (void)handle;
    (void)in;
    fprintf(stderr, "provider: loaded into process %d\n", (int)getpid());
    *out = kNothing;
    *context = NULL;
    return 1;
}
