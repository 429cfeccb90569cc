#include "QZProviderEngine/CKWDDataMapperConfigurationFile.h"

#include "QZCache/CQZCacheExceptions.h"
#include "QZCache/QZCacheRecordText.h"
#include "QZProviderEngine/CKWDOMObjectConfigurationFile.h"

char const CKWDDataMapperConfigurationFile::FILENAME_DATAMEMBER[] = "FileName=";
char const CKWDDataMapperConfigurationFile::FILECONTENT_DATAMEMBER[] = "FileContent=";

CKWDDataMapperConfigurationFile* CKWDDataMapperConfigurationFile::GetInstance() {
    static CKWDDataMapperConfigurationFile* const instance = new CKWDDataMapperConfigurationFile();
    return instance;
}

std::string CKWDDataMapperConfigurationFile::Serialize(CQZOMObjectBase const* object) const {
    CKWDOMObjectConfigurationFile const& file =
        QZMappedObject<CKWDOMObjectConfigurationFile, CKWDDataMapperConfigurationFile>(object);
    CQZRecordWriter writer(QZSourceClass<CKWDDataMapperConfigurationFile>(), file.GetIdentifier());
    writer.Keyed(FILENAME_DATAMEMBER, file.GetFileName())
        .Keyed(FILECONTENT_DATAMEMBER, file.GetFileContent())
        .Terminate();
    return writer.Text();
}

std::unique_ptr<CQZOMObjectBase> CKWDDataMapperConfigurationFile::Deserialize(
    std::string const& record) const {
    CQZRecordReader reader(record, QZSourceClass<CKWDDataMapperConfigurationFile>());
    std::string const name = reader.Keyed(FILENAME_DATAMEMBER);
    if (name.empty())
        reader.Refuse(__LINE__);
    std::string const content = reader.Keyed(FILECONTENT_DATAMEMBER);
    return std::make_unique<CKWDOMObjectConfigurationFile>(name, content);
}
