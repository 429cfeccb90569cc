// The logon area's generated operations of CQZSSessionTransactionsMgr, the
// Safes list without the cache, the metadata-cache decisions and readers,
// and the cache updates the service objects ask for.

#include <memory>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGLogsMgr.h"
#include "Nimbet/NimbetServer/CQZSGeneratedTransactions.h"
#include "Nimbet/NimbetServer/CQZSMDCDecisions.h"
#include "Nimbet/NimbetServer/CQZSSession.h"
#include "Nimbet/NimbetServer/CQZSSessionInstance.h"
#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgr.h"
#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgrHost.h"
#include "Nimbet/NimbetServer/ServerBase/IQZSMetaDataCache.h"

namespace {

constexpr unsigned long kLogComposite = 0x2;
constexpr unsigned long kLogMDC = 0x10;

}  // namespace

// ---- Generated transactions ---------------------------------------------------------

// The logon area's generated rows (the others are in
// CQZSSessionTransactionsMgrLogon.cpp).
QZS_TRANSACTIONS_LOGON(QZS_MANAGER_DEFINE)

// The SafesList service without the cache: it fills the personal Safes
// list (the cache's own refresh must not ask the cache again).
long CQZSSessionTransactionsMgr::GenerateSafesList(SQZGSafesListParms& parms,
                                                   SQZGSafesList& result) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    SQZGSafesListParms copy;
    copy = parms;
    QZSBindToConnection(copy, GetCommBlock());
    auto call = std::make_unique<CQZSVQSVCSafeList>(this, copy, &result);
    long const rc = ExecuteVQSVC(call.get());
    if (ShouldUpdateMDC(false))
        call->UpdateMetaDataCache(0);
    QZSReleaseServiceCall(*this, std::move(call));
    return rc;
}

// ---- Metadata-cache decisions ----------------------------------------------------------

QZSMDCFacts CQZSSessionTransactionsMgr::GetMDCFacts() {
    QZSMDCFacts facts;
    facts.bundleOpen = m_pBundleInfo != nullptr;
    CQZSSessionInstance* const instance = m_pSessionInstance;
    if (instance == nullptr)
        return facts;  // the cache is off without an instance
    if (instance->IsUseMetaDataCache())
        facts.sessionOptions |= QZS_SESSION_USE_METADATA_CACHE;
    if (instance->IsDontUseFilesMetaDataCache())
        facts.sessionOptions |= QZS_SESSION_DONT_USE_FILES_METADATA_CACHE;
    facts.disabledOnce = instance->IsMDCDisabledOnce();
    facts.filesDisabledOnce = instance->IsMDCFilesDisabledOnce();
    facts.logonCalled = instance->IsLogonCalled();
    facts.parentLogonMissing = !instance->IsParentLogonCalled();
    return facts;
}

void CQZSSessionTransactionsMgr::LogMDCDecision(QZSMDCDecision const& decision) {
    if (!decision.reason.empty())
        LogTrace(__LINE__, kLogMDC, "%s", decision.reason.c_str());
}

bool CQZSSessionTransactionsMgr::ShouldUseMDCSafes(bool doNotGenerate) {
    QZSMDCDecision const decision = QZSDecideUseMDCSafes(
        GetMDCFacts(), doNotGenerate, [this] { return m_pSessionInstance->LoadMDCSafes(); },
        [this](bool checkOnly) {
            return m_pSessionInstance->EnsureMDCSafesUserPersonal(this, checkOnly);
        });
    LogMDCDecision(decision);
    return decision.use;
}

bool CQZSSessionTransactionsMgr::ShouldUseMDCFiles(MuscleString const& safeName) {
    QZSMDCDecision const decision = QZSDecideUseMDCFiles(
        GetMDCFacts(), safeName.Cstr(), [&] { return IsUserOwnerSafeForFilesList(safeName); });
    LogMDCDecision(decision);
    return decision.use;
}

bool CQZSSessionTransactionsMgr::ShouldUpdateMDC(bool ignoreBundle) {
    QZSMDCDecision const decision = QZSDecideUpdateMDC(GetMDCFacts(), ignoreBundle);
    LogMDCDecision(decision);
    return decision.use;
}

MuscleString CQZSSessionTransactionsMgr::GetTransactionName(CQZSVQSVC const& call) {
    return QZSTransactionName(call.GetServiceName());
}

// The Safe's record from the Safes cache when it may answer, else from a
// fresh Safes list; the user owns the Safe when its access word has 0x400.
// A failed list answers no and leaves its errors on the stack.
bool CQZSSessionTransactionsMgr::IsUserOwnerSafeForFilesList(MuscleString const& safeName) {
    SQZGSafe safe;
    Stringic const name(safeName.Cstr());
    if (ShouldUseMDCSafes(false) && m_pSessionInstance->GetSafeFromMDC(this, name, safe) == 0) {
        LogTrace(__LINE__, kLogMDC,
                 "Data retrieved from MDC, for IsUserOwnerSafeForFilesList check.");
    } else {
        LogTrace(__LINE__, 2, "IsUserOwnerSafeForFilesList: Generate SafesList.");
        SQZGSafesListParms parms;
        SQZGSafesList list;
        if (SafesList(parms, list) != 0 || FindSafeInList(list, name, safe) != 0)
            return false;
    }
    return (safe.AccessLevel & 0x400) != 0;
}

// ---- Readers of the Safes cache -----------------------------------------------------------

long CQZSSessionTransactionsMgr::GetSafeDetailsFromMDC(SQZGSafeDetailsParms const& parms,
                                                       SQZGSafeDetails& result) {
    if (m_pSessionInstance == nullptr)
        return -1;
    return m_pSessionInstance->GetSafeDetailsFromMDC(this, parms.SafeName, result) == 0 ? 0 : -1;
}

long CQZSSessionTransactionsMgr::GetSafesListFromMDC(SQZGSafesListParms const&,
                                                     SQZGSafesList& result) {
    if (m_pSessionInstance == nullptr)
        return -1;
    return m_pSessionInstance->GetSafesListFromMDC(this, result) == 0 ? 0 : -1;
}

long CQZSSessionTransactionsMgr::GetOpenSafeFromMDC(SQZGSafeOpenParms const& parms,
                                                    SQZGSafe& result) {
    if (m_pSessionInstance == nullptr)
        return -1;
    SQZGSafe cached;
    if (m_pSessionInstance->GetSafeFromMDC(this, parms.SafeName, cached) != 0 || cached.Opened <= 0)
        return -1;
    result = cached;
    return 0;
}

long CQZSSessionTransactionsMgr::GetSafeOneListFromMDC(SQZGSafeOneListParms const& parms,
                                                       SQZGSafe& result) {
    if (m_pSessionInstance == nullptr)
        return -1;
    return m_pSessionInstance->GetSafeFromMDC(this, parms.SafeName, result) == 0 ? 0 : -1;
}

long CQZSSessionTransactionsMgr::FindSafeInList(SQZGSafesList const& list, Stringic const& safeName,
                                                SQZGSafe& safe) {
    for (std::size_t i = 0; i < list.Safes.size(); ++i) {
        if (list.Safes[i]->SafeName == safeName) {
            safe = *list.Safes[i];
            return 0;
        }
    }
    return -1;
}

bool CQZSSessionTransactionsMgr::DoesSafeOpenNeedConfirm(Stringic const& safeName) {
    SQZGSafeDetailsParms parms;
    parms.SafeName = safeName;
    SQZGSafeDetails details;
    LogTrace(__LINE__, kLogComposite, "DoesSafeOpenNeedConfirm: Generate SafesDetails.");
    Stringic const kept = m_strLogSafeName;
    long const rc = GetSafeDetails(parms, details);
    m_strLogSafeName = kept;
    return rc == 0 && (details.Flags & 0x2) != 0;
}

// ---- Cache updates of the service objects -----------------------------------------------

long CQZSSessionTransactionsMgr::UpdateMDCSafesList(SQZGSafesList const& safes) {
    return m_pSessionInstance != nullptr ? m_pSessionInstance->SetSafesListInMDC(safes) : -1;
}

long CQZSSessionTransactionsMgr::UpdateMDCSafe(SQZGSafe const& safe) {
    return m_pSessionInstance != nullptr ? m_pSessionInstance->SetSafeInMDC(safe) : -1;
}

long CQZSSessionTransactionsMgr::UpdateMDCSafeDetails(SQZGSafeDetails const& details) {
    return m_pSessionInstance != nullptr ? m_pSessionInstance->SetSafeDetailsInMDC(details) : -1;
}
