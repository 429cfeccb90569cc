// The backup, access-request and station operations of
// CQZSSessionTransactionsMgr: each a generated transaction over its service
// object (the table's backup, request and station rows,
// QZSSessionOperations.h), refused while a bundle is being collected (the backup transfers
// name a local file a bundle could not keep; the others as every list and
// administration call of their areas). A station is checked first: one the
// station record cannot hold whole is refused with the station's message
// before anything is made or sent.

#include "Nimbet/NimbetServer/CQZSSessionTransactionHost.h"
#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgr.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Backup.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Request.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Station.h"

QZS_TRANSACTIONS_BACKUP(QZS_TX_DECLARE)
QZS_TRANSACTIONS_REQUEST(QZS_TX_DECLARE)
QZS_TRANSACTIONS_STATION(QZS_TX_DECLARE)

QZS_TRANSACTIONS_BACKUP(QZS_MANAGER_DEFINE)
QZS_TRANSACTIONS_REQUEST(QZS_MANAGER_DEFINE)
QZS_TRANSACTIONS_STATION(QZS_MANAGER_DEFINE)

// A station the station record cannot hold whole is refused with the
// station's message before anything is made or sent.
std::int64_t CQZSSessionTransactionsMgr::StationAddUpdate(
    SQZGStationAddUpdateParms& parms, SQZGSessionTransactionGenericResult& result) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    if (int const checked = parms.Station.CheckValid(); checked < 0)
        return checked;
    return RunRow<QZSTxStationAddUpdate>(parms, result);
}
