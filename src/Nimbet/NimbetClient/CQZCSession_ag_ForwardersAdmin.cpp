// The client session's forwarders of the rule, Safe, self, user and user
// administration rows (CQZCSessionForwarders.h).
#include "Nimbet/NimbetClient/CQZCSessionForwarders.h"

QZC_TRANSACTIONS_RULE(QZC_CLIENT_DEFINE)
QZC_TRANSACTIONS_SAFE(QZC_CLIENT_DEFINE)
QZC_TRANSACTIONS_SELF(QZC_CLIENT_DEFINE)
QZC_TRANSACTIONS_USER(QZC_CLIENT_DEFINE)
QZC_TRANSACTIONS_USER_ADMIN(QZC_CLIENT_DEFINE)
