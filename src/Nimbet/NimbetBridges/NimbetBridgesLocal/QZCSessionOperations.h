#pragma once
// The table of the session operations that the client layer carries, one
// row per operation of the session interfaces that takes an input and a
// result structure (IQZSessionTransactions, then the first control
// operations of IQZSessionControl, grouped by service area in interface
// order; then IQZVault and IQZSessionFactory). The local bridge session and
// the client session generate their members from these rows (the bridge's
// in its CQZCBridgeLocalSession_ag_<Area>.cpp sources, the client's
// forwarders in CQZCSession_ag_Forwarders.cpp), the client and the bridge
// infrastructures their Vault operations and the bridge's factory its
// forwarders, so an operation is added to every layer by adding its row
// here, and only here.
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
//
// Vault rows (IQZVault, implemented by the client and the bridge
// infrastructures): X(Operation, Parms, Result).
//
// Session factory rows (IQZSessionFactory, forwarded by the bridge's
// factory): X(Operation, Parms, Result, Bridge)
//   Bridge    Plain, or KeyCheck (a token whose key cannot be its session's
//             is refused as unknown first).
// ReservedCreate takes no structures and has no row.

// clang-format off
#define QZC_TRANSACTIONS_BACKUP(X)                                                              \
    X(GenerateFullBackup, SQZGGenerateFullBackupParms, SQZGFullBackupDetails, Plain,            \
      GenerateFullBackup, Plain)                                                                \
    X(FlushBinaryLogs, SQZGFlushBinaryLogsParms, SQZGBackupFilesList, Plain, FlushBinaryLogs,      \
      Plain)                                                                                    \
    X(SafeBackupGet, SQZGGetBackupFileParms, SQZGSessionTransactionGenericResult, Plain,        \
      SafeBackupGet, Plain)                                                                     \
    X(SafeRestorePut, SQZGSafeRestorePutParms, SQZGSessionTransactionGenericResult, Plain,      \
      SafeRestorePut, Plain)                                                                    \
    X(SafePostRestore, SQZGSynchronizeSafePostRestoreParms,                                     \
      SQZGSynchronizeSafePostRestoreDetails, Plain, SafePostRestore, Plain)                     \
    X(SafeBackupFilesList, SQZGSafeBackupFilesListParms, SQZGBackupFilesList, Plain,            \
      SafeBackupFilesList, Plain)                                                               \
    X(LoadMetadataToBackupDatabase, SQZGLoadMetatdataToBackupDatabaseParms,                     \
      SQZGSessionTransactionGenericResult, Plain, LoadMetadataToBackupDatabase, Plain)          \
    X(WasObjectReplicatedByRequiredDRs, SQZGWasObjectReplicatedByRequiredDRsParms,              \
      SQZGWasObjectReplicatedByRequiredDRsDetails, Plain, WasObjectReplicatedByRequiredDRs, Plain)

#define QZC_TRANSACTIONS_BUNDLE(X)                                                              \
    X(BundleStart, SQZGBundleStartParms, SQZGSessionTransactionGenericResult, Plain, BundleStart, \
      Plain)                                                                                    \
    X(BundleExecute, SQZGSessionTransactionGenericParms, SQZGBundleResult, Plain, BundleExecute, \
      Plain)                                                                                    \
    X(BundleEnd, SQZGSessionTransactionGenericParms, SQZGSessionTransactionGenericResult, Plain, \
      BundleEnd, Plain)

#define QZC_TRANSACTIONS_FILE(X)                                                                \
    X(FindFiles, SQZGFindFilesParms, SQZGFilesList, Cached, FindFiles, Plain)                   \
    X(FileDetails, SQZGFileDetailsParms, SQZGFile, Plain, FileDetails, Plain)                   \
    X(FileFetch, SQZGFileFetchParms, SQZGFileFetchResult, Plain, FileFetch, Plain)              \
    X(FileStore, SQZGFileStoreParms, SQZGFileHandleResult, Plain, FileStore, Plain)             \
    X(FileCreate, SQZGFileCreateParms, SQZGFileHandleResult, Plain, FileCreate, Plain)          \
    X(FileOpen, SQZGFileOpenParms, SQZGFileHandleResult, Plain, FileOpen, Plain)                \
    X(FileSeekWrite, SQZGFileSeekWriteParms, SQZGFileWriteResult, Plain, FileSeekWrite, Plain)  \
    X(FileWrite, SQZGFileWriteParms, SQZGFileWriteResult, Plain, FileWrite, Plain)              \
    X(PutPasswordObject, SQZGPutPasswordObjectParms, SQZGFileHandleResult, Plain,               \
      PutPasswordObject, Plain)                                                                 \
    X(FileStoreMem, SQZGFileStoreMemParms, SQZGFileHandleResult, Plain, FileStoreMem, Plain)    \
    X(AccountCreate, SQZGAccountCreateParms, SQZGFile, Plain, AccountCreate, Plain)             \
    X(FileReadBlock, SQZGFileReadBlockParms, SQZGReadBlockResult, Plain, FileReadBlock, Plain)  \
    X(FileClose, SQZGFileCloseParms, SQZGFile, Plain, FileClose, Plain)                         \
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
    X(FileDelete, SQZGFileDeleteParms, SQZGFile, Plain, FileDelete, Plain)                      \
    X(FindFilesStats, SQZGFindFilesParms, SQZGFindFilesStatsList, Cached, FindFilesStats, Plain) \
    X(FilesList, SQZGFilesListParms, SQZGFilesList, Plain, FilesList, Plain)                    \
    X(FoldersList, SQZGFoldersListParms, SQZGFilesList, Plain, FoldersList, Plain)              \
    X(DoesFileExist, SQZGFileDetailsParms, SQZGFileExistResult, Plain, DoesFileExist, Plain)    \
    X(FolderAdd, SQZGFolderAddParms, SQZGSessionTransactionGenericResult, Plain, FolderAdd,      \
      Plain)                                                                                    \
    X(FolderDel, SQZGFolderDelParms, SQZGSessionTransactionGenericResult, Plain, FolderDel,      \
      Plain)                                                                                    \
    X(FolderRename, SQZGFolderRenameParms, SQZGSessionTransactionGenericResult, Plain,          \
      FolderRename, Plain)                                                                      \
    X(FolderMove, SQZGFolderMoveParms, SQZGSessionTransactionGenericResult, Plain, FolderMove,   \
      Plain)

#define QZC_TRANSACTIONS_FILE_META(X)                                                           \
    X(FileAddCategory, SQZGFileAddUpdateCategoryParms, SQZGFileCategory, Plain,                 \
      FileAddCategory, Plain)                                                                   \
    X(FileUpdateCategory, SQZGFileAddUpdateCategoryParms, SQZGFileCategory, Plain,              \
      FileUpdateCategory, Plain)                                                                \
    X(FileDeleteCategory, SQZGFileDeleteCategoryParms,                                          \
      SQZGSessionTransactionGenericResult, Plain, FileDeleteCategory, Plain)                    \
    X(FileListCategories, SQZGFileListCategoriesParms, SQZGFileCategoriesList, Cached,          \
      FileListCategories, Plain)                                                                \
    X(FileGetCategory, SQZGFileGetCategoryParms, SQZGFileCategory, Plain,                       \
      FileGetCategory, Plain)                                                                   \
    X(FileVersions, SQZGFileVersionsParms, SQZGFilesList, Plain, FileVersions, Plain)           \
    X(ValidateObjectContent, SQZGValidateObjectContentParms, SQZGFile, Plain,                   \
      ValidateObjectContent, Plain)                                                             \
    X(GetFileTransferDetails, SQZGFileTransferDetailsParms, SQZGFileTransferDetails, Plain,     \
      GetFileTransferDetails, Plain)                                                            \
    X(CheckPasswordHistoryMatch, SQZGCheckPasswordHistoryMatchParms,                            \
      SQZGCheckPasswordHistoryMatchResult, Plain, CheckPasswordHistoryMatch, Plain)             \
    X(FindRecordings, SQZGFindRecordingsParms, SQZGFilesListEX, Cached, FindRecordings, Plain)  \
    X(GetAccountMetadata, SQZGGetAccountMetadataParms, SQZGAccountMetadata, Plain,              \
      GetAccountMetadata, Plain)                                                                \
    X(UpdateAccountMetadata, SQZGUpdateAccountMetadataParms, SQZGAccountMetadata, Plain,        \
      UpdateAccountMetadata, Plain)                                                             \
    X(UpdateSessionRiskScore, SQZGUpdateSessionRiskScoreParms, SQZGSessionMetadata, Plain,      \
      UpdateSessionRiskScore, Plain)                                                            \
    X(DoesFileExistEX, SQZGFileDetailsParms, SQZGFileExistEXResult, Plain,                      \
      DoesFileExistEX, Plain)                                                                   \
    X(FileDetailsEX, SQZGFileDetailsParms, SQZGFileEX, Plain, FileDetailsEX, Plain)             \
    X(SafeFileCategoryGet, SQZGSafeFileCategoryGetParms, SQZGSafeFileCategory, Plain,           \
      SafeFileCategoryGet, Plain)                                                               \
    X(SafeFileCategoryExists, SQZGSafeFileCategoryExistsParms,                                  \
      SQZGSafeFileCategoryExistsResult, Plain, SafeFileCategoryExists, Plain)                   \
    X(EnableVaultFileCategories, SQZGVaultFileCategoriesEnableParms,                            \
      SQZGSessionTransactionGenericResult, Plain, EnableVaultFileCategories, Plain)

#define QZC_TRANSACTIONS_LOGON(X)                                                               \
    X(Logon, SQZGLogonParms, SQZGLogonInfo, Plain, Logon, Logon)                                \
    X(LogonFromCredFile, SQZGLogonFromCredFileParms, SQZGLogonInfo, Plain, LogonFromCredFile,   \
      Logon)                                                                                    \
    X(Logoff, SQZGLogoffParms, SQZGSessionTransactionGenericResult, Plain, Logoff, Logoff)      \
    X(CanUserLogon, SQZGCanUserLogonParms, SQZGSessionTransactionGenericResult, Plain,          \
      CanUserLogon, Plain)                                                                      \
    X(LogonPKI, SQZGLogonPKIParms, SQZGLogonInfo, Plain, LogonPKI, Logon)                       \
    X(LogonToken, SQZGLogonTokenParms, SQZGLogonInfo, Plain, LogonToken, Plain)                 \
    X(LogonAs, SQZGLogonAsParms, SQZGLogonInfo, Plain, LogonAs, Logon)                          \
    X(Impersonate, SQZGImpersonateParms, SQZGLogonInfo, Plain, Impersonate, Logon)              \
    X(PartialImpersonate, SQZGPartialImpersonateParms, SQZGLogonInfo, Plain,                    \
      PartialImpersonate, Logon)                                                                \
    X(GetUserDetailsByIdentifier, SQZGGetUserDetailsByIdentifierParms, SQZGUserDetails, Plain,  \
      GetUserDetailsByIdentifier, Plain)                                                        \
    X(UserGetImpersonationTicket, SQZGUserGetImpersonationTicketParms, SQZGImpersonationTicket, \
      Plain, UserGetImpersonationTicket, Plain)

#define QZC_TRANSACTIONS_LOG(X)                                                                 \
    X(UserLog, SQZGUserLogParms, SQZGLogOutputList, Plain, UserLog, Plain)                      \
    X(FileLog, SQZGFileLogParms, SQZGLogOutputList, Plain, FileLog, Plain)                      \
    X(SafeLog, SQZGSafeLogParms, SQZGLogOutputList, Plain, SafeLog, Plain)                      \
    X(SumLog, SQZGSumLogParms, SQZGLogOutputList, Cached, SumLog, Plain)

#define QZC_TRANSACTIONS_NOTIFICATION(X)                                                        \
    X(WaitForNotification, SQZGWaitForNotificationParms, SQZGNotificationDetails, Plain,        \
      WaitForNotification, Plain)                                                               \
    X(PublishNotification, SQZGPublishNotificationParms, SQZGPublishNotificationDetails, Plain, \
      PublishNotification, Plain)                                                               \
    X(RegisterMeForNotification, SQZGRegisterMeForNotificationParms,                            \
      SQZGRegisterMeForNotificationDetails, Plain, RegisterMeForNotification, Plain)            \
    X(UnregisterMeForNotification, SQZGUnregisterMeForNotificationParms,                        \
      SQZGUnregisterMeForNotificationDetails, Plain, UnregisterMeForNotification, Plain)

#define QZC_TRANSACTIONS_REQUEST(X)                                                             \
    X(RequestList, SQZGRequestListParms, SQZGRequestList, Cached, RequestList, Plain)           \
    X(ConfirmationStatusList, SQZGConfirmationStatusParms, SQZGConfirmationStatusList, Plain,   \
      ConfirmationStatusList, Plain)                                                            \
    X(RequestConfirmReject, SQZGRequestConfirmRejectParms, SQZGRequest, Plain,                  \
      RequestConfirmReject, Plain)                                                              \
    X(RequestDelete, SQZGRequestDeleteParms, SQZGSessionTransactionGenericResult, Plain,        \
      RequestDelete, Plain)                                                                     \
    X(RequestHide, SQZGRequestHideParms, SQZGSessionTransactionGenericResult, Plain,            \
      RequestHide, Plain)

#define QZC_TRANSACTIONS_RULE(X)                                                                \
    X(OlacObjectRuleAdd, SQZGOlacObjectRuleAddParms, SQZGOlacObjectRuleDetails, Plain,         \
      OlacObjectRuleAdd, Plain)                                                                 \
    X(OlacObjectRuleDelete, SQZGOlacObjectRuleParms, SQZGSessionTransactionGenericResult, Plain, \
      OlacObjectRuleDelete, Plain)                                                              \
    X(OlacGetObjectRules, SQZGOlacGetObjectRulesParms, SQZGOlacObjectRulesList, Plain,          \
      OlacGetObjectRules, Plain)                                                                \
    X(GetUserSafesList, SQZGGetUserSafesListParms, SQZGSafeMinDetailsList, Plain,               \
      GetUserSafesList, Plain)

#define QZC_TRANSACTIONS_SAFE(X)                                                                \
    X(SafeFileCategoriesList, SQZGSafeFileCategoriesListParms, SQZGSafeFileCategoriesList,     \
      Plain, SafeFileCategoriesList, Plain)                                                     \
    X(SafeFileCategoryAdd, SQZGSafeFileCategoryAddParms, SQZGSafeFileCategory, Plain,           \
      SafeFileCategoryAdd, Plain)                                                               \
    X(SafeFileCategoryUpdate, SQZGSafeFileCategoryUpdateParms, SQZGSafeFileCategory, Plain,     \
      SafeFileCategoryUpdate, Plain)                                                            \
    X(SafeFileCategoryDelete, SQZGSafeFileCategoryDeleteParms,                                  \
      SQZGSessionTransactionGenericResult, Plain, SafeFileCategoryDelete, Plain)                \
    X(SafesList, SQZGSafesListParms, SQZGSafesList, Plain, SafesList, Plain)                    \
    X(SafeOpen, SQZGSafeOpenParms, SQZGSafe, Plain, SafeOpen, Plain)                            \
    X(SafeAddUpdate, SQZGSafeAddUpdateParms, SQZGSessionTransactionGenericResult, Plain,        \
      SafeAddUpdate, Plain)                                                                     \
    X(SafeDel, SQZGSafeDelParms, SQZGSessionTransactionGenericResult, Plain, SafeDel, Plain)    \
    X(GetSafeDetails, SQZGSafeDetailsParms, SQZGSafeDetails, Plain, GetSafeDetails, Plain)      \
    X(SafeOneList, SQZGSafeOneListParms, SQZGSafe, Plain, SafeOneList, Plain)                   \
    X(DoesSafeExist, SQZGSafeOneListParms, SQZGSafe, Plain, DoesSafeExist, Plain)               \
    X(SafeOneListEx, SQZGSafeOneListParms, SQZGSafeEX, Plain, SafeOneListEx, Plain)             \
    X(SafeClose, SQZGSafeCloseParms, SQZGSessionTransactionGenericResult, Plain, SafeClose,     \
      Plain)                                                                                    \
    X(SafeOwnersList, SQZGSafeOwnersParms, SQZGSafeOwnersList, Plain, SafeOwnersList, Plain)    \
    X(SafeOwnerAddUpdate, SQZGSafeOwnerAddUpdParms, SQZGSafeOwner, Plain, SafeOwnerAddUpdate,    \
      Plain)                                                                                    \
    X(SafeOwnerDel, SQZGSafeOwnerDelParms, SQZGSessionTransactionGenericResult, Plain,          \
      SafeOwnerDel, Plain)                                                                      \
    X(SafeEventAdd, SQZGSafeEventAddParms, SQZGSafeEvent, Plain, SafeEventAdd, Plain)           \
    X(SafesEventsList, SQZGSafeEventsListParms, SQZGSafeEventsList, Cached, SafesEventsList,    \
      Plain)                                                                                    \
    X(SafeAddShare, SQZGSafeAddShareParms, SQZGSessionTransactionGenericResult, Plain,          \
      SafeAddShare, Plain)                                                                      \
    X(SafeRename, SQZGSafeRenameParms, SQZGSafeDetails, Plain, SafeRename, Plain)               \
    X(SafeClearHistory, SQZGSafeClearHistoryParms, SQZGSessionTransactionGenericResult, Plain,  \
      SafeClearHistory, Plain)                                                                  \
    X(SafeDelShare, SQZGSafeDelShareParms, SQZGSessionTransactionGenericResult, Plain,          \
      SafeDelShare, Plain)                                                                      \
    X(LocationAdd, SQZGLocationAddUpdateParms, SQZGLocationsList, Plain, LocationAdd, Plain)    \
    X(LocationUpdate, SQZGLocationAddUpdateParms, SQZGLocationsList, Plain, LocationUpdate,     \
      Plain)                                                                                    \
    X(LocationDelete, SQZGLocationDeleteParms, SQZGSessionTransactionGenericResult, Plain,      \
      LocationDelete, Plain)                                                                    \
    X(LocationRename, SQZGLocationRenameParms, SQZGLocationsList, Plain, LocationRename, Plain) \
    X(WaitForSafeUpdate, SQZGWaitForSafeUpdateParms, SQZGSessionTransactionGenericResult,       \
      Plain, WaitForSafeUpdate, Plain)                                                          \
    X(DepartmentsList, SQZGDepartmentsListParms, SQZGLocationsList, Plain, DepartmentsList,     \
      Plain)                                                                                    \
    X(GetLDAPConfigurationData, SQZGGetLDAPConfiguraitonDataParms,                              \
      SQZGGetLDAPConfiguraitonData, Cached, GetLDAPConfigurationData, Plain)                    \
    X(WriteAuditLog, SQZGWriteAuditLogParms, SQZGSessionTransactionGenericResult, Plain,        \
      WriteAuditLog, Plain)                                                                     \
    X(SafeUpdateUserOpts, SQZGSafeUpdateUserOptsParms, SQZGSessionTransactionGenericResult,     \
      Plain, SafeUpdateUserOpts, Plain)

#define QZC_TRANSACTIONS_STATION(X)                                                             \
    X(StationsList, SQZGStationsListParms, SQZGStationsListDetails, Plain, StationsList, Plain) \
    X(StationAddUpdate, SQZGStationAddUpdateParms, SQZGSessionTransactionGenericResult, Plain,  \
      StationAddUpdate, Plain)                                                                  \
    X(StationDelete, SQZGStationDeleteParms, SQZGSessionTransactionGenericResult, Plain,        \
      StationDelete, Plain)                                                                     \
    X(RunBLService, SQZGRunBLServiceParms, SQZGRunBLServiceResult, Plain, RunBLService, Plain)

#define QZC_TRANSACTIONS_SELF(X)                                                                \
    X(IAmAlive, SQZGSessionTransactionGenericParms, SQZGSessionTransactionGenericResult, Plain, \
      IAmAlive, Plain)                                                                          \
    X(ChangeToRandomPasswordFromFile, SQZGChangeToRandomPasswordFromFileParms,                  \
      SQZGSessionTransactionGenericResult, Plain, ChangeToRandomPasswordFromFile,               \
      PasswordChange)                                                                           \
    X(RegisterSlave, SQZGRegisterSlaveParms, SQZGRegisterSlaveResults, Plain, RegisterSlave,     \
      Plain)                                                                                    \
    X(StartTunnel, SQZGStartTunnelParms, SQZGStartTunnelResult, Plain, StartTunnel, Plain)      \
    X(DecryptTickets, SQZGDecryptTicketsParms, SQZGDecryptTicketsResult, Plain, DecryptTickets, \
      Plain)                                                                                    \
    X(KeyCacheOperation, SQZGKeyCacheOperationParms, SQZGKeyCacheOperationResult, Plain,        \
      KeyCacheOperation, Plain)

#define QZC_TRANSACTIONS_USER(X)                                                                \
    X(UserDetails, SQZGUserParms, SQZGUserDetailsEX, Cached, UserDetails, Plain)                \
    X(UserDelete, SQZGUserParms, SQZGSessionTransactionGenericResult, Plain, UserDelete, Plain) \
    X(UserAdd, SQZGUserAddUpdParms, SQZGUserDetailsEX, Plain, UserAdd, Plain)                   \
    X(UserUpdate, SQZGUserAddUpdParms, SQZGUserDetailsEX, Plain, UserUpdate, Plain)             \
    X(UserLock, SQZGUserParms, SQZGSessionTransactionGenericResult, Plain, UserLock, Plain)    \
    X(UserUnlock, SQZGUserUnlockParms, SQZGSessionTransactionGenericResult, Plain, UserUnlock,  \
      Plain)                                                                                    \
    X(GroupAdd, SQZGGroupAddUpdateParms, SQZGGroupDetails, Plain, GroupAdd, Plain)              \
    X(GroupUpdate, SQZGGroupAddUpdateParms, SQZGGroupDetails, Plain, GroupUpdate, Plain)        \
    X(GroupDelete, SQZGGroupDeleteParms, SQZGSessionTransactionGenericResult, Plain,            \
      GroupDelete, Plain)                                                                       \
    X(GroupAddMember, SQZGGroupAddMemberParms, SQZGSessionTransactionGenericResult, Plain,      \
      GroupAddMember, Plain)                                                                    \
    X(GroupDeleteMember, SQZGGroupDeleteMemberParms, SQZGSessionTransactionGenericResult,       \
      Plain, GroupDeleteMember, Plain)                                                          \
    X(GroupDetails, SQZGGroupDetailsParms, SQZGGroupDetails, Cached, GroupDetails, Plain)       \
    X(UserRename, SQZGUserRenameParms, SQZGUserDetailsEX, Plain, UserRename, Plain)             \
    X(GroupRename, SQZGGroupRenameParms, SQZGSessionTransactionGenericResult, Plain,            \
      GroupRename, Plain)                                                                       \
    X(UsersList, SQZGUsersListParms, SQZGUsersList, Plain, UsersList, Plain)                    \
    X(FindUser, SQZGFindUserParms, SQZGFindUsersList, Cached, FindUser, Plain)                  \
    X(MetaDataOperation, SQZGFindUserOutputMetaDataParms, SQZGSessionTransactionGenericResult,  \
      Plain, MetaDataOperation, Plain)                                                          \
    X(ExternalObjectOperation, SQZGExternalObjectOperationParms, SQZGExternalObjectDetails,     \
      Plain, ExternalObjectOperation, Plain)                                                    \
    X(SetMode, SQZGSetModeParms, SQZGSessionTransactionGenericResult, Plain, SetMode, Plain)    \
    X(UserSetPassword, SQZGUserSetPasswordParms, SQZGUserSecuiryQuestionsList, Plain,           \
      UserSetPassword, Plain)

#define QZC_TRANSACTIONS_USER_ADMIN(X)                                                          \
    X(AreaAdd, SQZGAreaAddUpdateParms, SQZGSessionTransactionGenericResult, Plain, AreaAdd,     \
      Plain)                                                                                    \
    X(AreaUpdate, SQZGAreaAddUpdateParms, SQZGSessionTransactionGenericResult, Plain,           \
      AreaUpdate, Plain)                                                                        \
    X(AreasList, SQZGAreasListParms, SQZGAreasList, Plain, AreasList, Plain)                    \
    X(LDAPBranchAdd, SQZGAddLDAPBranchParms, SQZGLDAPBranchDetails, Plain, LDAPBranchAdd,       \
      Plain)                                                                                    \
    X(LDAPBranchUpdate, SQZGUpdateLDAPBranchParms, SQZGLDAPBranchDetails, Plain,                \
      LDAPBranchUpdate, Plain)                                                                  \
    X(LDAPBranchDelete, SQZGDeleteLDAPBranchParms, SQZGLDAPBranchDetails, Plain,                \
      LDAPBranchDelete, Plain)                                                                  \
    X(LDAPBranchesList, SQZGLDAPBranchesListParms, SQZGLDAPBrancesList, Plain,                  \
      LDAPBranchesList, Plain)                                                                  \
    X(AddUserByTemplate, SQZGAddUserByTemplateParms, SQZGSessionTransactionGenericResult,       \
      Plain, AddUserByTemplate, Plain)                                                          \
    X(ControlVaultConfiguration, SQZGControlVaultConfigurationParms,                            \
      SQZGControlVaultConfigurationDetails, Plain, ControlVaultConfiguration, Plain)            \
    X(StationActDeAct, SQZGStationActDeActParms, SQZGSessionTransactionGenericResult, Plain,    \
      StationActDeAct, Plain)                                                                   \
    X(AreaDelete, SQZGAreaDeleteParms, SQZGSessionTransactionGenericResult, Plain, AreaDelete,  \
      Plain)                                                                                    \
    X(AreaAddressAdd, SQZGAreaAddressAddParms, SQZGSessionTransactionGenericResult, Plain,      \
      AreaAddressAdd, Plain)                                                                    \
    X(GetUserNameToImpersonate, SQZGGetUserNameToImpersonateParms,                              \
      SQZGUserNameToImpersonateDetails, Plain, GetUserNameToImpersonate, Plain)                 \
    X(AddUpdateProvisionedUser, SQZGProvisionedUserParms, SQZGProvisionedUserDetails, Plain,    \
      AddUpdateProvisionedUser, Plain)                                                          \
    X(GetProvisionedUserTasks, SQZGGetProvisionedUserTasksParms, SQZGProvisionedUserTasksList,  \
      Plain, GetProvisionedUserTasks, Plain)                                                    \
    X(ProvisionedUserTaskOperation, SQZGProvisionedUserTaskParms,                               \
      SQZGProvisionedUserTaskDetails, Plain, ProvisionedUserTaskOperation, Plain)               \
    X(SetUserProvisioningConfiguration, SQZGSetUserProvisioningConfigurationParms,              \
      SQZGSessionTransactionGenericResult, Plain, SetUserProvisioningConfiguration, Plain)      \
    X(CreateReteriveUnixUserDetails, SQZGCreateReteriveUnixUserDetailsParms,                    \
      SQZGUnixUserDetails, Plain, CreateReteriveUnixUserDetails, Plain)                         \
    X(GetUserProvisioningConfiguration, SQZGGetUserProvisioningConfigurationParms,              \
      SQZGUserProvisioningConfigurationDetails, Plain, GetUserProvisioningConfiguration, Plain) \
    X(GetProvisionedUserGroups, SQZGGetProvisionedUserGroupsParms,                              \
      SQZGProvisionedUserGroupsDetails, Plain, GetProvisionedUserGroups, Plain)                 \
    X(GetUserSSHPublicKeys, SQZGGetUserSSHPublicKeysParms, SQZGUserSSHPublicKeyList, Plain,     \
      GetUserSSHPublicKeys, Plain)                                                              \
    X(AddUserSSHPublicKey, SQZGAddUserSSHPublicKeyParms, SQZGUserSSHPublicKeyDetails, Plain,    \
      AddUserSSHPublicKey, Plain)                                                               \
    X(DeleteUserSSHPublicKey, SQZGDeleteUserSSHPublicKeyParms,                                  \
      SQZGSessionTransactionGenericResult, Plain, DeleteUserSSHPublicKey, Plain)

#define QZC_SESSION_TRANSACTIONS(X)                                                             \
    QZC_TRANSACTIONS_BACKUP(X)                                                                  \
    QZC_TRANSACTIONS_BUNDLE(X)                                                                  \
    QZC_TRANSACTIONS_FILE(X)                                                                    \
    QZC_TRANSACTIONS_FILE_META(X)                                                               \
    QZC_TRANSACTIONS_LOGON(X)                                                                   \
    QZC_TRANSACTIONS_LOG(X)                                                                     \
    QZC_TRANSACTIONS_NOTIFICATION(X)                                                            \
    QZC_TRANSACTIONS_REQUEST(X)                                                                 \
    QZC_TRANSACTIONS_RULE(X)                                                                    \
    QZC_TRANSACTIONS_SAFE(X)                                                                    \
    QZC_TRANSACTIONS_STATION(X)                                                                 \
    QZC_TRANSACTIONS_SELF(X)                                                                    \
    QZC_TRANSACTIONS_USER(X)                                                                    \
    QZC_TRANSACTIONS_USER_ADMIN(X)

#define QZC_SESSION_CONTROL(X)                                                                  \
    X(GetSessionToken, SQZGSessionParms, SQZGSessionFactoryResult, Token)                       \
    X(SetSessionCharacters, SQZGSetSessionCharactersParms, SQZGSessionCharactersResult, Plain)  \
    X(SetSessionInstanceCharacters, SQZGSetSessionInstanceCharactersParms,                      \
      SQZGSessionInstanceCharactersResult, Plain)                                               \
    X(GetSessionCharacters, SQZGSessionParms, SQZGSessionCharactersResult, Plain)               \
    X(GetSessionInstanceCharacters, SQZGSessionParms, SQZGSessionInstanceCharactersResult,      \
      Plain)                                                                                    \
    X(CloseNimbetHandle, SQZGCloseNimbetHandleParms, SQZGSessionTransactionGenericResult,       \
      Plain)                                                                                    \
    X(GetVaultId, SQZGSessionTransactionGenericParms, SQZGVaultIdResult, Plain)                 \
    X(IsDisconnected, SQZGSessionTransactionGenericParms, SQZGIsDisconnectedResult, Plain)      \
    X(GetErrorType, SQZGSessionTransactionGenericParms, SQZGGetErrorTypeResult, Plain)

#define QZC_VAULT_OPERATIONS(X)                                                                 \
    X(LoadVault, SQZGLoadVaultParms, SQZGSessionTransactionGenericResult)                       \
    X(AddVault, SQZGAddVaultParms, SQZGSessionTransactionGenericResult)                         \
    X(GetVaultDetails, SQZGGetVaultDetailsParms, SQZGVaultDetails)                              \
    X(GetVaultAddresses, SQZGGetVaultDetailsParms, SQZGIpAddressesList)                         \
    X(GetVaultActiveAddress, SQZGGetVaultDetailsParms, SQZGVaultActiveAddress)                  \
    X(GetVaultFromConfFile, SQZGGetVaultFromConfFileParms, SQZGVaultDetails)                    \
    X(GetVaultCommunicationError, SQZGGetVaultDetailsParms, SQZGVaultCommunicationErrorOutput)  \
    X(SetVaultAddress, SQZGSetVaultAddressParms, SQZGSessionTransactionGenericResult)

#define QZC_SESSION_FACTORY(X)                                                                  \
    X(CreateSession, SQZGCreateSessionParms, SQZGSessionFactoryResult, Plain)                   \
    X(CreateSessionFromFile, SQZGCreateSessionFromFileParms, SQZGSessionFactoryResult, Plain)   \
    X(CreateSessionFromFileShared, SQZGCreateAgentSessionParms, SQZGSessionFactoryResult,       \
      Plain)                                                                                    \
    X(CreateChildSession, SQZGCreateChildSessionParms, SQZGSessionFactoryResult, Plain)         \
    X(AttachExistingSession, SQZGExistingSession, SQZGSessionFactoryResult, KeyCheck)           \
    X(EndSession, SQZGExistingSession, SQZGSessionFactoryResult, Plain)
// clang-format on
