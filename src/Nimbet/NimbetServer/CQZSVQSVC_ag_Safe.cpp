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
constexpr QZSRecordRule kSafeOwnerRecords[] = {
    {2, false, 0, "SafeOwner", "", &QZSReadInto<SQZGSafeOwner>},
};

// The add and update codes of the Safe and owner records.
constexpr std::int16_t kAddSafe = 3000;
constexpr std::int16_t kUpdateSafe = 3027;
constexpr std::int16_t kAddOwner = 3001;
constexpr std::int16_t kUpdateOwner = 3026;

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
    return QZSNarrowSafeName(parms.GetSafeNameI18N());
}

void QZSWriteAuditLogRow::Fill(Input& input, Parms const& parms, UITSOutput* /*collector*/) {
    parms.ToInfo(input);
}

void QZSSafeAddUpdateRow::Fill(Input& input, Parms const& parms, UITSOutput* collector) {
    // The properties record is the object's: CQZSVQSVCSafeAddUpdate fills it.
    input.sMode = parms.bAddSafe ? kAddSafe : kUpdateSafe;
    input.pOutput = collector;
}

std::span<QZSRecordRule const> QZSSafeAddUpdateRow::Records() {
    return kSafeDetailsRecords;
}

void QZSSafeAddUpdateRow::AfterReading(Parms const& parms, Result& result) {
    result.SafeName = parms.SafeName;
}

void QZSSafeAddUpdateRow::UpdateMDC(IQZSServiceCallContext& manager, Parms const& parms,
                                    Result const& result) {
    manager.UpdateMDCSafeDetails(result);
    if (parms.bAddSafe)
        manager.InvalidateMDCSafesUserPersonal();
}

CQZSVQSVCSafeAddUpdate::CQZSVQSVCSafeAddUpdate(IQZSServiceCallContext* manager, Parms const& parms)
    : CQZSVQSVCGenerated<QZSSafeAddUpdateRow>(manager, parms, &m_SafeDetails) {
    GetParms().ToInfo(InputRecord(), m_Properties);
}

MuscleString QZSSafeOwnerAddUpdateRow::SafeName(Parms const& parms) {
    return QZSNarrowSafeName(parms.GetSafeNameI18N());
}

void QZSSafeOwnerAddUpdateRow::Fill(Input& input, Parms const& parms, UITSOutput* collector) {
    parms.ToInfo(input);
    input.sMode = parms.bAdd ? kAddOwner : kUpdateOwner;
    input.pOutput = collector;
}

std::span<QZSRecordRule const> QZSSafeOwnerAddUpdateRow::Records() {
    return kSafeOwnerRecords;
}

void QZSSafeOwnerAddUpdateRow::UpdateMDC(IQZSServiceCallContext& manager, Parms const& parms,
                                         Result const& result) {
    manager.UpdateMDCSafeOwner(Stringic(SafeName(parms).Cstr()), result, parms.bAdd);
}

template class CQZSVQSVCGenerated<QZSSafeListRow>;
template class CQZSVQSVCGenerated<QZSSafeOpenRow>;
template class CQZSVQSVCGenerated<QZSSafeDetailsRow>;
template class CQZSVQSVCGenerated<QZSSafeOneListRow>;
template class CQZSVQSVCGenerated<QZSWriteAuditLogRow>;
template class CQZSVQSVCGenerated<QZSSafeAddUpdateRow>;
template class CQZSVQSVCGenerated<QZSSafeOwnerAddUpdateRow>;
