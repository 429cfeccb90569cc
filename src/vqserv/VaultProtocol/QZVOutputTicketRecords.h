#pragma once
// The records of ticket decryption, the key cache and slave registration.
// This system writes the ticket header (-1028) and the ticket input (-1027),
// and key records (101), as the input of a ticket decryption (none of them
// carries a type number then; no factory row for the two negative types);
// the Vault answers with a status per ticket (102) followed by the ticket's
// fields (103) and keys (101), with a key-cache domain (104) followed by its
// keys (101), and with a slave's registration (100). Decrypted field values
// and cipher texts live in field storage that is wiped when the record goes.
//
// Each record is a table over the record template (QZVOutputTableRecord.h);
// the names never travel.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputTableRecord.h"

inline constexpr char DecryptTicketHeaderName[] = "DecryptTicketsHeaderName";
extern QZVOutputRecordTable const kDecryptTicketHeaderTable;
using DecryptTicketHeaderNG =
    QZVOutputTableRecord<-1028, DecryptTicketHeaderName, kDecryptTicketHeaderTable>;

inline constexpr char DecryptTicketsInputName[] = "DecryptTicketsInput";
extern QZVOutputRecordTable const kDecryptTicketsInputTable;
using DecryptTicketsInputNG =
    QZVOutputTableRecord<-1027, DecryptTicketsInputName, kDecryptTicketsInputTable>;

inline constexpr char DecryptionKeyInfoName[] = "DecryptionKeyInfo";
extern QZVOutputRecordTable const kDecryptionKeyInfoTable;
using DecryptionKeyInfoNG =
    QZVOutputTableRecord<101, DecryptionKeyInfoName, kDecryptionKeyInfoTable>;

inline constexpr char DecryptTicketFieldOutputName[] = "DecryptTicketField";
extern QZVOutputRecordTable const kDecryptTicketFieldTable;
using DecryptTicketFieldNG =
    QZVOutputTableRecord<103, DecryptTicketFieldOutputName, kDecryptTicketFieldTable>;

inline constexpr char DecryptTicketStatusName[] = "DecryptTicketStatus";
extern QZVOutputRecordTable const kDecryptTicketStatusTable;
using DecryptTicketStatusNG =
    QZVOutputTableRecord<102, DecryptTicketStatusName, kDecryptTicketStatusTable>;

inline constexpr char KeyCacheDomainInfoOutputName[] = "KeyCacheDomainInfoOutput";
extern QZVOutputRecordTable const kKeyCacheDomainInfoOutputTable;
using KeyCacheDomainInfoOutputNG =
    QZVOutputTableRecord<104, KeyCacheDomainInfoOutputName, kKeyCacheDomainInfoOutputTable>;

inline constexpr char RegisterSlaveDetailsOutputName[] = "RegisterSlaveDetailsOutput";
extern QZVOutputRecordTable const kRegisterSlaveDetailsOutputTable;
using RegisterSlaveDetailsOutputNG =
    QZVOutputTableRecord<100, RegisterSlaveDetailsOutputName, kRegisterSlaveDetailsOutputTable>;

// One ticket to decrypt and the keys it lists.
struct QZVTicketKey {
    std::int32_t keyType = 0;
    std::int32_t keyVersion = 0;
    std::string cacheId;  // empty where the key has none
    std::string domainFrom;
    std::string domainTo;
};
struct QZVTicketToDecrypt {
    std::int32_t cipherId = 0;  // widened with its sign
    std::string cipher;         // a text: at most 51,199 bytes, no NUL
    std::int32_t cipherSuite = 0;
    std::vector<QZVTicketKey> keys;
};

// The ticket transfer of a ticket decryption, for the connection's peer
// version: per ticket, in order, the header record (the input record's
// length), the input record and one key record per key (DecryptionResult
// 0), each without a type number, each handed to `send` (the typed-record
// send of the transport, which seals it). The first send that does not
// return 0 ends the transfer with its result; 0 when all went.
//
// Refused before anything is sent (QZVaultOutputSerializationException
// GXFMT073E): a connection without a session seal (`sealed` false: tickets
// never travel in the clear), a cipher text the record cannot hold whole or
// that holds a NUL byte, a key text longer than its 255 bytes. Nothing is cut.
// The buffers of the records are wiped once sent.
int QZVSendDecryptTicketRecords(
    BINVERSIONINFO const* peer, std::span<QZVTicketToDecrypt const> tickets, bool sealed,
    std::function<int(char const* record, std::uint64_t length)> const& send);
