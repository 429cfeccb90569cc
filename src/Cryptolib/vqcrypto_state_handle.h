#pragma once
// The handle mechanics that hash and HMAC handles share: both are a provider
// record plus one provider-made state, released with the provider's release
// operation. Library-internal; callers use vqcrypto_hash.h / vqcrypto_hmac.h.
//
// `Handle` has `prov` and `state`; `prov` has `final`, `duplicate` and
// `release`. A handle is used by one thread at a time. Failures are statuses.

#include "Cryptolib/vqcrypto_status.h"

#include <new>

template <class Handle>
void vqcrypto_state_handle_free(Handle* h) {
    if (h != nullptr) {
        if (h->state != nullptr) {
            h->prov->release(&h->state);
        }
        delete h;
    }
}

// Releases `*h` and nulls it. 0.
template <class Handle>
VQCRYPTO_STATUS vqcrypto_state_handle_destroy(Handle** h) {
    if (h != nullptr) {
        vqcrypto_state_handle_free(*h);
        *h = nullptr;
    }
    return VQCRYPTO_OK;
}

// Writes the `outputLen` result bytes and releases the handle. 8 when
// `capacity` is below `outputLen`; a provider failure keeps the handle.
template <class Handle>
VQCRYPTO_STATUS vqcrypto_state_handle_final(Handle** h, unsigned outputLen, unsigned capacity,
                                            unsigned* len, void* out) {
    if (h == nullptr || *h == nullptr || out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    Handle* handle = *h;
    if (capacity < outputLen) {
        return VQCRYPTO_ERR_BUFFER_TOO_SMALL;
    }
    const int rc = handle->prov->final(handle->state, static_cast<unsigned char*>(out));
    if (rc != 0) {
        return static_cast<VQCRYPTO_STATUS>(rc);
    }
    if (len != nullptr) {
        *len = outputLen;
    }
    return vqcrypto_state_handle_destroy(h);
}

// A new handle whose provider copied the state. 10 when no copy was made (a
// handle without a state would fail on first use).
template <class Handle>
VQCRYPTO_STATUS vqcrypto_state_handle_duplicate(Handle* h, Handle** copy) {
    if (h == nullptr || copy == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    *copy = nullptr;
    auto* dup = new (std::nothrow) Handle{h->prov, nullptr};
    if (dup == nullptr) {
        return VQCRYPTO_ERR_NO_MEMORY;
    }
    if (h->prov->duplicate(&dup->state, h->state) != 0 || dup->state == nullptr) {
        delete dup;
        return VQCRYPTO_ERR_NO_MEMORY;
    }
    *copy = dup;
    return VQCRYPTO_OK;
}
