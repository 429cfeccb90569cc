// The backup, access-request and station operations of
// CQZSSessionTransactionsMgr: each a generated transaction (its row below),
// refused while a bundle is being collected (the backup transfers name a
// local file the bundle could not keep; the others as every list and
// administration call of their areas).

#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgr.h"
#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgrHost.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Backup.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Request.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Station.h"

namespace {

struct QZSTxGenerateFullBackup
    : QZSTransactionRow<CQZSVQSVCGenerateFullBackup, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "GenerateFullBackup";
};
struct QZSTxFlushBinaryLogs
    : QZSTransactionRow<CQZSVQSVCFlushBinaryLogs, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "FlushBinaryLogs";
};
struct QZSTxSafeBackupGet : QZSTransactionRow<CQZSVQSVCSafeBackupGet, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "SafeBackupGet";
};
struct QZSTxSafeRestorePut : QZSTransactionRow<CQZSVQSVCSafeRestorePut, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "SafeRestorePut";
};
struct QZSTxSafePostRestore
    : QZSTransactionRow<CQZSVQSVCSafePostRestore, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "SafePostRestore";
};
struct QZSTxSafeBackupFilesList
    : QZSTransactionRow<CQZSVQSVCSafeBackupFilesList, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "SafeBackupFilesList";
};
struct QZSTxLoadMetadataToBackupDatabase
    : QZSTransactionRow<CQZSVQSVCLoadMetadataToBackupDatabase, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "LoadMetadataToBackupDatabase";
};
struct QZSTxRequestList : QZSTransactionRow<CQZSVQSVCReqList, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "RequestList";
};
struct QZSTxConfirmationStatusList
    : QZSTransactionRow<CQZSVQSVCConfirmationStatusList, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "ConfirmationStatusList";
};
struct QZSTxRequestConfirmReject
    : QZSTransactionRow<CQZSVQSVCReqConfirmReject, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "RequestConfirmReject";
};
struct QZSTxRequestDelete : QZSTransactionRow<CQZSVQSVCReqDelete, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "RequestDelete";
};
struct QZSTxRequestHide : QZSTransactionRow<CQZSVQSVCReqHide, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "RequestHide";
};
struct QZSTxStationsList : QZSTransactionRow<CQZSVQSVCStationsList, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "StationsList";
};
struct QZSTxStationAddUpdate
    : QZSTransactionRow<CQZSVQSVCStationAddUpdate, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "StationAddUpdate";
};
struct QZSTxStationDelete : QZSTransactionRow<CQZSVQSVCStationDelete, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "StationDelete";
};
struct QZSTxRunBLService : QZSTransactionRow<CQZSVQSVCRunBLService, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "RunBLService";
};

}  // namespace

std::int64_t CQZSSessionTransactionsMgr::GenerateFullBackup(SQZGGenerateFullBackupParms& parms,
                                                            SQZGFullBackupDetails& result) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxGenerateFullBackup>(host, parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::FlushBinaryLogs(SQZGFlushBinaryLogsParms& parms,
                                                         SQZGBackupFilesList& result) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxFlushBinaryLogs>(host, parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::SafeBackupGet(SQZGGetBackupFileParms& parms,
                                                       SQZGSessionTransactionGenericResult&) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxSafeBackupGet>(host, parms);
}

std::int64_t CQZSSessionTransactionsMgr::SafeRestorePut(SQZGSafeRestorePutParms& parms,
                                                        SQZGSessionTransactionGenericResult&) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxSafeRestorePut>(host, parms);
}

std::int64_t CQZSSessionTransactionsMgr::SafePostRestore(
    SQZGSynchronizeSafePostRestoreParms& parms, SQZGSynchronizeSafePostRestoreDetails& result) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxSafePostRestore>(host, parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::SafeBackupFilesList(SQZGSafeBackupFilesListParms& parms,
                                                             SQZGBackupFilesList& result) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxSafeBackupFilesList>(host, parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::LoadMetadataToBackupDatabase(
    SQZGLoadMetatdataToBackupDatabaseParms& parms, SQZGSessionTransactionGenericResult&) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxLoadMetadataToBackupDatabase>(host, parms);
}

std::int64_t CQZSSessionTransactionsMgr::RequestList(SQZGRequestListParms& parms,
                                                     SQZGRequestList& result) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxRequestList>(host, parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::ConfirmationStatusList(
    SQZGConfirmationStatusParms& parms, SQZGConfirmationStatusList& result) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxConfirmationStatusList>(host, parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::RequestConfirmReject(SQZGRequestConfirmRejectParms& parms,
                                                              SQZGRequest& result) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxRequestConfirmReject>(host, parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::RequestDelete(SQZGRequestDeleteParms& parms,
                                                       SQZGSessionTransactionGenericResult&) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxRequestDelete>(host, parms);
}

std::int64_t CQZSSessionTransactionsMgr::RequestHide(SQZGRequestHideParms& parms,
                                                     SQZGSessionTransactionGenericResult&) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxRequestHide>(host, parms);
}

std::int64_t CQZSSessionTransactionsMgr::StationsList(SQZGStationsListParms& parms,
                                                      SQZGStationsListDetails& result) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxStationsList>(host, parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::StationAddUpdate(SQZGStationAddUpdateParms& parms,
                                                          SQZGSessionTransactionGenericResult&) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    // A station the record cannot hold whole is refused here, with the
    // station's own message, before anything is sent.
    if (int const checked = parms.Station.CheckValid(); checked < 0)
        return checked;
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxStationAddUpdate>(host, parms);
}

std::int64_t CQZSSessionTransactionsMgr::StationDelete(SQZGStationDeleteParms& parms,
                                                       SQZGSessionTransactionGenericResult&) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxStationDelete>(host, parms);
}

std::int64_t CQZSSessionTransactionsMgr::RunBLService(SQZGRunBLServiceParms& parms,
                                                      SQZGRunBLServiceResult& result) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxRunBLService>(host, parms, &result);
}
