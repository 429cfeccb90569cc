/*
 * Stores area and LDAP branch answers and instantiates the area, branch and station activation
 * services. Areas are appended to a list. Branch record 62 is read in two ways, into one
 * SQZGLDAPBranchDetails or onto a list of them.
 */
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_UserAreas.h"

namespace {

constexpr QZSRecordRule kAreasRecords[] = {
    {21, false, 0, "Area", "", &QZSReadAppended<&SQZGAreasList::Areas>},
};
constexpr QZSRecordRule kBranchRecords[] = {
    {62, false, 0, "LDAPBranchDetails", "", &QZSReadInto<SQZGLDAPBranchDetails>},
};
// Same record number as kBranchRecords, but a different result type, so the two tables cannot be
// swapped. A new number for the branch record has to go into both.
constexpr QZSRecordRule kBranchesRecords[] = {
    {62, false, 0, "LDAPBranchDetails", "",
     &QZSReadAppended<&SQZGLDAPBrancesList::LDAPBranchDetails>},
};

}  // namespace

std::span<QZSRecordRule const> QZSAreasListRow::Records() {
    return kAreasRecords;
}

std::span<QZSRecordRule const> QZSBranchRecords() {
    return kBranchRecords;
}

std::span<QZSRecordRule const> QZSObjectLDAPBranchesListRow::Records() {
    return kBranchesRecords;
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
