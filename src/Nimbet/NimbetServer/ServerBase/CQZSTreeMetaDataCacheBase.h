#pragma once
// The tree form of the metadata cache of Vault files, its shared part: each
// Safe is a tree of CQZSMetaDataTreeNode objects whose top node (no entry)
// stands for the Safe and whose first child is the Safe's root folder
// "Root". This base finds and makes a Safe's top node, finds a child by name
// and has no sweep (GarbageCollector answers -1); CQZSTreeMetaDataCache
// implements the rest.
//
// The helpers run under the lock the calling operation holds.

#include "Nimbet/NimbetServer/ServerBase/CQZSMetaDataCache.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSMetaDataTreeNode.h"

class CQZSTreeMetaDataCacheBase : public CQZSMetaDataCache {
public:
    CQZSTreeMetaDataCacheBase(std::int64_t expirationSeconds, IQZSSessionIdentity const* session)
        : CQZSMetaDataCache(expirationSeconds, session) {}

    // The tree cache has no sweep: an aged entry is not handed out and is
    // replaced when newer data arrives.
    long GarbageCollector() override { return -1; }

    // Puts the record under the folder node, replacing the child of the same
    // name and folder path (which keeps its children and marks).
    virtual void SetChildEntry(SQZGFile const& file, CQZSMetaDataTreeNode* folderNode) = 0;
    // The Safe's top node, or null when the Safe is not cached and findOnly;
    // otherwise a missing Safe is made with its root folder. 0.
    virtual long GetSafeNode(Stringic const& safe, CQZSMetaDataTreeNode*& node, bool findOnly);
    // The first child of node whose name equals name (without regard to
    // case): node becomes it and found true; otherwise node is unchanged. 0.
    virtual long FindChild(CQZSMetaDataTreeNode*& node, CQZGVaultFileName const& name, bool& found);

    // The name of a Safe's root folder.
    static CQZGVaultFileName const& RootName();
};
