#include "Cryptolib/vqcrypto_library_context.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <mutex>

namespace {

std::atomic<OSSL_LIB_CTX*> g_context{nullptr};

}  // namespace

OSSL_LIB_CTX* vqcrypto_library_context() {
    return g_context.load(std::memory_order_acquire);
}

int vqcrypto_use_own_library_context() {
    // Made once and never freed: OpenSSL's own clean-up at exit may run
    // after any static object of this library's is gone.
    static OSSL_LIB_CTX* const own = OSSL_LIB_CTX_new();
    if (own == nullptr)
        return -1;
    g_context.store(own, std::memory_order_release);
    return 0;
}

int vqcrypto_library_random_bytes(unsigned char* out, int length) {
    return RAND_bytes_ex(vqcrypto_library_context(), out, static_cast<size_t>(length), 0);
}

void vqcrypto_library_add_seed(const void* data, int length) {
    OSSL_LIB_CTX* const context = vqcrypto_library_context();
    if (context == nullptr) {
        RAND_seed(data, length);
        return;
    }
    // RAND_seed serves the default context only: the bytes go to this
    // context's primary generator as added input of a reseed.
    EVP_RAND_reseed(RAND_get0_primary(context), 0, nullptr, 0,
                    static_cast<const unsigned char*>(data), static_cast<size_t>(length));
}
