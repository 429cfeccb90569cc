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
