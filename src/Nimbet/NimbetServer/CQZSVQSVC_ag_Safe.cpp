#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Safe.h"

namespace {

constexpr QZSRecordRule kSafeListRecords[] = {
    {1, false, 0, "Safe", "", &QZSReadAppended<&SQZGSafesList::Safes>},
};
constexpr QZSRecordRule kSafeRecords[] = {
    {1, false, 0, "Safe", "", &QZSReadInto<SQZGSafe>},
};
constexpr QZSRecordRule kSafeDetailsRecords[] = {
    {16, false, 0, "SafeDetails", "", &QZSReadInto<SQZGSafeDetails>},
};

}  // namespace

void QZSSafeListRow::Fill(Input& input, Parms const& parms, UITSOutput* collector) {
    input.pDepartment = &parms.GetDepartmentI18N();
    input.bIncludeSubLocations = parms.bIncludeSubLocation ? 1 : 0;
    input.pOutput = collector;
}

std::span<QZSRecordRule const> QZSSafeListRow::Records() {
    return kSafeListRecords;
}

void QZSSafeListRow::UpdateMDC(IQZSServiceCallContext& manager, Parms const& /*parms*/,
                               Result const& result) {
    manager.UpdateMDCSafesList(result);
}

void QZSSafeOpenRow::Fill(Input& input, Parms const& parms, UITSOutput* collector) {
    input.pOutput = collector;
    input.pszSafeName = parms.SafeName.Cstr();
    input.lRequestId = parms.nRequestId;
    input.bAllowDelayedSafe = parms.bAllowDelayedSafe ? 1 : 0;
    input.iConfirmationHandling = static_cast<std::int32_t>(parms.nConfirmationHandling);
    input.bCheckClearHistory = parms.bCheckSafeClearHist ? 1 : 0;
    input.pOperationReason = &parms.OperationReason;
    input.iRequestAccessType = parms.iRequestAccessType;
    input.lRequestPeriodFrom = parms.nRequestPeriodFrom;
    input.lRequestPeriodTo = parms.nRequestPeriodTo;
}

std::span<QZSRecordRule const> QZSSafeOpenRow::Records() {
    return kSafeRecords;
}

void QZSSafeOpenRow::UpdateMDC(IQZSServiceCallContext& manager, Parms const& /*parms*/,
                               Result const& result) {
    manager.UpdateMDCSafe(result);
}

void QZSSafeDetailsRow::Fill(Input& input, Parms const& parms, UITSOutput* collector) {
    input.pOutput = collector;
    input.pszSafeName = parms.SafeName.Cstr();
}

std::span<QZSRecordRule const> QZSSafeDetailsRow::Records() {
    return kSafeDetailsRecords;
}

void QZSSafeDetailsRow::AfterReading(Parms const& parms, Result& result) {
    result.SafeName = parms.SafeName;
}

void QZSSafeDetailsRow::UpdateMDC(IQZSServiceCallContext& manager, Parms const& /*parms*/,
                                  Result const& result) {
    manager.UpdateMDCSafeDetails(result);
}

void QZSSafeOneListRow::Fill(Input& input, Parms const& parms, UITSOutput* collector) {
    input.pOutput = collector;
    input.pszSafeName = parms.SafeName.Cstr();
}

std::span<QZSRecordRule const> QZSSafeOneListRow::Records() {
    return kSafeRecords;
}

void QZSSafeOneListRow::UpdateMDC(IQZSServiceCallContext& manager, Parms const& /*parms*/,
                                  Result const& result) {
    manager.UpdateMDCSafe(result);
}

MuscleString QZSWriteAuditLogRow::SafeName(Parms const& parms) {
    char const* narrow = parms.GetSafeNameI18N().GetAscii();
    return MuscleString(narrow != nullptr ? narrow : "");
}

void QZSWriteAuditLogRow::Fill(Input& input, Parms const& parms, UITSOutput* /*collector*/) {
    parms.ToInfo(input);
}

template class CQZSVQSVCGenerated<QZSSafeListRow>;
template class CQZSVQSVCGenerated<QZSSafeOpenRow>;
template class CQZSVQSVCGenerated<QZSSafeDetailsRow>;
template class CQZSVQSVCGenerated<QZSSafeOneListRow>;
template class CQZSVQSVCGenerated<QZSWriteAuditLogRow>;
