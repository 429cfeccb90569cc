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
