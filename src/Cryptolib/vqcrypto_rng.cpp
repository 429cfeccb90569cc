// Random-number functions over the registered random providers.
#include "Cryptolib/vqcrypto_rng.h"

#include "Cryptolib/vqcrypto_internal.h"
#include "Cryptolib/vqcrypto_registry.h"
#include "VQOSLib/xtime.h"

#include <cstdarg>
#include <new>

// The handle keeps a pointer to the registry's record, not a copy, so it must not be used after
// vqcrypto_shutdown has freed the records. The output is nulled before the look-up, so a failed
// call leaves a null that vqcrypto_rng_shutdown accepts.
VQCRYPTO_STATUS vqcrypto_rng_init(int alg, vqcrypto_rng_handle** out) {
    if (out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    *out = nullptr;
    vqcrypto_rng_prov* prov = get_rng_interface_by_alg_id(alg);
    if (prov == nullptr) {
        return VQCRYPTO_ERR_UNKNOWN_ALG;
    }
    auto* h = new (std::nothrow) vqcrypto_rng_handle{prov};
    if (h == nullptr) {
        return VQCRYPTO_ERR_NO_MEMORY;
    }
    XVQTimeInit();
    *out = h;
    return VQCRYPTO_OK;
}

// Accepts a null h and a null *h, since delete on null does nothing. Nulling the pointer makes a
// second call harmless; the provider itself stays registered.
VQCRYPTO_STATUS vqcrypto_rng_shutdown(vqcrypto_rng_handle** h) {
    if (h != nullptr) {
        delete *h;
        *h = nullptr;
    }
    return VQCRYPTO_OK;
}

VQCRYPTO_STATUS vqcrypto_rng_get_alg_id(vqcrypto_rng_handle* h, int* out) {
    if (h == nullptr || out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    *out = h->prov->head.alg_id;
    return VQCRYPTO_OK;
}

// A null buffer passes only with len 0, and such a call still reaches the provider. The provider's
// int result is cast to a status unchanged.
VQCRYPTO_STATUS vqcrypto_rng_get_random_bytes(vqcrypto_rng_handle* h, unsigned len, void* out) {
    if (h == nullptr || (out == nullptr && len != 0)) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    return static_cast<VQCRYPTO_STATUS>(h->prov->get_bytes(h->prov->user_data, len, out));
}

VQCRYPTO_STATUS vqcrypto_rng_get_remaining_random_material_in_bytes(vqcrypto_rng_handle* h,
                                                                    unsigned* out) {
    if (h == nullptr || out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    *out = static_cast<unsigned>(h->prov->remaining(h->prov->user_data));
    return VQCRYPTO_OK;
}

VQCRYPTO_STATUS vqcrypto_rng_load_new_random_material(vqcrypto_rng_handle* h, ...) {
    if (h == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    // The extra arguments go to the provider unread, as a va_list, so only the provider defines
    // their meaning. The result is held in rc because va_end has to run before the function
    // returns.
    va_list args;
    va_start(args, h);
    const int rc = h->prov->load_new(h->prov->user_data, args);
    va_end(args);
    return static_cast<VQCRYPTO_STATUS>(rc);
}

VQCRYPTO_STATUS vqcrypto_rng_is_true_random(vqcrypto_rng_handle* h, int* out) {
    if (h == nullptr || out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    *out = h->prov->is_true_random(h->prov->user_data);
    return VQCRYPTO_OK;
}

VQCRYPTO_STATUS vqcrypto_rng_get_engine_max_entropy_in_bytes(vqcrypto_rng_handle* h,
                                                             unsigned* out) {
    if (h == nullptr || out == nullptr) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    // For a true random engine the output stays untouched, so a caller must look at the status
    // before reading it.
    if (h->prov->is_true_random(h->prov->user_data) != 0) {
        return VQCRYPTO_ERR_TRUE_RANDOM_ENTROPY;
    }
    *out = static_cast<unsigned>(h->prov->max_entropy(h->prov->user_data));
    return VQCRYPTO_OK;
}

VQCRYPTO_STATUS vqcrypto_rng_add_seed(vqcrypto_rng_handle* h, unsigned len, const void* data) {
    if (h == nullptr || (data == nullptr && len != 0)) {
        return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
    return static_cast<VQCRYPTO_STATUS>(h->prov->add_seed(h->prov->user_data, len, data));
}

VQCRYPTO_STATUS vqcrypto_rng_seed_time(vqcrypto_rng_handle* h) {
    XSystemTime local{};
    XGetLocalTime(&local);
    // h is not checked here: a null one is refused by this first vqcrypto_rng_add_seed call, which
    // ends the function.
    VQCRYPTO_STATUS rc = vqcrypto_rng_add_seed(h, sizeof(local), &local);
    if (rc != VQCRYPTO_OK) {
        return rc;
    }
    XVQTimeInit();
    const XVQTimeValue now = XVQTime(nullptr);
    return vqcrypto_rng_add_seed(h, sizeof(now), &now);
}
