#pragma once
// The table of the session operations that the client layer carries, one
// row per operation of the two session interfaces (IQZSessionTransactions,
// then the first control operations of IQZSessionControl), grouped by
// service area in interface order. The local bridge session and the client
// session generate their members from these rows (the bridge's in its
// CQZCBridgeLocalSession_ag_<Area>.cpp sources, the client's forwarders in
// CQZCSession_ag_Forwarders.cpp), so an operation is added to both layers by
// adding its row here, and only here.
//
// Transaction rows: X(Operation, Parms, Result, Bridge, CacheKey, Client)
//   Bridge    Plain   busy lock, the manager's call, per-call options cleared;
//             Cached  as Plain, but first asked of the session's list-result
//                     cache (<CacheKey>FromCache) and a successful answer
//                     kept (<CacheKey>ToCache) when the input asks for it;
//   CacheKey  the service key of a cached list service (the first word of
//             its cache-hit line); the operation's own name otherwise;
//   Client    Plain, Logon (the session takes a successful logon's result),
//             Logoff (the session is logged off whatever the result) or
//             PasswordChange (run on a companion session of a distributed
//             Vault).
//
// Control rows: X(Operation, Parms, Result, Bridge)
//   Bridge    Plain, or Token (the bridge binds to the instance the returned
//             token names).

// clang-format off
#define QZC_TRANSACTIONS_BACKUP(X)                                                              \
    X(WasObjectReplicatedByRequiredDRs, SQZGWasObjectReplicatedByRequiredDRsParms,              \
      SQZGWasObjectReplicatedByRequiredDRsDetails, Plain, WasObjectReplicatedByRequiredDRs, Plain)

#define QZC_TRANSACTIONS_FILE(X)                                                                \
    X(FindFiles, SQZGFindFilesParms, SQZGFilesList, Cached, FindFiles, Plain)                   \
    X(FileDetails, SQZGFileDetailsParms, SQZGFile, Plain, FileDetails, Plain)                   \
    X(FileFetch, SQZGFileFetchParms, SQZGFileFetchResult, Plain, FileFetch, Plain)              \
    X(FileStore, SQZGFileStoreParms, SQZGFileHandleResult, Plain, FileStore, Plain)             \
    X(GetPasswordObject, SQZGGetPasswordObjectParms, SQZGPasswordObject, Plain,                 \
      GetPasswordObject, Plain)                                                                 \
    X(FindFilesEx, SQZGFindFilesParms, SQZGFilesListEX, Cached, FindFilesEX, Plain)             \
    X(FileUnlock, SQZGFileUnlockParms, SQZGFile, Plain, FileUnlock, Plain)                      \
    X(FileLock, SQZGFileLockParms, SQZGFile, Plain, FileLock, Plain)                            \
    X(FileUndelete, SQZGFileUndeleteParms, SQZGFile, Plain, FileUndelete, Plain)                \
    X(FileResetAccessMark, SQZGFileResetAccessMarkParms, SQZGSessionTransactionGenericResult,   \
      Plain, FileResetAccessMark, Plain)                                                        \
    X(FileSetCIFSAttributes, SQZGFileSetCIFSAttributesParms, SQZGFile, Plain,                   \
      FileSetCIFSAttributes, Plain)                                                             \
    X(FileMove, SQZGFileMoveParms, SQZGFile, Plain, FileMove, Plain)                            \
    X(FileByteLevelLock, SQZGFileByteLevelLockParms, SQZGFile, Plain, FileByteLevelLock, Plain) \
    X(FileDelete, SQZGFileDeleteParms, SQZGFile, Plain, FileDelete, Plain)

#define QZC_TRANSACTIONS_LOGON(X)                                                               \
    X(Logon, SQZGLogonParms, SQZGLogonInfo, Plain, Logon, Logon)                                \
    X(LogonFromCredFile, SQZGLogonFromCredFileParms, SQZGLogonInfo, Plain, LogonFromCredFile,   \
      Logon)                                                                                    \
    X(Logoff, SQZGLogoffParms, SQZGSessionTransactionGenericResult, Plain, Logoff, Logoff)      \
    X(CanUserLogon, SQZGCanUserLogonParms, SQZGSessionTransactionGenericResult, Plain,          \
      CanUserLogon, Plain)

#define QZC_TRANSACTIONS_NOTIFICATION(X)                                                        \
    X(WaitForNotification, SQZGWaitForNotificationParms, SQZGNotificationDetails, Plain,        \
      WaitForNotification, Plain)                                                               \
    X(PublishNotification, SQZGPublishNotificationParms, SQZGPublishNotificationDetails, Plain, \
      PublishNotification, Plain)                                                               \
    X(RegisterMeForNotification, SQZGRegisterMeForNotificationParms,                            \
      SQZGRegisterMeForNotificationDetails, Plain, RegisterMeForNotification, Plain)            \
    X(UnregisterMeForNotification, SQZGUnregisterMeForNotificationParms,                        \
      SQZGUnregisterMeForNotificationDetails, Plain, UnregisterMeForNotification, Plain)

#define QZC_TRANSACTIONS_RULE(X)                                                                \
    X(GetUserSafesList, SQZGGetUserSafesListParms, SQZGSafeMinDetailsList, Plain,               \
      GetUserSafesList, Plain)

#define QZC_TRANSACTIONS_SAFE(X)                                                                \
    X(SafeFileCategoryAdd, SQZGSafeFileCategoryAddParms, SQZGSafeFileCategory, Plain,           \
      SafeFileCategoryAdd, Plain)                                                               \
    X(SafesList, SQZGSafesListParms, SQZGSafesList, Plain, SafesList, Plain)                    \
    X(SafeOpen, SQZGSafeOpenParms, SQZGSafe, Plain, SafeOpen, Plain)                            \
    X(SafeAddUpdate, SQZGSafeAddUpdateParms, SQZGSessionTransactionGenericResult, Plain,        \
      SafeAddUpdate, Plain)                                                                     \
    X(GetSafeDetails, SQZGSafeDetailsParms, SQZGSafeDetails, Plain, GetSafeDetails, Plain)      \
    X(SafeOneList, SQZGSafeOneListParms, SQZGSafe, Plain, SafeOneList, Plain)                   \
    X(SafeOwnerAddUpdate, SQZGSafeOwnerAddUpdParms, SQZGSafeOwner, Plain, SafeOwnerAddUpdate,    \
      Plain)                                                                                    \
    X(LocationAdd, SQZGLocationAddUpdateParms, SQZGLocationsList, Plain, LocationAdd, Plain)    \
    X(WriteAuditLog, SQZGWriteAuditLogParms, SQZGSessionTransactionGenericResult, Plain,        \
      WriteAuditLog, Plain)

#define QZC_TRANSACTIONS_SELF(X)                                                                \
    X(IAmAlive, SQZGSessionTransactionGenericParms, SQZGSessionTransactionGenericResult, Plain, \
      IAmAlive, Plain)                                                                          \
    X(ChangeToRandomPasswordFromFile, SQZGChangeToRandomPasswordFromFileParms,                  \
      SQZGSessionTransactionGenericResult, Plain, ChangeToRandomPasswordFromFile,               \
      PasswordChange)

#define QZC_TRANSACTIONS_USER(X)                                                                \
    X(UserDetails, SQZGUserParms, SQZGUserDetailsEX, Cached, UserDetails, Plain)                \
    X(UserAdd, SQZGUserAddUpdParms, SQZGUserDetailsEX, Plain, UserAdd, Plain)                   \
    X(UserUpdate, SQZGUserAddUpdParms, SQZGUserDetailsEX, Plain, UserUpdate, Plain)             \
    X(UserUnlock, SQZGUserUnlockParms, SQZGSessionTransactionGenericResult, Plain, UserUnlock,  \
      Plain)                                                                                    \
    X(GroupAdd, SQZGGroupAddUpdateParms, SQZGGroupDetails, Plain, GroupAdd, Plain)              \
    X(GroupUpdate, SQZGGroupAddUpdateParms, SQZGGroupDetails, Plain, GroupUpdate, Plain)        \
    X(GroupAddMember, SQZGGroupAddMemberParms, SQZGSessionTransactionGenericResult, Plain,      \
      GroupAddMember, Plain)                                                                    \
    X(UserRename, SQZGUserRenameParms, SQZGUserDetailsEX, Plain, UserRename, Plain)             \
    X(FindUser, SQZGFindUserParms, SQZGFindUsersList, Cached, FindUser, Plain)                  \
    X(UserSetPassword, SQZGUserSetPasswordParms, SQZGUserSecuiryQuestionsList, Plain,           \
      UserSetPassword, Plain)

#define QZC_SESSION_TRANSACTIONS(X)                                                             \
    QZC_TRANSACTIONS_BACKUP(X)                                                                  \
    QZC_TRANSACTIONS_FILE(X)                                                                    \
    QZC_TRANSACTIONS_LOGON(X)                                                                   \
    QZC_TRANSACTIONS_NOTIFICATION(X)                                                            \
    QZC_TRANSACTIONS_RULE(X)                                                                    \
    QZC_TRANSACTIONS_SAFE(X)                                                                    \
    QZC_TRANSACTIONS_SELF(X)                                                                    \
    QZC_TRANSACTIONS_USER(X)

#define QZC_SESSION_CONTROL(X)                                                                  \
    X(GetSessionToken, SQZGSessionParms, SQZGSessionFactoryResult, Token)                       \
    X(SetSessionCharacters, SQZGSetSessionCharactersParms, SQZGSessionCharactersResult, Plain)  \
    X(SetSessionInstanceCharacters, SQZGSetSessionInstanceCharactersParms,                      \
      SQZGSessionInstanceCharactersResult, Plain)                                               \
    X(GetSessionCharacters, SQZGSessionParms, SQZGSessionCharactersResult, Plain)               \
    X(GetSessionInstanceCharacters, SQZGSessionParms, SQZGSessionInstanceCharactersResult,      \
      Plain)                                                                                    \
    X(GetVaultId, SQZGSessionTransactionGenericParms, SQZGVaultIdResult, Plain)                 \
    X(IsDisconnected, SQZGSessionTransactionGenericParms, SQZGIsDisconnectedResult, Plain)      \
    X(GetErrorType, SQZGSessionTransactionGenericParms, SQZGGetErrorTypeResult, Plain)
// clang-format on
