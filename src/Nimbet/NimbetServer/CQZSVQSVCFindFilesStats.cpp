/*
 * Runs the file search for its totals: sums over files and sums per category value, in place of
 * the files themselves. It reuses the base criteria, adds the statistics options and the category
 * names to sum, and stages both kinds of sum until they are committed.
 */
#include "Nimbet/NimbetServer/CQZSVQSVCFindFilesStats.h"

namespace {

constexpr int kFilesSumRecord = 59;
constexpr int kCategoryValueSumRecord = 60;
constexpr std::int32_t kStatisticsOptions = 0x8 | 0x10 | 0x20;

template <class T>
std::unique_ptr<T> ReadRecord(BINVERSIONINFO const* peer, char const* begin, char const* end) {
    // If the reader throws, the new structure is freed and the caller's list stays unchanged.
    auto read = std::make_unique<T>();
    char const* cursor = begin;
    read->ReadFromOutputRecord(peer, cursor, end);
    return read;
}

}  // namespace

CQZSVQSVCFindFilesStats::CQZSVQSVCFindFilesStats(IQZSServiceCallContext* manager,
                                                 SQZGFindFilesParms const& parms,
                                                 SQZGFindFilesStatsList* result)
    : CQZSVQSVCFindFiles(manager, parms, nullptr), m_pResultStats(result) {
    m_Criteria.iFindOutputOptions |= kStatisticsOptions;
    // Kept in a member because the criteria hold its address until the call is over.
    WithRecordSeparators(parms.GetCategoryNamesToSumI18N(), m_NamesToSum);
    m_Criteria.pCategoryNamesToSum = &m_NamesToSum;
}

void CQZSVQSVCFindFilesStats::TakeRecord(int type, char const* begin, char const* end) {
    if (type == kFilesSumRecord)
        m_StagedFiles.push_back(ReadRecord<SQZGFilesStat>(VaultVersion(), begin, end));
    else if (type == kCategoryValueSumRecord)
        m_StagedCategories.push_back(ReadRecord<SQZGCategoriesStat>(VaultVersion(), begin, end));
}

void CQZSVQSVCFindFilesStats::DropStaged() {
    // The base has its own list of files under the same name as the list of sums here, so both
    // must be cleared.
    CQZSVQSVCFindFiles::DropStaged();
    m_StagedFiles.clear();
    m_StagedCategories.clear();
}

void CQZSVQSVCFindFilesStats::CommitStaged() {
    if (m_pResultStats != nullptr) {
        AppendAll(m_StagedFiles, m_pResultStats->FilesStats);
        AppendAll(m_StagedCategories, m_pResultStats->CategoriesStats);
    }
    DropStaged();
}
