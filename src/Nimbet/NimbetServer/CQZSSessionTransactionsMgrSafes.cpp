// The Safe administration operations of CQZSSessionTransactionsMgr (Safes,
// owners, locations and Safe file categories) and the cache updates their
// service objects ask for.

#include "Nimbet/NimbetServer/CQZSSessionInstance.h"
#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgr.h"
#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgrHost.h"

std::int64_t CQZSSessionTransactionsMgr::SafeFileCategoryAdd(SQZGSafeFileCategoryAddParms& parms,
                                                             SQZGSafeFileCategory& result) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxSafeFileCategoryAdd>(host, parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::SafeAddUpdate(SQZGSafeAddUpdateParms& parms,
                                                       SQZGSessionTransactionGenericResult&) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxSafeAddUpdate>(host, parms);
}

std::int64_t CQZSSessionTransactionsMgr::SafeOwnerAddUpdate(SQZGSafeOwnerAddUpdParms& parms,
                                                            SQZGSafeOwner& result) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxSafeOwnerAddUpdate>(host, parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::LocationAdd(SQZGLocationAddUpdateParms& parms,
                                                     SQZGLocationsList& result) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxLocationAdd>(host, parms, &result);
}

// ---- Cache updates of the service objects -----------------------------------------------

long CQZSSessionTransactionsMgr::InvalidateMDCSafesUserPersonal() {
    return m_pSessionInstance != nullptr ? m_pSessionInstance->InvalidateMDCSafesUserPersonal()
                                         : -1;
}

long CQZSSessionTransactionsMgr::UpdateMDCSafeOwner(Stringic const& safeName,
                                                    SQZGSafeOwner const& owner, bool added) {
    return m_pSessionInstance != nullptr
               ? m_pSessionInstance->SetSafeOwnerInMDC(safeName, owner, added)
               : -1;
}
