// The bridge session's members of the logon area, one per row of the
// operations table (QZCSessionOperations.h).
#include "Nimbet/NimbetBridges/NimbetBridgesLocal/CQZCBridgeLocalSessionCall.h"

QZC_TRANSACTIONS_LOGON(QZC_BRIDGE_DEFINE)
