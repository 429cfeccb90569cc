/*
 * Destroys a subtree by recursion: each child's destructor repeats the same steps.
 */
#include "Nimbet/NimbetServer/ServerBase/CQZSMetaDataTreeNode.h"

CQZSMetaDataTreeNode::~CQZSMetaDataTreeNode() {
    for (std::unique_ptr<CQZSMetaDataTreeNode>& child : m_Children)
        child.reset();
    m_pEntry.reset();
    m_Children.clear();
}
