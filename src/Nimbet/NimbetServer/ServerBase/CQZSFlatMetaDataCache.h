#pragma once
// The flat metadata cache of Vault files: for each Safe a map from the full
// path of a file (or of a folder record the Vault returned) to its entry,
// plus placeholders for folders the cache has heard of. It answers
// single-file look-ups in both record forms, applies file-category changes
// to cached extended records and, when the session's clean-up asks, removes
// expired entries. It never answers a folder listing (GetNodeListing -1);
// listings are still stored record by record.
//
// A removal or move that meets a placeholder (a folder) drops everything
// the cache holds for that Safe, since the folder's contents are not known
// one by one. Any other removal or move also drops every key below the
// path: a folder the cache knew only through its records (or as a record
// the Vault returned) takes its contents along, so that none of them is
// answered as existing after the folder went.
//
// Threads, stamps, ownership and failures: see CQZSMetaDataCache and
// IQZSMetaDataCache. Both GetEntry forms take the read lock and make
// nothing; the changing operations, the sweep included, take the write lock.

#include "Nimbet/NimbetServer/ServerBase/CQZSMetaDataCache.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSMetaDataFlatNode.h"

class CQZSFlatMetaDataCache : public CQZSMetaDataCache {
public:
    CQZSFlatMetaDataCache(std::int64_t expirationSeconds, IQZSSessionIdentity const* session);
    ~CQZSFlatMetaDataCache() override;

    long GarbageCollector() override;
    long GetEntry(Stringic const& safe, CQZGVaultFileName const& path, SQZGFile& out) override;
    long GetEntry(Stringic const& safe, CQZGVaultFileName const& path, SQZGFileEX& out) override;
    long RemoveEntry(Stringic const& safe, CQZGVaultFileName const& folder,
                     CQZGVaultFileName const& name, std::uint32_t stamp) override;
    long RemoveFolderEntry(Stringic const& safe, CQZGVaultFileName const& path,
                           std::uint32_t stamp) override;
    void SetFileEntry(SQZGFile const& file, std::uint32_t stamp) override;
    void SetEntry(Stringic const& safe, CQZGVaultFileName const& folderPath,
                  std::uint32_t stamp) override;
    void MoveEntry(Stringic const& safe, CQZGVaultFileName const& folder,
                   CQZGVaultFileName const& name, SQZGFile const& newFile,
                   std::uint32_t stamp) override;
    void RefreshNodeByFilesList(SQZGFilesList const& list, CQZGVaultFileName const& pathOfListing,
                                int files, int folders, std::uint32_t stamp) override;
    void SetFileEXEntries(SQZGFilesListEX const& list, std::uint32_t stamp) override;
    long GetNodeListing(Stringic const&, CQZGVaultFileName const&, int, int, bool,
                        SQZGFilesList&) override {
        return -1;
    }
    long DataExFileCategoryAction(Stringic const& safe, CQZGVaultFileName const& folder,
                                  CQZGVaultFileName const& name, CQZGVaultFileName const& fileTable,
                                  int action, SQZGFileCategory const& category) override;

    // The Safe's node, or null when the Safe is not cached and findOnly. 0.
    long GetSafeNode(Stringic const& safe, CQZSMetaDataFlatNode*& node, bool findOnly);
    void RemoveSafeNode(Stringic const& safe);
    // Whether the path is a key of the Safe; entry is its entry (null for a
    // placeholder).
    bool FindEntry(Stringic const& safe, CQZGVaultFileName const& path,
                   CQZSMetaDataCacheEntry*& entry, bool findOnly);
    void AddFileEntry(SQZGFile const& file);
    void AddFileEntryEX(SQZGFileEX const& file);
    // Placeholders for the folder and every folder above it (none for the
    // root folder); existing keys stay as they are.
    void AddFolderEntries(Stringic const& safe, CQZGVaultFileName const& folderPath);

private:
    // The full path of a record: its folder path, a backslash and its name.
    static CQZGVaultFileName FullPath(SQZGFile const& file);
    template <class TRecord>
    long GetEntryOf(Stringic const& safe, CQZGVaultFileName const& path, TRecord& out);
};
