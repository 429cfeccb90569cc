// Fuzz target of the configuration cache reader: the input becomes the
// configuration cache file (configuration_cache.dat) in a private provider
// cache folder (forms in CacheFileFuzzKit.h), which a configuration manager
// of its own opens as the daemon does at start-up: through the persistent
// storage file (mode, owner and folder checks, line reading, the cypher's
// unseal), the cache's header, digest and key order and the engine's data
// mappers (configuration files, global provider data); a damaged file is
// set aside and replaced. The loaded cache is then read as the daemon reads
// it (a global variable, a cached file, every object) and saved as an
// operation saves it, and a second manager opens what the first left: that load must succeed with
// the same objects, setting nothing aside.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "QZCache/CQZCache.h"
#include "QZCache/CQZOMObjectBase.h"
#include "QZCache/QZOMDataMapperManager.h"
#include "QZProviderEngine/CKWDConfFileSpec.h"
#include "QZProviderEngine/CKWDConfigurationManager.h"
#include "QZProviderEngine/CKWDOMObjectConfigurationFile.h"
#include "QZProviderEngine/QZEngineConfSupplier.h"
#include "QZProviderEngine/QZEngineOMDataMapper.h"
#include "QZProviderEngine/fuzz/CacheFileFuzzKit.h"

using cachefilefuzz::Check;

namespace {

bool Start() {
    cachefilefuzz::Start();
    QZOMDataMapperManager::GetInstance()->AddDataMapper(new QZEngineOMDataMapper());
    return true;
}

// Reads the cache as the configuration does; the number of its objects.
std::size_t ReadAsDaemon(CKWDConfigurationManager& manager) {
    try {
        manager.GetGlobalVariable(MuscleString("ProviderUserType"));
    } catch (CQZGException const&) {
        // 195E: no such variable.
    }
    CKWDConfFileSpec const spec(MuscleString("PasswordManager"), MuscleString("Root"),
                                MuscleString("main.conf"));
    if (std::unique_ptr<CKWDOMObjectConfigurationFile> file =
            manager.FindCachedConfigurationFile(spec))
        Check(!file->GetFileName().empty());
    return manager.GetConfigurationCache()->FindObjects("*", CQZOMObjectBase::Type, false).size();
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
    CQZGUnixFSFileName const folder(cachefilefuzz::Folder().c_str());
    std::string const path =
        cachefilefuzz::Folder() + "/" +
        QZEngineConfSupplier::GetInstance()->GetConfigurationCacheFileName().Cstr();
    cachefilefuzz::WriteFile(path, bytes);
    std::size_t count = 0;
    {
        CKWDConfigurationManager manager;
        manager.InitConfigurationCache(folder);
        Check(manager.IsConfigurationCacheInitialized());
        count = ReadAsDaemon(manager);
        // Saved as an operation saves it: what loaded must write out again.
        manager.GetConfigurationCache()->SaveToPersistentStorage(true, false);
    }
    cachefilefuzz::CheckFileAfterLoad(path);
    int const setAside = cachefilefuzz::SetAsideCount();
    {
        CKWDConfigurationManager again;
        again.InitConfigurationCache(folder);
        Check(cachefilefuzz::SetAsideCount() == setAside);
        Check(ReadAsDaemon(again) == count);
    }
    cachefilefuzz::EmptyFolder();
    return 0;
}
