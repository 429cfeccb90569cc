#pragma once
// The generated transactions of the session transactions manager: one
// operation per Vault service that copies the caller's input, ties the copy
// to the session's connection, creates the service's object and runs it
// through the manager's executor. Each operation is a row of the table
// below (QZSTransactionRow: its service object and how it departs from the
// common steps); an operation without a row does not exist.
//
// QZSRunTransaction<Row>(host, parms[, result]), in this order:
//   1. the Safe of the manager's log context becomes the call's Safe name
//      (the object's row gives it; empty for services without a Safe);
//   2. a copy of the input, default-constructed and assigned;
//   3. the copy's request block takes the connection's separator and the
//      Vault's protocol version;
//   4. refused in a bundle (QZS_TX_REFUSED_IN_BUNDLE): while a bundle is
//      being collected the manager's refusal (QZSTM601E with the row's name)
//      is the result, no object is made and the result is untouched;
//   5. Safes from the cache (QZS_TX_SAFES_FROM_MDC): when the manager may
//      use the Safes part of the cache and its reader fills the result, the
//      line "<Name>: Data retrieved from MDC." and 0, no object;
//   6. the object, run by the manager's executor; its code is the result;
//   7. cache update (QZS_TX_UPDATES_MDC): whatever the code, when the
//      manager allows an update, the object's UpdateMetaDataCache (which
//      writes only after a successful run);
//   8. the object is deleted unless the bundle being collected keeps it; an
//      object that a bundle was given but did not keep (its chaining
//      failed) is deleted too.
//
// The host is the manager (or a stand-in); it provides:
//   IQZSServiceCallContext* CallContext();
//   void SetLogSafeName(MuscleString const& safeName);
//   long RefuseInBundle(char const* operation);      // QZSTM601E, its code
//   bool ShouldUseMDCSafes(bool checkOnly);
//   bool ShouldUpdateMDC(bool ignoreBundle);
//   long ReadSafesFromMDC(Parms const&, Result&);     // 0 when it filled
//   void LogMDCAnswer(char const* line);             // category 0x10
//   long ExecuteVQSVC(CQZSVQSVC* call);
//
// Results: 0, or the code of the refusal or of the run. Exceptions of the
// copy, the object's constructor or the executor pass through; the object
// is freed on the way out unless the bundle keeps it.
// Threads: the manager's thread, under the instance's busy lock.

#include <memory>
#include <string>
#include <type_traits>

#include "MultiPlatClient/Comm_server_block.h"
#include "Nimbet/NimbetServer/CQZSServiceCallSteps.h"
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

enum : unsigned {
    QZS_TX_REFUSED_IN_BUNDLE = 0x1,
    QZS_TX_SAFES_FROM_MDC = 0x2,
    QZS_TX_UPDATES_MDC = 0x4,
};

template <class TObject, unsigned TFlags>
struct QZSTransactionRow {
    using Object = TObject;
    using Parms = typename TObject::Parms;
    using Result = typename TObject::Result;
    static constexpr unsigned kFlags = TFlags;
};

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

template <class TRow, class THost, class... TResult>
long QZSRunTransaction(THost& host, typename TRow::Parms const& parms, TResult*... result) {
    using Object = typename TRow::Object;
    constexpr bool kHasResult = !std::is_void_v<typename TRow::Result>;
    static_assert(sizeof...(TResult) == (kHasResult ? 1 : 0), "the row's result");
    IQZSServiceCallContext* const context = host.CallContext();

    host.SetLogSafeName(Object::Row::SafeName(parms));
    typename TRow::Parms copy;
    copy = parms;
    QZSBindToConnection(copy, context->GetCommBlock());

    if constexpr ((TRow::kFlags & QZS_TX_REFUSED_IN_BUNDLE) != 0) {
        if (context->GetBundleInProgress() != nullptr)
            return host.RefuseInBundle(TRow::kName);
    }
    if constexpr ((TRow::kFlags & QZS_TX_SAFES_FROM_MDC) != 0) {
        if (host.ShouldUseMDCSafes(false) && host.ReadSafesFromMDC(copy, *result...) == 0) {
            host.LogMDCAnswer((std::string(TRow::kName) + ": Data retrieved from MDC.").c_str());
            return 0;
        }
    }
    auto call = std::make_unique<Object>(context, copy, result...);
    long const rc = host.ExecuteVQSVC(call.get());
    if constexpr ((TRow::kFlags & QZS_TX_UPDATES_MDC) != 0) {
        if (host.ShouldUpdateMDC(false))
            call->UpdateMetaDataCache(0);
    }
    QZSReleaseServiceCall(*context, std::move(call));
    return rc;
}
