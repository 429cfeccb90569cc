#include "Keyward/CKWDDataMapperAppPassConnection.h"

#include <climits>

#include "Keyward/CKWDOMObjectAppPassConnection.h"
#include "QZCache/CQZCacheExceptions.h"
#include "QZCache/QZCacheRecordText.h"
#include "VQOSLib/xstringsunix.h"

char const CKWDDataMapperAppPassConnection::APP_DATAMEMBER[] = "App=";
char const CKWDDataMapperAppPassConnection::PASS_DATAMEMBER[] = "Pass=";
char const CKWDDataMapperAppPassConnection::QUERY_DATAMEMBER[] = "Query=";
char const CKWDDataMapperAppPassConnection::QUERYFORMAT_DATAMEMBER[] = "QueryFormat=";
char const CKWDDataMapperAppPassConnection::QUERY_ASSIGNMENT[] = "=";
char const CKWDDataMapperAppPassConnection::QUERY_SEPERATOR[] = ";";

CKWDDataMapperAppPassConnection* CKWDDataMapperAppPassConnection::GetInstance() {
    static CKWDDataMapperAppPassConnection* const instance = new CKWDDataMapperAppPassConnection();
    return instance;
}

std::string CKWDDataMapperAppPassConnection::Serialize(CQZOMObjectBase const* object) const {
    CKWDOMObjectAppPassConnection const& connection =
        QZMappedObject<CKWDOMObjectAppPassConnection, CKWDDataMapperAppPassConnection>(object);
    std::string query;
    for (auto const& [key, value] : connection.GetQuery()) {
        QZRecordEscape(key.Cstr(), query);
        query += QUERY_ASSIGNMENT;
        QZRecordEscape(value.Cstr(), query);
        query += QUERY_SEPERATOR;
    }
    CQZRecordWriter writer(QZSourceClass<CKWDDataMapperAppPassConnection>(),
                           connection.GetIdentifier());
    writer.Keyed(APP_DATAMEMBER, std::to_string(connection.GetAppKey()))
        .Keyed(PASS_DATAMEMBER, std::to_string(connection.GetPassKey()))
        .Keyed(QUERY_DATAMEMBER, query)
        .Keyed(QUERYFORMAT_DATAMEMBER, std::to_string(connection.GetQueryFormat()));
    return writer.Text();
}

std::unique_ptr<CQZOMObjectBase> CKWDDataMapperAppPassConnection::Deserialize(
    std::string const& record) const {
    CQZRecordReader reader(record, QZSourceClass<CKWDDataMapperAppPassConnection>());
    std::string const app = reader.Keyed(APP_DATAMEMBER);
    if (app.empty())
        reader.Refuse(__LINE__);
    std::string const pass = reader.Keyed(PASS_DATAMEMBER);
    if (pass.empty())
        reader.Refuse(__LINE__);
    QZOMStringMap query;
    int format = 0;
    if (reader.More()) {
        std::vector<std::pair<std::string, std::string>> pairs;
        if (!QZRecordSplitPairs(reader.Keyed(QUERY_DATAMEMBER), QUERY_SEPERATOR[0], pairs))
            reader.Refuse(__LINE__);
        for (auto const& [key, value] : pairs)
            query.emplace(Stringic(key.c_str()), Stringic(value.c_str()));
        if (reader.More()) {
            std::string const text = reader.Keyed(QUERYFORMAT_DATAMEMBER);
            long long const value = text.empty() ? 0 : Xatoi64(text.c_str());
            format = value > INT_MAX   ? INT_MAX
                     : value < INT_MIN ? INT_MIN
                                       : static_cast<int>(value);
        }
    }
    return std::make_unique<CKWDOMObjectAppPassConnection>(Xatoi64(app.c_str()),
                                                           Xatoi64(pass.c_str()), query, format);
}
