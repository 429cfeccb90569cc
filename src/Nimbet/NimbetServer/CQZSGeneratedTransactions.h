#pragma once
// The generated transactions of the session transactions manager: one
// operation per Vault service that copies the caller's input, ties the copy
// to the session's connection, creates the service's object and runs it
// through the manager's executor. Each operation's type (QZSTransactionRow:
// its service object and how it departs from the common steps) is expanded
// from its row of the table of session operations (QZSSessionOperations.h);
// an operation without a row does not exist.
//
// The common steps of every row: CQZSTransactionRun.h.

#include <memory>
#include <string>
#include <type_traits>

#include "MultiPlatClient/Comm_server_block.h"
#include "Nimbet/NimbetServer/CQZSServiceCallSteps.h"
#include "Nimbet/NimbetServer/CQZSTransactionRun.h"
#include "Nimbet/NimbetServer/CQZSVQSVC.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Location.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Log.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Notification.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Rule.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Safe.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_SafeCategory.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_User.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_UserAdmin.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_UserAreas.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_UserProvisioning.h"
#include "Nimbet/NimbetServer/IQZSServiceCallContext.h"
#include "Nimbet/NimbetServer/QZSSessionOperations.h"

// The transaction types of the areas whose sources share them (the file
// metadata, backup, request, station and self-service areas have theirs
// apart).
QZS_TRANSACTIONS_BUNDLE(QZS_TX_DECLARE)
QZS_TRANSACTIONS_FILE(QZS_TX_DECLARE)
QZS_TRANSACTIONS_LOGON(QZS_TX_DECLARE)
QZS_TRANSACTIONS_LOG(QZS_TX_DECLARE)
QZS_TRANSACTIONS_NOTIFICATION(QZS_TX_DECLARE)
QZS_TRANSACTIONS_RULE(QZS_TX_DECLARE)
QZS_TRANSACTIONS_SAFE(QZS_TX_DECLARE)
QZS_TRANSACTIONS_USER(QZS_TX_DECLARE)
QZS_TRANSACTIONS_USER_ADMIN(QZS_TX_DECLARE)
