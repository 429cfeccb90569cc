// keyward_previousform <cache file> <provider user>
//
// The previous release's reading and writing of a persistent password cache
// file, for the tests of the upgrade both ways: the file of a stopped daemon
// is loaded with the password records read as that release reads them (the
// elements through the properties, nothing after them), and saved again,
// each password then in that release's form (without the facts of its read,
// which that release does not know). Everything else is read and written by
// this build's code, which that release shares. The file is opened and
// sealed under the key the daemon derives from its default settings and the
// provider user's name. Prints the number of passwords read; ends with 0, or
// 1 and a line on standard error when the file does not load or save.

#include <cstdio>
#include <exception>
#include <memory>

#include "Keyward/CKWDDataMapperPass.h"
#include "Keyward/CKWDOMDataMapper.h"
#include "Keyward/CKWDOMObjectPass.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGException.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGProductPrefix.h"
#include "Nimbet/NimbetGenericPrivate/CQZGCryptoSvcs.h"
#include "QZCache/CQZCache.h"
#include "QZCache/CQZCacheDataCypher.h"
#include "QZCache/IOMDataMapper.h"
#include "QZCache/QZCacheRecordText.h"
#include "QZCache/QZOMDataMapperManager.h"
#include "QZProviderEngine/CKWDPersistentStorageFile.h"
#include "QZProviderEngine/QZEngineOMDataMapper.h"
#include "VQOSLib/xstringsunix.h"

namespace {

// The previous release's reader of a password record, as it stands there,
// kept apart from this release's reader on purpose: a change of that one
// must not change what stands for the release already installed. The
// objects it makes are of no known version.
class PreviousPasswordRecord : public CQZDataMapper {
public:
    std::string Serialize(CQZOMObjectBase const* object) const override {
        return CKWDDataMapperPass::GetInstance()->Serialize(object);
    }
    std::unique_ptr<CQZOMObjectBase> Deserialize(std::string const& record) const override {
        using M = CKWDDataMapperPass;
        CQZRecordReader reader(record, QZSourceClass<CKWDDataMapperPass>());
        std::string const lastUpdate = reader.Keyed(M::UPDATE_DATAMEMBER);
        std::string const safe = reader.Keyed(M::SAFE_DATAMEMBER);
        std::string const folder = reader.Keyed(M::FOLDER_DATAMEMBER);
        std::string const name = reader.Keyed(M::NAME_DATAMEMBER);
        if (lastUpdate.empty() || safe.empty() || folder.empty() || name.empty())
            reader.Refuse(__LINE__);
        std::string const sealed = reader.Keyed(M::PASS_DATAMEMBER);
        long long const modifyDate = Xatoi64(reader.Keyed(M::MODIFYDATE_DATAMEMBER).c_str());
        long long const count = Xatoi64(reader.Bare().c_str());
        QZOMStringMap properties;
        for (long long i = 0; i < count; ++i) {
            if (!reader.More())
                reader.Refuse(__LINE__);
            Stringic const property(reader.Bare().c_str());
            if (!reader.More())
                reader.Refuse(__LINE__);
            properties[property] = Stringic(reader.Bare().c_str());
        }
        destructablestring const password = CQZCacheDataCypher::GetInstance()->Decrypt(sealed);
        auto pass = std::make_unique<CKWDOMObjectPass>(safe, folder, name, password,
                                                       static_cast<time_t>(modifyDate), properties);
        pass->SetLastUpdate(Xatoi64(lastUpdate.c_str()));
        return pass;
    }
};

// Answers for the passwords only, ahead of the provider's own table.
class PreviousTable : public IOMDataMapper {
public:
    CQZDataMapper* GetDataMapper(int type) override {
        static PreviousPasswordRecord reader;
        return type == CKWDOMObjectPass::Type ? &reader : nullptr;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: keyward_previousform <cache file> <provider user>\n");
        return 1;
    }
    try {
        CQZGCryptoSvcs::SetFIPSMode(false);
        CQZGProductPrefix::SetProductPrefix("KWD");
        QZOMDataMapperManager::GetInstance()->AddDataMapper(new PreviousTable());
        QZOMDataMapperManager::GetInstance()->AddDataMapper(new CKWDOMDataMapper());
        QZOMDataMapperManager::GetInstance()->AddDataMapper(new QZEngineOMDataMapper());
        CQZCacheDataCypher::GetInstance()->Init(CQZCacheDataCypher::DEFAULT_KEY_FLAGS,
                                                CQZCacheDataCypher::DEFAULT_CLIENT_APP_NAME, "", "",
                                                "", "", argv[2]);
        CKWDPersistentStorageFile storage(
            argv[1], true, CKWDPersistentStorageFile::OWNER_READ_WRITE_CACHE_FILE_PERMISSIONS);
        CQZCache cache(&storage);
        cache.LoadFromPersistentStorage(true);
        size_t const read = CKWDOMObjectPass::GetAllFromCache(&cache, "*").size();
        cache.SaveToPersistentStorage(true, false);
        std::printf("%zu\n", read);
        return 0;
    } catch (CQZGException const& failure) {
        std::fprintf(stderr, "%s\n", failure.GetMessage().c_str());
    } catch (std::exception const& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
    }
    return 1;
}
