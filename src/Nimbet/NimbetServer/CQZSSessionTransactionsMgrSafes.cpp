// The Safe administration operations of CQZSSessionTransactionsMgr (Safes,
// owners, events, locations, Safe file categories and object rules) and the cache updates their
// service objects ask for.

#include <memory>

#include "Nimbet/NimbetServer/CQZSSessionInstance.h"
#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgr.h"
#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgrHost.h"

namespace {

constexpr unsigned long kLogComposite = 0x2;
constexpr unsigned long kLogMDC = 0x10;

}  // namespace

std::int64_t CQZSSessionTransactionsMgr::SafeFileCategoryAdd(SQZGSafeFileCategoryAddParms& parms,
                                                             SQZGSafeFileCategory& result) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxSafeFileCategoryAdd>(host, parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::SafeFileCategoriesList(
    SQZGSafeFileCategoriesListParms& parms, SQZGSafeFileCategoriesList& result) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxSafeFileCategoriesList>(host, parms, &result);
}

long CQZSSessionTransactionsMgr::GetCategoryIDByName(CQZGI18NString const& safeName,
                                                     CQZGI18NString const& name, std::int64_t& id) {
    SQZGSafeFileCategoriesListParms parms;
    parms.SafeName = Stringic(QZSNarrowSafeName(safeName).Cstr());
    SQZGSafeFileCategoriesList list;
    Stringic const kept = m_strLogSafeName;
    long const rc = SafeFileCategoriesList(parms, list);
    m_strLogSafeName = kept;
    if (rc != 0)
        return rc;
    Stringic const wanted(QZSNarrowSafeName(name).Cstr());
    for (std::size_t i = 0; i < list.Categorys.size(); ++i) {
        if (Stringic(QZSNarrowSafeName(list.Categorys[i]->GetNameI18N()).Cstr()) == wanted) {
            id = list.Categorys[i]->Id;
            return 0;
        }
    }
    return ReportError(__LINE__, "QZSTM122E", QZSNarrowSafeName(name).Cstr(),
                       QZSNarrowSafeName(safeName).Cstr());
}

// An update or a removal named by its category alone finds the id first,
// into the manager's copy (the caller's input is not changed); a failed
// look-up calls no service.
template <class TRow, class TParms, class... TResult>
std::int64_t CQZSSessionTransactionsMgr::RunByCategoryName(TParms& parms, TResult*... result) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    BeginOperation(QZSNarrowSafeName(parms.GetSafeNameI18N()));
    if (long const refused = RefuseInBundle(TRow::kName))
        return refused;
    TParms copy;
    copy = parms;
    if (copy.nFileCategoryId == 0 && !copy.GetFileCategoryNameI18N().IsEmpty()) {
        if (long const rc = GetCategoryIDByName(
                copy.GetSafeNameI18N(), copy.GetFileCategoryNameI18N(), copy.nFileCategoryId))
            return rc;
    }
    TransactionHost host{*this};
    return QZSRunTransaction<TRow>(host, copy, result...);
}

std::int64_t CQZSSessionTransactionsMgr::SafeFileCategoryUpdate(
    SQZGSafeFileCategoryUpdateParms& parms, SQZGSafeFileCategory& result) {
    return RunByCategoryName<QZSTxSafeFileCategoryUpdate>(parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::SafeFileCategoryDelete(
    SQZGSafeFileCategoryDeleteParms& parms, SQZGSessionTransactionGenericResult&) {
    return RunByCategoryName<QZSTxSafeFileCategoryDelete>(parms);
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

std::int64_t CQZSSessionTransactionsMgr::SafeDel(SQZGSafeDelParms& parms,
                                                 SQZGSessionTransactionGenericResult&) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxSafeDel>(host, parms);
}

std::int64_t CQZSSessionTransactionsMgr::SafeOwnersList(SQZGSafeOwnersParms& parms,
                                                        SQZGSafeOwnersList& result) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxSafeOwnersList>(host, parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::SafeOwnerDel(SQZGSafeOwnerDelParms& parms,
                                                      SQZGSessionTransactionGenericResult&) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxSafeOwnerDel>(host, parms);
}

std::int64_t CQZSSessionTransactionsMgr::SafeEventAdd(SQZGSafeEventAddParms& parms,
                                                      SQZGSafeEvent& result) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxSafeEventAdd>(host, parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::SafesEventsList(SQZGSafeEventsListParms& parms,
                                                         SQZGSafeEventsList& result) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxSafesEventsList>(host, parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::SafeAddShare(SQZGSafeAddShareParms& parms,
                                                      SQZGSessionTransactionGenericResult&) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxSafeAddShare>(host, parms);
}

std::int64_t CQZSSessionTransactionsMgr::SafeRename(SQZGSafeRenameParms& parms,
                                                    SQZGSafeDetails& result) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxSafeRename>(host, parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::SafeClearHistory(SQZGSafeClearHistoryParms& parms,
                                                          SQZGSessionTransactionGenericResult&) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxSafeClearHistory>(host, parms);
}

std::int64_t CQZSSessionTransactionsMgr::SafeDelShare(SQZGSafeDelShareParms& parms,
                                                      SQZGSessionTransactionGenericResult&) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxSafeDelShare>(host, parms);
}

std::int64_t CQZSSessionTransactionsMgr::SafeUpdateUserOpts(SQZGSafeUpdateUserOptsParms& parms,
                                                            SQZGSessionTransactionGenericResult&) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxSafeUpdateUserOpts>(host, parms);
}

std::int64_t CQZSSessionTransactionsMgr::LocationUpdate(SQZGLocationAddUpdateParms& parms,
                                                        SQZGLocationsList& result) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxLocationUpdate>(host, parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::LocationDelete(SQZGLocationDeleteParms& parms,
                                                        SQZGSessionTransactionGenericResult&) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxLocationDelete>(host, parms);
}

std::int64_t CQZSSessionTransactionsMgr::LocationRename(SQZGLocationRenameParms& parms,
                                                        SQZGLocationsList& result) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxLocationRename>(host, parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::DepartmentsList(SQZGDepartmentsListParms& parms,
                                                         SQZGLocationsList& result) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxDepartmentsList>(host, parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::GetLDAPConfigurationData(
    SQZGGetLDAPConfiguraitonDataParms& parms, SQZGGetLDAPConfiguraitonData& result) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxGetLDAPConfigurationData>(host, parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::OlacObjectRuleAdd(SQZGOlacObjectRuleAddParms& parms,
                                                           SQZGOlacObjectRuleDetails& result) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxOlacObjectRuleAdd>(host, parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::OlacObjectRuleDelete(
    SQZGOlacObjectRuleParms& parms, SQZGSessionTransactionGenericResult&) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxOlacObjectRuleDelete>(host, parms);
}

std::int64_t CQZSSessionTransactionsMgr::OlacGetObjectRules(SQZGOlacGetObjectRulesParms& parms,
                                                            SQZGOlacObjectRulesList& result) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxOlacGetObjectRules>(host, parms, &result);
}

std::int64_t CQZSSessionTransactionsMgr::WaitForSafeUpdate(
    SQZGWaitForSafeUpdateParms& parms, SQZGSessionTransactionGenericResult& result) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<QZSTxWaitForSafeUpdate>(host, parms, &result);
}

// A Safe the fresh cache shows closed needs no close. The close runs with
// the recovery's automatic reopening switched off, so that a failed close
// is never answered by opening the Safe again; the characteristics are
// set back whatever the result.
std::int64_t CQZSSessionTransactionsMgr::SafeClose(SQZGSafeCloseParms& parms,
                                                   SQZGSessionTransactionGenericResult&) {
    BeginOperation(MuscleString(parms.SafeName.Cstr()));
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    if (long const refused = RefuseInBundle("SafeClose"))
        return refused;
    SQZGSafeCloseParms copy;
    copy = parms;
    QZSBindToConnection(copy, GetCommBlock());
    SQZGSafe cached;
    bool read = false;
    if (ShouldUseMDCSafes(false) &&
        m_pSessionInstance->GetSafeFromMDC(this, copy.SafeName, cached) == 0) {
        read = true;
        if (cached.Opened == 0) {
            LogTrace(__LINE__, kLogMDC, "SafeClose: Data retrieved from MDC.");
            return 0;
        }
    }
    auto call = std::make_unique<CQZSVQSVCSafeClose>(this, copy);
    SQZGSessionInstanceCharacters const kept = m_pSessionInstance->GetSessionInstanceCharacters();
    SQZGSessionInstanceCharacters changed = kept;
    changed.SessionInstanceOptions &= ~SQZGSessionInstanceCharacters::InstanceRecoverySafeOpen;
    m_pSessionInstance->SetSessionInstanceCharacters(changed);
    long const rc = ExecuteVQSVC(call.get());
    m_pSessionInstance->SetSessionInstanceCharacters(kept);
    if (read && ShouldUpdateMDC(false))
        UpdateMDCAfterSafeClose(rc, cached);
    return rc;
}

long CQZSSessionTransactionsMgr::UpdateMDCAfterSafeClose(long result, SQZGSafe& safe) {
    if (result != 0)
        return 0;
    safe.Opened = 0;
    m_pSessionInstance->SetSafeInMDC(safe);
    return 0;
}

// The Safe and its details in one answer: from the caches when both hold
// them, else as one bundle of the two calls (the caller's, when one is
// being collected; then the output is filled when the caller executes it).
std::int64_t CQZSSessionTransactionsMgr::SafeOneListEx(SQZGSafeOneListParms& parms,
                                                       SQZGSafeEX& result) {
    BeginOperation(MuscleString(parms.SafeName.Cstr()));
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    if (ShouldUseMDCSafes(false) &&
        m_pSessionInstance->GetSafeFromMDC(this, parms.SafeName, result.Safe) == 0 &&
        m_pSessionInstance->GetSafeDetailsFromMDC(this, parms.SafeName, result.SafeDetails) == 0) {
        LogTrace(__LINE__, kLogMDC, "SafeOneListEx: Data retrieved from MDC.");
        return 0;
    }
    bool const ownBundle = m_pBundleInfo == nullptr;
    if (ownBundle) {
        LogTrace(__LINE__, kLogComposite, "SafeOneListEX: Starting Bundle.");
        SQZGBundleStartParms start;
        SQZGSessionTransactionGenericResult ignored;
        BundleStart(start, ignored);
        if (m_pBundleInfo == nullptr)
            return -1;  // the start's error is on the stack
    }
    SQZGSafeOneListParms one;
    one = parms;
    QZSBindToConnection(one, GetCommBlock());
    LogTrace(__LINE__, kLogComposite, "SafeOneListEX: Generate SafeOneList.");
    auto list = std::make_unique<CQZSVQSVCSafeOneList>(this, one, &result.Safe);
    ExecuteVQSVC(list.get());
    QZSReleaseServiceCall(*this, std::move(list));

    SQZGSafeDetailsParms detailsParms;
    detailsParms.SafeName = parms.SafeName;
    QZSBindToConnection(detailsParms, GetCommBlock());
    LogTrace(__LINE__, kLogComposite, "SafeOneListEX: Generate GetSafeDetails.");
    auto details = std::make_unique<CQZSVQSVCSafeDetails>(this, detailsParms, &result.SafeDetails);
    long const chained = ExecuteVQSVC(details.get());
    QZSReleaseServiceCall(*this, std::move(details));
    if (!ownBundle)
        return chained;

    SQZGSessionTransactionGenericParms generic;
    SQZGSessionTransactionGenericResult ended;
    if (chained != 0) {
        LogTrace(__LINE__, kLogComposite, "SafeOneListEX: Ending Bundle.");
        BundleEnd(generic, ended);
        return chained;
    }
    ++m_nNestingLevel;
    LogTrace(__LINE__, kLogComposite, "SafeOneListEX: Executing Bundle.");
    SQZGBundleResult bundle;
    BundleExecute(generic, bundle);
    --m_nNestingLevel;
    long const rc = ReportFirstBundleError();
    LogTrace(__LINE__, kLogComposite, "SafeOneListEX: Ending Bundle.");
    BundleEnd(generic, ended);
    return rc;
}

long CQZSSessionTransactionsMgr::GetSafeOwnersFromMDC(SQZGSafeOwnersParms const& parms,
                                                      SQZGSafeOwnersList& result) {
    // A user pattern always asks the Vault: the cache holds whole owner lists.
    if (m_pSessionInstance == nullptr || !parms.GetUserPatternI18N().IsEmpty())
        return -1;
    Stringic const safe(QZSNarrowSafeName(parms.GetSafePatternI18N()).Cstr());
    return m_pSessionInstance->GetSafeOwnersFromMDC(this, safe, result) == 0 ? 0 : -1;
}

// ---- Cache updates of the service objects -----------------------------------------------

long CQZSSessionTransactionsMgr::InvalidateMDCSafesUserPersonal() {
    return m_pSessionInstance != nullptr ? m_pSessionInstance->InvalidateMDCSafesUserPersonal()
                                         : -1;
}

long CQZSSessionTransactionsMgr::RemoveMDCSafe(Stringic const& safeName) {
    return m_pSessionInstance != nullptr ? m_pSessionInstance->RemoveSafeFromMDC(safeName) : -1;
}

long CQZSSessionTransactionsMgr::UpdateMDCAfterSafeOwnersList(Stringic const& safeName,
                                                              SQZGSafeOwnersList const& owners) {
    return m_pSessionInstance != nullptr ? m_pSessionInstance->SetSafeOwnersInMDC(safeName, owners)
                                         : -1;
}

long CQZSSessionTransactionsMgr::UpdateMDCSafeOwner(Stringic const& safeName,
                                                    SQZGSafeOwner const& owner, bool added) {
    if (m_pSessionInstance == nullptr)
        return -1;
    return added ? m_pSessionInstance->AddSafeOwnerInMDC(safeName, owner)
                 : m_pSessionInstance->UpdateSafeOwnerInMDC(safeName, owner);
}

long CQZSSessionTransactionsMgr::DeleteMDCSafeOwner(Stringic const& safeName,
                                                    Stringic const& userName) {
    return m_pSessionInstance != nullptr
               ? m_pSessionInstance->DeleteSafeOwnerInMDC(safeName, userName)
               : -1;
}
