#pragma once
// The answers of the self area's ticket decryption ("DecryptTicketsServ":
// per ticket a status record 102 followed by its decrypted fields 103 and
// keys 101), of the key cache ("KeyCacheOperationServ": per domain a record
// 104 followed by its keys 101), of the slave registration (100) and the
// tunnel the StartTunnel call opens (no record: the session transactions
// manager fills it).
//
// Results: they dump and own no request parameter text holder. Texts are
// narrow and compare exactly. A decrypted field's value is ticket plaintext:
// a wiped buffer (wiped when it is cleared, replaced or destroyed), never
// dumped and never copied (a copy of a ticket, a cached one included, holds
// no plaintext). The tunnel's seal is owned by the result that holds it, as
// one move-only handle: Clear and destruction release (and so wipe) it, and
// a copy of the result holds none; the dump shows "*" for it. Readers take a
// record's host form at [cursor, end) and raise the answer records' protocol
// exception for a short or malformed one, changing nothing. Lists own their
// elements and compare them by value. No class sorts (a sorted dump of two
// or more elements throws kSQZGNoSortField). One thread at a time.

#include <cstdint>
#include <memory>

#include "Cryptolib/ISymmetricSeal.h"
#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"
#include "vqserv/VaultProtocol/QZVOutputTicketRecords.h"

// One key a ticket or a key-cache domain names (record 101).
struct SQZGDecryptionKeyInfo : SQZGStruct<SQZGDecryptionKeyInfo, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGDecryptionKeyInfo)
    static constexpr char kDumpName[] = "DecryptionKeyInfo";
    using OutputRecord = DecryptionKeyInfoNG;
    static constexpr auto Fields() {
        using S = SQZGDecryptionKeyInfo;
        return SQZGRows(SQZGField("KeyType", &S::KeyType, "int"),
                        SQZGField("KeyVersion", &S::KeyVersion, "int"),
                        SQZGField("DecryptionResult", &S::DecryptionResult, "int"),
                        SQZGField("DomainFrom", &S::DomainFrom, "String"),
                        SQZGField("DomainTo", &S::DomainTo, "String"),
                        SQZGField("CacheId", &S::CacheId, "String"));
    }
    static constexpr auto Reads() {
        using S = SQZGDecryptionKeyInfo;
        return SQZGRows(SQZGRead("KeyType", &S::KeyType), SQZGRead("KeyVersion", &S::KeyVersion),
                        SQZGRead("DecryptionResult", &S::DecryptionResult),
                        SQZGRead("DomainFrom", &S::DomainFrom), SQZGRead("DomainTo", &S::DomainTo),
                        SQZGRead("CacheId", &S::CacheId));
    }
    // One record 101 into `target`.
    static int HostFrmtBufferToSqzg(SQZGDecryptionKeyInfo& target, BINVERSIONINFO const* peer,
                                    char const*& cursor, char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }
    std::int32_t KeyType = 0;
    std::int32_t KeyVersion = 0;
    std::int32_t DecryptionResult = 0;
    MuscleString DomainFrom;
    MuscleString DomainTo;
    MuscleString CacheId;  // from 9.70
};

// One decrypted field of a ticket (record 103).
struct SQZGDecryptedTicketField : SQZGStruct<SQZGDecryptedTicketField, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGDecryptedTicketField)
    static constexpr char kDumpName[] = "DecryptedTicketField";
    using OutputRecord = DecryptTicketFieldNG;
    static constexpr std::size_t kValueSize = 256;
    static constexpr auto Fields() {
        using S = SQZGDecryptedTicketField;
        return SQZGRows(
            SQZGField("FieldID", &S::FieldID, "int"),
            SQZGField("FieldValue", &S::FieldValue, "Buffer", kSQZGNotDumped | kSQZGNotCopied));
    }
    static constexpr auto Reads() {
        using S = SQZGDecryptedTicketField;
        return SQZGRows(SQZGRead("FieldID", &S::FieldID),
                        SQZGReadBytes("FieldValue", &S::FieldValue, kValueSize));
    }
    // One record 103 into `target`.
    static int HostFrmtBufferToSqzg(SQZGDecryptedTicketField& target, BINVERSIONINFO const* peer,
                                    char const*& cursor, char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }
    std::uint32_t FieldID = 0;
    CQZGDestructableBuffer FieldValue{kValueSize};  // plaintext: wiped, never copied or dumped
};

// One ticket's result (record 102) with the fields and keys behind it.
struct SQZGDecryptedTicket : SQZGStruct<SQZGDecryptedTicket, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGDecryptedTicket)
    static constexpr char kDumpName[] = "DecryptedTicket";
    using OutputRecord = DecryptTicketStatusNG;
    static constexpr auto Fields() {
        using S = SQZGDecryptedTicket;
        return SQZGRows(SQZGField("CipherID", &S::CipherID, "int64"),
                        SQZGField("DecryptionResult", &S::DecryptionResult, "int"),
                        SQZGField("DecryptedFieldsLists", &S::DecryptedFieldsLists, ""),
                        SQZGField("DecryptionKeysInfos", &S::DecryptionKeysInfos, ""));
    }
    static constexpr auto Reads() {
        using S = SQZGDecryptedTicket;
        return SQZGRows(SQZGRead("CipherID", &S::CipherID),
                        SQZGRead("DecryptionResult", &S::DecryptionResult));
    }
    // One record 102 into `target`; the lists stay as they are.
    static int HostFrmtBufferToSqzg(SQZGDecryptedTicket& target, BINVERSIONINFO const* peer,
                                    char const*& cursor, char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }
    std::uint64_t CipherID = 0;
    std::int32_t DecryptionResult = 0;
    SQZGList<SQZGDecryptedTicketField> DecryptedFieldsLists;
    SQZGList<SQZGDecryptionKeyInfo> DecryptionKeysInfos;
};

struct SQZGDecryptTicketsResult : SQZGStruct<SQZGDecryptTicketsResult, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGDecryptTicketsResult)
    static constexpr char kDumpName[] = "DecryptTicketsResult";
    static constexpr auto Fields() {
        return SQZGRows(
            SQZGField("DecryptedTicketLists", &SQZGDecryptTicketsResult::DecryptedTicketLists, ""));
    }
    // One answer record of `recordType`: 102 into a new ticket, 103 and 101
    // into the last ticket's fields and keys (before any ticket: "VQSVC
    // <service> output error: item [DecryptedTicketField] (or
    // [DecryptionKeyInfo]) out of [DecryptedTicket] context."). False
    // (nothing read) for a record of another type.
    bool ReadAnswerRecord(int recordType, BINVERSIONINFO const* peer, char const*& cursor,
                          char const* end, char const* service);
    SQZGList<SQZGDecryptedTicket> DecryptedTicketLists;
};

// The tunnel of a StartTunnel call: the connection's socket and the one
// owning handle of a duplicate of the session's seal.
struct SQZGStartTunnelResult : SQZGStruct<SQZGStartTunnelResult, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGStartTunnelResult)
    static constexpr char kDumpName[] = "StartTunnelResult";
    static constexpr auto Fields() {
        using S = SQZGStartTunnelResult;
        return SQZGRows(SQZGField("TunnelSocket", &S::TunnelSocket, "Socket"),
                        SQZGField("TunnelSecret", &S::TunnelSecret, "SymSealHandle",
                                  kSQZGStarred | kSQZGNotCopied));
    }
    std::int32_t TunnelSocket = -1;                // -1: no socket
    std::unique_ptr<ISymmetricSeal> TunnelSecret;  // move it out to keep it
};

// The virtual ports a slave registration reports (record 100; the last wins).
struct SQZGRegisterSlaveResults : SQZGStruct<SQZGRegisterSlaveResults, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGRegisterSlaveResults)
    static constexpr char kDumpName[] = "RegisterSlaveResults";
    using OutputRecord = RegisterSlaveDetailsOutputNG;
    static constexpr auto Fields() {
        using S = SQZGRegisterSlaveResults;
        return SQZGRows(SQZGField("MasterVirtualPort", &S::MasterVirtualPort, "int64"),
                        SQZGField("SlaveVirtualPort", &S::SlaveVirtualPort, "int64"));
    }
    static constexpr auto Reads() {
        using S = SQZGRegisterSlaveResults;
        return SQZGRows(SQZGRead("MasterVirtualPort", &S::MasterVirtualPort),
                        SQZGRead("SlaveVirtualPort", &S::SlaveVirtualPort));
    }
    // One record 100 into `target`.
    static int HostFrmtBufferToSqzg(SQZGRegisterSlaveResults& target, BINVERSIONINFO const* peer,
                                    char const*& cursor, char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }
    std::int64_t MasterVirtualPort = 0;
    std::int64_t SlaveVirtualPort = 0;
};

// One domain of a key-cache answer (record 104) with the keys behind it.
struct SQZGKeyCacheDomainInfo : SQZGStruct<SQZGKeyCacheDomainInfo, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGKeyCacheDomainInfo)
    static constexpr char kDumpName[] = "KeyCacheDomainInfo";
    using OutputRecord = KeyCacheDomainInfoOutputNG;
    static constexpr auto Fields() {
        using S = SQZGKeyCacheDomainInfo;
        return SQZGRows(SQZGField("OperationResult", &S::OperationResult, "int"),
                        SQZGField("Domain", &S::Domain, "String"),
                        SQZGField("CacheId", &S::CacheId, "String"),
                        SQZGField("KeyInfoLists", &S::KeyInfoLists, ""));
    }
    static constexpr auto Reads() {
        using S = SQZGKeyCacheDomainInfo;
        return SQZGRows(SQZGRead("OperationResult", &S::OperationResult),
                        SQZGRead("Domain", &S::Domain), SQZGRead("CacheId", &S::CacheId));
    }
    // One record 104 into `target`; the keys stay as they are.
    static int HostFrmtBufferToSqzg(SQZGKeyCacheDomainInfo& target, BINVERSIONINFO const* peer,
                                    char const*& cursor, char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }
    std::int32_t OperationResult = 0;
    MuscleString Domain;
    MuscleString CacheId;  // from 9.70
    SQZGList<SQZGDecryptionKeyInfo> KeyInfoLists;
};

struct SQZGKeyCacheOperationResult : SQZGStruct<SQZGKeyCacheOperationResult, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGKeyCacheOperationResult)
    static constexpr char kDumpName[] = "KeyCacheOperationResult";
    static constexpr auto Fields() {
        return SQZGRows(
            SQZGField("DomainResultLists", &SQZGKeyCacheOperationResult::DomainResultLists, ""));
    }
    // One answer record of `recordType`: 104 into a new domain, 101 into a
    // new key of the last domain (before any domain: "VQSVC<service> output
    // error: item [DecryptionKeyInfo] out of [KeyCacheDomainInfo]
    // context."). False (nothing read) for a record of another type.
    bool ReadAnswerRecord(int recordType, BINVERSIONINFO const* peer, char const*& cursor,
                          char const* end, char const* service);
    SQZGList<SQZGKeyCacheDomainInfo> DomainResultLists;
};

extern template class SQZGStruct<SQZGDecryptionKeyInfo, SQZGResultKind>;
extern template class SQZGStruct<SQZGDecryptedTicketField, SQZGResultKind>;
extern template class SQZGStruct<SQZGDecryptedTicket, SQZGResultKind>;
extern template class SQZGStruct<SQZGDecryptTicketsResult, SQZGResultKind>;
extern template class SQZGStruct<SQZGStartTunnelResult, SQZGResultKind>;
extern template class SQZGStruct<SQZGRegisterSlaveResults, SQZGResultKind>;
extern template class SQZGStruct<SQZGKeyCacheDomainInfo, SQZGResultKind>;
extern template class SQZGStruct<SQZGKeyCacheOperationResult, SQZGResultKind>;
