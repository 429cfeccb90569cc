#pragma once
// Request and result structures of the crypto services' local utilities
// (Base64, encryption under key material or the library's constant key, CBC
// under a raw key, a signed-file verification). None is sent to the Vault: the
// service reads the request's fields and fills the result in the calling
// process, and the caller judges success by the service's return value.
//
// Requests: input structures (own an unused parameter text holder, one cache
// entry, CheckValid always 0, no dump). Results: dumps, no holder.
// Plain-text data, keys, key material and decrypted bytes are held in wiped
// types (overwritten when cleared, assigned over or destroyed); cipher text
// and Base64 of non-secret data are plain. One thread at a time.

#include <cstdint>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"
#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"

// One key material. The const-key services pass at most the first 2,046
// characters of its text, with the number, to the cryptography library.
struct SQZGLpKeyMaterial : SQZGStruct<SQZGLpKeyMaterial, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGLpKeyMaterial)
    static constexpr auto Fields() {
        using S = SQZGLpKeyMaterial;
        return SQZGRows(SQZGField("KeyMaterialText", &S::KeyMaterialText, "DestructableString"),
                        SQZGField("Number", &S::Number, "unsigned int"));
    }
    destructablestring KeyMaterialText;
    std::uint32_t Number = 0;
};

// KeyMaterialCount 0: the library's constant key; 1: the key from KeyMaterial.
// AlgorithmID 0: the library's preferred symmetric algorithm.
struct SQZGConstKeyEncryptExParms : SQZGStruct<SQZGConstKeyEncryptExParms, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGConstKeyEncryptExParms)
    static constexpr auto Fields() {
        using S = SQZGConstKeyEncryptExParms;
        return SQZGRows(SQZGField("Data", &S::Data, "DestructableBuffer"),
                        SQZGField("KeyMaterial", &S::KeyMaterial, ""),
                        SQZGField("KeyMaterialCount", &S::KeyMaterialCount, "unsigned int"),
                        SQZGField("AlgorithmID", &S::AlgorithmID, "unsigned int"));
    }
    CQZGDestructableBuffer Data;
    SQZGLpKeyMaterial KeyMaterial;
    std::uint32_t KeyMaterialCount = 0;
    std::uint32_t AlgorithmID = 0;
};

struct SQZGConstKeyDecryptExParms : SQZGStruct<SQZGConstKeyDecryptExParms, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGConstKeyDecryptExParms)
    static constexpr auto Fields() {
        using S = SQZGConstKeyDecryptExParms;
        return SQZGRows(SQZGField("EncryptedData", &S::EncryptedData, "String"),
                        SQZGField("KeyMaterial", &S::KeyMaterial, ""),
                        SQZGField("KeyMaterialCount", &S::KeyMaterialCount, "unsigned int"),
                        SQZGField("AlgorithmID", &S::AlgorithmID, "unsigned int"));
    }
    MuscleString EncryptedData;  // the hexadecimal text of ConstKeyEncryptEx
    SQZGLpKeyMaterial KeyMaterial;
    std::uint32_t KeyMaterialCount = 0;
    std::uint32_t AlgorithmID = 0;
};

struct SQZGBase64EncodeParms : SQZGStruct<SQZGBase64EncodeParms, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGBase64EncodeParms)
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("Data", &SQZGBase64EncodeParms::Data, "DestructableBuffer"));
    }
    CQZGDestructableBuffer Data;
};

struct SQZGBase64DecodeParms : SQZGStruct<SQZGBase64DecodeParms, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGBase64DecodeParms)
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("Base64EncodedData", &SQZGBase64DecodeParms::Base64EncodedData,
                                  "DestructableString"));
    }
    destructablestring Base64EncodedData;
};

// AlgorithmID 1 AES-128, 2 AES-256, 3 3DES-112; 0 names no algorithm. Only the
// algorithm's key length of leading bytes of Key is used.
struct SQZGCBCEncryptBySymmetricKeyParms
    : SQZGStruct<SQZGCBCEncryptBySymmetricKeyParms, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGCBCEncryptBySymmetricKeyParms)
    static constexpr auto Fields() {
        using S = SQZGCBCEncryptBySymmetricKeyParms;
        return SQZGRows(SQZGField("Data", &S::Data, "DestructableBuffer"),
                        SQZGField("Key", &S::Key, "DestructableBuffer"),
                        SQZGField("AlgorithmID", &S::AlgorithmID, "unsigned int"));
    }
    CQZGDestructableBuffer Data;
    CQZGDestructableBuffer Key;
    std::uint32_t AlgorithmID = 0;
};

struct SQZGCBCDecryptBySymmetricKeyParms
    : SQZGStruct<SQZGCBCDecryptBySymmetricKeyParms, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGCBCDecryptBySymmetricKeyParms)
    static constexpr auto Fields() {
        using S = SQZGCBCDecryptBySymmetricKeyParms;
        return SQZGRows(SQZGField("EncryptedData", &S::EncryptedData, "Buffer"),
                        SQZGField("Key", &S::Key, "DestructableBuffer"),
                        SQZGField("AlgorithmID", &S::AlgorithmID, "unsigned int"));
    }
    CQZGBuffer EncryptedData;
    CQZGDestructableBuffer Key;
    std::uint32_t AlgorithmID = 0;
};

// No service of the system reads it.
struct SQZGVerifySignedFileParms : SQZGStruct<SQZGVerifySignedFileParms, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGVerifySignedFileParms)
    static constexpr auto Fields() {
        using S = SQZGVerifySignedFileParms;
        return SQZGRows(SQZGField("FirstFileName", &S::FirstFileName, "FSFileName"),
                        SQZGField("SecondFileName", &S::SecondFileName, "FSFileName"),
                        SQZGField("Number", &S::Number, "unsigned int"));
    }
    CQZGUnixFSFileName FirstFileName;
    CQZGUnixFSFileName SecondFileName;
    std::uint32_t Number = 0;
};

// ---- Results ------------------------------------------------------------------

// No service of the system fills it.
struct SQZGFileSignatureVerificationData
    : SQZGStruct<SQZGFileSignatureVerificationData, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGFileSignatureVerificationData)
    static constexpr char kDumpName[] = "FileSignatureVerificationData";
    static constexpr auto Fields() {
        using S = SQZGFileSignatureVerificationData;
        return SQZGRows(SQZGField("SignerName", &S::SignerName, "String"),
                        SQZGField("SignatureTime", &S::SignatureTime, "int64"));
    }
    MuscleString SignerName;
    std::int64_t SignatureTime = 0;
};

// Empty when the encryption failed.
struct SQZGConstKeyEncryptExResult : SQZGStruct<SQZGConstKeyEncryptExResult, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGConstKeyEncryptExResult)
    static constexpr char kDumpName[] = "ConstKeyEncryptExResult";
    static constexpr auto Fields() {
        return SQZGRows(
            SQZGField("EncryptedData", &SQZGConstKeyEncryptExResult::EncryptedData, "String"));
    }
    MuscleString EncryptedData;  // hexadecimal text
};

// Empty when the decryption failed.
struct SQZGConstKeyDecryptExResult : SQZGStruct<SQZGConstKeyDecryptExResult, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGConstKeyDecryptExResult)
    static constexpr char kDumpName[] = "ConstKeyDecryptExResult";
    static constexpr auto Fields() {
        return SQZGRows(
            SQZGField("DecryptedData", &SQZGConstKeyDecryptExResult::DecryptedData, "Buffer"));
    }
    CQZGDestructableBuffer DecryptedData;
};

// The CBC output (the initialisation vector first).
struct SQZGCBCEncryptBySymmetricKeyResult
    : SQZGStruct<SQZGCBCEncryptBySymmetricKeyResult, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGCBCEncryptBySymmetricKeyResult)
    static constexpr char kDumpName[] = "CBCEncryptBySymmetricKeyResult";
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("EncryptedData",
                                  &SQZGCBCEncryptBySymmetricKeyResult::EncryptedData, "Buffer"));
    }
    CQZGBuffer EncryptedData;
};

struct SQZGCBCDecryptBySymmetricKeyResult
    : SQZGStruct<SQZGCBCDecryptBySymmetricKeyResult, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGCBCDecryptBySymmetricKeyResult)
    static constexpr char kDumpName[] = "CBCDecryptBySymmetricKeyResult";
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("DecryptedData",
                                  &SQZGCBCDecryptBySymmetricKeyResult::DecryptedData, "Buffer"));
    }
    CQZGDestructableBuffer DecryptedData;
};

struct SQZGBase64EncodeResult : SQZGStruct<SQZGBase64EncodeResult, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGBase64EncodeResult)
    static constexpr char kDumpName[] = "Base64EncodeResult";
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("Base64EncodedData", &SQZGBase64EncodeResult::Base64EncodedData,
                                  "DestructableString"));
    }
    destructablestring Base64EncodedData;
};

// One zero byte follows the data for each "=" of the text.
struct SQZGBase64DecodeResult : SQZGStruct<SQZGBase64DecodeResult, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGBase64DecodeResult)
    static constexpr char kDumpName[] = "Base64DecodeResult";
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("DecodedBuffer", &SQZGBase64DecodeResult::DecodedBuffer,
                                  "DestructableBuffer"));
    }
    CQZGDestructableBuffer DecodedBuffer;
};

// The result of a service that answers through its return value only.
struct SQZGGenericResult : SQZGStruct<SQZGGenericResult, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGGenericResult)
    static constexpr char kDumpName[] = "GenericResult";
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("dummy", &SQZGGenericResult::dummy, "int"));
    }
    std::int32_t dummy = 0;
};

// Made once, in the area's source: every unit that uses a structure would
// otherwise make the pattern's members again for it.
extern template class SQZGStruct<SQZGLpKeyMaterial, SQZGInputKind>;
extern template class SQZGStruct<SQZGConstKeyEncryptExParms, SQZGInputKind>;
extern template class SQZGStruct<SQZGConstKeyDecryptExParms, SQZGInputKind>;
extern template class SQZGStruct<SQZGBase64EncodeParms, SQZGInputKind>;
extern template class SQZGStruct<SQZGBase64DecodeParms, SQZGInputKind>;
extern template class SQZGStruct<SQZGCBCEncryptBySymmetricKeyParms, SQZGInputKind>;
extern template class SQZGStruct<SQZGCBCDecryptBySymmetricKeyParms, SQZGInputKind>;
extern template class SQZGStruct<SQZGVerifySignedFileParms, SQZGInputKind>;
extern template class SQZGStruct<SQZGFileSignatureVerificationData, SQZGResultKind>;
extern template class SQZGStruct<SQZGConstKeyEncryptExResult, SQZGResultKind>;
extern template class SQZGStruct<SQZGConstKeyDecryptExResult, SQZGResultKind>;
extern template class SQZGStruct<SQZGCBCEncryptBySymmetricKeyResult, SQZGResultKind>;
extern template class SQZGStruct<SQZGCBCDecryptBySymmetricKeyResult, SQZGResultKind>;
extern template class SQZGStruct<SQZGBase64EncodeResult, SQZGResultKind>;
extern template class SQZGStruct<SQZGBase64DecodeResult, SQZGResultKind>;
extern template class SQZGStruct<SQZGGenericResult, SQZGResultKind>;
