#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Safe.h"

#include "Nimbet/NimbetServer/CQZSAnswerItems.h"

namespace {

constexpr QZSRecordRule kSafeListRecords[] = {
    {1, false, 0, "Safe", "",
     &QZSReadAppended<&SQZGSafesList::Safes, &SQZGSafe::SafesListOutput2SQZGSafe>},
};
constexpr QZSRecordRule kSafeRecords[] = {
    {1, false, 0, "Safe", "", &QZSReadInto<SQZGSafe, &SQZGSafe::SafesListOutput2SQZGSafe>},
};
constexpr QZSRecordRule kSafeDetailsRecords[] = {
    {16, false, 0, "SafeDetails", "",
     &QZSReadInto<SQZGSafeDetails, &SQZGSafeDetails::SafeDetailsOutput2SQZGSafeDetails>},
};
constexpr QZSRecordRule kSafeOwnersRecords[] = {
    {2, false, 0, "SafeOwner", "",
     &QZSReadAppended<&SQZGSafeOwnersList::Owners, &SQZGSafeOwner::OwnersListOutput2SQZGSafeOwner>},
};
constexpr QZSRecordRule kSafeOwnerRecords[] = {
    {2, false, 0, "SafeOwner", "",
     &QZSReadInto<SQZGSafeOwner, &SQZGSafeOwner::OwnersListOutput2SQZGSafeOwner>},
};

// The add and update codes of the Safe and owner records.
constexpr std::int16_t kAddSafe = 3000;
constexpr std::int16_t kUpdateSafe = 3027;
constexpr std::int16_t kAddOwner = 3001;
constexpr std::int16_t kUpdateOwner = 3026;

}  // namespace

std::span<QZSRecordRule const> QZSSafeListRow::Records() {
    return kSafeListRecords;
}

void QZSSafeListRow::UpdateMDC(IQZSServiceCallContext& manager, Parms const& /*parms*/,
                               Result const& result) {
    manager.UpdateMDCSafesList(result);
}

std::span<QZSRecordRule const> QZSSafeOpenRow::Records() {
    return kSafeRecords;
}

void QZSSafeOpenRow::UpdateMDC(IQZSServiceCallContext& manager, Parms const& /*parms*/,
                               Result const& result) {
    manager.UpdateMDCSafe(result);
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

std::span<QZSRecordRule const> QZSSafeOneListRow::Records() {
    return kSafeRecords;
}

void QZSSafeOneListRow::UpdateMDC(IQZSServiceCallContext& manager, Parms const& /*parms*/,
                                  Result const& result) {
    manager.UpdateMDCSafe(result);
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

std::int16_t QZSSafeOwnerMode(SQZGSafeOwnerAddUpdParms const& parms) {
    return parms.bAdd ? kAddOwner : kUpdateOwner;
}

std::span<QZSRecordRule const> QZSSafeOwnerAddUpdateRow::Records() {
    return kSafeOwnerRecords;
}

void QZSSafeOwnerAddUpdateRow::UpdateMDC(IQZSServiceCallContext& manager, Parms const& parms,
                                         Result const& result) {
    manager.UpdateMDCSafeOwner(Stringic(SafeName(parms).Cstr()), result, parms.bAdd);
}

std::span<QZSRecordRule const> QZSSafeOwnersRow::Records() {
    return kSafeOwnersRecords;
}

void QZSSafeOwnersRow::UpdateMDC(IQZSServiceCallContext& manager, Parms const& parms,
                                 Result const& result) {
    manager.UpdateMDCAfterSafeOwnersList(Stringic(SafeName(parms).Cstr()), result);
}

void CopySafeEventIssuerVersion(SQZGSafeEvent& event) {
    event.IssuerClientVersionInfo.Version = event.IssuerClientVersion;
}

void QZSSafeEventAddRow::ReadRaw(Result& result, UITSOutput const& collector,
                                 BINVERSIONINFO const* peer) {
    QZSReadFirstRecord(result, collector, peer, &SQZGSafeEvent::SafeEventOutput2SQZGSafeEvent);
}

void QZSSafeEventAddRow::AfterReading(Parms const& /*parms*/, Result& result) {
    CopySafeEventIssuerVersion(result);
}

namespace {

std::unique_ptr<SQZGSafeEvent> ReadSafeEvent(BINVERSIONINFO const* peer, char const* begin,
                                             char const* end) {
    auto event = std::make_unique<SQZGSafeEvent>();
    SQZGSafeEvent::SafeEventOutput2SQZGSafeEvent(*event, peer, begin, end);
    return event;
}

}  // namespace

void QZSSafesEventsListRow::ReadRaw(Result& result, UITSOutput const& collector,
                                    BINVERSIONINFO const* peer) {
    QZSAnswerItems const items(collector);
    std::vector<std::unique_ptr<SQZGSafeEvent>> read;
    for (std::size_t i = 0; i < items.Count(); ++i)
        read.push_back(ReadSafeEvent(peer, items.At(i).begin, items.At(i).end));
    for (std::unique_ptr<SQZGSafeEvent>& event : read)
        result.Events.Append(std::move(event));
}

void QZSSafesEventsListRow::AfterReading(Parms const& /*parms*/, Result& result) {
    for (std::size_t i = 0; i < result.Events.size(); ++i)
        CopySafeEventIssuerVersion(*result.Events[i]);
}

int CQZSVQSVCSafesEventsList::FinalizeOneItem(unsigned /*index*/, int /*type*/, char const* record,
                                              std::int64_t length) {
    if (record == nullptr || length < 0 || m_lPassFailure != 0)
        return 0;  // the probe, the end of an answer, or a pass that failed already
    m_lPassFailure = CatchReadFailure([&] {
        m_Staged.push_back(ReadSafeEvent(VaultVersion(), record, record + length));
        CopySafeEventIssuerVersion(*m_Staged.back());
        return 0L;
    });
    return 0;
}

void CQZSVQSVCSafesEventsList::BeginPass() {
    CQZSVQSVCGenerated<QZSSafesEventsListRow>::BeginPass();
    m_Staged.clear();
    m_lPassFailure = 0;
}

long CQZSVQSVCSafesEventsList::EndPass(bool succeeded) {
    if (succeeded && m_lPassFailure == 0 && ResultOf() != nullptr)
        for (std::unique_ptr<SQZGSafeEvent>& event : m_Staged)
            ResultOf()->Events.Append(std::move(event));
    m_Staged.clear();
    return succeeded ? m_lPassFailure : 0;
}

std::span<QZSRecordRule const> QZSSafeRenameRow::Records() {
    return kSafeDetailsRecords;
}

void QZSSafeRenameRow::AfterReading(Parms const& parms, Result& result) {
    result.SafeName = parms.NewSafeName;
}

void QZSSafeRenameRow::UpdateMDC(IQZSServiceCallContext& manager, Parms const& parms,
                                 Result const& result) {
    manager.RemoveMDCSafe(parms.SafeName);
    manager.UpdateMDCSafeDetails(result);
    manager.InvalidateMDCSafesUserPersonal();
}

void QZSSafeDelRow::UpdateMDC(IQZSServiceCallContext& manager, Parms const& parms) {
    manager.RemoveMDCSafe(Stringic(SafeName(parms).Cstr()));
}

void QZSSafeOwnerDelRow::UpdateMDC(IQZSServiceCallContext& manager, Parms const& parms) {
    manager.DeleteMDCSafeOwner(Stringic(SafeName(parms).Cstr()),
                               Stringic(QZSNarrowSafeName(parms.GetUserNameI18N()).Cstr()));
}

template class CQZSVQSVCGenerated<QZSSafeListRow>;
template class CQZSVQSVCGenerated<QZSSafeOpenRow>;
template class CQZSVQSVCGenerated<QZSSafeDetailsRow>;
template class CQZSVQSVCGenerated<QZSSafeOneListRow>;
template class CQZSVQSVCGenerated<QZSWriteAuditLogRow>;
template class CQZSVQSVCGenerated<QZSSafeAddUpdateRow>;
template class CQZSVQSVCGenerated<QZSSafeOwnerAddUpdateRow>;
template class CQZSVQSVCGenerated<QZSSafeOwnersRow>;
template class CQZSVQSVCGenerated<QZSSafeEventAddRow>;
template class CQZSVQSVCGenerated<QZSSafesEventsListRow>;
template class CQZSVQSVCGenerated<QZSSafeAddShareRow>;
template class CQZSVQSVCGenerated<QZSSafeDelShareRow>;
template class CQZSVQSVCGenerated<QZSSafeUpdateUserOptsRow>;
template class CQZSVQSVCGenerated<QZSSafeRenameRow>;
template class CQZSVQSVCGenerated<QZSSafeClearHistoryRow>;
template class CQZSVQSVCGenerated<QZSSafeDelRow>;
template class CQZSVQSVCGenerated<QZSSafeCloseRow>;
template class CQZSVQSVCGenerated<QZSSafeOwnerDelRow>;
template class CQZSVQSVCGenerated<QZSWaitForSafeUpdateRow>;
