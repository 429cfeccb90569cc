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

// For each byte, whether it may begin a plain name (kFirst) and whether it
// may follow in one (kLater): ASCII letters and '_' anywhere, digits, '.'
// and '-' after the first.
struct QZXMLNameChars {
    static constexpr unsigned char kFirst = 1;
    static constexpr unsigned char kLater = 2;
    unsigned char of[256] = {};
    constexpr QZXMLNameChars() {
        for (int c = 0; c < 256; ++c) {
            bool const letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
            bool const later = (c >= '0' && c <= '9') || c == '.' || c == '-';
            of[c] = static_cast<unsigned char>(letter ? kFirst | kLater : later ? kLater : 0);
        }
    }
};
inline constexpr QZXMLNameChars kQZXMLNameChars{};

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
    // Inline and by table: a reader asks it for every byte of every name.
    static bool IsPlainNameChar(char c, bool first) {
        unsigned char const of = kQZXMLNameChars.of[static_cast<unsigned char>(c)];
        return (of & (first ? QZXMLNameChars::kFirst : QZXMLNameChars::kLater)) != 0;
    }

    QZXMLCompactNode* Root() const { return m_root; }
    void SetRoot(QZXMLCompactNode* root) { m_root = root; }

private:
    struct Block;
    Block* m_blocks = nullptr;
    QZXMLCompactNode* m_root = nullptr;
};
