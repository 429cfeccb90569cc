// The bridge session's members of the file area, one per row of the
// operations table (QZCSessionOperations.h).
#include "Nimbet/NimbetBridges/NimbetBridgesLocal/CQZCBridgeLocalSessionCall.h"

QZC_TRANSACTIONS_FILE(QZC_BRIDGE_DEFINE)
