/*
 * Wraps one cached record, held either as a plain SQZGFile or as an extended SQZGFileEX, and
 * tracks how old it is. GetFile hides which form is present, and the path, name, folder flag and
 * clone are all read through it. The record and its two listings carry separate times, and
 * IsListingValid brings them together for a caller's wishes.
 */
#include "Nimbet/NimbetServer/ServerBase/CQZSMetaDataCacheEntry.h"

#include "Nimbet/NimbetServer/ServerBase/CQZSClock.h"

CQZSMetaDataCacheEntry::CQZSMetaDataCacheEntry(SQZGFile const& file)
    : Data(std::make_unique<SQZGFile>(file)), m_UpdateTime(CQZSClock::Now()) {}

CQZSMetaDataCacheEntry::CQZSMetaDataCacheEntry(SQZGFileEX const& file)
    : DataEX(std::make_unique<SQZGFileEX>(file)), m_UpdateTime(CQZSClock::Now()) {}

// Only the names, the folder path and the folder flag are set; the rest of the record stays as
// SQZGFile's default constructor leaves it.
CQZSMetaDataCacheEntry::CQZSMetaDataCacheEntry(MuscleString const& folderPath,
                                               MuscleString const& name, int isDir)
    : Data(std::make_unique<SQZGFile>()), m_UpdateTime(CQZSClock::Now()) {
    Data->FileName = name;
    if (SQZGFile::bIsSQZGI18NExposed)
        Data->FileNameI18N.SetAscii(name.Cstr(), -2);
    Data->Path = folderPath;
    Data->bDir = isDir != 0;
}

CQZSMetaDataCacheEntry::~CQZSMetaDataCacheEntry() = default;

SQZGFile const* CQZSMetaDataCacheEntry::GetFile() const {
    // Null only if neither form is held. The accessors below dereference the result unchecked, so
    // they need an entry with a record, which each constructor provides.
    return DataEX != nullptr ? &DataEX->File : Data.get();
}

CQZGVaultFileName const& CQZSMetaDataCacheEntry::GetPath() const {
    return GetFile()->Path;
}

CQZGVaultFileName const& CQZSMetaDataCacheEntry::GetFileName() const {
    return GetFile()->FileName;
}

bool CQZSMetaDataCacheEntry::IsDir() const {
    return GetFile()->bDir;
}

std::unique_ptr<SQZGFile> CQZSMetaDataCacheEntry::CloneFile() const {
    // For an extended entry this copies its File part only; the categories are not in the copy.
    return std::make_unique<SQZGFile>(*GetFile());
}

void CQZSMetaDataCacheEntry::Touch() {
    // Renews the record's age alone; the listing times keep running.
    m_UpdateTime = CQZSClock::Now();
}

bool CQZSMetaDataCacheEntry::IsUpToDate(CQZGTimeStamp const& period) const {
    return CQZSClock::IsFresh(m_UpdateTime, period);
}

void CQZSMetaDataCacheEntry::SetFilesListed(std::int32_t mark) {
    m_FilesListed = mark;
    m_FilesListedTime = CQZSClock::Now();
}

void CQZSMetaDataCacheEntry::SetFoldersListed(std::int32_t mark) {
    m_FoldersListed = mark;
    m_FoldersListedTime = CQZSClock::Now();
}

void CQZSMetaDataCacheEntry::GetListingMarks(std::int32_t& filesListed, CQZGTimeStamp& filesTime,
                                             std::int32_t& foldersListed,
                                             CQZGTimeStamp& foldersTime) const {
    filesListed = m_FilesListed;
    filesTime = m_FilesListedTime;
    foldersListed = m_FoldersListed;
    foldersTime = m_FoldersListedTime;
}

void CQZSMetaDataCacheEntry::CopyListingMarks(CQZSMetaDataCacheEntry const& other) {
    // The times are copied along with the marks, so a listing taken over from another entry keeps
    // its age instead of starting fresh.
    other.GetListingMarks(m_FilesListed, m_FilesListedTime, m_FoldersListed, m_FoldersListedTime);
}

bool CQZSMetaDataCacheEntry::IsListingValid(std::int32_t filesWish, std::int32_t foldersWish,
                                            CQZGTimeStamp const& period) const {
    return IsDir() && IsUpToDate(period) && CheckListing(filesWish, foldersWish, period);
}

// A wish of 0 asks for nothing. Files pass only with wish 1 and mark 1, while a folder mark of 2
// also satisfies wish 1, but not the reverse. With fresh marks of files 1 and folders 2, the
// wishes (1, 1) and (0, 2) pass; with a folder mark of 1, (0, 2) fails.
bool CQZSMetaDataCacheEntry::CheckListing(std::int32_t filesWish, std::int32_t foldersWish,
                                          CQZGTimeStamp const& period) const {
    if (filesWish != 0 &&
        !(filesWish == 1 && m_FilesListed == 1 && CQZSClock::IsFresh(m_FilesListedTime, period)))
        return false;
    if (foldersWish == 0)
        return true;
    if (!CQZSClock::IsFresh(m_FoldersListedTime, period))
        return false;
    if (foldersWish == 1)
        return m_FoldersListed == 1 || m_FoldersListed == 2;
    return foldersWish == 2 && m_FoldersListed == 2;
}

long CQZSMetaDataCacheEntry::FileCategoryAction(std::int32_t action,
                                                SQZGFileCategory const& category) {
    // An empty list gives -1 for every action, adding included, and leaves the entry unchanged.
    if (DataEX == nullptr || DataEX->Categories.Categorys.empty())
        return -1;
    if (action != kCategoryAdd && action != kCategoryUpdate && action != kCategoryDelete)
        return -1;
    SQZGList<SQZGFileCategory>& list = DataEX->Categories.Categorys;
    auto found = list.begin();
    for (; found != list.end(); ++found) {
        SQZGFileCategory const& item = **found;
        // Either the name or the id is enough, and the first match in list order is the one used.
        if (item.GetNameI18N().Compare(category.GetNameI18N(), true, -1, 0) == 0 ||
            item.Id == category.Id)
            break;
    }
    if (action == kCategoryDelete) {
        if (found != list.end())
            list.erase(found);
        // Deleting a category that is not in the list also counts as success.
        return 0;
    }
    // Add and update behave alike: in a list with ids 3 and 5, a category with id 5 replaces that
    // item in place, and one with id 9 and a new name is appended.
    if (found != list.end())
        **found = category;
    else
        list.push_back(new SQZGFileCategory(category));
    return 0;
}
