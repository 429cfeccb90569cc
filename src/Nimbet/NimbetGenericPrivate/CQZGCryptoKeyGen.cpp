#include "Nimbet/NimbetGenericPrivate/CQZGCryptoKeyGen.h"

#include "Cryptolib/vqcrypto_provider.h"
#include "Cryptolib/vqcrypto_registry.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGBuffer.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"
#include "Nimbet/NimbetGenericPrivate/QZPrivateReport.h"

namespace {

char const* const kSourceFile = "Nimbet/NimbetGenericPrivate/CQZGCryptoKeyGen";
char const* const kClassName = "CQZGCryptoKeyGen";
constexpr unsigned long kEncodingOverhead = 8;

CQZGCryptoSvcs* Services() {
    return CQZGCryptoSvcs::GetInstance();
}

unsigned long EncodedSize(int symAlgorithm) {
    CQZGCryptoSvcs* services = Services();
    int const keySize = services != nullptr ? services->GetSymKeySize(symAlgorithm) : -1;
    return keySize > 0 ? static_cast<unsigned long>(keySize) + kEncodingOverhead
                       : CQZGCryptoKey::kDefaultSize;
}

}  // namespace

CQZGCryptoKeyGen::CQZGCryptoKeyGen()
    : m_nSymAlgorithm(vqcrypto_get_prefered_alg(VQCRYPTO_CLASS_SYM)),
      m_nHashAlgorithm(vqcrypto_get_prefered_alg(VQCRYPTO_CLASS_HASH)) {}

CQZGCryptoKeyGen::CQZGCryptoKeyGen(int symAlgorithm, int hashAlgorithm)
    : CQZGCryptoKey(EncodedSize(symAlgorithm)),
      m_nSymAlgorithm(symAlgorithm),
      m_nHashAlgorithm(hashAlgorithm) {}

CQZGCryptoKeyGen::CQZGCryptoKeyGen(CQZGDestructableBuffer const& encoded)
    : CQZGCryptoKey(encoded),
      m_nSymAlgorithm(vqcrypto_get_prefered_alg(VQCRYPTO_CLASS_SYM)),
      m_nHashAlgorithm(vqcrypto_get_prefered_alg(VQCRYPTO_CLASS_HASH)) {
    CQZGCryptoSvcs* services = Services();
    if (services != nullptr && GetSize() > 0 &&
        services->SymDecodeKey(static_cast<unsigned>(GetSize()), static_cast<char*>(*this),
                               m_pKey) != 0)
        m_pKey = nullptr;
}

CQZGCryptoKeyGen::~CQZGCryptoKeyGen() {
    DestroyKey();
}

CQZGCryptoKeyGen& CQZGCryptoKeyGen::operator=(CQZGDestructableBuffer const& other) {
    CQZGDestructableBuffer::operator=(other);
    return *this;
}

void CQZGCryptoKeyGen::DestroyKey() {
    if (m_pKey != nullptr)
        Services()->SymDestroyKey(m_pKey);
    m_pKey = nullptr;
}

long CQZGCryptoKeyGen::Encode() {
    CQZGCryptoSvcs* services = Services();
    unsigned size = 0;
    long rc = services->SymGetEncodeBufferSize(m_pKey, size);
    if (rc == 0) {
        ReallocSize(size, true);
        rc = services->SymEncodeKey(m_pKey, size, static_cast<char*>(*this));
    }
    return rc;
}

long CQZGCryptoKeyGen::MakeKey(KeyMaker const& make) {
    DestroyKey();
    unsigned long const length = GetSize() > kEncodingOverhead ? GetSize() - kEncodingOverhead : 0;
    long const rc = make(static_cast<unsigned>(length));
    if (rc != 0) {
        m_pKey = nullptr;
        return rc;
    }
    long const encoded = Encode();
    if (encoded != 0)
        return QZReportError(kClassName, kSourceFile, __LINE__, "QZSGE004E",
                             static_cast<int>(encoded));
    return 0;
}

long CQZGCryptoKeyGen::Generate() {
    return MakeKey([this](unsigned length) {
        return Services()->CreateRandomSymKey(length, m_pKey, m_nSymAlgorithm);
    });
}

long CQZGCryptoKeyGen::Generate(MuscleString const& text) {
    return MakeKey([this, &text](unsigned length) {
        return Services()->CreateSymKeyFromString(length, text, m_pKey, m_nSymAlgorithm,
                                                  m_nHashAlgorithm);
    });
}

long CQZGCryptoKeyGen::Encrypt(CQZGDestructableBuffer const& plain, CQZGBuffer& out) {
    if (m_pKey == nullptr)
        return QZReportError(kClassName, kSourceFile, __LINE__, "QZSGE003E");
    return Services()->SymEncryptBuffer(m_pKey, m_nSymAlgorithm, m_nHashAlgorithm, plain, out);
}

long CQZGCryptoKeyGen::Decrypt(CQZGBuffer const& encrypted, CQZGDestructableBuffer& out) {
    if (m_pKey == nullptr)
        return QZReportError(kClassName, kSourceFile, __LINE__, "QZSGE003E");
    return Services()->SymDecryptBuffer(m_pKey, m_nSymAlgorithm, m_nHashAlgorithm, encrypted, out);
}

int CQZGCryptoKeyGen::HexSerialize(destructablestring& out, bool append) {
    if (m_pKey == nullptr || Encode() != 0)
        return -1;
    return CQZGDestructableBuffer::HexSerialize(out, append);
}

int CQZGCryptoKeyGen::HexDeserialize(destructablestring const& in, unsigned long offset) {
    if (CQZGDestructableBuffer::HexDeserialize(in, offset) != 0)
        return -1;
    DestroyKey();
    long const rc = GetSize() > 0 ? Services()->SymDecodeKey(static_cast<unsigned>(GetSize()),
                                                             static_cast<char*>(*this), m_pKey)
                                  : -1;
    if (rc != 0)
        m_pKey = nullptr;
    // From here on the key lives only in the handle.
    Reset();
    return static_cast<int>(rc);
}
