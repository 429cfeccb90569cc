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

#include <cstdint>

class CQZGI18NString;
struct FileReceiveParms;
struct FileSendParms;

struct VqsvcSafeFileCategoriesListInfoNG {
    std::int64_t lSize;
    UITSOutput* pOutput;
    CQZGI18NString const* pSafeName;
    CQZGI18NString const* pCategoryPattern;
};

struct VqsvcAddSafeFileCategoryInfoNG {
    std::int64_t lSize;
    CQZGI18NString const* pSafeName;
    CQZGI18NString const* pCategoryName;
    std::int32_t iCategoryType;
    std::int32_t bRequired;
    CQZGI18NString const* pValidValues;
    CQZGI18NString const* pDefaultValue;
    UITSOutput* pOutput;  // may be null
    std::int32_t bSafeIsOpen;
};

struct VqsvcUpdateSafeFileCategoryInfoNG {
    std::int64_t lSize;
    CQZGI18NString const* pSafeName;
    std::int64_t lCategoryId;  // 0: none (an empty value)
    CQZGI18NString const* pCategoryName;
    std::int32_t bRequired;
    CQZGI18NString const* pValidValues;
    CQZGI18NString const* pDefaultValue;
    UITSOutput* pOutput;  // may be null
    std::int32_t bSafeIsOpen;
};

struct VqsvcDeleteSafeFileCategoryInfoNG {
    std::int64_t lSize;
    CQZGI18NString const* pSafeName;
    std::int64_t lCategoryId;
};

struct VqsvcEnableVaultFileCategoriesInfoNG {
    std::int64_t lSize;
    std::int32_t bEnable;
};

struct VqsvcSafeFileCategoriesStatusInfoNG {
    std::int64_t lSize;
    UITSOutput* pOutput;
    char const* pszSafeName;
};

struct VqsvcSafeTakeQuotaOwnershipInfoNG {
    std::int64_t lSize;
    char const* pszSafeName;
    CQZGI18NString const* pUserName;
};

struct VqsvcSafeShareInfoNG {
    std::int64_t lSize;
    void const* pUnused;  // not read
    CQZGI18NString const* pSafeName;
    CQZGI18NString const* pUserName;
};
using VqsvcSafeAddShareInfoNG = VqsvcSafeShareInfoNG;
using VqsvcSafeDelShareInfoNG = VqsvcSafeShareInfoNG;

struct VqsvcSafePostRestoreInfoNG {
    std::int64_t lSize;
    UITSOutput* pOutput;
    char const* pszSafeName;
    char const* pszTargetSafeName;
};

struct VqsvcSafeBackupFilesListInfoNG {
    std::int64_t lSize;
    CQZGI18NString const* pSafeName;
    std::int64_t lFromDate;
    UITSOutput* pOutput;
};

// The transfer record's TargetPath names the file the backup is written to
// (at most 260 characters); a failed call leaves no such file behind.
struct VqsvcSafeBackupGetInfoNG {
    std::int64_t lSize;
    std::int32_t iObjectType;
    char const* pszSafeName;
    char const* pszFolder;  // sent followed by one backslash when not empty
    char const* pszFileName;
    char const* pszBackupPoolName;
    std::int32_t bKeepDumpFile;
    FileReceiveParms* pTransfer;
};

// The transfer record's SourcePath names the file that is restored; it is
// compressed first when the record's flags ask for it, and the compressed
// copy is removed whatever the outcome.
struct VqsvcSafeRestorePutInfoNG {
    std::int64_t lSize;
    char const* pszSafeName;
    char const* pszFolder;  // as for the backup get
    char const* pszFileName;
    std::int16_t sObjectType;
    FileSendParms* pTransfer;
};

struct VqsvcSafeRenameInfoNG {
    std::int64_t lSize;
    char const* pszSafeName;
    char const* pszNewSafeName;
    UITSOutput* pOutput;  // may be null
};

struct VqsvcConfirmationStatusListInfoNG {
    std::int64_t lSize;
    UITSOutput* pOutput;  // may be null
    CQZGI18NString const* pSafeName;
    std::int64_t lRequestId;
    std::int32_t iListFilter;
};

struct VqsvcReqInfoNG {
    std::int64_t lSize;
    UITSOutput* pOutput;  // may be null
    CQZGI18NString const* pSafeName;
    std::int64_t lRequestId;
};
using VqsvcReqDeleteInfoNG = VqsvcReqInfoNG;
using VqsvcReqHideInfoNG = VqsvcReqInfoNG;

struct VQSVCSafeReqConfirmRejectInfoNG {
    std::int64_t lSize;
    UITSOutput* pOutput;    // may be null
    std::int32_t bConfirm;  // not 0 confirms, 0 rejects
    CQZGI18NString const* pSafeName;
    std::int64_t lRequestId;
    CQZGI18NString const* pOperationReason;
};

struct VqsvcSafeEventAddInfoNG {
    std::int64_t lSize;
    std::int32_t iSourceId;
    std::int32_t iEventTypeId;
    char const* pszSafeName;
    CQZGI18NString const* pEventData;
    std::int32_t iEventVersion;
    std::int32_t iEventOptions;
    UITSOutput* pOutput;
};

struct VqsvcSafesEventsListInfoNG {
    std::int64_t lSize;
    char const* pszSafesPattern;
    char const* pszSourceId;
    std::int64_t lFromTime;
    char const* pszEventDataSubstring;
    std::int32_t iLastRequiredEvents;
    char const* pszEventTypeId;
    std::int32_t bCaseSensitive;
    std::int64_t lToTime;
    std::int32_t iEventMinVersion;
    char const* pszClientIdFilter;
    char const* pszEventDataRegExp;
    std::int64_t lNewerThanEventId;
    std::int32_t iEventOptions;
    std::int32_t iEventsQueryOptions;
    UITSOutput* pOutput;
};

struct VqsvcWriteAuditLogInfoNG {
    std::int64_t lSize;
    CQZGI18NString const* pSafeName;
    CQZGI18NString const* pUserName;
    std::int32_t iSafeLogMsgCode;  // negative: none (an empty value)
    CQZGI18NString const* pSafeLogMsgData;
    std::int32_t iUserLogMsgCode;  // negative: none
    CQZGI18NString const* pUserLogMsgData;
    CQZGI18NString const* pFileName;
    std::int64_t lExternalOperationTime;  // negative: none
    std::int32_t iOptions;
    void const* pUnused;  // not read
    CQZGI18NString const* pExternalIdentifier;
};

struct VqsvcRunBLServiceInfoNG {
    std::int64_t lSize;
    UITSOutput* pOutput;  // may be null
    CQZGI18NString const* pSender;
    CQZGI18NString const* pMethod;
    CQZGI18NString const* pArguments;
};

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
