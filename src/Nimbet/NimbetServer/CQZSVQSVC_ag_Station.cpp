/*
 * Reads station lists and service-run answers, and prepares the input record for adding or
 * updating a station. List records are appended to Stations through a record table, while the
 * service-run answer bypasses tables and converts just its first record. The add or update object
 * completes its input after its base has been built.
 */
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Station.h"

namespace {

constexpr QZSRecordRule kStationRecords[] = {
    {19, false, 0, "Station", "",
     &QZSReadAppended<&SQZGStationsListDetails::Stations,
                      &SQZGStation::StationsListOutput2SQZGStation>},
};

}  // namespace

std::span<QZSRecordRule const> QZSStationsListRow::Records() {
    return kStationRecords;
}

// Filling waits for the constructor body because GetParms and InputRecord need the base object
// built first.
CQZSVQSVCStationAddUpdate::CQZSVQSVCStationAddUpdate(IQZSServiceCallContext* manager,
                                                     Parms const& parms)
    : CQZSVQSVCGenerated<QZSStationAddUpdateRow>(manager, parms) {
    // A refused station leaves the record without its station pointer.
    if (GetParms().ToInfo(InputRecord(), m_Station) < 0)
        InputRecord().pStation = nullptr;
}

void QZSRunBLServiceRow::ReadRaw(Result& result, UITSOutput const& collector,
                                 BINVERSIONINFO const* peer) {
    QZSReadFirstRecord(result, collector, peer,
                       &SQZGRunBLServiceResult::RunBLServiceOutput2SQZGRunBLServiceResult);
}

template class CQZSVQSVCGenerated<QZSStationsListRow>;
template class CQZSVQSVCGenerated<QZSStationAddUpdateRow>;
template class CQZSVQSVCGenerated<QZSStationDeleteRow>;
template class CQZSVQSVCGenerated<QZSRunBLServiceRow>;
