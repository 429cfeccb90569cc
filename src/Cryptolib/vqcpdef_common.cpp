// Version gate and header of the default providers.
#include "Cryptolib/vqcpdef_common.h"

#include "Cryptolib/vqcpdef_providers.h"
#include "Cryptolib/vqcrypto_status.h"

#include <openssl/crypto.h>

namespace {

unsigned long RunningVersion() {
    return OpenSSL_version_num();
}

unsigned long (*g_versionSource)() = RunningVersion;

}  // namespace

bool vqcpdef_openssl_version_supported(unsigned long version) {
    // 0xMNN00PP0L: the providers rely on the 3.x interfaces (EVP_MAC,
    // provider properties) and on the 3.x layout of the plain SHA contexts.
    return (version >> 28) == 3;
}

void vqcpdef_set_openssl_version_source(unsigned long (*source)()) {
    g_versionSource = source != nullptr ? source : RunningVersion;
}

int vqcpdef_start_provider(vqcrypto_prov_head* head, int alg, const char* name) {
    if (!vqcpdef_openssl_version_supported(g_versionSource())) {
        return VQCRYPTO_ERR_OPENSSL_VERSION;
    }
    head->alg_id = alg;
    head->alg_name = name;
    head->provider_string = VQCPDEF_PROVIDER_STRING;
    head->version = VQCPDEF_VERSION;
    return 0;
}
