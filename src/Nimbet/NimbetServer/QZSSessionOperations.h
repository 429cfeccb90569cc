#pragma once
// The table of the session operations: one row per operation of
// IQZSessionTransactions, grouped by service area. The row is the
// operation's only place: the interface's virtuals, the manager's
// declarations, its transaction types (QZSTx<Operation>) and its generated
// forwarders are expanded from it here in the server half, and the local
// bridge and the client generate their members from the same rows
// (QZCSessionOperations.h), so an operation is added to every layer by its
// row, its service object and its structures.
//
// Rows: X(Operation, Parms, Result, Bridge, CacheKey, Client, Server, Object, Flags)
//   Bridge    Plain   busy lock, the manager's call, per-call options cleared;
//             Cached  as Plain, but first asked of the session's list-result
//                     cache (<CacheKey>FromCache) and a successful answer
//                     kept (<CacheKey>ToCache) when the input asks for it;
//   CacheKey  the service key of a cached list service (the first word of
//             its cache-hit line); the operation's own name otherwise;
//   Client    Plain, Logon (the session takes a successful logon's result),
//             Logoff (the session is logged off whatever the result) or
//             PasswordChange (run on a companion session of a distributed
//             Vault);
//   Server    Run  the manager's operation is its transaction row run as it
//                  is (RunGenerated: QZSSM005E without an instance, then the
//                  steps of CQZSTransactionRun.h);
//             Row  the transaction row exists, the manager's operation adds
//                  its own steps around it;
//             Own  the manager's operation is written out in full (Object
//                  void, Flags 0);
//   Object    the service object of the row (CQZSVQSVC);
//   Flags     QZS_TX_REFUSED_IN_BUNDLE, QZS_TX_SAFES_FROM_MDC and
//             QZS_TX_UPDATES_MDC (CQZSTransactionRun.h), or 0.
//
// Where an area's rows are expanded in the manager:
//   transaction types: backup, request and station in
//     CQZSSessionTransactionsMgrBackup.cpp; file metadata in
//     CQZSFileMetaTransactions.h; self-service in
//     CQZSSessionTransactionsMgrInfra.cpp; every other area in
//     CQZSGeneratedTransactions.h;
//   generated forwarders: backup, request and station in ...MgrBackup.cpp;
//     file metadata in ...MgrFileMeta.cpp; logon in ...MgrOps.cpp; log,
//     notification and self-service in ...MgrInfra.cpp; rule and Safe in
//     ...MgrSafes.cpp; user in ...MgrUsers.cpp; user administration in
//     ...MgrUserAdmin.cpp (the bundle and file areas have none).
//
// Notes on single operations:
//   BundleStart, BundleExecute, BundleEnd: the calls between a bundle's
//     start and its execution are kept and sent as one request when it
//     executes;
//   FileSeekWrite, FileWrite: the open file's write context stays with its
//     handle: the results carry no seek state; a state handed in
//     (OpenFileState, Base64) replaces it only when it is of the serialised
//     form (QZSTM061E otherwise);
//   UserLock: locks the session's own user (another user's name is
//     refused);
//   StartTunnel: the tunnel's control socket and a duplicate of the session
//     seal move into the result (the caller owns both from then on);
//   DecryptTickets: the caller's parameters are sent as they are (not
//     copied).

// clang-format off
#define QZS_TRANSACTIONS_BACKUP(X)                                                                 \
    X(GenerateFullBackup, SQZGGenerateFullBackupParms, SQZGFullBackupDetails, Plain,               \
      GenerateFullBackup, Plain, Run, CQZSVQSVCGenerateFullBackup, QZS_TX_REFUSED_IN_BUNDLE)       \
    X(FlushBinaryLogs, SQZGFlushBinaryLogsParms, SQZGBackupFilesList, Plain, FlushBinaryLogs,      \
      Plain, Run, CQZSVQSVCFlushBinaryLogs, QZS_TX_REFUSED_IN_BUNDLE)                              \
    X(SafeBackupGet, SQZGGetBackupFileParms, SQZGSessionTransactionGenericResult, Plain,           \
      SafeBackupGet, Plain, Run, CQZSVQSVCSafeBackupGet, QZS_TX_REFUSED_IN_BUNDLE)                 \
    X(SafeRestorePut, SQZGSafeRestorePutParms, SQZGSessionTransactionGenericResult, Plain,         \
      SafeRestorePut, Plain, Run, CQZSVQSVCSafeRestorePut, QZS_TX_REFUSED_IN_BUNDLE)               \
    X(SafePostRestore, SQZGSynchronizeSafePostRestoreParms,                                        \
      SQZGSynchronizeSafePostRestoreDetails, Plain, SafePostRestore, Plain, Run,                   \
      CQZSVQSVCSafePostRestore, QZS_TX_REFUSED_IN_BUNDLE)                                          \
    X(SafeBackupFilesList, SQZGSafeBackupFilesListParms, SQZGBackupFilesList, Plain,               \
      SafeBackupFilesList, Plain, Run, CQZSVQSVCSafeBackupFilesList, QZS_TX_REFUSED_IN_BUNDLE)     \
    X(LoadMetadataToBackupDatabase, SQZGLoadMetatdataToBackupDatabaseParms,                        \
      SQZGSessionTransactionGenericResult, Plain, LoadMetadataToBackupDatabase, Plain, Run,        \
      CQZSVQSVCLoadMetadataToBackupDatabase, QZS_TX_REFUSED_IN_BUNDLE)                             \
    X(WasObjectReplicatedByRequiredDRs, SQZGWasObjectReplicatedByRequiredDRsParms,                 \
      SQZGWasObjectReplicatedByRequiredDRsDetails, Plain, WasObjectReplicatedByRequiredDRs,        \
      Plain, Run, CQZSVQSVCWasObjectReplicatedByRequiredDRs, 0)

#define QZS_TRANSACTIONS_BUNDLE(X)                                                                 \
    X(BundleStart, SQZGBundleStartParms, SQZGSessionTransactionGenericResult, Plain,               \
      BundleStart, Plain, Own, void, 0)                                                            \
    X(BundleExecute, SQZGSessionTransactionGenericParms, SQZGBundleResult, Plain, BundleExecute,   \
      Plain, Own, void, 0)                                                                         \
    X(BundleEnd, SQZGSessionTransactionGenericParms, SQZGSessionTransactionGenericResult, Plain,   \
      BundleEnd, Plain, Own, void, 0)

#define QZS_TRANSACTIONS_FILE(X)                                                                   \
    X(FindFiles, SQZGFindFilesParms, SQZGFilesList, Cached, FindFiles, Plain, Own, void, 0)        \
    X(FileDetails, SQZGFileDetailsParms, SQZGFile, Plain, FileDetails, Plain, Own, void, 0)        \
    X(FileFetch, SQZGFileFetchParms, SQZGFileFetchResult, Plain, FileFetch, Plain, Own, void, 0)   \
    X(FileStore, SQZGFileStoreParms, SQZGFileHandleResult, Plain, FileStore, Plain, Own, void,     \
      0)                                                                                           \
    X(FileCreate, SQZGFileCreateParms, SQZGFileHandleResult, Plain, FileCreate, Plain, Own,        \
      void, 0)                                                                                     \
    X(FileOpen, SQZGFileOpenParms, SQZGFileHandleResult, Plain, FileOpen, Plain, Own, void, 0)     \
    X(FileSeekWrite, SQZGFileSeekWriteParms, SQZGFileWriteResult, Plain, FileSeekWrite, Plain,     \
      Own, void, 0)                                                                                \
    X(FileWrite, SQZGFileWriteParms, SQZGFileWriteResult, Plain, FileWrite, Plain, Own, void, 0)   \
    X(PutPasswordObject, SQZGPutPasswordObjectParms, SQZGFileHandleResult, Plain,                  \
      PutPasswordObject, Plain, Own, void, 0)                                                      \
    X(FileStoreMem, SQZGFileStoreMemParms, SQZGFileHandleResult, Plain, FileStoreMem, Plain,       \
      Own, void, 0)                                                                                \
    X(AccountCreate, SQZGAccountCreateParms, SQZGFile, Plain, AccountCreate, Plain, Own, void,     \
      0)                                                                                           \
    X(FileReadBlock, SQZGFileReadBlockParms, SQZGReadBlockResult, Plain, FileReadBlock, Plain,     \
      Own, void, 0)                                                                                \
    X(FileClose, SQZGFileCloseParms, SQZGFile, Plain, FileClose, Plain, Own, void, 0)              \
    X(GetPasswordObject, SQZGGetPasswordObjectParms, SQZGPasswordObject, Plain,                    \
      GetPasswordObject, Plain, Own, void, 0)                                                      \
    X(FindFilesEx, SQZGFindFilesParms, SQZGFilesListEX, Cached, FindFilesEX, Plain, Own, void,     \
      0)                                                                                           \
    X(FileUnlock, SQZGFileUnlockParms, SQZGFile, Plain, FileUnlock, Plain, Own, void, 0)           \
    X(FileLock, SQZGFileLockParms, SQZGFile, Plain, FileLock, Plain, Own, void, 0)                 \
    X(FileUndelete, SQZGFileUndeleteParms, SQZGFile, Plain, FileUndelete, Plain, Own, void, 0)     \
    X(FileResetAccessMark, SQZGFileResetAccessMarkParms, SQZGSessionTransactionGenericResult,      \
      Plain, FileResetAccessMark, Plain, Own, void, 0)                                             \
    X(FileSetCIFSAttributes, SQZGFileSetCIFSAttributesParms, SQZGFile, Plain,                      \
      FileSetCIFSAttributes, Plain, Own, void, 0)                                                  \
    X(FileMove, SQZGFileMoveParms, SQZGFile, Plain, FileMove, Plain, Own, void, 0)                 \
    X(FileByteLevelLock, SQZGFileByteLevelLockParms, SQZGFile, Plain, FileByteLevelLock, Plain,    \
      Own, void, 0)                                                                                \
    X(FileDelete, SQZGFileDeleteParms, SQZGFile, Plain, FileDelete, Plain, Own, void, 0)           \
    X(FindFilesStats, SQZGFindFilesParms, SQZGFindFilesStatsList, Cached, FindFilesStats, Plain,   \
      Own, void, 0)                                                                                \
    X(FilesList, SQZGFilesListParms, SQZGFilesList, Plain, FilesList, Plain, Own, void, 0)         \
    X(FoldersList, SQZGFoldersListParms, SQZGFilesList, Plain, FoldersList, Plain, Own, void, 0)   \
    X(DoesFileExist, SQZGFileDetailsParms, SQZGFileExistResult, Plain, DoesFileExist, Plain,       \
      Own, void, 0)                                                                                \
    X(FolderAdd, SQZGFolderAddParms, SQZGSessionTransactionGenericResult, Plain, FolderAdd,        \
      Plain, Own, void, 0)                                                                         \
    X(FolderDel, SQZGFolderDelParms, SQZGSessionTransactionGenericResult, Plain, FolderDel,        \
      Plain, Own, void, 0)                                                                         \
    X(FolderRename, SQZGFolderRenameParms, SQZGSessionTransactionGenericResult, Plain,             \
      FolderRename, Plain, Own, void, 0)                                                           \
    X(FolderMove, SQZGFolderMoveParms, SQZGSessionTransactionGenericResult, Plain, FolderMove,     \
      Plain, Own, void, 0)

#define QZS_TRANSACTIONS_FILE_META(X)                                                              \
    X(FileAddCategory, SQZGFileAddUpdateCategoryParms, SQZGFileCategory, Plain, FileAddCategory,   \
      Plain, Row, CQZSVQSVCFileAddUpdateCategory<QZS_FILE_CATEGORY_ADD>, QZS_TX_UPDATES_MDC)       \
    X(FileUpdateCategory, SQZGFileAddUpdateCategoryParms, SQZGFileCategory, Plain,                 \
      FileUpdateCategory, Plain, Row, CQZSVQSVCFileAddUpdateCategory<QZS_FILE_CATEGORY_UPDATE>,    \
      QZS_TX_UPDATES_MDC)                                                                          \
    X(FileDeleteCategory, SQZGFileDeleteCategoryParms, SQZGSessionTransactionGenericResult,        \
      Plain, FileDeleteCategory, Plain, Row, CQZSVQSVCFileDeleteCategory, QZS_TX_UPDATES_MDC)      \
    X(FileListCategories, SQZGFileListCategoriesParms, SQZGFileCategoriesList, Cached,             \
      FileListCategories, Plain, Row, CQZSVQSVCFileListCategories, 0)                              \
    X(FileGetCategory, SQZGFileGetCategoryParms, SQZGFileCategory, Plain, FileGetCategory,         \
      Plain, Own, void, 0)                                                                         \
    X(FileVersions, SQZGFileVersionsParms, SQZGFilesList, Plain, FileVersions, Plain, Run,         \
      CQZSVQSVCFileVersions, QZS_TX_REFUSED_IN_BUNDLE)                                             \
    X(ValidateObjectContent, SQZGValidateObjectContentParms, SQZGFile, Plain,                      \
      ValidateObjectContent, Plain, Run, CQZSVQSVCValidateObjectContent, QZS_TX_UPDATES_MDC)       \
    X(GetFileTransferDetails, SQZGFileTransferDetailsParms, SQZGFileTransferDetails, Plain,        \
      GetFileTransferDetails, Plain, Run, CQZSVQSVCGetTransferFileDetails,                         \
      QZS_TX_REFUSED_IN_BUNDLE)                                                                    \
    X(CheckPasswordHistoryMatch, SQZGCheckPasswordHistoryMatchParms,                               \
      SQZGCheckPasswordHistoryMatchResult, Plain, CheckPasswordHistoryMatch, Plain, Run,           \
      CQZSVQSVCCheckPasswordHistoryMatch, QZS_TX_REFUSED_IN_BUNDLE)                                \
    X(FindRecordings, SQZGFindRecordingsParms, SQZGFilesListEX, Cached, FindRecordings, Plain,     \
      Row, CQZSVQSVCFindRecordings, QZS_TX_REFUSED_IN_BUNDLE)                                      \
    X(GetAccountMetadata, SQZGGetAccountMetadataParms, SQZGAccountMetadata, Plain,                 \
      GetAccountMetadata, Plain, Run, CQZSVQSVCGetAccountMetadata, QZS_TX_REFUSED_IN_BUNDLE)       \
    X(UpdateAccountMetadata, SQZGUpdateAccountMetadataParms, SQZGAccountMetadata, Plain,           \
      UpdateAccountMetadata, Plain, Run, CQZSVQSVCUpdateAccountMetadata,                           \
      QZS_TX_REFUSED_IN_BUNDLE)                                                                    \
    X(UpdateSessionRiskScore, SQZGUpdateSessionRiskScoreParms, SQZGSessionMetadata, Plain,         \
      UpdateSessionRiskScore, Plain, Run, CQZSVQSVCUpdateSessionRiskScore,                         \
      QZS_TX_REFUSED_IN_BUNDLE)                                                                    \
    X(DoesFileExistEX, SQZGFileDetailsParms, SQZGFileExistEXResult, Plain, DoesFileExistEX,        \
      Plain, Own, void, 0)                                                                         \
    X(FileDetailsEX, SQZGFileDetailsParms, SQZGFileEX, Plain, FileDetailsEX, Plain, Own, void,     \
      0)                                                                                           \
    X(SafeFileCategoryGet, SQZGSafeFileCategoryGetParms, SQZGSafeFileCategory, Plain,              \
      SafeFileCategoryGet, Plain, Own, void, 0)                                                    \
    X(SafeFileCategoryExists, SQZGSafeFileCategoryExistsParms, SQZGSafeFileCategoryExistsResult,   \
      Plain, SafeFileCategoryExists, Plain, Own, void, 0)                                          \
    X(EnableVaultFileCategories, SQZGVaultFileCategoriesEnableParms,                               \
      SQZGSessionTransactionGenericResult, Plain, EnableVaultFileCategories, Plain, Run,           \
      CQZSVQSVCEnableVaultFileCategories, QZS_TX_REFUSED_IN_BUNDLE)

#define QZS_TRANSACTIONS_LOGON(X)                                                                  \
    X(Logon, SQZGLogonParms, SQZGLogonInfo, Plain, Logon, Logon, Own, void, 0)                     \
    X(LogonFromCredFile, SQZGLogonFromCredFileParms, SQZGLogonInfo, Plain, LogonFromCredFile,      \
      Logon, Own, void, 0)                                                                         \
    X(Logoff, SQZGLogoffParms, SQZGSessionTransactionGenericResult, Plain, Logoff, Logoff, Own,    \
      void, 0)                                                                                     \
    X(CanUserLogon, SQZGCanUserLogonParms, SQZGSessionTransactionGenericResult, Plain,             \
      CanUserLogon, Plain, Run, CQZSVQSVCCanUserLogon, QZS_TX_REFUSED_IN_BUNDLE)                   \
    X(LogonPKI, SQZGLogonPKIParms, SQZGLogonInfo, Plain, LogonPKI, Logon, Own, void, 0)            \
    X(LogonToken, SQZGLogonTokenParms, SQZGLogonInfo, Plain, LogonToken, Plain, Own, void, 0)      \
    X(LogonAs, SQZGLogonAsParms, SQZGLogonInfo, Plain, LogonAs, Logon, Own, void, 0)               \
    X(Impersonate, SQZGImpersonateParms, SQZGLogonInfo, Plain, Impersonate, Logon, Own, void, 0)   \
    X(PartialImpersonate, SQZGPartialImpersonateParms, SQZGLogonInfo, Plain, PartialImpersonate,   \
      Logon, Own, void, 0)                                                                         \
    X(GetUserDetailsByIdentifier, SQZGGetUserDetailsByIdentifierParms, SQZGUserDetails, Plain,     \
      GetUserDetailsByIdentifier, Plain, Own, void, 0)                                             \
    X(UserGetImpersonationTicket, SQZGUserGetImpersonationTicketParms, SQZGImpersonationTicket,    \
      Plain, UserGetImpersonationTicket, Plain, Own, void, 0)

#define QZS_TRANSACTIONS_LOG(X)                                                                    \
    X(UserLog, SQZGUserLogParms, SQZGLogOutputList, Plain, UserLog, Plain, Run,                    \
      CQZSVQSVCUserLog, QZS_TX_REFUSED_IN_BUNDLE)                                                  \
    X(FileLog, SQZGFileLogParms, SQZGLogOutputList, Plain, FileLog, Plain, Run,                    \
      CQZSVQSVCFileLog, QZS_TX_REFUSED_IN_BUNDLE)                                                  \
    X(SafeLog, SQZGSafeLogParms, SQZGLogOutputList, Plain, SafeLog, Plain, Run,                    \
      CQZSVQSVCSafeLog, QZS_TX_REFUSED_IN_BUNDLE)                                                  \
    X(SumLog, SQZGSumLogParms, SQZGLogOutputList, Cached, SumLog, Plain, Own, void, 0)

#define QZS_TRANSACTIONS_NOTIFICATION(X)                                                           \
    X(WaitForNotification, SQZGWaitForNotificationParms, SQZGNotificationDetails, Plain,           \
      WaitForNotification, Plain, Run, CQZSVQSVCWaitForNotification, QZS_TX_REFUSED_IN_BUNDLE)     \
    X(PublishNotification, SQZGPublishNotificationParms, SQZGPublishNotificationDetails, Plain,    \
      PublishNotification, Plain, Run, CQZSVQSVCPublishNotification, QZS_TX_REFUSED_IN_BUNDLE)     \
    X(RegisterMeForNotification, SQZGRegisterMeForNotificationParms,                               \
      SQZGRegisterMeForNotificationDetails, Plain, RegisterMeForNotification, Plain, Run,          \
      CQZSVQSVCRegisterMeForNotification, QZS_TX_REFUSED_IN_BUNDLE)                                \
    X(UnregisterMeForNotification, SQZGUnregisterMeForNotificationParms,                           \
      SQZGUnregisterMeForNotificationDetails, Plain, UnregisterMeForNotification, Plain, Run,      \
      CQZSVQSVCUnregisterMeForNotification, QZS_TX_REFUSED_IN_BUNDLE)

#define QZS_TRANSACTIONS_REQUEST(X)                                                                \
    X(RequestList, SQZGRequestListParms, SQZGRequestList, Cached, RequestList, Plain, Run,         \
      CQZSVQSVCReqList, QZS_TX_REFUSED_IN_BUNDLE)                                                  \
    X(ConfirmationStatusList, SQZGConfirmationStatusParms, SQZGConfirmationStatusList, Plain,      \
      ConfirmationStatusList, Plain, Run, CQZSVQSVCConfirmationStatusList,                         \
      QZS_TX_REFUSED_IN_BUNDLE)                                                                    \
    X(RequestConfirmReject, SQZGRequestConfirmRejectParms, SQZGRequest, Plain,                     \
      RequestConfirmReject, Plain, Run, CQZSVQSVCReqConfirmReject, QZS_TX_REFUSED_IN_BUNDLE)       \
    X(RequestDelete, SQZGRequestDeleteParms, SQZGSessionTransactionGenericResult, Plain,           \
      RequestDelete, Plain, Run, CQZSVQSVCReqDelete, QZS_TX_REFUSED_IN_BUNDLE)                     \
    X(RequestHide, SQZGRequestHideParms, SQZGSessionTransactionGenericResult, Plain,               \
      RequestHide, Plain, Run, CQZSVQSVCReqHide, QZS_TX_REFUSED_IN_BUNDLE)

#define QZS_TRANSACTIONS_RULE(X)                                                                   \
    X(OlacObjectRuleAdd, SQZGOlacObjectRuleAddParms, SQZGOlacObjectRuleDetails, Plain,             \
      OlacObjectRuleAdd, Plain, Run, CQZSVQSVCOlacObjectRuleAdd, 0)                                \
    X(OlacObjectRuleDelete, SQZGOlacObjectRuleParms, SQZGSessionTransactionGenericResult, Plain,   \
      OlacObjectRuleDelete, Plain, Run, CQZSVQSVCOlacObjectRuleDelete, 0)                          \
    X(OlacGetObjectRules, SQZGOlacGetObjectRulesParms, SQZGOlacObjectRulesList, Plain,             \
      OlacGetObjectRules, Plain, Run, CQZSVQSVCOlacGetObjectRules, QZS_TX_REFUSED_IN_BUNDLE)       \
    X(GetUserSafesList, SQZGGetUserSafesListParms, SQZGSafeMinDetailsList, Plain,                  \
      GetUserSafesList, Plain, Run, CQZSVQSVCUserSafesList, QZS_TX_REFUSED_IN_BUNDLE)

#define QZS_TRANSACTIONS_SAFE(X)                                                                   \
    X(SafeFileCategoriesList, SQZGSafeFileCategoriesListParms, SQZGSafeFileCategoriesList,         \
      Plain, SafeFileCategoriesList, Plain, Row, CQZSVQSVCSafeFileCategoriesList, 0)               \
    X(SafeFileCategoryAdd, SQZGSafeFileCategoryAddParms, SQZGSafeFileCategory, Plain,              \
      SafeFileCategoryAdd, Plain, Row, CQZSVQSVCAddSafeFileCategory, QZS_TX_REFUSED_IN_BUNDLE)     \
    X(SafeFileCategoryUpdate, SQZGSafeFileCategoryUpdateParms, SQZGSafeFileCategory, Plain,        \
      SafeFileCategoryUpdate, Plain, Row, CQZSVQSVCUpdateSafeFileCategory,                         \
      QZS_TX_REFUSED_IN_BUNDLE)                                                                    \
    X(SafeFileCategoryDelete, SQZGSafeFileCategoryDeleteParms,                                     \
      SQZGSessionTransactionGenericResult, Plain, SafeFileCategoryDelete, Plain, Row,              \
      CQZSVQSVCDeleteSafeFileCategory, QZS_TX_REFUSED_IN_BUNDLE)                                   \
    X(SafesList, SQZGSafesListParms, SQZGSafesList, Plain, SafesList, Plain, Run,                  \
      CQZSVQSVCSafeList, QZS_TX_SAFES_FROM_MDC | QZS_TX_UPDATES_MDC)                               \
    X(SafeOpen, SQZGSafeOpenParms, SQZGSafe, Plain, SafeOpen, Plain, Run, CQZSVQSVCSafeOpen,       \
      QZS_TX_SAFES_FROM_MDC | QZS_TX_UPDATES_MDC)                                                  \
    X(SafeAddUpdate, SQZGSafeAddUpdateParms, SQZGSessionTransactionGenericResult, Plain,           \
      SafeAddUpdate, Plain, Run, CQZSVQSVCSafeAddUpdate,                                           \
      QZS_TX_REFUSED_IN_BUNDLE | QZS_TX_UPDATES_MDC)                                               \
    X(SafeDel, SQZGSafeDelParms, SQZGSessionTransactionGenericResult, Plain, SafeDel, Plain,       \
      Run, CQZSVQSVCSafeDel, QZS_TX_REFUSED_IN_BUNDLE | QZS_TX_UPDATES_MDC)                        \
    X(GetSafeDetails, SQZGSafeDetailsParms, SQZGSafeDetails, Plain, GetSafeDetails, Plain, Run,    \
      CQZSVQSVCSafeDetails, QZS_TX_SAFES_FROM_MDC | QZS_TX_UPDATES_MDC)                            \
    X(SafeOneList, SQZGSafeOneListParms, SQZGSafe, Plain, SafeOneList, Plain, Run,                 \
      CQZSVQSVCSafeOneList, QZS_TX_SAFES_FROM_MDC | QZS_TX_UPDATES_MDC)                            \
    X(DoesSafeExist, SQZGSafeOneListParms, SQZGSafe, Plain, DoesSafeExist, Plain, Own, void, 0)    \
    X(SafeOneListEx, SQZGSafeOneListParms, SQZGSafeEX, Plain, SafeOneListEx, Plain, Own, void,     \
      0)                                                                                           \
    X(SafeClose, SQZGSafeCloseParms, SQZGSessionTransactionGenericResult, Plain, SafeClose,        \
      Plain, Own, void, 0)                                                                         \
    X(SafeOwnersList, SQZGSafeOwnersParms, SQZGSafeOwnersList, Plain, SafeOwnersList, Plain,       \
      Run, CQZSVQSVCSafeOwners, QZS_TX_SAFES_FROM_MDC | QZS_TX_UPDATES_MDC)                        \
    X(SafeOwnerAddUpdate, SQZGSafeOwnerAddUpdParms, SQZGSafeOwner, Plain, SafeOwnerAddUpdate,      \
      Plain, Run, CQZSVQSVCSafeOwnerAddUpdate, QZS_TX_REFUSED_IN_BUNDLE | QZS_TX_UPDATES_MDC)      \
    X(SafeOwnerDel, SQZGSafeOwnerDelParms, SQZGSessionTransactionGenericResult, Plain,             \
      SafeOwnerDel, Plain, Run, CQZSVQSVCSafeOwnerDel,                                             \
      QZS_TX_REFUSED_IN_BUNDLE | QZS_TX_UPDATES_MDC)                                               \
    X(SafeEventAdd, SQZGSafeEventAddParms, SQZGSafeEvent, Plain, SafeEventAdd, Plain, Run,         \
      CQZSVQSVCSafeEventAdd, QZS_TX_REFUSED_IN_BUNDLE)                                             \
    X(SafesEventsList, SQZGSafeEventsListParms, SQZGSafeEventsList, Cached, SafesEventsList,       \
      Plain, Run, CQZSVQSVCSafesEventsList, QZS_TX_REFUSED_IN_BUNDLE)                              \
    X(SafeAddShare, SQZGSafeAddShareParms, SQZGSessionTransactionGenericResult, Plain,             \
      SafeAddShare, Plain, Run, CQZSVQSVCSafeAddShare, QZS_TX_REFUSED_IN_BUNDLE)                   \
    X(SafeRename, SQZGSafeRenameParms, SQZGSafeDetails, Plain, SafeRename, Plain, Run,             \
      CQZSVQSVCSafeRename, QZS_TX_REFUSED_IN_BUNDLE | QZS_TX_UPDATES_MDC)                          \
    X(SafeClearHistory, SQZGSafeClearHistoryParms, SQZGSessionTransactionGenericResult, Plain,     \
      SafeClearHistory, Plain, Run, CQZSVQSVCSafeClearHistory, QZS_TX_REFUSED_IN_BUNDLE)           \
    X(SafeDelShare, SQZGSafeDelShareParms, SQZGSessionTransactionGenericResult, Plain,             \
      SafeDelShare, Plain, Run, CQZSVQSVCSafeDelShare, QZS_TX_REFUSED_IN_BUNDLE)                   \
    X(LocationAdd, SQZGLocationAddUpdateParms, SQZGLocationsList, Plain, LocationAdd, Plain,       \
      Run, CQZSVQSVCLocationAddUpdate<QZS_LOCATION_ADD>, QZS_TX_REFUSED_IN_BUNDLE)                 \
    X(LocationUpdate, SQZGLocationAddUpdateParms, SQZGLocationsList, Plain, LocationUpdate,        \
      Plain, Run, CQZSVQSVCLocationAddUpdate<QZS_LOCATION_UPDATE>, QZS_TX_REFUSED_IN_BUNDLE)       \
    X(LocationDelete, SQZGLocationDeleteParms, SQZGSessionTransactionGenericResult, Plain,         \
      LocationDelete, Plain, Run, CQZSVQSVCLocationDelete, QZS_TX_REFUSED_IN_BUNDLE)               \
    X(LocationRename, SQZGLocationRenameParms, SQZGLocationsList, Plain, LocationRename, Plain,    \
      Run, CQZSVQSVCLocationRename, QZS_TX_REFUSED_IN_BUNDLE)                                      \
    X(WaitForSafeUpdate, SQZGWaitForSafeUpdateParms, SQZGSessionTransactionGenericResult, Plain,   \
      WaitForSafeUpdate, Plain, Run, CQZSVQSVCWaitForSafeUpdate, QZS_TX_REFUSED_IN_BUNDLE)         \
    X(DepartmentsList, SQZGDepartmentsListParms, SQZGLocationsList, Plain, DepartmentsList,        \
      Plain, Run, CQZSVQSVCDepartmentsList, 0)                                                     \
    X(GetLDAPConfigurationData, SQZGGetLDAPConfiguraitonDataParms, SQZGGetLDAPConfiguraitonData,   \
      Cached, GetLDAPConfigurationData, Plain, Run, CQZSVQSVCGetLDAPConfigurationData, 0)          \
    X(WriteAuditLog, SQZGWriteAuditLogParms, SQZGSessionTransactionGenericResult, Plain,           \
      WriteAuditLog, Plain, Run, CQZSVQSVCWriteAuditLog, QZS_TX_REFUSED_IN_BUNDLE)                 \
    X(SafeUpdateUserOpts, SQZGSafeUpdateUserOptsParms, SQZGSessionTransactionGenericResult,        \
      Plain, SafeUpdateUserOpts, Plain, Run, CQZSVQSVCSafeUpdateUserOpts,                          \
      QZS_TX_REFUSED_IN_BUNDLE)

#define QZS_TRANSACTIONS_STATION(X)                                                                \
    X(StationsList, SQZGStationsListParms, SQZGStationsListDetails, Plain, StationsList, Plain,    \
      Run, CQZSVQSVCStationsList, QZS_TX_REFUSED_IN_BUNDLE)                                        \
    X(StationAddUpdate, SQZGStationAddUpdateParms, SQZGSessionTransactionGenericResult, Plain,     \
      StationAddUpdate, Plain, Row, CQZSVQSVCStationAddUpdate, QZS_TX_REFUSED_IN_BUNDLE)           \
    X(StationDelete, SQZGStationDeleteParms, SQZGSessionTransactionGenericResult, Plain,           \
      StationDelete, Plain, Run, CQZSVQSVCStationDelete, QZS_TX_REFUSED_IN_BUNDLE)                 \
    X(RunBLService, SQZGRunBLServiceParms, SQZGRunBLServiceResult, Plain, RunBLService, Plain,     \
      Run, CQZSVQSVCRunBLService, QZS_TX_REFUSED_IN_BUNDLE)

#define QZS_TRANSACTIONS_SELF(X)                                                                   \
    X(IAmAlive, SQZGSessionTransactionGenericParms, SQZGSessionTransactionGenericResult, Plain,    \
      IAmAlive, Plain, Own, void, 0)                                                               \
    X(ChangeToRandomPasswordFromFile, SQZGChangeToRandomPasswordFromFileParms,                     \
      SQZGSessionTransactionGenericResult, Plain, ChangeToRandomPasswordFromFile,                  \
      PasswordChange, Own, void, 0)                                                                \
    X(RegisterSlave, SQZGRegisterSlaveParms, SQZGRegisterSlaveResults, Plain, RegisterSlave,       \
      Plain, Run, CQZSVQSVCRegisterSlave, 0)                                                       \
    X(StartTunnel, SQZGStartTunnelParms, SQZGStartTunnelResult, Plain, StartTunnel, Plain, Own,    \
      void, 0)                                                                                     \
    X(DecryptTickets, SQZGDecryptTicketsParms, SQZGDecryptTicketsResult, Plain, DecryptTickets,    \
      Plain, Own, void, 0)                                                                         \
    X(KeyCacheOperation, SQZGKeyCacheOperationParms, SQZGKeyCacheOperationResult, Plain,           \
      KeyCacheOperation, Plain, Own, void, 0)

#define QZS_TRANSACTIONS_USER(X)                                                                   \
    X(UserDetails, SQZGUserParms, SQZGUserDetailsEX, Cached, UserDetails, Plain, Run,              \
      CQZSVQSVCUserDetails, 0)                                                                     \
    X(UserDelete, SQZGUserParms, SQZGSessionTransactionGenericResult, Plain, UserDelete, Plain,    \
      Run, CQZSVQSVCUserDel, QZS_TX_REFUSED_IN_BUNDLE)                                             \
    X(UserAdd, SQZGUserAddUpdParms, SQZGUserDetailsEX, Plain, UserAdd, Plain, Run,                 \
      CQZSVQSVCUserAddUpdate<QZS_MODE_ADD>, QZS_TX_REFUSED_IN_BUNDLE)                              \
    X(UserUpdate, SQZGUserAddUpdParms, SQZGUserDetailsEX, Plain, UserUpdate, Plain, Run,           \
      CQZSVQSVCUserAddUpdate<QZS_MODE_UPDATE>, QZS_TX_REFUSED_IN_BUNDLE)                           \
    X(UserLock, SQZGUserParms, SQZGSessionTransactionGenericResult, Plain, UserLock, Plain, Own,   \
      void, 0)                                                                                     \
    X(UserUnlock, SQZGUserUnlockParms, SQZGSessionTransactionGenericResult, Plain, UserUnlock,     \
      Plain, Own, void, 0)                                                                         \
    X(GroupAdd, SQZGGroupAddUpdateParms, SQZGGroupDetails, Plain, GroupAdd, Plain, Run,            \
      CQZSVQSVCGroupAddUpdate<QZS_MODE_ADD>, QZS_TX_REFUSED_IN_BUNDLE)                             \
    X(GroupUpdate, SQZGGroupAddUpdateParms, SQZGGroupDetails, Plain, GroupUpdate, Plain, Run,      \
      CQZSVQSVCGroupAddUpdate<QZS_MODE_UPDATE>, QZS_TX_REFUSED_IN_BUNDLE)                          \
    X(GroupDelete, SQZGGroupDeleteParms, SQZGSessionTransactionGenericResult, Plain,               \
      GroupDelete, Plain, Run, CQZSVQSVCGroupDelete, QZS_TX_REFUSED_IN_BUNDLE)                     \
    X(GroupAddMember, SQZGGroupAddMemberParms, SQZGSessionTransactionGenericResult, Plain,         \
      GroupAddMember, Plain, Run, CQZSVQSVCGroupAddMember, QZS_TX_REFUSED_IN_BUNDLE)               \
    X(GroupDeleteMember, SQZGGroupDeleteMemberParms, SQZGSessionTransactionGenericResult, Plain,   \
      GroupDeleteMember, Plain, Run, CQZSVQSVCGroupDelMember, QZS_TX_REFUSED_IN_BUNDLE)            \
    X(GroupDetails, SQZGGroupDetailsParms, SQZGGroupDetails, Cached, GroupDetails, Plain, Run,     \
      CQZSVQSVCGroupDetails, QZS_TX_REFUSED_IN_BUNDLE)                                             \
    X(UserRename, SQZGUserRenameParms, SQZGUserDetailsEX, Plain, UserRename, Plain, Run,           \
      CQZSVQSVCUserRename, QZS_TX_REFUSED_IN_BUNDLE)                                               \
    X(GroupRename, SQZGGroupRenameParms, SQZGSessionTransactionGenericResult, Plain,               \
      GroupRename, Plain, Run, CQZSVQSVCGroupRename, QZS_TX_REFUSED_IN_BUNDLE)                     \
    X(UsersList, SQZGUsersListParms, SQZGUsersList, Plain, UsersList, Plain, Run,                  \
      CQZSVQSVCUsersList, QZS_TX_REFUSED_IN_BUNDLE)                                                \
    X(FindUser, SQZGFindUserParms, SQZGFindUsersList, Cached, FindUser, Plain, Run,                \
      CQZSVQSVCFindUser, QZS_TX_REFUSED_IN_BUNDLE)                                                 \
    X(MetaDataOperation, SQZGFindUserOutputMetaDataParms, SQZGSessionTransactionGenericResult,     \
      Plain, MetaDataOperation, Plain, Run, CQZSVQSVCMetaDataOperation,                            \
      QZS_TX_REFUSED_IN_BUNDLE)                                                                    \
    X(ExternalObjectOperation, SQZGExternalObjectOperationParms, SQZGExternalObjectDetails,        \
      Plain, ExternalObjectOperation, Plain, Run, CQZSVQSVCExternalObjectOperation,                \
      QZS_TX_REFUSED_IN_BUNDLE)                                                                    \
    X(SetMode, SQZGSetModeParms, SQZGSessionTransactionGenericResult, Plain, SetMode, Plain,       \
      Run, CQZSVQSVCSetMode, QZS_TX_REFUSED_IN_BUNDLE)                                             \
    X(UserSetPassword, SQZGUserSetPasswordParms, SQZGUserSecuiryQuestionsList, Plain,              \
      UserSetPassword, Plain, Run, CQZSVQSVCUserSetPass, QZS_TX_REFUSED_IN_BUNDLE)

#define QZS_TRANSACTIONS_USER_ADMIN(X)                                                             \
    X(AreaAdd, SQZGAreaAddUpdateParms, SQZGSessionTransactionGenericResult, Plain, AreaAdd,        \
      Plain, Run, CQZSVQSVCAreaAddUpdate<QZS_MODE_ADD>, QZS_TX_REFUSED_IN_BUNDLE)                  \
    X(AreaUpdate, SQZGAreaAddUpdateParms, SQZGSessionTransactionGenericResult, Plain,              \
      AreaUpdate, Plain, Run, CQZSVQSVCAreaAddUpdate<QZS_MODE_UPDATE>, QZS_TX_REFUSED_IN_BUNDLE)   \
    X(AreasList, SQZGAreasListParms, SQZGAreasList, Plain, AreasList, Plain, Run,                  \
      CQZSVQSVCAreasList, QZS_TX_REFUSED_IN_BUNDLE)                                                \
    X(LDAPBranchAdd, SQZGAddLDAPBranchParms, SQZGLDAPBranchDetails, Plain, LDAPBranchAdd, Plain,   \
      Run, CQZSVQSVCAddObjectLDAPBranch, QZS_TX_REFUSED_IN_BUNDLE)                                 \
    X(LDAPBranchUpdate, SQZGUpdateLDAPBranchParms, SQZGLDAPBranchDetails, Plain,                   \
      LDAPBranchUpdate, Plain, Run, CQZSVQSVCUpdateObjectLDAPBranch, QZS_TX_REFUSED_IN_BUNDLE)     \
    X(LDAPBranchDelete, SQZGDeleteLDAPBranchParms, SQZGLDAPBranchDetails, Plain,                   \
      LDAPBranchDelete, Plain, Run, CQZSVQSVCDeleteObjectLDAPBranch, QZS_TX_REFUSED_IN_BUNDLE)     \
    X(LDAPBranchesList, SQZGLDAPBranchesListParms, SQZGLDAPBrancesList, Plain, LDAPBranchesList,   \
      Plain, Run, CQZSVQSVCObjectLDAPBranchesList, QZS_TX_REFUSED_IN_BUNDLE)                       \
    X(AddUserByTemplate, SQZGAddUserByTemplateParms, SQZGSessionTransactionGenericResult, Plain,   \
      AddUserByTemplate, Plain, Run, CQZSVQSVCAddUserByTemplate, QZS_TX_REFUSED_IN_BUNDLE)         \
    X(ControlVaultConfiguration, SQZGControlVaultConfigurationParms,                               \
      SQZGControlVaultConfigurationDetails, Plain, ControlVaultConfiguration, Plain, Run,          \
      CQZSVQSVCControlVaultConfiguration, QZS_TX_REFUSED_IN_BUNDLE)                                \
    X(StationActDeAct, SQZGStationActDeActParms, SQZGSessionTransactionGenericResult, Plain,       \
      StationActDeAct, Plain, Run, CQZSVQSVCStationActDeAct, QZS_TX_REFUSED_IN_BUNDLE)             \
    X(AreaDelete, SQZGAreaDeleteParms, SQZGSessionTransactionGenericResult, Plain, AreaDelete,     \
      Plain, Run, CQZSVQSVCAreaDelete, QZS_TX_REFUSED_IN_BUNDLE)                                   \
    X(AreaAddressAdd, SQZGAreaAddressAddParms, SQZGSessionTransactionGenericResult, Plain,         \
      AreaAddressAdd, Plain, Run, CQZSVQSVCAreaAddressAdd, QZS_TX_REFUSED_IN_BUNDLE)               \
    X(GetUserNameToImpersonate, SQZGGetUserNameToImpersonateParms,                                 \
      SQZGUserNameToImpersonateDetails, Plain, GetUserNameToImpersonate, Plain, Run,               \
      CQZSVQSVCGetUserNameToImpersonate, QZS_TX_REFUSED_IN_BUNDLE)                                 \
    X(AddUpdateProvisionedUser, SQZGProvisionedUserParms, SQZGProvisionedUserDetails, Plain,       \
      AddUpdateProvisionedUser, Plain, Run, CQZSVQSVCAddUpdateProvisionedUser,                     \
      QZS_TX_REFUSED_IN_BUNDLE)                                                                    \
    X(GetProvisionedUserTasks, SQZGGetProvisionedUserTasksParms, SQZGProvisionedUserTasksList,     \
      Plain, GetProvisionedUserTasks, Plain, Run, CQZSVQSVCGetProvisionedUserTasks,                \
      QZS_TX_REFUSED_IN_BUNDLE)                                                                    \
    X(ProvisionedUserTaskOperation, SQZGProvisionedUserTaskParms,                                  \
      SQZGProvisionedUserTaskDetails, Plain, ProvisionedUserTaskOperation, Plain, Run,             \
      CQZSVQSVCProvisionedUserTaskOperation, QZS_TX_REFUSED_IN_BUNDLE)                             \
    X(SetUserProvisioningConfiguration, SQZGSetUserProvisioningConfigurationParms,                 \
      SQZGSessionTransactionGenericResult, Plain, SetUserProvisioningConfiguration, Plain, Run,    \
      CQZSVQSVCSetUserProvisioningConfiguration, QZS_TX_REFUSED_IN_BUNDLE)                         \
    X(CreateReteriveUnixUserDetails, SQZGCreateReteriveUnixUserDetailsParms,                       \
      SQZGUnixUserDetails, Plain, CreateReteriveUnixUserDetails, Plain, Run,                       \
      CQZSVQSVCCreateReteriveUnixUserDetails, QZS_TX_REFUSED_IN_BUNDLE)                            \
    X(GetUserProvisioningConfiguration, SQZGGetUserProvisioningConfigurationParms,                 \
      SQZGUserProvisioningConfigurationDetails, Plain, GetUserProvisioningConfiguration, Plain,    \
      Run, CQZSVQSVCGetUserProvisioningConfiguration, QZS_TX_REFUSED_IN_BUNDLE)                    \
    X(GetProvisionedUserGroups, SQZGGetProvisionedUserGroupsParms,                                 \
      SQZGProvisionedUserGroupsDetails, Plain, GetProvisionedUserGroups, Plain, Run,               \
      CQZSVQSVCGetProvisionedUserGroups, QZS_TX_REFUSED_IN_BUNDLE)                                 \
    X(GetUserSSHPublicKeys, SQZGGetUserSSHPublicKeysParms, SQZGUserSSHPublicKeyList, Plain,        \
      GetUserSSHPublicKeys, Plain, Run, CQZSVQSVCGetUserSSHPublicKeys, QZS_TX_REFUSED_IN_BUNDLE)   \
    X(AddUserSSHPublicKey, SQZGAddUserSSHPublicKeyParms, SQZGUserSSHPublicKeyDetails, Plain,       \
      AddUserSSHPublicKey, Plain, Run, CQZSVQSVCAddUserSSHPublicKey, QZS_TX_REFUSED_IN_BUNDLE)     \
    X(DeleteUserSSHPublicKey, SQZGDeleteUserSSHPublicKeyParms,                                     \
      SQZGSessionTransactionGenericResult, Plain, DeleteUserSSHPublicKey, Plain, Run,              \
      CQZSVQSVCDeleteUserSSHPublicKey, QZS_TX_REFUSED_IN_BUNDLE)

#define QZS_SESSION_TRANSACTIONS(X)                                                                \
    QZS_TRANSACTIONS_BACKUP(X)                                                                     \
    QZS_TRANSACTIONS_BUNDLE(X)                                                                     \
    QZS_TRANSACTIONS_FILE(X)                                                                       \
    QZS_TRANSACTIONS_FILE_META(X)                                                                  \
    QZS_TRANSACTIONS_LOGON(X)                                                                      \
    QZS_TRANSACTIONS_LOG(X)                                                                        \
    QZS_TRANSACTIONS_NOTIFICATION(X)                                                               \
    QZS_TRANSACTIONS_REQUEST(X)                                                                    \
    QZS_TRANSACTIONS_RULE(X)                                                                       \
    QZS_TRANSACTIONS_SAFE(X)                                                                       \
    QZS_TRANSACTIONS_STATION(X)                                                                    \
    QZS_TRANSACTIONS_SELF(X)                                                                       \
    QZS_TRANSACTIONS_USER(X)                                                                       \
    QZS_TRANSACTIONS_USER_ADMIN(X)
// clang-format on

// The structures of the rows, declared only (QZSessionTransactionStructs.h
// has them all).
#define QZS_DECLARE_ROW_STRUCTS(Operation, Parms, Result, ...) \
    struct Parms;                                              \
    struct Result;
QZS_SESSION_TRANSACTIONS(QZS_DECLARE_ROW_STRUCTS)
#undef QZS_DECLARE_ROW_STRUCTS
