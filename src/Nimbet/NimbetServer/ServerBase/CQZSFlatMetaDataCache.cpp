#include "Nimbet/NimbetServer/ServerBase/CQZSFlatMetaDataCache.h"

#include <typeinfo>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGRWHold.h"

namespace {

SQZGFile const* RecordOf(CQZSMetaDataCacheEntry const& entry, SQZGFile const*) {
    return entry.GetFile();
}

SQZGFileEX const* RecordOf(CQZSMetaDataCacheEntry const& entry, SQZGFileEX const*) {
    return entry.GetFileEX();
}

}  // namespace

CQZSFlatMetaDataCache::CQZSFlatMetaDataCache(std::int64_t expirationSeconds,
                                             IQZSSessionIdentity const* session)
    : CQZSMetaDataCache(expirationSeconds, session) {
    Trace(typeid(this).name(), __LINE__, "Started FLAT Meta-Data-Cache.");
}

CQZSFlatMetaDataCache::~CQZSFlatMetaDataCache() {
    Trace(typeid(this).name(), __LINE__, "Ended Meta-Data-Cache.");
}

CQZGVaultFileName CQZSFlatMetaDataCache::FullPath(SQZGFile const& file) {
    MuscleString path = file.Path;
    path += '\\';
    path += file.FileName;
    return CQZGVaultFileName(path);
}

long CQZSFlatMetaDataCache::GetSafeNode(Stringic const& safe, CQZSMetaDataFlatNode*& node,
                                        bool findOnly) {
    node = nullptr;
    auto found = m_Safes.find(safe);
    if (found != m_Safes.end()) {
        node = static_cast<CQZSMetaDataFlatNode*>(found->second.get());
        return 0;
    }
    if (findOnly)
        return 0;
    auto made = std::make_unique<CQZSMetaDataFlatNode>(m_pSession);
    node = made.get();
    if (!m_Safes.emplace(safe, std::move(made)).second)
        Assert("CQZSFlatMetaDataCache::GetSafeNode: Failed to insert item to map",
               typeid(this).name(), __LINE__);
    return 0;
}

void CQZSFlatMetaDataCache::RemoveSafeNode(Stringic const& safe) {
    m_Safes.erase(safe);
}

bool CQZSFlatMetaDataCache::FindEntry(Stringic const& safe, CQZGVaultFileName const& path,
                                      CQZSMetaDataCacheEntry*& entry, bool findOnly) {
    entry = nullptr;
    CQZSMetaDataFlatNode* node = nullptr;
    GetSafeNode(safe, node, findOnly);
    unsigned const length = path.Length();
    if (node == nullptr || length == 0 || path[0] == '\\' || path[length - 1] == '\\')
        return false;
    auto found = node->m_Entries.find(path);
    if (found == node->m_Entries.end())
        return false;
    entry = found->second.get();
    return true;
}

void CQZSFlatMetaDataCache::AddFileEntry(SQZGFile const& file) {
    auto entry = std::make_unique<CQZSMetaDataCacheEntry>(file);
    CQZSMetaDataFlatNode* node = nullptr;
    GetSafeNode(file.SafeName, node, false);
    node->AddEntry(FullPath(file), std::move(entry));
}

void CQZSFlatMetaDataCache::AddFileEntryEX(SQZGFileEX const& file) {
    auto entry = std::make_unique<CQZSMetaDataCacheEntry>(file);
    AddFolderEntries(file.File.SafeName, file.File.Path);
    CQZSMetaDataFlatNode* node = nullptr;
    GetSafeNode(file.File.SafeName, node, false);
    node->AddEntry(FullPath(file.File), std::move(entry));
}

void CQZSFlatMetaDataCache::AddFolderEntries(Stringic const& safe,
                                             CQZGVaultFileName const& folderPath) {
    CQZSMetaDataFlatNode* node = nullptr;
    GetSafeNode(safe, node, false);
    MuscleString folder = folderPath;
    if (folder.Length() != 0 && folder[folder.Length() - 1] == '\\')
        folder = folder.Substring(0, folder.Length() - 1);
    CQZSMetaDataCacheEntry* ignored = nullptr;
    for (int at = folder.IndexOf('\\', 0); at >= 0;
         at = folder.IndexOf('\\', static_cast<unsigned>(at) + 1)) {
        CQZGVaultFileName const prefix(folder.Substring(0, static_cast<unsigned>(at)));
        // The root folder, written exactly so, is never a key.
        if (prefix.MuscleString::operator==(MuscleString("Root")) ||
            FindEntry(safe, prefix, ignored, true))
            continue;
        node->AddEntry(prefix, nullptr);
    }
    CQZGVaultFileName const whole(folder);
    if (whole == CQZGVaultFileName("Root") || FindEntry(safe, whole, ignored, true))
        return;
    node->AddEntry(whole, nullptr);
}

long CQZSFlatMetaDataCache::GarbageCollector() {
    CQZGRWHold hold(m_Lock, CQZGRWHold::kWrite);
    for (auto& safe : m_Safes) {
        Trace(typeid(this).name(), __LINE__, "MDC GarbageCollector processing safe [%s] ",
              safe.first.Cstr());
        static_cast<CQZSMetaDataFlatNode*>(safe.second.get())
            ->RemoveExpiredEntries(m_ExpirationPeriod);
        Trace(typeid(this).name(), __LINE__, "Done processing safe [%s] ", safe.first.Cstr());
    }
    return 0;
}

template <class TRecord>
long CQZSFlatMetaDataCache::GetEntryOf(Stringic const& safe, CQZGVaultFileName const& path,
                                       TRecord& out) {
    if (!path.IsValidPath(false, false))
        Assert(
            "CQZSFlatMetaDataCache::GetEntry: Invalid path was accepted. GetEntry is called "
            "after path was checked and found valid",
            typeid(this).name(), __LINE__);
    CQZGRWHold hold(m_Lock, CQZGRWHold::kRead);
    CQZSMetaDataCacheEntry* entry = nullptr;
    if (!FindEntry(safe, path, entry, true) || entry == nullptr ||
        !entry->IsUpToDate(m_ExpirationPeriod))
        return -1;
    TRecord const* record = RecordOf(*entry, static_cast<TRecord const*>(nullptr));
    if (record == nullptr)
        return -1;
    out = *record;
    Trace(typeid(this).name(), __LINE__, "File [%s] data prepared from Meta-Data-Cache.",
          path.Cstr());
    return 0;
}

long CQZSFlatMetaDataCache::GetEntry(Stringic const& safe, CQZGVaultFileName const& path,
                                     SQZGFile& out) {
    return GetEntryOf(safe, path, out);
}

long CQZSFlatMetaDataCache::GetEntry(Stringic const& safe, CQZGVaultFileName const& path,
                                     SQZGFileEX& out) {
    return GetEntryOf(safe, path, out);
}

long CQZSFlatMetaDataCache::RemoveEntry(Stringic const& safe, CQZGVaultFileName const& folder,
                                        CQZGVaultFileName const& name, std::uint32_t stamp) {
    if (folder.IsValidPath(false, false) && name.IsValidFileName()) {
        MuscleString path = folder;
        path += '\\';
        path += name;
        return RemoveFolderEntry(safe, CQZGVaultFileName(path), stamp);
    }
    if (name.Length() == 0)
        return 0;
    Assert(
        "CQZSFlatMetaDataCache::RemoveEntry: Invalid folder or filename was accepted. Remove "
        "entry is called after vault transaction so folder and filename cannot be invalid",
        typeid(this).name(), __LINE__);
}

long CQZSFlatMetaDataCache::RemoveFolderEntry(Stringic const& safe, CQZGVaultFileName const& path,
                                              std::uint32_t stamp) {
    CQZGRWHold hold(m_Lock, CQZGRWHold::kWrite);
    if (!StampPasses(stamp))
        return -1;
    CQZSMetaDataCacheEntry* entry = nullptr;
    bool const isKey = FindEntry(safe, path, entry, true);
    if (isKey && entry == nullptr) {
        // A folder was removed: what the cache holds under it is unknown.
        RemoveSafeNode(safe);
        return -1;
    }
    CQZSMetaDataFlatNode* node = nullptr;
    GetSafeNode(safe, node, true);
    if (node == nullptr)
        return -1;
    long result = -1;
    if (isKey) {
        node->m_Entries.erase(path);
        result = 0;
    }
    // A removed folder that the cache knew only through what lies in it:
    // none of that exists any longer.
    if (node->RemoveEntriesUnder(path) != 0)
        result = 0;
    StoreStamp(stamp);
    return result;
}

void CQZSFlatMetaDataCache::SetFileEntry(SQZGFile const& file, std::uint32_t stamp) {
    ApplyChange(stamp, [&] {
        AddFileEntry(file);
        return true;
    });
}

void CQZSFlatMetaDataCache::SetEntry(Stringic const& safe, CQZGVaultFileName const& folderPath,
                                     std::uint32_t stamp) {
    ApplyChange(stamp, [&] {
        AddFolderEntries(safe, folderPath);
        return true;
    });
}

void CQZSFlatMetaDataCache::MoveEntry(Stringic const& safe, CQZGVaultFileName const& folder,
                                      CQZGVaultFileName const& name, SQZGFile const& newFile,
                                      std::uint32_t stamp) {
    CheckMovePlace("CQZSFlatMetaDataCache", folder, name, typeid(this).name(), __LINE__);
    ApplyChange(stamp, [&] {
        MuscleString old = folder;
        old += '\\';
        old += name;
        CQZGVaultFileName const oldPath(old);
        CQZSMetaDataCacheEntry* entry = nullptr;
        if (FindEntry(safe, oldPath, entry, true)) {
            if (entry == nullptr) {
                // A folder was moved: drop what the Safe holds.
                RemoveSafeNode(safe);
                return false;
            }
            CQZSMetaDataFlatNode* node = nullptr;
            GetSafeNode(safe, node, true);
            node->m_Entries.erase(oldPath);
        }
        // A moved folder known only through what lies in it: nothing of that
        // is at the old path any longer.
        CQZSMetaDataFlatNode* node = nullptr;
        GetSafeNode(safe, node, true);
        if (node != nullptr)
            node->RemoveEntriesUnder(oldPath);
        AddFileEntry(newFile);
        return true;
    });
}

void CQZSFlatMetaDataCache::RefreshNodeByFilesList(SQZGFilesList const& list,
                                                   CQZGVaultFileName const&, int, int,
                                                   std::uint32_t stamp) {
    if (list.Files.empty())
        return;
    CQZGRWHold hold(m_Lock, CQZGRWHold::kWrite);
    if (!StampPasses(stamp))
        return;
    for (SQZGFile const* record : list.Files)
        AddFileEntry(*record);
    StoreStamp(stamp);
}

void CQZSFlatMetaDataCache::SetFileEXEntries(SQZGFilesListEX const& list, std::uint32_t stamp) {
    if (list.FileEXs.empty())
        return;
    CQZGRWHold hold(m_Lock, CQZGRWHold::kWrite);
    if (!StampPasses(stamp))
        return;
    for (SQZGFileEX const* record : list.FileEXs)
        AddFileEntryEX(*record);
    StoreStamp(stamp);
}

long CQZSFlatMetaDataCache::DataExFileCategoryAction(Stringic const& safe,
                                                     CQZGVaultFileName const& folder,
                                                     CQZGVaultFileName const& name,
                                                     CQZGVaultFileName const& fileTable, int action,
                                                     SQZGFileCategory const& category) {
    CQZGVaultFileName path;
    path.BuildPath(folder, name);
    if (!path.IsValidPath(false, false))
        Assert(
            "CQZSFlatMetaDataCache::DataExFileCategoryAction: Invalid path was accepted. "
            "Shouldn't be because folder & filename were returned out of successful VQSVC",
            typeid(this).name(), __LINE__);
    CQZGRWHold hold(m_Lock, CQZGRWHold::kWrite);
    CQZSMetaDataCacheEntry* entry = nullptr;
    if (!FindEntry(safe, path, entry, true) || entry == nullptr ||
        !entry->IsUpToDate(m_ExpirationPeriod) || entry->GetFileEX() == nullptr)
        return -1;
    if (fileTable.Length() != 0 && fileTable != entry->GetFileEX()->File.FileTableName)
        return -1;
    long const result = entry->FileCategoryAction(action, category);
    if (result == 0)
        Trace(typeid(this).name(), __LINE__, "File [%s] data modified in Meta-Data-Cache.",
              path.Cstr());
    return result;
}
