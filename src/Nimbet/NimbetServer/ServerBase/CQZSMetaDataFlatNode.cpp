/*
 * Keeps one Safe's files and folders in a single sorted map, so a folder's contents are found by
 * key prefix rather than through links between nodes. AddEntry fills the map, RemoveEntriesUnder
 * cuts out a run of neighbouring keys, and RemoveExpiredEntries walks the whole map by age. Null
 * entries are legal values, so code that reads an entry must test for them first.
 */
#include "Nimbet/NimbetServer/ServerBase/CQZSMetaDataFlatNode.h"

#include <strings.h>

#include <typeinfo>

#include "Nimbet/NimbetServer/ServerBase/CQZSServerTrace.h"

namespace {
constexpr char kSource[] = "CQZSMetaDataCache";
}  // namespace

CQZSMetaDataFlatNode::~CQZSMetaDataFlatNode() {
    m_Entries.clear();
}

MuscleString const& CQZSMetaDataFlatNode::GetReqIdStr() {
    static MuscleString const empty;
    return empty;
}

void CQZSMetaDataFlatNode::AddEntry(CQZGVaultFileName const& path,
                                    std::unique_ptr<CQZSMetaDataCacheEntry> entry) {
    // Looked up first because emplace does not overwrite an existing key. On replacement the old
    // key stays, so its original letter case is kept.
    auto found = m_Entries.find(path);
    if (found != m_Entries.end()) {
        found->second = std::move(entry);
        return;
    }
    if (!m_Entries.emplace(path, std::move(entry)).second)
        CQZSThrowAssertion("CQZSMetaDataFlatNode::AddEntry: Failed to insert entry item to map", 0,
                           0, typeid(this).name(), kSource, __LINE__);
}

std::size_t CQZSMetaDataFlatNode::RemoveEntriesUnder(CQZGVaultFileName const& folder) {
    MuscleString below = folder;
    // The backslash keeps siblings out: for "Root\A" the 7-character prefix "Root\A\" matches
    // "Root\A\x" but neither "Root\AB" nor the folder's own key, which stays in the map.
    below += '\\';
    std::size_t const length = below.Length();
    // The keys order without regard to case, so the keys below the folder
    // lie side by side from the first key not less than the prefix.
    std::size_t removed = 0;
    auto it = m_Entries.lower_bound(CQZGVaultFileName(below));
    while (it != m_Entries.end() && ::strncasecmp(it->first.Cstr(), below.Cstr(), length) == 0) {
        it = m_Entries.erase(it);
        ++removed;
    }
    return removed;
}

long CQZSMetaDataFlatNode::RemoveExpiredEntries(CQZGTimeStamp const& period) {
    SQZSTraceContext context = CQZSSessionTraceContext(m_pSession, false);
    context.RequestId = GetReqIdStr();
    for (auto it = m_Entries.begin(); it != m_Entries.end();) {
        CQZSMetaDataCacheEntry const* entry = it->second.get();
        // A placeholder has no update time to judge, so the sweep steps over it.
        if (entry == nullptr) {
            CQZSTrace(context, typeid(this).name(), kSource, __LINE__, "Iterator with no entry");
            ++it;
            continue;
        }
        SQZGFile const* file = entry->GetFile();
        if (file == nullptr)
            CQZSThrowAssertion("MDCFilesFlat Entry with neither Data nor DataEX.", -1, -1,
                               typeid(this).name(), kSource, __LINE__);
        if (entry->IsUpToDate(period)) {
            CQZSTrace(context, typeid(this).name(), kSource, __LINE__, "Entry [%s\\%s] is valid",
                      file->Path.Cstr(), file->FileName.Cstr());
            ++it;
            continue;
        }
        // Logged before the erase, because file points into the entry about to be destroyed.
        CQZSTrace(context, typeid(this).name(), kSource, __LINE__,
                  "Entry [%s\\%s] has expired and will be removed", file->Path.Cstr(),
                  file->FileName.Cstr());
        it = m_Entries.erase(it);
    }
    return 0;
}
