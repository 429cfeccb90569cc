#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Location.h"

namespace {

constexpr QZSRecordRule kLocationRecords[] = {
    {34, false, 0, "Location", "", &QZSReadAppended<&SQZGLocationsList::Locations>},
};

}  // namespace

template <int TMode>
std::span<QZSRecordRule const> QZSLocationAddUpdateRow<TMode>::Records() {
    return kLocationRecords;
}

template struct QZSLocationAddUpdateRow<QZS_LOCATION_ADD>;
template struct QZSLocationAddUpdateRow<QZS_LOCATION_UPDATE>;
template class CQZSVQSVCGenerated<QZSLocationAddUpdateRow<QZS_LOCATION_ADD>>;
template class CQZSVQSVCGenerated<QZSLocationAddUpdateRow<QZS_LOCATION_UPDATE>>;
