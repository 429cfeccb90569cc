#pragma once
// The tree metadata cache of Vault files: for each Safe a tree of the
// folders and files the owning session has seen in Vault answers, with, per
// folder, which listings were merged and when. It answers single-file
// look-ups (GetEntry, plain record form) and folder listings
// (GetNodeListing); the extended record forms, category changes and the
// sweep are not supported (-1, nothing done).
//
// Paths: a path starts at the Safe's root folder "Root" (in any case) and
// only there; a component named "Root" further down is an ordinary folder
// of that name. Records whose folder path does not start at Root, or that
// have no name, are not stored.
//
// Child look-up is a linear scan in child order (the first match by name
// wins, file or folder); a refresh reuses the previous record's folder node
// for consecutive records of one folder. Nothing removes a Safe's top node;
// aged entries stay until replaced or removed.
//
// Threads, stamps, ownership and failures: see CQZSMetaDataCache and
// IQZSMetaDataCache. GetEntry and GetNodeListing take the read lock and make
// nothing; the changing operations take the write lock.

#include "Nimbet/NimbetServer/ServerBase/CQZSTreeMetaDataCacheBase.h"

class CQZSTreeMetaDataCache : public CQZSTreeMetaDataCacheBase {
public:
    CQZSTreeMetaDataCache(std::int64_t expirationSeconds, IQZSSessionIdentity const* session);
    ~CQZSTreeMetaDataCache() override;

    long GetEntry(Stringic const& safe, CQZGVaultFileName const& path, SQZGFile& out) override;
    long GetEntry(Stringic const&, CQZGVaultFileName const&, SQZGFileEX&) override { return -1; }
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
    void SetFileEXEntries(SQZGFilesListEX const&, std::uint32_t) override {}
    long GetNodeListing(Stringic const& safe, CQZGVaultFileName const& pathOfListing, int files,
                        int folders, bool includeSelf, SQZGFilesList& out) override;
    long DataExFileCategoryAction(Stringic const&, CQZGVaultFileName const&,
                                  CQZGVaultFileName const&, CQZGVaultFileName const&, int,
                                  SQZGFileCategory const&) override {
        return -1;
    }

    void SetChildEntry(SQZGFile const& file, CQZSMetaDataTreeNode* folderNode) override;

    // The node of a path (the root folder for "Root"); false, node null,
    // when it is not in the tree. With findOnly false a missing Safe is made.
    bool FindNode(Stringic const& safe, CQZGVaultFileName const& path, CQZSMetaDataTreeNode*& node,
                  bool findOnly);
    // Puts a record into the tree, making its missing folders; folderNode is
    // the hint of the previous call (used when useHint) and becomes the
    // record's folder node (null when the record was not stored).
    void AddFileNode(SQZGFile const& file, CQZSMetaDataTreeNode*& folderNode, bool useHint);
    // Sets the folders mark on the node and every folder below it.
    void MarkSubtreeFoldersListed(CQZSMetaDataTreeNode* node, int mark);
    // Appends copies of the listing's records to out; the number appended.
    long CollectListing(CQZSMetaDataTreeNode* node, int files, int folders, bool includeSelf,
                        SQZGFilesList& out);

private:
    // Removes the first child of node named name (with its subtree).
    static bool RemoveChild(CQZSMetaDataTreeNode* node, CQZGVaultFileName const& name);
};
