// The credential-file services of the crypto services: creating, describing
// and testing credential files, describing certificates, and the initial
// session key of the key-file logon.

#include <memory>

#include "Cryptolib/VQPKI/VQPKICert.h"
#include "Cryptolib/VQPKI/VQPKIName.h"
#include "Cryptolib/vqcrypto_asym.h"
#include "Cryptolib/vqcrypto_io.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGDestructableBuffer.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGFileLock.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileCreators.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFileFactory.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCredFilePassword.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"
#include "Nimbet/NimbetGenericPrivate/EQZGEnumMap.h"
#include "Nimbet/NimbetGenericPrivate/QZPrivateReport.h"
#include "Nimbet/NimbetStructs/SQZG_ag_CredFiles.h"
#include "Nimbet/NimbetStructs/SQZG_ag_Crypto.h"
#include "VQOSLib/xfilesunix.h"

namespace {

// Creates, describes and test-reads credential files, reads names out of certificates, and starts
// a key-file logon. The operations share no state with one another; each takes its request and
// hands back a result code. The two that open an existing credential file load it through
// CQZGCredFileFactory, own the loaded object and call LoadVerificationAttributes before asking it
// anything, but only TestCredFile holds the file's lock meanwhile. Most failures put a message on
// the thread's error stack at the step that failed.
char const* const kSourceFile = "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcsCredFile";
char const* const kClassName = "CQZGCryptoSvcs";
constexpr unsigned kSessionKeySize = 80;
constexpr unsigned long kTraceCategory = 8;
// GetCredFileInfo's results besides 0.
constexpr long kInfoFailed = 255;
// The file loaded and its name, kind, version and verifier flags are already in the result; only
// the password part was not filled. No message goes with this code, so a caller must tell it apart
// from kInfoFailed.
constexpr long kInfoNotPasswordFile = 254;
// The subject as the Vault reads it: reversed, short names, unknown fields
// dumped, UTF-8.
constexpr unsigned long kSubjectFlags =
    XN_FLAG_DUMP_UNKNOWN_FIELDS | XN_FLAG_DN_REV | XN_FLAG_SEP_COMMA_PLUS;

}  // namespace

// Only chooses the creator; checking the request and writing the file are left to it. `data` goes
// to the password creator alone, so for the other kinds it stays as the caller passed it.
long CQZGCryptoSvcs::Mintcard(SQZGMintcardParms const& parms, SQZGCredFileData& data) {
    switch (parms.CredFileType) {
        // The three password kinds share one creator, which gets the whole request and so can
        // still see which of them was asked for.
        case EQZGCredFileTypes::ePassword:
        case EQZGCredFileTypes::eEnhancedPasswordMachine:
        case EQZGCredFileTypes::eEnhancedPasswordUser:
            return CreatePasswordCredFile(parms, data);
        case EQZGCredFileTypes::ePKI:
            return CreatePKICredFile(parms);
        case EQZGCredFileTypes::eToken:
            return CreateTokenCredFile(parms);
        case EQZGCredFileTypes::eProxy:
            return CreateProxyCredFile(parms);
        default:
            QZReportError(kClassName, kSourceFile, __LINE__, "QZSGS025E", "CredFileType");
            return -1;
    }
}

// Works in three steps: Base64 text to DER bytes, DER bytes to a certificate, certificate to
// names. `info` is filled along the way, so a failure among the alternative names leaves SubjectDN
// already set.
long CQZGCryptoSvcs::GetCertificateInfo(SQZGGetCertificateInfoParms const& parms,
                                        SQZGCertificateInfo& info) {
    SQZGBase64DecodeParms decodeParms;
    decodeParms.Base64EncodedData = parms.Certificate;
    SQZGBase64DecodeResult decoded;
    if (long const rc = Base64Decode(decodeParms, decoded)) {
        QZReportError(kClassName, kSourceFile, __LINE__, "QZSGS026E", static_cast<int>(rc));
        return rc;
    }
    X509* certificate = nullptr;
    int const decodedRc = VQPKI_CertDecodeDER(
        reinterpret_cast<unsigned char const*>(static_cast<char*>(decoded.DecodedBuffer)),
        static_cast<long>(decoded.DecodedBuffer.GetSize()), &certificate);
    if (decodedRc != 1) {
        QZReportError(kClassName, kSourceFile, __LINE__, "QZSGS027E", decodedRc);
        return decodedRc;
    }
    // Frees the names and the certificate on each return below, so a new early return needs no
    // cleanup of its own. It is built only once decoding has succeeded; the name list is read
    // straight into its `names` member, which is how the destructor gets to know it.
    struct Release {
        X509* certificate;
        GENERAL_NAMES* names = nullptr;
        ~Release() {
            VQPKI_AltNamesFree(&names);
            VQPKI_CertFree(certificate);
        }
    } release{certificate};

    // A missing subject is no error: SubjectDN keeps what it held and the alternative names are
    // still read. The text belongs to this function and must be released with std::free.
    if (char* subject = VQPKI_CertGetSubject(certificate, kSubjectFlags)) {
        info.SubjectDN.SetCstr(subject);
        std::free(subject);
    }
    int count = 0;
    int rc = VQPKI_CertGetSubjectAltNames(certificate, &count, &release.names);
    if (rc != 1) {
        // The last number of QZSGS037E names the step: 1 for reading the list, 2 for an entry's
        // type, 3 for its principal name.
        QZReportError(kClassName, kSourceFile, __LINE__, "QZSGS037E", static_cast<long>(rc), 1L);
        return rc;
    }
    // The two flags are independent: a certificate with two DNS names and nothing else gives true
    // here and false for the principal name. PrincipalName is not cleared, so it is meaningful
    // only when its flag is true.
    info.bSubjAltNameExists = count > 0;
    info.bPrincipalNameExists = false;
    for (int i = 0; i < count; ++i) {
        GENERAL_NAME* name = nullptr;
        int kind = 0;
        rc = VQPKI_AltNameGetType(release.names, i, &name, &kind);
        if (rc != 1) {
            QZReportError(kClassName, kSourceFile, __LINE__, "QZSGS037E", static_cast<long>(rc),
                          2L);
            return rc;
        }
        // A user principal name is carried as an otherName entry, so DNS, mail and other kinds are
        // passed over without error.
        if (kind != VQPKI_ALT_OTHERNAME)
            continue;
        char principal[256] = {};
        int isPrincipal = 0;
        rc = VQPKI_AltNameGetUPN(name, principal, sizeof principal, &isPrincipal);
        if (rc != 1) {
            QZReportError(kClassName, kSourceFile, __LINE__, "QZSGS037E", static_cast<long>(rc),
                          3L);
            return rc;
        }
        // The loop goes on after a match, so with several principal names the last one in the
        // certificate is kept.
        if (isPrincipal != 0) {
            info.PrincipalName.SetCstr(principal);
            info.bPrincipalNameExists = true;
        }
    }
    return 0;
}

long CQZGCryptoSvcs::GetCredFileInfo(SQZGGetCredFileInfoParms const& parms,
                                     SQZGCredFileInfo& info) {
    // Old messages are dropped first, because the load failure below quotes the last error text
    // and must not pick up one from an earlier operation.
    g_ThreadError.GetRef().ClearError();
    CQZGUnixFSFileName const& path = parms.CredFileName;
    if (!XFileExists(path.Cstr())) {
        QZReportError(kClassName, kSourceFile, __LINE__, "QZSGS028E", path.Cstr());
        return kInfoFailed;
    }
    // The file is read as the kind it records; describing it never converts
    // or rewrites it.
    CQZGCredFileFactory factory;
    CQZGCredFile* loaded = nullptr;
    long const rc = factory.LoadCredFile(path, loaded, false, nullptr, false);
    // Ownership is taken before the result is looked at, so an object handed out along with an
    // error is deleted too.
    std::unique_ptr<CQZGCredFile> file(loaded);
    if (rc != 0 || !file) {
        QZReportError(kClassName, kSourceFile, __LINE__, "QZSGS029E", path.Cstr(),
                      QZLastErrorText());
        return kInfoFailed;
    }
    file->LoadVerificationAttributes();
    unsigned const kind = file->GetCredFileType();
    // Enhanced password files are refused before any field of `info` is written, so the caller's
    // structure is unchanged after QZSGS030E.
    if (kind == EQZGCredFileTypes::eEnhancedPasswordMachine ||
        kind == EQZGCredFileTypes::eEnhancedPasswordUser) {
        QZReportError(kClassName, kSourceFile, __LINE__, "QZSGS030E",
                      EQZGCredFileTypes::ToString(static_cast<int>(kind)));
        return kInfoFailed;
    }
    info.CredFileName = file->GetFileName();
    info.CredFileType = kind;
    info.CredFileVersion = static_cast<int32_t>(file->GetCredFileVersion());
    info.VerifiersResult.VerifiersFlags = file->GetVerificationsFlag();
    if (kind != EQZGCredFileTypes::ePassword)
        return kInfoNotPasswordFile;
    // The cast relies on the check just above: only kind ePassword gets here.
    auto& password = static_cast<CQZGCredFilePassword&>(*file);
    info.PasswordResult.Username = password.GetUserName();
    SQZGEnumMapRow const* external =
        EQZGExternalAuthenticationTypes::FromString(password.GetExternalAuthentication().Cstr());
    // A text the enumeration does not know is recorded as 0 and is not reported as an error.
    info.PasswordResult.ExternalAuth =
        external != nullptr ? static_cast<uint32_t>(external->value) : 0;
    info.PasswordResult.bDisableSyncPasswordToDR = password.GetDisableSyncPasswordToDR();
    return 0;
}

// The lock is taken before the file is read and kept until the password has been deciphered, so
// the whole test sees one state of the file. After the lock succeeds there is no early return;
// each outcome runs through the release at the end.
long CQZGCryptoSvcs::TestCredFile(SQZGTestCredFileParms const& parms) {
    CQZGUnixFSFileName const& path = parms.CredFileName;
    CQZGFileLock lock(path);
    if (long const rc = lock.LockForWrite())
        return rc;
    CQZGCredFileFactory factory;
    CQZGCredFile* loaded = nullptr;
    // The lock already held here is passed on to the factory, unlike in GetCredFileInfo, which
    // reads without one.
    long rc = factory.LoadCredFile(path, loaded, true, &lock);
    std::unique_ptr<CQZGCredFile> file(loaded);
    if (rc == 0) {
        CredFileVerificationAttributes attributes;
        attributes.ClientApp = parms.VerifiesParms.ClientApp;
        attributes.OSUser = parms.VerifiesParms.OSUser;
        file->SetVerificationAttributes(attributes);
        // The alternate set differs from the first only in the application name; the OS user stays
        // the same. Without an alternate name no second set is registered.
        if (parms.VerifiesParms.AlternateClientApp.Length() > 0) {
            attributes.ClientApp = parms.VerifiesParms.AlternateClientApp;
            file->SetAlternateVerificationAttributes(attributes);
        }
        file->LoadVerificationAttributes();
        long const logonType = file->GetLogonType();
        if (logonType != EQZGLogonTypes::ePassword && logonType != EQZGLogonTypes::eToken) {
            // The lookup can give null for a value outside the enumeration, and the message needs
            // a text, hence the empty one.
            char const* name = EQZGLogonTypes::ToString(static_cast<int>(logonType));
            QZReportError(kClassName, kSourceFile, __LINE__, "QZSGS031E",
                          name != nullptr ? name : "");
            rc = -1;
        } else {
            // The password is needed only to prove that it can be deciphered; it stays in this
            // local and the caller gets just the code.
            CQZGI18NDestructibleString password;
            rc = static_cast<CQZGCredFilePassword&>(*file).GetPassword(password);
        }
    }
    // The file object goes first, while the lock is still held, and only then is the lock given
    // up.
    file.reset();
    lock.Unlock();
    return rc;
}

// `result` stays 0 while the steps succeed, and each later step runs only then, so the first
// failure decides the code. The text, the timeout and the ticket are not used. The last step
// reports QZSGS034E even when key and random bytes were fine, so 0 is not returned.
long CQZGCryptoSvcs::GenerateInitialSessionKey(char const* keyFilePath, char const*, unsigned,
                                               CQZGDestructableBuffer& sessionKey, CQZGBuffer&) {
    vqcrypto_asym_key* key = nullptr;
    long result = 0;
    VQCRYPTO_STATUS const loaded = vqcrypto_io_asym_key_load(keyFilePath, nullptr, &key);
    if (loaded != VQCRYPTO_OK) {
        // Keeps the cleanup below from destroying a key that was not loaded.
        key = nullptr;
        result =
            QZReportError(kClassName, kSourceFile, __LINE__, "QZSGS032E", static_cast<int>(loaded));
    }
    if (result == 0) {
        // The buffer must have its 80 bytes before its pointer is taken for the draw. They remain
        // in it although the function then returns an error.
        sessionKey.ReallocSize(kSessionKeySize, false);
        long const drawn = GetRandomBytes(static_cast<char*>(sessionKey), kSessionKeySize);
        if (drawn != 0)
            result = QZReportError(kClassName, kSourceFile, __LINE__, "QZSGS033E",
                                   static_cast<int>(drawn));
    }
    // The NT authentication ticket of this logon does not exist on Linux.
    if (result == 0)
        result = QZReportError(kClassName, kSourceFile, __LINE__, "QZSGS034E", -1);
    // The key is loaded only to show that the key file is readable, and is destroyed whatever
    // happened in between. A failure here adds its own message but does not replace an earlier
    // result.
    if (key != nullptr) {
        VQCRYPTO_STATUS const destroyed = vqcrypto_asym_destroy_key(&key);
        if (destroyed != VQCRYPTO_OK) {
            long const number = QZReportError(kClassName, kSourceFile, __LINE__, "QZSGS035E",
                                              static_cast<int>(destroyed));
            if (result == 0)
                result = number;
        }
    }
    return result;
}
