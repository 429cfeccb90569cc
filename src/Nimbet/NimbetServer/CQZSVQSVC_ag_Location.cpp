#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Location.h"

namespace {

constexpr QZSRecordRule kLocationRecords[] = {
    {34, false, 0, "Location", "",
     &QZSReadAppended<&SQZGLocationsList::Locations, &SQZGLocation::LocationsOutput2SQZGLocation>},
};

constexpr QZSRecordRule kLDAPRecords[] = {
    {64, false, 0, "LDAPProfile", "",
     &QZSReadAppended<&SQZGGetLDAPConfiguraitonData::Profiles,
                      &SQZGLDAPProfile::LDAPProfileOutput2SQZGLDAPProfile>},
    {66, false, 0, "LDAPDirectory", "",
     &QZSReadAppended<&SQZGGetLDAPConfiguraitonData::Directorys,
                      &SQZGLDAPDirectory::LDAPDirectoryOutput2SQZGLDAPDirectory>},
    {65, true, 66, "LDAPHost", "LDAPDirectory",
     &QZSReadAppended<&SQZGLDAPDirectory::Hosts, &SQZGLDAPHost::LDAPHostOutput2SQZGLDAPHost>},
};

}  // namespace

std::span<QZSRecordRule const> QZSLocationRenameRow::Records() {
    return kLocationRecords;
}

std::span<QZSRecordRule const> QZSDepartmentsListRow::Records() {
    return kLocationRecords;
}

std::span<QZSRecordRule const> QZSGetLDAPConfigurationDataRow::Records() {
    return kLDAPRecords;
}

template <int TMode>
std::span<QZSRecordRule const> QZSLocationAddUpdateRow<TMode>::Records() {
    return kLocationRecords;
}

template struct QZSLocationAddUpdateRow<QZS_LOCATION_ADD>;
template struct QZSLocationAddUpdateRow<QZS_LOCATION_UPDATE>;
template class CQZSVQSVCGenerated<QZSLocationAddUpdateRow<QZS_LOCATION_ADD>>;
template class CQZSVQSVCGenerated<QZSLocationAddUpdateRow<QZS_LOCATION_UPDATE>>;
template class CQZSVQSVCGenerated<QZSLocationDeleteRow>;
template class CQZSVQSVCGenerated<QZSLocationRenameRow>;
template class CQZSVQSVCGenerated<QZSDepartmentsListRow>;
template class CQZSVQSVCGenerated<QZSGetLDAPConfigurationDataRow>;
