// The user and group operations of CQZSSessionTransactionsMgr: adding,
// updating, renaming and deleting a user, adding, updating, reading,
// renaming and deleting a group, adding and removing its members, the users
// list, a user's metadata, an external object and the batch mode, and the
// user's details, the user search and the setting of a user's password.
// Each runs its generated transaction (the table's user rows,
// QZSSessionOperations.h); all but the details are refused while a bundle
// is being collected.

#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgrHost.h"

QZS_TRANSACTIONS_USER(QZS_MANAGER_DEFINE)
