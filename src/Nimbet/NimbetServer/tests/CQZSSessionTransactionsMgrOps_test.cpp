// The manager's Safe, file, user and bundle operations when the session
// instance is gone (a token that no longer finds one): every operation
// refuses with QZSSM005E and touches nothing, none reaches for the missing
// instance, and the cache decisions say no.
#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgr.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"
#include "ServerTestSupport.h"

namespace {

struct Operation {
    char const* name;
    std::function<std::int64_t(CQZSSessionTransactionsMgr&)> run;
};

template <class TParms, class TResult, class TMember>
Operation Op(char const* name, TMember member) {
    return {name, [member](CQZSSessionTransactionsMgr& mgr) {
                TParms parms;
                TResult result;
                return (mgr.*member)(parms, result);
            }};
}

using M = CQZSSessionTransactionsMgr;
using Generic = SQZGSessionTransactionGenericResult;

TEST(SessionTransactionsWithoutInstance, EveryOperationRefusesWithoutTouchingAnything) {
    std::vector<Operation> const operations = {
        Op<SQZGWasObjectReplicatedByRequiredDRsParms, SQZGWasObjectReplicatedByRequiredDRsDetails>(
            "WasObjectReplicatedByRequiredDRs", &M::WasObjectReplicatedByRequiredDRs),
        Op<SQZGFindFilesParms, SQZGFilesList>("FindFiles", &M::FindFiles),
        Op<SQZGFileDetailsParms, SQZGFile>("FileDetails", &M::FileDetails),
        Op<SQZGFileFetchParms, SQZGFileFetchResult>("FileFetch", &M::FileFetch),
        Op<SQZGGetPasswordObjectParms, SQZGPasswordObject>("GetPasswordObject",
                                                           &M::GetPasswordObject),
        Op<SQZGFindFilesParms, SQZGFilesListEX>("FindFilesEx", &M::FindFilesEx),
        Op<SQZGCanUserLogonParms, Generic>("CanUserLogon", &M::CanUserLogon),
        Op<SQZGGetUserSafesListParms, SQZGSafeMinDetailsList>("GetUserSafesList",
                                                              &M::GetUserSafesList),
        Op<SQZGSafesListParms, SQZGSafesList>("SafesList", &M::SafesList),
        Op<SQZGSafeOpenParms, SQZGSafe>("SafeOpen", &M::SafeOpen),
        Op<SQZGSafeDetailsParms, SQZGSafeDetails>("GetSafeDetails", &M::GetSafeDetails),
        Op<SQZGSafeOneListParms, SQZGSafe>("SafeOneList", &M::SafeOneList),
        Op<SQZGUserParms, SQZGUserDetailsEX>("UserDetails", &M::UserDetails),
        Op<SQZGUserUnlockParms, Generic>("UserUnlock", &M::UserUnlock),
        Op<SQZGFindUserParms, SQZGFindUsersList>("FindUser", &M::FindUser),
        Op<SQZGUserSetPasswordParms, SQZGUserSecuiryQuestionsList>("UserSetPassword",
                                                                   &M::UserSetPassword),
        Op<SQZGUserParms, Generic>("UserLock", &M::UserLock),
        Op<SQZGBundleStartParms, Generic>("BundleStart", &M::BundleStart),
        Op<SQZGSessionTransactionGenericParms, SQZGBundleResult>("BundleExecute",
                                                                 &M::BundleExecute),
        Op<SQZGSessionTransactionGenericParms, Generic>("BundleEnd", &M::BundleEnd),
        Op<SQZGSafeOneListParms, SQZGSafe>("DoesSafeExist", &M::DoesSafeExist),
    };
    long const missing = CQZGMessages::GetCode(MuscleString("QZSSM005E"));
    CQZSSessionTransactionsMgr mgr(static_cast<CQZSSessionInstance*>(nullptr));
    for (Operation const& op : operations) {
        g_ThreadError.GetRef().ClearError();
        EXPECT_EQ(op.run(mgr), missing) << op.name;
        EXPECT_EQ(TopErrorCode(), "QZSSM005E") << op.name;
    }
    EXPECT_FALSE(mgr.ShouldUseMDCSafes(false));
    EXPECT_FALSE(mgr.ShouldUpdateMDC(true));
    EXPECT_FALSE(mgr.ShouldUseMDCFiles(MuscleString("S1")));
}

}  // namespace
