#pragma once
// Logon, logoff and unlock of a Vault session on a connection block.
//
// UITSLogon builds the logon request (in clear, separator 0xFD), sends it
// through the exchange with LogonCommFunction as its comm function, and
// takes over the session the Vault grants. LogonCommFunction runs on the
// logon's data connection: it receives the Vault's session information, runs
// the authentication exchange of the method, receives the session record
// (user index, session key, ticket, Vault id) under the authentication seal,
// installs the session seal and, when asked, sends the password change.
// UnlockCommFunction re-authenticates a locked session and installs its new
// key; UITSLogoff sends the logoff service.
//
// Methods whose exchange would send a password, or read the session key,
// without a seal (the authentication text of method 8, RADIUS, and the
// automatic methods when the Vault picks either) need a pre-authenticated
// session (option flag 0x2): the Vault's certificate is checked first
// (VerifyVaultCertificate), the logon request travels behind the key
// exchange under its seal, and the session information's key material
// re-keys it. Without that session they are refused before any secret
// leaves. Key material lives only in the block and in buffers wiped before
// release.
//
// Results: 0, or -1 / a communication error number with the text in the
// block's error text. One logon, logoff or unlock at a time per block, on
// the caller's thread.

#include "MultiPlatClient/Comm_server_block.h"
#include "Owbui/Authentication/ClientAuth.h"

#include <cstdint>

class QZVOutputRecordBase;
struct x509_st;
struct UIContext;

// Authentication methods.
enum : long {
    LOGON_METHOD_PASSWORD = 1,
    LOGON_METHOD_KEY_FILE = 2,
    LOGON_METHOD_DN = 3,
    LOGON_METHOD_AGENT = 6,
    LOGON_METHOD_RADIUS = 7,
    LOGON_METHOD_TEXT = 8,
    LOGON_METHOD_AUTO_A = 10,
    LOGON_METHOD_AUTO_B = 11,
};

// Filled by the session layer; the material's strings belong to it.
struct LogonRequestInfo {
    CQZGI18NString const* pUserName = nullptr;
    long lMethod = LOGON_METHOD_PASSWORD;
    ClientAuthMaterial Material;  // the credentials of the method
    long lMethodValue = 0;
    CQZGI18NString const* pNewPassword = nullptr;  // asks for a password change
    std::int32_t bOptions = 0;
    std::int32_t iUserSessionId = 0;
};

// What the logon step reports back (the comm data of LogonCommFunction).
struct LogonCallbackRecord {
    LogonRequestInfo* pInfo = nullptr;
    UIContext* pContext = nullptr;
    std::int64_t lUserIndex = -1;
    std::int64_t tInputTimestamp = 0;
    std::int64_t tOutputTimestamp = 0;
    std::int64_t tLocalTime = 0;
};

// The session layer's logon result: the logon answer record (type 24) read
// into `pRecord` (a LogonOutputNG; may be null) and the clock difference to
// the Vault in seconds.
struct LogonResult {
    QZVOutputRecordBase* pRecord = nullptr;
    std::int64_t lClockDifference = 0;
};

long UITSLogon(Comm_server_block* block, char const* vaultName, UIContext* context,
               LogonRequestInfo* info, LogonResult* result, bool keepOtherSessions,
               char const* clientId);
// 0; 1 when the authentication ended with -66 or -75 (the Vault's answer
// then tells why); -1 or a transfer error otherwise.
long LogonCommFunction(Comm_server_block* block, void* callbackRecord);
long UITSLogoff(Comm_server_block* block, UIContext* context);
// The comm function of the user-unlock service; `unlockParms` is a
// LogonRequestInfo. 0; 1 for -66, -75, -40; -1 otherwise.
long UnlockCommFunction(Comm_server_block* block, void* unlockParms);

// The Vault's certificate for a pre-authenticated session: fetched with the
// server-certificate service (the Vault's version and encryption information
// come with it and go into the block), then checked. 0 with *certificate
// (the caller's, passed on to the logon's exchange) or -1 with the text.
int VerifyVaultCertificate(Comm_server_block* block, UIContext* context, x509_st** certificate,
                           int* selfSigned, int* verified);
// The check of VerifyVaultCertificate: the chain against the trust list file
// (the block's, else the process's) or the system stores, and the names
// against the block's address, always. A certificate the store does not
// trust passes only when it is self-signed (*selfSigned 1, *verified 0: the
// logon refuses it); one of an unknown issuer never does. A pinned
// self-signed certificate verifies and is still marked *selfSigned. 0 or -1.
int CheckVaultCertificateTrust(Comm_server_block* block, x509_st* certificate, int* selfSigned,
                               int* verified);

// The longest new password a logon's password change takes.
inline constexpr std::size_t LOGON_MAX_NEW_PASSWORD = 156;
