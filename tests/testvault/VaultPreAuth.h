#pragma once
// The pre-authentication secured session of the test Vault: its certificate,
// the key exchange in front of a logon and the seal a logon derives from it.
//
// The seed names a certificate (PEM) and its private key (PEM) in [Vault]
// CertificateFile and CertificateKeyFile; tests make both at run time. With
// them the Vault answers "GetServerCertificateServ" with three records: its
// version (56), its encryption information (57) and the certificate in DER
// form (55, a length and the bytes). Without them that service fails.
//
// The key exchange (word FE FF FF FF, -2): KEY_EXCHANGE_INFO (20 bytes,
// kind 1), then the 86 random bytes of SESSION_KEY_MATERIAL encrypted with
// the certificate's RSA key (OAEP), as long as the key. The seed is the
// public label and the first 64 random bytes; the derived key is a mask of
// the cipher's key size over the seed. Seal type 1 is keyed with the derived
// key, seal type 2 with the seed. The logon request that follows (session
// word -1 in clear) is sealed with it, and so are the logon's 316 header and
// the session information on its data connection, which carries 64 bytes of
// fresh key material. Both sides then derive the logon's seal: a mask of the
// key size over the key material and the derived key; seal type 1 is keyed
// with that mask, seal type 2 with key material and derived key. An LDAP
// logon sends its text under that seal; every other refusal of the logon
// travels under the seal the client holds at that point.

#include <cstddef>
#include <string>

#include "testvault/VaultConnection.h"
#include "testvault/VaultCrypto.h"
#include "testvault/VaultSeed.h"

namespace testvault {

class Exchange;
struct RequestAnswer;

// The secrets of one pre-authenticated logon; wiped when it ends.
struct PreAuthSession {
    SealPtr seal;                       // the key exchange's, then the logon's derived seal
    unsigned char derivedKey[64] = {};  // the key exchange's derived key
    unsigned keySize = 0;               // bytes of derivedKey in use
    ~PreAuthSession();
};

// Reads the key exchange after its -2 word; false (with `why`) when the
// Vault has no certificate or the exchange does not decrypt.
bool ReadKeyExchange(Connection& conn, SeedProfile const& profile, PreAuthSession& session,
                     std::string& why);
// Replaces the key exchange's seal by the logon's, from the 64 bytes of key
// material the session information carried.
bool DeriveLogonSeal(SeedProfile const& profile, unsigned char const* keyMaterial,
                     PreAuthSession& session, std::string& why);

bool ServeServerCertificate(Exchange& exchange, std::size_t index, RequestAnswer& answer);

}  // namespace testvault
