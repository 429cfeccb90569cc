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
#include "MultiPlatClient/VQSVCInputRecord.h"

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

// clang-format off
#define SEARCH_INPUTS(R, F)                                                                        \
    R(VqsvcFileFindListInfoNG,                                                                     \
      F(VqsvcFindFilesCriteria const*, pCriteria) /* required */                                   \
      F(UITSOutput*, pOutput))                                                                     \
    R(VqsvcFileLogInfoNG,                                                                          \
      F(char const*, pszSafeName)                                                                  \
      F(char const*, pszFileName)                                                                  \
      F(char const*, pszLogDays)                                                                   \
      F(std::int32_t, bAlertOnly)                                                                  \
      F(UITSOutput*, pOutput))                                                                     \
    R(VqsvcFileVersionsInfoNG,                                                                     \
      F(char const*, pszSafeName)                                                                  \
      F(char const*, pszFileName)                                                                  \
      F(std::int32_t, bExcludeDeletedFolders)                                                      \
      F(UITSOutput*, pOutput)                                                                      \
      F(char const*, pszFileTable)) /* may be null */                                              \
    R(VqsvcFileDetailsInfoNG,                                                                      \
      F(CQZGI18NString const*, pSafeName)                                                          \
      F(CQZGI18NString const*, pFilePath)                                                          \
      F(void const*, pUnused)                                                                      \
      F(std::int32_t, bHistory)                                                                    \
      F(std::int32_t, bExcludeDeletedFolders)                                                      \
      F(std::int32_t, bExcludeDeletedFiles)                                                        \
      F(char*, pDetails) /* required: one file record in host form */                              \
      F(std::int64_t, lDetailsSize)                                                                \
      F(CQZGI18NString const*, pFileTable))                                                        \
    R(VqsvcFolderMoveInfoNG,                                                                       \
      F(CQZGI18NString const*, pSafeName)                                                          \
      F(CQZGI18NString const*, pSourcePath)                                                        \
      F(CQZGI18NString const*, pDestinationParent)                                                 \
      F(std::int32_t, bForceIfRequestorLock))                                                      \
    R(VqsvcFolderRenameInfoNG,                                                                     \
      F(CQZGI18NString const*, pSafeName)                                                          \
      F(CQZGI18NString const*, pOldPath)                                                           \
      F(CQZGI18NString const*, pNewPath)                                                           \
      F(std::int32_t, bForce))                                                                     \
    R(VqsvcFolderAddDeletePreferredInfoNG,                                                         \
      F(std::int32_t, iAction) /* 1 adds, other values delete */                                   \
      F(char const*, pszSafeName)                                                                  \
      F(char const*, pszFolder))                                                                   \
    R(VqsvcFileAddUpdateCategoryInfoNG,                                                            \
      F(std::int32_t, iAction) /* 1 adds, other values update */                                   \
      F(CQZGI18NString const*, pSafeName)                                                          \
      F(CQZGI18NString const*, pFolder)                                                            \
      F(CQZGI18NString const*, pFileName)                                                          \
      F(void const*, pUnused)                                                                      \
      F(std::int64_t, lCategoryId)                                                                 \
      F(CQZGI18NString const*, pCategoryValue)                                                     \
      F(UITSOutput*, pOutput) /* may be null */                                                    \
      F(std::int32_t, iUpdateOptions))                                                             \
    R(VqsvcFileDeleteCategoryInfoNG,                                                               \
      F(CQZGI18NString const*, pSafeName)                                                          \
      F(CQZGI18NString const*, pFolder)                                                            \
      F(CQZGI18NString const*, pFileName)                                                          \
      F(void const*, pUnused)                                                                      \
      F(std::int64_t, lCategoryId)                                                                 \
      F(std::int32_t, iUpdateOptions))                                                             \
    R(VqsvcFileListCategoriesInfoNG,                                                               \
      F(UITSOutput*, pOutput)                                                                      \
      F(CQZGI18NString const*, pSafeName)                                                          \
      F(CQZGI18NString const*, pFolder)                                                            \
      F(CQZGI18NString const*, pFileName)                                                          \
      F(CQZGI18NString const*, pCategoryPattern))                                                  \
    R(VqsvcGetStagingAreaDetailsInfoNG,                                                            \
      F(UITSOutput*, pOutput))                                                                     \
    R(VqsvcGetTransferFileDetailsInfoNG,                                                           \
      F(UITSOutput*, pOutput)                                                                      \
      F(char const*, pszSafeName)                                                                  \
      F(char const*, pszFolder)                                                                    \
      F(char const*, pszFileName))                                                                 \
    R(VqsvcFileSetCIFSAttributesInfoNG,                                                            \
      F(char const*, pszSafeName)                                                                  \
      F(char const*, pszFilePath)                                                                  \
      F(std::int32_t, iAttributes)                                                                 \
      F(char*, pDetails) /* may be null */                                                         \
      F(std::int64_t, lDetailsSize))                                                               \
    R(VqsvcCheckPasswordHistoryMatchInfoNG,                                                        \
      F(UITSOutput*, pOutput) /* may be null */                                                    \
      F(CQZGI18NString const*, pSafeName)                                                          \
      F(CQZGI18NString const*, pFolder)                                                            \
      F(CQZGI18NString const*, pFileName)                                                          \
      F(CQZGI18NDestructibleString const*, pPassword)                                              \
      F(std::int32_t, iVersionsToCheck))                                                           \
    R(VqsvcFindRecordingsInfoNG,                                                                   \
      F(CQZGI18NString const*, pSearchInAllCategoryList)                                           \
      F(CQZGI18NString const*, pSearchInAllValues)                                                 \
      F(std::int64_t, lFrom)                                                                       \
      F(std::int64_t, lTo)                                                                         \
      F(CQZGI18NString const*, pXmlSortRequest)                                                    \
      F(std::int64_t, lMaxFilesNumber)                                                             \
      F(UITSOutput*, pOutput)) /* may be null */                                                   \
    R(VqsvcGetAccountMetadataInfoNG,                                                               \
      F(UITSOutput*, pOutput) /* may be null */                                                    \
      F(CQZGI18NString const*, pSafeName)                                                          \
      F(CQZGI18NString const*, pFolder)                                                            \
      F(CQZGI18NString const*, pFileName)                                                          \
      F(CQZGI18NString const*, pMetadataTypeName))                                                 \
    R(VqsvcUpdateAccountMetadataInfoNG,                                                            \
      F(UITSOutput*, pOutput) /* may be null */                                                    \
      F(CQZGI18NString const*, pSafeName)                                                          \
      F(CQZGI18NString const*, pFolder)                                                            \
      F(CQZGI18NString const*, pFileName)                                                          \
      F(CQZGI18NString const*, pMetadataTypeName)                                                  \
      F(CQZGI18NString const*, pAddList)                                                           \
      F(CQZGI18NString const*, pDeleteList))                                                       \
    R(VqsvcUpdateSessionRiskScoreInfoNG,                                                           \
      F(UITSOutput*, pOutput) /* may be null */                                                    \
      F(CQZGI18NString const*, pSessionId)                                                         \
      F(std::int32_t, iRiskScore)                                                                  \
      F(CQZGI18NString const*, pIncidentDetails))
// clang-format on
VQSVC_INPUT_RECORDS(SEARCH_INPUTS)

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
