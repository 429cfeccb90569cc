// The user administration operations of CQZSSessionTransactionsMgr beside
// the user and group ones (CQZSSessionTransactionsMgrUsers.cpp): network
// areas, directory branches and stations, the template add, the
// configuration check, the user name to impersonate, user provisioning and
// users' SSH public keys. Each runs its generated transaction (the table's
// user administration rows, QZSSessionOperations.h) and is refused while a
// bundle is being collected.

#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgrHost.h"

QZS_TRANSACTIONS_USER_ADMIN(QZS_MANAGER_DEFINE)
