// The client session's forwarders of the file metadata and category rows
// (CQZCSessionForwarders.h).
#include "Nimbet/NimbetClient/CQZCSessionForwarders.h"

QZC_TRANSACTIONS_FILE_META(QZC_CLIENT_DEFINE)
