// The bridge session's members of the safe area, one per row of the
// operations table (QZCSessionOperations.h).
#include "Nimbet/NimbetBridges/NimbetBridgesLocal/CQZCBridgeLocalSessionCall.h"

QZC_TRANSACTIONS_SAFE(QZC_BRIDGE_DEFINE)
