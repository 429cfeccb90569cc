/*
 * Puts a header before each block so that freeing it knows how many bytes to wipe, and reuses
 * blocks through per-thread lists. While a store is installed, allocate looks in the clean list of
 * a size class, then the dirty one, then the heap, and deallocate puts blocks on the dirty list
 * unwiped as far as there is room. EndMessage wipes the dirty blocks and moves them to the clean
 * lists. With no store installed, new blocks get their exact size and freed ones are wiped at
 * once.
 */
#include "QZXML/CQZXMLWipingMemoryManager.h"

#include <xercesc/util/OutOfMemoryException.hpp>

#include <string.h>

#include <cstdint>
#include <new>

namespace {

using BlockStore = CQZXMLWipingMemoryManager::BlockStore;

thread_local BlockStore* t_store = nullptr;

constexpr std::size_t kNoClass = ~std::size_t{0};
static_assert(CQZXMLWipingMemoryManager::kHeaderSize >= 2 * sizeof(std::size_t));

// The header: the bytes of the block that may have been written since it was
// last wiped (its size as asked for, or for a block reused within one
// message the largest size asked for), then its size class (kNoClass for a
// block of its exact size); a kept block links to the next through its first
// word.
std::size_t& SizeOf(void* base) {
    return static_cast<std::size_t*>(base)[0];
}
std::size_t& ClassOf(void* base) {
    return static_cast<std::size_t*>(base)[1];
}
void*& NextOf(void* base) {
    return *reinterpret_cast<void**>(static_cast<unsigned char*>(base) +
                                     CQZXMLWipingMemoryManager::kHeaderSize);
}

}  // namespace

CQZXMLWipingMemoryManager::BlockStore::~BlockStore() {
    Clear();
}

void CQZXMLWipingMemoryManager::BlockStore::EndMessage() {
    for (int c = 0; c <= kLargeClass; ++c) {
        while (void* base = m_dirty[c]) {
            // The link lies in the bytes about to be wiped, so it is read first.
            m_dirty[c] = NextOf(base);
            explicit_bzero(static_cast<unsigned char*>(base) + kHeaderSize, SizeOf(base));
            // Nothing is left to cover, so the next user's size alone sets the next wipe.
            SizeOf(base) = 0;
            NextOf(base) = m_clean[c];
            m_clean[c] = base;
        }
    }
}

void CQZXMLWipingMemoryManager::BlockStore::Clear() {
    // Moves the dirty blocks to the clean lists first, so that the loop below reaches every block
    // held.
    EndMessage();
    for (int c = 0; c <= kLargeClass; ++c) {
        while (void* base = m_clean[c]) {
            m_clean[c] = NextOf(base);
            NextOf(base) = nullptr;
            ::operator delete(base);
        }
    }
    m_bytes = 0;
}

void CQZXMLWipingMemoryManager::UseStore(BlockStore* store) {
    t_store = store;
}

CQZXMLWipingMemoryManager* CQZXMLWipingMemoryManager::Instance() {
    static CQZXMLWipingMemoryManager* const instance = new CQZXMLWipingMemoryManager();
    return instance;
}

CQZXMLWipingMemoryManager::~CQZXMLWipingMemoryManager() = default;

xercesc::MemoryManager* CQZXMLWipingMemoryManager::getExceptionMemoryManager() {
    return this;
}

void* CQZXMLWipingMemoryManager::allocate(XMLSize_t size) {
    // Without this check the sum with the header could wrap round and give a far too small block.
    if (size > SIZE_MAX - kHeaderSize)
        throw xercesc::OutOfMemoryException();
    std::size_t usable = size;
    std::size_t sizeClass = kNoClass;
    if (BlockStore* store = t_store;
        store && size <= (BlockStore::kSmallest << (BlockStore::kClasses - 1))) {
        sizeClass = 0;
        usable = BlockStore::kSmallest;
        // Rounds up to the class's capacity: 100 bytes give 128 and class 1, 64 bytes stay in
        // class 0.
        while (usable < size) {
            usable <<= 1;
            ++sizeClass;
        }
        void** kept =
            store->m_clean[sizeClass] ? &store->m_clean[sizeClass] : &store->m_dirty[sizeClass];
        if (void* base = *kept) {
            *kept = NextOf(base);
            NextOf(base) = nullptr;
            // m_bytes counts only blocks lying in the store, so one handed out makes room under
            // kBound.
            store->m_bytes -= usable;
            // A block of this message keeps its earlier, longer bytes until
            // the wipe covers them too.
            if (SizeOf(base) < size)
                SizeOf(base) = size;
            return static_cast<unsigned char*>(base) + kHeaderSize;
        }
    }
    if (BlockStore* store = t_store; store && sizeClass == kNoClass &&
                                     size > (BlockStore::kSmallest << (BlockStore::kClasses - 1)) &&
                                     size <= BlockStore::kLargest) {
        // Sizes from 65537 to 262144 share this class, and each such block is made with the full
        // 256 KB, so the one kept fits any of them.
        sizeClass = BlockStore::kLargeClass;
        usable = BlockStore::kLargest;
        void** kept =
            store->m_clean[sizeClass] ? &store->m_clean[sizeClass] : &store->m_dirty[sizeClass];
        if (void* base = *kept) {
            *kept = nullptr;
            NextOf(base) = nullptr;
            if (SizeOf(base) < size)
                SizeOf(base) = size;
            return static_cast<unsigned char*>(base) + kHeaderSize;
        }
    }
    void* base = ::operator new(usable + kHeaderSize, std::nothrow);
    if (!base)
        throw xercesc::OutOfMemoryException();
    SizeOf(base) = size;
    // deallocate derives the capacity from this class; kNoClass keeps an exact-size block off the
    // lists, where a longer request could be given it.
    ClassOf(base) = sizeClass;
    return static_cast<unsigned char*>(base) + kHeaderSize;
}

void CQZXMLWipingMemoryManager::deallocate(void* p) {
    if (!p)
        return;
    void* base = static_cast<unsigned char*>(p) - kHeaderSize;
    std::size_t const size = SizeOf(base);
    std::size_t const sizeClass = ClassOf(base);
    if (BlockStore* store = t_store; store && sizeClass == BlockStore::kLargeClass) {
        // One larger block is kept, beside the bound.
        if (!store->m_clean[sizeClass] && !store->m_dirty[sizeClass]) {
            NextOf(base) = nullptr;
            store->m_dirty[sizeClass] = base;
            return;
        }
    } else if (store && sizeClass != kNoClass) {
        std::size_t const capacity = BlockStore::kSmallest << sizeClass;
        // Four free 64 KB blocks fill the bound exactly; one more block of any small class is then
        // wiped and freed instead.
        if (store->m_bytes + capacity <= BlockStore::kBound) {
            // Wiped with the message's other blocks when the message ends.
            NextOf(base) = store->m_dirty[sizeClass];
            store->m_dirty[sizeClass] = base;
            store->m_bytes += capacity;
            return;
        }
    }
    // A block with a class also ends here when no store is installed. Unlike a plain memset before
    // a free, explicit_bzero is not optimised away.
    explicit_bzero(p, size);
    FreeBlock(base, size);
}

void CQZXMLWipingMemoryManager::FreeBlock(void* base, std::size_t /*size*/) {
    ::operator delete(base);
}
