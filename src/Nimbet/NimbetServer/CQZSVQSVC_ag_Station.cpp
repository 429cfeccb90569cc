#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Station.h"

#include "Nimbet/NimbetServer/CQZSAnswerItems.h"

namespace {

constexpr QZSRecordRule kStationRecords[] = {
    {19, false, 0, "Station", "", &QZSReadAppended<&SQZGStationsListDetails::Stations>},
};

}  // namespace

std::span<QZSRecordRule const> QZSStationsListRow::Records() {
    return kStationRecords;
}

CQZSVQSVCStationAddUpdate::CQZSVQSVCStationAddUpdate(IQZSServiceCallContext* manager,
                                                     Parms const& parms)
    : CQZSVQSVCGenerated<QZSStationAddUpdateRow>(manager, parms) {
    // A refused station leaves the record without its station pointer.
    if (GetParms().ToInfo(InputRecord(), m_Station) < 0)
        InputRecord().pStation = nullptr;
}

void QZSRunBLServiceRow::ReadRaw(Result& result, UITSOutput const& collector,
                                 BINVERSIONINFO const* peer) {
    QZSAnswerItems const items(collector);
    if (items.Count() == 0)
        return;
    QZSAnswerItem const first = items.At(0);
    char const* cursor = first.begin;
    SQZGRunBLServiceResult::RunBLServiceOutput2SQZGRunBLServiceResult(result, peer, cursor,
                                                                      first.end);
}

template class CQZSVQSVCGenerated<QZSStationsListRow>;
template class CQZSVQSVCGenerated<QZSStationAddUpdateRow>;
template class CQZSVQSVCGenerated<QZSStationDeleteRow>;
template class CQZSVQSVCGenerated<QZSRunBLServiceRow>;
