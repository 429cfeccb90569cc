#pragma once
// The manager as the host of a transaction row (QZSRunTransaction,
// CQZSTransactionRun.h): the call context, the log's Safe, the bundle
// refusal, the metadata-cache decisions and Safe readers, and the executor.
// Without any area's rows, for the sources whose rows are their own.

#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgr.h"
#include "Nimbet/NimbetServer/CQZSTransactionRun.h"

struct CQZSSessionTransactionsMgr::TransactionHost {
    static constexpr unsigned long kLogMDCAnswer = 0x10;
    CQZSSessionTransactionsMgr& mgr;

    IQZSServiceCallContext* CallContext() { return &mgr; }
    void SetLogSafeName(MuscleString const& safeName) { mgr.BeginOperation(safeName); }
    long RefuseInBundle(char const* operation) { return mgr.RefuseInBundle(operation); }
    bool ShouldUseMDCSafes(bool checkOnly) { return mgr.ShouldUseMDCSafes(checkOnly); }
    bool ShouldUpdateMDC(bool ignoreBundle) { return mgr.ShouldUpdateMDC(ignoreBundle); }
    long ReadSafesFromMDC(SQZGSafesListParms const& p, SQZGSafesList& r) {
        return mgr.GetSafesListFromMDC(p, r);
    }
    long ReadSafesFromMDC(SQZGSafeOpenParms const& p, SQZGSafe& r) {
        return mgr.GetOpenSafeFromMDC(p, r);
    }
    long ReadSafesFromMDC(SQZGSafeDetailsParms const& p, SQZGSafeDetails& r) {
        return mgr.GetSafeDetailsFromMDC(p, r);
    }
    long ReadSafesFromMDC(SQZGSafeOneListParms const& p, SQZGSafe& r) {
        return mgr.GetSafeOneListFromMDC(p, r);
    }
    long ReadSafesFromMDC(SQZGSafeOwnersParms const& p, SQZGSafeOwnersList& r) {
        return mgr.GetSafeOwnersFromMDC(p, r);
    }
    void LogMDCAnswer(char const* line) { mgr.LogTrace(__LINE__, kLogMDCAnswer, "%s", line); }
    long ExecuteVQSVC(CQZSVQSVC* call) { return mgr.ExecuteVQSVC(call); }
};

template <class TRow, class... TResult>
std::int64_t CQZSSessionTransactionsMgr::RunGenerated(typename TRow::Parms const& parms,
                                                      TResult*... result) {
    if (m_pSessionInstance == nullptr)
        return ReportError(__LINE__, "QZSSM005E");
    TransactionHost host{*this};
    return QZSRunTransaction<TRow>(host, parms, result...);
}

template <class TRow, class TResult>
std::int64_t CQZSSessionTransactionsMgr::RunRow(typename TRow::Parms const& parms,
                                                [[maybe_unused]] TResult& result) {
    if constexpr (std::is_void_v<typename TRow::Result>)
        return RunGenerated<TRow>(parms);
    else
        return RunGenerated<TRow>(parms, &result);
}

// The manager's operation of a row of the table of session operations
// (QZSSessionOperations.h) whose Server column is Run: its transaction row
// run as it is. Rows of the other kinds are written out in their sources.
#define QZS_MANAGER_DEFINE(Operation, Parms, Result, Bridge, Key, Client, Server, ...) \
    QZS_MANAGER_DEFINE_##Server(Operation, Parms, Result)
#define QZS_MANAGER_DEFINE_Run(Operation, Parms, Result)                               \
    std::int64_t CQZSSessionTransactionsMgr::Operation(Parms& parms, Result& result) { \
        return RunRow<QZSTx##Operation>(parms, result);                                \
    }
#define QZS_MANAGER_DEFINE_Row(Operation, Parms, Result)
#define QZS_MANAGER_DEFINE_Own(Operation, Parms, Result)
