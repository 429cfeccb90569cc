#pragma once
// The seam between the library's FIPS mode switch and OpenSSL.
//
// The real switch loads the "fips" provider (plus "base" and "default", so
// that the non-FIPS algorithms kept for older data can still be fetched with
// the "-fips" property) and only then sets the FIPS default property; a
// system without the FIPS module fails with the loader's text. Tests install
// a fake to drive on / off / failure. Not thread-safe: set during start-up.

#include <string>

class VQCryptoFipsSwitch {
public:
    virtual ~VQCryptoFipsSwitch() = default;
    // True only when FIPS mode is really in force.
    virtual bool IsOn() = 0;
    // False with a text for the last-error string on failure.
    virtual bool SwitchOn(std::string& error) = 0;
    virtual bool SwitchOff(std::string& error) = 0;
};

// The switch in use (the OpenSSL one unless a test replaced it).
VQCryptoFipsSwitch& vqcrypto_fips_switch();
// Replaces the switch; null restores the OpenSSL one. The caller keeps
// ownership. The mode in force is read again from the new switch.
void vqcrypto_set_fips_switch(VQCryptoFipsSwitch* fipsSwitch);

// The FIPS mode in force (1 on, 0 off) as the switch last reported it. Every
// hash and MAC start asks, and OpenSSL's own query takes the provider store's
// locks, so the answer is kept: read from the switch the first time and again
// by vqcrypto_fips_refresh, which whoever switches calls right after (the
// library's switch functions, vqcrypto_set_fips_switch). Thread-safe.
int vqcrypto_fips_mode_in_force();
// Reads the mode from the switch, keeps it and starts a new generation.
int vqcrypto_fips_refresh();
// Changes at every refresh: an algorithm object fetched under an older
// generation may come from the providers of another mode and is fetched
// again (vqcpdef_fetched.h). Thread-safe.
unsigned vqcrypto_fips_generation();
// The property query a fetch of a non-FIPS algorithm uses ("-fips" while FIPS
// mode is on, so that the default provider's implementation is taken).
const char* vqcrypto_non_fips_properties();
