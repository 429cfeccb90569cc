#pragma once
// The records of areas, directory mappings, Vault configuration, security
// questions and impersonation: an area (21), a directory branch of a
// mapping (62), the outcome of a configuration request (84) with the test
// result of each directory (86) and, behind it, of each of its hosts (85), a
// user's security question by number (78) and the user name to impersonate
// (92).
//
// Each record is a table over the record template (QZVOutputTableRecord.h);
// the names never travel.

#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputTableRecord.h"

inline constexpr char UserSecuiryQuestionsOutputName[] = "UserSecuiryQuestionsOutput";
extern QZVOutputRecordTable const kUserSecuiryQuestionsOutputTable;
using UserSecuiryQuestionsOutputNG =
    QZVOutputTableRecord<78, UserSecuiryQuestionsOutputName, kUserSecuiryQuestionsOutputTable>;

inline constexpr char AreasListOutputName[] = "AreasListOutput";
extern QZVOutputRecordTable const kAreasListOutputTable;
using AreasListOutputNG = QZVOutputTableRecord<21, AreasListOutputName, kAreasListOutputTable>;

inline constexpr char ObjectLDAPBranchOutputName[] = "ObjectLDAPBranchOutput";
extern QZVOutputRecordTable const kObjectLDAPBranchOutputTable;
using ObjectLDAPBranchOutputNG =
    QZVOutputTableRecord<62, ObjectLDAPBranchOutputName, kObjectLDAPBranchOutputTable>;

inline constexpr char ControlVaultConfigurationOutputName[] = "ControlVaultConfigurationOutput";
extern QZVOutputRecordTable const kControlVaultConfigurationOutputTable;
using ControlVaultConfigurationOutputNG =
    QZVOutputTableRecord<84, ControlVaultConfigurationOutputName,
                         kControlVaultConfigurationOutputTable>;

inline constexpr char LDAPHostConfTestDetailsOutputName[] = "LDAPHostConfTestDetailsOutput";
extern QZVOutputRecordTable const kLDAPHostConfTestDetailsOutputTable;
using LDAPHostConfTestDetailsOutputNG = QZVOutputTableRecord<85, LDAPHostConfTestDetailsOutputName,
                                                             kLDAPHostConfTestDetailsOutputTable>;

inline constexpr char LDAPDirectoryConfTestDetailsOutputName[] =
    "LDAPDirectoryConfTestDetailsOutput";
extern QZVOutputRecordTable const kLDAPDirectoryConfTestDetailsOutputTable;
using LDAPDirectoryConfTestDetailsOutputNG =
    QZVOutputTableRecord<86, LDAPDirectoryConfTestDetailsOutputName,
                         kLDAPDirectoryConfTestDetailsOutputTable>;

inline constexpr char UserNameToImpersonateDetailsOutputName[] =
    "UserNameToImpersonateDetailsOutput";
extern QZVOutputRecordTable const kUserNameToImpersonateDetailsOutputTable;
using UserNameToImpersonateDetailsOutputNG =
    QZVOutputTableRecord<92, UserNameToImpersonateDetailsOutputName,
                         kUserNameToImpersonateDetailsOutputTable>;
