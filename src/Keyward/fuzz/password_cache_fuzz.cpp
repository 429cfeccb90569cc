// Fuzz target of the persistent cache file of applications and passwords:
// the input becomes the cache file in a private folder (forms in
// CacheFileFuzzKit.h), loaded as the daemon loads its persistent cache:
// through the persistent storage file (mode, owner and folder checks, line
// reading, the cypher's unseal), the cache's header, digest and key order and
// the provider's and the engine's data mappers (applications, passwords,
// their connections, configuration files, global provider data); a damaged
// file is set aside and replaced. The loaded cache is then searched as the
// request handlers search it (an application, a password by query), saved,
// and loaded again by a second cache, which must succeed with the same
// objects, setting nothing aside. Every password object read is wiped with
// its object, as the cache does.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Keyward/CKWDCacheHandler.h"
#include "Keyward/CKWDOMDataMapper.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "QZCache/CQZCache.h"
#include "QZCache/CQZOMObjectBase.h"
#include "QZCache/QZOMDataMapperManager.h"
#include "QZProviderEngine/CKWDPersistentStorageFile.h"
#include "QZProviderEngine/QZEngineDaemonServices.h"
#include "QZProviderEngine/QZEngineOMDataMapper.h"
#include "QZProviderEngine/fuzz/CacheFileFuzzKit.h"

using cachefilefuzz::Check;

namespace {

bool Start() {
    cachefilefuzz::Start();
    QZOMDataMapperManager::GetInstance()->AddDataMapper(new CKWDOMDataMapper());
    QZOMDataMapperManager::GetInstance()->AddDataMapper(new QZEngineOMDataMapper());
    return true;
}

// Loads the file into `cache` as the daemon does; the number of objects.
std::size_t Load(CQZCache& cache, std::string const& path) {
    QZEngineDaemonServices::Get()->InitCacheFromPersistentFile(
        &cache, true, path, "Persistent storage file doesn't exist. Creating storage file...");
    return cache.FindObjects("*", CQZOMObjectBase::Type, false).size();
}

// The handlers' look-ups; not finding is their way to refuse.
void Search(CQZCache& cache) {
    CKWDCacheHandler handler(&cache);
    try {
        handler.GetAppFromCache(Stringic(CKWDOMObjectApp::IdTerm("app1").c_str()));
    } catch (CQZGException const&) {
    }
    try {
        handler.GetPassFromCache(Stringic("Safe=S1;Folder=Root;Object=o1"));
    } catch (CQZGException const&) {
    }
    try {
        CKWDPasswordQuery const query(Stringic("Safe=S1;Folder=Root;Object=o1"), 0);
        handler.GetPassFromCache(1, query);
    } catch (CQZGException const&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static bool const started = Start();
    return started ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    std::string bytes;
    if (!cachefilefuzz::FileBytes(data, size, &bytes))
        return 0;
    std::string const path = cachefilefuzz::Folder() + "/keyward_cache.dat";
    cachefilefuzz::WriteFile(path, bytes);
    std::size_t count = 0;
    {
        CKWDPersistentStorageFile storage(
            path, true, CKWDPersistentStorageFile::OWNER_READ_WRITE_CACHE_FILE_PERMISSIONS);
        CQZCache cache(&storage);
        count = Load(cache, path);
        Search(cache);
        CKWDCacheHandler(&cache).SaveCache(true);
    }
    cachefilefuzz::CheckFileAfterLoad(path);
    int const setAside = cachefilefuzz::SetAsideCount();
    {
        CKWDPersistentStorageFile storage(
            path, true, CKWDPersistentStorageFile::OWNER_READ_WRITE_CACHE_FILE_PERMISSIONS);
        CQZCache cache(&storage);
        Check(Load(cache, path) == count);
        Check(cachefilefuzz::SetAsideCount() == setAside);
    }
    cachefilefuzz::EmptyFolder();
    return 0;
}
