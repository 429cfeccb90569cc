#pragma once
// One node of a Safe's tree in the tree metadata cache: a folder or file with
// its entry and its children, in the order they were added. The top node of
// a Safe stands for the Safe itself and has no entry; its first child is the
// Safe's root folder "Root".
//
// Ownership: a node owns its entry and its children; destroying a node
// destroys its whole subtree (children first, in order, then the entry).
// The owning cache serialises every access with its own lock.

#include <memory>
#include <vector>

#include "Nimbet/NimbetServer/ServerBase/CQZSMetaDataBaseNodeCollection.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSMetaDataCacheEntry.h"

class CQZSMetaDataTreeNode : public CQZSMetaDataBaseNodeCollection {
public:
    CQZSMetaDataTreeNode(IQZSSessionIdentity const* session,
                         std::unique_ptr<CQZSMetaDataCacheEntry> entry)
        : CQZSMetaDataBaseNodeCollection(session), m_pEntry(std::move(entry)) {}
    ~CQZSMetaDataTreeNode() override;

    std::unique_ptr<CQZSMetaDataCacheEntry> m_pEntry;  // null on a Safe's top node
    std::vector<std::unique_ptr<CQZSMetaDataTreeNode>> m_Children;
};
