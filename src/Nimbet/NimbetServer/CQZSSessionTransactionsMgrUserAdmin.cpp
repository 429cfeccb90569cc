// The user administration operations of CQZSSessionTransactionsMgr beside
// the user and group ones (CQZSSessionTransactionsMgrUsers.cpp): network
// areas, directory branches and stations, the template add, the
// configuration check, the user name to impersonate, user provisioning and
// users' SSH public keys. Each runs its generated transaction
// (CQZSGeneratedTransactions.h) and is refused while a bundle is being
// collected.

#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgrHost.h"

std::int64_t CQZSSessionTransactionsMgr::AreaAdd(SQZGAreaAddUpdateParms& parms,
                                                 SQZGSessionTransactionGenericResult&) {
    return RunGenerated<QZSTxAreaAdd>(parms);
}

std::int64_t CQZSSessionTransactionsMgr::AreaUpdate(SQZGAreaAddUpdateParms& parms,
                                                    SQZGSessionTransactionGenericResult&) {
    return RunGenerated<QZSTxAreaUpdate>(parms);
}

std::int64_t CQZSSessionTransactionsMgr::AreasList(SQZGAreasListParms& parms,
                                                   SQZGAreasList& result) {
    return RunGenerated<QZSTxAreasList>(parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::LDAPBranchAdd(SQZGAddLDAPBranchParms& parms,
                                                       SQZGLDAPBranchDetails& result) {
    return RunGenerated<QZSTxLDAPBranchAdd>(parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::LDAPBranchUpdate(SQZGUpdateLDAPBranchParms& parms,
                                                          SQZGLDAPBranchDetails& result) {
    return RunGenerated<QZSTxLDAPBranchUpdate>(parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::LDAPBranchDelete(SQZGDeleteLDAPBranchParms& parms,
                                                          SQZGLDAPBranchDetails& result) {
    return RunGenerated<QZSTxLDAPBranchDelete>(parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::LDAPBranchesList(SQZGLDAPBranchesListParms& parms,
                                                          SQZGLDAPBrancesList& result) {
    return RunGenerated<QZSTxLDAPBranchesList>(parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::AddUserByTemplate(SQZGAddUserByTemplateParms& parms,
                                                           SQZGSessionTransactionGenericResult&) {
    return RunGenerated<QZSTxAddUserByTemplate>(parms);
}

std::int64_t CQZSSessionTransactionsMgr::ControlVaultConfiguration(
    SQZGControlVaultConfigurationParms& parms, SQZGControlVaultConfigurationDetails& result) {
    return RunGenerated<QZSTxControlVaultConfiguration>(parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::StationActDeAct(SQZGStationActDeActParms& parms,
                                                         SQZGSessionTransactionGenericResult&) {
    return RunGenerated<QZSTxStationActDeAct>(parms);
}

std::int64_t CQZSSessionTransactionsMgr::AreaDelete(SQZGAreaDeleteParms& parms,
                                                    SQZGSessionTransactionGenericResult&) {
    return RunGenerated<QZSTxAreaDelete>(parms);
}

std::int64_t CQZSSessionTransactionsMgr::AreaAddressAdd(SQZGAreaAddressAddParms& parms,
                                                        SQZGSessionTransactionGenericResult&) {
    return RunGenerated<QZSTxAreaAddressAdd>(parms);
}

std::int64_t CQZSSessionTransactionsMgr::GetUserNameToImpersonate(
    SQZGGetUserNameToImpersonateParms& parms, SQZGUserNameToImpersonateDetails& result) {
    return RunGenerated<QZSTxGetUserNameToImpersonate>(parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::AddUpdateProvisionedUser(
    SQZGProvisionedUserParms& parms, SQZGProvisionedUserDetails& result) {
    return RunGenerated<QZSTxAddUpdateProvisionedUser>(parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::GetProvisionedUserTasks(
    SQZGGetProvisionedUserTasksParms& parms, SQZGProvisionedUserTasksList& result) {
    return RunGenerated<QZSTxGetProvisionedUserTasks>(parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::ProvisionedUserTaskOperation(
    SQZGProvisionedUserTaskParms& parms, SQZGProvisionedUserTaskDetails& result) {
    return RunGenerated<QZSTxProvisionedUserTaskOperation>(parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::SetUserProvisioningConfiguration(
    SQZGSetUserProvisioningConfigurationParms& parms, SQZGSessionTransactionGenericResult&) {
    return RunGenerated<QZSTxSetUserProvisioningConfiguration>(parms);
}

std::int64_t CQZSSessionTransactionsMgr::CreateReteriveUnixUserDetails(
    SQZGCreateReteriveUnixUserDetailsParms& parms, SQZGUnixUserDetails& result) {
    return RunGenerated<QZSTxCreateReteriveUnixUserDetails>(parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::GetUserProvisioningConfiguration(
    SQZGGetUserProvisioningConfigurationParms& parms,
    SQZGUserProvisioningConfigurationDetails& result) {
    return RunGenerated<QZSTxGetUserProvisioningConfiguration>(parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::GetProvisionedUserGroups(
    SQZGGetProvisionedUserGroupsParms& parms, SQZGProvisionedUserGroupsDetails& result) {
    return RunGenerated<QZSTxGetProvisionedUserGroups>(parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::GetUserSSHPublicKeys(SQZGGetUserSSHPublicKeysParms& parms,
                                                              SQZGUserSSHPublicKeyList& result) {
    return RunGenerated<QZSTxGetUserSSHPublicKeys>(parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::AddUserSSHPublicKey(SQZGAddUserSSHPublicKeyParms& parms,
                                                             SQZGUserSSHPublicKeyDetails& result) {
    return RunGenerated<QZSTxAddUserSSHPublicKey>(parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::DeleteUserSSHPublicKey(
    SQZGDeleteUserSSHPublicKeyParms& parms, SQZGSessionTransactionGenericResult&) {
    return RunGenerated<QZSTxDeleteUserSSHPublicKey>(parms);
}
