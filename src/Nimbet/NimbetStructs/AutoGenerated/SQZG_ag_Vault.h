#pragma once
// The local Vault-definition structures of the IQZVault operations: the
// definition of one Vault (SQZGVaultDetails, from its definition file or the
// caller), its addresses, the address in use, whether it is in communication
// error, and the parameters of loading, adding, reading and re-addressing a
// Vault. None is sent to the Vault; the holders they own stay empty.
//
// SQZGVaultDetails is details and input (holder, one cache entry, a dump);
// the parameter structures are inputs without a dump; the three results dump.
// The proxy password (ProxyPwd, ProxyPassword) is a wiped text, compared
// exactly in constant time and dumped as "*". CheckValid of the details (and
// of AddVault's parameters, through them) refuses a proxy user name that the
// strict user-name check refuses (not mandatory; QZSVL010E to QZSVL012E on
// the thread's error stack). Address lists compare by value (a copy equals
// its source). One thread at a time.

#include <cstdint>

#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"

struct SQZGVaultDetails : SQZGStruct<SQZGVaultDetails, SQZGDetailsInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGVaultDetails)
    static constexpr char kDumpName[] = "VaultDetails";
    // ProxyType values; the names are those of the proxy-type enumeration.
    static constexpr std::uint32_t kProxySocks4 = 0;
    static constexpr std::uint32_t kProxySocks5 = 1;
    static constexpr std::uint32_t kProxyHttps = 2;
    static constexpr std::uint32_t kProxyHttp = 3;
    static constexpr std::uint32_t kNoProxy = 4;

    static constexpr auto Fields() {
        using S = SQZGVaultDetails;
        char const* const number = "unsigned long";
        return SQZGRows(
            SQZGField("VQSVCsNum", &S::VQSVCsNum, "long"),
            SQZGField("VaultName", &S::VaultName, "VaultName"), SQZGField("Port", &S::Port, number),
            SQZGField("NTAuthAgentName", &S::NTAuthAgentName, "icString"),
            SQZGField("NTAuthAgentKeyFile", &S::NTAuthAgentKeyFile, "icString"),
            SQZGField("Timeout", &S::Timeout, number),
            SQZGField("SwitchVaultAddressTimeout", &S::SwitchVaultAddressTimeout, number),
            SQZGField("VaultDN", &S::VaultDN, "icString"),
            SQZGField("ProxyType", &S::ProxyType, "ProxyType"),
            SQZGField("ProxyAddress", &S::ProxyAddress, "IP"),
            SQZGField("ProxyPort", &S::ProxyPort, number),
            SQZGField("ProxyCredentials", &S::ProxyCredentials, "icString"),
            SQZGField("ProxyUser", &S::ProxyUser, "UserName"),
            SQZGField("ProxyPwd", &S::ProxyPwd, "Password", kSQZGStarred),
            SQZGField("ProxyDomainName", &S::ProxyDomainName, "icString"),
            SQZGField("bBehindFirewall", &S::bBehindFirewall, "bool"),
            SQZGField("bUseOnlyHTTP1_0", &S::bUseOnlyHTTP1_0, "bool"),
            SQZGField("NumOfRecordsPerSend", &S::NumOfRecordsPerSend, number),
            SQZGField("NumOfRecordsPerChunk", &S::NumOfRecordsPerChunk, number),
            SQZGField("ReconnectPeriod", &S::ReconnectPeriod, "long"),
            SQZGField("bEnhancedSSL", &S::bEnhancedSSL, "bool"),
            SQZGField("bPreAuthSecuredSession", &S::bPreAuthSecuredSession, "bool"),
            SQZGField("bTrustSSC", &S::bTrustSSC, "bool"),
            SQZGField("bAllowSSCFor3PartyAuth", &S::bAllowSSCFor3PartyAuth, "bool"),
            SQZGField("CTLFileName", &S::CTLFileName, "icString"));
    }
    int CheckValid() const;

    std::int64_t VQSVCsNum = 0;
    Stringic VaultName;  // key Vault
    std::uint64_t Port = 0;
    Stringic NTAuthAgentName;
    Stringic NTAuthAgentKeyFile;
    std::uint64_t Timeout = 30;                   // seconds
    std::uint64_t SwitchVaultAddressTimeout = 3;  // seconds
    Stringic VaultDN;
    std::uint32_t ProxyType = kNoProxy;
    CQZGIP ProxyAddress;
    std::uint64_t ProxyPort = 0;
    Stringic ProxyCredentials;  // path of a proxy credential file
    Stringic ProxyUser;
    destructablestring ProxyPwd;  // key ProxyPassword
    Stringic ProxyDomainName;     // key ProxyAuthDomain
    bool bBehindFirewall = false;
    bool bUseOnlyHTTP1_0 = false;
    std::uint64_t NumOfRecordsPerSend = 300;
    std::uint64_t NumOfRecordsPerChunk = 60;
    std::int64_t ReconnectPeriod = -1;
    bool bEnhancedSSL = false;
    bool bPreAuthSecuredSession = false;
    bool bTrustSSC = false;
    bool bAllowSSCFor3PartyAuth = false;
    Stringic CTLFileName;
};

struct SQZGIpAddressesList : SQZGStruct<SQZGIpAddressesList, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGIpAddressesList)
    static constexpr char kDumpName[] = "IpAddressesList";
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("IPs", &SQZGIpAddressesList::IPs, "IP"));
    }
    SQZGList<CQZGIP> IPs;  // the Vault's addresses, in its own order
};

struct SQZGVaultActiveAddress : SQZGStruct<SQZGVaultActiveAddress, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGVaultActiveAddress)
    static constexpr char kDumpName[] = "VaultActiveAddress";
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("IP", &SQZGVaultActiveAddress::IP, "IP"));
    }
    CQZGIP IP;
};

struct SQZGVaultCommunicationErrorOutput
    : SQZGStruct<SQZGVaultCommunicationErrorOutput, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGVaultCommunicationErrorOutput)
    static constexpr char kDumpName[] = "VaultCommunicationErrorOutput";
    static constexpr auto Fields() {
        return SQZGRows(SQZGField(
            "bDoesVaultHaveCommunicationError",
            &SQZGVaultCommunicationErrorOutput::bDoesVaultHaveCommunicationError, "bool"));
    }
    bool bDoesVaultHaveCommunicationError = false;
};

struct SQZGLoadVaultParms : SQZGStruct<SQZGLoadVaultParms, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGLoadVaultParms)
    static constexpr auto Fields() {
        using S = SQZGLoadVaultParms;
        return SQZGRows(SQZGField("VaultName", &S::VaultName, "VaultName"),
                        SQZGField("VaultConfFile", &S::VaultConfFile, "FSFileName"),
                        SQZGField("ProxyPassword", &S::ProxyPassword, "Password"));
    }
    Stringic VaultName;
    CQZGUnixFSFileName VaultConfFile;  // compared exactly
    destructablestring ProxyPassword;
};

struct SQZGAddVaultParms : SQZGStruct<SQZGAddVaultParms, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGAddVaultParms)
    static constexpr auto Fields() {
        using S = SQZGAddVaultParms;
        return SQZGRows(SQZGField("VaultDetails", &S::VaultDetails, ""),
                        SQZGField("VaultAddress", &S::VaultAddress, "IP"));
    }
    SQZGVaultDetails VaultDetails;  // CheckValid: its proxy user
    CQZGIP VaultAddress;
};

struct SQZGGetVaultDetailsParms : SQZGStruct<SQZGGetVaultDetailsParms, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGGetVaultDetailsParms)
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("VaultName", &SQZGGetVaultDetailsParms::VaultName, "VaultName"));
    }
    Stringic VaultName;
};

struct SQZGGetVaultFromConfFileParms : SQZGStruct<SQZGGetVaultFromConfFileParms, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGGetVaultFromConfFileParms)
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("VaultConfFile", &SQZGGetVaultFromConfFileParms::VaultConfFile,
                                  "FSFileName"));
    }
    CQZGUnixFSFileName VaultConfFile;
};

struct SQZGSetVaultAddressParms : SQZGStruct<SQZGSetVaultAddressParms, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGSetVaultAddressParms)
    static constexpr auto Fields() {
        using S = SQZGSetVaultAddressParms;
        return SQZGRows(SQZGField("VaultName", &S::VaultName, "VaultName"),
                        SQZGField("VaultAddress", &S::VaultAddress, "IP"));
    }
    Stringic VaultName;
    CQZGIP VaultAddress;
};

// Made once, in the area's source: every unit that uses a structure would
// otherwise make the pattern's members again for it.
extern template class SQZGStruct<SQZGVaultDetails, SQZGDetailsInputKind>;
extern template class SQZGStruct<SQZGIpAddressesList, SQZGResultKind>;
extern template class SQZGStruct<SQZGVaultActiveAddress, SQZGResultKind>;
extern template class SQZGStruct<SQZGVaultCommunicationErrorOutput, SQZGResultKind>;
extern template class SQZGStruct<SQZGLoadVaultParms, SQZGInputKind>;
extern template class SQZGStruct<SQZGAddVaultParms, SQZGInputKind>;
extern template class SQZGStruct<SQZGGetVaultDetailsParms, SQZGInputKind>;
extern template class SQZGStruct<SQZGGetVaultFromConfFileParms, SQZGInputKind>;
extern template class SQZGStruct<SQZGSetVaultAddressParms, SQZGInputKind>;
