#pragma once
// What the generated transactions need of the manager (the host of
// QZSRunTransaction, CQZSGeneratedTransactions.h), for the manager's units
// that run them.

#include "Nimbet/NimbetServer/CQZSGeneratedTransactions.h"
#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgr.h"

struct CQZSSessionTransactionsMgr::TransactionHost {
    static constexpr unsigned long kMDCCategory = 0x10;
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
    void LogMDCAnswer(char const* line) { mgr.LogTrace(__LINE__, kMDCCategory, "%s", line); }
    long ExecuteVQSVC(CQZSVQSVC* call) { return mgr.ExecuteVQSVC(call); }
};
