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
// Replaces the switch; null restores the OpenSSL one. The caller keeps ownership.
void vqcrypto_set_fips_switch(VQCryptoFipsSwitch* fipsSwitch);
// The property query a fetch of a non-FIPS algorithm uses ("-fips" while FIPS
// mode is on, so that the default provider's implementation is taken).
const char* vqcrypto_non_fips_properties();
