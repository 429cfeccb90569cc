#pragma once
// The generated transactions of the session transactions manager: one
// operation per Vault service that copies the caller's input, ties the copy
// to the session's connection, creates the service's object and runs it
// through the manager's executor. Each operation is a row of the table
// below (QZSTransactionRow: its service object and how it departs from the
// common steps); an operation without a row does not exist.
//
// The common steps of every row: CQZSTransactionRun.h.

#include <memory>
#include <string>
#include <type_traits>

#include "MultiPlatClient/Comm_server_block.h"
#include "Nimbet/NimbetServer/CQZSServiceCallSteps.h"
#include "Nimbet/NimbetServer/CQZSTransactionRun.h"
#include "Nimbet/NimbetServer/CQZSVQSVC.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Backup.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Location.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Log.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Notification.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Rule.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Safe.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_SafeCategory.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_User.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_UserAdmin.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_UserAreas.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_UserProvisioning.h"
#include "Nimbet/NimbetServer/IQZSServiceCallContext.h"

// The rows, in the order of the session interface.
struct QZSTxWasObjectReplicatedByRequiredDRs
    : QZSTransactionRow<CQZSVQSVCWasObjectReplicatedByRequiredDRs, 0> {
    static constexpr char kName[] = "WasObjectReplicatedByRequiredDRs";
};
struct QZSTxCanUserLogon : QZSTransactionRow<CQZSVQSVCCanUserLogon, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "CanUserLogon";
};
struct QZSTxUserLog : QZSTransactionRow<CQZSVQSVCUserLog, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "UserLog";
};
struct QZSTxFileLog : QZSTransactionRow<CQZSVQSVCFileLog, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "FileLog";
};
struct QZSTxSafeLog : QZSTransactionRow<CQZSVQSVCSafeLog, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "SafeLog";
};
struct QZSTxWaitForNotification
    : QZSTransactionRow<CQZSVQSVCWaitForNotification, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "WaitForNotification";
};
struct QZSTxPublishNotification
    : QZSTransactionRow<CQZSVQSVCPublishNotification, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "PublishNotification";
};
struct QZSTxRegisterMeForNotification
    : QZSTransactionRow<CQZSVQSVCRegisterMeForNotification, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "RegisterMeForNotification";
};
struct QZSTxUnregisterMeForNotification
    : QZSTransactionRow<CQZSVQSVCUnregisterMeForNotification, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "UnregisterMeForNotification";
};
struct QZSTxOlacObjectRuleAdd : QZSTransactionRow<CQZSVQSVCOlacObjectRuleAdd, 0> {
    static constexpr char kName[] = "OlacObjectRuleAdd";
};
struct QZSTxOlacObjectRuleDelete : QZSTransactionRow<CQZSVQSVCOlacObjectRuleDelete, 0> {
    static constexpr char kName[] = "OlacObjectRuleDelete";
};
struct QZSTxOlacGetObjectRules
    : QZSTransactionRow<CQZSVQSVCOlacGetObjectRules, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "OlacGetObjectRules";
};
struct QZSTxGetUserSafesList : QZSTransactionRow<CQZSVQSVCUserSafesList, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "GetUserSafesList";
};
struct QZSTxSafeFileCategoriesList : QZSTransactionRow<CQZSVQSVCSafeFileCategoriesList, 0> {
    static constexpr char kName[] = "SafeFileCategoriesList";
};
struct QZSTxSafeFileCategoryUpdate
    : QZSTransactionRow<CQZSVQSVCUpdateSafeFileCategory, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "SafeFileCategoryUpdate";
};
struct QZSTxSafeFileCategoryDelete
    : QZSTransactionRow<CQZSVQSVCDeleteSafeFileCategory, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "SafeFileCategoryDelete";
};
struct QZSTxSafeFileCategoryAdd
    : QZSTransactionRow<CQZSVQSVCAddSafeFileCategory, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "SafeFileCategoryAdd";
};
struct QZSTxSafesList
    : QZSTransactionRow<CQZSVQSVCSafeList, QZS_TX_SAFES_FROM_MDC | QZS_TX_UPDATES_MDC> {
    static constexpr char kName[] = "SafesList";
};
struct QZSTxSafeOpen
    : QZSTransactionRow<CQZSVQSVCSafeOpen, QZS_TX_SAFES_FROM_MDC | QZS_TX_UPDATES_MDC> {
    static constexpr char kName[] = "SafeOpen";
};
struct QZSTxSafeAddUpdate
    : QZSTransactionRow<CQZSVQSVCSafeAddUpdate, QZS_TX_REFUSED_IN_BUNDLE | QZS_TX_UPDATES_MDC> {
    static constexpr char kName[] = "SafeAddUpdate";
};
struct QZSTxSafeDel
    : QZSTransactionRow<CQZSVQSVCSafeDel, QZS_TX_REFUSED_IN_BUNDLE | QZS_TX_UPDATES_MDC> {
    static constexpr char kName[] = "SafeDel";
};
struct QZSTxGetSafeDetails
    : QZSTransactionRow<CQZSVQSVCSafeDetails, QZS_TX_SAFES_FROM_MDC | QZS_TX_UPDATES_MDC> {
    static constexpr char kName[] = "GetSafeDetails";
};
struct QZSTxSafeOneList
    : QZSTransactionRow<CQZSVQSVCSafeOneList, QZS_TX_SAFES_FROM_MDC | QZS_TX_UPDATES_MDC> {
    static constexpr char kName[] = "SafeOneList";
};
struct QZSTxSafeOwnersList
    : QZSTransactionRow<CQZSVQSVCSafeOwners, QZS_TX_SAFES_FROM_MDC | QZS_TX_UPDATES_MDC> {
    static constexpr char kName[] = "SafeOwnersList";
};
struct QZSTxSafeOwnerAddUpdate : QZSTransactionRow<CQZSVQSVCSafeOwnerAddUpdate,
                                                   QZS_TX_REFUSED_IN_BUNDLE | QZS_TX_UPDATES_MDC> {
    static constexpr char kName[] = "SafeOwnerAddUpdate";
};
struct QZSTxSafeOwnerDel
    : QZSTransactionRow<CQZSVQSVCSafeOwnerDel, QZS_TX_REFUSED_IN_BUNDLE | QZS_TX_UPDATES_MDC> {
    static constexpr char kName[] = "SafeOwnerDel";
};
struct QZSTxSafeEventAdd : QZSTransactionRow<CQZSVQSVCSafeEventAdd, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "SafeEventAdd";
};
struct QZSTxSafesEventsList
    : QZSTransactionRow<CQZSVQSVCSafesEventsList, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "SafesEventsList";
};
struct QZSTxSafeAddShare : QZSTransactionRow<CQZSVQSVCSafeAddShare, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "SafeAddShare";
};
struct QZSTxSafeRename
    : QZSTransactionRow<CQZSVQSVCSafeRename, QZS_TX_REFUSED_IN_BUNDLE | QZS_TX_UPDATES_MDC> {
    static constexpr char kName[] = "SafeRename";
};
struct QZSTxSafeClearHistory
    : QZSTransactionRow<CQZSVQSVCSafeClearHistory, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "SafeClearHistory";
};
struct QZSTxSafeDelShare : QZSTransactionRow<CQZSVQSVCSafeDelShare, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "SafeDelShare";
};
struct QZSTxLocationAdd
    : QZSTransactionRow<CQZSVQSVCLocationAddUpdate<QZS_LOCATION_ADD>, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "LocationAdd";
};
struct QZSTxWaitForSafeUpdate
    : QZSTransactionRow<CQZSVQSVCWaitForSafeUpdate, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "WaitForSafeUpdate";
};
struct QZSTxLocationUpdate
    : QZSTransactionRow<CQZSVQSVCLocationAddUpdate<QZS_LOCATION_UPDATE>, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "LocationUpdate";
};
struct QZSTxLocationDelete : QZSTransactionRow<CQZSVQSVCLocationDelete, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "LocationDelete";
};
struct QZSTxLocationRename : QZSTransactionRow<CQZSVQSVCLocationRename, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "LocationRename";
};
struct QZSTxDepartmentsList : QZSTransactionRow<CQZSVQSVCDepartmentsList, 0> {
    static constexpr char kName[] = "DepartmentsList";
};
struct QZSTxGetLDAPConfigurationData : QZSTransactionRow<CQZSVQSVCGetLDAPConfigurationData, 0> {
    static constexpr char kName[] = "GetLDAPConfigurationData";
};
struct QZSTxWriteAuditLog : QZSTransactionRow<CQZSVQSVCWriteAuditLog, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "WriteAuditLog";
};
struct QZSTxSafeUpdateUserOpts
    : QZSTransactionRow<CQZSVQSVCSafeUpdateUserOpts, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "SafeUpdateUserOpts";
};
struct QZSTxUserDetails : QZSTransactionRow<CQZSVQSVCUserDetails, 0> {
    static constexpr char kName[] = "UserDetails";
};
struct QZSTxUserAdd
    : QZSTransactionRow<CQZSVQSVCUserAddUpdate<QZS_MODE_ADD>, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "UserAdd";
};
struct QZSTxUserUpdate
    : QZSTransactionRow<CQZSVQSVCUserAddUpdate<QZS_MODE_UPDATE>, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "UserUpdate";
};
struct QZSTxGroupAdd
    : QZSTransactionRow<CQZSVQSVCGroupAddUpdate<QZS_MODE_ADD>, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "GroupAdd";
};
struct QZSTxGroupUpdate
    : QZSTransactionRow<CQZSVQSVCGroupAddUpdate<QZS_MODE_UPDATE>, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "GroupUpdate";
};
struct QZSTxGroupAddMember : QZSTransactionRow<CQZSVQSVCGroupAddMember, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "GroupAddMember";
};
struct QZSTxUserDelete : QZSTransactionRow<CQZSVQSVCUserDel, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "UserDelete";
};
struct QZSTxUserRename : QZSTransactionRow<CQZSVQSVCUserRename, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "UserRename";
};
struct QZSTxGroupDelete : QZSTransactionRow<CQZSVQSVCGroupDelete, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "GroupDelete";
};
struct QZSTxGroupDeleteMember
    : QZSTransactionRow<CQZSVQSVCGroupDelMember, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "GroupDeleteMember";
};
struct QZSTxGroupDetails : QZSTransactionRow<CQZSVQSVCGroupDetails, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "GroupDetails";
};
struct QZSTxGroupRename : QZSTransactionRow<CQZSVQSVCGroupRename, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "GroupRename";
};
struct QZSTxUsersList : QZSTransactionRow<CQZSVQSVCUsersList, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "UsersList";
};
struct QZSTxMetaDataOperation
    : QZSTransactionRow<CQZSVQSVCMetaDataOperation, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "MetaDataOperation";
};
struct QZSTxExternalObjectOperation
    : QZSTransactionRow<CQZSVQSVCExternalObjectOperation, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "ExternalObjectOperation";
};
struct QZSTxSetMode : QZSTransactionRow<CQZSVQSVCSetMode, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "SetMode";
};
struct QZSTxAreaAdd
    : QZSTransactionRow<CQZSVQSVCAreaAddUpdate<QZS_MODE_ADD>, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "AreaAdd";
};
struct QZSTxAreaUpdate
    : QZSTransactionRow<CQZSVQSVCAreaAddUpdate<QZS_MODE_UPDATE>, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "AreaUpdate";
};
struct QZSTxAreasList : QZSTransactionRow<CQZSVQSVCAreasList, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "AreasList";
};
struct QZSTxLDAPBranchAdd
    : QZSTransactionRow<CQZSVQSVCAddObjectLDAPBranch, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "LDAPBranchAdd";
};
struct QZSTxLDAPBranchUpdate
    : QZSTransactionRow<CQZSVQSVCUpdateObjectLDAPBranch, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "LDAPBranchUpdate";
};
struct QZSTxLDAPBranchDelete
    : QZSTransactionRow<CQZSVQSVCDeleteObjectLDAPBranch, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "LDAPBranchDelete";
};
struct QZSTxLDAPBranchesList
    : QZSTransactionRow<CQZSVQSVCObjectLDAPBranchesList, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "LDAPBranchesList";
};
struct QZSTxAddUserByTemplate
    : QZSTransactionRow<CQZSVQSVCAddUserByTemplate, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "AddUserByTemplate";
};
struct QZSTxControlVaultConfiguration
    : QZSTransactionRow<CQZSVQSVCControlVaultConfiguration, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "ControlVaultConfiguration";
};
struct QZSTxStationActDeAct
    : QZSTransactionRow<CQZSVQSVCStationActDeAct, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "StationActDeAct";
};
struct QZSTxAreaDelete : QZSTransactionRow<CQZSVQSVCAreaDelete, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "AreaDelete";
};
struct QZSTxAreaAddressAdd : QZSTransactionRow<CQZSVQSVCAreaAddressAdd, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "AreaAddressAdd";
};
struct QZSTxGetUserNameToImpersonate
    : QZSTransactionRow<CQZSVQSVCGetUserNameToImpersonate, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "GetUserNameToImpersonate";
};
struct QZSTxAddUpdateProvisionedUser
    : QZSTransactionRow<CQZSVQSVCAddUpdateProvisionedUser, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "AddUpdateProvisionedUser";
};
struct QZSTxGetProvisionedUserTasks
    : QZSTransactionRow<CQZSVQSVCGetProvisionedUserTasks, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "GetProvisionedUserTasks";
};
struct QZSTxProvisionedUserTaskOperation
    : QZSTransactionRow<CQZSVQSVCProvisionedUserTaskOperation, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "ProvisionedUserTaskOperation";
};
struct QZSTxSetUserProvisioningConfiguration
    : QZSTransactionRow<CQZSVQSVCSetUserProvisioningConfiguration, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "SetUserProvisioningConfiguration";
};
struct QZSTxCreateReteriveUnixUserDetails
    : QZSTransactionRow<CQZSVQSVCCreateReteriveUnixUserDetails, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "CreateReteriveUnixUserDetails";
};
struct QZSTxGetUserProvisioningConfiguration
    : QZSTransactionRow<CQZSVQSVCGetUserProvisioningConfiguration, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "GetUserProvisioningConfiguration";
};
struct QZSTxGetProvisionedUserGroups
    : QZSTransactionRow<CQZSVQSVCGetProvisionedUserGroups, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "GetProvisionedUserGroups";
};
struct QZSTxGetUserSSHPublicKeys
    : QZSTransactionRow<CQZSVQSVCGetUserSSHPublicKeys, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "GetUserSSHPublicKeys";
};
struct QZSTxAddUserSSHPublicKey
    : QZSTransactionRow<CQZSVQSVCAddUserSSHPublicKey, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "AddUserSSHPublicKey";
};
struct QZSTxDeleteUserSSHPublicKey
    : QZSTransactionRow<CQZSVQSVCDeleteUserSSHPublicKey, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "DeleteUserSSHPublicKey";
};
struct QZSTxFindUser : QZSTransactionRow<CQZSVQSVCFindUser, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "FindUser";
};
struct QZSTxUserSetPassword : QZSTransactionRow<CQZSVQSVCUserSetPass, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "UserSetPassword";
};
