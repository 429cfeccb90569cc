#pragma once
// The test Vault's use of the cryptography library: the library started
// once (FIPS off), one process-wide random generator, and seals made for the
// Vault's side of a session.
//
// Start runs once in main before any thread; the generator is then shared by
// every thread (the library's generator handle is safe for that).

#include <cstddef>
#include <memory>
#include <string>

#include "Cryptolib/ISymmetricSeal.h"
#include "Owbglbl/BinVersionInfo.h"

struct vqcrypto_rng_handle;

namespace testvault {

// The role the Vault side takes in an encrypt-then-MAC seal (the client takes 1).
inline constexpr int kVaultSealRole = 2;

struct SealDeleter {
    void operator()(ISymmetricSeal* seal) const;
};
using SealPtr = std::unique_ptr<ISymmetricSeal, SealDeleter>;

// Starts every layer the test Vault stands on, once per process: the
// cryptography library, the Unicode string (narrow texts in ISO-8859-1, so
// that a profile's narrow forms do not depend on the machine's locale), the
// XML layer, the protocol layer in the server role and the keyword table.
bool StartVaultLayers(std::string& error);

class VaultCrypto {
public:
    // False with `error` set when the library cannot start.
    static bool Start(std::string& error);
    static vqcrypto_rng_handle* Rng();
    // `count` random bytes; false when the generator fails.
    static bool Random(void* out, std::size_t count);
    // A seal of `sealType` (1 or 2) for `cipherAlgorithm` keyed with
    // `material`; null with `code` set when the library refuses.
    static SealPtr MakeSeal(int sealType, int cipherAlgorithm, void const* material,
                            std::size_t length, int* code);
    // A clone of `seal` (its own previous number, the same window): the
    // seal one connection seals with, so that the chain of previous numbers
    // on a connection never runs through a message sent on another one,
    // which the client may not have read yet. Null for a null seal, and
    // with `code` set when the library refuses.
    static SealPtr CloneSeal(ISymmetricSeal* seal, int* code);
    // The seal type of a session: 2 when the profile is newer than 9.70 and
    // offers 2, else 1.
    static int SessionSealType(BINVERSIONINFO const& version, int offered);
};

}  // namespace testvault
