#include "Nimbet/NimbetServer/CQZSVQSVC_ag_UserAreas.h"

namespace {

constexpr QZSRecordRule kAreasRecords[] = {
    {21, false, 0, "Area", "", &QZSReadAppended<&SQZGAreasList::Areas>},
};
constexpr QZSRecordRule kBranchRecords[] = {
    {62, false, 0, "LDAPBranchDetails", "", &QZSReadInto<SQZGLDAPBranchDetails>},
};
constexpr QZSRecordRule kBranchesRecords[] = {
    {62, false, 0, "LDAPBranchDetails", "",
     &QZSReadAppended<&SQZGLDAPBrancesList::LDAPBranchDetails>},
};

}  // namespace

void QZSFillAreaAddUpdate(VqsvcAreaAddUpdateInfoNG& input, SQZGAreaAddUpdateParms const& parms,
                          int mode) {
    input.lAction = parms.Action;
    input.pszAreaDescription = parms.AreaDescription.Cstr();
    input.sSecurityLevel = parms.SecLevel;
    input.lAreaOptions = parms.AreaOptions;
    input.lAction =
        mode == QZS_MODE_ADD ? SQZGAreaAddUpdateParms::kAdd : SQZGAreaAddUpdateParms::kUpdate;
}

void QZSAreasListRow::Fill(Input& input, Parms const& /*parms*/, UITSOutput* collector) {
    input.pOutput = collector;
}

std::span<QZSRecordRule const> QZSAreasListRow::Records() {
    return kAreasRecords;
}

void QZSAreaDeleteRow::Fill(Input& input, Parms const& parms, UITSOutput* /*collector*/) {
    input.pszAreaDescription = parms.AreaDescription.Cstr();
}

void QZSAreaAddressAddRow::Fill(Input& input, Parms const& parms, UITSOutput* /*collector*/) {
    input.pszAreaDescription = parms.AreaDescription.Cstr();
    input.pszFirstAddress = parms.FromAddress.Cstr();
    input.pszLastAddress = parms.ToAddress.Cstr();
    input.lMaskSize = parms.MaskSize;
}

std::span<QZSRecordRule const> QZSBranchRecords() {
    return kBranchRecords;
}

void QZSAddObjectLDAPBranchRow::Fill(Input& input, Parms const& parms, UITSOutput* collector) {
    input.pUserName = &parms.GetUserNameI18N();
    input.pBranchName = &parms.GetObjectLDAPBranchNameI18N();
    input.pDirectoryName = &parms.GetObjectLDAPDirNameI18N();
    input.pQuery = &parms.GetObjectLDAPQueryI18N();
    input.pGroupMatch = &parms.GetObjectLDAPGroupMatchI18N();
    input.pOutput = collector;
}

void QZSUpdateObjectLDAPBranchRow::Fill(Input& input, Parms const& parms, UITSOutput* collector) {
    input.pUserName = &parms.GetUserNameI18N();
    input.pBranchName = &parms.GetObjectLDAPBranchNameI18N();
    input.pDirectoryName = &parms.GetObjectLDAPDirNameI18N();
    input.pQuery = &parms.GetObjectLDAPQueryI18N();
    input.lBranchId = parms.ObjectLDAPBranchId;
    input.pGroupMatch = &parms.GetObjectLDAPGroupMatchI18N();
    input.pOutput = collector;
}

void QZSDeleteObjectLDAPBranchRow::Fill(Input& input, Parms const& parms, UITSOutput* collector) {
    input.pUserName = &parms.GetUserNameI18N();
    input.lBranchId = parms.ObjectLDAPBranchId;
    input.pOutput = collector;
}

void QZSObjectLDAPBranchesListRow::Fill(Input& input, Parms const& parms, UITSOutput* collector) {
    input.pUserName = &parms.GetUserNameI18N();
    input.pOutput = collector;
}

std::span<QZSRecordRule const> QZSObjectLDAPBranchesListRow::Records() {
    return kBranchesRecords;
}

void QZSStationActDeActRow::Fill(Input& input, Parms const& parms, UITSOutput* /*collector*/) {
    input.lAction = parms.Action;
    input.pUserName = &parms.TrusterName;
    input.pszStationDescription = parms.StationDescription.Cstr();
}

template class CQZSVQSVCGenerated<QZSAreaAddUpdateRow<QZS_MODE_ADD>>;
template class CQZSVQSVCGenerated<QZSAreaAddUpdateRow<QZS_MODE_UPDATE>>;
template class CQZSVQSVCGenerated<QZSAreasListRow>;
template class CQZSVQSVCGenerated<QZSAreaDeleteRow>;
template class CQZSVQSVCGenerated<QZSAreaAddressAddRow>;
template class CQZSVQSVCGenerated<QZSAddObjectLDAPBranchRow>;
template class CQZSVQSVCGenerated<QZSUpdateObjectLDAPBranchRow>;
template class CQZSVQSVCGenerated<QZSDeleteObjectLDAPBranchRow>;
template class CQZSVQSVCGenerated<QZSObjectLDAPBranchesListRow>;
template class CQZSVQSVCGenerated<QZSStationActDeActRow>;
