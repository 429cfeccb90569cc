// The bridge session's members of the user administration rows (areas,
// directory branches, stations, template adds, configuration checks,
// impersonation names, provisioning, SSH keys), one per row of the
// operations table (QZCSessionOperations.h).
#include "Nimbet/NimbetBridges/NimbetBridgesLocal/CQZCBridgeLocalSessionCall.h"

QZC_TRANSACTIONS_USER_ADMIN(QZC_BRIDGE_DEFINE)
