// The bridge session's members of the activity-log area, one per row of the
// operations table (QZCSessionOperations.h); the summary log is a cached list.
#include "Nimbet/NimbetBridges/NimbetBridgesLocal/CQZCBridgeLocalSessionCall.h"

QZC_TRANSACTIONS_LOG(QZC_BRIDGE_DEFINE)
