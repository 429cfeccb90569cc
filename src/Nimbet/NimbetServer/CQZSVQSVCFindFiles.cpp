/*
 * Searches the Vault for files and turns the answer's records into result structures. The
 * constructor copies the parameters and maps them to the wire criteria. The answer is read either
 * whole, in ProcessOutput, or record by record between BeginPass and EndPass; both ways go through
 * TakeRecord into staged lists, which CommitStaged moves on to the caller's result. Derived
 * searches reuse the criteria and replace TakeRecord, DropStaged and CommitStaged to gather other
 * structures.
 */
#include "Nimbet/NimbetServer/CQZSVQSVCFindFiles.h"

#include <string>

#include "Nimbet/NimbetServer/CQZSAnswerItems.h"
#include "Nimbet/NimbetServer/CQZSFileHelpers.h"

namespace {

constexpr int kIdentifierRecord = 83;
constexpr char kRecordSeparator = '\x1E';

// Output options the search asks of the Vault.
constexpr std::int32_t kOutputOption2 = 0x2;
constexpr std::int32_t kOutputOption40 = 0x40;
constexpr std::int64_t kOutputKept = 0x80 | 0x100;

}  // namespace

// Turns "a,b" into "a", the byte 0x1E and "b". Working on UTF-8 bytes is sound because a comma
// byte never occurs inside a multi-byte character. There is no escape, so a comma within a value
// also separates.
void CQZSVQSVCFindFiles::WithRecordSeparators(CQZGI18NString const& text, CQZGI18NString& out) {
    std::string utf8 = text.GetUTF8();
    for (char& c : utf8)
        if (c == ',')
            c = kRecordSeparator;
    out.SetUTF8(utf8.c_str(), -2);
}

CQZSVQSVCFindFiles::CQZSVQSVCFindFiles(IQZSServiceCallContext* manager,
                                       SQZGFindFilesParms const& parms, SQZGFilesList* result)
    : CQZSVQSVCwithServerReply(manager, MuscleString(parms.GetSafeNameI18N().GetAscii())),
      m_pResult(result) {
    // The copy must come first: the criteria below keep addresses of texts inside m_Parms, not of
    // the caller's parameters.
    m_Parms = parms;
    BindWire<VqsvcFileFindListInfoNG, &VQSVCFileFindList>("FindFiles", &m_Input);
    m_Input.lSize = sizeof m_Input;
    PrepareCallInfo(&m_Input, &m_Parms.BundleParms, false);
    // A Safe given as a regular expression names no Safe of the call.
    if ((m_Parms.PatternLangOptions & SQZGFindFilesParms::kSafeRegex) != 0)
        m_SafeName.SetCstr("");
    m_Input.pCriteria = &m_Criteria;
    m_Input.pOutput = &m_OutputCollector;

    SQZGFindFilesParms const& p = m_Parms;
    VqsvcFindFilesCriteria& c = m_Criteria;
    c.pSafeName = &p.GetSafeNameI18N();
    c.pFolder = &p.GetFolderI18N();
    c.pPattern = &p.GetFilePatternI18N();
    c.bRecursive = p.Recursive ? 1 : 0;
    // Each state bit becomes a flag of its own, so a mask of 0 sets none of them.
    std::int64_t const states = p.FileStateMask;
    c.bDeleted = (states & SQZGFindFilesParms::kDeleted) != 0 ? 1 : 0;
    c.bRetrieved = (states & SQZGFindFilesParms::kRetrieved) != 0 ? 1 : 0;
    c.bChanged = (states & SQZGFindFilesParms::kChanged) != 0 ? 1 : 0;
    c.bNew = (states & SQZGFindFilesParms::kNew) != 0 ? 1 : 0;
    c.bLocked = (states & SQZGFindFilesParms::kLocked) != 0 ? 1 : 0;
    c.bOther = (states & SQZGFindFilesParms::kOther) != 0 ? 1 : 0;
    c.iSizeType = p.SizeType;
    c.iSize = p.Size;
    c.iLimitType = p.LimitType;
    c.lLimitValue = p.FromLimit;
    c.iLimitAction = p.LimitAction;
    c.sObjectType = static_cast<std::int16_t>(p.ObjectType);
    c.bFindOnlyInOpenSafes = p.FindOnlyInOpenSafes ? 1 : 0;
    c.bOrBetweenCategories = p.OrBetweenFindCategories ? 1 : 0;
    c.pCategoryIds = &p.GetFindCategoriesIdsI18N();
    c.pCategoryValues = &p.GetFindCategoriesValuesI18N();
    c.lFromTime = p.FromDate;
    c.lToTime = p.ToDate;
    // The two flags exclude each other, and 0x40 wins when both are set.
    std::int32_t options = 0;
    if (p.bOutputOption40)
        options |= kOutputOption40;
    else if (p.bOutputOption2)
        options |= kOutputOption2;
    // From the caller's own options just bits 0x80 and 0x100 pass: 0x1C1 becomes 0x180. Derived
    // classes add their bits after this constructor has run.
    options |= static_cast<std::int32_t>(p.FindOutputOptions & kOutputKept);
    c.iFindOutputOptions = options;
    c.iSearchInAllAction = p.bNoSearchInAllAction ? 0 : 1;
    // The converted texts live in members because the criteria keep their addresses.
    WithRecordSeparators(p.GetSearchInAllValuesI18N(), m_Texts[0]);
    WithRecordSeparators(p.GetSearchInAllCategoryListI18N(), m_Texts[1]);
    c.pSearchInAllValues = &m_Texts[0];
    c.pSearchInAllCategoryList = &m_Texts[1];
    // CQZSVQSVCFindFilesStats replaces this with its list of names.
    c.pCategoryNamesToSum = nullptr;
    c.iFindDeletedObjectsOption = p.FindDeletedObjectsOption;
    c.bFindTopVersion = p.FindTopVersion ? 1 : 0;
    c.iOptionToFilter = p.FileOptionToFilter;
    c.iOptionValue = p.FileOptionValue;
    c.iOptionCondition = p.FileOptionCondition;
    c.iPatternLanguageOptions = p.PatternLangOptions;
    c.pXmlFilter = &p.GetXMLFilterI18N();
    c.iSafeOptions = static_cast<std::int32_t>(p.SafeOptions);
    c.lMaxFilesNumber = p.MaxFilesNumber;
    c.lObjectVersionId = p.ObjectVersionId;
    c.iServiceBehaviourOptions = p.ServiceBehaviourOptions;
    c.lMaxFilesBeforeIdentifier = p.MaxFilesBeforeIdentifier;
    c.pFilesIdentifier = &p.FilesIdentifier;
    c.pXmlSortRequest = &p.XMLSortRequest;
    c.pAuditPatternFilter = &p.FilterByAuditPattern;
    c.pLockedByUser = &p.LockedByUser;
    c.pFolderIdentifier = &p.FolderIdentifier;
}

// Reads through a local cursor, which the reader may advance without moving the caller's pointer.
// If the reader throws, the unfinished file is freed and nothing is staged.
std::unique_ptr<SQZGFile> CQZSVQSVCFindFiles::ReadFile(char const* begin, char const* end) {
    auto file = std::make_unique<SQZGFile>();
    char const* cursor = begin;
    FilesListOutput2SQZGFile(VaultVersion(), kFindFilesRecord, cursor, end, nullptr, nullptr,
                             *file);
    return file;
}

void CQZSVQSVCFindFiles::TakeIdentifier(char const* begin, char const* end) {
    auto identifier = std::make_unique<SQZGFileIdentifier>();
    char const* cursor = begin;
    identifier->ReadFromOutputRecord(VaultVersion(), cursor, end);
    // Reached after a complete read, so a broken identifier never enters the list.
    m_StagedIdentifiers.push_back(std::move(identifier));
}

// Records of other types are skipped without an error.
void CQZSVQSVCFindFiles::TakeRecord(int type, char const* begin, char const* end) {
    if (type == kFindFilesRecord)
        m_StagedFiles.push_back(ReadFile(begin, end));
    else if (type == kIdentifierRecord)
        TakeIdentifier(begin, end);
}

void CQZSVQSVCFindFiles::DropStaged() {
    m_StagedFiles.clear();
    m_StagedIdentifiers.clear();
}

// The result is null when a derived search was built on this class, since that search keeps a
// result of its own.
void CQZSVQSVCFindFiles::CommitStaged() {
    if (m_pResult == nullptr) {
        DropStaged();
        return;
    }
    AppendAll(m_StagedFiles, m_pResult->Files);
    AppendAll(m_StagedIdentifiers, m_pResult->FileIdentifiers);
}

long CQZSVQSVCFindFiles::ProcessOutput() {
    if (m_Rc != 0)
        return 0;
    // Clears anything an earlier reading left, which would otherwise be added to the result a
    // second time.
    DropStaged();
    long const code = ReadGuarded([this] {
        if (m_OutputCollector.pData == nullptr)
            return 0L;
        QZSAnswerItems const items(m_OutputCollector);
        for (std::size_t i = 0; i < items.Count(); ++i) {
            QZSAnswerItem const item = items.At(i);
            TakeRecord(item.type, item.begin, item.end);
        }
        return 0L;
    });
    // What was read before a failing record stays.
    CommitStaged();
    return code;
}

// Takes one record during a pass. The return value is 0 even when reading fails; the failure code
// is kept for EndPass, and later records of the pass are then ignored.
int CQZSVQSVCFindFiles::FinalizeOneItem(unsigned /*index*/, int type, char const* record,
                                        std::int64_t length) {
    if (record == nullptr || length < 0 || m_lPassFailure != 0)
        return 0;
    m_lPassFailure = CatchReadFailure([&] {
        TakeRecord(type, record, record + length);
        return 0L;
    });
    return 0;
}

// A repeated pass starts from empty lists, so records of an abandoned one are not delivered twice.
void CQZSVQSVCFindFiles::BeginPass() {
    CQZSVQSVCwithServerReply::BeginPass();
    DropStaged();
    m_lPassFailure = 0;
}

// All or nothing, unlike ProcessOutput: one unreadable record discards the whole pass. The read
// failure is returned for a pass that otherwise succeeded; for a failed pass the answer here is 0.
long CQZSVQSVCFindFiles::EndPass(bool succeeded) {
    if (succeeded && m_lPassFailure == 0)
        CommitStaged();
    else
        DropStaged();
    return succeeded ? m_lPassFailure : 0;
}
