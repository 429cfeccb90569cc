#include "QZXML/CQZXMLCompactTree.h"

#include <string.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The first block of a tree holds a usual message whole.
constexpr std::size_t kFirstBlock = 16 * 1024;
constexpr std::size_t kAlign = alignof(QZXMLCompactNode);

std::size_t Aligned(std::size_t size) {
    return (size + kAlign - 1) / kAlign * kAlign;
}

}  // namespace

struct CQZXMLCompactTree::Block {
    Block* previous;
    std::size_t capacity;
    std::size_t used;

    char* Bytes() { return reinterpret_cast<char*>(this) + Aligned(sizeof(Block)); }

    static Block* Make(std::size_t capacity, Block* previous) {
        void* memory = ::operator new(Aligned(sizeof(Block)) + capacity);
        return new (memory) Block{previous, capacity, 0};
    }
    // Wipes what the block held and gives it back.
    static Block* Free(Block* block) {
        Block* const previous = block->previous;
        explicit_bzero(block->Bytes(), block->used);
        ::operator delete(block);
        return previous;
    }
};

void QZXMLCompactNode::Append(QZXMLCompactNode* child) {
    child->parent = this;
    child->previous = last;
    child->next = nullptr;
    if (last)
        last->next = child;
    else
        first = child;
    last = child;
}

void QZXMLCompactNode::Unlink() {
    if (!parent)
        return;
    if (previous)
        previous->next = next;
    else
        parent->first = next;
    if (next)
        next->previous = previous;
    else
        parent->last = previous;
    parent = previous = next = nullptr;
}

CQZXMLCompactTree::CQZXMLCompactTree() = default;

CQZXMLCompactTree::~CQZXMLCompactTree() {
    while (m_blocks)
        m_blocks = Block::Free(m_blocks);
}

char* CQZXMLCompactTree::Allocate(std::size_t size) {
    std::size_t const need = Aligned(std::max<std::size_t>(size, 1));
    if (!m_blocks || m_blocks->capacity - m_blocks->used < need) {
        std::size_t const grown = m_blocks ? 2 * m_blocks->capacity : kFirstBlock;
        m_blocks = Block::Make(std::max(grown, need), m_blocks);
    }
    char* const at = m_blocks->Bytes() + m_blocks->used;
    m_blocks->used += need;
    return at;
}

QZXMLCompactNode* CQZXMLCompactTree::NewNode(QZXMLCompactNode::Kind kind, std::string_view data,
                                             bool copy) {
    char const* text = data.data();
    if (copy) {
        char* const kept = Allocate(data.size());
        if (!data.empty())
            std::memcpy(kept, data.data(), data.size());
        text = kept;
    }
    void* const memory = Allocate(sizeof(QZXMLCompactNode));
    return new (memory) QZXMLCompactNode{kind,    this,    nullptr, nullptr,    nullptr,
                                         nullptr, nullptr, text,    data.size()};
}

bool CQZXMLCompactTree::IsPlainName(std::string_view name) {
    if (name.empty())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (!IsPlainNameChar(name[i], i == 0))
            return false;
    return true;
}
