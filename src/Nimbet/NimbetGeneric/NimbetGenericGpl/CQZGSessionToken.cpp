/*
 * Keeps a token and a key as two separately owned buffers and converts the pair to and from one
 * text. Copying duplicates both, so the copies share no buffer. Deserialize checks the form and
 * decodes into local objects before it assigns to the members, so a rejected text does not
 * overwrite the bytes already held.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSessionToken.h"

#include <cctype>
#include <typeinfo>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGErrorContext.h"

namespace {

char const* const kSourceFile = "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGSessionToken";

// Notes the source position first, then sets the code; the result is SetError's number, which
// Serialize may hand to its caller.
long Report(char const* code, int line) {
    PrepareErrorContext(typeid(CQZGSessionToken*).name(), kSourceFile, line);
    return g_ThreadError.GetRef().SetError(code);
}

// Tests the indexes from..to-1. An empty range passes, so Deserialize tests for a missing key
// separately. The cast is needed because isxdigit is undefined for negative char values.
bool AllHex(destructablestring const& text, unsigned from, unsigned to) {
    for (unsigned i = from; i < to; ++i)
        if (!isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

bool SameBytes(CQZGDestructableBuffer const* a, CQZGDestructableBuffer const* b) {
    if (a == nullptr || b == nullptr)
        return a == b;
    return *a == *b;
}

}  // namespace

CQZGSessionToken::CQZGSessionToken() : m_pKey(new CQZGCryptoKey) {}

CQZGSessionToken::CQZGSessionToken(destructablestring const& tokenText,
                                   destructablestring const& keyText)
    : m_pKey(new CQZGCryptoKey) {
    m_pKey->HexDeserialize(keyText, 0);
    m_pToken = new CQZGToken;
    m_pToken->HexDeserialize(tokenText, 0);
}

CQZGSessionToken::CQZGSessionToken(CQZGDestructableBuffer const& token)
    : m_pKey(new CQZGCryptoKey), m_pToken(new CQZGToken(token)) {}

CQZGSessionToken::CQZGSessionToken(CQZGDestructableBuffer const& token,
                                   CQZGDestructableBuffer const* key)
    : m_pKey(key != nullptr ? new CQZGCryptoKey(*key) : new CQZGCryptoKey),
      m_pToken(new CQZGToken(token)) {}

CQZGSessionToken::CQZGSessionToken(CQZGSessionToken const& other)
    : m_pKey(other.m_pKey != nullptr ? new CQZGCryptoKey(*other.m_pKey) : nullptr),
      m_pToken(other.m_pToken != nullptr ? new CQZGToken(*other.m_pToken) : nullptr) {}

CQZGSessionToken& CQZGSessionToken::operator=(CQZGSessionToken const& other) {
    if (this == &other)
        return *this;
    // Both copies are made before the old objects are deleted, so a throwing allocation leaves the
    // members as they were.
    CQZGCryptoKey* key = other.m_pKey != nullptr ? new CQZGCryptoKey(*other.m_pKey) : nullptr;
    CQZGToken* token = other.m_pToken != nullptr ? new CQZGToken(*other.m_pToken) : nullptr;
    delete m_pKey;
    delete m_pToken;
    m_pKey = key;
    m_pToken = token;
    return *this;
}

CQZGSessionToken::~CQZGSessionToken() {
    delete m_pToken;
    delete m_pKey;
}

bool CQZGSessionToken::operator==(CQZGSessionToken const& other) const {
    return SameBytes(m_pToken, other.m_pToken) && SameBytes(m_pKey, other.m_pKey);
}

// A token already present is overwritten in place, so a pointer obtained earlier from GetToken
// still refers to the current token.
void CQZGSessionToken::SetToken(CQZGDestructableBuffer const& token) {
    if (m_pToken == nullptr)
        m_pToken = new CQZGToken;
    *m_pToken = token;
}

int CQZGSessionToken::GetKey(CQZGDestructableBuffer& out) const {
    if (m_pKey == nullptr)
        return -1;
    out = *m_pKey;
    return 0;
}

void CQZGSessionToken::SetKey(CQZGCryptoKey* key) {
    // Passing the key already held must not delete it, or the member would dangle.
    if (key == m_pKey)
        return;
    delete m_pKey;
    m_pKey = key;
}

int CQZGSessionToken::Serialize(destructablestring& out) const {
    if (m_pToken == nullptr || m_pKey == nullptr)
        return static_cast<int>(Report("QZSGG005E", __LINE__));
    int const written = m_pToken->HexSerialize(out, false);
    // Returning here keeps the X and the key out of a text without a complete token.
    if (written != 0) {
        Report("QZSGG005E", __LINE__);
        return written;
    }
    out += 'X';
    return m_pKey->HexSerialize(out, true);
}

int CQZGSessionToken::Deserialize(destructablestring const& text) {
    if (m_pToken == nullptr)
        m_pToken = new CQZGToken;
    // The text comes from a client: only the exact form is accepted, so a
    // short token never reads as 8 bytes and stray characters never decode.
    int const mark = text.IndexOf('X');
    unsigned const tokenDigits = 2 * CQZGToken::kSize;
    // With the X at index 16 of a 97-character text, 97 - 16 - 1 = 80 digits remain, a 40-byte
    // key.
    unsigned const keyDigits = mark < 0 ? 0 : text.Length() - static_cast<unsigned>(mark) - 1;
    // The order matters: once the X is known to stand at tokenDigits, the text is longer than
    // that, so AllHex reads no index past its end.
    if (mark < 0 || static_cast<unsigned>(mark) != tokenDigits || !AllHex(text, 0, tokenDigits) ||
        keyDigits == 0 || keyDigits % 2 != 0 || !AllHex(text, tokenDigits + 1, text.Length())) {
        Report("QZSGG006E", __LINE__);
        return -1;
    }
    destructablestring const tokenText(text, 0, tokenDigits);
    // Decoding into locals keeps a failure of the second decode from pairing a new token with the
    // old key.
    CQZGToken token;
    CQZGCryptoKey key(static_cast<unsigned long>(keyDigits / 2));
    if (token.HexDeserialize(tokenText, 0) != 0 || key.HexDeserialize(text, tokenDigits + 1) != 0) {
        Report("QZSGG006E", __LINE__);
        return -1;
    }
    *m_pToken = token;
    // SetKey(nullptr) may have left no key object to assign to.
    if (m_pKey == nullptr)
        m_pKey = new CQZGCryptoKey;
    *m_pKey = key;
    return 0;
}
