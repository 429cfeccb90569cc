/*
 * Extends the file search so that each file comes with its categories. Category records carry no
 * link to their file that is used here: they belong to the file record last read, which
 * m_pCurrentFile remembers between calls of TakeRecord. The order of the answer therefore matters.
 */
#include "Nimbet/NimbetServer/CQZSVQSVCFindFilesEx.h"

#include "Nimbet/NimbetServer/CQZSAnswerItems.h"
#include "Nimbet/NimbetServer/CQZSFileHelpers.h"

namespace {

constexpr int kIdentifierRecord = 83;
constexpr int kCategoryRecord = 41;
// The output option that has the Vault send each file's categories.
constexpr std::int32_t kOutputCategories = 0x1;

}  // namespace

CQZSVQSVCFindFilesEx::CQZSVQSVCFindFilesEx(IQZSServiceCallContext* manager,
                                           SQZGFindFilesParms const& parms, SQZGFilesListEX* result)
    : CQZSVQSVCFindFiles(manager, parms, nullptr), m_pResultEX(result) {
    // Added to the options the base constructor worked out, which must stay set.
    m_Criteria.iFindOutputOptions |= kOutputCategories;
}

void CQZSVQSVCFindFilesEx::TakeRecord(int type, char const* begin, char const* end) {
    if (type == kFindFilesRecord) {
        auto file = std::make_unique<SQZGFileEX>();
        std::unique_ptr<SQZGFile> read = ReadFile(begin, end);
        file->File = *read;
        // The pointer stays good when the list grows, because the list moves the owning pointers
        // and not the files themselves.
        m_pCurrentFile = file.get();
        m_StagedFileEXs.push_back(std::move(file));
    } else if (type == kCategoryRecord) {
        // A category that comes before the first file has no owner and ends the reading with an
        // error.
        if (m_pCurrentFile == nullptr)
            QZSRaiseAnswerError("FindFiles",
                                "FindFiles+FIND_OUTPUT_CATEGORIES returned FileCatogires outside "
                                "File.");
        auto category = std::make_unique<SQZGFileCategory>();
        char const* cursor = begin;
        category->ReadFromOutputRecord(VaultVersion(), cursor, end);
        m_pCurrentFile->Categories.Categorys.Append(std::move(category));
    } else if (type == kIdentifierRecord) {
        TakeIdentifier(begin, end);
    }
}

void CQZSVQSVCFindFilesEx::DropStaged() {
    CQZSVQSVCFindFiles::DropStaged();
    m_StagedFileEXs.clear();
    // The file it pointed to has just been freed.
    m_pCurrentFile = nullptr;
}

void CQZSVQSVCFindFilesEx::CommitStaged() {
    if (m_pResultEX != nullptr) {
        AppendAll(m_StagedFileEXs, m_pResultEX->FileEXs);
        AppendAll(m_StagedIdentifiers, m_pResultEX->FileIdentifiers);
    }
    // Also resets m_pCurrentFile, so a later category cannot be added to a file that now belongs
    // to the result.
    DropStaged();
}
