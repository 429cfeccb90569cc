/*
 * Describes the file, folder and account services as one table and supplies the functions for what
 * a table entry cannot express. An entry of SEARCH_SERVICES names the service, says how its answer
 * is checked, counted and handed over, and ties the request's keywords to members of the input
 * record. Where a value must be computed, the entry points to a Write function, which gets the
 * request, the keyword and the untyped record and adds one parameter. Check functions look at the
 * input, the pfnAfter functions at the answer. Two macros expand the list into rows and functions,
 * and the two calls that choose between a pair of rows are written out at the end.
 */
#include "MultiPlatClient/VQSVCFileSearch.h"

#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/UITSServ.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "vqserv/VaultProtocol/QZVAnswerNesting.h"

#include <cstring>
#include <string>

#include "MultiPlatClient/VQSVCServiceTable.h"
#include "MultiPlatClient/VQSVCTables.h"

namespace {

constexpr char kNoCriteria[] = "The file search needs its criteria.";
// The placeholder takes the service name from the row in use, so the text fits whichever service
// shares the function.
constexpr char kNoFileRecord[] = "The answer of %s holds no file record.";
constexpr char kNeedsDetails[] = "The service call %s needs a file-details buffer.";

// The record of a found file's details.
constexpr int kFileRecordType = 12;

// Short names that keep the table entries below readable. They are combined with a bitwise or, as
// in kLegacy | kRequired.
constexpr std::uint32_t kCode = VQSVC_ROW_EXCEPTION_CODE;
constexpr std::uint32_t kLegacy = VQSVC_ROW_LEGACY;
constexpr std::uint32_t kRequired = VQSVC_ROW_REQUIRED_ANSWER;

char const* YesNo(std::int64_t flag) {
    return flag != 0 ? "Y" : "N";
}

// Null and an empty text mean the same to callers of this test. WriteSearchPath leaves it out for
// the pattern, where the two differ.
bool Empty(CQZGI18NString const* text) {
    return text == nullptr || text->IsEmpty();
}

// Null becomes an empty string, so callers can join the result to other text without a test of
// their own.
std::string Utf8(CQZGI18NString const* text) {
    return text != nullptr ? text->GetUTF8() : "";
}

// The position in the list is the action's number, so an entry inserted in the middle would change
// the meaning of the ones behind it. Action 5 gives "AH", 11 gives "CF", and -1 or 12 give an
// empty text.
char const* LimitAction(std::int32_t action) {
    static char const* const kActions[] = {"A",  "C",  "M",  "*",  "R",  "AH",
                                           "RH", "MH", "AC", "RC", "MC", "CF"};
    // The element count is cast to a signed type so that both comparisons are signed. Against an
    // unsigned count a negative action would be converted to a very large number.
    return action >= 0 && action < static_cast<std::int32_t>(std::size(kActions)) ? kActions[action]
                                                                                  : "";
}

// The file search's criteria (present: the row's check).
VqsvcFindFilesCriteria const& CriteriaOf(void const* record) {
    // The pointer is followed without a test. The Write functions that use this belong to the
    // FileFindList entry, whose pfnCheck is HasCriteria; another entry that uses them needs the
    // same check. The cast also fixes the record's type, which the compiler cannot verify from a
    // void pointer.
    return *static_cast<VqsvcFileFindListInfoNG const*>(record)->pCriteria;
}

// Guards the whole FileFindList request: both the Write functions that go through CriteriaOf and
// the KW_VIA keywords reach their values through pCriteria. When it is missing, the error text is
// set on the request's connection block before false is returned, so the caller gets a reason and
// not just a failure.
bool HasCriteria(VQSVCRequest& request, void const* record) {
    if (static_cast<VqsvcFileFindListInfoNG const*>(record)->pCriteria != nullptr)
        return true;
    SetCommErrorText(request.Block(), "%s", kNoCriteria);
    return false;
}

// "*" for every Safe, else the Safe's name.
bool WriteSearchSafe(VQSVCRequest& request, int keyword, void const* record) {
    VqsvcFindFilesCriteria const& c = CriteriaOf(record);
    // A null name and an empty one both widen the search to every Safe, so a caller that forgets
    // the name gets the broad search and no error.
    if (Empty(c.pSafeName))
        request.Parms().AddParm(keyword, "*");
    else
        VQSVCAddI18N(request.Parms(), keyword, c.pSafeName);
    return true;
}

// The folder ("Root" when absent or empty), then the pattern ("*" only when
// absent: an empty pattern is sent empty), joined by a backslash or, for the
// pattern languages 2 and 4, by 0x1E.
bool WriteSearchPath(VQSVCRequest& request, int keyword, void const* record) {
    VqsvcFindFilesCriteria const& c = CriteriaOf(record);
    // With neither folder nor pattern the path is "Root\*". Folder "Root\Docs" with an empty
    // pattern gives "Root\Docs\", and with the pattern "a*" it gives "Root\Docs\a*".
    std::string path = Empty(c.pFolder) ? std::string("Root") : Utf8(c.pFolder);
    // One of the two bits is enough: options 2, 4 and 6 choose 0x1E, while 0, 1 and 8 choose the
    // backslash. The same option value is also sent to the Vault under a keyword of its own, so
    // separator and option have to agree.
    path += (c.iPatternLanguageOptions & (4 | 2)) != 0 ? '\x1E' : '\\';
    path += c.pPattern == nullptr ? std::string("*") : Utf8(c.pPattern);
    // The parts are joined as UTF-8 and then turned back into the Unicode string type that
    // VQSVCAddI18N takes, which keeps names outside ASCII intact while they are put together.
    CQZGI18NString fileName;
    fileName.SetUTF8(path.c_str(), -2);
    VQSVCAddI18N(request.Parms(), keyword, &fileName);
    return true;
}

bool WriteSizeType(VQSVCRequest& request, int keyword, void const* record) {
    std::int32_t const type = CriteriaOf(record).iSizeType;
    // Only 0 and 1 are singled out. Each other value, negative ones included, is sent as "M".
    request.Parms().AddParm(keyword, type == 0 ? "N" : type == 1 ? "L" : "M");
    return true;
}

// The limit: none (0), between two dates (1), or a number of months (2) or
// days (other).
bool WriteLimitType(VQSVCRequest& request, int keyword, void const* record) {
    // This function and the three after it divide on the same iLimitType and together describe one
    // limit, so a new type has to be added to all four. Type 0 sends "A", "0", "0" and "N". Type 2
    // with the value 3 and action 0 sends "M", 3, an empty end and "A", in the order type, from,
    // to, action.
    std::int32_t const type = CriteriaOf(record).iLimitType;
    request.Parms().AddParm(keyword, type == 0 ? "A" : type == 1 ? "B" : type == 2 ? "M" : "D");
    return true;
}
bool WriteFromLimit(VQSVCRequest& request, int keyword, void const* record) {
    VqsvcFindFilesCriteria const& c = CriteriaOf(record);
    // One keyword carries three kinds of value: a fixed "0" without a limit, a date converted for
    // the Vault for type 1, and for the remaining types the plain number of months or days, which
    // must not go through the date conversion.
    if (c.iLimitType == 0)
        request.Parms().AddParm(keyword, "0");
    else if (c.iLimitType == 1)
        request.Parms().AddLongParm(keyword,
                                    VQSVCDateForVault(request.Block(), c.lFromTime, false));
    else
        request.Parms().AddLongParm(keyword, c.lLimitValue);
    return true;
}
bool WriteToLimit(VQSVCRequest& request, int keyword, void const* record) {
    VqsvcFindFilesCriteria const& c = CriteriaOf(record);
    // Only type 1 has an end date. For months and days the number has already gone out as the
    // lower limit, so the upper one is present but empty, which keeps it apart from the "0" that
    // stands for no limit.
    if (c.iLimitType == 0)
        request.Parms().AddParm(keyword, "0");
    else if (c.iLimitType == 1)
        request.Parms().AddLongParm(keyword, VQSVCDateForVault(request.Block(), c.lToTime, false));
    else
        request.Parms().AddParm(keyword, "");
    return true;
}
bool WriteLimitAction(VQSVCRequest& request, int keyword, void const* record) {
    VqsvcFindFilesCriteria const& c = CriteriaOf(record);
    // Without a limit the action in the record is ignored and "N" is sent. With one, an action
    // number outside the list goes out as an empty text and is not treated as an error here.
    request.Parms().AddParm(keyword, c.iLimitType == 0 ? "N" : LimitAction(c.iLimitAction));
    return true;
}

// Every type (65535) for -1, else the type's bit.
bool WriteObjectType(VQSVCRequest& request, int keyword, void const* record) {
    std::int16_t const type = CriteriaOf(record).sObjectType;
    // Type 3 gives 1 << 3, which is 8, while 65535 sets the lowest sixteen bits. The mask keeps
    // the shift between 0 and 31, so 33 gives the same bit as 1, namely 2. The 64-bit one keeps
    // the result positive even for bit 31.
    request.Parms().AddLongParm(keyword, type == -1 ? 65535 : std::int64_t{1} << (type & 0x1F));
    return true;
}

// Only a search of every Safe may keep to the open ones.
bool WriteOnlyInOpenSafes(VQSVCRequest& request, int keyword, void const* record) {
    VqsvcFindFilesCriteria const& c = CriteriaOf(record);
    // The test matches the one in WriteSearchSafe, so the caller's flag counts exactly when "*" is
    // sent as the Safe. With a named Safe the flag is overridden with "N".
    request.Parms().AddParm(keyword, Empty(c.pSafeName) ? YesNo(c.bFindOnlyInOpenSafes) : "N");
    return true;
}

// Runs on the answer of the file search and returns the result of the nesting check unchanged. The
// row and the record are there only because the table's pfnAfter signature has them.
int CheckFindNesting(Comm_server_block* block, UITSOutput& answer, VQSVCRow const& /*row*/,
                     void const* /*record*/) {
    return VQSVCCheckNesting(block, answer, kFileFindListNesting);
}

// "Y" when the record's exclude flag is 0.
template <auto TMember>
bool WriteShowDeleted(VQSVCRequest& request, int keyword, void const* record) {
    using Record = typename vqsvc_detail::MemberTraits<decltype(TMember)>::Class;
    // The sense is turned round: the record says what to exclude, the keyword says what to show. A
    // record filled with zeros therefore asks for the deleted items as well. The record's type is
    // taken from the member pointer, which lets one template serve the versions list and the file
    // details.
    request.Parms().AddBoolParm(keyword, static_cast<Record const*>(record)->*TMember == 0);
    return true;
}

// A Unicode member in the operative code page, as a narrow text.
template <auto TMember>
bool WriteAscii(VQSVCRequest& request, int keyword, void const* record) {
    using Record = typename vqsvc_detail::MemberTraits<decltype(TMember)>::Class;
    // The member named in the template argument also determines the record type for the cast, so
    // an entry must name a member of its own input record.
    CQZGI18NString const* text = static_cast<Record const*>(record)->*TMember;
    // A null member is passed on as a null pointer and is not replaced by an empty text at this
    // point.
    request.Parms().AddParm(keyword, text != nullptr ? text->GetAscii() : nullptr);
    return true;
}

// The precondition of CopyFileRecord, which clears or fills this buffer without testing it again.
// A size of zero or less is refused because it is later converted to an unsigned size. The check
// runs on the input, so a call without a buffer ends with an error text that names the service.
bool HasDetailsBuffer(VQSVCRequest& request, void const* record) {
    auto const* input = static_cast<VqsvcFileDetailsInfoNG const*>(record);
    if (input->pDetails != nullptr && input->lDetailsSize > 0)
        return true;
    SetCommErrorText(request.Block(), kNeedsDetails, request.Row()->szService);
    return false;
}

// The last file record of the answer into the details buffer; an empty
// answer clears the buffer and returns 1.
int CopyFileRecord(Comm_server_block* block, UITSOutput& answer, VQSVCRow const& row,
                   void const* record) {
    auto const* input = static_cast<VqsvcFileDetailsInfoNG const*>(record);
    // An empty answer is told apart from a failure: the result is 1, not -1, and no error text is
    // set. The buffer is cleared over its whole size, so that the caller does not read details
    // left from an earlier call.
    if (answer.pData == nullptr || answer.lLength <= 0) {
        std::memset(input->pDetails, 0, static_cast<std::size_t>(input->lDetailsSize));
        return 1;
    }
    std::int64_t length = 0;
    // The answer may hold several records, of other types as well, and only the last of type 12 is
    // wanted. The length comes back with it, so the copy below takes that record alone and not the
    // rest of the answer.
    char const* file = VQSVCLastRecordOfType(answer, kFileRecordType, &length);
    // Data without a file record is an error, unlike the empty answer above, and the buffer is
    // left as it was.
    if (file == nullptr) {
        SetCommErrorText(block, kNoFileRecord, row.szService);
        return -1;
    }
    // The result of the copy is the result of this function, so a copy that fails is reported to
    // the caller too.
    return VQSVCCopyToCallerBuffer(block, row.szService, file, length, input->pDetails,
                                   input->lDetailsSize);
}

// A folder path followed by one backslash (the path of an empty name).
template <auto TMember>
bool WriteFolderPath(VQSVCRequest& request, int keyword, void const* record) {
    using Record = typename vqsvc_detail::MemberTraits<decltype(TMember)>::Class;
    CQZGI18NString const* folder = static_cast<Record const*>(record)->*TMember;
    // The empty name makes the path function add its separator with nothing behind it: "Root\Docs"
    // is sent as "Root\Docs\".
    CQZGI18NString const noName;
    // A null member turns into an empty folder, so the path function below gets a valid object in
    // either case.
    CQZGI18NString const path = folder != nullptr ? *folder : CQZGI18NString();
    VQSVCAddI18NPath(request.Parms(), keyword, &path, &noName);
    return true;
}

// The moved folder's own name below the destination parent.
bool WriteMoveDestination(VQSVCRequest& request, int keyword, void const* record) {
    // The caller gives the folder to move and its new parent, while the service expects the
    // complete new path. Source "Root\Old\Docs" and parent "Root\New" give "Root\New\Docs", sent
    // with a closing backslash like the source path.
    auto const* input = static_cast<VqsvcFolderMoveInfoNG const*>(record);
    std::string const source = Utf8(input->pSourcePath);
    std::size_t const cut = source.rfind('\\');
    // A source without a backslash is itself the name. The source must not end in a backslash,
    // because the part after the last one would then be empty and the folder's name would be lost
    // from the destination.
    std::string const name = cut == std::string::npos ? source : source.substr(cut + 1);
    CQZGI18NString destination;
    destination.SetUTF8((Utf8(input->pDestinationParent) + "\\" + name).c_str(), -2);
    // As in WriteFolderPath, the empty name only adds the closing backslash, so that source and
    // destination reach the service in the same form.
    CQZGI18NString const noName;
    VQSVCAddI18NPath(request.Parms(), keyword, &destination, &noName);
    return true;
}

}  // namespace

// clang-format off
#define SEARCH_SAFE_AND_PATH                                                                       \
    KW(VQSVCKEYWORD_ID_SAFENAME, I18N, pSafeName),                                                 \
    KW(VQSVCKEYWORD_ID_FILENAME, I18NPath, pFolder, pFileName)

// Shared by the entries that add and update a category, whose requests differ only in the service
// called. A keyword added here goes into both. The input record must have the Safe, folder and
// file name members that SEARCH_SAFE_AND_PATH names, besides those listed here.
#define FILE_ADD_UPDATE_CATEGORY                                                                   \
    SEARCH_SAFE_AND_PATH,                                                                          \
    KW(VQSVCKEYWORD_ID_FILECATEGORYID, Long, lCategoryId),                                         \
    KW(VQSVCKEYWORD_ID_FILECATEGORYVALUE, I18N, pCategoryValue),                                   \
    KW(VQSVCKEYWORD_ID_UPDATE_FILE_CATEGORIES_OPTIONS, Long, iUpdateOptions),                      \
    KW_OUTPUT(pOutput)

// Shared by the entries that add and delete a preferred folder, so both send the same two
// keywords. The kinds Text and Path are used because this record holds narrow strings, where most
// of the later records hold Unicode ones.
#define FOLDER_ADD_DELETE_PREFERRED                                                                \
    KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName),                                               \
    KW(VQSVCKEYWORD_ID_FOLDERNAME, Path, pszFolder)

// The first argument of an entry names its row index, as in kFolderAddPreferred. Entries marked
// Own are the two pairs whose public functions are written by hand below the table; the others are
// marked Run. FileVersions and FileDetails call the same service, the first asking for the history
// and returning a list, the second copying one record into the caller's buffer. FolderMove and
// FolderRename also share a service: a move derives the destination from the new parent, a rename
// takes it whole. Comments cannot stand inside, since the lines are joined by backslashes.
#define SEARCH_SERVICES(X)                                                                         \
    X(FileFindList, Run, FileFindList, VqsvcFileFindListInfoNG,                                    \
      (.szService = "FindFilesServ", .lServiceId = 71, .eHandover = List,                          \
       .pfnCount = &VQSVCCountByType<13>, .uiFlags = kCode, .pfnCheck = &HasCriteria,              \
       .pfnAfter = &CheckFindNesting),                                                             \
      KW(VQSVCKEYWORD_ID_SAFENAME, Own, &WriteSearchSafe),                                         \
      KW(VQSVCKEYWORD_ID_FILENAME, Own, &WriteSearchPath),                                         \
      KW_VIA(VQSVCKEYWORD_ID_RECURSIVE, Bool, pCriteria, bRecursive),                              \
      KW_VIA(VQSVCKEYWORD_ID_DELETED, Bool, pCriteria, bDeleted),                                  \
      KW_VIA(VQSVCKEYWORD_ID_RETRIEVED, Bool, pCriteria, bRetrieved),                              \
      KW_VIA(VQSVCKEYWORD_ID_CHANGED, Bool, pCriteria, bChanged),                                  \
      KW_VIA(VQSVCKEYWORD_ID_NEW, Bool, pCriteria, bNew),                                          \
      KW_VIA(VQSVCKEYWORD_ID_LOCKED, Bool, pCriteria, bLocked),                                    \
      KW_VIA(VQSVCKEYWORD_ID_OTHER, Bool, pCriteria, bOther),                                      \
      KW_VIA(VQSVCKEYWORD_ID_SIZE, Long, pCriteria, iSize),                                        \
      KW(VQSVCKEYWORD_ID_SIZETYPE, Own, &WriteSizeType),                                           \
      KW(VQSVCKEYWORD_ID_LIMITTYPE, Own, &WriteLimitType),                                         \
      KW(VQSVCKEYWORD_ID_FROMLIMIT, Own, &WriteFromLimit),                                         \
      KW(VQSVCKEYWORD_ID_TOLIMIT, Own, &WriteToLimit),                                             \
      KW(VQSVCKEYWORD_ID_LIMITACTION, Own, &WriteLimitAction),                                     \
      KW(VQSVCKEYWORD_ID_OBJECTTYPE, Own, &WriteObjectType),                                       \
      KW(VQSVCKEYWORD_ID_FINDONLYINOPENSAFES, Own, &WriteOnlyInOpenSafes),                         \
      KW_VIA(VQSVCKEYWORD_ID_ORBETWEENFINDCATEGORIES, Bool, pCriteria, bOrBetweenCategories),      \
      KW_VIA(VQSVCKEYWORD_ID_FINDCATEGORIESIDS, I18N, pCriteria, pCategoryIds),                    \
      KW_VIA(VQSVCKEYWORD_ID_FINDCATEGORIESVALUES, I18N, pCriteria, pCategoryValues),              \
      KW_VIA(VQSVCKEYWORD_ID_FIND_OUTPUT_OPTIONS, Long, pCriteria, iFindOutputOptions),            \
      KW_VIA(VQSVCKEYWORD_ID_SEARCH_IN_ALL_ACTION, Long, pCriteria, iSearchInAllAction),           \
      KW_VIA(VQSVCKEYWORD_ID_SEARCH_IN_ALL_VALUES, I18N, pCriteria, pSearchInAllValues),           \
      KW_VIA(VQSVCKEYWORD_ID_SEARCH_IN_ALL_CATEGORY_LIST,                                          \
         I18N, pCriteria, pSearchInAllCategoryList),                                               \
      KW_VIA(VQSVCKEYWORD_ID_CATEGORY_NAMES_TO_SUM, I18N, pCriteria, pCategoryNamesToSum),         \
      KW_VIA(VQSVCKEYWORD_ID_FIND_DELETED_OBJECTS_OPTION,                                          \
         Long, pCriteria, iFindDeletedObjectsOption),                                              \
      KW_VIA(VQSVCKEYWORD_ID_FIND_TOP_VERSION, Bool, pCriteria, bFindTopVersion),                  \
      KW_VIA(VQSVCKEYWORD_ID_FIND_FILE_OPTION_TO_FILTER, Long, pCriteria, iOptionToFilter),        \
      KW_VIA(VQSVCKEYWORD_ID_FIND_FILE_OPTION_VALUE, Long, pCriteria, iOptionValue),               \
      KW_VIA(VQSVCKEYWORD_ID_FIND_FILE_OPTION_CONDITION, Long, pCriteria, iOptionCondition),       \
      KW_VIA(VQSVCKEYWORD_ID_FIND_FILE_PATTERN_LANG_OPTIONS,                                       \
         Long, pCriteria, iPatternLanguageOptions),                                                \
      KW_VIA(VQSVCKEYWORD_ID_XML_FILTER, I18N, pCriteria, pXmlFilter),                             \
      KW_VIA(VQSVCKEYWORD_ID_FIND_FILE_SAFE_OPTIONS, Long, pCriteria, iSafeOptions),               \
      KW_VIA(VQSVCKEYWORD_ID_FIND_FILE_MAX_FILES_NUMBER, Long, pCriteria, lMaxFilesNumber),        \
      KW_VIA(VQSVCKEYWORD_ID_FIND_FILES_OBJECT_VERSION_ID, Long, pCriteria, lObjectVersionId),     \
      KW_VIA(VQSVCKEYWORD_ID_FIND_FILE_SERVICE_BEHAVIOUR_OPTIONS,                                  \
         Long, pCriteria, iServiceBehaviourOptions),                                               \
      KW_VIA(VQSVCKEYWORD_ID_FIND_FILE_MAX_FILES_BEFORE_IDENTIFIER,                                \
         Long, pCriteria, lMaxFilesBeforeIdentifier),                                              \
      KW_VIA(VQSVCKEYWORD_ID_FIND_FILE_FILES_IDENTIFIER, I18N, pCriteria, pFilesIdentifier),       \
      KW_VIA(VQSVCKEYWORD_ID_FIND_FILES_XML_SORT_REQUEST, I18N, pCriteria, pXmlSortRequest),       \
      KW_VIA(VQSVCKEYWORD_ID_FIND_FILES_FILTER_BY_AUDIT_PATTERN,                                   \
         I18N, pCriteria, pAuditPatternFilter),                                                    \
      KW_VIA(VQSVCKEYWORD_ID_FIND_FILES_LOCKED_BY_USER, I18N, pCriteria, pLockedByUser),           \
      KW_VIA(VQSVCKEYWORD_ID_FIND_FILES_FOLDER_IDENTIFIER, I18N, pCriteria, pFolderIdentifier),    \
      KW_OUTPUT(pOutput))                                                                          \
    X(FileLog, Run, FileLog, VqsvcFileLogInfoNG,                                                   \
      (.szService = "FileLog", .lServiceId = 35, .eHandover = List),                               \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName),                                             \
      KW(VQSVCKEYWORD_ID_FILENAME, Text, pszFileName),                                             \
      KW(VQSVCKEYWORD_ID_LOGDAYS, Text, pszLogDays),                                               \
      KW(VQSVCKEYWORD_ID_LOGALERT, Bool, bAlertOnly),                                              \
      KW_OUTPUT(pOutput))                                                                          \
    X(FileVersions, Run, FileVersions, VqsvcFileVersionsInfoNG,                                    \
      (.szService = "FilesList", .lServiceId = 23, .eHandover = List,                              \
       .pfnCount = &VQSVCCountByType<12>, .uiFlags = kCode),                                       \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName),                                             \
      KW(VQSVCKEYWORD_ID_FILENAME, Text, pszFileName),                                             \
      KW(VQSVCKEYWORD_ID_HISTORY, Constant, "Y"),                                                  \
      KW(VQSVCKEYWORD_ID_PREFERED, Constant, "N"),                                                 \
      KW(VQSVCKEYWORD_ID_SUBFOLDERS, Constant, "0"),                                               \
      KW(VQSVCKEYWORD_ID_FILETABLE, Text, pszFileTable),                                           \
      KW(VQSVCKEYWORD_ID_SHOWDELETEDFOLDERS, Own,                                                  \
         &WriteShowDeleted<&VqsvcFileVersionsInfoNG::bExcludeDeletedFolders>),                     \
      KW(VQSVCKEYWORD_ID_SHOWDELETEDFILES, Constant, "Y"),                                         \
      KW_OUTPUT(pOutput))                                                                          \
    X(FileDetails, Run, FileDetails, VqsvcFileDetailsInfoNG,                                       \
      (.szService = "FilesList", .lServiceId = 23, .uiFlags = kCode, .pfnCheck = &HasDetailsBuffer, \
       .pfnAfter = &CopyFileRecord),                                                               \
      KW(VQSVCKEYWORD_ID_SAFENAME, Own, &WriteAscii<&VqsvcFileDetailsInfoNG::pSafeName>),          \
      KW(VQSVCKEYWORD_ID_FILENAME, Own, &WriteAscii<&VqsvcFileDetailsInfoNG::pFilePath>),          \
      KW(VQSVCKEYWORD_ID_HISTORY, Bool, bHistory),                                                 \
      KW(VQSVCKEYWORD_ID_PREFERED, Constant, "N"),                                                 \
      KW(VQSVCKEYWORD_ID_SUBFOLDERS, Constant, "0"),                                               \
      KW(VQSVCKEYWORD_ID_FILETABLE, I18N, pFileTable),                                             \
      KW(VQSVCKEYWORD_ID_SHOWDELETEDFOLDERS, Own,                                                  \
         &WriteShowDeleted<&VqsvcFileDetailsInfoNG::bExcludeDeletedFolders>),                      \
      KW(VQSVCKEYWORD_ID_SHOWDELETEDFILES, Own,                                                    \
         &WriteShowDeleted<&VqsvcFileDetailsInfoNG::bExcludeDeletedFiles>))                        \
    X(FolderMove, Run, FolderMove, VqsvcFolderMoveInfoNG,                                          \
      (.szService = "MoveFolderInSafeServ", .lServiceId = 77, .uiFlags = kCode),                   \
      KW(VQSVCKEYWORD_ID_SAFENAME, I18N, pSafeName),                                               \
      KW(VQSVCKEYWORD_ID_SOURCE, Own, &WriteFolderPath<&VqsvcFolderMoveInfoNG::pSourcePath>),      \
      KW(VQSVCKEYWORD_ID_DESTINATION, Own, &WriteMoveDestination),                                 \
      KW(VQSVCKEYWORD_ID_FORCEIFREQUESTORLOCK, Bool, bForceIfRequestorLock))                       \
    X(FolderRename, Run, FolderRename, VqsvcFolderRenameInfoNG,                                    \
      (.szService = "MoveFolderInSafeServ", .lServiceId = 77, .uiFlags = kCode),                   \
      KW(VQSVCKEYWORD_ID_SAFENAME, I18N, pSafeName),                                               \
      KW(VQSVCKEYWORD_ID_SOURCE, Own, &WriteFolderPath<&VqsvcFolderRenameInfoNG::pOldPath>),       \
      KW(VQSVCKEYWORD_ID_DESTINATION, Own, &WriteFolderPath<&VqsvcFolderRenameInfoNG::pNewPath>),  \
      KW(VQSVCKEYWORD_ID_FORCEIFREQUESTORLOCK, Bool, bForce))                                      \
    X(FolderAddPreferred, Own, FolderAddDeletePreferred, VqsvcFolderAddDeletePreferredInfoNG,      \
      (.szService = "AddPreferredDirServ", .lServiceId = 73, .uiFlags = kLegacy),                  \
      FOLDER_ADD_DELETE_PREFERRED)                                                                 \
    X(FolderDeletePreferred, Own, FolderAddDeletePreferred, VqsvcFolderAddDeletePreferredInfoNG,   \
      (.szService = "DelPreferredDirServ", .lServiceId = 74, .uiFlags = kLegacy),                  \
      FOLDER_ADD_DELETE_PREFERRED)                                                                 \
    X(FileAddCategory, Own, FileAddUpdateCategory, VqsvcFileAddUpdateCategoryInfoNG,               \
      (.szService = "AddFileCategoryServ", .lServiceId = 120, .eHandover = OptionalList,           \
       .pfnCount = &VQSVCCountByType<41>, .uiFlags = kCode), FILE_ADD_UPDATE_CATEGORY)             \
    X(FileUpdateCategory, Own, FileAddUpdateCategory, VqsvcFileAddUpdateCategoryInfoNG,            \
      (.szService = "UpdateFileCategoryServ", .lServiceId = 121, .eHandover = OptionalList,        \
       .pfnCount = &VQSVCCountByType<41>, .uiFlags = kCode), FILE_ADD_UPDATE_CATEGORY)             \
    X(FileDeleteCategory, Run, FileDeleteCategory, VqsvcFileDeleteCategoryInfoNG,                  \
      (.szService = "DeleteFileCategoryServ", .lServiceId = 122, .uiFlags = kCode),                \
      SEARCH_SAFE_AND_PATH,                                                                        \
      KW(VQSVCKEYWORD_ID_FILECATEGORYID, Long, lCategoryId),                                       \
      KW(VQSVCKEYWORD_ID_UPDATE_FILE_CATEGORIES_OPTIONS, Long, iUpdateOptions))                    \
    X(FileListCategories, Run, FileListCategories, VqsvcFileListCategoriesInfoNG,                  \
      (.szService = "FileCategoriesListServ", .lServiceId = 124, .eHandover = List,                \
       .pfnCount = &VQSVCCountByType<41>, .uiFlags = kCode),                                       \
      SEARCH_SAFE_AND_PATH,                                                                        \
      KW(VQSVCKEYWORD_ID_FILECATEGORYPATTERN, I18N, pCategoryPattern),                             \
      KW_OUTPUT(pOutput))                                                                          \
    X(GetStagingAreaDetails, Run, GetStagingAreaDetails, VqsvcGetStagingAreaDetailsInfoNG,         \
      (.szService = "GetStagingAreaDetailsServ", .lServiceId = 126, .eHandover = List,             \
       .pfnCount = &VQSVCCountOne, .uiFlags = kLegacy | kRequired),                                \
      KW_OUTPUT(pOutput))                                                                          \
    X(GetTransferFileDetails, Run, GetTransferFileDetails, VqsvcGetTransferFileDetailsInfoNG,      \
      (.szService = "GetTransferFileDetailsServ", .lServiceId = 173, .eHandover = List,            \
       .pfnCount = &VQSVCCountOne, .uiFlags = kCode | kRequired),                                  \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName),                                             \
      KW(VQSVCKEYWORD_ID_FILENAME, PathOf, pszFolder, pszFileName),                                \
      KW_OUTPUT(pOutput))                                                                          \
    X(FileSetCIFSAttributes, Run, FileSetCIFSAttributes, VqsvcFileSetCIFSAttributesInfoNG,         \
      (.szService = "SetCIFSFileAttributesServ", .lServiceId = 181, .uiFlags = kLegacy,            \
       .pfnAfter = (&VQSVCCopyDetails<&VqsvcFileSetCIFSAttributesInfoNG::pDetails, &VqsvcFileSetCIFSAttributesInfoNG::lDetailsSize>)), \
      KW(VQSVCKEYWORD_ID_SAFENAME, Text, pszSafeName),                                             \
      KW(VQSVCKEYWORD_ID_FILENAME, Text, pszFilePath),                                             \
      KW(VQSVCKEYWORD_ID_CIFSFILEATTRIBUTES, Long, iAttributes))                                   \
    X(CheckPasswordHistoryMatch, Run, CheckPasswordHistoryMatch,                                   \
      VqsvcCheckPasswordHistoryMatchInfoNG,                                                        \
      (.szService = "CheckPasswordHistoryMatchServ", .lServiceId = 236, .eHandover = OptionalList, \
       .uiFlags = kCode),                                                                          \
      SEARCH_SAFE_AND_PATH,                                                                        \
      KW(VQSVCKEYWORD_ID_PASSWORD, Secret, pPassword),                                             \
      KW(VQSVCKEYWORD_ID_VERSIONSTOCHECK, Long, iVersionsToCheck),                                 \
      KW_OUTPUT(pOutput))                                                                          \
    X(FindRecordings, Run, FindRecordings, VqsvcFindRecordingsInfoNG,                              \
      (.szService = "FindRecordingsServ", .lServiceId = 264, .eHandover = OptionalList,            \
       .pfnCount = &VQSVCCountOne),                                                                \
      KW(VQSVCKEYWORD_ID_SEARCH_IN_ALL_CATEGORY_LIST, I18N, pSearchInAllCategoryList),             \
      KW(VQSVCKEYWORD_ID_SEARCH_IN_ALL_VALUES, I18N, pSearchInAllValues),                          \
      KW(VQSVCKEYWORD_ID_FROMLIMIT, Long, lFrom),                                                  \
      KW(VQSVCKEYWORD_ID_TOLIMIT, Long, lTo),                                                      \
      KW(VQSVCKEYWORD_ID_FIND_FILES_XML_SORT_REQUEST, I18N, pXmlSortRequest),                      \
      KW(VQSVCKEYWORD_ID_FIND_FILE_MAX_FILES_NUMBER, Long, lMaxFilesNumber),                       \
      KW_OUTPUT(pOutput))                                                                          \
    X(GetAccountMetadata, Run, GetAccountMetadata, VqsvcGetAccountMetadataInfoNG,                  \
      (.szService = "GetAccountMetadataServ", .lServiceId = 278, .eHandover = OptionalList,        \
       .pfnCount = &VQSVCCountOne),                                                                \
      SEARCH_SAFE_AND_PATH,                                                                        \
      KW(VQSVCKEYWORD_ID_ACCOUNTMETADATATYPENAME, I18N, pMetadataTypeName),                        \
      KW_OUTPUT(pOutput))                                                                          \
    X(UpdateAccountMetadata, Run, UpdateAccountMetadata, VqsvcUpdateAccountMetadataInfoNG,         \
      (.szService = "UpdateAccountMetadataServ", .lServiceId = 279, .eHandover = OptionalList,     \
       .pfnCount = &VQSVCCountOne),                                                                \
      SEARCH_SAFE_AND_PATH,                                                                        \
      KW(VQSVCKEYWORD_ID_ACCOUNTMETADATATYPENAME, I18N, pMetadataTypeName),                        \
      KW(VQSVCKEYWORD_ID_ADDLIST, I18N, pAddList),                                                 \
      KW(VQSVCKEYWORD_ID_DELETELIST, I18N, pDeleteList),                                           \
      KW_OUTPUT(pOutput))                                                                          \
    X(UpdateSessionRiskScore, Run, UpdateSessionRiskScore, VqsvcUpdateSessionRiskScoreInfoNG,      \
      (.szService = "UpdateSessionRiskScoreServ", .lServiceId = 280, .eHandover = OptionalList,    \
       .pfnCount = &VQSVCCountOne),                                                                \
      KW(VQSVCKEYWORD_ID_SESSIONUUID, I18N, pSessionId),                                           \
      KW(VQSVCKEYWORD_ID_RISKSCORE, Long, iRiskScore),                                             \
      KW(VQSVCKEYWORD_ID_INCIDENTDETAILS, I18N, pIncidentDetails),                                 \
      KW_OUTPUT(pOutput))
// clang-format on

VQSVC_TABLE_ROWS(SEARCH_SERVICES)
VQSVC_TABLE_FUNCTIONS(SEARCH_SERVICES)

std::span<VQSVCRow const> VQSVCSearchRows() {
    // Gives a view of the constant table without copying it. The span stays valid as long as the
    // program runs, and the rows behind it cannot be changed through it.
    return kRows;
}

// One public call serves two services that take the same record. The input is read here, before
// VQSVCRun sees it, so it must not be null.
int VQSVCFolderAddDeletePreferred(VQSVCInfoSTC* info, VqsvcFolderAddDeletePreferredInfoNG* input) {
    // Only action 1 adds the folder. Each other value, 0 included, chooses the row that deletes
    // it, so an action left unset removes a preferred folder.
    return VQSVCRun(info, kRows[input->iAction == 1 ? kFolderAddPreferred : kFolderDeletePreferred],
                    input);
}

// Built like the call above: both rows take the same record and the same keywords, and the input
// must not be null because the action is read first.
int VQSVCFileAddUpdateCategory(VQSVCInfoSTC* info, VqsvcFileAddUpdateCategoryInfoNG* input) {
    // Action 1 adds the category and each other value updates it. An unknown action is not refused
    // but goes out as an update.
    return VQSVCRun(info, kRows[input->iAction == 1 ? kFileAddCategory : kFileUpdateCategory],
                    input);
}
