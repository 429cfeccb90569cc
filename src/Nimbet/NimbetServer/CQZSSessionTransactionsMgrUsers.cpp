// The user and group operations of CQZSSessionTransactionsMgr: adding,
// updating, renaming and deleting a user, adding, updating, reading,
// renaming and deleting a group, adding and removing its members, the users
// list, a user's metadata, an external object and the batch mode. Each runs
// its generated transaction (CQZSGeneratedTransactions.h) and is refused
// while a bundle is being collected.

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
