#pragma once
// The user, group and user-Safe records: a user's personal details (-1, also
// the block inside 17 and 71), a user of a list (3), an active user (8,
// converted by the versioned descriptors: no factory row), a user's details
// (17), a found user (71) and its further metadata (91), a group (6), a
// member (5), a user's group (4), a user's Safe (7) and its files (69), and
// an external-object operation (67).
//
// Each record is a table over the record template (QZVOutputTableRecord.h);
// the names never travel.

#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputTableRecord.h"

inline constexpr char UserPersonalDetailsOutputName[] = "UserPersonalDetailsOutputNameListOutput";
extern QZVOutputRecordTable const kUserPersonalDetailsOutputTable;
using UserPersonalDetailsOutputNG =
    QZVOutputTableRecord<-1, UserPersonalDetailsOutputName, kUserPersonalDetailsOutputTable>;

inline constexpr char UsersListOutputName[] = "UsersListOutputNameListOutput";
extern QZVOutputRecordTable const kUsersListOutputTable;
using UsersListOutputNG = QZVOutputTableRecord<3, UsersListOutputName, kUsersListOutputTable>;

inline constexpr char ActiveUsersOutputName[] = "ActiveUsersOutputNameListOutput";
extern QZVOutputRecordTable const kActiveUsersOutputTable;
using ActiveUsersOutputNG = QZVOutputTableRecord<8, ActiveUsersOutputName, kActiveUsersOutputTable>;

inline constexpr char UserDetailsOutputName[] = "UserDetailsOutputNameListOutput";
extern QZVOutputRecordTable const kUserDetailsOutputTable;
using UserDetailsOutputNG =
    QZVOutputTableRecord<17, UserDetailsOutputName, kUserDetailsOutputTable>;

inline constexpr char FindUserOutputName[] = "FindUserOutputNameListOutput";
extern QZVOutputRecordTable const kFindUserOutputTable;
using FindUserOutputNG = QZVOutputTableRecord<71, FindUserOutputName, kFindUserOutputTable>;

inline constexpr char FindUserExtendMetaData[] = "FindUserExtendMetaDataListOutput";
extern QZVOutputRecordTable const kFindUserExtendMetaDataTable;
using FindUserExtendMetaDataNG =
    QZVOutputTableRecord<91, FindUserExtendMetaData, kFindUserExtendMetaDataTable>;

inline constexpr char GroupDetailsOutputName[] = "GroupDetailsOutputNameListOutput";
extern QZVOutputRecordTable const kGroupDetailsOutputTable;
using GroupDetailsOutputNG =
    QZVOutputTableRecord<6, GroupDetailsOutputName, kGroupDetailsOutputTable>;

inline constexpr char GroupMemberOutputName[] = "GroupMemberOutputNameListOutput";
extern QZVOutputRecordTable const kGroupMemberOutputTable;
using GroupMemberOutputNG = QZVOutputTableRecord<5, GroupMemberOutputName, kGroupMemberOutputTable>;

inline constexpr char UserGroupOutputName[] = "UserGroupOutputNameListOutput";
extern QZVOutputRecordTable const kUserGroupOutputTable;
using UserGroupOutputNG = QZVOutputTableRecord<4, UserGroupOutputName, kUserGroupOutputTable>;

inline constexpr char UserSafesListOutputName[] = "UserSafesListOutputNameListOutput";
extern QZVOutputRecordTable const kUserSafesListOutputTable;
using UserSafesListOutputNG =
    QZVOutputTableRecord<7, UserSafesListOutputName, kUserSafesListOutputTable>;

inline constexpr char UserSafeFilesListOutputName[] = "UserSafeFilesListOutputNameListOutput";
extern QZVOutputRecordTable const kUserSafeFilesListOutputTable;
using UserSafeFilesListOutputNG =
    QZVOutputTableRecord<69, UserSafeFilesListOutputName, kUserSafeFilesListOutputTable>;

inline constexpr char ExternalObjectOperationOutputName[] = "ExternalObjectOperationOutput";
extern QZVOutputRecordTable const kExternalObjectOperationOutputTable;
using ExternalObjectOperationOutputNG = QZVOutputTableRecord<67, ExternalObjectOperationOutputName,
                                                             kExternalObjectOperationOutputTable>;
