#pragma once
// Request and information structures of the crypto services' credential-file
// services: creating a credential file (SQZGMintcardParms and its five parts),
// reading a certificate's details, describing and testing a credential file.
// None is sent to the Vault; the services read and fill them in the calling
// process.
//
// Requests: input structures (own an unused parameter text holder, one cache
// entry, CheckValid 0 through their parts, no dump). Details: dumps, no
// holder. Passwords, PINs, the proxy and PKI secrets and a credential file's
// text are held in wiped types and compared exactly; the dump writes "..." for
// them. One thread at a time.

#include <cstdint>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGUnixFSFileName.h"
#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"

// Restriction-mask bits of a credential file (its VerificationsFlag), set by
// the creation service from the verification values below.
enum : std::uint32_t {
    SQZG_VERIFY_CLIENT_APP = 1,
    SQZG_VERIFY_APP_PATH = 2,
    SQZG_VERIFY_CLIENT_IP = 4,
    SQZG_VERIFY_OS_USER = 8,
    SQZG_VERIFY_ADDITIONAL_INFORMATION = 16,
    SQZG_VERIFY_CLIENT_HOSTNAME = 32,
};

// The values a credential file is bound to.
struct SQZGMintcardVerifiesParms : SQZGStruct<SQZGMintcardVerifiesParms, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGMintcardVerifiesParms)
    static constexpr auto Fields() {
        using S = SQZGMintcardVerifiesParms;
        return SQZGRows(SQZGField("ClientApp", &S::ClientApp, "String"),
                        SQZGField("AlternateClientApp", &S::AlternateClientApp, "String"),
                        SQZGField("AppPath", &S::AppPath, "FSFileName"),
                        SQZGField("bClientIP", &S::bClientIP, "bool"),
                        SQZGField("ClientIP", &S::ClientIP, "String"),
                        SQZGField("bClientHostname", &S::bClientHostname, "bool"),
                        SQZGField("ClientHostname", &S::ClientHostname, "I18NString"),
                        SQZGField("OSUser", &S::OSUser, "String"));
    }
    MuscleString ClientApp;           // bit 1
    MuscleString AlternateClientApp;  // read by the test service only
    CQZGUnixFSFileName AppPath;       // bit 2
    bool bClientIP = false;           // bit 4
    MuscleString ClientIP;            // empty: this machine's address
    bool bClientHostname = false;     // bit 32
    CQZGI18NString ClientHostname;    // empty: this machine's host name
    MuscleString OSUser;              // bit 8
};

// Read for the password kinds (0, 1, 2).
struct SQZGMintcardPasswordParms : SQZGStruct<SQZGMintcardPasswordParms, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGMintcardPasswordParms)
    static constexpr auto Fields() {
        using S = SQZGMintcardPasswordParms;
        return SQZGRows(SQZGField("Username", &S::Username, "UserNameI18N"),
                        SQZGField("Password", &S::Password, "Password"),
                        SQZGField("bDisableSyncPasswordToDR", &S::bDisableSyncPasswordToDR, "bool"),
                        SQZGField("ExternalAuth", &S::ExternalAuth, "ExternalAuthenticationTypes"));
    }
    CQZGI18NString Username;
    CQZGI18NDestructibleString Password;
    bool bDisableSyncPasswordToDR = false;
    std::uint32_t ExternalAuth = 0;  // 1 "Radius", 2 "LDAP", else "No"
};

// Read for token files (4): the password is sealed by a PKCS#11 token.
struct SQZGMintcardTokenParms : SQZGStruct<SQZGMintcardTokenParms, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGMintcardTokenParms)
    static constexpr auto Fields() {
        using S = SQZGMintcardTokenParms;
        return SQZGRows(SQZGField("Username", &S::Username, "UserNameI18N"),
                        SQZGField("Password", &S::Password, "DestructableString"),
                        SQZGField("bDisableSyncPasswordToDR", &S::bDisableSyncPasswordToDR, "bool"),
                        SQZGField("DllPath", &S::DllPath, "FSFileName"),
                        SQZGField("Pin", &S::Pin, "DestructableString"),
                        SQZGField("InitToken", &S::InitToken, "bool"),
                        SQZGField("ExternalAuth", &S::ExternalAuth, "ExternalAuthenticationTypes"));
    }
    CQZGI18NString Username;
    destructablestring Password;
    bool bDisableSyncPasswordToDR = false;
    CQZGUnixFSFileName DllPath;  // the token's PKCS#11 library
    destructablestring Pin;
    bool InitToken = false;
    std::uint32_t ExternalAuth = 0;
};

// Not read: a PKI credential file cannot be created here.
struct SQZGMintcardPKIParms : SQZGStruct<SQZGMintcardPKIParms, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGMintcardPKIParms)
    static constexpr auto Fields() {
        using S = SQZGMintcardPKIParms;
        return SQZGRows(SQZGField("PKIText1", &S::PKIText1, "icString"),
                        SQZGField("PKIText2", &S::PKIText2, "icString"),
                        SQZGField("PKISecret", &S::PKISecret, "DestructableString"));
    }
    Stringic PKIText1;
    Stringic PKIText2;
    destructablestring PKISecret;
};

// Read for proxy files (5).
struct SQZGMintcardProxyParms : SQZGStruct<SQZGMintcardProxyParms, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGMintcardProxyParms)
    static constexpr auto Fields() {
        using S = SQZGMintcardProxyParms;
        return SQZGRows(SQZGField("ProxyUser", &S::ProxyUser, "UserNameI18N"),
                        SQZGField("ProxyPassword", &S::ProxyPassword, "DestructableString"),
                        SQZGField("ProxyAuthDomain", &S::ProxyAuthDomain, "icString"));
    }
    CQZGI18NString ProxyUser;
    destructablestring ProxyPassword;
    Stringic ProxyAuthDomain;  // stored only when not empty
};

// The whole input of the creation service. CredFileType chooses the part read
// (EQZGCredFileTypes: 0 Password, 1 EnhancedPasswordMachine, 2
// EnhancedPasswordUser, 3 PKI, 4 Token, 5 Proxy); the service, not the
// structure, refuses other values. CredFileVersion 1 writes no version key,
// anything else version 2; Clear sets it back to 2.
struct SQZGMintcardParms : SQZGStruct<SQZGMintcardParms, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGMintcardParms)
    static constexpr auto Fields() {
        using S = SQZGMintcardParms;
        return SQZGRows(SQZGField("CredFileName", &S::CredFileName, "FSFileName"),
                        SQZGField("CredFileType", &S::CredFileType, "CredFileTypes"),
                        SQZGField("DisplayRestrictions", &S::DisplayRestrictions, "bool"),
                        SQZGField("PasswordParms", &S::PasswordParms, ""),
                        SQZGField("TokenParms", &S::TokenParms, ""),
                        SQZGField("PKIParms", &S::PKIParms, ""),
                        SQZGField("ProxyParms", &S::ProxyParms, ""),
                        SQZGField("VerifiesParms", &S::VerifiesParms, ""),
                        SQZGField("bReturnCredFileData", &S::bReturnCredFileData, "bool"),
                        SQZGField("CredFileVersion", &S::CredFileVersion, "int"));
    }
    CQZGUnixFSFileName CredFileName;
    std::uint32_t CredFileType = 0;
    // Also write the verification values of the set bits in readable form.
    bool DisplayRestrictions = false;
    SQZGMintcardPasswordParms PasswordParms;
    SQZGMintcardTokenParms TokenParms;
    SQZGMintcardPKIParms PKIParms;
    SQZGMintcardProxyParms ProxyParms;
    SQZGMintcardVerifiesParms VerifiesParms;
    // Password kinds: append the file's lines to SQZGCredFileData::CredFile
    // instead of writing the file.
    bool bReturnCredFileData = false;
    std::int32_t CredFileVersion = 2;
};

struct SQZGGetCertificateInfoParms : SQZGStruct<SQZGGetCertificateInfoParms, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGGetCertificateInfoParms)
    static constexpr auto Fields() {
        return SQZGRows(
            SQZGField("Certificate", &SQZGGetCertificateInfoParms::Certificate, "String"));
    }
    MuscleString Certificate;  // DER, as Base64 text
};

struct SQZGGetCredFileInfoParms : SQZGStruct<SQZGGetCredFileInfoParms, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGGetCredFileInfoParms)
    static constexpr auto Fields() {
        return SQZGRows(
            SQZGField("CredFileName", &SQZGGetCredFileInfoParms::CredFileName, "FSFileName"));
    }
    CQZGUnixFSFileName CredFileName;
};

// The test service reads ClientApp, AlternateClientApp and OSUser only.
struct SQZGTestCredFileParms : SQZGStruct<SQZGTestCredFileParms, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGTestCredFileParms)
    static constexpr auto Fields() {
        using S = SQZGTestCredFileParms;
        return SQZGRows(SQZGField("CredFileName", &S::CredFileName, "FSFileName"),
                        SQZGField("VerifiesParms", &S::VerifiesParms, ""));
    }
    CQZGUnixFSFileName CredFileName;
    SQZGMintcardVerifiesParms VerifiesParms;
};

// ---- Details ------------------------------------------------------------------

struct SQZGCertificateInfo : SQZGStruct<SQZGCertificateInfo, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGCertificateInfo)
    static constexpr char kDumpName[] = "CertificateInfo";
    static constexpr auto Fields() {
        using S = SQZGCertificateInfo;
        return SQZGRows(SQZGField("SubjectDN", &S::SubjectDN, "String"),
                        SQZGField("PrincipalName", &S::PrincipalName, "String"),
                        SQZGField("bSubjAltNameExists", &S::bSubjAltNameExists, "bool"),
                        SQZGField("bPrincipalNameExists", &S::bPrincipalNameExists, "bool"));
    }
    MuscleString SubjectDN;
    MuscleString PrincipalName;  // the user principal name among the alternative names
    bool bSubjAltNameExists = false;
    bool bPrincipalNameExists = false;
};

struct SQZGCredFileInfoPasswordResult : SQZGStruct<SQZGCredFileInfoPasswordResult, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGCredFileInfoPasswordResult)
    static constexpr char kDumpName[] = "CredFileInfoPasswordResult";
    static constexpr auto Fields() {
        using S = SQZGCredFileInfoPasswordResult;
        return SQZGRows(SQZGField("Username", &S::Username, "UserNameI18N"),
                        SQZGField("bDisableSyncPasswordToDR", &S::bDisableSyncPasswordToDR, "bool"),
                        SQZGField("ExternalAuth", &S::ExternalAuth, "ExternalAuthenticationTypes"));
    }
    CQZGI18NString Username;
    bool bDisableSyncPasswordToDR = false;
    std::uint32_t ExternalAuth = 0;  // 0 None, 1 Radius, 2 LDAP
};

struct SQZGCredFileInfoVerifiersResult
    : SQZGStruct<SQZGCredFileInfoVerifiersResult, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGCredFileInfoVerifiersResult)
    static constexpr char kDumpName[] = "CredFileInfoVerifiersResult";
    static constexpr auto Fields() {
        return SQZGRows(
            SQZGField("VerifiersFlags", &SQZGCredFileInfoVerifiersResult::VerifiersFlags, "long"));
    }
    std::int64_t VerifiersFlags = 0;  // the restriction mask (SQZG_VERIFY_...)
};

struct SQZGCredFileInfo : SQZGStruct<SQZGCredFileInfo, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGCredFileInfo)
    static constexpr char kDumpName[] = "CredFileInfo";
    static constexpr auto Fields() {
        using S = SQZGCredFileInfo;
        return SQZGRows(SQZGField("CredFileName", &S::CredFileName, "FSFileName"),
                        SQZGField("CredFileVersion", &S::CredFileVersion, "int"),
                        SQZGField("CredFileType", &S::CredFileType, "CredFileTypes"),
                        SQZGField("PasswordResult", &S::PasswordResult, ""),
                        SQZGField("VerifiersResult", &S::VerifiersResult, ""));
    }
    CQZGUnixFSFileName CredFileName;
    std::int32_t CredFileVersion = 0;
    std::uint32_t CredFileType = 0;
    SQZGCredFileInfoPasswordResult PasswordResult;
    SQZGCredFileInfoVerifiersResult VerifiersResult;
};

// A credential file's lines, as the creation service appends them when asked
// for the text instead of a file. The text holds the enciphered password and
// the key's additional information, so it is wiped and never dumped.
struct SQZGCredFileData : SQZGStruct<SQZGCredFileData, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGCredFileData)
    static constexpr char kDumpName[] = "CredFileData";
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("CredFile", &SQZGCredFileData::CredFile, "String", kSQZGMasked));
    }
    destructablestring CredFile;
};

// Made once, in the area's source: every unit that uses a structure would
// otherwise make the pattern's members again for it.
extern template class SQZGStruct<SQZGMintcardVerifiesParms, SQZGInputKind>;
extern template class SQZGStruct<SQZGMintcardPasswordParms, SQZGInputKind>;
extern template class SQZGStruct<SQZGMintcardTokenParms, SQZGInputKind>;
extern template class SQZGStruct<SQZGMintcardPKIParms, SQZGInputKind>;
extern template class SQZGStruct<SQZGMintcardProxyParms, SQZGInputKind>;
extern template class SQZGStruct<SQZGMintcardParms, SQZGInputKind>;
extern template class SQZGStruct<SQZGGetCertificateInfoParms, SQZGInputKind>;
extern template class SQZGStruct<SQZGGetCredFileInfoParms, SQZGInputKind>;
extern template class SQZGStruct<SQZGTestCredFileParms, SQZGInputKind>;
extern template class SQZGStruct<SQZGCertificateInfo, SQZGResultKind>;
extern template class SQZGStruct<SQZGCredFileInfoPasswordResult, SQZGResultKind>;
extern template class SQZGStruct<SQZGCredFileInfoVerifiersResult, SQZGResultKind>;
extern template class SQZGStruct<SQZGCredFileInfo, SQZGResultKind>;
extern template class SQZGStruct<SQZGCredFileData, SQZGResultKind>;
