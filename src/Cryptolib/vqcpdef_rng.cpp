// The default random provider: OpenSSL's generator.
#include "Cryptolib/vqcpdef_common.h"
#include "Cryptolib/vqcpdef_providers.h"
#include "Cryptolib/vqcrypto_init.h"
#include "Cryptolib/vqcrypto_library_context.h"
#include "Cryptolib/vqcrypto_status.h"

#include <openssl/rand.h>

namespace {

// A zero length succeeds without touching the generator, even when `out` is null; a null `out`
// with a nonzero length is refused first.
int GetBytes(void* /*user*/, unsigned length, void* out) {
    if (out == nullptr && length != 0) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    if (length == 0) {
        return 0;
    }
    // Only a result of exactly 1 counts as success, so both 0 and a negative result become the
    // random-failure status.
    return vqcrypto_library_random_bytes(static_cast<unsigned char*>(out),
                                         static_cast<int>(length)) == 1
               ? 0
               : static_cast<int>(VQCRYPTO_ERR_RANDOM_FAILED);
}

int Remaining(void* /*user*/) {
    return -1;
}

// Refuses every call without reading the argument list.
int LoadNew(void* /*user*/, va_list /*args*/) {
    return static_cast<int>(VQCRYPTO_ERR_NOT_SUPPORTED);
}

int IsTrueRandom(void* /*user*/) {
    return 0;
}

int MaxEntropy(void* /*user*/) {
    return 0;
}

// Null or empty input is skipped and still gives 0, so the return value does not tell whether seed
// was added.
int AddSeed(void* /*user*/, unsigned length, const void* data) {
    if (data != nullptr && length != 0) {
        vqcrypto_library_add_seed(data, static_cast<int>(length));
    }
    return 0;
}

}  // namespace

int init_opensslrng_provider(vqcrypto_context* /*context*/, vqcrypto_rng_prov* record) {
    const int rc = vqcpdef_start_provider(&record->head, 1, "OpenSSL PRNG");
    if (rc != 0) {
        return rc;
    }
    // No per-provider state is needed: the callbacks and the shutdown ignore their `user`
    // argument.
    record->user_data = nullptr;
    record->get_bytes = GetBytes;
    record->remaining = Remaining;
    record->load_new = LoadNew;
    record->is_true_random = IsTrueRandom;
    record->max_entropy = MaxEntropy;
    record->add_seed = AddSeed;
    // Reached only after the version gate passes, so a refused init leaves the count unchanged and
    // must not be paired with a shutdown.
    vqcpdef_init_openssl();
    return 0;
}

int shutdown_opensslrng_provider(void* /*user*/) {
    // RAND_cleanup is a no-op since OpenSSL 1.1; the generator frees itself.
    vqcpdef_shutdown_openssl();
    return 0;
}
