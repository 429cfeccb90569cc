// The backup, access-request and station operations of
// CQZSSessionTransactionsMgr: each a generated transaction over its service
// object, refused while a bundle is being collected (the backup transfers
// name a local file a bundle could not keep; the others as every list and
// administration call of their areas). A station is checked first: one the
// station record cannot hold whole is refused with the station's message
// before anything is made or sent.

#include <type_traits>

#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgr.h"
#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgrHost.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Backup.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Request.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Station.h"

// The operations: name, service object, input, result (the generic result,
// not written, for the services without an answer).
#define QZS_BACKUP_TRANSACTIONS(X)                                                                 \
    X(GenerateFullBackup, CQZSVQSVCGenerateFullBackup, SQZGGenerateFullBackupParms,                \
      SQZGFullBackupDetails)                                                                       \
    X(FlushBinaryLogs, CQZSVQSVCFlushBinaryLogs, SQZGFlushBinaryLogsParms, SQZGBackupFilesList)    \
    X(SafeBackupGet, CQZSVQSVCSafeBackupGet, SQZGGetBackupFileParms,                               \
      SQZGSessionTransactionGenericResult)                                                         \
    X(SafeRestorePut, CQZSVQSVCSafeRestorePut, SQZGSafeRestorePutParms,                            \
      SQZGSessionTransactionGenericResult)                                                         \
    X(SafePostRestore, CQZSVQSVCSafePostRestore, SQZGSynchronizeSafePostRestoreParms,              \
      SQZGSynchronizeSafePostRestoreDetails)                                                       \
    X(SafeBackupFilesList, CQZSVQSVCSafeBackupFilesList, SQZGSafeBackupFilesListParms,             \
      SQZGBackupFilesList)                                                                         \
    X(LoadMetadataToBackupDatabase, CQZSVQSVCLoadMetadataToBackupDatabase,                         \
      SQZGLoadMetatdataToBackupDatabaseParms, SQZGSessionTransactionGenericResult)                 \
    X(RequestList, CQZSVQSVCReqList, SQZGRequestListParms, SQZGRequestList)                        \
    X(ConfirmationStatusList, CQZSVQSVCConfirmationStatusList, SQZGConfirmationStatusParms,        \
      SQZGConfirmationStatusList)                                                                  \
    X(RequestConfirmReject, CQZSVQSVCReqConfirmReject, SQZGRequestConfirmRejectParms, SQZGRequest) \
    X(RequestDelete, CQZSVQSVCReqDelete, SQZGRequestDeleteParms,                                   \
      SQZGSessionTransactionGenericResult)                                                         \
    X(RequestHide, CQZSVQSVCReqHide, SQZGRequestHideParms, SQZGSessionTransactionGenericResult)    \
    X(StationsList, CQZSVQSVCStationsList, SQZGStationsListParms, SQZGStationsListDetails)         \
    X(StationAddUpdate, CQZSVQSVCStationAddUpdate, SQZGStationAddUpdateParms,                      \
      SQZGSessionTransactionGenericResult)                                                         \
    X(StationDelete, CQZSVQSVCStationDelete, SQZGStationDeleteParms,                               \
      SQZGSessionTransactionGenericResult)                                                         \
    X(RunBLService, CQZSVQSVCRunBLService, SQZGRunBLServiceParms, SQZGRunBLServiceResult)

namespace {

// A check before the transaction: none but the station's.
int CheckBefore(SQZGBase const& /*parms*/) {
    return 0;
}
int CheckBefore(SQZGStationAddUpdateParms const& parms) {
    return parms.Station.CheckValid();
}

// The row's transaction, with the caller's result when its service answers.
template <class TRow, class THost, class TResult>
long RunRow(THost& host, typename TRow::Parms const& parms, TResult& result) {
    if constexpr (std::is_void_v<typename TRow::Result>)
        return QZSRunTransaction<TRow>(host, parms);
    else
        return QZSRunTransaction<TRow>(host, parms, &result);
}

#define QZS_ROW(Name, Object, Parms, Result)                                   \
    struct QZSTx##Name : QZSTransactionRow<Object, QZS_TX_REFUSED_IN_BUNDLE> { \
        static constexpr char kName[] = #Name;                                 \
    };
QZS_BACKUP_TRANSACTIONS(QZS_ROW)
#undef QZS_ROW

}  // namespace

#define QZS_OPERATION(Name, Object, Parms, Result)                                \
    std::int64_t CQZSSessionTransactionsMgr::Name(Parms& parms, Result& result) { \
        if (m_pSessionInstance == nullptr)                                        \
            return ReportError(__LINE__, "QZSSM005E");                            \
        if (int const checked = CheckBefore(parms); checked < 0)                  \
            return checked;                                                       \
        TransactionHost host{*this};                                              \
        return RunRow<QZSTx##Name>(host, parms, result);                          \
    }
QZS_BACKUP_TRANSACTIONS(QZS_OPERATION)
#undef QZS_OPERATION
