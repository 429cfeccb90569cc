#pragma once
// The logon area of a Vault session: the inputs of the logon operations
// (password logon, logon from the session's credential file, the PKI and
// token logons this platform refuses or skips), of the logoff, of the check
// whether a Vault user may log on and of the user look-up by an alternate
// identifier; and the two answers of a logon (SQZGLogonInfo, from answer
// record 24 and the session layer; SQZGLogonSessionInfo, from the session
// record -1026).
//
// Secrets (passwords, new passwords, PINs, the session key and ticket, the
// session key's text and the partial impersonation's key) live in wiped
// types: wiped when cleared, assigned over and destroyed, compared exactly in
// constant time (never ignoring case) and never written into a dump.
//
// The inputs own their request parameter text holder (default constructor),
// answer GetMaxCacheEntries with 1 and have no dump; CanUserLogon and the
// identifier look-up are Vault services and embed the bundle information.
// The answers dump and own no holder. Readers take the record's host form at
// [cursor, end) and raise the answer records' protocol exception
// (QZVaultOutputDeserializationException) for a short or malformed one,
// changing nothing. One thread at a time.

#include <cstdint>

#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"
#include "vqserv/VaultProtocol/QZVOutputLogonRecords.h"

// The authentication types of a logon, as the transport sends them.
enum ESQZGLogonAuthType : std::int16_t {
    SQZGAuthPassword = 1,     // "P"
    SQZGAuthNT = 2,           // "N"
    SQZGAuthDN = 3,           // "S"
    SQZGAuthImpersonate = 6,  // "F"
    SQZGAuthRadius = 7,       // "R"
    SQZGAuthLDAP = 8,         // "L"
    SQZGAuthO = 9,            // "O"
    SQZGAuthAuto = 10,        // "A": the Vault picks LDAP or password (from 7.10.20)
    SQZGAuthAutoRadius = 11,  // "B": the Vault picks LDAP, password or RADIUS (from 7.20)
};
// The letter of an authentication type; null for a type without one.
char const* SQZGAuthTypeLetter(std::int16_t authType);

// What one password logon sends, decided from its parameters
// (SQZGLogonParms::DecideLogonRecord); the transport writes it on the wire.
struct SQZGLogonRecord {
    std::int16_t AuthType = SQZGAuthPassword;
    // "ChangePassword" "1": the exchange sets GetNewPasswordI18N() as the new
    // password. Only a logon without a credential file asks so.
    bool bSendNewPassword = false;
    // "Options" "1": change the password after the logon (a credential-file
    // logon with bChangePassword).
    bool bChangeAfterLogon = false;
    // A credential-file logon that holds the new password of an unfinished
    // change: the session tries GetNewPasswordI18N() as the password first and
    // the file's password after it (the Vault may have taken the change).
    bool bTryNewPasswordFirst = false;
    bool bDisconnect = false;  // "DisconnectUser" "Y"
};

struct SQZGLogonParms : SQZGStruct<SQZGLogonParms, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGLogonParms)
    static constexpr auto Fields() {
        using S = SQZGLogonParms;
        return SQZGRows(SQZG_PAIR_ROW(S, Password, "Password"),
                        SQZG_PAIR_ROW(S, NewPassword, "Password"),
                        SQZGField("bChangePassword", &S::bChangePassword, "bool"),
                        SQZGField("bDisconnect", &S::bDisconnect, "bool"),
                        SQZGField("bAuthTypeRadius", &S::bAuthTypeRadius, "bool"),
                        SQZGField("bAuthTypeLDAP", &S::bAuthTypeLDAP, "bool"),
                        SQZGField("bAuthTypeNTAuth", &S::bAuthTypeNTAuth, "bool"),
                        SQZGField("bAuthTypeAuto", &S::bAuthTypeAuto, "bool"),
                        SQZGField("bAuthTypeAutoRadius", &S::bAuthTypeAutoRadius, "bool"),
                        SQZGField("ClientID", &S::ClientID, "icString"));
    }
    // The password checks of both passwords (not mandatory, no length limit):
    // every value passes.
    int CheckValid() const;

    // The logon record of these parameters, for a logon from the session's
    // credential file or without one. The method is the first set of NT
    // authentication, RADIUS, Auto, AutoRadius, LDAP, else the password.
    // Refused, with nothing decided: bChangePassword with RADIUS or NT
    // authentication (QZSTM025E), and two methods that exclude each other
    // (QZSTM054E): RADIUS with LDAP or NT authentication, LDAP with NT
    // authentication, Auto with NT authentication or RADIUS, AutoRadius with
    // NT authentication. Returns 0 or the message's negative number (on the
    // thread's error stack).
    int DecideLogonRecord(bool fromCredentialFile, SQZGLogonRecord& record) const;

    SQZG_SECRET_PAIR(Password)     // the password (RADIUS: its narrow form)
    SQZG_SECRET_PAIR(NewPassword)  // a new password, or a file's pending one
    bool bChangePassword = false;
    bool bDisconnect = false;
    bool bAuthTypeRadius = false;
    bool bAuthTypeLDAP = false;
    bool bAuthTypeNTAuth = false;
    bool bAuthTypeAuto = false;
    bool bAuthTypeAutoRadius = false;
    Stringic ClientID;
};

struct SQZGLogonFromCredFileParms : SQZGStruct<SQZGLogonFromCredFileParms, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGLogonFromCredFileParms)
    static constexpr auto Fields() {
        using S = SQZGLogonFromCredFileParms;
        return SQZGRows(SQZGField("bDisconnect", &S::bDisconnect, "bool"),
                        SQZGField("bChangePassword", &S::bChangePassword, "bool"),
                        SQZGField("ClientID", &S::ClientID, "icString"),
                        SQZGField("bCredFileTest", &S::bCredFileTest, "bool"));
    }
    bool bDisconnect = false;
    // Change the password after the logon (never for a RADIUS file).
    bool bChangePassword = true;
    Stringic ClientID;
    // Read the file and its password, then stop without logging on.
    bool bCredFileTest = false;
};

// The arguments of a PKI logon, which this platform refuses (QZSGN009E).
struct SQZGLogonPKIParms : SQZGStruct<SQZGLogonPKIParms, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGLogonPKIParms)
    static constexpr auto Fields() {
        using S = SQZGLogonPKIParms;
        return SQZGRows(SQZGField("CertificateName", &S::CertificateName, "String"),
                        SQZGField("ProviderName", &S::ProviderName, "String"),
                        SQZGField("Pin", &S::Pin, "DestructableString"),
                        SQZGField("bDisconnect", &S::bDisconnect, "bool"),
                        SQZGField("ClientID", &S::ClientID, "icString"));
    }
    MuscleString CertificateName;
    MuscleString ProviderName;
    destructablestring Pin;
    bool bDisconnect = false;
    Stringic ClientID;
};

// The arguments of a token logon, which this platform performs without a
// request (result 0).
struct SQZGLogonTokenParms : SQZGStruct<SQZGLogonTokenParms, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGLogonTokenParms)
    static constexpr auto Fields() {
        using S = SQZGLogonTokenParms;
        return SQZGRows(SQZGField("Pin", &S::Pin, "DestructableString"),
                        SQZGField("TokenLibrary", &S::TokenLibrary, "FSFileName"),
                        SQZGField("TokenPassword", &S::TokenPassword, "DestructableString"),
                        SQZGField("TokenLabel", &S::TokenLabel, "icString"),
                        SQZGField("bDisconnect", &S::bDisconnect, "bool"),
                        SQZGField("bChangePassword", &S::bChangePassword, "bool"),
                        SQZGField("bReadOnly", &S::bReadOnly, "bool"),
                        SQZGField("ClientID", &S::ClientID, "icString"));
    }
    destructablestring Pin;
    CQZGUnixFSFileName TokenLibrary;  // compared exactly
    destructablestring TokenPassword;
    Stringic TokenLabel;
    bool bDisconnect = false;
    bool bChangePassword = false;
    bool bReadOnly = false;
    Stringic ClientID;
};

// Logoff: with bForceLogoff the Vault session is logged off even while other
// instances of it are logged on (the session layer decides what is sent).
struct SQZGLogoffParms : SQZGStruct<SQZGLogoffParms, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGLogoffParms)
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("bForceLogoff", &SQZGLogoffParms::bForceLogoff, "bool"));
    }
    bool bForceLogoff = false;
};

// "CanUserLogonServ": may this Vault user log on? The transport sends, in
// this order, UserName (UTF-8 from 7.00), ClientID, ClientIP, AuthType as one
// letter (SQZGAuthTypeLetter; a code without one fails before anything is
// sent) and Options.
struct SQZGCanUserLogonParms : SQZGStruct<SQZGCanUserLogonParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGCanUserLogonParms)
    static constexpr auto Fields() {
        using S = SQZGCanUserLogonParms;
        return SQZGRows(SQZG_PAIR_ROW(S, UserName, "UserNameI18N"),
                        SQZGField("ClientID", &S::ClientID, "icString"),
                        SQZGField("ClientIP", &S::ClientIP, "icString"),
                        SQZGField("AuthType", &S::AuthType, "char"),
                        SQZGField("Options", &S::Options, "int"));
    }
    // The strict user-name check of GetUserNameI18N(), mandatory, without
    // wildcards (QZSVL009E to QZSVL012E).
    int CheckValid() const;

    SQZG_PAIR(Stringic, UserName)
    Stringic ClientID;
    Stringic ClientIP;
    std::int8_t AuthType = 0;  // ESQZGLogonAuthType; 0 has no letter
    std::int32_t Options = 0;
};

// "GetUserDetailsByIdentifierServ": the user of an alternate identifier (a
// distinguished name, ...), which the service call sends Base64-encoded.
struct SQZGGetUserDetailsByIdentifierParms
    : SQZGStruct<SQZGGetUserDetailsByIdentifierParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGGetUserDetailsByIdentifierParms)
    static constexpr auto Fields() {
        using S = SQZGGetUserDetailsByIdentifierParms;
        return SQZGRows(
            SQZGField("AlternateUserIdentifierType", &S::AlternateUserIdentifierType, "int"),
            SQZGField("AlternateUserIdentifier", &S::AlternateUserIdentifier, "icString"));
    }
    std::int32_t AlternateUserIdentifierType = 1;
    Stringic AlternateUserIdentifier;
};

// The result of every logon operation: the logon answer's fields (record 24,
// read by ReadFromOutputRecord) and what the session layer adds.
struct SQZGLogonInfo : SQZGStruct<SQZGLogonInfo, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGLogonInfo)
    static constexpr char kDumpName[] = "LogonInfo";
    using OutputRecord = LogonOutputNG;
    static constexpr auto Fields() {
        using S = SQZGLogonInfo;
        char const* const time = "time_t";
        return SQZGRows(SQZGField("PasswordCanExpire", &S::PasswordCanExpire, "bool"),
                        SQZGField("PasswordExpirationDate", &S::PasswordExpirationDate, time),
                        SQZGField("LastLogonDate", &S::LastLogonDate, time),
                        SQZGField("PwdExpirationSeconds", &S::PwdExpirationSeconds, "int"),
                        SQZGField("ViolationsCount", &S::ViolationsCount, "int"),
                        SQZGField("LogonLegalDisclaimer", &S::LogonLegalDisclaimer, "String"),
                        SQZGField("LastUnsuccessfulLogonDate", &S::LastUnsuccessfulLogonDate, time),
                        SQZGField("LastUnsuccessfulLogonIP", &S::LastUnsuccessfulLogonIP, "String"),
                        SQZGField("NumberOfUnsucssfulLogons", &S::NumberOfUnsucssfulLogons, "int"),
                        SQZGField("LastSuccessfulLogonIP", &S::LastSuccessfulLogonIP, "String"),
                        SQZGField("UserName", &S::UserName, "UserNameI18N"),
                        SQZGField("bAuthTypeRadius", &S::bAuthTypeRadius, "bool"),
                        SQZGField("RadiusChallangeMsg", &S::RadiusChallangeMsg, "String"),
                        SQZGField("SessionKeyKey", &S::SessionKeyKey, "DestructableString"),
                        SQZGField("TimeDiff", &S::TimeDiff, "long"),
                        SQZGField("bCredFileTest", &S::bCredFileTest, "bool"),
                        SQZGField("ServerVersion", &S::ServerVersion, "I18NString"),
                        SQZGField("PartialImpersonationSymEncryptionKey",
                                  &S::PartialImpersonationSymEncryptionKey, "Buffer"));
    }
    // The record's fields in wire order; the record's other fields are walked
    // over with it.
    static constexpr auto Reads() {
        using S = SQZGLogonInfo;
        return SQZGRows(SQZGRead("PasswordCanExpire", &S::PasswordCanExpire),
                        SQZGRead("PasswordExpirationDate", &S::PasswordExpirationDate),
                        SQZGRead("LastLogonDate", &S::LastLogonDate),
                        SQZGRead("PwdExpirationSeconds", &S::PwdExpirationSeconds),
                        SQZGRead("ViolationsCount", &S::ViolationsCount),
                        SQZGRead("LogonLegalDisclaimer", &S::LogonLegalDisclaimer),
                        SQZGRead("LastUnsuccessfulLogonDate", &S::LastUnsuccessfulLogonDate),
                        SQZGRead("LastUnsuccessfulLogonIP", &S::LastUnsuccessfulLogonIP),
                        SQZGRead("NumberOfUnsucssfulLogons", &S::NumberOfUnsucssfulLogons),
                        SQZGRead("LastSuccessfulLogonIP", &S::LastSuccessfulLogonIP));
    }

    bool PasswordCanExpire = false;
    std::int64_t PasswordExpirationDate = 0;
    std::int64_t LastLogonDate = 0;
    std::int32_t PwdExpirationSeconds = 0;
    std::int32_t ViolationsCount = 0;
    MuscleString LogonLegalDisclaimer;
    std::int64_t LastUnsuccessfulLogonDate = 0;
    MuscleString LastUnsuccessfulLogonIP;
    std::int32_t NumberOfUnsucssfulLogons = 0;
    MuscleString LastSuccessfulLogonIP;
    CQZGI18NString UserName;  // the logged-on user, from the session
    bool bAuthTypeRadius = false;
    MuscleString RadiusChallangeMsg;
    // Hexadecimal text of the session key (session option bit 0x40).
    destructablestring SessionKeyKey;
    // Local clock minus the Vault's clock, in seconds.
    std::int64_t TimeDiff = 0;
    bool bCredFileTest = false;
    CQZGI18NString ServerVersion;
    CQZGDestructableBuffer PartialImpersonationSymEncryptionKey;  // 32 bytes
};

// The session record of a logon exchange (-1026, read by
// ReadFromOutputRecord).
struct SQZGLogonSessionInfo : SQZGStruct<SQZGLogonSessionInfo, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGLogonSessionInfo)
    static constexpr char kDumpName[] = "LogonSessionInfo";
    using OutputRecord = LogonSessionInfoNG;
    static constexpr auto Fields() {
        using S = SQZGLogonSessionInfo;
        return SQZGRows(SQZGField("User_Index", &S::User_Index, "UserIndexType"),
                        SQZGField("Session_Key", &S::Session_Key, "Buffer"),
                        SQZGField("Ticket", &S::Ticket, "Buffer"),
                        SQZGField("Vault_Id", &S::Vault_Id, "Buffer"),
                        SQZGField("InputTimestamp", &S::InputTimestamp, "time_t"),
                        SQZGField("OutputTimestamp", &S::OutputTimestamp, "time_t"),
                        SQZGField("CipherSuiteVersion", &S::CipherSuiteVersion, "unsigned char"));
    }
    static constexpr auto Reads() {
        using S = SQZGLogonSessionInfo;
        return SQZGRows(SQZGRead("User_Index", &S::User_Index),
                        SQZGReadBytes("Session_Key", &S::Session_Key, 80),
                        SQZGReadBytes("Ticket", &S::Ticket, 16),
                        SQZGReadBytes("Vault_Id", &S::Vault_Id, 40),
                        SQZGRead("InputTimestamp", &S::InputTimestamp),
                        SQZGRead("OutputTimestamp", &S::OutputTimestamp),
                        SQZGRead("CipherSuiteVersion", &S::CipherSuiteVersion));
    }

    std::int16_t User_Index = 0;
    CQZGDestructableBuffer Session_Key;  // 80 bytes
    CQZGDestructableBuffer Ticket;       // 16 bytes
    CQZGBuffer Vault_Id;                 // 40 bytes as they arrived
    std::int64_t InputTimestamp = 0;
    std::int64_t OutputTimestamp = 0;
    std::uint8_t CipherSuiteVersion = 0;  // 0 before 9.80
};

// Made once, in the area's source: every unit that uses a structure would
// otherwise make the pattern's members again for it.
extern template class SQZGStruct<SQZGLogonParms, SQZGInputKind>;
extern template class SQZGStruct<SQZGLogonFromCredFileParms, SQZGInputKind>;
extern template class SQZGStruct<SQZGLogonPKIParms, SQZGInputKind>;
extern template class SQZGStruct<SQZGLogonTokenParms, SQZGInputKind>;
extern template class SQZGStruct<SQZGLogoffParms, SQZGInputKind>;
extern template class SQZGStruct<SQZGCanUserLogonParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGGetUserDetailsByIdentifierParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGLogonInfo, SQZGResultKind>;
extern template class SQZGStruct<SQZGLogonSessionInfo, SQZGResultKind>;
