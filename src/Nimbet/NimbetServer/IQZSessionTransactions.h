#pragma once
// IQZSessionTransactions: one operation per Vault service of a session. The
// client session, the in-process bridge session and the server's session
// transactions manager implement it alike; the client layer calls it.
//
// Every operation takes a reference to its input structure and a reference
// to its result structure, which the implementation fills (operations whose
// answer the caller does not read take SQZGSessionTransactionGenericResult).
// The status is 0 or positive on success, or the negative number of the
// message pushed on the calling thread's error stack (CQZGError).
//
// Only the operations the system uses are declared, in the order of the
// full interface; an operation that is not declared does not exist.
// Threads: one call at a time per session (the implementations take the
// session instance's busy lock).

#include <cstdint>

// The structures are declared here only; each caller includes the headers
// of the structures it fills (QZSessionTransactionStructs.h has them all).
struct SQZGAccountCreateParms;
struct SQZGAddLDAPBranchParms;
struct SQZGAddUserByTemplateParms;
struct SQZGAddUserSSHPublicKeyParms;
struct SQZGAreaAddUpdateParms;
struct SQZGAreaAddressAddParms;
struct SQZGAreaDeleteParms;
struct SQZGAreasList;
struct SQZGAreasListParms;
struct SQZGBundleResult;
struct SQZGBundleStartParms;
struct SQZGCanUserLogonParms;
struct SQZGChangeToRandomPasswordFromFileParms;
struct SQZGControlVaultConfigurationDetails;
struct SQZGControlVaultConfigurationParms;
struct SQZGCreateReteriveUnixUserDetailsParms;
struct SQZGDecryptTicketsParms;
struct SQZGDecryptTicketsResult;
struct SQZGDeleteLDAPBranchParms;
struct SQZGDeleteUserSSHPublicKeyParms;
struct SQZGDepartmentsListParms;
struct SQZGExternalObjectDetails;
struct SQZGExternalObjectOperationParms;
struct SQZGFile;
struct SQZGFileByteLevelLockParms;
struct SQZGFileCloseParms;
struct SQZGFileCreateParms;
struct SQZGFileDeleteParms;
struct SQZGFileDetailsParms;
struct SQZGFileExistResult;
struct SQZGFileFetchParms;
struct SQZGFileFetchResult;
struct SQZGFileHandleResult;
struct SQZGFileLockParms;
struct SQZGFileLogParms;
struct SQZGFileMoveParms;
struct SQZGFileOpenParms;
struct SQZGFileReadBlockParms;
struct SQZGFileResetAccessMarkParms;
struct SQZGFileSetCIFSAttributesParms;
struct SQZGFileSeekWriteParms;
struct SQZGFileStoreMemParms;
struct SQZGFileStoreParms;
struct SQZGFileUndeleteParms;
struct SQZGFileUnlockParms;
struct SQZGFileWriteParms;
struct SQZGFileWriteResult;
struct SQZGFilesList;
struct SQZGFilesListEX;
struct SQZGFilesListParms;
struct SQZGFindFilesParms;
struct SQZGFindFilesStatsList;
struct SQZGFindUserOutputMetaDataParms;
struct SQZGFindUserParms;
struct SQZGFindUsersList;
struct SQZGFolderAddParms;
struct SQZGFolderDelParms;
struct SQZGFolderMoveParms;
struct SQZGFolderRenameParms;
struct SQZGFoldersListParms;
struct SQZGGetLDAPConfiguraitonData;
struct SQZGGetLDAPConfiguraitonDataParms;
struct SQZGGetPasswordObjectParms;
struct SQZGGetProvisionedUserGroupsParms;
struct SQZGGetProvisionedUserTasksParms;
struct SQZGGetUserNameToImpersonateParms;
struct SQZGGetUserProvisioningConfigurationParms;
struct SQZGGetUserSSHPublicKeysParms;
struct SQZGGetUserSafesListParms;
struct SQZGGroupAddMemberParms;
struct SQZGGroupAddUpdateParms;
struct SQZGGroupDeleteMemberParms;
struct SQZGGroupDeleteParms;
struct SQZGGroupDetails;
struct SQZGGroupDetailsParms;
struct SQZGGroupRenameParms;
struct SQZGLDAPBrancesList;
struct SQZGLDAPBranchDetails;
struct SQZGLDAPBranchesListParms;
struct SQZGLocationAddUpdateParms;
struct SQZGLocationDeleteParms;
struct SQZGLocationRenameParms;
struct SQZGLocationsList;
struct SQZGLogOutputList;
struct SQZGLogoffParms;
struct SQZGGetUserDetailsByIdentifierParms;
struct SQZGImpersonateParms;
struct SQZGImpersonationTicket;
struct SQZGLogonAsParms;
struct SQZGLogonFromCredFileParms;
struct SQZGLogonInfo;
struct SQZGLogonParms;
struct SQZGLogonPKIParms;
struct SQZGLogonTokenParms;
struct SQZGPartialImpersonateParms;
struct SQZGUserGetImpersonationTicketParms;
struct SQZGUserDetails;
struct SQZGNotificationDetails;
struct SQZGOlacGetObjectRulesParms;
struct SQZGOlacObjectRuleAddParms;
struct SQZGOlacObjectRuleDetails;
struct SQZGOlacObjectRuleParms;
struct SQZGOlacObjectRulesList;
struct SQZGPasswordObject;
struct SQZGProvisionedUserDetails;
struct SQZGProvisionedUserGroupsDetails;
struct SQZGProvisionedUserParms;
struct SQZGPutPasswordObjectParms;
struct SQZGProvisionedUserTaskDetails;
struct SQZGProvisionedUserTaskParms;
struct SQZGProvisionedUserTasksList;
struct SQZGPublishNotificationDetails;
struct SQZGPublishNotificationParms;
struct SQZGKeyCacheOperationParms;
struct SQZGKeyCacheOperationResult;
struct SQZGReadBlockResult;
struct SQZGRegisterMeForNotificationDetails;
struct SQZGRegisterMeForNotificationParms;
struct SQZGRegisterSlaveParms;
struct SQZGRegisterSlaveResults;
struct SQZGStartTunnelParms;
struct SQZGStartTunnelResult;
struct SQZGSafe;
struct SQZGSafeAddShareParms;
struct SQZGSafeAddUpdateParms;
struct SQZGSafeClearHistoryParms;
struct SQZGSafeCloseParms;
struct SQZGSafeDelParms;
struct SQZGSafeDelShareParms;
struct SQZGSafeDetails;
struct SQZGSafeDetailsParms;
struct SQZGSafeEX;
struct SQZGSafeEvent;
struct SQZGSafeEventAddParms;
struct SQZGSafeEventsList;
struct SQZGSafeEventsListParms;
struct SQZGSafeFileCategoriesList;
struct SQZGSafeFileCategoriesListParms;
struct SQZGSafeFileCategory;
struct SQZGSafeFileCategoryAddParms;
struct SQZGSafeFileCategoryDeleteParms;
struct SQZGSafeFileCategoryUpdateParms;
struct SQZGSafeLogParms;
struct SQZGSafeMinDetailsList;
struct SQZGSafeOneListParms;
struct SQZGSafeOpenParms;
struct SQZGSafeOwner;
struct SQZGSafeOwnerAddUpdParms;
struct SQZGSafeOwnerDelParms;
struct SQZGSafeOwnersList;
struct SQZGSafeOwnersParms;
struct SQZGSafeRenameParms;
struct SQZGSafeUpdateUserOptsParms;
struct SQZGSafesList;
struct SQZGSafesListParms;
struct SQZGSessionTransactionGenericParms;
struct SQZGSessionTransactionGenericResult;
struct SQZGSetModeParms;
struct SQZGSetUserProvisioningConfigurationParms;
struct SQZGStationActDeActParms;
struct SQZGSumLogParms;
struct SQZGUnixUserDetails;
struct SQZGUnregisterMeForNotificationDetails;
struct SQZGUnregisterMeForNotificationParms;
struct SQZGUpdateLDAPBranchParms;
struct SQZGUserAddUpdParms;
struct SQZGUserDetailsEX;
struct SQZGUserLogParms;
struct SQZGUserNameToImpersonateDetails;
struct SQZGUserParms;
struct SQZGUserProvisioningConfigurationDetails;
struct SQZGUserRenameParms;
struct SQZGUserSSHPublicKeyDetails;
struct SQZGUserSSHPublicKeyList;
struct SQZGUserSecuiryQuestionsList;
struct SQZGUserSetPasswordParms;
struct SQZGUserUnlockParms;
struct SQZGUsersList;
struct SQZGUsersListParms;
struct SQZGWaitForNotificationParms;
struct SQZGWaitForSafeUpdateParms;
struct SQZGWasObjectReplicatedByRequiredDRsDetails;
struct SQZGWasObjectReplicatedByRequiredDRsParms;
struct SQZGWriteAuditLogParms;
// The file metadata and category operations.
struct SQZGAccountMetadata;
struct SQZGCheckPasswordHistoryMatchParms;
struct SQZGCheckPasswordHistoryMatchResult;
struct SQZGFileAddUpdateCategoryParms;
struct SQZGFileCategoriesList;
struct SQZGFileCategory;
struct SQZGFileDeleteCategoryParms;
struct SQZGFileEX;
struct SQZGFileExistEXResult;
struct SQZGFileGetCategoryParms;
struct SQZGFileListCategoriesParms;
struct SQZGFileTransferDetails;
struct SQZGFileTransferDetailsParms;
struct SQZGFileVersionsParms;
struct SQZGFindRecordingsParms;
struct SQZGGetAccountMetadataParms;
struct SQZGSafeFileCategoryExistsParms;
struct SQZGSafeFileCategoryExistsResult;
struct SQZGSafeFileCategoryGetParms;
struct SQZGSessionMetadata;
struct SQZGUpdateAccountMetadataParms;
struct SQZGUpdateSessionRiskScoreParms;
struct SQZGValidateObjectContentParms;
struct SQZGVaultFileCategoriesEnableParms;

struct SQZGBackupFilesList;
struct SQZGConfirmationStatusList;
struct SQZGConfirmationStatusParms;
struct SQZGFlushBinaryLogsParms;
struct SQZGFullBackupDetails;
struct SQZGGenerateFullBackupParms;
struct SQZGGetBackupFileParms;
struct SQZGLoadMetatdataToBackupDatabaseParms;
struct SQZGRequest;
struct SQZGRequestConfirmRejectParms;
struct SQZGRequestDeleteParms;
struct SQZGRequestHideParms;
struct SQZGRequestList;
struct SQZGRequestListParms;
struct SQZGRunBLServiceParms;
struct SQZGRunBLServiceResult;
struct SQZGSafeBackupFilesListParms;
struct SQZGSafeRestorePutParms;
struct SQZGStationAddUpdateParms;
struct SQZGStationDeleteParms;
struct SQZGStationsListDetails;
struct SQZGStationsListParms;
struct SQZGSynchronizeSafePostRestoreDetails;
struct SQZGSynchronizeSafePostRestoreParms;

class IQZSessionTransactions {
public:
    virtual std::int64_t GenerateFullBackup(SQZGGenerateFullBackupParms& parms,
                                            SQZGFullBackupDetails& result) = 0;
    virtual std::int64_t FlushBinaryLogs(SQZGFlushBinaryLogsParms& parms,
                                         SQZGBackupFilesList& result) = 0;
    virtual std::int64_t SafeBackupGet(SQZGGetBackupFileParms& parms,
                                       SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t SafeRestorePut(SQZGSafeRestorePutParms& parms,
                                        SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t SafePostRestore(SQZGSynchronizeSafePostRestoreParms& parms,
                                         SQZGSynchronizeSafePostRestoreDetails& result) = 0;
    virtual std::int64_t SafeBackupFilesList(SQZGSafeBackupFilesListParms& parms,
                                             SQZGBackupFilesList& result) = 0;
    virtual std::int64_t LoadMetadataToBackupDatabase(
        SQZGLoadMetatdataToBackupDatabaseParms& parms,
        SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t WasObjectReplicatedByRequiredDRs(
        SQZGWasObjectReplicatedByRequiredDRsParms& parms,
        SQZGWasObjectReplicatedByRequiredDRsDetails& result) = 0;
    // A bundle: the calls between its start and its execution are kept and
    // sent as one request when it executes.
    virtual std::int64_t BundleStart(SQZGBundleStartParms& parms,
                                     SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t BundleExecute(SQZGSessionTransactionGenericParms& parms,
                                       SQZGBundleResult& result) = 0;
    virtual std::int64_t BundleEnd(SQZGSessionTransactionGenericParms& parms,
                                   SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t FindFiles(SQZGFindFilesParms& parms, SQZGFilesList& result) = 0;
    virtual std::int64_t FileDetails(SQZGFileDetailsParms& parms, SQZGFile& result) = 0;
    virtual std::int64_t FileFetch(SQZGFileFetchParms& parms, SQZGFileFetchResult& result) = 0;
    virtual std::int64_t FileStore(SQZGFileStoreParms& parms, SQZGFileHandleResult& result) = 0;
    virtual std::int64_t PutPasswordObject(SQZGPutPasswordObjectParms& parms,
                                           SQZGFileHandleResult& result) = 0;
    virtual std::int64_t FileStoreMem(SQZGFileStoreMemParms& parms,
                                      SQZGFileHandleResult& result) = 0;
    virtual std::int64_t FileCreate(SQZGFileCreateParms& parms, SQZGFileHandleResult& result) = 0;
    virtual std::int64_t AccountCreate(SQZGAccountCreateParms& parms, SQZGFile& result) = 0;
    virtual std::int64_t FileOpen(SQZGFileOpenParms& parms, SQZGFileHandleResult& result) = 0;
    virtual std::int64_t FileSeekWrite(SQZGFileSeekWriteParms& parms,
                                       SQZGFileWriteResult& result) = 0;
    virtual std::int64_t FileWrite(SQZGFileWriteParms& parms, SQZGFileWriteResult& result) = 0;
    virtual std::int64_t FileReadBlock(SQZGFileReadBlockParms& parms,
                                       SQZGReadBlockResult& result) = 0;
    virtual std::int64_t FileClose(SQZGFileCloseParms& parms, SQZGFile& result) = 0;
    virtual std::int64_t GetPasswordObject(SQZGGetPasswordObjectParms& parms,
                                           SQZGPasswordObject& result) = 0;
    virtual std::int64_t FindFilesEx(SQZGFindFilesParms& parms, SQZGFilesListEX& result) = 0;
    virtual std::int64_t FileUnlock(SQZGFileUnlockParms& parms, SQZGFile& result) = 0;
    virtual std::int64_t FileLock(SQZGFileLockParms& parms, SQZGFile& result) = 0;
    virtual std::int64_t FileUndelete(SQZGFileUndeleteParms& parms, SQZGFile& result) = 0;
    virtual std::int64_t FileResetAccessMark(SQZGFileResetAccessMarkParms& parms,
                                             SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t FileSetCIFSAttributes(SQZGFileSetCIFSAttributesParms& parms,
                                               SQZGFile& result) = 0;
    virtual std::int64_t FileMove(SQZGFileMoveParms& parms, SQZGFile& result) = 0;
    virtual std::int64_t FileByteLevelLock(SQZGFileByteLevelLockParms& parms, SQZGFile& result) = 0;
    virtual std::int64_t FileDelete(SQZGFileDeleteParms& parms, SQZGFile& result) = 0;
    virtual std::int64_t FilesList(SQZGFilesListParms& parms, SQZGFilesList& result) = 0;
    virtual std::int64_t FindFilesStats(SQZGFindFilesParms& parms,
                                        SQZGFindFilesStatsList& result) = 0;
    virtual std::int64_t FoldersList(SQZGFoldersListParms& parms, SQZGFilesList& result) = 0;
    virtual std::int64_t DoesFileExist(SQZGFileDetailsParms& parms,
                                       SQZGFileExistResult& result) = 0;
    virtual std::int64_t FolderAdd(SQZGFolderAddParms& parms,
                                   SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t FolderDel(SQZGFolderDelParms& parms,
                                   SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t FolderRename(SQZGFolderRenameParms& parms,
                                      SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t FolderMove(SQZGFolderMoveParms& parms,
                                    SQZGSessionTransactionGenericResult& result) = 0;
    // The file metadata and category operations.
    virtual std::int64_t FileAddCategory(SQZGFileAddUpdateCategoryParms& parms,
                                         SQZGFileCategory& result) = 0;
    virtual std::int64_t FileUpdateCategory(SQZGFileAddUpdateCategoryParms& parms,
                                            SQZGFileCategory& result) = 0;
    virtual std::int64_t FileDeleteCategory(SQZGFileDeleteCategoryParms& parms,
                                            SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t FileListCategories(SQZGFileListCategoriesParms& parms,
                                            SQZGFileCategoriesList& result) = 0;
    virtual std::int64_t FileGetCategory(SQZGFileGetCategoryParms& parms,
                                         SQZGFileCategory& result) = 0;
    virtual std::int64_t FileVersions(SQZGFileVersionsParms& parms, SQZGFilesList& result) = 0;
    virtual std::int64_t ValidateObjectContent(SQZGValidateObjectContentParms& parms,
                                               SQZGFile& result) = 0;
    virtual std::int64_t GetFileTransferDetails(SQZGFileTransferDetailsParms& parms,
                                                SQZGFileTransferDetails& result) = 0;
    virtual std::int64_t CheckPasswordHistoryMatch(SQZGCheckPasswordHistoryMatchParms& parms,
                                                   SQZGCheckPasswordHistoryMatchResult& result) = 0;
    virtual std::int64_t FindRecordings(SQZGFindRecordingsParms& parms,
                                        SQZGFilesListEX& result) = 0;
    virtual std::int64_t GetAccountMetadata(SQZGGetAccountMetadataParms& parms,
                                            SQZGAccountMetadata& result) = 0;
    virtual std::int64_t UpdateAccountMetadata(SQZGUpdateAccountMetadataParms& parms,
                                               SQZGAccountMetadata& result) = 0;
    virtual std::int64_t UpdateSessionRiskScore(SQZGUpdateSessionRiskScoreParms& parms,
                                                SQZGSessionMetadata& result) = 0;
    virtual std::int64_t DoesFileExistEX(SQZGFileDetailsParms& parms,
                                         SQZGFileExistEXResult& result) = 0;
    virtual std::int64_t FileDetailsEX(SQZGFileDetailsParms& parms, SQZGFileEX& result) = 0;
    virtual std::int64_t SafeFileCategoryGet(SQZGSafeFileCategoryGetParms& parms,
                                             SQZGSafeFileCategory& result) = 0;
    virtual std::int64_t SafeFileCategoryExists(SQZGSafeFileCategoryExistsParms& parms,
                                                SQZGSafeFileCategoryExistsResult& result) = 0;
    virtual std::int64_t EnableVaultFileCategories(SQZGVaultFileCategoriesEnableParms& parms,
                                                   SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t Logon(SQZGLogonParms& parms, SQZGLogonInfo& result) = 0;
    virtual std::int64_t LogonFromCredFile(SQZGLogonFromCredFileParms& parms,
                                           SQZGLogonInfo& result) = 0;
    virtual std::int64_t Logoff(SQZGLogoffParms& parms,
                                SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t CanUserLogon(SQZGCanUserLogonParms& parms,
                                      SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t LogonPKI(SQZGLogonPKIParms& parms, SQZGLogonInfo& result) = 0;
    virtual std::int64_t LogonToken(SQZGLogonTokenParms& parms, SQZGLogonInfo& result) = 0;
    virtual std::int64_t LogonAs(SQZGLogonAsParms& parms, SQZGLogonInfo& result) = 0;
    virtual std::int64_t Impersonate(SQZGImpersonateParms& parms, SQZGLogonInfo& result) = 0;
    virtual std::int64_t PartialImpersonate(SQZGPartialImpersonateParms& parms,
                                            SQZGLogonInfo& result) = 0;
    virtual std::int64_t GetUserDetailsByIdentifier(SQZGGetUserDetailsByIdentifierParms& parms,
                                                    SQZGUserDetails& result) = 0;
    virtual std::int64_t UserGetImpersonationTicket(SQZGUserGetImpersonationTicketParms& parms,
                                                    SQZGImpersonationTicket& result) = 0;
    virtual std::int64_t UserLog(SQZGUserLogParms& parms, SQZGLogOutputList& result) = 0;
    virtual std::int64_t FileLog(SQZGFileLogParms& parms, SQZGLogOutputList& result) = 0;
    virtual std::int64_t SafeLog(SQZGSafeLogParms& parms, SQZGLogOutputList& result) = 0;
    virtual std::int64_t SumLog(SQZGSumLogParms& parms, SQZGLogOutputList& result) = 0;
    virtual std::int64_t WaitForNotification(SQZGWaitForNotificationParms& parms,
                                             SQZGNotificationDetails& result) = 0;
    virtual std::int64_t PublishNotification(SQZGPublishNotificationParms& parms,
                                             SQZGPublishNotificationDetails& result) = 0;
    virtual std::int64_t RegisterMeForNotification(
        SQZGRegisterMeForNotificationParms& parms,
        SQZGRegisterMeForNotificationDetails& result) = 0;
    virtual std::int64_t UnregisterMeForNotification(
        SQZGUnregisterMeForNotificationParms& parms,
        SQZGUnregisterMeForNotificationDetails& result) = 0;
    virtual std::int64_t RequestList(SQZGRequestListParms& parms, SQZGRequestList& result) = 0;
    virtual std::int64_t ConfirmationStatusList(SQZGConfirmationStatusParms& parms,
                                                SQZGConfirmationStatusList& result) = 0;
    virtual std::int64_t RequestConfirmReject(SQZGRequestConfirmRejectParms& parms,
                                              SQZGRequest& result) = 0;
    virtual std::int64_t RequestDelete(SQZGRequestDeleteParms& parms,
                                       SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t RequestHide(SQZGRequestHideParms& parms,
                                     SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t OlacObjectRuleAdd(SQZGOlacObjectRuleAddParms& parms,
                                           SQZGOlacObjectRuleDetails& result) = 0;
    virtual std::int64_t OlacObjectRuleDelete(SQZGOlacObjectRuleParms& parms,
                                              SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t OlacGetObjectRules(SQZGOlacGetObjectRulesParms& parms,
                                            SQZGOlacObjectRulesList& result) = 0;
    virtual std::int64_t GetUserSafesList(SQZGGetUserSafesListParms& parms,
                                          SQZGSafeMinDetailsList& result) = 0;
    virtual std::int64_t SafeFileCategoriesList(SQZGSafeFileCategoriesListParms& parms,
                                                SQZGSafeFileCategoriesList& result) = 0;
    virtual std::int64_t SafeFileCategoryAdd(SQZGSafeFileCategoryAddParms& parms,
                                             SQZGSafeFileCategory& result) = 0;
    virtual std::int64_t SafeFileCategoryUpdate(SQZGSafeFileCategoryUpdateParms& parms,
                                                SQZGSafeFileCategory& result) = 0;
    virtual std::int64_t SafeFileCategoryDelete(SQZGSafeFileCategoryDeleteParms& parms,
                                                SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t SafesList(SQZGSafesListParms& parms, SQZGSafesList& result) = 0;
    virtual std::int64_t SafeOpen(SQZGSafeOpenParms& parms, SQZGSafe& result) = 0;
    virtual std::int64_t SafeAddUpdate(SQZGSafeAddUpdateParms& parms,
                                       SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t SafeDel(SQZGSafeDelParms& parms,
                                 SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t GetSafeDetails(SQZGSafeDetailsParms& parms, SQZGSafeDetails& result) = 0;
    virtual std::int64_t SafeOneList(SQZGSafeOneListParms& parms, SQZGSafe& result) = 0;
    virtual std::int64_t DoesSafeExist(SQZGSafeOneListParms& parms, SQZGSafe& result) = 0;
    virtual std::int64_t SafeOneListEx(SQZGSafeOneListParms& parms, SQZGSafeEX& result) = 0;
    virtual std::int64_t SafeClose(SQZGSafeCloseParms& parms,
                                   SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t SafeOwnersList(SQZGSafeOwnersParms& parms, SQZGSafeOwnersList& result) = 0;
    virtual std::int64_t SafeOwnerAddUpdate(SQZGSafeOwnerAddUpdParms& parms,
                                            SQZGSafeOwner& result) = 0;
    virtual std::int64_t SafeOwnerDel(SQZGSafeOwnerDelParms& parms,
                                      SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t SafeEventAdd(SQZGSafeEventAddParms& parms, SQZGSafeEvent& result) = 0;
    virtual std::int64_t SafesEventsList(SQZGSafeEventsListParms& parms,
                                         SQZGSafeEventsList& result) = 0;
    virtual std::int64_t SafeAddShare(SQZGSafeAddShareParms& parms,
                                      SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t SafeRename(SQZGSafeRenameParms& parms, SQZGSafeDetails& result) = 0;
    virtual std::int64_t SafeClearHistory(SQZGSafeClearHistoryParms& parms,
                                          SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t SafeDelShare(SQZGSafeDelShareParms& parms,
                                      SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t LocationAdd(SQZGLocationAddUpdateParms& parms,
                                     SQZGLocationsList& result) = 0;
    virtual std::int64_t LocationUpdate(SQZGLocationAddUpdateParms& parms,
                                        SQZGLocationsList& result) = 0;
    virtual std::int64_t LocationDelete(SQZGLocationDeleteParms& parms,
                                        SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t LocationRename(SQZGLocationRenameParms& parms,
                                        SQZGLocationsList& result) = 0;
    virtual std::int64_t WaitForSafeUpdate(SQZGWaitForSafeUpdateParms& parms,
                                           SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t DepartmentsList(SQZGDepartmentsListParms& parms,
                                         SQZGLocationsList& result) = 0;
    virtual std::int64_t GetLDAPConfigurationData(SQZGGetLDAPConfiguraitonDataParms& parms,
                                                  SQZGGetLDAPConfiguraitonData& result) = 0;
    virtual std::int64_t WriteAuditLog(SQZGWriteAuditLogParms& parms,
                                       SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t SafeUpdateUserOpts(SQZGSafeUpdateUserOptsParms& parms,
                                            SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t StationsList(SQZGStationsListParms& parms,
                                      SQZGStationsListDetails& result) = 0;
    virtual std::int64_t StationAddUpdate(SQZGStationAddUpdateParms& parms,
                                          SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t StationDelete(SQZGStationDeleteParms& parms,
                                       SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t RunBLService(SQZGRunBLServiceParms& parms,
                                      SQZGRunBLServiceResult& result) = 0;
    virtual std::int64_t IAmAlive(SQZGSessionTransactionGenericParms& parms,
                                  SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t ChangeToRandomPasswordFromFile(
        SQZGChangeToRandomPasswordFromFileParms& parms,
        SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t RegisterSlave(SQZGRegisterSlaveParms& parms,
                                       SQZGRegisterSlaveResults& result) = 0;
    virtual std::int64_t StartTunnel(SQZGStartTunnelParms& parms,
                                     SQZGStartTunnelResult& result) = 0;
    virtual std::int64_t DecryptTickets(SQZGDecryptTicketsParms& parms,
                                        SQZGDecryptTicketsResult& result) = 0;
    virtual std::int64_t KeyCacheOperation(SQZGKeyCacheOperationParms& parms,
                                           SQZGKeyCacheOperationResult& result) = 0;
    virtual std::int64_t UserDetails(SQZGUserParms& parms, SQZGUserDetailsEX& result) = 0;
    virtual std::int64_t UserDelete(SQZGUserParms& parms,
                                    SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t UserAdd(SQZGUserAddUpdParms& parms, SQZGUserDetailsEX& result) = 0;
    virtual std::int64_t UserUpdate(SQZGUserAddUpdParms& parms, SQZGUserDetailsEX& result) = 0;
    // Locks the session's own user (another user's name is refused).
    virtual std::int64_t UserLock(SQZGUserParms& parms,
                                  SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t UserUnlock(SQZGUserUnlockParms& parms,
                                    SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t GroupAdd(SQZGGroupAddUpdateParms& parms, SQZGGroupDetails& result) = 0;
    virtual std::int64_t GroupUpdate(SQZGGroupAddUpdateParms& parms, SQZGGroupDetails& result) = 0;
    virtual std::int64_t GroupDelete(SQZGGroupDeleteParms& parms,
                                     SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t GroupAddMember(SQZGGroupAddMemberParms& parms,
                                        SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t GroupDeleteMember(SQZGGroupDeleteMemberParms& parms,
                                           SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t GroupDetails(SQZGGroupDetailsParms& parms, SQZGGroupDetails& result) = 0;
    virtual std::int64_t UserRename(SQZGUserRenameParms& parms, SQZGUserDetailsEX& result) = 0;
    virtual std::int64_t GroupRename(SQZGGroupRenameParms& parms,
                                     SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t UsersList(SQZGUsersListParms& parms, SQZGUsersList& result) = 0;
    virtual std::int64_t FindUser(SQZGFindUserParms& parms, SQZGFindUsersList& result) = 0;
    virtual std::int64_t MetaDataOperation(SQZGFindUserOutputMetaDataParms& parms,
                                           SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t ExternalObjectOperation(SQZGExternalObjectOperationParms& parms,
                                                 SQZGExternalObjectDetails& result) = 0;
    virtual std::int64_t SetMode(SQZGSetModeParms& parms,
                                 SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t AreaAdd(SQZGAreaAddUpdateParms& parms,
                                 SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t AreaUpdate(SQZGAreaAddUpdateParms& parms,
                                    SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t AreasList(SQZGAreasListParms& parms, SQZGAreasList& result) = 0;
    virtual std::int64_t LDAPBranchAdd(SQZGAddLDAPBranchParms& parms,
                                       SQZGLDAPBranchDetails& result) = 0;
    virtual std::int64_t LDAPBranchUpdate(SQZGUpdateLDAPBranchParms& parms,
                                          SQZGLDAPBranchDetails& result) = 0;
    virtual std::int64_t LDAPBranchDelete(SQZGDeleteLDAPBranchParms& parms,
                                          SQZGLDAPBranchDetails& result) = 0;
    virtual std::int64_t LDAPBranchesList(SQZGLDAPBranchesListParms& parms,
                                          SQZGLDAPBrancesList& result) = 0;
    virtual std::int64_t AddUserByTemplate(SQZGAddUserByTemplateParms& parms,
                                           SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t ControlVaultConfiguration(
        SQZGControlVaultConfigurationParms& parms,
        SQZGControlVaultConfigurationDetails& result) = 0;
    virtual std::int64_t UserSetPassword(SQZGUserSetPasswordParms& parms,
                                         SQZGUserSecuiryQuestionsList& result) = 0;
    virtual std::int64_t StationActDeAct(SQZGStationActDeActParms& parms,
                                         SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t AreaDelete(SQZGAreaDeleteParms& parms,
                                    SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t AreaAddressAdd(SQZGAreaAddressAddParms& parms,
                                        SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t GetUserNameToImpersonate(SQZGGetUserNameToImpersonateParms& parms,
                                                  SQZGUserNameToImpersonateDetails& result) = 0;
    virtual std::int64_t AddUpdateProvisionedUser(SQZGProvisionedUserParms& parms,
                                                  SQZGProvisionedUserDetails& result) = 0;
    virtual std::int64_t GetProvisionedUserTasks(SQZGGetProvisionedUserTasksParms& parms,
                                                 SQZGProvisionedUserTasksList& result) = 0;
    virtual std::int64_t ProvisionedUserTaskOperation(SQZGProvisionedUserTaskParms& parms,
                                                      SQZGProvisionedUserTaskDetails& result) = 0;
    virtual std::int64_t SetUserProvisioningConfiguration(
        SQZGSetUserProvisioningConfigurationParms& parms,
        SQZGSessionTransactionGenericResult& result) = 0;
    virtual std::int64_t CreateReteriveUnixUserDetails(
        SQZGCreateReteriveUnixUserDetailsParms& parms, SQZGUnixUserDetails& result) = 0;
    virtual std::int64_t GetUserProvisioningConfiguration(
        SQZGGetUserProvisioningConfigurationParms& parms,
        SQZGUserProvisioningConfigurationDetails& result) = 0;
    virtual std::int64_t GetProvisionedUserGroups(SQZGGetProvisionedUserGroupsParms& parms,
                                                  SQZGProvisionedUserGroupsDetails& result) = 0;
    virtual std::int64_t GetUserSSHPublicKeys(SQZGGetUserSSHPublicKeysParms& parms,
                                              SQZGUserSSHPublicKeyList& result) = 0;
    virtual std::int64_t AddUserSSHPublicKey(SQZGAddUserSSHPublicKeyParms& parms,
                                             SQZGUserSSHPublicKeyDetails& result) = 0;
    virtual std::int64_t DeleteUserSSHPublicKey(SQZGDeleteUserSSHPublicKeyParms& parms,
                                                SQZGSessionTransactionGenericResult& result) = 0;

protected:
    ~IQZSessionTransactions() = default;
};
