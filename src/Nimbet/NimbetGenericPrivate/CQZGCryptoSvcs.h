#pragma once
// CQZGCryptoSvcs: the process-wide facade over the cryptography library.
//
// It starts the library once (in FIPS mode unless SetFIPSMode(false) came
// first), registers its algorithms, fixes the preferred algorithm of each
// class (AES-256, the OpenSSL generator, SHA-1, RSA-2048) and keeps one random
// generator for the process. On top of it: random bytes, symmetric keys and
// their encoded form, encryption under the built-in constant key or under key
// material derived from verification attributes, CBC under a caller's key,
// hex, Base64 and hashes, password generation, and the credential-file
// services.
//
// Key material: an array of SQZGKeyMaterialElement and a count; the library
// concatenates the texts in array order (no separator) and derives the key
// from them. A count of 0 (or a null array) selects the built-in constant
// key. Stored credential files rely on this derivation: it never changes.
//
// Ownership: arrays of elements and attribute records handed out belong to
// the caller, who releases them with ReleaseKeyMaterial /
// ReleaseAttributeRecords (both wipe them), or holds them in CQZGKeyMaterial.
//
// Threads: GetInstance and ReleaseInstance take no lock (start-up and
// termination); every other operation may run on any thread at once.
//
// Failure: operations return 0, the library's non-zero code, or the negative
// number of the message they set on the calling thread's error stack (QZSGE,
// QZSGP, QZSGS). Outputs must not be used after a non-zero result. Start-up,
// the FIPS switch and the OS data protection throw CQZGExceptionAssertion
// (product "Nimb"); OS data protection does not exist on Linux, so
// ProtectBuffer and UnprotectBuffer always throw.

#include <cstdint>
#include <memory>

#include "Cryptolib/vqcrypto_constkey.h"

class CQZGBuffer;
class CQZGDestructableBuffer;
class MuscleString;
class destructablestring;
struct SQZGBase64DecodeParms;
struct SQZGBase64DecodeResult;
struct SQZGBase64EncodeParms;
struct SQZGBase64EncodeResult;
struct SQZGCBCDecryptBySymmetricKeyParms;
struct SQZGCBCDecryptBySymmetricKeyResult;
struct SQZGCBCEncryptBySymmetricKeyParms;
struct SQZGCBCEncryptBySymmetricKeyResult;
struct SQZGCertificateInfo;
struct SQZGConstKeyDecryptExParms;
struct SQZGConstKeyDecryptExResult;
struct SQZGConstKeyEncryptExParms;
struct SQZGConstKeyEncryptExResult;
struct SQZGCredFileData;
struct SQZGCredFileInfo;
struct SQZGGetCertificateInfoParms;
struct SQZGGetCredFileInfoParms;
struct SQZGMintcardParms;
struct SQZGPasswordPolicy;
struct SQZGTestCredFileParms;
struct QZGKeptSeals;
struct vqcrypto_rng_handle;
struct vqcrypto_sym_key;

// One key-material element: a text of at most kMaxAttributeText bytes (and
// its NUL) and an integer that stays 0; 2,056 bytes, the library's slot.
struct SQZGKeyMaterialElement {
    char text[2052];
    int32_t value;
};
static_assert(sizeof(SQZGKeyMaterialElement) == VQCRYPTO_KEY_TEXT_SLOT,
              "an element is one key-material slot of the library");

// One verification attribute while its value is found: the flag bit, the
// value text and an integer that stays 0; 2,060 bytes.
struct SQZGAttributeRecord {
    int32_t bit;
    char text[2052];
    int32_t value;
};

// Holds an element array and its count and wipes and frees it when it goes.
class CQZGKeyMaterial {
public:
    CQZGKeyMaterial() = default;
    ~CQZGKeyMaterial() { Release(); }
    CQZGKeyMaterial(CQZGKeyMaterial const&) = delete;
    CQZGKeyMaterial& operator=(CQZGKeyMaterial const&) = delete;
    void Release();
    SQZGKeyMaterialElement*& Elements() { return m_pElements; }
    int& Count() { return m_nCount; }

private:
    SQZGKeyMaterialElement* m_pElements = nullptr;
    int m_nCount = 0;
};

class CQZGCryptoSvcs {
public:
    // Verification flag bits (the attributes of the key material).
    enum : long {
        kClientApp = 1,
        kAppPath = 2,
        kClientIP = 4,
        kOSUser = 8,
        kAdditionalInformation = 16,
        kClientHostname = 32,
    };
    // The longest attribute value: it must fit an element's 2,048-byte text
    // with its terminator.
    static constexpr unsigned kMaxAttributeText = 2047;
    // Size of the library error texts gathered into the messages.
    static constexpr int kErrorTextSize = 257;

    // ---- life cycle --------------------------------------------------------
    // The singleton, started on first use; null when the key size of
    // AES-256 is not 32 bytes (the next call tries again). A failed start
    // throws and leaves no instance.
    static CQZGCryptoSvcs* GetInstance();
    // Ends the services: their random generator, and the library when the
    // services started it; a library the process had started before them is
    // given back as it was (registration and preferred algorithms), with its
    // algorithms. Logs the end in any case.
    static void ReleaseInstance();
    // Switches the running library (throws on failure, the mode unchanged)
    // or records the mode for the next start.
    static void SetFIPSMode(bool mode);
    // OpenSSL's current FIPS state.
    static bool IsFIPSMode();
    static void SetFIPSModeFromEnvironment(bool fromEnvironment);
    static vqcrypto_rng_handle* GetRandGen();

    virtual ~CQZGCryptoSvcs();
    CQZGCryptoSvcs(CQZGCryptoSvcs const&) = delete;
    CQZGCryptoSvcs& operator=(CQZGCryptoSvcs const&) = delete;

    int GetPreferredSymAlg() const;
    int GetPreferredHashAlg() const;
    // Key size in bytes, or -1 for an unknown algorithm.
    int GetSymKeySize(int algorithm) const;

    // ---- random data and symmetric keys -------------------------------------
    long GetRandomBytes(void* destination, unsigned count);
    long CreateRandomSymKey(unsigned length, vqcrypto_sym_key*& key, int algorithm);
    // A key of the algorithm's size derived from the whole text (`length`,
    // the key length the caller expects, is the algorithm's anyway).
    long CreateSymKeyFromString(unsigned length, MuscleString const& text, vqcrypto_sym_key*& key,
                                int algorithm, int hashAlgorithm);
    long SymGetEncodeBufferSize(vqcrypto_sym_key* key, unsigned& size);
    long SymEncodeKey(vqcrypto_sym_key* key, unsigned length, char* buffer);
    long SymDecodeKey(unsigned length, void const* encoded, vqcrypto_sym_key*& key);
    long SymDestroyKey(vqcrypto_sym_key*& key);
    // ECB without padding, output of the input's length (QZSGE005E/006E).
    long SymEncryptBuffer(vqcrypto_sym_key* key, int algorithm, int hashAlgorithm,
                          CQZGDestructableBuffer const& plain, CQZGBuffer& out);
    long SymDecryptBuffer(vqcrypto_sym_key* key, int algorithm, int hashAlgorithm,
                          CQZGBuffer const& encrypted, CQZGDestructableBuffer& out);

    // ---- encryption of buffers (hex texts) -----------------------------------
    // Under the built-in constant key; the output is the NUL-terminated hex
    // text (its size counts the NUL). No message is set.
    long ConstEncryptBuffer(void const* data, unsigned length, CQZGDestructableBuffer& out);
    long ConstEncryptBuffer(void const* data, unsigned length, int algorithm,
                            CQZGDestructableBuffer& out);
    // The plain bytes and a NUL after them (the size counts the NUL).
    long ConstDecryptBuffer(char const* hex, unsigned length, CQZGDestructableBuffer& out);
    // The same with the older 3DES algorithm (3).
    long ConstDecryptLegacy(char const* hex, unsigned length, CQZGDestructableBuffer& out);
    // Under key material, with the preferred algorithm.
    long EncryptBuffer(void const* data, unsigned length, SQZGKeyMaterialElement const* elements,
                       int count, CQZGDestructableBuffer& out);
    long DecryptBuffer(char const* hex, unsigned length, SQZGKeyMaterialElement const* elements,
                       int count, CQZGDestructableBuffer& out, bool terminate);
    // QZSGE008E / QZSGE007E on failure; either leaves `out` empty then, what
    // it held wiped. A decryption writes the text into `out` itself (with a
    // NUL after it where `terminate`), sized to it.
    long EncryptWithKeyMaterial(void const* data, unsigned length, int algorithm,
                                SQZGKeyMaterialElement const* elements, int count,
                                CQZGDestructableBuffer& out);
    long DecryptWithKeyMaterial(char const* hex, unsigned length, int algorithm,
                                SQZGKeyMaterialElement const* elements, int count,
                                CQZGDestructableBuffer& out, bool terminate);
    // The structure forms: one key-material element from the parms (count 0:
    // the constant key; algorithm 0: the preferred one); a count above 1 is
    // refused (QZSGE008E / QZSGE007E).
    long ConstKeyEncryptEx(SQZGConstKeyEncryptExParms const& parms,
                           SQZGConstKeyEncryptExResult& result);
    long ConstKeyDecryptEx(SQZGConstKeyDecryptExParms const& parms,
                           SQZGConstKeyDecryptExResult& result);
    long CBCEncryptBySymmetricKey(SQZGCBCEncryptBySymmetricKeyParms const& parms,
                                  SQZGCBCEncryptBySymmetricKeyResult& result);
    long CBCDecryptBySymmetricKey(SQZGCBCDecryptBySymmetricKeyParms const& parms,
                                  SQZGCBCDecryptBySymmetricKeyResult& result);
    // CBC output as upper-case hex text; the input text must be hex digits
    // only. 0 or -1.
    long EncryptBySymmetricKeyToHex(CQZGBuffer const& data, CQZGBuffer const& key, int algorithm,
                                    MuscleString& out);
    long DecryptBySymmetricKeyFromHex(MuscleString const& hex, CQZGBuffer const& key, int algorithm,
                                      CQZGBuffer& out);
    // Raw key material from elements (QZSGE009E); the caller frees it with
    // OPENSSL_clear_free(material, length).
    long DeriveKeyMaterial(SQZGKeyMaterialElement const* elements, int count, unsigned& length,
                           void*& material);
    // OS data protection: none on Linux; both always throw
    // "ProtectBuffer failed (Code: %d)" / "UnprotectBuffer failed (Code: %d)".
    void ProtectBuffer(CQZGDestructableBuffer const& data, CQZGDestructableBuffer const& entropy,
                       CQZGDestructableBuffer& out, bool machineScope);
    void UnprotectBuffer(CQZGDestructableBuffer const& data, CQZGDestructableBuffer const& entropy,
                         CQZGDestructableBuffer& out, bool machineScope);

    // ---- encodings and hashes -------------------------------------------------
    // Needs 2 x count + 1 bytes (size in/out); 0 or -1 (QZSGE011E).
    long HexEncode(void const* bytes, unsigned count, char* out, unsigned& size);
    // `lengthPlusOne` is the text length plus one; bytes = length / 2 (an odd
    // last digit is ignored); 0 or -1 (QZSGE012E with 1 for a short output,
    // 2 for a character that is no hex digit).
    long HexDecode(char const* text, unsigned lengthPlusOne, void* out, unsigned& size);
    // With a null output the size needed; else the length written, or -1.
    int Base64Encode(void const* bytes, int count, char* out, int size);
    int Base64Decode(char const* text, int length, void* out, int size);
    // 0, or -1.
    long Base64Encode(SQZGBase64EncodeParms const& parms, SQZGBase64EncodeResult& result);
    long Base64Decode(SQZGBase64DecodeParms const& parms, SQZGBase64DecodeResult& result);
    long HashMessage(MuscleString const& text, CQZGBuffer& out, unsigned& length,
                     int hashAlgorithm);
    long HashMessage(CQZGBuffer const& bytes, CQZGBuffer& out, unsigned& length, int hashAlgorithm);
    // printf into the buffer, at most size - 1 bytes, always terminated;
    // returns the length written.
    static int FormatMessage(char* buffer, unsigned size, char const* format, ...)
        __attribute__((format(printf, 3, 4)));

    // ---- verification attributes and key material -----------------------------
    // The element array of the set flag bits, in the order 1, 2, 4, 32, 8, 16.
    // Null texts count as empty; an empty optional value takes this machine's
    // value. 0, or -1 with QZSGE013E (the out array is then null).
    long GenerateKeyMaterialFromAttributes(long flag, char const* clientApp, char const* appPath,
                                           char const* clientIP, char const* clientHostname,
                                           char const* osUser, char const* additionalInformation,
                                           SQZGKeyMaterialElement*& elements, int& count);
    long GetLocalAttributeValues(long flag, SQZGAttributeRecord* given, int givenCount,
                                 SQZGAttributeRecord*& records, int& count);
    static char const* FindAttributeValue(int bit, SQZGAttributeRecord const* records, int count);
    // Base64 of the SHA-1 of the name; 0 or -1 with the error text.
    long GetApplicationID(char const* name, unsigned outSize, char* out, unsigned errorSize,
                          char* errorText);
    long GetCurrentExecutablePath(char* buffer, unsigned size);
    long GetCurrentOSUser(char* buffer, unsigned size);
    static void ReleaseKeyMaterial(SQZGKeyMaterialElement*& elements, int count);
    static void ReleaseAttributeRecords(SQZGAttributeRecord*& records, int count);

    // ---- passwords --------------------------------------------------------------
    // A password by the policy: 0, or the number of QZSGP001E (length not in
    // 1..170) or QZSGP007E-011E (the generator's refusals). The output is
    // unchanged on failure.
    long GeneratePassword(SQZGPasswordPolicy const& policy, destructablestring& out);
    // 39 random bytes and a NUL, without 0x00, 0x1F or 0xFD: 0; 3 when the
    // buffer is below 40 bytes; 1 when the generator fails; 2 after ten
    // refused draws.
    long GenerateRandomBytePassword(char* out, unsigned size);

    // ---- credential-file services ----------------------------------------------------
    // Creates the file the request describes (by its CredFileType): the
    // creator's result, -1 for PKI files (no message), -1 with QZSGS025E for
    // an unknown type.
    long Mintcard(SQZGMintcardParms const& parms, SQZGCredFileData& data);
    // The subject, and the principal name among the alternative names, of a
    // Base64 DER certificate: 0, or the failing step's code (QZSGS026E,
    // QZSGS027E, QZSGS037E).
    long GetCertificateInfo(SQZGGetCertificateInfoParms const& parms, SQZGCertificateInfo& info);
    // The kind, version, user, settings and flag of a credential file, read
    // as the file's own kind records it; a legacy file is described, not
    // converted (it is refused). 0, or 255 (QZSGS028E, QZSGS029E).
    long GetCredFileInfo(SQZGGetCredFileInfoParms const& parms, SQZGCredFileInfo& info);
    // Locks the file and deciphers its password as the daemon would here for
    // the client application and OS user: 0, or a non-zero code (QZSGS031E
    // for a file without a password logon).
    long TestCredFile(SQZGTestCredFileParms const& parms);

    // ---- key-file logon -----------------------------------------------------------
    // Reads the key file and draws the 80-byte session key; the NT
    // authentication ticket does not exist on Linux, so the result is always
    // QZSGS032E, QZSGS033E or QZSGS034E.
    long GenerateInitialSessionKey(char const* keyFilePath, char const* text, unsigned timeoutMs,
                                   CQZGDestructableBuffer& sessionKey, CQZGBuffer& ticket);

private:
    CQZGCryptoSvcs();
    // CBC under the caller's key (its first key-size bytes), the chaining
    // value first in the encrypted form; 0 or -1 (also for a key shorter
    // than the algorithm's).
    long CBCRun(bool encrypt, void const* data, unsigned long size, void const* key,
                unsigned long keySize, int algorithm, CQZGDestructableBuffer& out);

    // The seals opened under key material, kept for the next operation
    // under the same material (opening one derives its key again: the cost
    // of each password read from the cache). Destroyed, wiping their keys,
    // before the library ends.
    std::unique_ptr<QZGKeptSeals> m_pKeptSeals;

    static CQZGCryptoSvcs* m_Instance;
    static bool m_bFipsMode;
    static vqcrypto_rng_handle* g_hRandGen;
};
