#pragma once
// The transaction rows of a stored object's metadata (QZSTransactionRow,
// CQZSTransactionRun.h): its categories, versions, validation, password
// history, account metadata, the session's risk score, the Vault's file
// categories switch, the search for recordings and the details of an
// interrupted transfer. Apart from CQZSGeneratedTransactions.h, so that the
// sources of these operations do not compile every area's objects.

#include "Nimbet/NimbetServer/CQZSTransactionRun.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_FileMeta.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_FileStore.h"

struct QZSTxFileAddCategory
    : QZSTransactionRow<CQZSVQSVCFileAddUpdateCategory<QZS_FILE_CATEGORY_ADD>, QZS_TX_UPDATES_MDC> {
    static constexpr char kName[] = "FileAddCategory";
};
struct QZSTxFileUpdateCategory
    : QZSTransactionRow<CQZSVQSVCFileAddUpdateCategory<QZS_FILE_CATEGORY_UPDATE>,
                        QZS_TX_UPDATES_MDC> {
    static constexpr char kName[] = "FileUpdateCategory";
};
struct QZSTxFileDeleteCategory
    : QZSTransactionRow<CQZSVQSVCFileDeleteCategory, QZS_TX_UPDATES_MDC> {
    static constexpr char kName[] = "FileDeleteCategory";
};
struct QZSTxFileListCategories : QZSTransactionRow<CQZSVQSVCFileListCategories, 0> {
    static constexpr char kName[] = "FileListCategories";
};
struct QZSTxFileVersions : QZSTransactionRow<CQZSVQSVCFileVersions, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "FileVersions";
};
struct QZSTxValidateObjectContent
    : QZSTransactionRow<CQZSVQSVCValidateObjectContent, QZS_TX_UPDATES_MDC> {
    static constexpr char kName[] = "ValidateObjectContent";
};
struct QZSTxGetFileTransferDetails
    : QZSTransactionRow<CQZSVQSVCGetTransferFileDetails, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "GetFileTransferDetails";
};
struct QZSTxCheckPasswordHistoryMatch
    : QZSTransactionRow<CQZSVQSVCCheckPasswordHistoryMatch, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "CheckPasswordHistoryMatch";
};
struct QZSTxGetAccountMetadata
    : QZSTransactionRow<CQZSVQSVCGetAccountMetadata, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "GetAccountMetadata";
};
struct QZSTxUpdateAccountMetadata
    : QZSTransactionRow<CQZSVQSVCUpdateAccountMetadata, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "UpdateAccountMetadata";
};
struct QZSTxUpdateSessionRiskScore
    : QZSTransactionRow<CQZSVQSVCUpdateSessionRiskScore, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "UpdateSessionRiskScore";
};
struct QZSTxEnableVaultFileCategories
    : QZSTransactionRow<CQZSVQSVCEnableVaultFileCategories, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "EnableVaultFileCategories";
};
struct QZSTxFindRecordings : QZSTransactionRow<CQZSVQSVCFindRecordings, QZS_TX_REFUSED_IN_BUNDLE> {
    static constexpr char kName[] = "FindRecordings";
};
