// Where a cached password's bytes go: the cache filled as the daemon's first
// requests fill it (one password object and one connection of the
// application and query to it for each password, the road's queries
// "Safe=S1;Folder=Root;Object=o<i>"), each part's heap bytes measured as the
// allocator counts them in use (mallinfo2), so that the figures hold
// whatever else the machine runs:
//
//   password object   the cached copy of the password (its location, the
//                     sealed password, its properties)
//   sealed password   the part of that object that is the seal's text
//   connection        the cached link of the application and query to it
//   entries, indexes  what the cache adds for the two objects (its entries
//                     by key and its indexes by type, term and identifier)
//
// and the sum a password, at 10,000 and 100,000 passwords. The daemon's
// resident memory (road_bench) adds what its allocator keeps beside these.
//
//   cache_memory_bench [--passwords N]   (default 10000,100000)

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Keyward/CKWDOMDataMapper.h"
#include "Keyward/CKWDOMObjectAppPassConnection.h"
#include "Keyward/CKWDOMObjectPass.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGProductPrefix.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"
#include "QZCache/CQZCache.h"
#include "QZCache/CQZCacheDataCypher.h"
#include "QZCache/QZOMDataMapperManager.h"
#include "QZProviderEngine/QZEngineOMDataMapper.h"

namespace {

// The heap's blocks in use and the blocks mapped on their own (the large
// tables of the indexes among them).
size_t InUse() {
    struct mallinfo2 const info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The bytes a password takes, by part, over `count` passwords.
struct Parts {
    double object = 0;
    double sealed = 0;
    double connection = 0;
    double cache = 0;
    double Total() const { return object + connection + cache; }
};

// The elements of the query "Safe=S<n>;Folder=Root;Object=o<i>".
QZOMStringMap Query(long i) {
    std::string const safe = "S" + std::to_string((i - 1) / 1000 + 1);
    std::string const object = "o" + std::to_string(i);
    return {{Stringic("Safe"), Stringic(safe.c_str())},
            {Stringic("Folder"), Stringic("Root")},
            {Stringic("Object"), Stringic(object.c_str())}};
}

Parts Measure(long count) {
    CQZCache cache(nullptr);
    long long const appKey = 1;
    Parts parts;
    std::vector<std::unique_ptr<CKWDOMObjectPass>> passwords;
    std::vector<std::unique_ptr<CKWDOMObjectAppPassConnection>> connections;
    passwords.reserve(static_cast<size_t>(count));
    connections.reserve(static_cast<size_t>(count));
    // The objects alone, as the cache would copy them.
    size_t before = InUse();
    for (long i = 1; i <= count; ++i) {
        std::string const safe = "S" + std::to_string((i - 1) / 1000 + 1);
        destructablestring const password(("pw" + std::to_string(i)).c_str());
        passwords.push_back(std::make_unique<CKWDOMObjectPass>(
            &cache, safe, "Root", "o" + std::to_string(i), password, 1700000000, QZOMStringMap()));
    }
    parts.object = static_cast<double>(InUse() - before) / static_cast<double>(count);
    for (auto const& password : passwords)
        parts.sealed += static_cast<double>(password->GetEncryptedPassword().capacity() + 1);
    parts.sealed /= static_cast<double>(count);
    before = InUse();
    for (long i = 1; i <= count; ++i) {
        QZOMStringMap const query = Query(i);
        connections.push_back(std::make_unique<CKWDOMObjectAppPassConnection>(appKey, i, query, 1));
        connections.back()->SetCache(&cache);
    }
    parts.connection = static_cast<double>(InUse() - before) / static_cast<double>(count);
    // What the cache holds beyond its copies of the objects.
    before = InUse();
    for (long i = 0; i < count; ++i) {
        passwords[static_cast<size_t>(i)]->SetKey(-1);
        cache.AddObject(*passwords[static_cast<size_t>(i)], false);
        connections[static_cast<size_t>(i)]->SetKey(-1);
        cache.AddObject(*connections[static_cast<size_t>(i)], false);
    }
    double const held = static_cast<double>(InUse() - before) / static_cast<double>(count);
    parts.cache = held - parts.object - parts.connection;
    return parts;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<long> counts = {10000, 100000};
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--passwords")
            counts = {std::max(1L, std::atol(argv[++i]))};
    CQZGCryptoSvcs::SetFIPSMode(false);
    CQZGProductPrefix::SetProductPrefix("KWD");
    QZOMDataMapperManager::GetInstance()->AddDataMapper(new CKWDOMDataMapper());
    QZOMDataMapperManager::GetInstance()->AddDataMapper(new QZEngineOMDataMapper());
    CQZCacheDataCypher::GetInstance()->Init(CQZCacheDataCypher::DEFAULT_KEY_FLAGS,
                                            CQZCacheDataCypher::DEFAULT_CLIENT_APP_NAME, "", "", "",
                                            "", "bench");
    std::printf("heap bytes of a cached password (in use, as the allocator counts them):\n");
    for (long count : counts) {
        Parts const parts = Measure(count);
        std::printf(
            "  %ld passwords: %.0f B a password = object %.0f (its sealed password %.0f) + "
            "connection %.0f + cache entries and indexes %.0f; %.1f MB in all\n",
            count, parts.Total(), parts.object, parts.sealed, parts.connection, parts.cache,
            parts.Total() * static_cast<double>(count) / (1024.0 * 1024.0));
    }
    return 0;
}
