/*
 * Maps the answers of the user provisioning, Unix user and SSH public key services to their result
 * types, and instantiates those services. Single-record answers are read into the result itself,
 * while groups, keys and tasks are appended to lists. The task list is the nested case, where a
 * task carries its own user record and file categories. Each Records returns a span over static
 * data, so no table is copied and the span stays valid for the whole run.
 */
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_UserProvisioning.h"

namespace {

// Record 93 is the whole result here, but it also appears as a nested record in
// kGetProvisionedUserTasksRecords, where it fills a member instead. A change to that record
// affects both services.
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
// Listing keys uses record 99 and appends, whereas adding a key uses record 105 below and fills
// one SQZGUserSSHPublicKeyDetails. The similar names do not make the tables interchangeable.
constexpr QZSRecordRule kGetUserSSHPublicKeysRecords[] = {
    {99, false, 0, "UserSSHPublicKey", "",
     &QZSReadAppended<&SQZGUserSSHPublicKeyList::UserSSHPublicKeys>},
};
constexpr QZSRecordRule kAddUserSSHPublicKeyRecords[] = {
    {105, false, 0, "UserSSHPublicKeyDetails", "", &QZSReadInto<SQZGUserSSHPublicKeyDetails>},
};
// Row 95 adds a task to the list, and rows 93 and 41 belong to it through their parent number 95.
// An answer with two tasks gives two entries, and a file category goes to the
// MachineFileCategories of its own task, not to a list shared by both.
constexpr QZSRecordRule kGetProvisionedUserTasksRecords[] = {
    {95, false, 0, "ProvisionedUserTaskDetailsEx", "",
     &QZSReadAppended<&SQZGProvisionedUserTasksList::ProvisionedUserTasks>},
    {93, true, 95, "ProvisionedUserDetails", "ProvisionedUserTaskDetailsEx",
     &QZSReadInPlace<&SQZGProvisionedUserTaskDetailsEx::ProvisionedUserDetails>},
    {41, true, 95, "FileCategory", "ProvisionedUserTaskDetailsEx",
     &QZSReadAppended<&SQZGProvisionedUserTaskDetailsEx::MachineFileCategories>},
};

}  // namespace

std::span<QZSRecordRule const> QZSAddUpdateProvisionedUserRow::Records() {
    return kAddUpdateProvisionedUserRecords;
}

std::span<QZSRecordRule const> QZSGetProvisionedUserTasksRow::Records() {
    return kGetProvisionedUserTasksRecords;
}

std::span<QZSRecordRule const> QZSProvisionedUserTaskOperationRow::Records() {
    return kProvisionedUserTaskOperationRecords;
}

std::span<QZSRecordRule const> QZSCreateReteriveUnixUserDetailsRow::Records() {
    return kCreateReteriveUnixUserDetailsRecords;
}

std::span<QZSRecordRule const> QZSGetUserProvisioningConfigurationRow::Records() {
    return kGetUserProvisioningConfigurationRecords;
}

std::span<QZSRecordRule const> QZSGetProvisionedUserGroupsRow::Records() {
    return kGetProvisionedUserGroupsRecords;
}

std::span<QZSRecordRule const> QZSGetUserSSHPublicKeysRow::Records() {
    return kGetUserSSHPublicKeysRecords;
}

std::span<QZSRecordRule const> QZSAddUserSSHPublicKeyRow::Records() {
    return kAddUserSSHPublicKeyRecords;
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
