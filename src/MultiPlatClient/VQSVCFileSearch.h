#pragma once
// The file search, version and folder service calls: the search of a
// Vault's files and recordings, a file's versions, log and details, folder
// moves and renames, preferred folders, a file's categories and account
// metadata, its CIFS attributes, the staging area and transfer details,
// the password history check and a session's risk score. Rows of one
// table run through the service call frame (VQSVCFrame.h), with its
// results and failures; none has a data phase. All Unicode values travel
// as UTF-8 from 7.00.
//
// Input records belong to the caller; each begins with its own size. Texts
// are narrow unless they are CQZGI18NString pointers; null sends an empty
// value.

#include "MultiPlatClient/ServiceCallTypes.h"

#include <cstdint>

class CQZGI18NString;
class CQZGI18NDestructibleString;

struct VqsvcFindFilesCriteria {
    CQZGI18NString const* pSafeName;  // empty: every Safe ("*")
    CQZGI18NString const* pFolder;    // empty: "Root"
    CQZGI18NString const* pPattern;   // empty: "*"
    std::int32_t bRecursive;
    std::int32_t bDeleted;
    std::int32_t bRetrieved;
    std::int32_t bChanged;
    std::int32_t bNew;
    std::int32_t bLocked;
    std::int32_t bOther;
    std::int32_t iSizeType;  // 0 "N", 1 "L", other "M"
    std::int32_t iSize;
    std::int32_t iLimitType;  // 0 none, 1 dates, 2 "M", other "D"
    std::int64_t lLimitValue;
    std::int32_t iLimitAction;
    std::int16_t sObjectType;  // -1: every type
    std::int32_t bFindOnlyInOpenSafes;
    std::int32_t bOrBetweenCategories;
    CQZGI18NString const* pCategoryIds;
    CQZGI18NString const* pCategoryValues;
    std::int64_t lFromTime;
    std::int64_t lToTime;
    std::int32_t iFindOutputOptions;
    std::int32_t iSearchInAllAction;
    CQZGI18NString const* pSearchInAllValues;
    CQZGI18NString const* pSearchInAllCategoryList;
    void const* pUnused;
    CQZGI18NString const* pCategoryNamesToSum;
    std::int32_t iFindDeletedObjectsOption;
    std::int32_t bFindTopVersion;
    std::int32_t iOptionToFilter;
    std::int32_t iOptionValue;
    std::int32_t iOptionCondition;
    std::int32_t iPatternLanguageOptions;  // 2 or 4: the folder and pattern joined by 0x1E
    CQZGI18NString const* pXmlFilter;
    std::int32_t iSafeOptions;
    std::int64_t lMaxFilesNumber;
    std::int64_t lObjectVersionId;
    std::int32_t iServiceBehaviourOptions;
    std::int64_t lMaxFilesBeforeIdentifier;
    CQZGI18NString const* pFilesIdentifier;
    CQZGI18NString const* pXmlSortRequest;
    CQZGI18NString const* pAuditPatternFilter;
    CQZGI18NString const* pLockedByUser;
    CQZGI18NString const* pFolderIdentifier;
};

struct VqsvcFileFindListInfoNG {
    std::int64_t lSize;
    VqsvcFindFilesCriteria const* pCriteria;  // required
    UITSOutput* pOutput;
};

struct VqsvcFileLogInfoNG {
    std::int64_t lSize;
    char const* pszSafeName;
    char const* pszFileName;
    char const* pszLogDays;
    std::int32_t bAlertOnly;
    UITSOutput* pOutput;
};

struct VqsvcFileVersionsInfoNG {
    std::int64_t lSize;
    char const* pszSafeName;
    char const* pszFileName;
    std::int32_t bExcludeDeletedFolders;
    UITSOutput* pOutput;
    char const* pszFileTable;  // may be null
};

struct VqsvcFileDetailsInfoNG {
    std::int64_t lSize;
    CQZGI18NString const* pSafeName;
    CQZGI18NString const* pFilePath;
    void const* pUnused;
    std::int32_t bHistory;
    std::int32_t bExcludeDeletedFolders;
    std::int32_t bExcludeDeletedFiles;
    char* pDetails;  // required: one file record in host form
    std::int64_t lDetailsSize;
    CQZGI18NString const* pFileTable;
};

struct VqsvcFolderMoveInfoNG {
    std::int64_t lSize;
    CQZGI18NString const* pSafeName;
    CQZGI18NString const* pSourcePath;
    CQZGI18NString const* pDestinationParent;
    std::int32_t bForceIfRequestorLock;
};

struct VqsvcFolderRenameInfoNG {
    std::int64_t lSize;
    CQZGI18NString const* pSafeName;
    CQZGI18NString const* pOldPath;
    CQZGI18NString const* pNewPath;
    std::int32_t bForce;
};

struct VqsvcFolderAddDeletePreferredInfoNG {
    std::int64_t lSize;
    std::int32_t iAction;  // 1 adds, other values delete
    char const* pszSafeName;
    char const* pszFolder;
};

struct VqsvcFileAddUpdateCategoryInfoNG {
    std::int64_t lSize;
    std::int32_t iAction;  // 1 adds, other values update
    CQZGI18NString const* pSafeName;
    CQZGI18NString const* pFolder;
    CQZGI18NString const* pFileName;
    void const* pUnused;
    std::int64_t lCategoryId;
    CQZGI18NString const* pCategoryValue;
    UITSOutput* pOutput;  // may be null
    std::int32_t iUpdateOptions;
};

struct VqsvcFileDeleteCategoryInfoNG {
    std::int64_t lSize;
    CQZGI18NString const* pSafeName;
    CQZGI18NString const* pFolder;
    CQZGI18NString const* pFileName;
    void const* pUnused;
    std::int64_t lCategoryId;
    std::int32_t iUpdateOptions;
};

struct VqsvcFileListCategoriesInfoNG {
    std::int64_t lSize;
    UITSOutput* pOutput;
    CQZGI18NString const* pSafeName;
    CQZGI18NString const* pFolder;
    CQZGI18NString const* pFileName;
    CQZGI18NString const* pCategoryPattern;
};

struct VqsvcGetStagingAreaDetailsInfoNG {
    std::int64_t lSize;
    UITSOutput* pOutput;
};

struct VqsvcGetTransferFileDetailsInfoNG {
    std::int64_t lSize;
    UITSOutput* pOutput;
    char const* pszSafeName;
    char const* pszFolder;
    char const* pszFileName;
};

struct VqsvcFileSetCIFSAttributesInfoNG {
    std::int64_t lSize;
    char const* pszSafeName;
    char const* pszFilePath;
    std::int32_t iAttributes;
    char* pDetails;  // may be null
    std::int64_t lDetailsSize;
};

struct VqsvcCheckPasswordHistoryMatchInfoNG {
    std::int64_t lSize;
    UITSOutput* pOutput;  // may be null
    CQZGI18NString const* pSafeName;
    CQZGI18NString const* pFolder;
    CQZGI18NString const* pFileName;
    CQZGI18NDestructibleString const* pPassword;
    std::int32_t iVersionsToCheck;
};

struct VqsvcFindRecordingsInfoNG {
    std::int64_t lSize;
    CQZGI18NString const* pSearchInAllCategoryList;
    CQZGI18NString const* pSearchInAllValues;
    std::int64_t lFrom;
    std::int64_t lTo;
    CQZGI18NString const* pXmlSortRequest;
    std::int64_t lMaxFilesNumber;
    UITSOutput* pOutput;  // may be null
};

struct VqsvcGetAccountMetadataInfoNG {
    std::int64_t lSize;
    UITSOutput* pOutput;  // may be null
    CQZGI18NString const* pSafeName;
    CQZGI18NString const* pFolder;
    CQZGI18NString const* pFileName;
    CQZGI18NString const* pMetadataTypeName;
};

struct VqsvcUpdateAccountMetadataInfoNG {
    std::int64_t lSize;
    UITSOutput* pOutput;  // may be null
    CQZGI18NString const* pSafeName;
    CQZGI18NString const* pFolder;
    CQZGI18NString const* pFileName;
    CQZGI18NString const* pMetadataTypeName;
    CQZGI18NString const* pAddList;
    CQZGI18NString const* pDeleteList;
};

struct VqsvcUpdateSessionRiskScoreInfoNG {
    std::int64_t lSize;
    UITSOutput* pOutput;  // may be null
    CQZGI18NString const* pSessionId;
    std::int32_t iRiskScore;
    CQZGI18NString const* pIncidentDetails;
};

// One 13 per found file, each followed by its 41s (checked).
int VQSVCFileFindList(VQSVCInfoSTC* info, VqsvcFileFindListInfoNG* input);
int VQSVCFileLog(VQSVCInfoSTC* info, VqsvcFileLogInfoNG* input);
int VQSVCFileVersions(VQSVCInfoSTC* info, VqsvcFileVersionsInfoNG* input);
// 0 with the file's last record in the buffer; 1 with the buffer
// zero-filled when the file was not found (empty answer); -1 on failure,
// also for an answer without a file record.
int VQSVCFileDetails(VQSVCInfoSTC* info, VqsvcFileDetailsInfoNG* input);
int VQSVCFolderMove(VQSVCInfoSTC* info, VqsvcFolderMoveInfoNG* input);
int VQSVCFolderRename(VQSVCInfoSTC* info, VqsvcFolderRenameInfoNG* input);
int VQSVCFolderAddDeletePreferred(VQSVCInfoSTC* info, VqsvcFolderAddDeletePreferredInfoNG* input);
int VQSVCFileAddUpdateCategory(VQSVCInfoSTC* info, VqsvcFileAddUpdateCategoryInfoNG* input);
int VQSVCFileDeleteCategory(VQSVCInfoSTC* info, VqsvcFileDeleteCategoryInfoNG* input);
int VQSVCFileListCategories(VQSVCInfoSTC* info, VqsvcFileListCategoriesInfoNG* input);
// An answer is required (-1 without a text otherwise).
int VQSVCGetStagingAreaDetails(VQSVCInfoSTC* info, VqsvcGetStagingAreaDetailsInfoNG* input);
int VQSVCGetTransferFileDetails(VQSVCInfoSTC* info, VqsvcGetTransferFileDetailsInfoNG* input);
int VQSVCFileSetCIFSAttributes(VQSVCInfoSTC* info, VqsvcFileSetCIFSAttributesInfoNG* input);
int VQSVCCheckPasswordHistoryMatch(VQSVCInfoSTC* info, VqsvcCheckPasswordHistoryMatchInfoNG* input);
int VQSVCFindRecordings(VQSVCInfoSTC* info, VqsvcFindRecordingsInfoNG* input);
int VQSVCGetAccountMetadata(VQSVCInfoSTC* info, VqsvcGetAccountMetadataInfoNG* input);
int VQSVCUpdateAccountMetadata(VQSVCInfoSTC* info, VqsvcUpdateAccountMetadataInfoNG* input);
int VQSVCUpdateSessionRiskScore(VQSVCInfoSTC* info, VqsvcUpdateSessionRiskScoreInfoNG* input);
