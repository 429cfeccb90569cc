#pragma once
// CQZGSessionToken: a session token (CQZGToken, 8 bytes) paired with its
// session key (CQZGCryptoKey), and their one-text form
//     <16 upper-case hex digits of the token>X<2 hex digits per key byte>
// which the client session hands out and from which a client attaches to an
// existing session. The text carries the key: it is a secret and is never
// logged; it lives in destructablestrings only.
//
// Ownership: owns its token and key (both wiped when released). The key
// exists from construction (40 zero bytes by default) until SetKey replaces
// it (possibly with null); the token is absent until a constructor, SetToken
// or Deserialize creates it. Not thread-safe: one owner at a time.
//
// Failure: Serialize and Deserialize never throw. Serialize without a token
// or a key, or when the token cannot be written, sets QZSGG005E and returns
// its (negative) number. Deserialize accepts only the exact form above
// (exactly 16 hex digits, an X, then a non-empty even number of hex
// digits); anything else sets QZSGG006E and returns -1 with token and key
// unchanged.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGCryptoKey.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGToken.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"

class CQZGSessionToken {
public:
    CQZGSessionToken();
    // Key and token decoded from their hexadecimal texts.
    CQZGSessionToken(destructablestring const& tokenText, destructablestring const& keyText);
    explicit CQZGSessionToken(CQZGDestructableBuffer const& token);
    // A copy of *key, or the default key when key is null.
    CQZGSessionToken(CQZGDestructableBuffer const& token, CQZGDestructableBuffer const* key);
    CQZGSessionToken(CQZGSessionToken const& other);
    CQZGSessionToken& operator=(CQZGSessionToken const& other);
    virtual ~CQZGSessionToken();

    // Tokens equal and keys equal (both absent, or both present with the
    // same bytes).
    bool operator==(CQZGSessionToken const& other) const;

    CQZGToken* GetToken() const { return m_pToken; }
    void SetToken(CQZGDestructableBuffer const& token);
    // 0 with the key bytes in out, or -1 (out unchanged) without a key.
    int GetKey(CQZGDestructableBuffer& out) const;
    // Takes ownership of key (may be null).
    void SetKey(CQZGCryptoKey* key);

    int Serialize(destructablestring& out) const;
    int Deserialize(destructablestring const& text);

private:
    CQZGCryptoKey* m_pKey;          // owned
    CQZGToken* m_pToken = nullptr;  // owned
};
