/*
 * Runs the server half of an SRP login over one connection and turns the result into the seal for
 * the session. The seed supplies the user's salt and verifier, and one SRP context carries the
 * state from the server value through both proofs to the exported secret, so the library calls
 * must keep this order. Each failure returns early with a text in `why`. What the client got wrong
 * is reported apart from a broken exchange.
 */
#include "testvault/VaultAuth.h"

#include <openssl/crypto.h>

#include <vector>

#include "Cryptolib/vqcrypto_srp.h"
#include "Cryptolib/vqcrypto_status.h"
#include "Cryptolib/vqcrypto_sym.h"
#include "Owbglbl/VQTransportRecords.h"
#include "testvault/VaultWire.h"

namespace testvault {

namespace {

constexpr unsigned kValueSize = 256;
constexpr unsigned kProofCapacity = 64;

// Owns the library context, so that each early return of the exchange destroys it.
struct SrpContext {
    vqcrypto_srp_context* context = nullptr;
    ~SrpContext() { vqcrypto_srp_destroy(&context); }
};

}  // namespace

AuthOutcome ServeKeyAgreement(Connection& data, VaultSeed const& seed, std::string const& userName,
                              bool wrongServerProof, SealPtr& authSeal, std::string& why) {
    SeedProfile const& profile = seed.Profile();
    BINVERSIONINFO const* version = &profile.version;
    std::vector<unsigned char> salt, verifier;
    seed.Verifier(userName, salt, verifier);

    SrpContext srp;
    KEY_AGREEMENT_CHALLENGE challenge{};
    if (vqcrypto_srp_create(VaultCrypto::Rng(), profile.hashAlgorithm, &srp.context) != 0 ||
        vqcrypto_srp_set_verifier(srp.context, static_cast<unsigned>(verifier.size()),
                                  verifier.data()) != 0 ||
        vqcrypto_srp_server_make_public(srp.context, kValueSize, challenge.ServerValue) != 0) {
        why = "SRP server start failed";
        return AuthOutcome::Broken;
    }
    std::copy(salt.begin(), salt.end(), challenge.Salt);
    if (!SendRecord(data, VQ_TYPE_KEY_AGREEMENT_CHALLENGE, version, nullptr, &challenge, why))
        return AuthOutcome::Broken;

    KEY_AGREEMENT_RESPONSE response{};
    if (!ReceiveRecord(data, VQ_TYPE_KEY_AGREEMENT_RESPONSE, version, nullptr, &response,
                       sizeof response, why))
        return AuthOutcome::Broken;
    int const taken =
        vqcrypto_srp_server_take_public(srp.context, kValueSize, response.ClientValue);
    // Tested before the general failure check because a refused public value is the client's doing
    // and counts as WrongProof; any other nonzero code falls through to Broken below.
    if (taken == VQCRYPTO_ERR_SRP_PEER_VALUE) {
        why = "client value refused";
        return AuthOutcome::WrongProof;
    }
    unsigned char expected[kProofCapacity] = {};
    unsigned expectedLength = 0;
    if (taken != 0 ||
        vqcrypto_srp_get_proof(srp.context, kProofCapacity, &expectedLength, expected) != 0) {
        why = "SRP proof failed";
        return AuthOutcome::Broken;
    }
    // Compares in constant time, and over the digest length only: with a 20-byte digest, bytes 20
    // to 63 of the client's field are not looked at.
    if (CRYPTO_memcmp(expected, response.Proof, expectedLength) != 0) {
        why = "client proof does not match";
        return AuthOutcome::WrongProof;
    }
    unsigned char proof[kProofCapacity] = {};
    unsigned proofLength = 0;
    if (vqcrypto_srp_get_server_proof(srp.context, kProofCapacity, &proofLength, proof) != 0) {
        why = "SRP server proof failed";
        return AuthOutcome::Broken;
    }
    // Flipping all bits of a byte always changes it (0x3C becomes 0xC3), so the client is sure to
    // see a mismatch.
    if (wrongServerProof)
        proof[0] ^= 0xFF;
    if (!SendFrame(data, nullptr, proof, proofLength, why))
        return AuthOutcome::Broken;

    int const sealType = VaultCrypto::SessionSealType(profile.version, profile.sealKind);
    unsigned char material[kValueSize] = {};
    unsigned secretLength = 0;
    // Seal type 1 takes its length from the algorithm's key size, other types from the length the
    // export reports; `keySize` stays 0 for those.
    int const form = sealType == 1 ? VQCRYPTO_SRP_EXPORT_KEY : VQCRYPTO_SRP_EXPORT_SECRET;
    unsigned keySize = 0;
    bool ok = vqcrypto_srp_export_secret(srp.context, profile.symmetricAlgorithm, form, kValueSize,
                                         material, &secretLength) == 0;
    if (ok && sealType == 1)
        ok = vqcrypto_sym_get_key_size_in_bytes(profile.symmetricAlgorithm, &keySize) == 0;
    // Stays 0 in the error text when the export or the key size lookup fails, as MakeSeal is then
    // skipped.
    int code = 0;
    if (ok)
        authSeal = VaultCrypto::MakeSeal(sealType, profile.symmetricAlgorithm, material,
                                         sealType == 1 ? keySize : secretLength, &code);
    // Wiped before the seal is checked, so the secret leaves the stack on failure as well.
    OPENSSL_cleanse(material, sizeof material);
    if (authSeal == nullptr) {
        why = "authentication seal refused (" + std::to_string(code) + ")";
        return AuthOutcome::Broken;
    }
    return AuthOutcome::Authenticated;
}

}  // namespace testvault
