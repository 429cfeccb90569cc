// The bridge session's members of the notification area, one per row of the
// operations table (QZCSessionOperations.h).
#include "Nimbet/NimbetBridges/NimbetBridgesLocal/CQZCBridgeLocalSessionCall.h"

QZC_TRANSACTIONS_NOTIFICATION(QZC_BRIDGE_DEFINE)
