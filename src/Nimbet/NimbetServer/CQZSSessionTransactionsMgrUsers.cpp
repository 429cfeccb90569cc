// The user and group administration operations of
// CQZSSessionTransactionsMgr: adding, updating and renaming a user, adding
// and updating a group and adding a member. Each runs its generated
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
