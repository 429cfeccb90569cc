#include "QZProviderEngine/CKWDDataMapperGlobalProviderData.h"

#include "QZCache/CQZCacheExceptions.h"
#include "QZCache/QZCacheRecordText.h"
#include "QZProviderEngine/CKWDOMGlobalProviderData.h"
#include "VQOSLib/xstringsunix.h"

char const CKWDDataMapperGlobalProviderData::UPDATE_DATAMEMBER[] = "LastUpdate=";
char const CKWDDataMapperGlobalProviderData::VARS_DATAMAMBER[] = "vars=";
char const CKWDDataMapperGlobalProviderData::VARS_ASSIGNMENT[] = "=";
char const CKWDDataMapperGlobalProviderData::VARS_SEPERATOR[] = "|";

CKWDDataMapperGlobalProviderData* CKWDDataMapperGlobalProviderData::GetInstance() {
    static CKWDDataMapperGlobalProviderData* const instance =
        new CKWDDataMapperGlobalProviderData();
    return instance;
}

std::string CKWDDataMapperGlobalProviderData::Serialize(CQZOMObjectBase const* object) const {
    CKWDOMGlobalProviderData const& data =
        QZMappedObject<CKWDOMGlobalProviderData, CKWDDataMapperGlobalProviderData>(object);
    std::string variables;
    for (auto const& [name, value] : data.GetVars()) {
        QZRecordEscape(name.Cstr(), variables);
        variables += VARS_ASSIGNMENT;
        QZRecordEscape(value.Cstr(), variables);
        variables += VARS_SEPERATOR;
    }
    CQZRecordWriter writer(QZSourceClass<CKWDDataMapperGlobalProviderData>(), data.GetIdentifier());
    writer.Keyed(UPDATE_DATAMEMBER, std::to_string(data.GetLastUpdate()))
        .Keyed(VARS_DATAMAMBER, variables);
    return writer.Text();
}

std::unique_ptr<CQZOMObjectBase> CKWDDataMapperGlobalProviderData::Deserialize(
    std::string const& record) const {
    CQZRecordReader reader(record, QZSourceClass<CKWDDataMapperGlobalProviderData>());
    std::string const lastUpdate = reader.Keyed(UPDATE_DATAMEMBER);
    if (lastUpdate.empty())
        reader.Refuse(__LINE__);
    std::vector<std::pair<std::string, std::string>> pairs;
    if (!QZRecordSplitPairs(reader.Keyed(VARS_DATAMAMBER), VARS_SEPERATOR[0], pairs))
        reader.Refuse(__LINE__);
    QZOMStringMap variables;
    for (auto const& [name, value] : pairs)
        variables.emplace(Stringic(name.c_str()), Stringic(value.c_str()));
    auto data = std::make_unique<CKWDOMGlobalProviderData>(variables);
    data->SetLastUpdate(Xatoi64(lastUpdate.c_str()));
    return data;
}
