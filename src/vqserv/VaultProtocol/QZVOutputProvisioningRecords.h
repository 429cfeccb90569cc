#pragma once
// The provisioning and SSH key records: a provisioned user (93), the status
// of a provisioning task operation (94), a pending task (95, followed in its
// answer by its user's 93 and its file categories), a Unix user (96), a
// provisioning configuration parameter (97), a provisioned user's group
// (98), a user's SSH public key (99) and the fingerprint of a key added
// (105).
//
// Each record is a table over the record template (QZVOutputTableRecord.h);
// the names never travel.

#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputTableRecord.h"

inline constexpr char ProvisionedUserDetailsOutputName[] = "ProvisionedUserDetailsOutput";
extern QZVOutputRecordTable const kProvisionedUserDetailsOutputTable;
using ProvisionedUserDetailsOutputNG =
    QZVOutputTableRecord<93, ProvisionedUserDetailsOutputName, kProvisionedUserDetailsOutputTable>;

inline constexpr char ProvisionedUserTaskDetailsOutputName[] = "ProvisionedUserTaskDetailsOutput";
extern QZVOutputRecordTable const kProvisionedUserTaskDetailsOutputTable;
using ProvisionedUserTaskDetailsOutputNG =
    QZVOutputTableRecord<94, ProvisionedUserTaskDetailsOutputName,
                         kProvisionedUserTaskDetailsOutputTable>;

inline constexpr char ProvisionedUserTaskDetailsExOutputName[] =
    "ProvisionedUserTaskDetailsExOutput";
extern QZVOutputRecordTable const kProvisionedUserTaskDetailsExOutputTable;
using ProvisionedUserTaskDetailsExOutputNG =
    QZVOutputTableRecord<95, ProvisionedUserTaskDetailsExOutputName,
                         kProvisionedUserTaskDetailsExOutputTable>;

inline constexpr char UnixUserDetailsOutputName[] = "UnixUserDetailsOutput";
extern QZVOutputRecordTable const kUnixUserDetailsOutputTable;
using UnixUserDetailsOutputNG =
    QZVOutputTableRecord<96, UnixUserDetailsOutputName, kUnixUserDetailsOutputTable>;

inline constexpr char UserProvisioningConfigurationDetailsOutputName[] =
    "UserProvisioningConfigurationDetailsOutput";
extern QZVOutputRecordTable const kUserProvisioningConfigurationDetailsOutputTable;
using UserProvisioningConfigurationDetailsOutputNG =
    QZVOutputTableRecord<97, UserProvisioningConfigurationDetailsOutputName,
                         kUserProvisioningConfigurationDetailsOutputTable>;

inline constexpr char ProvisionedUserGroupDetailsOutputName[] = "ProvisionedUserGroupDetailsOutput";
extern QZVOutputRecordTable const kProvisionedUserGroupDetailsOutputTable;
using ProvisionedUserGroupDetailsOutputNG =
    QZVOutputTableRecord<98, ProvisionedUserGroupDetailsOutputName,
                         kProvisionedUserGroupDetailsOutputTable>;

inline constexpr char GetUserSSHPublicKeyOutputName[] = "GetUserSSHPublicKeyOutput";
extern QZVOutputRecordTable const kUserSSHPublicKeyOutputTable;
using UserSSHPublicKeyOutputNG =
    QZVOutputTableRecord<99, GetUserSSHPublicKeyOutputName, kUserSSHPublicKeyOutputTable>;

inline constexpr char AddUserSSHPublicKeyOutputName[] = "AddUserSSHPublicKeyOutput";
extern QZVOutputRecordTable const kUserSSHPublicKeyDetailsOutputTable;
using UserSSHPublicKeyDetailsOutputNG =
    QZVOutputTableRecord<105, AddUserSSHPublicKeyOutputName, kUserSSHPublicKeyDetailsOutputTable>;
