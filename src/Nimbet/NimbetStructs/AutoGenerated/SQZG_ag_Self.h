#pragma once
// The inputs of the self-service area: ChangeToRandomPasswordFromFile, the
// change of the session user's password to a new random one through its
// credential file (the daemon's parameters and cache refresh, the server's
// periodic password change and its credential-file logon; the operation reads
// nothing from it: no fields, no bundle information, any two are equal), the
// start of a tunnel ("StartTunnelServ", read by nothing either), the
// decryption of tickets ("DecryptTicketsServ": the tickets, each with its
// cipher text and the keys it names, travel as records on the data socket),
// an operation on the Vault's key cache ("KeyCacheOperationServ") and the
// registration of a slave ("RegisterSlaveServ").
//
// Inputs: each owns a request parameter text holder (a copy owns none; a
// default-constructed one that is assigned keeps its own), answers
// GetMaxCacheEntries with 1 and has no dump; the tunnel, key-cache and slave
// inputs embed the bundle information (copied first, never compared or
// cleared). Texts of the ticket keys and the slave address compare exactly,
// the key-cache texts ignoring case. A cipher text is a secret buffer, wiped
// when it is cleared, replaced or destroyed and compared in constant time.
// Lists own their elements and compare them by value. One thread at a time.

#include <cstdint>
#include <string>

#include "MultiPlatClient/VQSVCControl.h"
#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"

class QZVServiceInParms;

struct SQZGChangeToRandomPasswordFromFileParms
    : SQZGStruct<SQZGChangeToRandomPasswordFromFileParms, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGChangeToRandomPasswordFromFileParms)
    static constexpr auto Fields() { return SQZGRows(); }
};

// "StartTunnelServ": nothing of it is read.
struct SQZGStartTunnelParms : SQZGStruct<SQZGStartTunnelParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGStartTunnelParms)
    static constexpr auto Fields() { return SQZGRows(); }
};

// One decryption key a ticket names (record 101 on the data socket). The
// record holds each text in 256 bytes: a longer one is refused, never cut
// (a cut domain would name another key).
struct SQZGDecryptionKeyId : SQZGStruct<SQZGDecryptionKeyId, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGDecryptionKeyId)
    static constexpr std::size_t kTextLimit = 256;
    static constexpr auto Fields() {
        using S = SQZGDecryptionKeyId;
        return SQZGRows(SQZGField("KeyType", &S::KeyType, "int"),
                        SQZGField("DomainFrom", &S::DomainFrom, "String"),
                        SQZGField("DomainTo", &S::DomainTo, "String"),
                        SQZGField("KeyVersion", &S::KeyVersion, "int"),
                        SQZGField("CacheId", &S::CacheId, "String"));
    }
    // 0, or QZSVL020E for a text longer than its record field.
    int CheckValid() const;

    std::int32_t KeyType = 0;
    MuscleString DomainFrom;
    MuscleString DomainTo;
    std::int32_t KeyVersion = 0;
    MuscleString CacheId;  // from 9.70
};

// One ticket to decrypt (record -1027 on the data socket, behind its header
// record -1028, followed by one record 101 per key).
struct SQZGDecryptTicketParms : SQZGStruct<SQZGDecryptTicketParms, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGDecryptTicketParms)
    // The longest cipher text the record carries.
    static constexpr std::size_t kCipherLimit = 51200;
    static constexpr auto Fields() {
        using S = SQZGDecryptTicketParms;
        return SQZGRows(SQZGField("CipherID", &S::CipherID, "int"),
                        SQZGField("Cipher", &S::Cipher, "Buffer"),
                        SQZGField("CipherSuite", &S::CipherSuite, "int"),
                        SQZGField("DecryptionKeyIds", &S::DecryptionKeyIds, ""));
    }
    // 0, or QZSVL020E for a cipher text over kCipherLimit bytes (refused,
    // never cut), or the first key's refusal.
    int CheckValid() const;
    // CipherID as the record's unsigned 64-bit field holds it: widened with
    // its sign (-1 goes as 18446744073709551615).
    std::uint64_t WireCipherID() const {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(CipherID));
    }

    std::int32_t CipherID = 0;
    CQZGDestructableBuffer Cipher;  // the encrypted ticket, a secret
    std::int32_t CipherSuite = 0;
    SQZGList<SQZGDecryptionKeyId> DecryptionKeyIds;
};

// "DecryptTicketsServ": the tickets and the fields the answer is to give.
struct SQZGDecryptTicketsParms : SQZGStruct<SQZGDecryptTicketsParms, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGDecryptTicketsParms)
    static constexpr auto Fields() {
        using S = SQZGDecryptTicketsParms;
        return SQZGRows(SQZGField("Tickets", &S::Tickets, ""),
                        SQZGField("RequestedFieldsList", &S::RequestedFieldsList, "int"));
    }
    // 0, or the first ticket's refusal.
    int CheckValid() const;

    SQZGList<SQZGDecryptTicketParms> Tickets;
    SQZGList<std::int32_t> RequestedFieldsList;
};

// "KeyCacheOperationServ": the operation code is the Vault's.
struct SQZGKeyCacheOperationParms : SQZGStruct<SQZGKeyCacheOperationParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGKeyCacheOperationParms)
    static constexpr auto Fields() {
        using S = SQZGKeyCacheOperationParms;
        return SQZGRows(
            SQZGField("OperationCode", &S::OperationCode, "int"),
            SQZGField("DomainFQDN", &S::DomainFQDN, "I18NString"),
            SQZGField("DomainName", &S::DomainName, "I18NString"),
            SQZGField("SafeName", &S::SafeName, "I18NString"),
            SQZGField("FileName", &S::FileName, "I18NString"),
            SQZGField("UserName", &S::UserName, "I18NString"),
            SQZGField("TargetUserPrincipalName", &S::TargetUserPrincipalName, "I18NString"),
            SQZGField("DcDomainName", &S::DcDomainName, "I18NString"),
            SQZGField("DomainNameForDcGUID", &S::DomainNameForDcGUID, "I18NString"),
            SQZGField("CacheId", &S::CacheId, "I18NString"));
    }
    // Writes the service name and the ten fields in table order (texts in
    // UTF-8 to a Vault of 7.00 or later) into `request`, which carries the
    // session's separator and the Vault's version. 0, or the code of the
    // request writer's protocol exception with its text in `errorText`.
    int BuildRequest(QZVServiceInParms& request, std::string& errorText) const;

    std::int32_t OperationCode = 0;          // 431
    CQZGI18NString DomainFQDN;               // 432
    CQZGI18NString DomainName;               // 406
    CQZGI18NString SafeName;                 // 1
    CQZGI18NString FileName;                 // 27
    CQZGI18NString UserName;                 // 22
    CQZGI18NString TargetUserPrincipalName;  // 438
    CQZGI18NString DcDomainName;             // 439
    CQZGI18NString DomainNameForDcGUID;      // 440
    CQZGI18NString CacheId;                  // 441
};

// "RegisterSlaveServ".
struct SQZGRegisterSlaveParms : SQZGStruct<SQZGRegisterSlaveParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGRegisterSlaveParms)
    static constexpr auto Fields() {
        using S = SQZGRegisterSlaveParms;
        return SQZGRows(SQZGField("SlaveIP", &S::SlaveIP, "String"),
                        SQZGField("SlaveServerID", &S::SlaveServerID, "int64"));
    }
    MuscleString SlaveIP;            // 428, compared exactly
    std::int64_t SlaveServerID = 0;  // 429
};

// Made once, in the area's source: every unit that uses a structure would
// otherwise make the pattern's members again for it.
extern template class SQZGStruct<SQZGChangeToRandomPasswordFromFileParms, SQZGInputKind>;
extern template class SQZGStruct<SQZGStartTunnelParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGDecryptionKeyId, SQZGInputKind>;
extern template class SQZGStruct<SQZGDecryptTicketParms, SQZGInputKind>;
extern template class SQZGStruct<SQZGDecryptTicketsParms, SQZGInputKind>;
extern template class SQZGStruct<SQZGKeyCacheOperationParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGRegisterSlaveParms, SQZGVaultInputKind>;
