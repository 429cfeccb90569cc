#include "Cryptolib/VQPKI/VQPKIPassword.h"

#include <openssl/crypto.h>

#include <cstring>
#include <mutex>

namespace {

struct PasswordCache {
    std::mutex lock;
    char text[VQPKI_MAX_PASSWORD + 1] = {};
    bool cached = false;
    VQPKI_PASSWORD_CB callback = nullptr;
    void* context1 = nullptr;
    void* context2 = nullptr;

    void EmptyLocked() {
        OPENSSL_cleanse(text, sizeof text);
        cached = false;
    }
    void StoreLocked(const char* value, size_t len) {
        EmptyLocked();
        std::memcpy(text, value, len);
        text[len] = '\0';
        cached = true;
    }
};

PasswordCache& Cache() {
    static PasswordCache cache;
    return cache;
}

}  // namespace

int VQPKI_SetPasswordCallback(VQPKI_PASSWORD_CB callback) {
    PasswordCache& cache = Cache();
    std::lock_guard<std::mutex> hold(cache.lock);
    cache.callback = callback;
    return VQPKI_OK;
}

int VQPKI_SetPasswordContext(void* context1, void* context2) {
    PasswordCache& cache = Cache();
    std::lock_guard<std::mutex> hold(cache.lock);
    cache.EmptyLocked();
    cache.context1 = context1;
    cache.context2 = context2;
    return VQPKI_OK;
}

int VQPKI_SetPassword(const char* text) {
    if (text == nullptr)
        return VQPKI_ERR_ARGUMENT;
    size_t len = strnlen(text, VQPKI_MAX_PASSWORD + 1);
    if (len > VQPKI_MAX_PASSWORD)
        return VQPKI_ERR_BUFFER_TOO_SMALL;
    PasswordCache& cache = Cache();
    std::lock_guard<std::mutex> hold(cache.lock);
    cache.StoreLocked(text, len);
    return VQPKI_OK;
}

int VQPKI_GetPassword(void* caller1, void* caller2, char* buffer, int* length) {
    if (buffer == nullptr || length == nullptr || *length < 0)
        return VQPKI_ERR_ARGUMENT;
    PasswordCache& cache = Cache();
    std::unique_lock<std::mutex> hold(cache.lock);
    if (cache.cached) {
        int len = static_cast<int>(std::strlen(cache.text));
        int capacity = *length;
        *length = len;
        if (capacity < len + 1)
            return VQPKI_ERR_BUFFER_TOO_SMALL;
        std::memcpy(buffer, cache.text, static_cast<size_t>(len) + 1);
        return VQPKI_OK;
    }
    if (cache.callback == nullptr)
        return VQPKI_ERR_NOT_SUPPORTED;
    VQPKI_PASSWORD_CB callback = cache.callback;
    void* context1 = cache.context1;
    void* context2 = cache.context2;
    hold.unlock();  // the callback may prompt; it must not hold up other users of the cache

    if (*length > VQPKI_MAX_PASSWORD + 1)
        *length = VQPKI_MAX_PASSWORD + 1;
    int capacity = *length;
    int result = callback(caller1, caller2, context1, context2, buffer, length);
    if (result != 1)
        return result;
    size_t len = capacity > 0 ? strnlen(buffer, static_cast<size_t>(capacity)) : 0;
    if (len <= VQPKI_MAX_PASSWORD && len < static_cast<size_t>(capacity)) {
        hold.lock();
        cache.StoreLocked(buffer, len);
    }
    return result;
}
