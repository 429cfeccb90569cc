#include "MultiPlatClient/VQSVCFileSearch.h"

#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/UITSServ.h"
#include "MultiPlatClient/VQSVCFrame.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "vqserv/VaultProtocol/QZVAnswerNesting.h"

#include <cstring>
#include <string>

namespace {

constexpr char kNoCriteria[] = "The file search needs its criteria.";
constexpr char kNoFileRecord[] = "The answer of %s holds no file record.";
constexpr char kNeedsDetails[] = "The service call %s needs a file-details buffer.";
// The record of a found file's details.
constexpr int kFileRecordType = 12;

constexpr std::uint32_t kCode = VQSVC_ROW_EXCEPTION_CODE;
constexpr std::uint32_t kLegacy = VQSVC_ROW_LEGACY;
constexpr std::uint32_t kRequired = VQSVC_ROW_REQUIRED_ANSWER;

enum : std::size_t {
    kFileFindList,
    kFileLog,
    kFileVersions,
    kFileDetails,
    kFolderMove,
    kFolderRename,
    kFolderAddPreferred,
    kFolderDeletePreferred,
    kFileAddCategory,
    kFileUpdateCategory,
    kFileDeleteCategory,
    kFileListCategories,
    kGetStagingAreaDetails,
    kGetTransferFileDetails,
    kFileSetCIFSAttributes,
    kCheckPasswordHistoryMatch,
    kFindRecordings,
    kGetAccountMetadata,
    kUpdateAccountMetadata,
    kUpdateSessionRiskScore,
};

using H = VQSVCHandover;

template <class TInput, int (*TCall)(VQSVCInfoSTC*, TInput*)>
constexpr ServiceFunction Replay() {
    return &VQSVCReplay<TInput, TCall>;
}

const VQSVCRow kSearchServices[] = {
    {"FindFilesServ", 71, Replay<VqsvcFileFindListInfoNG, &VQSVCFileFindList>(), H::List,
     &VQSVCCountByType<13>, kCode},
    {"FileLog", 35, Replay<VqsvcFileLogInfoNG, &VQSVCFileLog>(), H::List, nullptr, 0},
    {"FilesList", 23, Replay<VqsvcFileVersionsInfoNG, &VQSVCFileVersions>(), H::List,
     &VQSVCCountByType<12>, kCode},
    {"FilesList", 23, Replay<VqsvcFileDetailsInfoNG, &VQSVCFileDetails>(), H::None, nullptr, kCode},
    {"MoveFolderInSafeServ", 77, Replay<VqsvcFolderMoveInfoNG, &VQSVCFolderMove>(), H::None,
     nullptr, kCode},
    {"MoveFolderInSafeServ", 77, Replay<VqsvcFolderRenameInfoNG, &VQSVCFolderRename>(), H::None,
     nullptr, kCode},
    {"AddPreferredDirServ", 73,
     Replay<VqsvcFolderAddDeletePreferredInfoNG, &VQSVCFolderAddDeletePreferred>(), H::None,
     nullptr, kLegacy},
    {"DelPreferredDirServ", 74,
     Replay<VqsvcFolderAddDeletePreferredInfoNG, &VQSVCFolderAddDeletePreferred>(), H::None,
     nullptr, kLegacy},
    {"AddFileCategoryServ", 120,
     Replay<VqsvcFileAddUpdateCategoryInfoNG, &VQSVCFileAddUpdateCategory>(), H::OptionalList,
     &VQSVCCountByType<41>, kCode},
    {"UpdateFileCategoryServ", 121,
     Replay<VqsvcFileAddUpdateCategoryInfoNG, &VQSVCFileAddUpdateCategory>(), H::OptionalList,
     &VQSVCCountByType<41>, kCode},
    {"DeleteFileCategoryServ", 122,
     Replay<VqsvcFileDeleteCategoryInfoNG, &VQSVCFileDeleteCategory>(), H::None, nullptr, kCode},
    {"FileCategoriesListServ", 124,
     Replay<VqsvcFileListCategoriesInfoNG, &VQSVCFileListCategories>(), H::List,
     &VQSVCCountByType<41>, kCode},
    {"GetStagingAreaDetailsServ", 126,
     Replay<VqsvcGetStagingAreaDetailsInfoNG, &VQSVCGetStagingAreaDetails>(), H::List,
     &VQSVCCountOne, kLegacy | kRequired},
    {"GetTransferFileDetailsServ", 173,
     Replay<VqsvcGetTransferFileDetailsInfoNG, &VQSVCGetTransferFileDetails>(), H::List,
     &VQSVCCountOne, kCode | kRequired},
    {"SetCIFSFileAttributesServ", 181,
     Replay<VqsvcFileSetCIFSAttributesInfoNG, &VQSVCFileSetCIFSAttributes>(), H::None, nullptr,
     kLegacy},
    {"CheckPasswordHistoryMatchServ", 236,
     Replay<VqsvcCheckPasswordHistoryMatchInfoNG, &VQSVCCheckPasswordHistoryMatch>(),
     H::OptionalList, nullptr, kCode},
    {"FindRecordingsServ", 264, Replay<VqsvcFindRecordingsInfoNG, &VQSVCFindRecordings>(),
     H::OptionalList, &VQSVCCountOne, 0},
    {"GetAccountMetadataServ", 278,
     Replay<VqsvcGetAccountMetadataInfoNG, &VQSVCGetAccountMetadata>(), H::OptionalList,
     &VQSVCCountOne, 0},
    {"UpdateAccountMetadataServ", 279,
     Replay<VqsvcUpdateAccountMetadataInfoNG, &VQSVCUpdateAccountMetadata>(), H::OptionalList,
     &VQSVCCountOne, 0},
    {"UpdateSessionRiskScoreServ", 280,
     Replay<VqsvcUpdateSessionRiskScoreInfoNG, &VQSVCUpdateSessionRiskScore>(), H::OptionalList,
     &VQSVCCountOne, 0},
};

char const* YesNo(std::int64_t flag) {
    return flag != 0 ? "Y" : "N";
}

bool Empty(CQZGI18NString const* text) {
    return text == nullptr || text->IsEmpty();
}

std::string Utf8(CQZGI18NString const* text) {
    return text != nullptr ? text->GetUTF8() : "";
}

char const* LimitAction(std::int32_t action) {
    static char const* const kActions[] = {"A",  "C",  "M",  "*",  "R",  "AH",
                                           "RH", "MH", "AC", "RC", "MC", "CF"};
    return action >= 0 && action < static_cast<std::int32_t>(std::size(kActions)) ? kActions[action]
                                                                                  : "";
}

// SAFENAME and the folder-and-name FILENAME of the category and metadata
// calls.
void AddSafeAndPath(QZVServiceInParms& p, CQZGI18NString const* safe, CQZGI18NString const* folder,
                    CQZGI18NString const* file) {
    VQSVCAddI18N(p, VQSVCKEYWORD_ID_SAFENAME, safe);
    VQSVCAddI18NPath(p, VQSVCKEYWORD_ID_FILENAME, folder, file);
}

void WriteFindFiles(VQSVCRequest& request, VqsvcFindFilesCriteria const& c) {
    QZVServiceInParms& p = request.Parms();
    Comm_server_block* block = request.Block();
    bool const everySafe = Empty(c.pSafeName);
    if (everySafe)
        p.AddParm(VQSVCKEYWORD_ID_SAFENAME, "*");
    else
        VQSVCAddI18N(p, VQSVCKEYWORD_ID_SAFENAME, c.pSafeName);
    std::string path = Empty(c.pFolder) ? std::string("Root") : Utf8(c.pFolder);
    path += (c.iPatternLanguageOptions & (4 | 2)) != 0 ? '\x1E' : '\\';
    path += Empty(c.pPattern) ? std::string("*") : Utf8(c.pPattern);
    CQZGI18NString fileName;
    fileName.SetUTF8(path.c_str(), -2);
    VQSVCAddI18N(p, VQSVCKEYWORD_ID_FILENAME, &fileName);

    p.AddBoolParm(VQSVCKEYWORD_ID_RECURSIVE, c.bRecursive);
    p.AddBoolParm(VQSVCKEYWORD_ID_DELETED, c.bDeleted);
    p.AddBoolParm(VQSVCKEYWORD_ID_RETRIEVED, c.bRetrieved);
    p.AddBoolParm(VQSVCKEYWORD_ID_CHANGED, c.bChanged);
    p.AddBoolParm(VQSVCKEYWORD_ID_NEW, c.bNew);
    p.AddBoolParm(VQSVCKEYWORD_ID_LOCKED, c.bLocked);
    p.AddBoolParm(VQSVCKEYWORD_ID_OTHER, c.bOther);
    p.AddLongParm(VQSVCKEYWORD_ID_SIZE, c.iSize);
    p.AddParm(VQSVCKEYWORD_ID_SIZETYPE, c.iSizeType == 0 ? "N" : c.iSizeType == 1 ? "L" : "M");

    switch (c.iLimitType) {
        case 0:
            p.AddParm(VQSVCKEYWORD_ID_LIMITTYPE, "A");
            p.AddParm(VQSVCKEYWORD_ID_FROMLIMIT, "0");
            p.AddParm(VQSVCKEYWORD_ID_TOLIMIT, "0");
            p.AddParm(VQSVCKEYWORD_ID_LIMITACTION, "N");
            break;
        case 1:
            p.AddParm(VQSVCKEYWORD_ID_LIMITTYPE, "B");
            p.AddLongParm(VQSVCKEYWORD_ID_FROMLIMIT, VQSVCDateForVault(block, c.lFromTime, false));
            p.AddLongParm(VQSVCKEYWORD_ID_TOLIMIT, VQSVCDateForVault(block, c.lToTime, false));
            p.AddParm(VQSVCKEYWORD_ID_LIMITACTION, LimitAction(c.iLimitAction));
            break;
        default:
            p.AddParm(VQSVCKEYWORD_ID_LIMITTYPE, c.iLimitType == 2 ? "M" : "D");
            p.AddLongParm(VQSVCKEYWORD_ID_FROMLIMIT, c.lLimitValue);
            p.AddParm(VQSVCKEYWORD_ID_TOLIMIT, "");
            p.AddParm(VQSVCKEYWORD_ID_LIMITACTION, LimitAction(c.iLimitAction));
            break;
    }
    p.AddLongParm(VQSVCKEYWORD_ID_OBJECTTYPE,
                  c.sObjectType == -1 ? 65535 : std::int64_t{1} << (c.sObjectType & 0x1F));

    p.AddParm(VQSVCKEYWORD_ID_FINDONLYINOPENSAFES, everySafe ? YesNo(c.bFindOnlyInOpenSafes) : "N");
    p.AddBoolParm(VQSVCKEYWORD_ID_ORBETWEENFINDCATEGORIES, c.bOrBetweenCategories);
    VQSVCAddI18N(p, VQSVCKEYWORD_ID_FINDCATEGORIESIDS, c.pCategoryIds);
    VQSVCAddI18N(p, VQSVCKEYWORD_ID_FINDCATEGORIESVALUES, c.pCategoryValues);
    p.AddLongParm(VQSVCKEYWORD_ID_FIND_OUTPUT_OPTIONS, c.iFindOutputOptions);
    p.AddLongParm(VQSVCKEYWORD_ID_SEARCH_IN_ALL_ACTION, c.iSearchInAllAction);
    VQSVCAddI18N(p, VQSVCKEYWORD_ID_SEARCH_IN_ALL_VALUES, c.pSearchInAllValues);
    VQSVCAddI18N(p, VQSVCKEYWORD_ID_SEARCH_IN_ALL_CATEGORY_LIST, c.pSearchInAllCategoryList);
    VQSVCAddI18N(p, VQSVCKEYWORD_ID_CATEGORY_NAMES_TO_SUM, c.pCategoryNamesToSum);
    p.AddLongParm(VQSVCKEYWORD_ID_FIND_DELETED_OBJECTS_OPTION, c.iFindDeletedObjectsOption);
    p.AddBoolParm(VQSVCKEYWORD_ID_FIND_TOP_VERSION, c.bFindTopVersion);
    p.AddLongParm(VQSVCKEYWORD_ID_FIND_FILE_OPTION_TO_FILTER, c.iOptionToFilter);
    p.AddLongParm(VQSVCKEYWORD_ID_FIND_FILE_OPTION_VALUE, c.iOptionValue);
    p.AddLongParm(VQSVCKEYWORD_ID_FIND_FILE_OPTION_CONDITION, c.iOptionCondition);
    p.AddLongParm(VQSVCKEYWORD_ID_FIND_FILE_PATTERN_LANG_OPTIONS, c.iPatternLanguageOptions);
    VQSVCAddI18N(p, VQSVCKEYWORD_ID_XML_FILTER, c.pXmlFilter);
    p.AddLongParm(VQSVCKEYWORD_ID_FIND_FILE_SAFE_OPTIONS, c.iSafeOptions);
    p.AddLongParm(VQSVCKEYWORD_ID_FIND_FILE_MAX_FILES_NUMBER, c.lMaxFilesNumber);
    p.AddLongParm(VQSVCKEYWORD_ID_FIND_FILES_OBJECT_VERSION_ID, c.lObjectVersionId);
    p.AddLongParm(VQSVCKEYWORD_ID_FIND_FILE_SERVICE_BEHAVIOUR_OPTIONS, c.iServiceBehaviourOptions);
    p.AddLongParm(VQSVCKEYWORD_ID_FIND_FILE_MAX_FILES_BEFORE_IDENTIFIER,
                  c.lMaxFilesBeforeIdentifier);
    VQSVCAddI18N(p, VQSVCKEYWORD_ID_FIND_FILE_FILES_IDENTIFIER, c.pFilesIdentifier);
    VQSVCAddI18N(p, VQSVCKEYWORD_ID_FIND_FILES_XML_SORT_REQUEST, c.pXmlSortRequest);
    VQSVCAddI18N(p, VQSVCKEYWORD_ID_FIND_FILES_FILTER_BY_AUDIT_PATTERN, c.pAuditPatternFilter);
    VQSVCAddI18N(p, VQSVCKEYWORD_ID_FIND_FILES_LOCKED_BY_USER, c.pLockedByUser);
    VQSVCAddI18N(p, VQSVCKEYWORD_ID_FIND_FILES_FOLDER_IDENTIFIER, c.pFolderIdentifier);
}

// The move's SOURCE and DESTINATION, each a folder path ending in one
// backslash.
int RunFolderMove(VQSVCInfoSTC* info, VQSVCRow const& row, CQZGI18NString const* safe,
                  CQZGI18NString const& source, CQZGI18NString const& destination,
                  std::int32_t force) {
    return VQSVCCall(info, row,
                     [&](VQSVCRequest& request) {
                         QZVServiceInParms& p = request.Parms();
                         CQZGI18NString const noName;
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_SAFENAME, safe);
                         VQSVCAddI18NPath(p, VQSVCKEYWORD_ID_SOURCE, &source, &noName);
                         VQSVCAddI18NPath(p, VQSVCKEYWORD_ID_DESTINATION, &destination, &noName);
                         p.AddBoolParm(VQSVCKEYWORD_ID_FORCEIFREQUESTORLOCK, force);
                         return true;
                     },
                     {});
}

CQZGI18NString Copy(CQZGI18NString const* text) {
    CQZGI18NString copy;
    if (text != nullptr)
        copy = *text;
    return copy;
}

}  // namespace

int VQSVCFileFindList(VQSVCInfoSTC* info, VqsvcFileFindListInfoNG* input) {
    return VQSVCCall(
        info, kSearchServices[kFileFindList],
        [input](VQSVCRequest& request) {
            if (input->pCriteria == nullptr) {
                SetCommErrorText(request.Block(), "%s", kNoCriteria);
                return false;
            }
            WriteFindFiles(request, *input->pCriteria);
            return true;
        },
        {.pList = input->pOutput, .after = [](Comm_server_block* block, UITSOutput& answer) {
             return VQSVCCheckNesting(block, answer, kFileFindListNesting);
         }});
}

int VQSVCFileLog(VQSVCInfoSTC* info, VqsvcFileLogInfoNG* input) {
    return VQSVCCall(info, kSearchServices[kFileLog],
                     [input](VQSVCRequest& request) {
                         QZVServiceInParms& p = request.Parms();
                         p.AddParm(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
                         p.AddParm(VQSVCKEYWORD_ID_FILENAME, input->pszFileName);
                         p.AddParm(VQSVCKEYWORD_ID_LOGDAYS, input->pszLogDays);
                         p.AddParm(VQSVCKEYWORD_ID_LOGALERT, YesNo(input->bAlertOnly));
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCFileVersions(VQSVCInfoSTC* info, VqsvcFileVersionsInfoNG* input) {
    return VQSVCCall(info, kSearchServices[kFileVersions],
                     [input](VQSVCRequest& request) {
                         QZVServiceInParms& p = request.Parms();
                         p.AddParm(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
                         p.AddParm(VQSVCKEYWORD_ID_FILENAME, input->pszFileName);
                         p.AddParm(VQSVCKEYWORD_ID_HISTORY, "Y");
                         p.AddParm(VQSVCKEYWORD_ID_PREFERED, "N");
                         p.AddLongParm(VQSVCKEYWORD_ID_SUBFOLDERS, 0);
                         p.AddParm(VQSVCKEYWORD_ID_FILETABLE, input->pszFileTable);
                         p.AddParm(VQSVCKEYWORD_ID_SHOWDELETEDFOLDERS,
                                   YesNo(input->bExcludeDeletedFolders == 0));
                         p.AddParm(VQSVCKEYWORD_ID_SHOWDELETEDFILES, "Y");
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCFileDetails(VQSVCInfoSTC* info, VqsvcFileDetailsInfoNG* input) {
    VQSVCRow const& row = kSearchServices[kFileDetails];
    return VQSVCCall(
        info, row,
        [&](VQSVCRequest& request) {
            if (input->pDetails == nullptr || input->lDetailsSize <= 0) {
                SetCommErrorText(request.Block(), kNeedsDetails, row.szService);
                return false;
            }
            QZVServiceInParms& p = request.Parms();
            p.AddParm(VQSVCKEYWORD_ID_SAFENAME,
                      input->pSafeName != nullptr ? input->pSafeName->GetAscii() : nullptr);
            p.AddParm(VQSVCKEYWORD_ID_FILENAME,
                      input->pFilePath != nullptr ? input->pFilePath->GetAscii() : nullptr);
            p.AddBoolParm(VQSVCKEYWORD_ID_HISTORY, input->bHistory);
            p.AddParm(VQSVCKEYWORD_ID_PREFERED, "N");
            p.AddLongParm(VQSVCKEYWORD_ID_SUBFOLDERS, 0);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_FILETABLE, input->pFileTable);
            p.AddParm(VQSVCKEYWORD_ID_SHOWDELETEDFOLDERS,
                      YesNo(input->bExcludeDeletedFolders == 0));
            p.AddParm(VQSVCKEYWORD_ID_SHOWDELETEDFILES, YesNo(input->bExcludeDeletedFiles == 0));
            return true;
        },
        {.after = [&](Comm_server_block* block, UITSOutput& answer) {
            if (answer.pData == nullptr || answer.lLength <= 0) {
                std::memset(input->pDetails, 0, static_cast<std::size_t>(input->lDetailsSize));
                return 1;
            }
            std::int64_t length = 0;
            char const* record = VQSVCLastRecordOfType(answer, kFileRecordType, &length);
            if (record == nullptr) {
                SetCommErrorText(block, kNoFileRecord, row.szService);
                return -1;
            }
            return VQSVCCopyToCallerBuffer(block, row.szService, record, length, input->pDetails,
                                           input->lDetailsSize);
        }});
}

int VQSVCFolderMove(VQSVCInfoSTC* info, VqsvcFolderMoveInfoNG* input) {
    // The folder's own name goes below the destination parent.
    std::string const source = Utf8(input->pSourcePath);
    std::size_t const cut = source.rfind('\\');
    std::string const name = cut == std::string::npos ? source : source.substr(cut + 1);
    CQZGI18NString destination;
    destination.SetUTF8((Utf8(input->pDestinationParent) + "\\" + name).c_str(), -2);
    return RunFolderMove(info, kSearchServices[kFolderMove], input->pSafeName,
                         Copy(input->pSourcePath), destination, input->bForceIfRequestorLock);
}

int VQSVCFolderRename(VQSVCInfoSTC* info, VqsvcFolderRenameInfoNG* input) {
    return RunFolderMove(info, kSearchServices[kFolderRename], input->pSafeName,
                         Copy(input->pOldPath), Copy(input->pNewPath), input->bForce);
}

int VQSVCFolderAddDeletePreferred(VQSVCInfoSTC* info, VqsvcFolderAddDeletePreferredInfoNG* input) {
    return VQSVCCall(
        info, kSearchServices[input->iAction == 1 ? kFolderAddPreferred : kFolderDeletePreferred],
        [input](VQSVCRequest& request) {
            std::string folder = input->pszFolder != nullptr ? input->pszFolder : "";
            folder += '\\';
            request.Text(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
            request.Text(VQSVCKEYWORD_ID_FOLDERNAME, folder.c_str());
            return true;
        },
        {});
}

int VQSVCFileAddUpdateCategory(VQSVCInfoSTC* info, VqsvcFileAddUpdateCategoryInfoNG* input) {
    return VQSVCCall(
        info, kSearchServices[input->iAction == 1 ? kFileAddCategory : kFileUpdateCategory],
        [input](VQSVCRequest& request) {
            QZVServiceInParms& p = request.Parms();
            AddSafeAndPath(p, input->pSafeName, input->pFolder, input->pFileName);
            p.AddLongParm(VQSVCKEYWORD_ID_FILECATEGORYID, input->lCategoryId);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_FILECATEGORYVALUE, input->pCategoryValue);
            p.AddLongParm(VQSVCKEYWORD_ID_UPDATE_FILE_CATEGORIES_OPTIONS, input->iUpdateOptions);
            return true;
        },
        {.pList = input->pOutput});
}

int VQSVCFileDeleteCategory(VQSVCInfoSTC* info, VqsvcFileDeleteCategoryInfoNG* input) {
    return VQSVCCall(info, kSearchServices[kFileDeleteCategory],
                     [input](VQSVCRequest& request) {
                         QZVServiceInParms& p = request.Parms();
                         AddSafeAndPath(p, input->pSafeName, input->pFolder, input->pFileName);
                         p.AddLongParm(VQSVCKEYWORD_ID_FILECATEGORYID, input->lCategoryId);
                         p.AddLongParm(VQSVCKEYWORD_ID_UPDATE_FILE_CATEGORIES_OPTIONS,
                                       input->iUpdateOptions);
                         return true;
                     },
                     {});
}

int VQSVCFileListCategories(VQSVCInfoSTC* info, VqsvcFileListCategoriesInfoNG* input) {
    return VQSVCCall(info, kSearchServices[kFileListCategories],
                     [input](VQSVCRequest& request) {
                         QZVServiceInParms& p = request.Parms();
                         AddSafeAndPath(p, input->pSafeName, input->pFolder, input->pFileName);
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_FILECATEGORYPATTERN,
                                      input->pCategoryPattern);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCGetStagingAreaDetails(VQSVCInfoSTC* info, VqsvcGetStagingAreaDetailsInfoNG* input) {
    return VQSVCCall(info, kSearchServices[kGetStagingAreaDetails],
                     [](VQSVCRequest&) { return true; }, {.pList = input->pOutput});
}

int VQSVCGetTransferFileDetails(VQSVCInfoSTC* info, VqsvcGetTransferFileDetailsInfoNG* input) {
    return VQSVCCall(info, kSearchServices[kGetTransferFileDetails],
                     [input](VQSVCRequest& request) {
                         request.Parms().AddParm(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
                         request.Parms().AddPathParm(VQSVCKEYWORD_ID_FILENAME, input->pszFolder,
                                                     input->pszFileName);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCFileSetCIFSAttributes(VQSVCInfoSTC* info, VqsvcFileSetCIFSAttributesInfoNG* input) {
    VQSVCRow const& row = kSearchServices[kFileSetCIFSAttributes];
    return VQSVCCall(info, row,
                     [input](VQSVCRequest& request) {
                         request.Text(VQSVCKEYWORD_ID_SAFENAME, input->pszSafeName);
                         request.Text(VQSVCKEYWORD_ID_FILENAME, input->pszFilePath);
                         request.Number(VQSVCKEYWORD_ID_CIFSFILEATTRIBUTES, input->iAttributes);
                         return true;
                     },
                     {.after = [&](Comm_server_block* block, UITSOutput& answer) {
                         return VQSVCCopyToCallerBuffer(block, row.szService, answer.pData,
                                                        answer.lLength, input->pDetails,
                                                        input->lDetailsSize);
                     }});
}

int VQSVCCheckPasswordHistoryMatch(VQSVCInfoSTC* info,
                                   VqsvcCheckPasswordHistoryMatchInfoNG* input) {
    return VQSVCCall(info, kSearchServices[kCheckPasswordHistoryMatch],
                     [input](VQSVCRequest& request) {
                         QZVServiceInParms& p = request.Parms();
                         AddSafeAndPath(p, input->pSafeName, input->pFolder, input->pFileName);
                         p.AddI18NObjectParm(VQSVCKEYWORD_ID_PASSWORD, input->pPassword,
                                             &VERSION_7_00);
                         p.AddLongParm(VQSVCKEYWORD_ID_VERSIONSTOCHECK, input->iVersionsToCheck);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCFindRecordings(VQSVCInfoSTC* info, VqsvcFindRecordingsInfoNG* input) {
    return VQSVCCall(
        info, kSearchServices[kFindRecordings],
        [input](VQSVCRequest& request) {
            QZVServiceInParms& p = request.Parms();
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_SEARCH_IN_ALL_CATEGORY_LIST,
                         input->pSearchInAllCategoryList);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_SEARCH_IN_ALL_VALUES, input->pSearchInAllValues);
            p.AddLongParm(VQSVCKEYWORD_ID_FROMLIMIT, input->lFrom);
            p.AddLongParm(VQSVCKEYWORD_ID_TOLIMIT, input->lTo);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_FIND_FILES_XML_SORT_REQUEST, input->pXmlSortRequest);
            p.AddLongParm(VQSVCKEYWORD_ID_FIND_FILE_MAX_FILES_NUMBER, input->lMaxFilesNumber);
            return true;
        },
        {.pList = input->pOutput});
}

int VQSVCGetAccountMetadata(VQSVCInfoSTC* info, VqsvcGetAccountMetadataInfoNG* input) {
    return VQSVCCall(info, kSearchServices[kGetAccountMetadata],
                     [input](VQSVCRequest& request) {
                         QZVServiceInParms& p = request.Parms();
                         AddSafeAndPath(p, input->pSafeName, input->pFolder, input->pFileName);
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_ACCOUNTMETADATATYPENAME,
                                      input->pMetadataTypeName);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCUpdateAccountMetadata(VQSVCInfoSTC* info, VqsvcUpdateAccountMetadataInfoNG* input) {
    return VQSVCCall(info, kSearchServices[kUpdateAccountMetadata],
                     [input](VQSVCRequest& request) {
                         QZVServiceInParms& p = request.Parms();
                         AddSafeAndPath(p, input->pSafeName, input->pFolder, input->pFileName);
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_ACCOUNTMETADATATYPENAME,
                                      input->pMetadataTypeName);
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_ADDLIST, input->pAddList);
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_DELETELIST, input->pDeleteList);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCUpdateSessionRiskScore(VQSVCInfoSTC* info, VqsvcUpdateSessionRiskScoreInfoNG* input) {
    return VQSVCCall(info, kSearchServices[kUpdateSessionRiskScore],
                     [input](VQSVCRequest& request) {
                         QZVServiceInParms& p = request.Parms();
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_SESSIONUUID, input->pSessionId);
                         p.AddLongParm(VQSVCKEYWORD_ID_RISKSCORE, input->iRiskScore);
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_INCIDENTDETAILS, input->pIncidentDetails);
                         return true;
                     },
                     {.pList = input->pOutput});
}
