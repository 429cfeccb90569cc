// The bridge session's members of the rule area, one per row of the
// operations table (QZCSessionOperations.h).
#include "Nimbet/NimbetBridges/NimbetBridgesLocal/CQZCBridgeLocalSessionCall.h"

QZC_TRANSACTIONS_RULE(QZC_BRIDGE_DEFINE)
