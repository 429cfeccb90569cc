#pragma once
// A handle on a CKWDXmlTree as a document: the root element, and the
// elements and texts made for it (attached nowhere until appended).
//
// A document made by Create owns its tree, shared by the handle's copies,
// and wipes and frees it when the last copy goes; one made from a tree
// (a read one) does not own it. A default handle has no tree; its
// operations raise as those of an empty node handle.
//
// Names and texts are given in UTF-8 and kept as the XML layer always made
// them (KWDWellFormedUtf8: cut at a zero byte, an ill-formed part replaced
// by U+FFFD). A name that is no XML name then raises
// CKWDProtocolInvalidXMLException 005E naming it.
// Not synchronised: a document belongs to one thread at a time.

#include <memory>
#include <string>
#include <string_view>

#include "KeywardProtocol/CKWDXmlNode.h"
#include "KeywardProtocol/CKWDXmlTree.h"

class CKWDXmlDocument {
public:
    CKWDXmlDocument() = default;
    explicit CKWDXmlDocument(CKWDXmlTree* tree) : m_tree(tree) {}

    // A new tree whose root is the element `rootName` (a name with a colon
    // is refused as the XML layer refused it).
    static CKWDXmlDocument Create(std::string const& rootName);

    CKWDXmlTree* GetTree() const { return m_tree; }
    // Empty when the tree has no root.
    CKWDXmlNode GetRootElement() const;
    CKWDXmlNode CreateElement(std::string_view name);
    CKWDXmlNode CreateTextElement(std::string_view text);

private:
    // The tree, or 005E for a document without one (inline, as the node's).
    CKWDXmlTree& Required() const {
        if (m_tree == nullptr) [[unlikely]]
            Missing();
        return *m_tree;
    }
    [[noreturn]] static void Missing();

    std::shared_ptr<CKWDXmlTree> m_owned;
    CKWDXmlTree* m_tree = nullptr;
};
