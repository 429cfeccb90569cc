#pragma once
// The Vault's side of the password key agreement (authentication method 1)
// on the data connection of a logon or an unlock, over the SRP server role
// of the cryptography library:
//
//   1. Vault -> client  KEY_AGREEMENT_CHALLENGE (266 bytes at 2.50): the
//      server value B right-aligned in 256 bytes, the user's 10-byte salt;
//   2. client -> Vault  KEY_AGREEMENT_RESPONSE (320 bytes): the client value
//      A right-aligned in 256 bytes, the client proof M1 in the first bytes
//      of the 64-byte proof field (the digest length of the hash), zeros after;
//   3. Vault -> client  the server proof M2 raw, exactly the digest length.
//
// All three travel unsealed (the connection has no seal yet). The SRP
// values, proofs and the key are those of the library: u, M1 and M2 are
// hashed over the stored (shortened) byte strings, not the 256-byte wire
// forms. On a wrong client proof the Vault sends nothing more on the data
// connection (the client sees it end before the server proof) and fails the
// request with an authentication text.
//
// The resulting authentication seal: seal type 1 keyed with the derived key
// bytes of the symmetric algorithm (the library's export form 1), seal type 2
// keyed with the shared secret S itself (export form 2).

#include <string>

#include "testvault/VaultConnection.h"
#include "testvault/VaultCrypto.h"
#include "testvault/VaultSeed.h"

namespace testvault {

enum class AuthOutcome {
    Authenticated,
    WrongProof,  // the client's proof does not match: a wrong password or an unknown user
    Broken,      // the exchange failed (connection, conversion, library)
};

// `wrongServerProof` sends a proof that is off in its first byte (a fault).
AuthOutcome ServeKeyAgreement(Connection& data, VaultSeed const& seed, std::string const& userName,
                              bool wrongServerProof, SealPtr& authSeal, std::string& why);

}  // namespace testvault
