#pragma once
// The records of a logon and of impersonation: the session parameters the
// logon handshake reads (-1026, no type number), the password change it
// writes (88, no type number; a password too long for the peer's form is
// refused, never cut), the logon answer (24), the impersonation ticket (44)
// and the impersonated session's parameters (45). Passwords, keys and tickets
// live in field storage that is wiped when the record goes.
//
// Each record is a table over the record template (QZVOutputTableRecord.h);
// the names never travel.

#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputTableRecord.h"

inline constexpr char SessionInfoName[] = "LogonSessionInfoNG";
extern QZVOutputRecordTable const kLogonSessionInfoTable;
using LogonSessionInfoNG = QZVOutputTableRecord<-1026, SessionInfoName, kLogonSessionInfoTable>;

inline constexpr char PasswordChangeLogonName[] = "PasswordChangeLogon";
extern QZVOutputRecordTable const kPasswordChangeLogonTable;
using PasswordChangeLogonNG =
    QZVOutputTableRecord<88, PasswordChangeLogonName, kPasswordChangeLogonTable>;

inline constexpr char LogonOutputName[] = "LogonOutputNG";
extern QZVOutputRecordTable const kLogonOutputTable;
using LogonOutputNG = QZVOutputTableRecord<24, LogonOutputName, kLogonOutputTable>;

inline constexpr char ImpersonationTicketOutputName[] = "ImpersonationTicketOutputNG";
extern QZVOutputRecordTable const kImpersonationTicketOutputTable;
using ImpersonationTicketOutputNG =
    QZVOutputTableRecord<44, ImpersonationTicketOutputName, kImpersonationTicketOutputTable>;

inline constexpr char PartImperSessionInfoName[] = "PartImperSessionInfoNG";
extern QZVOutputRecordTable const kPartImperSessionInfoTable;
using PartImperSessionInfoNG =
    QZVOutputTableRecord<45, PartImperSessionInfoName, kPartImperSessionInfoTable>;
