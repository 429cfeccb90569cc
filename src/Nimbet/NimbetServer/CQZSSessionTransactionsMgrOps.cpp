// The Safe, file, user and bundle operations of CQZSSessionTransactionsMgr
// and its metadata-cache updates. Operations not built yet push QZSGN999E
// with their name and return it.

#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgr.h"

namespace {

long NotBuilt(char const* operation) {
    return g_ThreadError.GetRef().SetError("QZSGN999E", operation);
}

}  // namespace

#define KW_NOT_BUILT_OP(Name, Parms, Result)                         \
    std::int64_t CQZSSessionTransactionsMgr::Name(Parms&, Result&) { \
        BeginOperation();                                            \
        return NotBuilt(#Name);                                      \
    }

KW_NOT_BUILT_OP(WasObjectReplicatedByRequiredDRs, SQZGWasObjectReplicatedByRequiredDRsParms,
                SQZGWasObjectReplicatedByRequiredDRsDetails)
KW_NOT_BUILT_OP(FindFiles, SQZGFindFilesParms, SQZGFilesList)
KW_NOT_BUILT_OP(FileDetails, SQZGFileDetailsParms, SQZGFile)
KW_NOT_BUILT_OP(FileFetch, SQZGFileFetchParms, SQZGFileFetchResult)
KW_NOT_BUILT_OP(GetPasswordObject, SQZGGetPasswordObjectParms, SQZGPasswordObject)
KW_NOT_BUILT_OP(FindFilesEx, SQZGFindFilesParms, SQZGFilesListEX)
KW_NOT_BUILT_OP(CanUserLogon, SQZGCanUserLogonParms, SQZGSessionTransactionGenericResult)
KW_NOT_BUILT_OP(GetUserSafesList, SQZGGetUserSafesListParms, SQZGSafeMinDetailsList)
KW_NOT_BUILT_OP(SafesList, SQZGSafesListParms, SQZGSafesList)
KW_NOT_BUILT_OP(SafeOpen, SQZGSafeOpenParms, SQZGSafe)
KW_NOT_BUILT_OP(GetSafeDetails, SQZGSafeDetailsParms, SQZGSafeDetails)
KW_NOT_BUILT_OP(SafeOneList, SQZGSafeOneListParms, SQZGSafe)
KW_NOT_BUILT_OP(UserDetails, SQZGUserParms, SQZGUserDetailsEX)
KW_NOT_BUILT_OP(UserUnlock, SQZGUserUnlockParms, SQZGSessionTransactionGenericResult)
KW_NOT_BUILT_OP(FindUser, SQZGFindUserParms, SQZGFindUsersList)
KW_NOT_BUILT_OP(UserSetPassword, SQZGUserSetPasswordParms, SQZGUserSecuiryQuestionsList)

#undef KW_NOT_BUILT_OP

long CQZSSessionTransactionsMgr::SafesListFromVault(SQZGSafesListParms&, SQZGSafesList&) {
    BeginOperation();
    return NotBuilt("SafesListFromVault");
}

long CQZSSessionTransactionsMgr::UpdateMDCSafesList(SQZGSafesList const&) {
    return 0;
}
long CQZSSessionTransactionsMgr::UpdateMDCSafe(SQZGSafe const&) {
    return 0;
}
long CQZSSessionTransactionsMgr::UpdateMDCSafeDetails(SQZGSafeDetails const&) {
    return 0;
}
long CQZSSessionTransactionsMgr::UpdateMDCFileDelete(CQZSVQSVC const&, SQZGFileDeleteParms const&) {
    return 0;
}

bool CQZSSessionTransactionsMgr::ShouldUseMDCSafes(bool) {
    return false;
}

MuscleString CQZSSessionTransactionsMgr::GetTransactionName(CQZSVQSVC const& call) {
    MuscleString const& name = call.GetServiceName();
    if (name.StartsWith(MuscleString("VQSVC")))
        return name.Substring(5);
    return name;
}
