// The user and group administration operations of
// CQZSSessionTransactionsMgr: adding, updating, renaming and deleting a
// user, adding, updating, reading, renaming and deleting a group, adding
// and removing its members, the users list, a user's metadata, an external
// object and the batch mode; network areas, directory branches and
// stations; the template add, the configuration check and the user name
// to impersonate. Each runs its generated
// transaction (CQZSGeneratedTransactions.h); every one is refused while a
// bundle is being collected.

#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgrHost.h"

std::int64_t CQZSSessionTransactionsMgr::UserAdd(SQZGUserAddUpdParms& parms,
                                                 SQZGUserDetailsEX& result) {
    return RunGenerated<QZSTxUserAdd>(parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::UserUpdate(SQZGUserAddUpdParms& parms,
                                                    SQZGUserDetailsEX& result) {
    return RunGenerated<QZSTxUserUpdate>(parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::GroupAdd(SQZGGroupAddUpdateParms& parms,
                                                  SQZGGroupDetails& result) {
    return RunGenerated<QZSTxGroupAdd>(parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::GroupUpdate(SQZGGroupAddUpdateParms& parms,
                                                     SQZGGroupDetails& result) {
    return RunGenerated<QZSTxGroupUpdate>(parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::GroupAddMember(SQZGGroupAddMemberParms& parms,
                                                        SQZGSessionTransactionGenericResult&) {
    return RunGenerated<QZSTxGroupAddMember>(parms);
}

std::int64_t CQZSSessionTransactionsMgr::UserRename(SQZGUserRenameParms& parms,
                                                    SQZGUserDetailsEX& result) {
    return RunGenerated<QZSTxUserRename>(parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::UserDelete(SQZGUserParms& parms,
                                                    SQZGSessionTransactionGenericResult&) {
    return RunGenerated<QZSTxUserDelete>(parms);
}

std::int64_t CQZSSessionTransactionsMgr::GroupDelete(SQZGGroupDeleteParms& parms,
                                                     SQZGSessionTransactionGenericResult&) {
    return RunGenerated<QZSTxGroupDelete>(parms);
}

std::int64_t CQZSSessionTransactionsMgr::GroupDeleteMember(SQZGGroupDeleteMemberParms& parms,
                                                           SQZGSessionTransactionGenericResult&) {
    return RunGenerated<QZSTxGroupDeleteMember>(parms);
}

std::int64_t CQZSSessionTransactionsMgr::GroupDetails(SQZGGroupDetailsParms& parms,
                                                      SQZGGroupDetails& result) {
    return RunGenerated<QZSTxGroupDetails>(parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::GroupRename(SQZGGroupRenameParms& parms,
                                                     SQZGSessionTransactionGenericResult&) {
    return RunGenerated<QZSTxGroupRename>(parms);
}

std::int64_t CQZSSessionTransactionsMgr::UsersList(SQZGUsersListParms& parms,
                                                   SQZGUsersList& result) {
    return RunGenerated<QZSTxUsersList>(parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::MetaDataOperation(SQZGFindUserOutputMetaDataParms& parms,
                                                           SQZGSessionTransactionGenericResult&) {
    return RunGenerated<QZSTxMetaDataOperation>(parms);
}

std::int64_t CQZSSessionTransactionsMgr::ExternalObjectOperation(
    SQZGExternalObjectOperationParms& parms, SQZGExternalObjectDetails& result) {
    return RunGenerated<QZSTxExternalObjectOperation>(parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::SetMode(SQZGSetModeParms& parms,
                                                 SQZGSessionTransactionGenericResult&) {
    return RunGenerated<QZSTxSetMode>(parms);
}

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
