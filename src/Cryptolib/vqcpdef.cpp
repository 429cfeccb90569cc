// The default provider set: a table per class, indexed by algorithm number.
#include "Cryptolib/vqcpdef.h"

#include "Cryptolib/vqcpdef_providers.h"
#include "Cryptolib/vqcrypto_registry.h"

#include <iterator>

namespace {

// A template because the init and shutdown signatures differ from class to class; each table keeps
// its exact function types, so a function of another class does not compile here.
template <class Init, class Shutdown>
struct Row {
    Init init;
    Shutdown shutdown;
};

// The position is the algorithm number, so a row inserted in the middle would renumber those after
// it. Row 0 is a null placeholder that makes numbers start at 1.
const Row<vqcrypto_sym_init_fn, vqcrypto_sym_shutdown_fn> kSym[] = {
    {nullptr, nullptr},
    {init_aes_128_provider, shutdown_aes_128_provider},
    {init_aes_256_provider, shutdown_aes_256_provider},
    {init_3des_vq1_60_provider, shutdown_3des_vq1_60_provider},
};
const Row<vqcrypto_rng_init_fn, vqcrypto_rng_shutdown_fn> kRng[] = {
    {nullptr, nullptr},
    {init_opensslrng_provider, shutdown_opensslrng_provider},
};
const Row<vqcrypto_hash_init_fn, vqcrypto_hash_shutdown_fn> kHash[] = {
    {nullptr, nullptr},
    {init_vqsha1_provider, shutdown_vqsha1_provider},
    {init_vqmd5_provider, shutdown_vqmd5_provider},
    {init_vqsha2_512_provider, shutdown_vqsha2_512_provider},
    {init_vqsha2_256_provider, shutdown_vqsha2_256_provider},
};
const Row<vqcrypto_asym_init_fn, vqcrypto_asym_shutdown_fn> kAsym[] = {
    {nullptr, nullptr},
    {init_rsa2048_provider, shutdown_rsa2048_provider},
    {init_rsa1024_vq1_60_provider, shutdown_rsa1024_vq1_60_provider},
};
const Row<vqcrypto_hmac_init_fn, vqcrypto_hmac_shutdown_fn> kHmac[] = {
    {nullptr, nullptr},
    {init_vqhmac_sha2_512_provider, shutdown_vqhmac_sha2_512_provider},
};

// The table is taken by reference to keep its array type, which std::size needs. Row 0, negative
// numbers and numbers past the end are refused before indexing: kHash has 5 rows, so 4 is accepted
// and 5 is not.
template <class Table, class RegisterFn>
VQCRYPTO_STATUS RegisterRow(const Table& table, int alg, RegisterFn registerFn) {
    if (alg <= 0 || alg >= static_cast<int>(std::size(table))) {
        return VQCRYPTO_ERR_UNKNOWN_ALG;
    }
    return registerFn(table[alg].init, table[alg].shutdown);
}

// The classes in the order the whole set registers them.
struct ClassCount {
    int type;
    int count;
};
// The counts come from the tables, less the placeholder row: 4 rows in kSym give 3 algorithms. A
// new row is picked up without a change here, but a new class needs an entry.
const ClassCount kAllOrder[] = {
    {VQCRYPTO_CLASS_SYM, static_cast<int>(std::size(kSym)) - 1},
    {VQCRYPTO_CLASS_ASYM, static_cast<int>(std::size(kAsym)) - 1},
    {VQCRYPTO_CLASS_RNG, static_cast<int>(std::size(kRng)) - 1},
    {VQCRYPTO_CLASS_HASH, static_cast<int>(std::size(kHash)) - 1},
    {VQCRYPTO_CLASS_HMAC, static_cast<int>(std::size(kHmac)) - 1},
};

}  // namespace

// An unknown class yields an invalid argument, an unknown number within a known class an unknown
// algorithm. Other results come from the registry unchanged.
VQCRYPTO_STATUS vqcpdef_register_alg(int type, int alg) {
    switch (type) {
        case VQCRYPTO_CLASS_SYM:
            return RegisterRow(kSym, alg, vqcrypto_register_sym_prov);
        case VQCRYPTO_CLASS_RNG:
            return RegisterRow(kRng, alg, vqcrypto_register_rng_prov);
        case VQCRYPTO_CLASS_HASH:
            return RegisterRow(kHash, alg, vqcrypto_register_hash_prov);
        case VQCRYPTO_CLASS_ASYM:
            return RegisterRow(kAsym, alg, vqcrypto_register_asym_prov);
        case VQCRYPTO_CLASS_HMAC:
            return RegisterRow(kHmac, alg, vqcrypto_register_hmac_prov);
        default:
            return VQCRYPTO_ERR_INVALID_ARGUMENT;
    }
}

// A failure does not stop the loop. The first error is kept, and a success that follows any
// failure turns the result into the partial code, which later errors do not overwrite. If nothing
// registers, the first error is returned.
VQCRYPTO_STATUS vqcpdef_register_all_algs() {
    VQCRYPTO_STATUS result = VQCRYPTO_OK;
    bool failed = false;
    for (const ClassCount& cls : kAllOrder) {
        for (int alg = 1; alg <= cls.count; ++alg) {
            const VQCRYPTO_STATUS rc = vqcpdef_register_alg(cls.type, alg);
            if (rc != VQCRYPTO_OK) {
                if (result == VQCRYPTO_OK) {
                    result = rc;
                }
                failed = true;
            } else if (failed) {
                result = VQCRYPTO_ERR_DEFAULT_SET_PARTIAL;
            }
        }
    }
    return result;
}
