#pragma once
// What the generated transactions need of the session transactions manager
// (the host of QZSRunTransaction, CQZSGeneratedTransactions.h). Included by
// the manager's own sources only, so that each of them runs its rows
// through the same host.

#include "Nimbet/NimbetServer/CQZSGeneratedTransactions.h"
#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgr.h"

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
    void LogMDCAnswer(char const* line) { mgr.LogTrace(__LINE__, kLogMDCAnswer, "%s", line); }
    long ExecuteVQSVC(CQZSVQSVC* call) { return mgr.ExecuteVQSVC(call); }
};
