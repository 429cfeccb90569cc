#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Cryptolib/vqcpdef.h"
#include "Cryptolib/vqcrypto_encoding.h"
#include "Cryptolib/vqcrypto_hash.h"
#include "Cryptolib/vqcrypto_init.h"
#include "Cryptolib/vqcrypto_provider.h"
#include "Cryptolib/vqcrypto_registry.h"
#include "Cryptolib/vqcrypto_rng.h"
#include "Cryptolib/vqcrypto_sym.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGBuffer.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGDestructableBuffer.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"
#include "Nimbet/NimbetGenericPrivate/QZPrivateReport.h"
#include "Nimbet/NimbetStructs/SQZG_ag_Crypto.h"
#include "VQOSLib/xhostunix.h"

namespace {

char const* const kSourceFile = "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs";
char const* const kClassName = "CQZGCryptoSvcs";
char const* const kStaticClassName = "static CQZGCryptoSvcs";
char const* const kProduct = "Nimb";
constexpr unsigned long kTraceCategory = 8;

// The library's FIPS failures, for which it keeps an error text.
bool IsFipsFailure(VQCRYPTO_STATUS code) {
    return code == VQCRYPTO_ERR_FIPS_ON || code == VQCRYPTO_ERR_FIPS_OFF || code == 1174;
}

MuscleString LibraryErrorText() {
    char text[256] = {};
    vqcrypto_get_error_string(text, sizeof text);
    return MuscleString(text);
}

[[noreturn]] void ThrowAssertion(char const* className, MuscleString const& reason, int code,
                                 int line) {
    throw CQZGExceptionAssertion(reason, code, 0, MuscleString(className), MuscleString(kProduct),
                                 CQZGUnixFSFileName(kSourceFile), line);
}

// The text of a failed start or switch: "<pattern>" with the values.
MuscleString Formatted(char const* pattern, ...) __attribute__((format(printf, 1, 2)));
MuscleString Formatted(char const* pattern, ...) {
    char text[1024];
    va_list args;
    va_start(args, pattern);
    MuscleString::SmartvaSprintf(sizeof text, text, pattern, args);
    va_end(args);
    return MuscleString(text);
}

void Trace(char const* text) {
    CQZGLogsMgr::GetInstance()->Write(kTraceCategory, "%s", text);
}

// Ends what a start took: the generator, the library, the OpenSSL reference.
void ShutdownLibrary(vqcrypto_rng_handle*& rng, bool openSslReferenced) {
    if (rng != nullptr)
        vqcrypto_rng_shutdown(&rng);
    vqcrypto_shutdown();
    if (openSslReferenced)
        vqcpdef_shutdown_openssl();
}

// The output size of the hex text of `length` sealed bytes.
unsigned HexTextCapacity(unsigned length) {
    return 3 * length + 108;
}

}  // namespace

CQZGCryptoSvcs* CQZGCryptoSvcs::m_Instance = nullptr;
bool CQZGCryptoSvcs::m_bFipsMode = true;
vqcrypto_rng_handle* CQZGCryptoSvcs::g_hRandGen = nullptr;

void CQZGKeyMaterial::Release() {
    CQZGCryptoSvcs::ReleaseKeyMaterial(m_pElements, m_nCount);
    m_nCount = 0;
}

// ---------------------------------------------------------------- life cycle

CQZGCryptoSvcs::CQZGCryptoSvcs() {
    VQCRYPTO_STATUS rc = vqcrypto_init_ex(m_bFipsMode ? 1 : 0);
    if (rc != VQCRYPTO_OK) {
        MuscleString const reason = IsFipsFailure(rc) ? LibraryErrorText() : MuscleString();
        // A FIPS module that failed its check leaves the library started.
        vqcrypto_shutdown();
        ThrowAssertion(kClassName, Formatted("vqcrypto_init failed. Reason: %s", reason.Cstr()),
                       static_cast<int>(rc), __LINE__);
    }
    struct Preferred {
        int type;
        int alg;
    };
    static constexpr Preferred kPreferred[] = {
        {VQCRYPTO_CLASS_SYM, VQCRYPTO_SYM_AES_256},
        {VQCRYPTO_CLASS_RNG, VQCRYPTO_RNG_OPENSSL},
        {VQCRYPTO_CLASS_HASH, VQCRYPTO_HASH_SHA1},
        {VQCRYPTO_CLASS_ASYM, VQCRYPTO_ASYM_RSA_2048},
    };
    for (Preferred const& p : kPreferred) {
        if (vqcrypto_set_prefered_alg(p.type, p.alg) != VQCRYPTO_OK) {
            ShutdownLibrary(g_hRandGen, false);
            ThrowAssertion(kClassName, MuscleString("vqcrypto set prefered alg failed"), 0,
                           __LINE__);
        }
    }
    vqcpdef_init_openssl();
    rc = vqcpdef_register_all_algs();
    if (rc != VQCRYPTO_OK) {
        ShutdownLibrary(g_hRandGen, true);
        ThrowAssertion(kClassName, MuscleString("Failed to register algorithms"),
                       static_cast<int>(rc), __LINE__);
    }
    rc = vqcrypto_enable_dynamic_alg_registration(0);
    if (rc != VQCRYPTO_OK) {
        ShutdownLibrary(g_hRandGen, true);
        ThrowAssertion(kClassName, MuscleString("vqcrypto_enable_dynamic_alg_registration"),
                       static_cast<int>(rc), __LINE__);
    }
    rc = vqcrypto_rng_init(vqcrypto_get_prefered_alg(VQCRYPTO_CLASS_RNG), &g_hRandGen);
    if (rc != VQCRYPTO_OK) {
        ShutdownLibrary(g_hRandGen, true);
        ThrowAssertion(kClassName, MuscleString("vqcrypto_rng_init failed"), static_cast<int>(rc),
                       __LINE__);
    }
}

CQZGCryptoSvcs::~CQZGCryptoSvcs() {
    ShutdownLibrary(g_hRandGen, true);
}

CQZGCryptoSvcs* CQZGCryptoSvcs::GetInstance() {
    if (m_Instance != nullptr)
        return m_Instance;
    Trace("Cryptolib is starting...");
    m_Instance = new CQZGCryptoSvcs();
    unsigned keySize = 0;
    if (vqcrypto_sym_get_key_size_in_bytes(VQCRYPTO_SYM_AES_256, &keySize) != VQCRYPTO_OK ||
        keySize != 32) {
        delete m_Instance;
        m_Instance = nullptr;
        return nullptr;
    }
    Trace("Cryptolib was started successfully.");
    return m_Instance;
}

void CQZGCryptoSvcs::ReleaseInstance() {
    delete m_Instance;
    m_Instance = nullptr;
    Trace("Cryptolib was ended successfully.");
}

void CQZGCryptoSvcs::SetFIPSMode(bool mode) {
    if (m_Instance != nullptr) {
        VQCRYPTO_STATUS const rc = vqcrypto_set_FIPS_mode(mode ? 1 : 0);
        if (rc != VQCRYPTO_OK)
            ThrowAssertion(kStaticClassName,
                           Formatted("SetFIPSMode failed (Parameter: %d), Reason: %s.",
                                     mode ? 1 : 0, LibraryErrorText().Cstr()),
                           static_cast<int>(rc), __LINE__);
    }
    m_bFipsMode = mode;
}

bool CQZGCryptoSvcs::IsFIPSMode() {
    return vqcrypto_get_FIPS_mode() != 0;
}

void CQZGCryptoSvcs::SetFIPSModeFromEnvironment(bool fromEnvironment) {
    vqcrypto_set_env_variable_FIPS_mode(fromEnvironment ? 1 : 0);
}

vqcrypto_rng_handle* CQZGCryptoSvcs::GetRandGen() {
    return g_hRandGen;
}

int CQZGCryptoSvcs::GetPreferredSymAlg() const {
    return vqcrypto_get_prefered_alg(VQCRYPTO_CLASS_SYM);
}

int CQZGCryptoSvcs::GetPreferredHashAlg() const {
    return vqcrypto_get_prefered_alg(VQCRYPTO_CLASS_HASH);
}

int CQZGCryptoSvcs::GetSymKeySize(int algorithm) const {
    unsigned size = 0;
    if (vqcrypto_sym_get_key_size_in_bytes(algorithm, &size) != VQCRYPTO_OK)
        return -1;
    return static_cast<int>(size);
}

// ------------------------------------------------- random data and symmetric keys

long CQZGCryptoSvcs::GetRandomBytes(void* destination, unsigned count) {
    return vqcrypto_rng_get_random_bytes(g_hRandGen, count, destination);
}

long CQZGCryptoSvcs::CreateRandomSymKey(unsigned length, vqcrypto_sym_key*& key, int algorithm) {
    CQZGDestructableBuffer scratch(length);
    long const rc = length > 0 ? GetRandomBytes(static_cast<char*>(scratch), length) : 0;
    if (rc != 0)
        return rc;
    return vqcrypto_sym_create_key(algorithm, length,
                                   length > 0 ? static_cast<char*>(scratch) : nullptr, &key);
}

long CQZGCryptoSvcs::CreateSymKeyFromString(unsigned, MuscleString const& text,
                                            vqcrypto_sym_key*& key, int algorithm,
                                            int hashAlgorithm) {
    // The library takes the text's own length and makes a key of the
    // algorithm's size; a longer count would read past the text.
    return vqcrypto_sym_create_key_from_string(algorithm, hashAlgorithm,
                                               static_cast<int>(text.Length()), text.Cstr(), &key);
}

long CQZGCryptoSvcs::SymGetEncodeBufferSize(vqcrypto_sym_key* key, unsigned& size) {
    return vqcrypto_sym_get_encode_buffer_size(key, &size);
}

long CQZGCryptoSvcs::SymEncodeKey(vqcrypto_sym_key* key, unsigned length, char* buffer) {
    return vqcrypto_sym_encode(key, length, buffer);
}

long CQZGCryptoSvcs::SymDecodeKey(unsigned length, void const* encoded, vqcrypto_sym_key*& key) {
    return vqcrypto_sym_decode(length, encoded, &key);
}

long CQZGCryptoSvcs::SymDestroyKey(vqcrypto_sym_key*& key) {
    return vqcrypto_sym_destroy_key(&key);
}

long CQZGCryptoSvcs::SymEncryptBuffer(vqcrypto_sym_key* key, int, int,
                                      CQZGDestructableBuffer const& plain, CQZGBuffer& out) {
    unsigned long const size = plain.GetSize();
    CQZGDestructableBuffer scratch(size);
    unsigned written = 0;
    VQCRYPTO_STATUS const rc = vqcrypto_sym_ecb_encrypt(
        key, 0, static_cast<unsigned>(size), static_cast<char*>(plain), static_cast<unsigned>(size),
        &written, static_cast<char*>(scratch));
    long result = 0;
    if (rc != VQCRYPTO_OK)
        result =
            QZReportError(kClassName, kSourceFile, __LINE__, "QZSGE005E", static_cast<int>(rc));
    out.Set(size > 0 ? static_cast<char*>(scratch) : "", size);
    return result;
}

long CQZGCryptoSvcs::SymDecryptBuffer(vqcrypto_sym_key* key, int, int, CQZGBuffer const& encrypted,
                                      CQZGDestructableBuffer& out) {
    unsigned long const size = encrypted.Size();
    out.ReallocSize(size, false);
    unsigned written = 0;
    VQCRYPTO_STATUS const rc =
        vqcrypto_sym_ecb_decrypt(key, 0, static_cast<unsigned>(size), encrypted.Data(),
                                 static_cast<unsigned>(size), &written, static_cast<char*>(out));
    if (rc != VQCRYPTO_OK)
        return QZReportError(kClassName, kSourceFile, __LINE__, "QZSGE006E", static_cast<int>(rc));
    return 0;
}

// --------------------------------------------------------- encryption of buffers

long CQZGCryptoSvcs::ConstEncryptBuffer(void const* data, unsigned length,
                                        CQZGDestructableBuffer& out) {
    return ConstEncryptBuffer(data, length, GetPreferredSymAlg(), out);
}

long CQZGCryptoSvcs::ConstEncryptBuffer(void const* data, unsigned length, int algorithm,
                                        CQZGDestructableBuffer& out) {
    unsigned const capacity = HexTextCapacity(length);
    out.ReallocSize(capacity, false);
    unsigned written = 0;
    int const rc = ConstEncrypt(data, static_cast<int>(length), capacity, algorithm,
                                static_cast<char*>(out), &written);
    if (rc != 0)
        return rc;
    // The text and its NUL.
    out.ReallocSize(written, true);
    return 0;
}

namespace {

long ConstDecryptWith(int algorithm, char const* hex, unsigned length,
                      CQZGDestructableBuffer& out) {
    // The largest unsealed size is below the text's length.
    out.ReallocSize(length + 1, false);
    unsigned written = 0;
    int const rc = ConstDecrypt(hex, length, length, algorithm, static_cast<char*>(out), &written);
    if (rc != 0) {
        out.ReallocSize(0, false);
        return rc;
    }
    out.ReallocSize(written + 1, true);
    *out[static_cast<long>(written)] = '\0';
    return 0;
}

}  // namespace

long CQZGCryptoSvcs::ConstDecryptBuffer(char const* hex, unsigned length,
                                        CQZGDestructableBuffer& out) {
    return ConstDecryptWith(GetPreferredSymAlg(), hex, length, out);
}

long CQZGCryptoSvcs::ConstDecryptLegacy(char const* hex, unsigned length,
                                        CQZGDestructableBuffer& out) {
    return ConstDecryptWith(VQCRYPTO_SYM_3DES_VQ16, hex, length, out);
}

long CQZGCryptoSvcs::EncryptBuffer(void const* data, unsigned length,
                                   SQZGKeyMaterialElement const* elements, int count,
                                   CQZGDestructableBuffer& out) {
    return EncryptWithKeyMaterial(data, length, GetPreferredSymAlg(), elements, count, out);
}

long CQZGCryptoSvcs::DecryptBuffer(char const* hex, unsigned length,
                                   SQZGKeyMaterialElement const* elements, int count,
                                   CQZGDestructableBuffer& out, bool terminate) {
    return DecryptWithKeyMaterial(hex, length, GetPreferredSymAlg(), elements, count, out,
                                  terminate);
}

namespace {

auto const* Slots(SQZGKeyMaterialElement const* elements) {
    return reinterpret_cast<char const(*)[VQCRYPTO_KEY_TEXT_SLOT]>(elements);
}

}  // namespace

long CQZGCryptoSvcs::EncryptWithKeyMaterial(void const* data, unsigned length, int algorithm,
                                            SQZGKeyMaterialElement const* elements, int count,
                                            CQZGDestructableBuffer& out) {
    unsigned const capacity = HexTextCapacity(length);
    out.ReallocSize(capacity, false);
    unsigned written = 0;
    char errorText[kErrorTextSize] = {};
    int const rc = ConstEncryptEx(data, static_cast<int>(length), capacity, algorithm,
                                  Slots(elements), elements != nullptr ? count : 0,
                                  static_cast<char*>(out), &written, kErrorTextSize, errorText);
    if (rc != 0) {
        out.ReallocSize(0, false);
        return QZReportError(kClassName, kSourceFile, __LINE__, "QZSGE008E", rc, errorText);
    }
    out.ReallocSize(written, true);
    return 0;
}

long CQZGCryptoSvcs::DecryptWithKeyMaterial(char const* hex, unsigned length, int algorithm,
                                            SQZGKeyMaterialElement const* elements, int count,
                                            CQZGDestructableBuffer& out, bool terminate) {
    CQZGDestructableBuffer scratch(length > 0 ? length : 1);
    unsigned written = 0;
    char errorText[kErrorTextSize] = {};
    int const rc = ConstDecryptEx(hex, length, length, algorithm, Slots(elements),
                                  elements != nullptr ? count : 0, static_cast<char*>(scratch),
                                  &written, kErrorTextSize, errorText);
    if (rc != 0)
        return QZReportError(kClassName, kSourceFile, __LINE__, "QZSGE007E", rc, errorText);
    out.ReallocSize(written + (terminate ? 1 : 0), false);
    if (written > 0)
        std::memcpy(static_cast<char*>(out), static_cast<char*>(scratch), written);
    if (terminate)
        *out[static_cast<long>(written)] = '\0';
    return 0;
}

long CQZGCryptoSvcs::CBCRun(bool encrypt, void const* data, unsigned long size, void const* key,
                            unsigned long keySize, int algorithm, CQZGDestructableBuffer& out) {
    unsigned block = 0;
    unsigned needed = 0;
    if (vqcrypto_sym_get_block_size(algorithm, &block) != VQCRYPTO_OK || block == 0 ||
        vqcrypto_sym_get_key_size_in_bytes(algorithm, &needed) != VQCRYPTO_OK || keySize < needed ||
        key == nullptr)
        return -1;
    vqcrypto_sym_key* symKey = nullptr;
    vqcrypto_sym_handle* handle = nullptr;
    // Encrypting adds the chaining value and at most one block of padding.
    unsigned long const capacity =
        encrypt ? size + 2 * block : (size + block - 1) / block * block + block;
    CQZGDestructableBuffer scratch(capacity);
    unsigned written = 0;
    long result = -1;
    if (vqcrypto_sym_create_key(algorithm, needed, key, &symKey) == VQCRYPTO_OK) {
        VQCRYPTO_STATUS rc = VQCRYPTO_OK;
        if (encrypt) {
            std::unique_ptr<unsigned char[]> iv(new unsigned char[block]);
            rc = static_cast<VQCRYPTO_STATUS>(GetRandomBytes(iv.get(), block));
            if (rc == VQCRYPTO_OK)
                rc = vqcrypto_sym_create_cbc_enc_handle(symKey, 1, iv.get(), &handle);
        } else {
            rc = vqcrypto_sym_create_cbc_dec_handle(symKey, 1, &handle);
        }
        char const* input = size > 0 ? static_cast<char const*>(data) : "";
        if (rc == VQCRYPTO_OK)
            rc = encrypt ? vqcrypto_sym_enc(handle, 1, static_cast<unsigned>(size), input,
                                            static_cast<unsigned>(capacity), &written,
                                            static_cast<char*>(scratch))
                         : vqcrypto_sym_dec(handle, 1, static_cast<unsigned>(size), input,
                                            static_cast<unsigned>(capacity), &written,
                                            static_cast<char*>(scratch));
        if (rc == VQCRYPTO_OK) {
            out.Load(static_cast<char*>(scratch), written);
            result = 0;
        }
    }
    if (handle != nullptr)
        vqcrypto_sym_destroy_handle(&handle);
    if (symKey != nullptr)
        vqcrypto_sym_destroy_key(&symKey);
    return result;
}

long CQZGCryptoSvcs::CBCEncryptBySymmetricKey(SQZGCBCEncryptBySymmetricKeyParms const& parms,
                                              SQZGCBCEncryptBySymmetricKeyResult& result) {
    CQZGDestructableBuffer encrypted;
    if (CBCRun(true, static_cast<char*>(parms.Data), parms.Data.GetSize(),
               static_cast<char*>(parms.Key), parms.Key.GetSize(),
               static_cast<int>(parms.AlgorithmID), encrypted) != 0)
        return -1;
    result.EncryptedData.Set(encrypted.GetSize() > 0 ? static_cast<char*>(encrypted) : "",
                             encrypted.GetSize());
    return 0;
}

long CQZGCryptoSvcs::CBCDecryptBySymmetricKey(SQZGCBCDecryptBySymmetricKeyParms const& parms,
                                              SQZGCBCDecryptBySymmetricKeyResult& result) {
    return CBCRun(false, parms.EncryptedData.Data(), parms.EncryptedData.Size(),
                  static_cast<char*>(parms.Key), parms.Key.GetSize(),
                  static_cast<int>(parms.AlgorithmID), result.DecryptedData);
}

long CQZGCryptoSvcs::EncryptBySymmetricKeyToHex(CQZGBuffer const& data, CQZGBuffer const& key,
                                                int algorithm, MuscleString& out) {
    CQZGDestructableBuffer encrypted;
    if (CBCRun(true, data.Data(), data.Size(), key.Data(), key.Size(), algorithm, encrypted) != 0)
        return -1;
    unsigned long const size = encrypted.GetSize();
    std::unique_ptr<char[]> hex(new char[2 * size + 1]);
    vqcrypto_encode_hex(static_cast<char*>(encrypted), hex.get(), static_cast<long>(size));
    hex[2 * size] = '\0';
    out.SetCstr(hex.get());
    return 0;
}

long CQZGCryptoSvcs::DecryptBySymmetricKeyFromHex(MuscleString const& hex, CQZGBuffer const& key,
                                                  int algorithm, CQZGBuffer& out) {
    if (!hex.IsContainOnly(MuscleString("0123456789ABCDEFabcdef")))
        return -1;
    unsigned long const count = hex.Length() / 2;
    CQZGBuffer encrypted(count);
    if (count > 0)
        vqcrypto_decode_hex(hex.Cstr(), encrypted.Data(), static_cast<long>(count));
    CQZGDestructableBuffer plain;
    if (CBCRun(false, encrypted.Data(), count, key.Data(), key.Size(), algorithm, plain) != 0)
        return -1;
    out.Set(plain.GetSize() > 0 ? static_cast<char*>(plain) : "", plain.GetSize());
    return 0;
}

namespace {

// The one element of a structure's key material (its text cut to the 2,046
// characters the structures promise), its count (0: the constant key) and the
// algorithm (0: the preferred one); the element is wiped when it goes.
struct StructureKey {
    StructureKey(SQZGLpKeyMaterial const& material, uint32_t count, uint32_t algorithm,
                 int preferred)
        : count(count > 0 ? 1 : 0),
          algorithm(algorithm != 0 ? static_cast<int>(algorithm) : preferred) {
        std::memset(&element, 0, sizeof element);
        MuscleString::SmartSprintf(2048, element.text, "%s", material.KeyMaterialText.Cstr());
        element.value = static_cast<int32_t>(material.Number);
    }
    ~StructureKey() { OPENSSL_cleanse(&element, sizeof element); }
    SQZGKeyMaterialElement element;
    int count;
    int algorithm;
};

}  // namespace

long CQZGCryptoSvcs::ConstKeyEncryptEx(SQZGConstKeyEncryptExParms const& parms,
                                       SQZGConstKeyEncryptExResult& result) {
    StructureKey const key(parms.KeyMaterial, parms.KeyMaterialCount, parms.AlgorithmID,
                           GetPreferredSymAlg());
    CQZGDestructableBuffer out;
    long const rc = EncryptWithKeyMaterial(static_cast<char*>(parms.Data),
                                           static_cast<unsigned>(parms.Data.GetSize()),
                                           key.algorithm, &key.element, key.count, out);
    if (rc == 0)
        result.EncryptedData.SetCstr(out.GetSize() > 0 ? static_cast<char*>(out) : "");
    return rc;
}

long CQZGCryptoSvcs::ConstKeyDecryptEx(SQZGConstKeyDecryptExParms const& parms,
                                       SQZGConstKeyDecryptExResult& result) {
    StructureKey const key(parms.KeyMaterial, parms.KeyMaterialCount, parms.AlgorithmID,
                           GetPreferredSymAlg());
    return DecryptWithKeyMaterial(parms.EncryptedData.Cstr(), parms.EncryptedData.Length(),
                                  key.algorithm, &key.element, key.count, result.DecryptedData,
                                  false);
}

long CQZGCryptoSvcs::DeriveKeyMaterial(SQZGKeyMaterialElement const* elements, int count,
                                       unsigned& length, void*& material) {
    char errorText[kErrorTextSize] = {};
    int const rc = GenerateKeyMaterialFromStrings(Slots(elements), elements != nullptr ? count : 0,
                                                  &length, &material, kErrorTextSize, errorText);
    if (rc != 0)
        QZReportError(kClassName, kSourceFile, __LINE__, "QZSGE009E", rc, errorText);
    return rc;
}

namespace {

// The OS layer's protection (none on Linux): copies in, the call, the result
// loaded into `out`, the copies wiped.
void RunProtection(bool protect, CQZGDestructableBuffer const& data,
                   CQZGDestructableBuffer const& entropy, CQZGDestructableBuffer& out) {
    CQZGDestructableBuffer dataCopy(data);
    CQZGDestructableBuffer entropyCopy(entropy);
    XDataBlob blob{0, nullptr};
    bool const done = protect ? XProtectData(static_cast<char*>(dataCopy), dataCopy.GetSize(),
                                             static_cast<char*>(entropyCopy), &blob)
                              : XUnprotectData(static_cast<char*>(dataCopy), dataCopy.GetSize(),
                                               static_cast<char*>(entropyCopy), &blob);
    if (!done) {
        int const error = errno;
        ThrowAssertion(kStaticClassName,
                       Formatted(protect ? "ProtectBuffer failed (Code: %d)"
                                         : "UnprotectBuffer failed (Code: %d)",
                                 error),
                       error, __LINE__);
    }
    out.Load(reinterpret_cast<char const*>(blob.data), blob.size);
    XFreeProtectedData(&blob);
}

}  // namespace

void CQZGCryptoSvcs::ProtectBuffer(CQZGDestructableBuffer const& data,
                                   CQZGDestructableBuffer const& entropy,
                                   CQZGDestructableBuffer& out, bool) {
    RunProtection(true, data, entropy, out);
}

void CQZGCryptoSvcs::UnprotectBuffer(CQZGDestructableBuffer const& data,
                                     CQZGDestructableBuffer const& entropy,
                                     CQZGDestructableBuffer& out, bool) {
    RunProtection(false, data, entropy, out);
}

// ------------------------------------------------------- encodings and hashes

long CQZGCryptoSvcs::HexEncode(void const* bytes, unsigned count, char* out, unsigned& size) {
    unsigned long const needed = 2ul * count + 1;
    if (size < needed) {
        size = static_cast<unsigned>(needed);
        QZReportError(kClassName, kSourceFile, __LINE__, "QZSGE011E", 1);
        return -1;
    }
    vqcrypto_encode_hex(bytes, out, count);
    out[2ul * count] = '\0';
    size = static_cast<unsigned>(needed);
    return 0;
}

long CQZGCryptoSvcs::HexDecode(char const* text, unsigned lengthPlusOne, void* out,
                               unsigned& size) {
    unsigned const count = lengthPlusOne > 0 ? (lengthPlusOne - 1) / 2 : 0;
    if (size < count) {
        size = count;
        QZReportError(kClassName, kSourceFile, __LINE__, "QZSGE012E", 1);
        return -1;
    }
    // A character that is no hex digit would decode to a made-up byte.
    if (!vqcrypto_is_hex_text(text, 2ul * count)) {
        QZReportError(kClassName, kSourceFile, __LINE__, "QZSGE012E", 2);
        return -1;
    }
    vqcrypto_decode_hex(text, out, count);
    size = count;
    return 0;
}

int CQZGCryptoSvcs::Base64Encode(void const* bytes, int count, char* out, int size) {
    int const rc = vqcrypto_base64_encode(bytes, count, out, size);
    if (out == nullptr)
        return rc;
    return rc > 0 ? rc : -1;
}

int CQZGCryptoSvcs::Base64Decode(char const* text, int length, void* out, int size) {
    int const rc = vqcrypto_base64_decode(text, length, out, size);
    if (out == nullptr)
        return rc;
    return rc > 0 ? rc : -1;
}

namespace {

long HashBytes(void const* bytes, unsigned count, CQZGBuffer& out, unsigned& length,
               int hashAlgorithm) {
    unsigned char digest[64];
    VQCRYPTO_STATUS const rc = vqcrypto_hash_message(hashAlgorithm, count, count > 0 ? bytes : "",
                                                     sizeof digest, &length, digest);
    if (rc == VQCRYPTO_OK)
        out.Set(reinterpret_cast<char const*>(digest), length);
    return rc;
}

}  // namespace

long CQZGCryptoSvcs::HashMessage(MuscleString const& text, CQZGBuffer& out, unsigned& length,
                                 int hashAlgorithm) {
    return HashBytes(text.Cstr(), text.Length(), out, length, hashAlgorithm);
}

long CQZGCryptoSvcs::HashMessage(CQZGBuffer const& bytes, CQZGBuffer& out, unsigned& length,
                                 int hashAlgorithm) {
    return HashBytes(bytes.Data(), static_cast<unsigned>(bytes.Size()), out, length, hashAlgorithm);
}

long CQZGCryptoSvcs::Base64Encode(SQZGBase64EncodeParms const& parms,
                                  SQZGBase64EncodeResult& result) {
    char const* bytes = parms.Data.GetSize() > 0 ? static_cast<char*>(parms.Data) : "";
    int const count = static_cast<int>(parms.Data.GetSize());
    int const size = Base64Encode(bytes, count, nullptr, 0);
    if (size <= 0)
        return -1;
    std::unique_ptr<char[]> text(new char[static_cast<size_t>(size)]);
    int const written = Base64Encode(bytes, count, text.get(), size);
    if (written < 0 && count > 0)
        return -1;
    text[written > 0 ? written : 0] = '\0';
    result.Base64EncodedData = text.get();
    return 0;
}

long CQZGCryptoSvcs::Base64Decode(SQZGBase64DecodeParms const& parms,
                                  SQZGBase64DecodeResult& result) {
    destructablestring const& text = parms.Base64EncodedData;
    int const length = static_cast<int>(text.Length());
    int const size = Base64Decode(text.Cstr(), length, nullptr, 0);
    if (size <= 0)
        return -1;
    CQZGDestructableBuffer bytes(static_cast<unsigned long>(size));
    int const written = Base64Decode(text.Cstr(), length, static_cast<char*>(bytes), size);
    if (written < 0)
        return -1;
    result.DecodedBuffer.Load(static_cast<char*>(bytes), static_cast<unsigned long>(written));
    return 0;
}

int CQZGCryptoSvcs::FormatMessage(char* buffer, unsigned size, char const* format, ...) {
    if (buffer == nullptr || size == 0)
        return 0;
    va_list args;
    va_start(args, format);
    int const n = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    buffer[size - 1] = '\0';
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    return n < static_cast<int>(size) ? n : static_cast<int>(size) - 1;
}
