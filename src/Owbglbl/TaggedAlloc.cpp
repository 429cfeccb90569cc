#include "Owbglbl/TaggedAlloc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

void* TaggedAlloc(std::size_t size, const char* tag) {
    // The transport computes sizes in 32-bit signed arithmetic; a size outside
    // that range is a wrapped or corrupt length, never a real request.
    if (size == 0 || size > static_cast<std::size_t>(INT32_MAX))
        return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + TAGGED_HEADER_SIZE));
    if (block == nullptr)
        return nullptr;
    std::memset(block, 0, TAGGED_HEADER_SIZE);
    if (tag != nullptr)
        std::memcpy(block, tag, strnlen(tag, TAGGED_HEADER_SIZE));
    return block + TAGGED_HEADER_SIZE;
}

void TaggedFree(void** ppBlock) {
    if (ppBlock == nullptr)
        return;
    if (*ppBlock != nullptr)
        std::free(static_cast<unsigned char*>(*ppBlock) - TAGGED_HEADER_SIZE);
    *ppBlock = nullptr;
}

char* TaggedStrdup(const char* text) {
    if (text == nullptr)
        return nullptr;
    const std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(TaggedAlloc(size, TAG_NOHEADER));
    if (copy != nullptr)
        std::memcpy(copy, text, size);
    return copy;
}

void PlainFree(void* block) {
    std::free(block);
}
