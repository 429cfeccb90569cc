#pragma once
// The transaction types of a stored object's metadata (QZSTransactionRow,
// CQZSTransactionRun.h), expanded from the file metadata rows of the table
// of session operations (QZSSessionOperations.h): its categories, versions, validation, password
// history, account metadata, the session's risk score, the Vault's file
// categories switch, the search for recordings and the details of an
// interrupted transfer. Apart from CQZSGeneratedTransactions.h, so that the
// sources of these operations do not compile every area's objects.

#include "Nimbet/NimbetServer/CQZSTransactionRun.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_FileMeta.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_FileStore.h"
#include "Nimbet/NimbetServer/QZSSessionOperations.h"

QZS_TRANSACTIONS_FILE_META(QZS_TX_DECLARE)
