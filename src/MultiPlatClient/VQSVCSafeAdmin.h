#pragma once
// The Safe administration service calls: the file categories of a Safe and
// of the Vault, quota ownership, shares, the post-restore synchronisation,
// the backup file list, renaming, the confirmation of requests (status
// list, confirm or reject, delete, hide), Safe events (add, list), audit
// records and business-logic services. Each is a row of one table run
// through the service call frame (VQSVCFrame.h): results 0, -1 (text in the
// connection's error text; a call that needs an answer returns -1 without
// a text when a successful call brings none) or the code of a protocol
// exception raised while the request is built.
//
// Input records belong to the caller; each begins with its own size (a
// bundle copies that many bytes) and the texts and lists it points to must
// stay valid until a bundle holding the call has been executed. Narrow
// texts are NUL-terminated; null sends an empty value.

#include "MultiPlatClient/ServiceCallTypes.h"
#include "MultiPlatClient/VQSVCInputRecord.h"

#include <cstdint>

class CQZGI18NString;
struct FileReceiveParms;
struct FileSendParms;

// clang-format off
#define SAFE_ADMIN_INPUTS(R, F)                                                                    \
    R(VqsvcUpdateSafeFileCategoryInfoNG,                                                           \
      F(CQZGI18NString const*, pSafeName)                                                          \
      F(std::int64_t, lCategoryId) /* 0: none (an empty value) */                                  \
      F(CQZGI18NString const*, pCategoryName)                                                      \
      F(std::int32_t, bRequired)                                                                   \
      F(CQZGI18NString const*, pValidValues)                                                       \
      F(CQZGI18NString const*, pDefaultValue)                                                      \
      F(UITSOutput*, pOutput) /* may be null */                                                    \
      F(std::int32_t, bSafeIsOpen))                                                                \
    R(VqsvcWriteAuditLogInfoNG,                                                                    \
      F(CQZGI18NString const*, pSafeName)                                                          \
      F(CQZGI18NString const*, pUserName)                                                          \
      F(std::int32_t, iSafeLogMsgCode) /* negative: none (an empty value) */                       \
      F(CQZGI18NString const*, pSafeLogMsgData)                                                    \
      F(std::int32_t, iUserLogMsgCode) /* negative: none */                                        \
      F(CQZGI18NString const*, pUserLogMsgData)                                                    \
      F(CQZGI18NString const*, pFileName)                                                          \
      F(std::int64_t, lExternalOperationTime) /* negative: none */                                 \
      F(std::int32_t, iOptions)                                                                    \
      F(void const*, pUnused) /* not read */                                                       \
      F(CQZGI18NString const*, pExternalIdentifier))                                               \
    R(VqsvcSafeFileCategoriesListInfoNG,                                                           \
      F(UITSOutput*, pOutput)                                                                      \
      F(CQZGI18NString const*, pSafeName)                                                          \
      F(CQZGI18NString const*, pCategoryPattern))                                                  \
    R(VqsvcAddSafeFileCategoryInfoNG,                                                              \
      F(CQZGI18NString const*, pSafeName)                                                          \
      F(CQZGI18NString const*, pCategoryName)                                                      \
      F(std::int32_t, iCategoryType)                                                               \
      F(std::int32_t, bRequired)                                                                   \
      F(CQZGI18NString const*, pValidValues)                                                       \
      F(CQZGI18NString const*, pDefaultValue)                                                      \
      F(UITSOutput*, pOutput) /* may be null */                                                    \
      F(std::int32_t, bSafeIsOpen))                                                                \
    R(VqsvcDeleteSafeFileCategoryInfoNG,                                                           \
      F(CQZGI18NString const*, pSafeName)                                                          \
      F(std::int64_t, lCategoryId))                                                                \
    R(VqsvcEnableVaultFileCategoriesInfoNG,                                                        \
      F(std::int32_t, bEnable))                                                                    \
    R(VqsvcSafeFileCategoriesStatusInfoNG,                                                         \
      F(UITSOutput*, pOutput)                                                                      \
      F(char const*, pszSafeName))                                                                 \
    R(VqsvcSafeTakeQuotaOwnershipInfoNG,                                                           \
      F(char const*, pszSafeName)                                                                  \
      F(CQZGI18NString const*, pUserName))                                                         \
    R(VqsvcSafeShareInfoNG,                                                                        \
      F(void const*, pUnused) /* not read */                                                       \
      F(CQZGI18NString const*, pSafeName)                                                          \
      F(CQZGI18NString const*, pUserName))                                                         \
    R(VqsvcSafePostRestoreInfoNG,                                                                  \
      F(UITSOutput*, pOutput)                                                                      \
      F(char const*, pszSafeName)                                                                  \
      F(char const*, pszTargetSafeName))                                                           \
    R(VqsvcSafeBackupFilesListInfoNG,                                                              \
      F(CQZGI18NString const*, pSafeName)                                                          \
      F(std::int64_t, lFromDate)                                                                   \
      F(UITSOutput*, pOutput))                                                                     \
    /* The transfer record's TargetPath names the file the backup is written to */                 \
    /* (at most 260 characters); a failed call leaves no such file behind. */                      \
    R(VqsvcSafeBackupGetInfoNG,                                                                    \
      F(std::int32_t, iObjectType)                                                                 \
      F(char const*, pszSafeName)                                                                  \
      F(char const*, pszFolder) /* sent followed by one backslash when not empty */                \
      F(char const*, pszFileName)                                                                  \
      F(char const*, pszBackupPoolName)                                                            \
      F(std::int32_t, bKeepDumpFile)                                                               \
      F(FileReceiveParms*, pTransfer))                                                             \
    /* The transfer record's SourcePath names the file that is restored; it is */                  \
    /* compressed first when the record's flags ask for it, and the compressed */                  \
    /* copy is removed whatever the outcome. */                                                    \
    R(VqsvcSafeRestorePutInfoNG,                                                                   \
      F(char const*, pszSafeName)                                                                  \
      F(char const*, pszFolder) /* as for the backup get */                                        \
      F(char const*, pszFileName)                                                                  \
      F(std::int16_t, sObjectType)                                                                 \
      F(FileSendParms*, pTransfer))                                                                \
    R(VqsvcSafeRenameInfoNG,                                                                       \
      F(char const*, pszSafeName)                                                                  \
      F(char const*, pszNewSafeName)                                                               \
      F(UITSOutput*, pOutput)) /* may be null */                                                   \
    R(VqsvcConfirmationStatusListInfoNG,                                                           \
      F(UITSOutput*, pOutput) /* may be null */                                                    \
      F(CQZGI18NString const*, pSafeName)                                                          \
      F(std::int64_t, lRequestId)                                                                  \
      F(std::int32_t, iListFilter))                                                                \
    R(VqsvcReqInfoNG,                                                                              \
      F(UITSOutput*, pOutput) /* may be null */                                                    \
      F(CQZGI18NString const*, pSafeName)                                                          \
      F(std::int64_t, lRequestId))                                                                 \
    R(VQSVCSafeReqConfirmRejectInfoNG,                                                             \
      F(UITSOutput*, pOutput) /* may be null */                                                    \
      F(std::int32_t, bConfirm) /* not 0 confirms, 0 rejects */                                    \
      F(CQZGI18NString const*, pSafeName)                                                          \
      F(std::int64_t, lRequestId)                                                                  \
      F(CQZGI18NString const*, pOperationReason))                                                  \
    R(VqsvcSafeEventAddInfoNG,                                                                     \
      F(std::int32_t, iSourceId)                                                                   \
      F(std::int32_t, iEventTypeId)                                                                \
      F(char const*, pszSafeName)                                                                  \
      F(CQZGI18NString const*, pEventData)                                                         \
      F(std::int32_t, iEventVersion)                                                               \
      F(std::int32_t, iEventOptions)                                                               \
      F(UITSOutput*, pOutput))                                                                     \
    R(VqsvcSafesEventsListInfoNG,                                                                  \
      F(char const*, pszSafesPattern)                                                              \
      F(char const*, pszSourceId)                                                                  \
      F(std::int64_t, lFromTime)                                                                   \
      F(char const*, pszEventDataSubstring)                                                        \
      F(std::int32_t, iLastRequiredEvents)                                                         \
      F(char const*, pszEventTypeId)                                                               \
      F(std::int32_t, bCaseSensitive)                                                              \
      F(std::int64_t, lToTime)                                                                     \
      F(std::int32_t, iEventMinVersion)                                                            \
      F(char const*, pszClientIdFilter)                                                            \
      F(char const*, pszEventDataRegExp)                                                           \
      F(std::int64_t, lNewerThanEventId)                                                           \
      F(std::int32_t, iEventOptions)                                                               \
      F(std::int32_t, iEventsQueryOptions)                                                         \
      F(UITSOutput*, pOutput))                                                                     \
    R(VqsvcRunBLServiceInfoNG,                                                                     \
      F(UITSOutput*, pOutput) /* may be null */                                                    \
      F(CQZGI18NString const*, pSender)                                                            \
      F(CQZGI18NString const*, pMethod)                                                            \
      F(CQZGI18NString const*, pArguments))
// clang-format on
VQSVC_INPUT_RECORDS(SAFE_ADMIN_INPUTS)
using VqsvcSafeAddShareInfoNG = VqsvcSafeShareInfoNG;
using VqsvcSafeDelShareInfoNG = VqsvcSafeShareInfoNG;
using VqsvcReqDeleteInfoNG = VqsvcReqInfoNG;
using VqsvcReqHideInfoNG = VqsvcReqInfoNG;

// The host size of one category item (record 39) and of one backup file
// item (record 47), the item size the lists of these calls carry.
inline constexpr std::int64_t VQSVC_FILE_CATEGORY_ITEM_SIZE = 4224;
inline constexpr std::int64_t VQSVC_BACKUP_FILE_ITEM_SIZE = 288;

int VQSVCSafeFileCategoriesList(VQSVCInfoSTC* info, VqsvcSafeFileCategoriesListInfoNG* input);
int VQSVCAddSafeFileCategory(VQSVCInfoSTC* info, VqsvcAddSafeFileCategoryInfoNG* input);
int VQSVCUpdateSafeFileCategory(VQSVCInfoSTC* info, VqsvcUpdateSafeFileCategoryInfoNG* input);
int VQSVCDeleteSafeFileCategory(VQSVCInfoSTC* info, VqsvcDeleteSafeFileCategoryInfoNG* input);
int VQSVCEnableVaultFileCategories(VQSVCInfoSTC* info, VqsvcEnableVaultFileCategoriesInfoNG* input);
int VQSVCSafeFileCategoriesStatus(VQSVCInfoSTC* info, VqsvcSafeFileCategoriesStatusInfoNG* input);
int VQSVCSafeTakeQuotaOwnership(VQSVCInfoSTC* info, VqsvcSafeTakeQuotaOwnershipInfoNG* input);
int VQSVCSafeAddShare(VQSVCInfoSTC* info, VqsvcSafeAddShareInfoNG* input);
int VQSVCSafeDelShare(VQSVCInfoSTC* info, VqsvcSafeDelShareInfoNG* input);
int VQSVCSafePostRestore(VQSVCInfoSTC* info, VqsvcSafePostRestoreInfoNG* input);
// An empty answer hands over an empty list (no old results stay).
int VQSVCSafeBackupFilesList(VQSVCInfoSTC* info, VqsvcSafeBackupFilesListInfoNG* input);
// 1 (text, nothing sent) when the target cannot be opened for writing or
// its path is longer than 260 characters.
int VQSVCSafeBackupGet(VQSVCInfoSTC* info, VqsvcSafeBackupGetInfoNG* input);
// 1 (text, nothing sent) when the source cannot be opened for reading.
int VQSVCSafeRestorePut(VQSVCInfoSTC* info, VqsvcSafeRestorePutInfoNG* input);
int VQSVCSafeRename(VQSVCInfoSTC* info, VqsvcSafeRenameInfoNG* input);
int VQSVCConfirmationStatusList(VQSVCInfoSTC* info, VqsvcConfirmationStatusListInfoNG* input);
int VQSVCReqDelete(VQSVCInfoSTC* info, VqsvcReqDeleteInfoNG* input);
int VQSVCReqHide(VQSVCInfoSTC* info, VqsvcReqHideInfoNG* input);
int VQSVCReqConfirmReject(VQSVCInfoSTC* info, VQSVCSafeReqConfirmRejectInfoNG* input);
int VQSVCSafeEventAdd(VQSVCInfoSTC* info, VqsvcSafeEventAddInfoNG* input);
int VQSVCSafesEventsList(VQSVCInfoSTC* info, VqsvcSafesEventsListInfoNG* input);
// -2 without a text for a session without a separator.
int VQSVCWriteAuditLog(VQSVCInfoSTC* info, VqsvcWriteAuditLogInfoNG* input);
int VQSVCRunBLService(VQSVCInfoSTC* info, VqsvcRunBLServiceInfoNG* input);
