#include "MultiPlatClient/VQSVCUsers.h"

#include "Cryptolib/vqcrypto_encoding.h"
#include "MultiPlatClient/CommConnections.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/UITSLogon.h"
#include "MultiPlatClient/VQSVCFrame.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"
#include "vqserv/VaultProtocol/QZVAnswerNesting.h"

#include <openssl/crypto.h>

#include <cstring>
#include <string>

namespace {

constexpr std::uint32_t kCode = VQSVC_ROW_EXCEPTION_CODE;

enum : std::size_t {
    kUserDetails,
    kUserSetPass,
    kUserSafesList,
    kFindUser,
    kUserLock,
    kUserUnlock,
    kUsersList,
    kKnownUsersList,
    kUserDelete,
    kUserClearHistory,
    kUserLog,
    kGroupAdd,
    kGroupUpdate,
    kGroupDetails,
    kGroupAddMember,
    kGroupDelMember,
    kGroupDelete,
    kGroupRename,
    kImpersonationTicket,
    kUserRename,
    kAddUserByTemplate,
    kUserDetailsByIdentifier,
    kUserNameToImpersonate,
    kUserAddById3,
    kUserAddById5,
    kUserUpdate,
};

constexpr char kOWBCM081E[] = "OWBCM081E Error encoding User distinguish name.";

// The impersonation ticket's count: the answer after its 16-byte head, in
// 16-byte items.
std::int64_t CountTicketItems(UITSOutput const& answer) {
    return answer.lLength < 16 ? 0 : (answer.lLength - 16) / 16;
}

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
    {"UsersList", 31, Replay<VqsvcUsersListInfoNG, &VQSVCUsersList>(), H::List,
     &VQSVCCountByType<3>, kCode},
    {"KnownUsersListServ", 82, Replay<VqsvcUsersListInfoNG, &VQSVCUsersList>(), H::List,
     &VQSVCCountByType<3>, kCode},
    {"DelUser", 4, Replay<VqsvcUserDeleteInfoNG, &VQSVCUserDelete>(), H::None, nullptr, kCode},
    {"DelUserHistory", 28, Replay<VqsvcUserClearHistoryInfoNG, &VQSVCUserClearHistory>(), H::None,
     nullptr, kCode},
    {"UserLog", 33, Replay<VqsvcUserLogInfoNG, &VQSVCUserLog>(), H::List, nullptr,
     VQSVC_ROW_REQUIRED_ANSWER},
    {"AddGroupServ", 96, Replay<VqsvcGroupAddUpdateInfoNG, &VQSVCGroupAddUpdate>(), H::OptionalList,
     &VQSVCCountByType<5>, kCode},
    {"UpdGroupServ", 97, Replay<VqsvcGroupAddUpdateInfoNG, &VQSVCGroupAddUpdate>(), H::OptionalList,
     &VQSVCCountByType<5>, kCode},
    {"GroupDetailsServ", 101, Replay<VqsvcGroupDetailsInfoNG, &VQSVCGroupDetails>(), H::List,
     &VQSVCCountByType<5>, kCode},
    {"AddGroupMemberServ", 99, Replay<VqsvcGroupAddMemberInfoNG, &VQSVCGroupAddMember>(), H::None,
     nullptr, kCode},
    {"DelGroupMemberServ", 100, Replay<VqsvcGroupDelMemberInfoNG, &VQSVCGroupDelMember>(), H::None,
     nullptr, kCode},
    {"DelGroupServ", 98, Replay<VqsvcGroupDeleteInfoNG, &VQSVCGroupDelete>(), H::None, nullptr,
     kCode},
    {"RenameGroupServ", 192, Replay<VqsvcGroupRenameInfoNG, &VQSVCGroupRename>(), H::None, nullptr,
     kCode},
    {"GetImpersonationTicketServ", 136,
     Replay<VqsvcUserGetImpersonationTicketInfoNG, &VQSVCUserGetImpersonationTicket>(), H::List,
     &CountTicketItems, VQSVC_ROW_LEGACY | VQSVC_ROW_REQUIRED_ANSWER},
    {"RenameUserServ", 191, Replay<VqsvcUserRenameInfoNG, &VQSVCUserRename>(), H::OptionalList,
     nullptr, kCode},
    {"AddUserByTemplate", VQSVC_ADD_USER_BY_TEMPLATE_ID,
     Replay<VqsvcAddUserByTemplateInfoNG, &VQSVCAddUserByTemplate>(), H::None, nullptr, 0},
    {"GetUserDetailsByIdentifierServ", 237,
     Replay<VqsvcGetUserDetailsByIdentifierInfoNG, &VQSVCGetUserDetailsByIdentifier>(),
     H::OptionalList, &VQSVCCountOne, kCode},
    {"GetUserNameToImpersonateServ", 261,
     Replay<VqsvcGetUserNameToImpersonateInfoNG, &VQSVCGetUserNameToImpersonate>(), H::OptionalList,
     &VQSVCCountOne, 0},
    {"AddUser", 3, Replay<VqsvcUserAddUpdateInfoNG, &VQSVCUserAddUpdate>(), H::OptionalList,
     nullptr, kCode},
    {"AddUser", 5, Replay<VqsvcUserAddUpdateInfoNG, &VQSVCUserAddUpdate>(), H::OptionalList,
     nullptr, kCode},
    {"UpdUser", 5, Replay<VqsvcUserAddUpdateInfoNG, &VQSVCUserAddUpdate>(), H::OptionalList,
     nullptr, kCode},
};

constexpr char kNoUserDetails[] = "The user's details are missing.";

// The personal-details keywords, first name to notes.
constexpr int kPersonalKeywords[VQSVC_PERSONAL_DETAILS_COUNT] = {
    VQSVCKEYWORD_ID_FIRSTNAME,     VQSVCKEYWORD_ID_MIDDLENAME,    VQSVCKEYWORD_ID_LASTNAME,
    VQSVCKEYWORD_ID_JOBPHONE,      VQSVCKEYWORD_ID_HOMEPHONE,     VQSVCKEYWORD_ID_CELLPHONE,
    VQSVCKEYWORD_ID_FAXNUMBER,     VQSVCKEYWORD_ID_PAGERNUMBER,   VQSVCKEYWORD_ID_EMAILADDRESS1,
    VQSVCKEYWORD_ID_EMAILADDRESS2, VQSVCKEYWORD_ID_EMAILADDRESS3, VQSVCKEYWORD_ID_HOMEPAGE,
    VQSVCKEYWORD_ID_JOBTITLE,      VQSVCKEYWORD_ID_ORGANIZATION,  VQSVCKEYWORD_ID_ORGDEPARTMENT,
    VQSVCKEYWORD_ID_PROFESSION,    VQSVCKEYWORD_ID_HOMESTREET,    VQSVCKEYWORD_ID_HOMECITY,
    VQSVCKEYWORD_ID_HOMESTATE,     VQSVCKEYWORD_ID_HOMECOUNTRY,   VQSVCKEYWORD_ID_HOMEZIP,
    VQSVCKEYWORD_ID_JOBSTREET,     VQSVCKEYWORD_ID_JOBCITY,       VQSVCKEYWORD_ID_JOBSTATE,
    VQSVCKEYWORD_ID_JOBCOUNTRY,    VQSVCKEYWORD_ID_JOBZIP,        VQSVCKEYWORD_ID_NOTES,
};

// The personal details' keywords, in request order.
void AddPersonalDetails(QZVServiceInParms& parms, VqsvcUserPersonalDetailsInfoNG const& details) {
    auto const fields = VQSVCPersonalDetailsFields(details);
    for (std::size_t i = 0; i < VQSVC_PERSONAL_DETAILS_COUNT; ++i)
        VQSVCAddI18N(parms, kPersonalKeywords[i], fields[i]);
}

// Upper-case hexadecimal of `length` bytes, two characters a byte; the
// text is sized to the bytes (2n characters and the terminator).
std::string HexText(void const* bytes, std::size_t length) {
    std::string text(2 * length, '\0');
    if (length > 0)
        vqcrypto_encode_hex(bytes, text.data(), static_cast<long>(length));
    return text;
}

// A call whose keywords are two Unicode texts.
int RunPairCall(VQSVCInfoSTC* info, VQSVCRow const& row, int firstId, CQZGI18NString const* first,
                int secondId, CQZGI18NString const* second, UITSOutput* list) {
    return VQSVCCall(info, row,
                     [=](VQSVCRequest& request) {
                         VQSVCAddI18N(request.Parms(), firstId, first);
                         VQSVCAddI18N(request.Parms(), secondId, second);
                         return true;
                     },
                     {.pList = list});
}

// A call whose only keyword is one Unicode text.
int RunOneTextCall(VQSVCInfoSTC* info, VQSVCRow const& row, int id, CQZGI18NString const* text,
                   UITSOutput* list) {
    return VQSVCCall(info, row,
                     [=](VQSVCRequest& request) {
                         VQSVCAddI18N(request.Parms(), id, text);
                         return true;
                     },
                     {.pList = list});
}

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

int VQSVCUsersList(VQSVCInfoSTC* info, VqsvcUsersListInfoNG* input) {
    return VQSVCCall(
        info, kUserServices[input->bKnownUsers != 0 ? kKnownUsersList : kUsersList],
        [input](VQSVCRequest& request) {
            QZVServiceInParms& p = request.Parms();
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_USERPATTERN, input->pUserPattern);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_DEPARTMENT, input->pLocation);
            p.AddBoolParm(VQSVCKEYWORD_ID_INCLUDESUBLOCATION, input->bIncludeSubLocations);
            p.AddLongParm(VQSVCKEYWORD_ID_EXCLUDEUSERSMASK, input->bExclude != 0 ? 1024 : 0);
            return true;
        },
        {.pList = input->pOutput});
}

int VQSVCUserDelete(VQSVCInfoSTC* info, VqsvcUserDeleteInfoNG* input) {
    return RunOneTextCall(info, kUserServices[kUserDelete], VQSVCKEYWORD_ID_USERNAME,
                          input->pUserName, nullptr);
}

int VQSVCUserClearHistory(VQSVCInfoSTC* info, VqsvcUserClearHistoryInfoNG* input) {
    return RunOneTextCall(info, kUserServices[kUserClearHistory], VQSVCKEYWORD_ID_USERNAME,
                          input->pUserName, nullptr);
}

int VQSVCUserLog(VQSVCInfoSTC* info, VqsvcUserLogInfoNG* input) {
    return VQSVCCall(info, kUserServices[kUserLog],
                     [input](VQSVCRequest& request) {
                         QZVServiceInParms& p = request.Parms();
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_USERNAME, input->pUserName);
                         p.AddParm(VQSVCKEYWORD_ID_LOGDAYS, input->pszLogDays);
                         p.AddBoolParm(VQSVCKEYWORD_ID_LOGALERT, input->bLogAlert);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCGroupAddUpdate(VQSVCInfoSTC* info, VqsvcGroupAddUpdateInfoNG* input) {
    return VQSVCCall(info, kUserServices[input->lAction == 3011 ? kGroupAdd : kGroupUpdate],
                     [input](VQSVCRequest& request) {
                         QZVServiceInParms& p = request.Parms();
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_GROUPNAME, input->pGroupName);
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_DEPARTMENT, input->pLocation);
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_DESCRIPTION, input->pDescription);
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_EXTERNAL_GROUP_NAME,
                                      input->pExternalGroupName);
                         p.AddLongParm(VQSVCKEYWORD_ID_GROUPOPTIONS, input->lGroupOptions);
                         return true;
                     },
                     {.pList = input->pOutput});
}

int VQSVCGroupDetails(VQSVCInfoSTC* info, VqsvcGroupDetailsInfoNG* input) {
    return RunOneTextCall(info, kUserServices[kGroupDetails], VQSVCKEYWORD_ID_GROUPNAME,
                          input->pGroupName, input->pOutput);
}

int VQSVCGroupAddMember(VQSVCInfoSTC* info, VqsvcGroupAddMemberInfoNG* input) {
    return RunPairCall(info, kUserServices[kGroupAddMember], VQSVCKEYWORD_ID_USERNAME,
                       input->pUserName, VQSVCKEYWORD_ID_GROUPNAME, input->pGroupName, nullptr);
}

int VQSVCGroupDelMember(VQSVCInfoSTC* info, VqsvcGroupDelMemberInfoNG* input) {
    return RunPairCall(info, kUserServices[kGroupDelMember], VQSVCKEYWORD_ID_USERNAME,
                       input->pUserName, VQSVCKEYWORD_ID_GROUPNAME, input->pGroupName, nullptr);
}

int VQSVCGroupDelete(VQSVCInfoSTC* info, VqsvcGroupDeleteInfoNG* input) {
    return RunOneTextCall(info, kUserServices[kGroupDelete], VQSVCKEYWORD_ID_GROUPNAME,
                          input->pGroupName, nullptr);
}

int VQSVCGroupRename(VQSVCInfoSTC* info, VqsvcGroupRenameInfoNG* input) {
    return RunPairCall(info, kUserServices[kGroupRename], VQSVCKEYWORD_ID_GROUPNAME,
                       input->pGroupName, VQSVCKEYWORD_ID_NEW_GROUPNAME, input->pNewGroupName,
                       nullptr);
}

int VQSVCUserGetImpersonationTicket(VQSVCInfoSTC* info,
                                    VqsvcUserGetImpersonationTicketInfoNG* input) {
    return VQSVCCall(info, kUserServices[kImpersonationTicket], [](VQSVCRequest&) { return true; },
                     {.pList = input->pOutput});
}

int VQSVCUserRename(VQSVCInfoSTC* info, VqsvcUserRenameInfoNG* input) {
    return RunPairCall(info, kUserServices[kUserRename], VQSVCKEYWORD_ID_USERNAME, input->pUserName,
                       VQSVCKEYWORD_ID_NEW_USERNAME, input->pNewUserName, input->pOutput);
}

int VQSVCAddUserByTemplate(VQSVCInfoSTC* info, VqsvcAddUserByTemplateInfoNG* input) {
    return VQSVCCall(info, kUserServices[kAddUserByTemplate],
                     [input](VQSVCRequest& request) {
                         QZVServiceInParms& p = request.Parms();
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_USERNAME, input->pUserName);
                         VQSVCAddI18N(p, VQSVCKEYWORD_ID_TEMPLATE_NAME, input->pTemplateName);
                         p.AddI18NObjectParm(VQSVCKEYWORD_ID_PASSWORD, input->pPassword,
                                             &VERSION_7_00);
                         p.AddLongParm(VQSVCKEYWORD_ID_EXPDT, input->lExpiryDate);
                         AddPersonalDetails(p, input->PersonalDetails);
                         p.AddI18NObjectParm(VQSVCKEYWORD_ID_ADD_USER_BY_TEMPLATE_SECRET,
                                             input->pTemplateSecret, &VERSION_7_00);
                         return true;
                     },
                     {});
}

int VQSVCGetUserDetailsByIdentifier(VQSVCInfoSTC* info,
                                    VqsvcGetUserDetailsByIdentifierInfoNG* input) {
    return VQSVCCall(
        info, kUserServices[kUserDetailsByIdentifier],
        [input](VQSVCRequest& request) {
            char const* identifier = input->pszIdentifier != nullptr ? input->pszIdentifier : "";
            std::size_t const length = std::strlen(identifier);
            int const needed =
                length <= 0x3FFFFFFF
                    ? vqcrypto_base64_encode(identifier, static_cast<int>(length), nullptr, 0)
                    : -1;
            std::string encoded(needed > 0 ? static_cast<std::size_t>(needed) + 1 : 1, '\0');
            int const written = needed > 0
                                    ? vqcrypto_base64_encode(identifier, static_cast<int>(length),
                                                             encoded.data(), needed + 1)
                                    : -1;
            if (written <= 0) {
                OPENSSL_cleanse(encoded.data(), encoded.size());
                SetCommErrorText(request.Block(), "%s", kOWBCM081E);
                return false;
            }
            encoded.resize(static_cast<std::size_t>(written));
            QZVServiceInParms& p = request.Parms();
            p.AddLongParm(VQSVCKEYWORD_ID_ALTERNATE_USER_IDENTIFIER_TYPE, input->iIdentifierType);
            p.AddParm(VQSVCKEYWORD_ID_ALTERNATE_USER_IDENTIFIER, encoded.c_str());
            OPENSSL_cleanse(encoded.data(), encoded.size());
            return true;
        },
        {.pList = input->pOutput});
}

int VQSVCGetUserNameToImpersonate(VQSVCInfoSTC* info, VqsvcGetUserNameToImpersonateInfoNG* input) {
    return RunPairCall(info, kUserServices[kUserNameToImpersonate], VQSVCKEYWORD_ID_USERNAME,
                       input->pUserName, VQSVCKEYWORD_ID_DOMAINNAME, input->pDomainName,
                       input->pOutput);
}

int VQSVCUserAddUpdate(VQSVCInfoSTC* info, VqsvcUserAddUpdateInfoNG* input) {
    bool const add = input->lAction == 3002 || input->lAction == 3036;
    std::size_t const row = input->lAction == 3002 ? kUserAddById3
                            : add                  ? kUserAddById5
                                                   : kUserUpdate;
    return VQSVCCall(
        info, kUserServices[row],
        [input, add](VQSVCRequest& request) {
            VqsvcUserAddUpdateDetails* user = input->pDetails;
            if (user == nullptr) {
                SetCommErrorText(request.Block(), "%s", kNoUserDetails);
                return false;
            }
            QZVServiceInParms& p = request.Parms();
            std::int64_t const options = user->Options;
            std::uint32_t const templateOptions = user->iTemplateOptions;
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_USERNAME, user->pUserName);
            p.AddI18NObjectParm(VQSVCKEYWORD_ID_PASSWORD, input->pPassword, &VERSION_7_00);
            p.AddBoolParm(VQSVCKEYWORD_ID_ADMINUSERS, user->UsersAdmin != 0);
            p.AddBoolParm(VQSVCKEYWORD_ID_ADMINSAFES, user->SafesAdmin != 0);
            p.AddBoolParm(VQSVCKEYWORD_ID_ADMINSTATIONS, user->StationsAdmin != 0);
            p.AddLongParm(VQSVCKEYWORD_ID_RETPD, user->UserRetPd);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_KEYFILENAME, user->pKeyFileName);
            std::int64_t authType = user->AuthType;
            if ((options & 0x40) == 0 || (templateOptions & 0x2) != 0)
                authType |= 0x30;
            p.AddLongParm(VQSVCKEYWORD_ID_AUTHTYPE, authType);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_DEPARTMENT,
                         input->pLocation != nullptr ? input->pLocation : user->pLocation);
            p.AddLongParm(VQSVCKEYWORD_ID_FROMHOUR, user->FromHour);
            p.AddLongParm(VQSVCKEYWORD_ID_TOHOUR, user->ToHour);
            p.AddLongParm(VQSVCKEYWORD_ID_EXPDT,
                          VQSVCDateForVault(request.Block(), user->Expdt, true));
            p.AddBoolParm(VQSVCKEYWORD_ID_PASSWORDEXPIRED, (options & 0x2) != 0);
            p.AddBoolParm(VQSVCKEYWORD_ID_PASSWORDNEVEREXPIRES, (options & 0x1) != 0);
            AddPersonalDetails(p, user->PersonalDetails);
            char const* dn =
                user->pCertificateDN != nullptr ? user->pCertificateDN->GetUTF8() : nullptr;
            p.AddParm(VQSVCKEYWORD_ID_DISTINGUISHEDNAME,
                      HexText(dn, dn != nullptr ? std::strlen(dn) : 0).c_str());
            p.AddParm(VQSVCKEYWORD_ID_CERTFINGERPRINT,
                      HexText(user->mdCertFingerprint, sizeof user->mdCertFingerprint).c_str());
            p.AddBoolParm(VQSVCKEYWORD_ID_USERTEMPLATE, (options & 0x40) != 0);
            p.AddLongParm(VQSVCKEYWORD_ID_TEMPLATE_QUERY_ORDER, user->iTemplateQueryOrder);
            p.AddBoolParm(VQSVCKEYWORD_ID_RULESADMIN, user->RulesAdmin != 0);
            p.AddBoolParm(VQSVCKEYWORD_ID_LDAPTEMPLATE, (options & 0x40) != 0);
            p.AddBoolParm(VQSVCKEYWORD_ID_FILECATEGORIESADMIN, (user->UserAuths & 0x10) != 0);
            p.AddLongParm(VQSVCKEYWORD_ID_MAXQUOTA, user->nQuota);
            p.AddBoolParm(VQSVCKEYWORD_ID_USERISAGENT, (options & 0x80) != 0);
            p.AddBoolParm(VQSVCKEYWORD_ID_USERISDISABLED, (options & 0x400) != 0);
            std::int64_t auths = user->UserAuths;
            if (user->UsersAdmin != 0)
                auths |= 1;
            if (user->SafesAdmin != 0)
                auths |= 2;
            if (user->RulesAdmin != 0)
                auths |= 8;
            if (user->StationsAdmin != 0)
                auths |= 4;
            user->UserAuths = auths;
            p.AddLongParm(VQSVCKEYWORD_ID_AUTHSMASK, auths);
            if (BinVersionIsLess(request.Version(), &VERSION_4_00) == 0) {
                p.AddBoolParm(VQSVCKEYWORD_ID_BACKUPMETADATA, (auths & 0x200) != 0);
                p.AddBoolParm(VQSVCKEYWORD_ID_RESTOREALL, (auths & 0x400) != 0);
                p.AddBoolParm(VQSVCKEYWORD_ID_LOGAUDITOR, (auths & 0x20) != 0);
            }
            p.AddBoolParm(VQSVCKEYWORD_ID_USE_LDAP_BRANCHES_AS_LOCATIONS,
                          (templateOptions & 0x1) != 0);
            p.AddBoolParm(VQSVCKEYWORD_ID_TEMPLATE_APPLIES_TO_USERS, (templateOptions & 0x2) != 0);
            p.AddBoolParm(VQSVCKEYWORD_ID_TEMPLATE_APPLIES_TO_GROUPS, (templateOptions & 0x4) != 0);
            p.AddLongParm(VQSVCKEYWORD_ID_USER_TYPE_ID, user->iUserTypeId);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_NON_ALLOWED_CLIENTS, user->pNonAllowedClients);
            if (!add)
                p.AddLongParm(VQSVCKEYWORD_ID_USER_FIELDS_TO_UPDATE_FLAG, input->lFieldsToUpdate);
            VQSVCAddI18N(p, VQSVCKEYWORD_ID_USER_APPLICATION_METADATA, user->pApplicationMetadata);
            p.AddLongParm(VQSVCKEYWORD_ID_ADD_USER_OPTIONS, options);
            return true;
        },
        {.pList = input->pOutput});
}

std::array<CQZGI18NString const*, VQSVC_PERSONAL_DETAILS_COUNT> VQSVCPersonalDetailsFields(
    VqsvcUserPersonalDetailsInfoNG const& d) {
    return {d.FirstName,  d.MiddleName,   d.LastName,   d.WorkPhone,  d.HomePhone,  d.Cellular,
            d.Fax,        d.Pager,        d.Email1,     d.Email2,     d.Email3,     d.HomePage,
            d.JobTitle,   d.Organization, d.Department, d.Profession, d.HomeStreet, d.HomeCity,
            d.HomeState,  d.HomeCountry,  d.HomeZip,    d.JobStreet,  d.JobCity,    d.JobState,
            d.JobCountry, d.JobZip,       d.Notes};
}
