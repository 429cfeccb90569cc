#pragma once
// Password generation by a password policy.
//
// The generator keeps all its state on its own stack and only shares the
// random handle (which may be shared across threads). Policy errors are
// reported before any random byte is drawn, except 1060 after five failed
// attempts. Failure: a status (vqcrypto_status.h).

#include "Cryptolib/vqcrypto_status.h"

#include <cstdint>

struct vqcrypto_rng_handle;

// Longest password and longest forbidden list the generator handles.
inline constexpr int VQCRYPTO_PWGEN_MAX_LENGTH = 170;
inline constexpr int VQCRYPTO_PWGEN_MAX_FORBIDDEN = 179;

inline constexpr uint64_t VQCRYPTO_PWGEN_DIGITS_AT_EDGES = 1;  // digits may stand first and last
inline constexpr uint64_t VQCRYPTO_PWGEN_DIFFER_FROM_PREVIOUS = 2;  // position-wise, ignoring case
inline constexpr uint64_t VQCRYPTO_PWGEN_NO_REPEAT = 4;  // no character twice, ignoring case

struct vqcrypto_pwgen_policy {
    int length;
    int min_upper;  // -1: may not occur
    int min_lower;
    int min_digits;
    int min_special;
    int effective_length;   // the required characters lie within these positions
    const char* forbidden;  // may be null
    uint64_t flags;
    const char* previous;  // may be null
};

// A NUL-terminated password of policy->length characters. A length below 1 or
// above 170 is refused with 1060.
VQCRYPTO_STATUS vqcrypto_pwgen_generate(vqcrypto_rng_handle* rng,
                                        const vqcrypto_pwgen_policy* policy, unsigned out_size,
                                        char* out);
