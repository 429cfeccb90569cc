// keyward_previousform <cache file> <provider user>
//
// Writes a persistent password cache file of a stopped daemon again as the
// previous release writes it: every password without the facts of the read
// that brought it (its record then ends with its properties), everything
// else as it was. The file is opened and sealed again under the key the
// daemon derives from its default settings and the provider user's name.
// Prints the number of passwords written without their facts; ends with 0,
// or 1 and a line on standard error when the file does not open or save.

#include <cstdio>
#include <exception>

#include "Keyward/CKWDOMDataMapper.h"
#include "Keyward/CKWDOMObjectPass.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGProductPrefix.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"
#include "QZCache/CQZCache.h"
#include "QZCache/CQZCacheDataCypher.h"
#include "QZCache/QZOMDataMapperManager.h"
#include "QZProviderEngine/CKWDPersistentStorageFile.h"
#include "QZProviderEngine/QZEngineOMDataMapper.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: keyward_previousform <cache file> <provider user>\n");
        return 1;
    }
    try {
        CQZGCryptoSvcs::SetFIPSMode(false);
        CQZGProductPrefix::SetProductPrefix("KWD");
        QZOMDataMapperManager::GetInstance()->AddDataMapper(new CKWDOMDataMapper());
        QZOMDataMapperManager::GetInstance()->AddDataMapper(new QZEngineOMDataMapper());
        CQZCacheDataCypher::GetInstance()->Init(CQZCacheDataCypher::DEFAULT_KEY_FLAGS,
                                                CQZCacheDataCypher::DEFAULT_CLIENT_APP_NAME, "", "",
                                                "", "", argv[2]);
        CKWDPersistentStorageFile storage(
            argv[1], true, CKWDPersistentStorageFile::OWNER_READ_WRITE_CACHE_FILE_PERMISSIONS);
        CQZCache cache(&storage);
        cache.LoadFromPersistentStorage(true);
        int written = 0;
        for (auto const& pass : CKWDOMObjectPass::GetAllFromCache(&cache, "*")) {
            pass->SetVersion(KWDObjectVersion());
            cache.AddObject(*pass, true);
            ++written;
        }
        cache.SaveToPersistentStorage(true, false);
        std::printf("%d\n", written);
        return 0;
    } catch (CQZGException const& failure) {
        std::fprintf(stderr, "%s\n", failure.GetMessage().c_str());
    } catch (std::exception const& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
    }
    return 1;
}
