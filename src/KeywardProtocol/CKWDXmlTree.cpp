#include "KeywardProtocol/CKWDXmlTree.h"

#include <string.h>

#include <cstring>

void KWDXmlNode::Append(KWDXmlNode* child) {
    child->Unlink();
    child->parent = this;
    if (last)
        last->next = child;
    else
        first = child;
    last = child;
}

void KWDXmlNode::Unlink() {
    if (!parent)
        return;
    KWDXmlNode* before = nullptr;
    for (KWDXmlNode* at = parent->first; at != this; at = at->next)
        before = at;
    (before ? before->next : parent->first) = next;
    if (parent->last == this)
        parent->last = before;
    parent = nullptr;
    next = nullptr;
}

CKWDXmlTree::CKWDXmlTree() : CKWDXmlTree(nullptr, 0) {}

CKWDXmlTree::CKWDXmlTree(char const* text, std::size_t size)
    : m_store(new char[size + 1]), m_size(size) {
    if (size)
        std::memcpy(m_store, text, size);
    m_store[size] = 0;
}

CKWDXmlTree::~CKWDXmlTree() {
    explicit_bzero(m_store, m_size + 1);
    delete[] m_store;
    for (std::string& kept : m_kept)
        explicit_bzero(kept.data(), kept.size());
}

std::string_view CKWDXmlTree::Keep(std::string_view data) {
    return m_kept.emplace_back(data);
}

KWDXmlNode* CKWDXmlTree::NewNode(KWDXmlNode::Kind kind, std::string_view data) {
    KWDXmlNode& node = m_nodes.emplace_back();
    node.kind = kind;
    node.tree = this;
    node.data = data;
    return &node;
}
