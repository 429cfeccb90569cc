#pragma once
// The manager as the host of the generated transactions of
// CQZSGeneratedTransactions.h, for every source of the manager's operations
// that runs their rows (the host itself: CQZSSessionTransactionHost.h).

#include "Nimbet/NimbetServer/CQZSGeneratedTransactions.h"
#include "Nimbet/NimbetServer/CQZSSessionTransactionHost.h"
#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgr.h"
