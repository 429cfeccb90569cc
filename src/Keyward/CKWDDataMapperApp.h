#pragma once
// The data mapper of cached applications (type 1). The record's elements,
// separated by 0x1F, nothing after the last: "LastUpdate=" and the time,
// "Path=", "Name=", "AuthRequire=", "IsProxyApp=" and "IsWebserviceApp="
// with "True" or "False". The Vault user name, the credential-file hash and
// the authentication type are not kept: a read application has the type 4
// when it has no path and 0 (to be validated again) otherwise.
//
// Values are written as held; one holding a record separator (an
// authentication-requirements text from the Vault with 0x1F, say) is
// refused, so the application is not cached. Reading checks every key text;
// an empty last-update, name or flag, or a flag other than "True"/"False",
// is refused; a record may end after the name, the requirements or the
// proxy flag.
//
// Stateless singleton (created race-free on first use); thread-safe.

#include "QZCache/CQZDataMapper.h"

class CKWDDataMapperApp : public CQZDataMapper {
public:
    static char const UPDATE_DATAMEMBER[];        // "LastUpdate="
    static char const PATH_DATAMEMBER[];          // "Path="
    static char const NAME_DATAMEMBER[];          // "Name="
    static char const AUTHREQUIRE_DATAMEMBER[];   // "AuthRequire="
    static char const ISPROXY_DATAMEMBER[];       // "IsProxyApp="
    static char const ISWEBSERVICE_DATAMEMBER[];  // "IsWebserviceApp="

    static CKWDDataMapperApp* GetInstance();
    std::string Serialize(CQZOMObjectBase const* object) const override;
    std::unique_ptr<CQZOMObjectBase> Deserialize(std::string const& record) const override;

private:
    CKWDDataMapperApp() = default;
};
