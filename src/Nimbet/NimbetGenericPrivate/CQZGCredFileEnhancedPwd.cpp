/*
 * Gives password files a cryptographic step based on the operating system's data protection by
 * overriding SecretEncipher and SecretDecipher. On writing, SecretEncipher derives key material
 * from the verification attributes and ProtectValue uses it as entropy, then stores the blob as
 * hex; on reading, the path ends in UnprotectValue, which reports a failure. The machine and user
 * classes differ only in the kind they set, which ProtectValue reads to choose the protection
 * scope.
 */
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileEnhancedPwd.h"

#include <openssl/crypto.h>

#include <cstring>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGDestructableBuffer.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGExceptionAssertion.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGParmsStream.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"
#include "Nimbet/NimbetGenericPrivate/EQZGEnumMap.h"
#include "Nimbet/NimbetGenericPrivate/QZPrivateReport.h"

namespace {

char const* const kSourceFile = "Nimbet/NimbetGenericPrivate/CQZGCredFileEnhancedPwd";
char const* const kClassName = "CQZGCredFileEnhancedPwd";

}  // namespace

// Built once, on first use, and shared by the objects of both kinds, so it must not be changed or
// deleted through one of them.
CQZGParmsDescriptor* CQZGCredFileEnhancedPwd::GetPasswordDescriptor() {
    static CQZGParmsDescriptor* const descriptor = BuildPasswordDescriptor();
    return descriptor;
}

CQZGCredFileEnhancedPwd::CQZGCredFileEnhancedPwd(CQZGParmsStream* stream, bool tolerant)
    : CQZGCredFilePassword(stream) {
    // The descriptor has to be attached before LoadAndValidate, which checks the stream against
    // it. The stream is dereferenced here, so it must not be null, although the root class accepts
    // that.
    m_pParmsStream->SetDescriptor(GetPasswordDescriptor());
    LoadAndValidate(tolerant);
}

CQZGCredFileEnhancedPwd::~CQZGCredFileEnhancedPwd() = default;

CQZGCredFileEnhancedPwdMachine::CQZGCredFileEnhancedPwdMachine(CQZGParmsStream* stream,
                                                               bool tolerant)
    : CQZGCredFileEnhancedPwd(stream, tolerant) {
    // Set only after the base has loaded and checked the file, so code run by the base
    // constructors does not see this value yet.
    m_eCredFileType = EQZGCredFileTypes::eEnhancedPasswordMachine;
}

CQZGCredFileEnhancedPwdUser::CQZGCredFileEnhancedPwdUser(CQZGParmsStream* stream, bool tolerant)
    : CQZGCredFileEnhancedPwd(stream, tolerant) {
    m_eCredFileType = EQZGCredFileTypes::eEnhancedPasswordUser;
}

long CQZGCredFileEnhancedPwd::GetPassword(CQZGI18NDestructibleString& out) {
    return GetPasswordValue(out, false);
}

long CQZGCredFileEnhancedPwd::GetNewPassword(CQZGI18NDestructibleString& out) {
    return GetPasswordValue(out, true);
}

long CQZGCredFileEnhancedPwd::SetPassword(CQZGI18NDestructibleString const& value) {
    return SetPasswordValue(value, false);
}

long CQZGCredFileEnhancedPwd::SetNewPassword(CQZGI18NDestructibleString const& value) {
    // An empty new password means that none is pending, so it goes to ClearNewPassword and is not
    // protected as an empty text. SetPassword has no such branch.
    if (value.IsEmpty())
        return ClearNewPassword();
    return SetPasswordValue(value, true);
}

long CQZGCredFileEnhancedPwd::SetPasswordValue(CQZGI18NDestructibleString const& value, bool next) {
    return WritePasswordValue(value, next);
}

long CQZGCredFileEnhancedPwd::GetPasswordValue(CQZGI18NDestructibleString& out, bool next) {
    return ReadPasswordValue(out, next);
}

// The returned function keeps a reference to `stored` and a pointer to this object, so it must run
// while both are alive. The key material it is handed goes unused.
CQZGCredFile::Decipher CQZGCredFileEnhancedPwd::SecretDecipher(destructablestring const& stored) {
    return [this, &stored](SQZGKeyMaterialElement const*, int, CQZGDestructableBuffer& plain) {
        return UnprotectValue(stored, plain);
    };
}

long CQZGCredFileEnhancedPwd::SecretEncipher(CQZGI18NDestructibleString const& value,
                                             CQZGDestructableBuffer& stored) {
    CQZGKeyMaterial material;
    if (long const failed = GenerateKeyMaterial(material.Elements(), material.Count()))
        return QZReportError(kClassName, kSourceFile, __LINE__, "QZSCF006E",
                             "Failed to set password", static_cast<int>(failed), QZLastErrorText());
    // An empty password is passed as "", so that the strlen in ProtectValue gets a string whatever
    // GetUTF8 would give for an empty value.
    long const rc = ProtectValue(value.IsEmpty() ? "" : value.GetUTF8(), stored,
                                 material.Elements(), material.Count());
    if (rc != 0)
        return QZReportError(kClassName, kSourceFile, __LINE__, "QZSCF005E", static_cast<int>(rc),
                             QZLastErrorText());
    return 0;
}

// `out` is resized only after the protection has succeeded, so a failure before that point leaves
// its content alone.
long CQZGCredFileEnhancedPwd::ProtectValue(char const* text, CQZGDestructableBuffer& out,
                                           SQZGKeyMaterialElement const* elements, int count) {
    CQZGCryptoSvcs* services = CQZGCryptoSvcs::GetInstance();
    unsigned length = 0;
    void* material = nullptr;
    if (long const rc = services->DeriveKeyMaterial(elements, count, length, material))
        return rc;
    // `entropy` takes the derived bytes first; only then may the raw block be wiped and freed.
    CQZGDestructableBuffer entropy(static_cast<char const*>(material), length);
    OPENSSL_clear_free(material, length);
    // The text with its NUL is what is protected.
    CQZGDestructableBuffer data(text, std::strlen(text) + 1);
    CQZGDestructableBuffer blob;
    try {
        services->ProtectBuffer(data, entropy, blob,
                                m_eCredFileType == EQZGCredFileTypes::eEnhancedPasswordMachine);
    } catch (CQZGExceptionAssertion const& e) {
        // A thrown code of 0 would look like success to SecretEncipher, so it becomes -1.
        return e.GetCode() != 0 ? e.GetCode() : -1;
    }
    // Two hex digits for each byte and the NUL: a blob of 100 bytes needs 201 characters.
    unsigned size = static_cast<unsigned>(2 * blob.GetSize() + 1);
    out.ReallocSize(size, false);
    return services->HexEncode(static_cast<char*>(blob), static_cast<unsigned>(blob.GetSize()),
                               static_cast<char*>(out), size);
}

long CQZGCredFileEnhancedPwd::UnprotectValue(destructablestring const&,
                                             CQZGDestructableBuffer& out) {
    // Emptied first, so that no earlier plain text is left in the buffer next to the error.
    out.Clear();
    std::string const where = std::string("Credential file [") + GetFileName().Cstr() +
                              "] cannot be used under this platform";
    return QZReportError(kClassName, kSourceFile, __LINE__, "QZSCF004E", where.c_str(), -1);
}
