// The notification operations of CQZSSessionTransactionsMgr: each a
// generated transaction, refused while a bundle is being collected.

#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgrHost.h"

std::int64_t CQZSSessionTransactionsMgr::WaitForNotification(SQZGWaitForNotificationParms& parms,
                                                             SQZGNotificationDetails& result) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxWaitForNotification>(host, parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::PublishNotification(
    SQZGPublishNotificationParms& parms, SQZGPublishNotificationDetails& result) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxPublishNotification>(host, parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::RegisterMeForNotification(
    SQZGRegisterMeForNotificationParms& parms, SQZGRegisterMeForNotificationDetails& result) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxRegisterMeForNotification>(host, parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::UnregisterMeForNotification(
    SQZGUnregisterMeForNotificationParms& parms, SQZGUnregisterMeForNotificationDetails& result) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxUnregisterMeForNotification>(host, parms, &result);
}
