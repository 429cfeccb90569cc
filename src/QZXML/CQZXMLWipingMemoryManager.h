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
// A thread that works on one message at a time installs a BlockStore for
// the time of the message (CQZXMLThreadObjects does, for its lease): blocks
// the library frees meanwhile are kept unwiped in the store and given to the
// same message's next allocations of their size class, and at the message's
// end every block it used is wiped at once (EndMessage) and kept, wiped, for
// the next message. One larger block (above 64 KB, up to 256 KB: the
// library's reader of a text is one such block, made and freed for every
// text parsed) is kept the same way, beside the bound, so that it is not
// taken from and given back to the shared heap for every message. A block
// that is freed outside a message, is too large for the store, or does not
// fit in its bound is wiped and freed as above.
//
// Thread-safe: no state of its own beyond the heap's and each thread's store. One instance for the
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

    // Blocks kept for one thread; not synchronised (its thread only, or a
    // caller that knows the thread holds no message).
    class BlockStore {
    public:
        BlockStore() = default;
        ~BlockStore();
        BlockStore(BlockStore const&) = delete;
        BlockStore& operator=(BlockStore const&) = delete;
        // Wipes the blocks freed since the last call and keeps them.
        void EndMessage();
        // Wipes and frees every block held.
        void Clear();

    private:
        friend class CQZXMLWipingMemoryManager;
        // Size classes of 64 bytes to 64 KB, doubling.
        static constexpr int kClasses = 11;
        static constexpr std::size_t kSmallest = 64;
        // Bytes of blocks a store keeps at most.
        static constexpr std::size_t kBound = 256 * 1024;
        // The one larger block: its class, and the size it is made with.
        static constexpr int kLargeClass = kClasses;
        static constexpr std::size_t kLargest = 256 * 1024;
        void* m_clean[kClasses + 1] = {};
        void* m_dirty[kClasses + 1] = {};
        std::size_t m_bytes = 0;
    };
    // Installs `store` for the calling thread (null: none).
    static void UseStore(BlockStore* store);

protected:
    // The last step of deallocate: gives the block (its header at `base`,
    // `size` usable bytes after it, already zero-filled) back to the heap.
    virtual void FreeBlock(void* base, std::size_t size);
};
