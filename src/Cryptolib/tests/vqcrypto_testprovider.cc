// A provider library for the registry's tests, built in three variants:
//   VQ_TESTPROV_SYM      exports the symmetric pair (number 77);
//   VQ_TESTPROV_ASYM     also exports the asymmetric pair (number 78);
//   VQ_TESTPROV_NO_SHUT  exports the symmetric init without its shutdown.
#include "Cryptolib/vqcrypto_provider.h"

extern "C" {

__attribute__((visibility("default"))) int init_sym_provider(vqcrypto_context*, vqcrypto_sym_prov* record) {
    record->head.alg_id = 77;
    record->head.alg_name = "library cipher";
    record->head.provider_string = "test library";
    record->block_size = 8;
    record->key_size = 8;
    return 0;
}

#ifndef VQ_TESTPROV_NO_SHUT
__attribute__((visibility("default"))) int shutdown_sym_provider() {
    return 0;
}
#endif

#ifdef VQ_TESTPROV_ASYM
__attribute__((visibility("default"))) int init_asym_provider(vqcrypto_context*, vqcrypto_asym_prov* record) {
    record->head.alg_id = 78;
    record->head.alg_name = "library keys";
    record->head.provider_string = "test library";
    return 0;
}

__attribute__((visibility("default"))) int shutdown_asym_provider(void*) {
    return 0;
}
#endif

}  // extern "C"
