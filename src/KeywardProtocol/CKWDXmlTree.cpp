#include "KeywardProtocol/CKWDXmlTree.h"

#include <string.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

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

namespace {

// A thread's spare blocks: the first node blocks, kept blocks of the
// smallest size and the stores of up to kSpareStores trees that its last
// trees gave back, for the next trees the thread makes (a request reads and
// builds a few trees one after another, a message's and its sealed part's
// at once, each of which would make and free the same blocks). A kept block
// and a store are wiped before they are given back; a node block holds
// links and views alone.
constexpr std::size_t kSpareStores = 2;
// A store is made of at least this size, so that the next message's fits
// it; one larger than kLargestSpareStore is not kept.
constexpr std::size_t kSmallestStore = 4096;
constexpr std::size_t kLargestSpareStore = 64 * 1024;

struct SpareBlocks {
    // Each slot empty (null) or holding one block.
    void* nodes[kSpareStores] = {};
    char* kept[kSpareStores] = {};
    struct Store {
        char* bytes = nullptr;
        std::size_t size = 0;
    } stores[kSpareStores];
    // Nulled once freed: a tree made by a later thread-exit destructor
    // makes blocks of its own rather than reusing these.
    ~SpareBlocks() {
        for (void*& block : nodes) {
            ::operator delete(block);
            block = nullptr;
        }
        for (char*& block : kept) {
            delete[] block;
            block = nullptr;
        }
        for (Store& store : stores) {
            delete[] store.bytes;
            store = Store{};
        }
    }
};
thread_local SpareBlocks t_spare;

// A spare block of `slots`, which then holds it no more; null when none.
template <class Block>
Block* TakeSpare(Block* (&slots)[kSpareStores]) {
    for (Block*& slot : slots)
        if (slot != nullptr)
            return std::exchange(slot, nullptr);
    return nullptr;
}

// Puts `block` in a free slot of `slots`; false (the block is the
// caller's still) when every slot holds one.
template <class Block>
bool KeepSpare(Block* (&slots)[kSpareStores], Block* block) {
    for (Block*& slot : slots)
        if (slot == nullptr) {
            slot = block;
            return true;
        }
    return false;
}

// Keeps the kept block `bytes` owns where a slot is free (`bytes` gives it
// up then); else `bytes` keeps it, to free it.
void GiveBack(char* (&slots)[kSpareStores], std::unique_ptr<char[]>& bytes) {
    if (KeepSpare(slots, bytes.get()))
        (void)bytes.release();
}

}  // namespace

CKWDXmlTree::CKWDXmlTree() : CKWDXmlTree(nullptr, 0) {}

CKWDXmlTree::CKWDXmlTree(char const* text, std::size_t size) : m_size(size) {
    TakeStore(size + 1);
    if (size)
        std::memcpy(m_store, text, size);
    m_store[size] = 0;
}

void CKWDXmlTree::TakeStore(std::size_t size) {
    for (auto& spare : t_spare.stores)
        if (spare.bytes != nullptr && spare.size >= size) {
            m_store = std::exchange(spare.bytes, nullptr);
            m_storeSize = spare.size;
            return;
        }
    m_storeSize = std::max(size, kSmallestStore);
    m_store = new char[m_storeSize];
}

void CKWDXmlTree::GiveStoreBack() {
    // Only what the tree used was ever written: the rest of the block is
    // as the last tree that had it left it, wiped.
    explicit_bzero(m_store, m_size + 1);
    char* const store = std::exchange(m_store, nullptr);
    if (m_storeSize <= kLargestSpareStore)
        for (auto& spare : t_spare.stores)
            if (spare.bytes == nullptr) {
                spare.bytes = store;
                spare.size = m_storeSize;
                return;
            }
    delete[] store;
}

CKWDXmlTree::~CKWDXmlTree() {
    GiveStoreBack();
    for (KeptBlock& block : m_kept) {
        explicit_bzero(block.bytes.get(), block.used);
        if (block.size == kKeptBlock)
            GiveBack(t_spare.kept, block.bytes);
    }
    // Nodes hold views and links alone (trivially destructible): their
    // blocks are freed as they are.
    static_assert(std::is_trivially_destructible_v<KWDXmlNode>);
    for (NodeBlock* block = m_nodeBlocks; block != nullptr;) {
        NodeBlock* const previous = block->previous;
        void* spare = block;
        if (block->nodes != kFirstNodeBlock || !KeepSpare(t_spare.nodes, spare))
            ::operator delete(block);
        block = previous;
    }
}

void CKWDXmlTree::AddNodeBlock() {
    std::size_t const nodes = m_nextNodeBlock;
    void* bytes = nullptr;
    if (nodes != kFirstNodeBlock || (bytes = TakeSpare(t_spare.nodes)) == nullptr)
        bytes = ::operator new(sizeof(NodeBlock) + nodes * sizeof(KWDXmlNode));
    m_nodeBlocks = ::new (bytes) NodeBlock{m_nodeBlocks, nodes};
    m_free = reinterpret_cast<KWDXmlNode*>(static_cast<char*>(bytes) + sizeof(NodeBlock));
    m_freeEnd = m_free + nodes;
    m_nextNodeBlock = std::min(2 * nodes, kMaxNodeBlock);
}

void CKWDXmlTree::Latin1ToUtf8From(std::size_t offset) {
    std::size_t size = offset;
    for (std::size_t i = offset; i < m_size; ++i)
        size += static_cast<unsigned char>(m_store[i]) < 0x80 ? 1 : 2;
    char* const store = new char[size + 1];
    std::size_t const storeSize = size + 1;
    std::memcpy(store, m_store, offset);
    char* out = store + offset;
    for (std::size_t i = offset; i < m_size; ++i) {
        auto const c = static_cast<unsigned char>(m_store[i]);
        if (c < 0x80) {
            *out++ = static_cast<char>(c);
        } else {
            *out++ = static_cast<char>(0xC0 | c >> 6);
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    *out = 0;
    GiveStoreBack();
    m_store = store;
    m_storeSize = storeSize;
    m_size = size;
}

void CKWDXmlTree::AddBlock(std::size_t size) {
    std::size_t const bytes = std::max(kKeptBlock, size);
    // Not zeroed: only what is copied in is read, and wiped.
    std::unique_ptr<char[]> block;
    if (char* const spare = bytes == kKeptBlock ? TakeSpare(t_spare.kept) : nullptr)
        block.reset(spare);
    else
        block.reset(new char[bytes]);
    m_kept.push_back(KeptBlock{std::move(block), 0, bytes});
}
