// OpenSSL thread locking: a pthread mutex per OpenSSL lock type.
#include "Cryptolib/vqcrypto_openssl_locking.h"

#include <openssl/crypto.h>
#include <pthread.h>

namespace {

pthread_mutex_t* g_lockArray = nullptr;
int g_lockCount = 0;

}  // namespace

void vqcrypto_openssl_locking_callback(int mode, int type, const char* /*file*/, int /*line*/) {
    if (g_lockArray == nullptr || type < 0 || type >= g_lockCount) {
        return;
    }
    // Read and write requests are treated alike: exclusive.
    if ((mode & 1) != 0) {
        pthread_mutex_lock(&g_lockArray[type]);
    } else {
        pthread_mutex_unlock(&g_lockArray[type]);
    }
}

unsigned long vqcrypto_openssl_thread_id() {
    return static_cast<unsigned long>(pthread_self());
}

void CRYPTO_thread_setup() {
    if (g_lockArray != nullptr) {
        return;
    }
    const int count = CRYPTO_num_locks();
    auto* array = static_cast<pthread_mutex_t*>(
        OPENSSL_malloc(sizeof(pthread_mutex_t) * static_cast<size_t>(count)));
    if (array == nullptr) {
        // No failure result exists: OpenSSL 3 keeps its own locks, so running
        // without the array is safe.
        return;
    }
    for (int i = 0; i < count; ++i) {
        pthread_mutex_init(&array[i], nullptr);
    }
    g_lockArray = array;
    g_lockCount = count;
    // Empty on OpenSSL 3, kept so that the installation reads as intended.
    CRYPTO_set_id_callback(vqcrypto_openssl_thread_id);
    CRYPTO_set_locking_callback(vqcrypto_openssl_locking_callback);
}

void CRYPTO_thread_cleanup() {
    if (g_lockArray == nullptr) {
        return;
    }
    CRYPTO_set_locking_callback(nullptr);
    for (int i = 0; i < g_lockCount; ++i) {
        pthread_mutex_destroy(&g_lockArray[i]);
    }
    OPENSSL_free(g_lockArray);
    g_lockArray = nullptr;
    g_lockCount = 0;
}

int CRYPTO_thread_is_installed() {
    return g_lockArray != nullptr ? 1 : 0;
}
