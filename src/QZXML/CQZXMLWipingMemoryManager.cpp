#include "QZXML/CQZXMLWipingMemoryManager.h"

#include <xercesc/util/OutOfMemoryException.hpp>

#include <string.h>

#include <cstdint>
#include <new>

CQZXMLWipingMemoryManager* CQZXMLWipingMemoryManager::Instance() {
    static CQZXMLWipingMemoryManager* const instance = new CQZXMLWipingMemoryManager();
    return instance;
}

CQZXMLWipingMemoryManager::~CQZXMLWipingMemoryManager() = default;

xercesc::MemoryManager* CQZXMLWipingMemoryManager::getExceptionMemoryManager() {
    return this;
}

void* CQZXMLWipingMemoryManager::allocate(XMLSize_t size) {
    if (size > SIZE_MAX - kHeaderSize)
        throw xercesc::OutOfMemoryException();
    void* base = ::operator new(size + kHeaderSize, std::nothrow);
    if (!base)
        throw xercesc::OutOfMemoryException();
    *static_cast<std::size_t*>(base) = size;
    return static_cast<unsigned char*>(base) + kHeaderSize;
}

void CQZXMLWipingMemoryManager::deallocate(void* p) {
    if (!p)
        return;
    void* base = static_cast<unsigned char*>(p) - kHeaderSize;
    std::size_t const size = *static_cast<std::size_t*>(base);
    explicit_bzero(p, size);
    FreeBlock(base, size);
}

void CQZXMLWipingMemoryManager::FreeBlock(void* base, std::size_t /*size*/) {
    ::operator delete(base);
}
