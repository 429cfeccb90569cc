#pragma once
// A document of element and text nodes held without the XML library: the
// form of the provider protocol's messages, which have no attributes,
// comments, processing instructions or document type. Nodes and every name
// and text live in the tree's own store, a few large blocks that are wiped
// when the tree goes (a message's texts are passwords), and never move: a
// node or text handed out stays where it is until then.
//
// The handles (CQZXMLDomDocument::CreateCompact, CQZXMLDomNode) reach a tree
// as they reach a library document, for the operations listed there. Texts
// are kept as the bytes they were given; the reader and writer of the
// message form (src/KeywardProtocol) decide what they take.
//
// Not synchronised: a tree and every handle on it belong to one thread at a
// time.

#include <cstddef>
#include <string_view>

class CQZXMLCompactTree;

struct QZXMLCompactNode {
    enum Kind : unsigned char { kElement, kText };

    Kind kind;
    CQZXMLCompactTree* tree;
    QZXMLCompactNode* parent;
    QZXMLCompactNode* first;
    QZXMLCompactNode* last;
    QZXMLCompactNode* previous;
    QZXMLCompactNode* next;
    // An element's name, a text's value.
    char const* data;
    std::size_t size;

    std::string_view Data() const { return {data, size}; }
    // Links `child` as the last child; the caller has checked that it may
    // go there and unlinked it first.
    void Append(QZXMLCompactNode* child);
    // Takes the node out of its parent's children (nothing when it has none).
    void Unlink();
};

class CQZXMLCompactTree {
public:
    CQZXMLCompactTree();
    ~CQZXMLCompactTree();
    CQZXMLCompactTree(CQZXMLCompactTree const&) = delete;
    CQZXMLCompactTree& operator=(CQZXMLCompactTree const&) = delete;

    // `size` bytes of the store, aligned for a node; wiped with the tree.
    char* Allocate(std::size_t size);
    // A node attached nowhere whose data is a copy of `data` (the tree's own
    // storage when `copy` is false: `data` then lies in this tree's store).
    QZXMLCompactNode* NewNode(QZXMLCompactNode::Kind kind, std::string_view data, bool copy = true);

    // Whether `name` is an XML name of ASCII letters, digits and "_.-" (not
    // beginning with a digit, '.' or '-'): a name the library takes, which a
    // tree may hold without asking it.
    static bool IsPlainName(std::string_view name);
    // Whether `c` may stand in a plain name, as its first character or later.
    static bool IsPlainNameChar(char c, bool first);

    QZXMLCompactNode* Root() const { return m_root; }
    void SetRoot(QZXMLCompactNode* root) { m_root = root; }

private:
    struct Block;
    Block* m_blocks = nullptr;
    QZXMLCompactNode* m_root = nullptr;
};
