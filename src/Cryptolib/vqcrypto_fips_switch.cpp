// The OpenSSL FIPS switch: the "fips" provider must load before the FIPS
// default property is set. Setting the property alone succeeds even without
// the provider and then makes every fetch and the random generator fail, so
// it is never done first.
#include "Cryptolib/vqcrypto_fips_switch.h"
#include "Cryptolib/vqcrypto_library_context.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <atomic>

namespace {

// The oldest queued OpenSSL error as text, or `fallback` when none is queued.
std::string OldestOpenSslError(const char* fallback) {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) {
        return fallback;
    }
    char text[1024] = {};
    ERR_error_string_n(code, text, sizeof(text));
    return text;
}

class OpenSslFipsSwitch final : public VQCryptoFipsSwitch {
public:
    bool IsOn() override {
        return EVP_default_properties_is_fips_enabled(vqcrypto_library_context()) == 1 &&
               OSSL_PROVIDER_available(vqcrypto_library_context(), "fips") == 1;
    }

    bool SwitchOn(std::string& error) override {
        ERR_clear_error();
        if (m_fips == nullptr) {
            // Keeps OpenSSL's fallback to "default": a plain load that fails
            // still switches the fallback off, and every fetch then fails.
            m_fips = OSSL_PROVIDER_try_load(vqcrypto_library_context(), "fips", 1);
            if (m_fips == nullptr) {
                error = OldestOpenSslError("the FIPS provider module is not available");
                return false;
            }
        }
        // Loading a provider by hand stops OpenSSL from loading "default" by
        // itself; the algorithms kept for older data live there.
        if (m_default == nullptr) {
            m_default = OSSL_PROVIDER_load(vqcrypto_library_context(), "default");
        }
        if (m_base == nullptr) {
            m_base = OSSL_PROVIDER_load(vqcrypto_library_context(), "base");
        }
        if (EVP_default_properties_enable_fips(vqcrypto_library_context(), 1) != 1 || !IsOn()) {
            error = OldestOpenSslError("the FIPS default property could not be set");
            EVP_default_properties_enable_fips(vqcrypto_library_context(), 0);
            return false;
        }
        return true;
    }

    bool SwitchOff(std::string& error) override {
        ERR_clear_error();
        if (EVP_default_properties_enable_fips(vqcrypto_library_context(), 0) != 1) {
            error = OldestOpenSslError("the FIPS default property could not be cleared");
            return false;
        }
        // "default" stays loaded: with a provider loaded by hand OpenSSL no
        // longer falls back to it on its own.
        if (m_fips != nullptr) {
            OSSL_PROVIDER_unload(m_fips);
            m_fips = nullptr;
        }
        return true;
    }

private:
    OSSL_PROVIDER* m_fips = nullptr;
    OSSL_PROVIDER* m_default = nullptr;
    OSSL_PROVIDER* m_base = nullptr;
};

OpenSslFipsSwitch g_openSslSwitch;
VQCryptoFipsSwitch* g_switch = &g_openSslSwitch;

std::atomic<int> g_modeInForce{-1};  // -1: not read from the switch yet
std::atomic<unsigned> g_generation{1};

}  // namespace

VQCryptoFipsSwitch& vqcrypto_fips_switch() {
    return *g_switch;
}

void vqcrypto_set_fips_switch(VQCryptoFipsSwitch* fipsSwitch) {
    g_switch = fipsSwitch != nullptr ? fipsSwitch : &g_openSslSwitch;
    vqcrypto_fips_refresh();
}

int vqcrypto_fips_mode_in_force() {
    const int mode = g_modeInForce.load(std::memory_order_acquire);
    return mode >= 0 ? mode : vqcrypto_fips_refresh();
}

int vqcrypto_fips_refresh() {
    const int mode = g_switch->IsOn() ? 1 : 0;
    g_generation.fetch_add(1, std::memory_order_acq_rel);
    g_modeInForce.store(mode, std::memory_order_release);
    return mode;
}

unsigned vqcrypto_fips_generation() {
    return g_generation.load(std::memory_order_acquire);
}

const char* vqcrypto_non_fips_properties() {
    // Removes "fips=yes" from the default query when FIPS mode is on, and is
    // a no-op otherwise.
    return "-fips";
}
