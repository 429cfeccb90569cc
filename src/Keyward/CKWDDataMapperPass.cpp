#include "Keyward/CKWDDataMapperPass.h"

#include <climits>
#include <string_view>

#include "Keyward/CKWDOMObjectPass.h"
#include "QZCache/CQZCacheDataCypher.h"
#include "QZCache/CQZCacheExceptions.h"
#include "QZCache/QZCacheRecordText.h"
#include "VQOSLib/xstringsunix.h"

char const CKWDDataMapperPass::UPDATE_DATAMEMBER[] = "LastUpdate=";
char const CKWDDataMapperPass::SAFE_DATAMEMBER[] = "Safe=";
char const CKWDDataMapperPass::FOLDER_DATAMEMBER[] = "Folder=";
char const CKWDDataMapperPass::NAME_DATAMEMBER[] = "Name=";
char const CKWDDataMapperPass::PASS_DATAMEMBER[] = "Pass=";
char const CKWDDataMapperPass::MODIFYDATE_DATAMEMBER[] = "ModifyDate=";
char const CKWDDataMapperPass::VERSION_NUMBER_DATAMEMBER[] = "VersionNumber=";
char const CKWDDataMapperPass::VERSION_DIGEST_DATAMEMBER[] = "VersionDigest=";

namespace {

// The version facts after the properties, when the record has them in
// their kept form; else none (not known).
KWDObjectVersion KeptVersion(CQZRecordReader& reader) {
    KWDObjectVersion version;
    std::string_view const numberKey = CKWDDataMapperPass::VERSION_NUMBER_DATAMEMBER;
    std::string_view const digestKey = CKWDDataMapperPass::VERSION_DIGEST_DATAMEMBER;
    if (!reader.More())
        return version;
    std::string const number = reader.Bare();
    if (!reader.More() || !number.starts_with(numberKey))
        return version;
    std::string const digest = reader.Bare();
    if (digest.starts_with(digestKey))
        KWDObjectVersion::FromKept(std::string_view(number).substr(numberKey.size()),
                                   std::string_view(digest).substr(digestKey.size()), version);
    return version;
}

}  // namespace

CKWDDataMapperPass* CKWDDataMapperPass::GetInstance() {
    static CKWDDataMapperPass* const instance = new CKWDDataMapperPass();
    return instance;
}

std::string CKWDDataMapperPass::Serialize(CQZOMObjectBase const* object) const {
    CKWDOMObjectPass const& pass = QZMappedObject<CKWDOMObjectPass, CKWDDataMapperPass>(object);
    QZOMStringMap const properties = pass.GetProperties();
    CQZRecordWriter writer(QZSourceClass<CKWDDataMapperPass>(), pass.GetIdentifier());
    writer.Keyed(UPDATE_DATAMEMBER, std::to_string(pass.GetLastUpdate()))
        .Keyed(SAFE_DATAMEMBER, pass.GetSafe())
        .Keyed(FOLDER_DATAMEMBER, pass.GetFolder())
        .Keyed(NAME_DATAMEMBER, pass.GetName())
        .Keyed(PASS_DATAMEMBER, pass.GetEncryptedPassword())
        .Keyed(MODIFYDATE_DATAMEMBER, std::to_string(static_cast<long long>(pass.GetModifyDate())))
        .Bare(std::to_string(properties.size()));
    for (auto const& [name, value] : properties)
        writer.Bare(name.Cstr()).Bare(value.Cstr());
    if (KWDObjectVersion const& version = pass.GetVersion(); version.known)
        writer.Keyed(VERSION_NUMBER_DATAMEMBER, version.NumberText())
            .Keyed(VERSION_DIGEST_DATAMEMBER, version.DigestText());
    return writer.Text();
}

std::unique_ptr<CQZOMObjectBase> CKWDDataMapperPass::Deserialize(std::string const& record) const {
    CQZRecordReader reader(record, QZSourceClass<CKWDDataMapperPass>());
    std::string const lastUpdate = reader.Keyed(UPDATE_DATAMEMBER);
    std::string const safe = reader.Keyed(SAFE_DATAMEMBER);
    std::string const folder = reader.Keyed(FOLDER_DATAMEMBER);
    std::string const name = reader.Keyed(NAME_DATAMEMBER);
    if (lastUpdate.empty() || safe.empty() || folder.empty() || name.empty())
        reader.Refuse(__LINE__);
    std::string const sealed = reader.Keyed(PASS_DATAMEMBER);
    long long const modifyDate = Xatoi64(reader.Keyed(MODIFYDATE_DATAMEMBER).c_str());
    long long const count = Xatoi64(reader.Bare().c_str());
    QZOMStringMap properties;
    for (long long i = 0; i < count; ++i) {
        // Each property is two further elements; a count beyond them is refused.
        if (!reader.More())
            reader.Refuse(__LINE__);
        Stringic const property(reader.Bare().c_str());
        if (!reader.More())
            reader.Refuse(__LINE__);
        properties[property] = Stringic(reader.Bare().c_str());
    }
    KWDObjectVersion const version = KeptVersion(reader);
    destructablestring const password = CQZCacheDataCypher::GetInstance()->Decrypt(sealed);
    auto pass = std::make_unique<CKWDOMObjectPass>(safe, folder, name, password,
                                                   static_cast<time_t>(modifyDate), properties);
    pass->SetLastUpdate(Xatoi64(lastUpdate.c_str()));
    pass->SetVersion(version);
    return pass;
}
