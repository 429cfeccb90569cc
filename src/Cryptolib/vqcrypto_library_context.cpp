#include "Cryptolib/vqcrypto_library_context.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <mutex>

namespace {

std::atomic<OSSL_LIB_CTX*> g_context{nullptr};
// Orders the making and the freeing of the library's own context.
std::mutex g_ownContextLock;

}  // namespace

OSSL_LIB_CTX* vqcrypto_library_context() {
    return g_context.load(std::memory_order_acquire);
}

int vqcrypto_use_own_library_context() {
    std::lock_guard<std::mutex> hold(g_ownContextLock);
    if (g_context.load(std::memory_order_relaxed) != nullptr)
        return 0;
    OSSL_LIB_CTX* const own = OSSL_LIB_CTX_new();
    if (own == nullptr)
        return -1;
    g_context.store(own, std::memory_order_release);
    return 0;
}

void vqcrypto_release_own_library_context() {
    std::lock_guard<std::mutex> hold(g_ownContextLock);
    OSSL_LIB_CTX_free(g_context.exchange(nullptr, std::memory_order_acq_rel));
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
