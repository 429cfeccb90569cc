#pragma once
// The memory manager the XML library runs with (CQZXMLLib::Init installs it):
// every block the library gives back is zero-filled before it returns to the
// heap. Protocol messages carry passwords in their elements; the documents,
// the transcoded texts and the writer's output that hold them all live in
// blocks of this manager, so no freed block keeps a secret.
//
// Blocks come from the global operator new with a small header that records
// their size; an allocation that fails raises the library's
// OutOfMemoryException, as the library's own manager does.
//
// Thread-safe: no state of its own beyond the heap's. One instance for the
// process (Instance); it is never destroyed, so that it outlives every block
// and every stop of the library.

#include <xercesc/framework/MemoryManager.hpp>

#include <cstddef>

class CQZXMLWipingMemoryManager : public xercesc::MemoryManager {
public:
    // Bytes in front of each block: its size, keeping the block aligned as
    // the global operator new aligns.
    static constexpr std::size_t kHeaderSize = alignof(std::max_align_t);

    // The process's instance.
    static CQZXMLWipingMemoryManager* Instance();

    CQZXMLWipingMemoryManager() = default;
    ~CQZXMLWipingMemoryManager() override;
    CQZXMLWipingMemoryManager(CQZXMLWipingMemoryManager const&) = delete;
    CQZXMLWipingMemoryManager& operator=(CQZXMLWipingMemoryManager const&) = delete;

    xercesc::MemoryManager* getExceptionMemoryManager() override;
    void* allocate(XMLSize_t size) override;
    // Zero-fills the block over its whole size, then frees it; null is ignored.
    void deallocate(void* p) override;

protected:
    // The last step of deallocate: gives the block (its header at `base`,
    // `size` usable bytes after it, already zero-filled) back to the heap.
    virtual void FreeBlock(void* base, std::size_t size);
};
