#pragma once
// A read XML document as the provider protocol walks it, held without the
// XML library: elements, texts, CDATA sections, comments and processing
// instructions, linked to their parents and siblings. Attributes carry
// nothing in the protocol: an element keeps only how many it had.
//
// Every name and value lies in the tree's store: a read tree's copy of the
// text it was read from (decoded where it lay), a built tree's copies of the
// names and texts given to it; the store is wiped when the tree goes (a
// message's texts are passwords). Nodes never move; a node or view handed
// out stays valid as long as the tree.
//
// Read trees are made by KWDReadXml (KWDXmlReader.h), built ones through
// CKWDXmlDocument. Not synchronised: a tree belongs to one thread at a time.
// A thread keeps the first node blocks, the smallest kept blocks and the
// stores (wiped) of its last two trees for the next trees it makes, so that
// a request's trees (a message's and its sealed part's at once) do not each
// allocate and free the same blocks.

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

class CKWDXmlTree;

struct KWDXmlNode {
    enum Kind : unsigned char { kElement, kText, kCData, kComment, kInstruction };

    Kind kind = kElement;
    CKWDXmlTree const* tree = nullptr;
    KWDXmlNode* parent = nullptr;
    KWDXmlNode* first = nullptr;
    KWDXmlNode* last = nullptr;
    KWDXmlNode* next = nullptr;
    // An element's name, a text's or CDATA section's value, an
    // instruction's target; empty for a comment.
    std::string_view data;
    // An element's number of attributes.
    unsigned attributes = 0;
    // A text known, when it was made, to be printable ASCII that the writer
    // escapes nowhere (no '&', '<' or '>'): written as it stands.
    bool asItStands = false;

    // Links `child` as the last child, taking it out of its parent first.
    // Inline, as NewNode and Keep below: a message's tree is built a node
    // at a time, some hundred calls a message.
    void Append(KWDXmlNode* child) {
        if (child->parent != nullptr)
            child->Unlink();
        child->parent = this;
        (last != nullptr ? last->next : first) = child;
        last = child;
    }
    // Takes the node out of its parent's children (nothing when it has none).
    void Unlink();
};

class CKWDXmlTree {
public:
    // A tree over a copy of the `size` bytes at `text` (wiped with the tree).
    CKWDXmlTree(char const* text, std::size_t size);
    // An empty tree, to be built.
    CKWDXmlTree();
    ~CKWDXmlTree();
    CKWDXmlTree(CKWDXmlTree const&) = delete;
    CKWDXmlTree& operator=(CKWDXmlTree const&) = delete;

    // The store: the copy of the text, which the reader decodes in place.
    char* Store() { return m_store; }
    std::size_t StoreSize() const { return m_size; }
    // The store's bytes from `offset` on, read one byte a character
    // (ISO-8859-1), become those characters' UTF-8 forms: the store grows
    // into a new one and the old one is wiped. Before any node points into
    // the store.
    void Latin1ToUtf8From(std::size_t offset);

    // A node attached nowhere, whose data lies in the store.
    KWDXmlNode* NewNode(KWDXmlNode::Kind kind, std::string_view data) {
        if (m_free == m_freeEnd) [[unlikely]]
            AddNodeBlock();
        KWDXmlNode* const node = ::new (static_cast<void*>(m_free++)) KWDXmlNode;
        node->kind = kind;
        node->tree = this;
        node->data = data;
        return node;
    }
    // A copy of `data` in the store.
    std::string_view Keep(std::string_view data) {
        // An empty copy still points at something.
        if (data.empty())
            return std::string_view(kEmpty, 0);
        if (m_kept.empty() || m_kept.back().size - m_kept.back().used < data.size())
            AddBlock(data.size());
        KeptBlock& block = m_kept.back();
        char* const at = block.bytes.get() + block.used;
        std::memcpy(at, data.data(), data.size());
        block.used += data.size();
        return std::string_view(at, data.size());
    }

    KWDXmlNode* Root() const { return m_root; }
    void SetRoot(KWDXmlNode* root) { m_root = root; }

private:
    // The store's block, of m_storeSize bytes: one the thread kept from an
    // earlier tree where one is big enough, else a new one.
    void TakeStore(std::size_t size);
    // Wipes the bytes the tree used and gives the block back to the thread
    // (or frees it); the tree has no store then.
    void GiveStoreBack();

    char* m_store = nullptr;
    std::size_t m_size = 0;
    std::size_t m_storeSize = 0;
    // The copies Keep makes, packed into blocks of at least kKeptBlock
    // bytes (a built message's names and texts are mostly short); a block
    // never moves, and the bytes used of each are wiped when the tree goes.
    struct KeptBlock {
        std::unique_ptr<char[]> bytes;
        std::size_t used = 0;
        std::size_t size = 0;
    };
    static constexpr std::size_t kKeptBlock = 2048;
    static constexpr char kEmpty[] = "";
    // A block for at least `size` more bytes.
    void AddBlock(std::size_t size);

    // The nodes, made in blocks that never move: the first of
    // kFirstNodeBlock nodes (a message and its sealed part have some dozens
    // each; its text's size tells little, most of it being the sealed part),
    // each further one twice the last, up to kMaxNodeBlock nodes. A block begins with the link to
    // the one made before it; its nodes follow, made as they are handed out.
    struct NodeBlock {
        NodeBlock* previous;
        std::size_t nodes;
    };
    static_assert(sizeof(NodeBlock) % alignof(KWDXmlNode) == 0);
    static constexpr std::size_t kFirstNodeBlock = 48;
    static constexpr std::size_t kMaxNodeBlock = 512;
    void AddNodeBlock();

    NodeBlock* m_nodeBlocks = nullptr;
    KWDXmlNode* m_free = nullptr;
    KWDXmlNode* m_freeEnd = nullptr;
    std::size_t m_nextNodeBlock = kFirstNodeBlock;
    std::vector<KeptBlock> m_kept;
    KWDXmlNode* m_root = nullptr;
};
