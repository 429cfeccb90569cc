#include "MultiPlatClient/VQSVCUsers.h"

#include "MultiPlatClient/CommConnections.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/UITSLogon.h"
#include "MultiPlatClient/VQSVCFrame.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "vqserv/VaultProtocol/QZVAnswerNesting.h"

namespace {

constexpr std::uint32_t kCode = VQSVC_ROW_EXCEPTION_CODE;

enum : std::size_t {
    kUserDetails,
    kUserSetPass,
    kUserSafesList,
    kFindUser,
    kUserLock,
    kUserUnlock
};

using H = VQSVCHandover;

template <class TInput, int (*TCall)(VQSVCInfoSTC*, TInput*)>
constexpr ServiceFunction Replay() {
    return &VQSVCReplay<TInput, TCall>;
}

const VQSVCRow kUserServices[] = {
    {"UserDetails", 32, Replay<VqsvcUserDetailsInfoNG, &VQSVCUserDetails>(), H::List, nullptr,
     kCode | VQSVC_ROW_REQUIRED_ANSWER},
    {"SetPass", 51, Replay<VqsvcUserSetPassInfoNG, &VQSVCUserSetPass>(), H::OptionalList, nullptr,
     kCode},
    {"UserSafesListServ", 102, Replay<VqsvcUserSafesListInfoNG, &VQSVCUserSafesList>(), H::List,
     &VQSVCCountByType<7>, kCode},
    {"FindUserServ", 242, Replay<VqsvcFindUserInfoNG, &VQSVCFindUser>(), H::OptionalList,
     &VQSVCCountByType<71>, kCode},
    {"LockServ", 64, &VQSVCReplay<void, &VQSVCUserLock>, H::None, nullptr, kCode},
    {"UnlockServ", 65, Replay<VqsvcUserUnlockInfoNG, &VQSVCUserUnlock>(), H::None, nullptr, kCode},
};

// The connection's own user as the UserID of a lock or unlock.
bool AddSessionUser(VQSVCRequest& request) {
    VQSVCAddI18N(request.Parms(), VQSVCKEYWORD_ID_USERID, &request.Block()->UserName);
    return true;
}

}  // namespace

int VQSVCUserDetails(VQSVCInfoSTC* info, VqsvcUserDetailsInfoNG* input) {
    return VQSVCCall(info, kUserServices[kUserDetails],
                     [input](VQSVCRequest& request) {
                         VQSVCAddI18N(request.Parms(), VQSVCKEYWORD_ID_USERNAME, input->pUserName);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCUserSetPass(VQSVCInfoSTC* info, VqsvcUserSetPassInfoNG* input) {
    return VQSVCCall(
        info, kUserServices[kUserSetPass],
        [input](VQSVCRequest& request) {
            QZVServiceInParms& p = request.Parms();
            p.AddI18NObjectParm(VQSVCKEYWORD_ID_PASSWORD, input->pPassword, &VERSION_7_00);
            p.AddI18NObjectParm(VQSVCKEYWORD_ID_NEWPASSWORD, input->pNewPassword, &VERSION_7_00);
            p.AddLongParm(VQSVCKEYWORD_ID_AUTHTYPE, input->lAuthType);
            p.AddLongParm(VQSVCKEYWORD_ID_OPTIONS, input->lOptions);
            p.AddParm(VQSVCKEYWORD_ID_SELFRESETTOKEN, input->pszSelfResetToken);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_USERNAME, input->pUserName);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_SECURITYQUESTIONSANSWERS, input->pSecurityAnswers);
            return true;
        },
        {.pList = input->pOutput});
}

int VQSVCUserSafesList(VQSVCInfoSTC* info, VqsvcUserSafesListInfoNG* input) {
    return VQSVCCall(
        info, kUserServices[kUserSafesList],
        [input](VQSVCRequest& request) {
            QZVServiceInParms& p = request.Parms();
            std::int64_t const flags = input->lListFlags | (input->bIncludeA != 0 ? 1 : 0) |
                                       (input->bIncludeB != 0 ? 2 : 0);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_USERNAME, input->pUserName);
            p.AddLongParm(VQSVCKEYWORD_ID_USER_SAFES_LIST_FLAGS, flags);
            p.AddParm(VQSVCKEYWORD_ID_SAFEPATTERN, input->pszSafePattern);
            p.AddParm(VQSVCKEYWORD_ID_FILEPATTERN, input->pszFilePattern);
            p.AddLongParm(VQSVCKEYWORD_ID_USER_SAFES_LIST_REPORT_AUTH, input->lReportAuths);
            p.AddParm(VQSVCKEYWORD_ID_RULE_RESOURCE_GROUPS_XML, input->pszRuleResourceGroupsXml);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_VAULTFILECATEGORIESNAMESFILTER,
                         input->pCategoryNamesFilter);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_VAULTFILECATEGORIESVALUESFILTER,
                         input->pCategoryValuesFilter);
            p.AddLongParm(VQSVCKEYWORD_ID_VAULTFILECATEGORIESFILTERTYPE,
                          input->iCategoryFilterType);
            p.AddLongParm(VQSVCKEYWORD_ID_SAFEOPTIONS, input->lSafeOptions);
            return true;
        },
        {.pList = input->pOutput, .after = [](Comm_server_block* block, UITSOutput& answer) {
             return VQSVCCheckNesting(block, answer, kUserSafesListNesting);
         }});
}

int VQSVCFindUser(VQSVCInfoSTC* info, VqsvcFindUserInfoNG* input) {
    return VQSVCCall(
        info, kUserServices[kFindUser],
        [input](VQSVCRequest& request) {
            QZVServiceInParms& p = request.Parms();
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_FIND_USER_ENTRIES_PATTERN, input->pEntriesPattern);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_LDAP_ENTRIES_PATTERN, input->pDirectoryEntriesPattern);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_LDAP_DIRECTORY_NAME, input->pDirectoryName);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_REQUESTED_LOCATION, input->pRequestedLocation);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_REQUESTED_LDAP_USER_CONTEXT,
                         input->pRequestedDirectoryUserContext);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_REQUESTED_LDAP_GROUP_CONTEXT,
                         input->pRequestedDirectoryGroupContext);
            p.AddLongParm(VQSVCKEYWORD_ID_SERVICE_BEHAVIOUR_OPTIONS,
                          input->iServiceBehaviourOptions);
            p.AddLongParm(VQSVCKEYWORD_ID_FIND_USER_PATTERN_MATCH_OPTION,
                          input->iPatternMatchOption);
            p.AddLongParm(VQSVCKEYWORD_ID_FILTER_BEHAVIOUR_OPTIONS, input->iFilterBehaviourOptions);
            p.AddLongParm(VQSVCKEYWORD_ID_MATCH_LOGICAL_FIELDS, input->iMatchLogicalFields);
            p.AddLongParm(VQSVCKEYWORD_ID_USER_OPTIONS_FILTER, input->iUserOptionsFilter);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_USERIDS_LIST, input->pUserIdsList);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_USER_TYPES_REGEXP, input->pUserTypesExpression);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_USER_APPLICATION_METADATA_REGEXP,
                         input->pApplicationMetadataExpression);
            p.AddLongParm(VQSVCKEYWORD_ID_FIND_USER_LIMIT_RESULTS_NUMBER, input->iResultLimit);
            return true;
        },
        {.pList = input->pOutput, .after = [](Comm_server_block* block, UITSOutput& answer) {
             return VQSVCCheckNesting(block, answer, kFindUserNesting);
         }});
}

int VQSVCUserLock(VQSVCInfoSTC* info, void* /*input*/) {
    return VQSVCCall(info, kUserServices[kUserLock], &AddSessionUser, {});
}

int VQSVCUserUnlock(VQSVCInfoSTC* info, VqsvcUserUnlockInfoNG* input) {
    if (input == nullptr || input->pLogonInfo == nullptr)
        return -1;
    int const result = VQSVCCall(info, kUserServices[kUserUnlock], &AddSessionUser,
                                 {.pfnComm = &UnlockCommFunction, .pCommData = input->pLogonInfo});
    Comm_server_block* const block = info != nullptr ? info->pCommBlock : nullptr;
    if (block != nullptr)
        UITSTrace(11, __FILE__, __LINE__, "Unlocking User %.150s returned with code %ld",
                  block->UserName.GetAscii(), static_cast<long>(result));
    return result;
}
