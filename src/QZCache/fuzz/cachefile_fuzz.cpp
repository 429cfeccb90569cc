// Fuzz target of the persistent cache file's reader: the input's lines
// (split at line feeds) are the logical lines of a storage, loaded into a
// cache with verification (or without, when the first byte is odd), which
// reads the header, checks the digest and the key order and decodes every
// entry through the registered data mapper. A file that loads is saved and
// loaded again, which must give the same entries.

#include <cstddef>
#include <cstdint>
#include <string>

#include "QZCache/CQZCache.h"
#include "QZCache/tests/QZCacheTestKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qzcachekit::PrepareProcess();
    std::string const text(reinterpret_cast<char const*>(data), size);
    bool const verify = size == 0 || (data[0] & 1) == 0;
    qzcachekit::MemoryStorage storage;
    size_t start = verify || size == 0 ? 0 : 1;
    while (start <= text.size()) {
        size_t const end = text.find('\n', start);
        storage.stored.push_back(text.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    CQZCache cache(&storage);
    try {
        cache.LoadFromPersistentStorage(verify);
    } catch (CQZGException const&) {
        if (!cache.FindObjects("*", CQZOMObjectBase::Type, false).empty())
            __builtin_trap();  // a refused file left entries behind
        return 0;
    }
    size_t const count = cache.FindObjects("*", CQZOMObjectBase::Type, false).size();
    qzcachekit::MemoryStorage copy;
    CQZCache again(&copy);
    cache.SaveToPersistentStorage(true, false);
    copy.stored = storage.stored;
    again.LoadFromPersistentStorage(true);
    if (again.FindObjects("*", CQZOMObjectBase::Type, false).size() != count)
        __builtin_trap();
    return 0;
}
