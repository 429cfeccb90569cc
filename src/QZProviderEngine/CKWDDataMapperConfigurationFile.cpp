#include "QZProviderEngine/CKWDDataMapperConfigurationFile.h"

#include "QZCache/CQZCacheExceptions.h"
#include "QZCache/QZCacheRecordText.h"
#include "QZProviderEngine/CKWDOMObjectConfigurationFile.h"

namespace {

constexpr char kUnit[] = "QZProviderEngine/CKWDDataMapperConfigurationFile";

std::string const& Source() {
    static std::string const name = QZSourceClass<CKWDDataMapperConfigurationFile>();
    return name;
}

}  // namespace

char const CKWDDataMapperConfigurationFile::FILENAME_DATAMEMBER[] = "FileName=";
char const CKWDDataMapperConfigurationFile::FILECONTENT_DATAMEMBER[] = "FileContent=";

CKWDDataMapperConfigurationFile* CKWDDataMapperConfigurationFile::GetInstance() {
    static CKWDDataMapperConfigurationFile* const instance = new CKWDDataMapperConfigurationFile();
    return instance;
}

std::string CKWDDataMapperConfigurationFile::Serialize(CQZOMObjectBase const* object) const {
    auto const* file = dynamic_cast<CKWDOMObjectConfigurationFile const*>(object);
    if (file == nullptr)
        QZ_CACHE_RAISE(OMSerializeDataException, Source(), QZ_CACHE_MSG_028E);
    CQZRecordWriter writer(Source(), file->GetIdentifier());
    writer.Keyed(FILENAME_DATAMEMBER, file->GetFileName())
        .Keyed(FILECONTENT_DATAMEMBER, file->GetFileContent())
        .Terminate();
    return writer.Text();
}

std::unique_ptr<CQZOMObjectBase> CKWDDataMapperConfigurationFile::Deserialize(
    std::string const& record) const {
    CQZRecordReader reader(record, Source());
    std::string const name = reader.Keyed(FILENAME_DATAMEMBER);
    if (name.empty())
        reader.Refuse(__LINE__);
    std::string const content = reader.Keyed(FILECONTENT_DATAMEMBER);
    return std::make_unique<CKWDOMObjectConfigurationFile>(name, content);
}
