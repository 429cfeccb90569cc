#include "Nimbet/NimbetServer/CQZSVQSVC_ag_UserProvisioning.h"

namespace {

constexpr QZSRecordRule kAddUpdateProvisionedUserRecords[] = {
    {93, false, 0, "ProvisionedUserDetails", "", &QZSReadInto<SQZGProvisionedUserDetails>},
};
constexpr QZSRecordRule kProvisionedUserTaskOperationRecords[] = {
    {94, false, 0, "ProvisionedUserTaskDetails", "", &QZSReadInto<SQZGProvisionedUserTaskDetails>},
};
constexpr QZSRecordRule kCreateReteriveUnixUserDetailsRecords[] = {
    {96, false, 0, "UnixUserDetails", "", &QZSReadInto<SQZGUnixUserDetails>},
};
constexpr QZSRecordRule kGetUserProvisioningConfigurationRecords[] = {
    {97, false, 0, "UserProvisioningConfigurationDetails", "",
     &QZSReadInto<SQZGUserProvisioningConfigurationDetails>},
};
constexpr QZSRecordRule kGetProvisionedUserGroupsRecords[] = {
    {98, false, 0, "ProvisionedUserGroupDetails", "",
     &QZSReadAppended<&SQZGProvisionedUserGroupsDetails::ProvisionedGroups>},
};
constexpr QZSRecordRule kGetUserSSHPublicKeysRecords[] = {
    {99, false, 0, "UserSSHPublicKey", "",
     &QZSReadAppended<&SQZGUserSSHPublicKeyList::UserSSHPublicKeys>},
};
constexpr QZSRecordRule kAddUserSSHPublicKeyRecords[] = {
    {105, false, 0, "UserSSHPublicKeyDetails", "", &QZSReadInto<SQZGUserSSHPublicKeyDetails>},
};
constexpr QZSRecordRule kGetProvisionedUserTasksRecords[] = {
    {95, false, 0, "ProvisionedUserTaskDetailsEx", "",
     &QZSReadAppended<&SQZGProvisionedUserTasksList::ProvisionedUserTasks>},
    {93, true, 95, "ProvisionedUserDetails", "ProvisionedUserTaskDetailsEx",
     &QZSReadInPlace<&SQZGProvisionedUserTaskDetailsEx::ProvisionedUserDetails>},
    {41, true, 95, "FileCategory", "ProvisionedUserTaskDetailsEx",
     &QZSReadAppended<&SQZGProvisionedUserTaskDetailsEx::MachineFileCategories>},
};

}  // namespace

void QZSAddUpdateProvisionedUserRow::Fill(Input& input, Parms const& parms, UITSOutput* collector) {
    input.pUserName = &parms.UserName;
    input.pSafeName = &parms.SafeName;
    input.lFileNumber = parms.FileNumber;
    input.lProvisionedUnixId = parms.ProvisionUnixID;
    input.iProvisioningState = parms.ProvisionState;
    input.lProvisioningOptions = parms.ProvisionOptions;
    input.pAdditionalData = &parms.ProvisionAdditionalData;
    input.pAssignedGroups = &parms.AssignedGroupsList;
    input.pOutput = collector;
}

std::span<QZSRecordRule const> QZSAddUpdateProvisionedUserRow::Records() {
    return kAddUpdateProvisionedUserRecords;
}

void QZSGetProvisionedUserTasksRow::Fill(Input& input, Parms const& parms, UITSOutput* collector) {
    input.iTaskType = parms.TaskType;
    input.bRecalculate = parms.RunRecalc ? 1 : 0;
    input.iRetentionThresholdMinutes = parms.RetentionThresholdMinutes;
    input.pOutput = collector;
}

std::span<QZSRecordRule const> QZSGetProvisionedUserTasksRow::Records() {
    return kGetProvisionedUserTasksRecords;
}

void QZSProvisionedUserTaskOperationRow::Fill(Input& input, Parms const& parms,
                                              UITSOutput* collector) {
    input.lUserId = parms.UserID;
    input.lSafeId = parms.SafeId;
    input.lFileNumber = parms.FileNumber;
    input.iTaskType = parms.TaskType;
    input.pOutput = collector;
}

std::span<QZSRecordRule const> QZSProvisionedUserTaskOperationRow::Records() {
    return kProvisionedUserTaskOperationRecords;
}

void QZSSetUserProvisioningConfigurationRow::Fill(Input& input, Parms const& parms,
                                                  UITSOutput* /*collector*/) {
    input.iDataType = parms.ConfigDataType;
    input.pParameter = &parms.ConfigParameter;
    input.lNumericValue = parms.NumericValue;
    input.pLiteralValue = &parms.LiteralValue;
}

void QZSCreateReteriveUnixUserDetailsRow::Fill(Input& input, Parms const& parms,
                                               UITSOutput* collector) {
    input.pUserName = &parms.UserName;
    input.lUid = parms.UID;
    input.pOutput = collector;
}

std::span<QZSRecordRule const> QZSCreateReteriveUnixUserDetailsRow::Records() {
    return kCreateReteriveUnixUserDetailsRecords;
}

void QZSGetUserProvisioningConfigurationRow::Fill(Input& input, Parms const& parms,
                                                  UITSOutput* collector) {
    input.pParameter = &parms.ConfigParameter;
    input.pOutput = collector;
}

std::span<QZSRecordRule const> QZSGetUserProvisioningConfigurationRow::Records() {
    return kGetUserProvisioningConfigurationRecords;
}

void QZSGetProvisionedUserGroupsRow::Fill(Input& input, Parms const& parms, UITSOutput* collector) {
    input.pUserName = &parms.UserName;
    input.pSafeName = &parms.SafeName;
    input.lFileNumber = parms.FileNumber;
    input.pOutput = collector;
}

std::span<QZSRecordRule const> QZSGetProvisionedUserGroupsRow::Records() {
    return kGetProvisionedUserGroupsRecords;
}

void QZSGetUserSSHPublicKeysRow::Fill(Input& input, Parms const& parms, UITSOutput* collector) {
    input.pUserName = &parms.UserName;
    input.iKeyManagementType = parms.SSHKeysManagementType;
    input.pOutput = collector;
}

std::span<QZSRecordRule const> QZSGetUserSSHPublicKeysRow::Records() {
    return kGetUserSSHPublicKeysRecords;
}

void QZSAddUserSSHPublicKeyRow::Fill(Input& input, Parms const& parms, UITSOutput* collector) {
    input.pUserName = &parms.UserName;
    input.pPublicKey = &parms.SSHPublicKey;
    input.pOutput = collector;
}

std::span<QZSRecordRule const> QZSAddUserSSHPublicKeyRow::Records() {
    return kAddUserSSHPublicKeyRecords;
}

void QZSDeleteUserSSHPublicKeyRow::Fill(Input& input, Parms const& parms,
                                        UITSOutput* /*collector*/) {
    input.pUserName = &parms.UserName;
    input.pFingerprint = &parms.SSHPublicKeyFingerprint;
}

template class CQZSVQSVCGenerated<QZSAddUpdateProvisionedUserRow>;
template class CQZSVQSVCGenerated<QZSGetProvisionedUserTasksRow>;
template class CQZSVQSVCGenerated<QZSProvisionedUserTaskOperationRow>;
template class CQZSVQSVCGenerated<QZSSetUserProvisioningConfigurationRow>;
template class CQZSVQSVCGenerated<QZSCreateReteriveUnixUserDetailsRow>;
template class CQZSVQSVCGenerated<QZSGetUserProvisioningConfigurationRow>;
template class CQZSVQSVCGenerated<QZSGetProvisionedUserGroupsRow>;
template class CQZSVQSVCGenerated<QZSGetUserSSHPublicKeysRow>;
template class CQZSVQSVCGenerated<QZSAddUserSSHPublicKeyRow>;
template class CQZSVQSVCGenerated<QZSDeleteUserSSHPublicKeyRow>;
