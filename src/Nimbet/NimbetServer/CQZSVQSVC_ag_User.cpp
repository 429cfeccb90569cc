/*
 * Describes how the answers of the user, group and external-object services are stored, builds the
 * input for adding or updating a user, and instantiates the services. Record tables route an
 * answer's records into result fields or lists, with nested rows naming the record they belong to.
 * Add and update share one row template; QZSFillUserAddUpdate prepares the input block, choosing
 * the action code by mode, and QZSUserAddUpdateWire passes such a block to the wire function.
 */
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_User.h"

namespace {

// The nested row repeats both the number, 17, and the name of the row it belongs to. Its reader
// targets a member of SQZGUserDetails, not of the outer SQZGUserDetailsEX. Renumbering or renaming
// the parent row therefore means changing the nested row too.
constexpr QZSRecordRule kUserDetailsRecords[] = {
    {17, false, 0, "UserDetails", "", &QZSReadInPlace<&SQZGUserDetailsEX::UserDetails>},
    {-1, true, 17, "UserPersonalDetails", "UserDetails",
     &QZSReadInPlace<&SQZGUserDetails::UserPersonalDetails>},
    {4, false, 0, "UserGroup", "", &QZSReadAppended<&SQZGUserDetailsEX::UserGroupLists>},
};

// The user's details of an add, an update or a rename, read as the details
// service reads them; the context error names the object that reads.
constexpr QZSRecordRule kUserChangeRecords[] = {
    {17, false, 0, "UserDetails", "", &QZSReadInPlace<&SQZGUserDetailsEX::UserDetails>},
    {-1, true, 17, "UserPersonalDetails", "UserDetails",
     &QZSReadInPlace<&SQZGUserDetails::UserPersonalDetails>},
    {4, false, 0, "UserGroup", "", &QZSReadAppended<&SQZGUserDetailsEX::UserGroupLists>},
};

// GroupDetails fills the result itself and GroupMember appends to a list inside that same result,
// so both rows write to one object.
constexpr QZSRecordRule kGroupDetailsRecords[] = {
    {6, false, 0, "GroupDetails", "", &QZSReadInto<SQZGGroupDetails>},
    {5, false, 0, "GroupMember", "", &QZSReadAppended<&SQZGGroupDetails::GroupMemberLists>},
};

constexpr QZSRecordRule kUsersListRecords[] = {
    {3, false, 0, "User", "", &QZSReadAppended<&SQZGUsersList::Users>},
};

constexpr QZSRecordRule kExternalObjectRecords[] = {
    {67, false, 0, "ExternalObjectDetails", "", &QZSReadInto<SQZGExternalObjectDetails>},
};

// Row 71 appends a user to the list; rows -1 and 91 supply that user's personal details and
// metadata. They name 71 as parent because their readers target SQZGFindUser, not
// SQZGFindUsersList.
constexpr QZSRecordRule kFindUserRecords[] = {
    {71, false, 0, "FindUser", "", &QZSReadAppended<&SQZGFindUsersList::FindUsers>},
    {-1, true, 71, "UserPersonalDetails", "FindUser",
     &QZSReadInPlace<&SQZGFindUser::UserPersonalDetails>},
    {91, true, 71, "ExtendMetaData", "FindUser",
     &QZSReadAppended<&SQZGFindUser::ExtendMetaDataLists>},
};

constexpr QZSRecordRule kUserSetPassRecords[] = {
    {78, false, 0, "UserSecuiryQuestions", "",
     &QZSReadAppended<&SQZGUserSecuiryQuestionsList::UserSecuiryQuestions>},
};

}  // namespace

std::span<QZSRecordRule const> QZSUserDetailsRow::Records() {
    return kUserDetailsRecords;
}

std::span<QZSRecordRule const> QZSFindUserRow::Records() {
    return kFindUserRecords;
}

std::span<QZSRecordRule const> QZSUserSetPassRow::Records() {
    return kUserSetPassRecords;
}

int QZSUserAddUpdateWire(VQSVCInfoSTC* info, QZSUserAddUpdateInput* input) {
    return VQSVCUserAddUpdate(info, input);
}

// Password and department are passed by address, so parms must outlive the use of input. pDetails
// points into input itself, so a plain copy of the block would still point at the old one.
void QZSFillUserAddUpdate(QZSUserAddUpdateInput& input, SQZGUserAddUpdParms const& parms,
                          UITSOutput* collector, int mode) {
    // The wire function knows the block by its own size, not the object's.
    input.lSize = sizeof(VqsvcUserAddUpdateInfoNG);
    // Resetting first keeps values from an earlier fill out of fields that FillVqsvcInfo may leave
    // alone.
    input.Details = VqsvcUserAddUpdateDetails{};
    input.pDetails = &input.Details;
    parms.UserDetails.FillVqsvcInfo(&input.Details);
    input.pPassword = &parms.GetPasswordI18N();
    input.pLocation = &parms.GetDepartmentI18N();
    input.lFieldsToUpdate = parms.UserFieldsToUpdateFlag;
    // QZS_MODE_ADD gives 3002; any other mode, not just QZS_MODE_UPDATE, gives 3034.
    input.lAction = mode == QZS_MODE_ADD ? 3002 : 3034;
    input.pOutput = collector;
}

// This body is visible in this file alone, so a new mode needs its own instantiation here, next to
// the ADD and UPDATE ones below.
template <int TMode>
std::span<QZSRecordRule const> QZSUserAddUpdateRow<TMode>::Records() {
    return kUserChangeRecords;
}

std::span<QZSRecordRule const> QZSUserRenameRow::Records() {
    return kUserChangeRecords;
}

std::span<QZSRecordRule const> QZSGroupDetailsRecords() {
    return kGroupDetailsRecords;
}

std::span<QZSRecordRule const> QZSUsersListRow::Records() {
    return kUsersListRecords;
}

std::span<QZSRecordRule const> QZSExternalObjectOperationRow::Records() {
    return kExternalObjectRecords;
}

template class CQZSVQSVCGenerated<QZSUserDetailsRow>;
template class CQZSVQSVCGenerated<QZSFindUserRow>;
template class CQZSVQSVCGenerated<QZSUserSetPassRow>;
template class CQZSVQSVCGenerated<QZSCanUserLogonRow>;
template class CQZSVQSVCGenerated<QZSUserAddUpdateRow<QZS_MODE_ADD>>;
template class CQZSVQSVCGenerated<QZSUserAddUpdateRow<QZS_MODE_UPDATE>>;
template class CQZSVQSVCGenerated<QZSUserRenameRow>;
template class CQZSVQSVCGenerated<QZSGroupAddUpdateRow<QZS_MODE_ADD>>;
template class CQZSVQSVCGenerated<QZSGroupAddUpdateRow<QZS_MODE_UPDATE>>;
template class CQZSVQSVCGenerated<QZSGroupAddMemberRow>;
template class CQZSVQSVCGenerated<QZSGroupDelMemberRow>;
template class CQZSVQSVCGenerated<QZSGroupDetailsRow>;
template class CQZSVQSVCGenerated<QZSGroupDeleteRow>;
template class CQZSVQSVCGenerated<QZSGroupRenameRow>;
template class CQZSVQSVCGenerated<QZSUserDelRow>;
template class CQZSVQSVCGenerated<QZSUsersListRow>;
template class CQZSVQSVCGenerated<QZSMetaDataOperationRow>;
template class CQZSVQSVCGenerated<QZSExternalObjectOperationRow>;
template class CQZSVQSVCGenerated<QZSSetModeRow>;
