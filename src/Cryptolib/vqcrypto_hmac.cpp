// HMAC functions over the registered HMAC providers.
#include "Cryptolib/vqcrypto_hmac.h"

#include "Cryptolib/vqcrypto_internal.h"
#include "Cryptolib/vqcrypto_registry.h"
#include "Cryptolib/vqcrypto_state_handle.h"

#include <new>

VQCRYPTO_STATUS vqcrypto_hmac_init(int alg, vqcrypto_hmac_handle** out, const void* key,
                                   unsigned key_len) {
    // A null key passes only with length 0, so an empty key reaches the provider, while a null key
    // with a nonzero length stops here before *out is touched.
    if (out == nullptr || (key == nullptr && key_len != 0)) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    *out = nullptr;
    vqcrypto_hmac_prov* prov = get_hmac_interface_by_alg_id(alg);
    if (prov == nullptr) {
        return VQCRYPTO_ERR_UNKNOWN_ALG;
    }
    auto* h = new (std::nothrow) vqcrypto_hmac_handle{prov, nullptr};
    if (h == nullptr) {
        return VQCRYPTO_ERR_NO_MEMORY;
    }
    const int rc = prov->init(&h->state, key, key_len);
    if (rc != 0) {
        // The caller never receives this handle, so it is released here; *out was nulled above and
        // stays null on this and the other failures past the argument check.
        vqcrypto_state_handle_free(h);
        return static_cast<VQCRYPTO_STATUS>(rc);
    }
    *out = h;
    return VQCRYPTO_OK;
}

VQCRYPTO_STATUS vqcrypto_hmac_update(vqcrypto_hmac_handle* h, unsigned len, const void* data) {
    if (h == nullptr || (data == nullptr && len != 0)) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    // The provider takes data before length, the reverse of this function's own parameters. Its
    // int result is passed on unchanged as the status.
    return static_cast<VQCRYPTO_STATUS>(h->prov->update(h->state, data, len));
}

VQCRYPTO_STATUS vqcrypto_hmac_final(vqcrypto_hmac_handle** h, unsigned capacity, unsigned* len,
                                    void* out) {
    // The length is read while the handle still exists, because a successful final ends it. A null
    // handle gives 0 here and is left to the shared helper to judge.
    const unsigned macLen = h != nullptr && *h != nullptr ? (*h)->prov->mac_len : 0;
    return vqcrypto_state_handle_final(h, macLen, capacity, len, out);
}

VQCRYPTO_STATUS vqcrypto_hmac_destroy(vqcrypto_hmac_handle** h) {
    return vqcrypto_state_handle_destroy(h);
}

VQCRYPTO_STATUS vqcrypto_hmac_duplicate(vqcrypto_hmac_handle* h, vqcrypto_hmac_handle** copy) {
    return vqcrypto_state_handle_duplicate(h, copy);
}

// Works without a handle: the key and the whole message go to the provider in one call. There is
// no capacity parameter, so the size of out is the caller's duty.
VQCRYPTO_STATUS vqcrypto_hmac_message(int alg, const void* key, unsigned key_len, const void* data,
                                      unsigned len, void* out, unsigned* out_len) {
    if (out == nullptr || (key == nullptr && key_len != 0) || (data == nullptr && len != 0)) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    vqcrypto_hmac_prov* prov = get_hmac_interface_by_alg_id(alg);
    if (prov == nullptr) {
        return VQCRYPTO_ERR_UNKNOWN_ALG;
    }
    return static_cast<VQCRYPTO_STATUS>(
        prov->message(key, key_len, data, len, static_cast<unsigned char*>(out), out_len));
}
