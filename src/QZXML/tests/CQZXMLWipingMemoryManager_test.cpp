// The library's memory manager: freed blocks are zero-filled before they go
// back to the heap, and the library runs with it once started.

#include "QZXML/CQZXMLWipingMemoryManager.h"
#include "QZXML/CQZXMLLib.h"

#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Looks at each block as it is handed back to the heap.
class SeeingManager : public CQZXMLWipingMemoryManager {
public:
    struct SFreed {
        std::size_t size;
        bool allZero;
    };
    std::vector<SFreed> freed;

protected:
    void FreeBlock(void* base, std::size_t size) override {
        auto const* bytes = static_cast<unsigned char const*>(base) + kHeaderSize;
        bool zero = true;
        for (std::size_t i = 0; i < size; ++i)
            zero = zero && bytes[i] == 0;
        freed.push_back({size, zero});
        CQZXMLWipingMemoryManager::FreeBlock(base, size);
    }
};

}  // namespace

TEST(CQZXMLWipingMemoryManagerTest, FreedBlocksAreZeroFilledOverTheirWholeSize) {
    SeeingManager manager;
    for (std::size_t size : {std::size_t{1}, std::size_t{17}, std::size_t{4096}}) {
        SCOPED_TRACE(size);
        void* block = manager.allocate(size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
        std::memset(block, 'S', size);
        manager.deallocate(block);
        ASSERT_FALSE(manager.freed.empty());
        EXPECT_EQ(manager.freed.back().size, size);
        EXPECT_TRUE(manager.freed.back().allZero);
    }
    std::size_t const before = manager.freed.size();
    manager.deallocate(nullptr);
    EXPECT_EQ(manager.freed.size(), before);
    EXPECT_EQ(manager.getExceptionMemoryManager(), &manager);
}

TEST(CQZXMLWipingMemoryManagerTest, ASizeBeyondTheHeapIsTheLibrarysOutOfMemory) {
    SeeingManager manager;
    EXPECT_THROW(manager.allocate(SIZE_MAX), xercesc::OutOfMemoryException);
}

TEST(CQZXMLWipingMemoryManagerTest, TheLibraryRunsWithIt) {
    CQZXMLLib lib(true);
    ASSERT_TRUE(CQZXMLLib::IsInit());
    EXPECT_EQ(xercesc::XMLPlatformUtils::fgMemoryManager, CQZXMLWipingMemoryManager::Instance());
}

// A thread's store for one message: a freed block keeps its bytes only until
// the message ends, then it is wiped and kept for the next message's blocks
// of its size class; past the store's bound blocks are wiped and freed at
// once, as without a store.
TEST(CQZXMLWipingMemoryManagerTest, AStoreWipesAMessagesBlocksWhenTheMessageEnds) {
    using Store = CQZXMLWipingMemoryManager::BlockStore;
    SeeingManager manager;
    Store store;
    CQZXMLWipingMemoryManager::UseStore(&store);
    auto* block = static_cast<unsigned char*>(manager.allocate(100));
    std::memset(block, 'S', 100);
    manager.deallocate(block);
    EXPECT_TRUE(manager.freed.empty());  // kept, not given back
    // The same message gets the block back (its bytes are its own).
    EXPECT_EQ(block, manager.allocate(70));
    std::memset(block, 'T', 70);  // its last 30 bytes still hold 'S'
    manager.deallocate(block);
    // Blocks beyond the bound go as without a store: the store holds 256 KB,
    // the 128-byte block and three of 64 KB; the last two go at once.
    std::vector<void*> big;
    for (int i = 0; i < 5; ++i)
        big.push_back(manager.allocate(60000));
    for (void* p : big) {
        std::memset(p, 'S', 60000);
        manager.deallocate(p);
    }
    ASSERT_EQ(2u, manager.freed.size());
    EXPECT_TRUE(manager.freed[0].allZero);
    EXPECT_TRUE(manager.freed[1].allZero);
    CQZXMLWipingMemoryManager::UseStore(nullptr);
    store.EndMessage();
    bool zero = true;
    for (int i = 0; i < 100; ++i)
        zero = zero && block[i] == 0;
    EXPECT_TRUE(zero);
    // Outside a message a block is wiped and freed at once, even one of the
    // store's classes.
    CQZXMLWipingMemoryManager::UseStore(&store);
    EXPECT_EQ(block, manager.allocate(100));  // the wiped block, reused
    CQZXMLWipingMemoryManager::UseStore(nullptr);
    std::memset(block, 'S', 100);
    manager.deallocate(block);
    EXPECT_EQ(3u, manager.freed.size());
    EXPECT_TRUE(manager.freed.back().allZero);
    store.Clear();
}

// The library's reader of a text is one block of about 160 KB, made and
// freed for every text: a store keeps one such block for the next message
// (wiped over what was asked of it when the message ends, never given back
// to the heap between messages); a second one at once, or one beyond
// 256 KB, is wiped and freed as without a store.
TEST(CQZXMLWipingMemoryManagerTest, AStoreKeepsOneLargerBlockForTheNextMessage) {
    using Store = CQZXMLWipingMemoryManager::BlockStore;
    constexpr std::size_t kReader = 164032;
    constexpr std::size_t kBeyond = 256 * 1024 + 1;
    SeeingManager manager;
    Store store;
    CQZXMLWipingMemoryManager::UseStore(&store);
    auto* reader = static_cast<unsigned char*>(manager.allocate(kReader));
    auto* second = static_cast<unsigned char*>(manager.allocate(kReader));
    void* beyond = manager.allocate(kBeyond);
    std::memset(reader, 'S', kReader);
    std::memset(second, 'S', kReader);
    std::memset(beyond, 'S', kBeyond);
    manager.deallocate(reader);
    EXPECT_TRUE(manager.freed.empty());  // kept
    manager.deallocate(second);
    manager.deallocate(beyond);
    ASSERT_EQ(2u, manager.freed.size());
    EXPECT_EQ(kReader, manager.freed[0].size);
    EXPECT_TRUE(manager.freed[0].allZero);
    EXPECT_EQ(kBeyond, manager.freed[1].size);
    EXPECT_TRUE(manager.freed[1].allZero);
    // The same message gets it back, for a smaller text too; its bytes
    // are the message's own until the message ends.
    EXPECT_EQ(reader, manager.allocate(70000));
    EXPECT_EQ('S', reader[kReader - 1]);
    manager.deallocate(reader);
    store.EndMessage();
    bool zero = true;
    for (std::size_t i = 0; i < kReader; ++i)
        zero = zero && reader[i] == 0;
    EXPECT_TRUE(zero) << "the larger block's bytes outlived its message";
    // The next message's reader is the same block, wiped.
    EXPECT_EQ(reader, manager.allocate(kReader));
    manager.deallocate(reader);
    CQZXMLWipingMemoryManager::UseStore(nullptr);
    EXPECT_EQ(2u, manager.freed.size());
    store.Clear();
}
