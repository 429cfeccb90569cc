#include "Keyward/CKWDDataMapperApp.h"

#include "Keyward/CKWDOMObjectApp.h"
#include "QZCache/CQZCacheExceptions.h"
#include "QZCache/QZCacheRecordText.h"
#include "VQOSLib/xstringsunix.h"

namespace {

constexpr char kTrue[] = "True";
constexpr char kFalse[] = "False";

bool Flag(CQZRecordReader& reader, char const* key) {
    std::string const value = reader.Keyed(key);
    if (value != kTrue && value != kFalse)
        reader.Refuse(__LINE__);
    return value == kTrue;
}

}  // namespace

char const CKWDDataMapperApp::UPDATE_DATAMEMBER[] = "LastUpdate=";
char const CKWDDataMapperApp::PATH_DATAMEMBER[] = "Path=";
char const CKWDDataMapperApp::NAME_DATAMEMBER[] = "Name=";
char const CKWDDataMapperApp::AUTHREQUIRE_DATAMEMBER[] = "AuthRequire=";
char const CKWDDataMapperApp::ISPROXY_DATAMEMBER[] = "IsProxyApp=";
char const CKWDDataMapperApp::ISWEBSERVICE_DATAMEMBER[] = "IsWebserviceApp=";

CKWDDataMapperApp* CKWDDataMapperApp::GetInstance() {
    static CKWDDataMapperApp* const instance = new CKWDDataMapperApp();
    return instance;
}

std::string CKWDDataMapperApp::Serialize(CQZOMObjectBase const* object) const {
    CKWDOMObjectApp const& app = QZMappedObject<CKWDOMObjectApp, CKWDDataMapperApp>(object);
    CQZRecordWriter writer(QZSourceClass<CKWDDataMapperApp>(), app.GetIdentifier());
    writer.Keyed(UPDATE_DATAMEMBER, std::to_string(app.GetLastUpdate()))
        .Keyed(PATH_DATAMEMBER, app.GetPath())
        .Keyed(NAME_DATAMEMBER, app.GetName())
        .Keyed(AUTHREQUIRE_DATAMEMBER, app.GetAuthRequire())
        .Keyed(ISPROXY_DATAMEMBER, app.IsProxyApp() ? kTrue : kFalse)
        .Keyed(ISWEBSERVICE_DATAMEMBER, app.IsWebserviceApp() ? kTrue : kFalse);
    return writer.Text();
}

std::unique_ptr<CQZOMObjectBase> CKWDDataMapperApp::Deserialize(std::string const& record) const {
    CQZRecordReader reader(record, QZSourceClass<CKWDDataMapperApp>());
    std::string const lastUpdate = reader.Keyed(UPDATE_DATAMEMBER);
    std::string const path = reader.Keyed(PATH_DATAMEMBER);
    std::string const name = reader.Keyed(NAME_DATAMEMBER);
    if (lastUpdate.empty() || name.empty())
        reader.Refuse(__LINE__);
    std::string authRequire;
    bool proxy = false;
    bool webservice = false;
    // Shorter records end after the name, the requirements or the proxy flag.
    if (reader.More()) {
        authRequire = reader.Keyed(AUTHREQUIRE_DATAMEMBER);
        if (reader.More()) {
            proxy = Flag(reader, ISPROXY_DATAMEMBER);
            if (reader.More())
                webservice = Flag(reader, ISWEBSERVICE_DATAMEMBER);
        }
    }
    auto app = std::make_unique<CKWDOMObjectApp>(path, name, "", CKWDOMObjectApp::AUTH_NONE,
                                                 authRequire, proxy, webservice);
    if (path.empty())
        app->SetAuthType(CKWDOMObjectApp::AUTH_APP_ID);
    app->SetLastUpdate(Xatoi64(lastUpdate.c_str()));
    return app;
}
