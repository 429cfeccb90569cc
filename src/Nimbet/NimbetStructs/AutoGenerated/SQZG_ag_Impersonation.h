#pragma once
// Impersonation, in which a session acts for another Vault user: the ticket
// and key a ticket request answers (SQZGImpersonationTicket, record 44), the
// session information a partial impersonation answers
// (SQZGPartialImpersonateSessionInfo, record 45), and the inputs of the four
// operations: logon through another session's connection (SQZGLogonAsParms),
// full impersonation (SQZGImpersonateParms), partial impersonation with a
// ticket (SQZGPartialImpersonateParms) and the ticket request
// (SQZGUserGetImpersonationTicketParms).
//
// Tickets, session keys, symmetric keys and passwords are secrets: kept in
// wiped storage (wiped when cleared, assigned over or freed), compared
// exactly in constant time and dumped as "..." or not at all. The answers
// are details (dump, GetMaxCacheEntries 0); the inputs are Vault-service
// inputs (holder, bundle information, one cache entry, no dump). Readers
// take the record's host form at [cursor, end) and raise the answer records'
// protocol exception (GXFMT075E) for a short one before any member changes;
// a field too new for the Vault stays empty. One thread at a time.

#include <cstdint>

#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"
#include "vqserv/VaultProtocol/QZVOutputLogonRecords.h"

struct SQZGImpersonationTicket : SQZGStruct<SQZGImpersonationTicket, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGImpersonationTicket)
    static constexpr char kDumpName[] = "ImpersonationTicket";
    using OutputRecord = ImpersonationTicketOutputNG;
    static constexpr auto Fields() {
        using S = SQZGImpersonationTicket;
        return SQZGRows(SQZGField("Ticket", &S::Ticket, "Buffer"),
                        SQZGField("SymEncryptionKey", &S::SymEncryptionKey, "Buffer"));
    }
    static constexpr auto Reads() {
        using S = SQZGImpersonationTicket;
        return SQZGRows(SQZGReadBytes("Ticket", &S::Ticket, 16),
                        SQZGReadBytes("SymEncryptionKey", &S::SymEncryptionKey, 32));
    }
    // One record 44 into `target` (each overwrites the one before).
    static int ImpersonationTicketOutput2SQZGImpersonationTicket(SQZGImpersonationTicket& target,
                                                                 BINVERSIONINFO const* peer,
                                                                 char const*& cursor,
                                                                 char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }

    CQZGDestructableBuffer Ticket;            // 16 bytes
    CQZGDestructableBuffer SymEncryptionKey;  // 32 bytes, from 7.10.30
};

struct SQZGPartialImpersonateSessionInfo
    : SQZGStruct<SQZGPartialImpersonateSessionInfo, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGPartialImpersonateSessionInfo)
    static constexpr char kDumpName[] = "PartialImpersonateSessionInfo";
    using OutputRecord = PartImperSessionInfoNG;
    static constexpr auto Fields() {
        using S = SQZGPartialImpersonateSessionInfo;
        return SQZGRows(SQZGField("User_Index", &S::User_Index, "UserIndexType"),
                        SQZGField("Session_Key", &S::Session_Key, "Buffer"),
                        SQZGField("Ticket", &S::Ticket, "Buffer"),
                        SQZGField("Vault_Id", &S::Vault_Id, "Buffer"),
                        SQZGField("InputTimestamp", &S::InputTimestamp, "time_t"),
                        SQZGField("OutputTimestamp", &S::OutputTimestamp, "time_t"),
                        SQZGField("SymEncryptionKey", &S::SymEncryptionKey, "Buffer"));
    }
    static constexpr auto Reads() {
        using S = SQZGPartialImpersonateSessionInfo;
        return SQZGRows(SQZGRead("User_Index", &S::User_Index),
                        SQZGReadBytes("Session_Key", &S::Session_Key, 80),
                        SQZGReadBytes("Ticket", &S::Ticket, 16),
                        SQZGReadBytes("Vault_Id", &S::Vault_Id, 40),
                        SQZGRead("InputTimestamp", &S::InputTimestamp),
                        SQZGRead("OutputTimestamp", &S::OutputTimestamp),
                        SQZGReadBytes("SymEncryptionKey", &S::SymEncryptionKey, 32));
    }
    static int PartImperSessionInfo2SQZGPartialImpersonateSessionInfo(
        SQZGPartialImpersonateSessionInfo& target, BINVERSIONINFO const* peer, char const*& cursor,
        char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }

    std::int16_t User_Index = 0;
    CQZGDestructableBuffer Session_Key;  // 80 bytes
    CQZGDestructableBuffer Ticket;       // 16 bytes
    CQZGBuffer Vault_Id;                 // the 40 bytes of the fixed text
    std::int64_t InputTimestamp = 0;
    std::int64_t OutputTimestamp = 0;
    CQZGDestructableBuffer SymEncryptionKey;  // 32 bytes, from 7.10.30
};

// "FullImpersonateVQAuthServ". The authentication letter is chosen in the
// order RADIUS "R", automatic "A", automatic with RADIUS "B", LDAP "L", else
// password "P"; combinations are not refused.
struct SQZGLogonAsParms : SQZGStruct<SQZGLogonAsParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGLogonAsParms)
    static constexpr auto Fields() {
        using S = SQZGLogonAsParms;
        return SQZGRows(SQZG_PAIR_ROW(S, Password, "Password"),
                        SQZG_PAIR_ROW(S, NewPassword, "Password"),
                        SQZGField("bAuthTypeRadius", &S::bAuthTypeRadius, "bool"),
                        SQZGField("bAuthTypeLDAP", &S::bAuthTypeLDAP, "bool"),
                        SQZGField("bAuthTypeAuto", &S::bAuthTypeAuto, "bool"),
                        SQZGField("bAuthTypeAutoRadius", &S::bAuthTypeAutoRadius, "bool"),
                        SQZGField("bDisconnect", &S::bDisconnect, "bool"),
                        SQZGField("ClientID", &S::ClientID, "icString"),
                        SQZGField("ClientIP", &S::ClientIP, "icString"));
    }
    // The password check, not mandatory and without a length limit, on
    // Password and then NewPassword.
    int CheckValid() const;
    char AuthType() const;
    // "ChangePassword": "1" when a new password is given and the method is not
    // RADIUS.
    char const* ChangePasswordValue() const;

    SQZG_SECRET_PAIR(Password)
    SQZG_SECRET_PAIR(NewPassword)
    bool bAuthTypeRadius = false;
    bool bAuthTypeLDAP = false;
    bool bAuthTypeAuto = false;
    bool bAuthTypeAutoRadius = false;
    bool bDisconnect = false;  // "DisconnectUser" Y/N
    Stringic ClientID;         // empty: the session's client id is sent
    Stringic ClientIP;
};

// "FullImpersonateServ" (authentication type "F").
struct SQZGImpersonateParms : SQZGStruct<SQZGImpersonateParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGImpersonateParms)
    static constexpr auto Fields() {
        using S = SQZGImpersonateParms;
        return SQZGRows(SQZGField("bDisconnect", &S::bDisconnect, "bool"),
                        SQZGField("ClientID", &S::ClientID, "icString"),
                        SQZGField("ClientIP", &S::ClientIP, "icString"),
                        SQZGField("DomainName", &S::DomainName, "I18NString"));
    }
    int CheckValid() const { return 0; }

    bool bDisconnect = false;
    Stringic ClientID;  // empty: the session's client id is sent
    Stringic ClientIP;
    CQZGI18NString DomainName;  // UTF-8 from 7.00
};

// "PartImpersonateServ": the ticket as 32 upper-case hexadecimal digits.
struct SQZGPartialImpersonateParms : SQZGStruct<SQZGPartialImpersonateParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGPartialImpersonateParms)
    static constexpr std::size_t kTicketSize = 16;
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("ImpersonationTicket",
                                  &SQZGPartialImpersonateParms::ImpersonationTicket, "Buffer"));
    }
    // A ticket of other than 16 bytes is refused (QZSGS025E): a shorter one
    // would be read past its end, a longer one is no ticket the Vault issued.
    int CheckValid() const;
    // The value of "ImpersonationTicket" (empty while CheckValid refuses the
    // ticket), a wiped text.
    destructablestring TicketText() const;

    CQZGDestructableBuffer ImpersonationTicket;
};

// "GetImpersonationTicketServ": no field but the bundle information.
struct SQZGUserGetImpersonationTicketParms
    : SQZGStruct<SQZGUserGetImpersonationTicketParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGUserGetImpersonationTicketParms)
    static constexpr auto Fields() { return SQZGRows(); }
    int CheckValid() const { return 0; }
};
