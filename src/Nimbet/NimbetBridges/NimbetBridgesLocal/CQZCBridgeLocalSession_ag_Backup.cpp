// The bridge session's members of the backup area, one per row of the
// operations table (QZCSessionOperations.h).
#include "Nimbet/NimbetBridges/NimbetBridgesLocal/CQZCBridgeLocalSessionCall.h"

QZC_TRANSACTIONS_BACKUP(QZC_BRIDGE_DEFINE)
