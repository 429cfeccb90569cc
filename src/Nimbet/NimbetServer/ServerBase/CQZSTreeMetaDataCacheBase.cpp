/*
 * Finds a Safe's tree in m_Safes, building it on demand, and steps from a node to a named child;
 * both look-ups return 0 even on a miss, so callers must test the node or the flag.
 */
#include "Nimbet/NimbetServer/ServerBase/CQZSTreeMetaDataCacheBase.h"

#include <typeinfo>

CQZGVaultFileName const& CQZSTreeMetaDataCacheBase::RootName() {
    // Constructed once, on the first call, so the returned reference stays valid between calls.
    static CQZGVaultFileName const root("Root");
    return root;
}

long CQZSTreeMetaDataCacheBase::GetSafeNode(Stringic const& safe, CQZSMetaDataTreeNode*& node,
                                            bool findOnly) {
    node = nullptr;
    auto found = m_Safes.find(safe);
    if (found != m_Safes.end()) {
        node = static_cast<CQZSMetaDataTreeNode*>(found->second.get());
        return 0;
    }
    if (findOnly)
        return 0;
    auto top = std::make_unique<CQZSMetaDataTreeNode>(m_pSession, nullptr);
    // Taken before the move below, which hands the node to the map and leaves top empty.
    CQZSMetaDataTreeNode* made = top.get();
    if (!m_Safes.emplace(safe, std::move(top)).second)
        Assert("CQZSTreeMetaDataCacheBase::GetSafeNode: Failed to insert item to map",
               typeid(this).name(), __LINE__);
    made->m_Children.push_back(std::make_unique<CQZSMetaDataTreeNode>(
        m_pSession, std::make_unique<CQZSMetaDataCacheEntry>(MuscleString(), RootName(), 1)));
    node = made;
    return 0;
}

long CQZSTreeMetaDataCacheBase::FindChild(CQZSMetaDataTreeNode*& node,
                                          CQZGVaultFileName const& name, bool& found) {
    found = false;
    for (std::unique_ptr<CQZSMetaDataTreeNode> const& child : node->m_Children) {
        // The null check comes first because a child without an entry has no name to compare.
        if (child->m_pEntry != nullptr && child->m_pEntry->GetFileName() == name) {
            node = child.get();
            found = true;
            break;
        }
    }
    return 0;
}
