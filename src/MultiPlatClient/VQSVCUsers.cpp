#include "MultiPlatClient/VQSVCUsers.h"

#include "Cryptolib/vqcrypto_encoding.h"
#include "MultiPlatClient/CommConnections.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/UITSLogon.h"
#include "vqserv/VaultProtocol/QZVAnswerNesting.h"

#include <openssl/crypto.h>

#include <cstring>
#include <string>

#include "MultiPlatClient/VQSVCServiceTable.h"
#include "MultiPlatClient/VQSVCTables.h"

namespace {

constexpr std::uint32_t kCode = VQSVC_ROW_EXCEPTION_CODE;
constexpr std::uint32_t kRequired = VQSVC_ROW_REQUIRED_ANSWER;

constexpr char kOWBCM081E[] = "OWBCM081E Error encoding User distinguish name.";
constexpr char kNoUserDetails[] = "The user's details are missing.";

// The impersonation ticket's count: the answer after its 16-byte head, in
// 16-byte items.
std::int64_t CountTicketItems(UITSOutput const& answer) {
    return answer.lLength < 16 ? 0 : (answer.lLength - 16) / 16;
}

// Upper-case hexadecimal of `length` bytes, two characters a byte; the
// text is sized to the bytes (2n characters and the terminator).
std::string HexText(void const* bytes, std::size_t length) {
    std::string text(2 * length, '\0');
    if (length > 0)
        vqcrypto_encode_hex(bytes, text.data(), static_cast<long>(length));
    return text;
}

// The connection's own user as the UserID of a lock or unlock.
bool WriteSessionUser(VQSVCRequest& request, int keyword, void const* /*record*/) {
    VQSVCAddI18N(request.Parms(), keyword, &request.Block()->UserName);
    return true;
}

bool WriteExcludeMask(VQSVCRequest& request, int keyword, void const* record) {
    auto const* input = static_cast<VqsvcUsersListInfoNG const*>(record);
    request.Parms().AddLongParm(keyword, input->bExclude != 0 ? 1024 : 0);
    return true;
}

// The list flags with the two include flags as their bits 1 and 2.
bool WriteUserSafesListFlags(VQSVCRequest& request, int keyword, void const* record) {
    auto const* input = static_cast<VqsvcUserSafesListInfoNG const*>(record);
    request.Parms().AddLongParm(keyword, input->lListFlags | (input->bIncludeA != 0 ? 1 : 0) |
                                             (input->bIncludeB != 0 ? 2 : 0));
    return true;
}

int CheckUserSafesListNesting(Comm_server_block* block, UITSOutput& answer, VQSVCRow const& /*row*/,
                              void const* /*record*/) {
    return VQSVCCheckNesting(block, answer, kUserSafesListNesting);
}
int CheckFindUserNesting(Comm_server_block* block, UITSOutput& answer, VQSVCRow const& /*row*/,
                         void const* /*record*/) {
    return VQSVCCheckNesting(block, answer, kFindUserNesting);
}

// The identifier in Base64; one that cannot be encoded refuses the call.
bool WriteIdentifier(VQSVCRequest& request, int keyword, void const* record) {
    auto const* input = static_cast<VqsvcGetUserDetailsByIdentifierInfoNG const*>(record);
    char const* identifier = input->pszIdentifier != nullptr ? input->pszIdentifier : "";
    std::size_t const length = std::strlen(identifier);
    int const needed = length <= 0x3FFFFFFF ? vqcrypto_base64_encode(
                                                  identifier, static_cast<int>(length), nullptr, 0)
                                            : -1;
    std::string encoded(needed > 0 ? static_cast<std::size_t>(needed) + 1 : 1, '\0');
    int const written = needed > 0 ? vqcrypto_base64_encode(identifier, static_cast<int>(length),
                                                            encoded.data(), needed + 1)
                                   : -1;
    if (written <= 0) {
        OPENSSL_cleanse(encoded.data(), encoded.size());
        SetCommErrorText(request.Block(), "%s", kOWBCM081E);
        return false;
    }
    encoded.resize(static_cast<std::size_t>(written));
    request.Parms().AddParm(keyword, encoded.c_str());
    OPENSSL_cleanse(encoded.data(), encoded.size());
    return true;
}

// The user add and change: the details the call reads and writes back.
VqsvcUserAddUpdateDetails* DetailsOf(void const* record) {
    return static_cast<VqsvcUserAddUpdateInfoNG const*>(record)->pDetails;
}

bool HasUserDetails(VQSVCRequest& request, void const* record) {
    if (DetailsOf(record) != nullptr)
        return true;
    SetCommErrorText(request.Block(), "%s", kNoUserDetails);
    return false;
}

// The authentication type, with the directory bits 0x30 unless the user is
// a template that applies to groups only.
bool WriteAuthType(VQSVCRequest& request, int keyword, void const* record) {
    VqsvcUserAddUpdateDetails const* user = DetailsOf(record);
    std::int64_t authType = user->AuthType;
    if ((user->Options & 0x40) == 0 || (user->iTemplateOptions & 0x2) != 0)
        authType |= 0x30;
    request.Parms().AddLongParm(keyword, authType);
    return true;
}

// The call's own location, else the user's.
bool WriteUserLocation(VQSVCRequest& request, int keyword, void const* record) {
    auto const* input = static_cast<VqsvcUserAddUpdateInfoNG const*>(record);
    VQSVCAddI18N(request.Parms(), keyword,
                 input->pLocation != nullptr ? input->pLocation : input->pDetails->pLocation);
    return true;
}

bool WriteCertificateDN(VQSVCRequest& request, int keyword, void const* record) {
    VqsvcUserAddUpdateDetails const* user = DetailsOf(record);
    char const* dn = user->pCertificateDN != nullptr ? user->pCertificateDN->GetUTF8() : nullptr;
    request.Parms().AddParm(keyword, HexText(dn, dn != nullptr ? std::strlen(dn) : 0).c_str());
    return true;
}

bool WriteCertificateFingerprint(VQSVCRequest& request, int keyword, void const* record) {
    VqsvcUserAddUpdateDetails const* user = DetailsOf(record);
    request.Parms().AddParm(
        keyword, HexText(user->mdCertFingerprint, sizeof user->mdCertFingerprint).c_str());
    return true;
}

// The authorisations with the four administrator bits of the details; they
// are written back, and the keywords after them read them from there.
bool WriteAuthorisations(VQSVCRequest& request, int keyword, void const* record) {
    VqsvcUserAddUpdateDetails* user = DetailsOf(record);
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
    request.Parms().AddLongParm(keyword, auths);
    return true;
}

}  // namespace

// clang-format off
// The personal details of the record's own details (template add) or of
// the details it points to (add and change).
#define USER_PERSONAL_IN(K, Field)                                                                 \
    VQSVCFieldVia<&R::PersonalDetails, &VqsvcUserPersonalDetailsInfoNG::Field>(                    \
        K, VQSVCKind::I18N),
#define USER_PERSONAL_VIA(K, Field)                                                                \
    VQSVCFieldVia<&R::pDetails, &VqsvcUserAddUpdateDetails::PersonalDetails,                       \
                  &VqsvcUserPersonalDetailsInfoNG::Field>(K, VQSVCKind::I18N),

#define USER_ADD_UPDATE_FIRST                                                                      \
    KW_VIA(VQSVCKEYWORD_ID_USERNAME, I18N, pDetails, pUserName),                                   \
    KW(VQSVCKEYWORD_ID_PASSWORD, Secret, pPassword),                                               \
    KW_VIA(VQSVCKEYWORD_ID_ADMINUSERS, Bool, pDetails, UsersAdmin),                                \
    KW_VIA(VQSVCKEYWORD_ID_ADMINSAFES, Bool, pDetails, SafesAdmin),                                \
    KW_VIA(VQSVCKEYWORD_ID_ADMINSTATIONS, Bool, pDetails, StationsAdmin),                          \
    KW_VIA(VQSVCKEYWORD_ID_RETPD, Long, pDetails, UserRetPd),                                      \
    KW_VIA(VQSVCKEYWORD_ID_KEYFILENAME, I18N, pDetails, pKeyFileName),                             \
    KW(VQSVCKEYWORD_ID_AUTHTYPE, Own, &WriteAuthType),                                             \
    KW(VQSVCKEYWORD_ID_DEPARTMENT, Own, &WriteUserLocation),                                       \
    KW_VIA(VQSVCKEYWORD_ID_FROMHOUR, Long, pDetails, FromHour),                                    \
    KW_VIA(VQSVCKEYWORD_ID_TOHOUR, Long, pDetails, ToHour),                                        \
    KW_VIA(VQSVCKEYWORD_ID_EXPDT, Date, pDetails, Expdt),                                          \
    KW_VIA(VQSVCKEYWORD_ID_PASSWORDEXPIRED, Bit, pDetails, Options, 0x2),                          \
    KW_VIA(VQSVCKEYWORD_ID_PASSWORDNEVEREXPIRES, Bit, pDetails, Options, 0x1),                     \
    VQSVC_PERSONAL_DETAILS(USER_PERSONAL_VIA)                                                      \
    KW(VQSVCKEYWORD_ID_DISTINGUISHEDNAME, Own, &WriteCertificateDN),                               \
    KW(VQSVCKEYWORD_ID_CERTFINGERPRINT, Own, &WriteCertificateFingerprint),                        \
    KW_VIA(VQSVCKEYWORD_ID_USERTEMPLATE, Bit, pDetails, Options, 0x40),                            \
    KW_VIA(VQSVCKEYWORD_ID_TEMPLATE_QUERY_ORDER, Long, pDetails, iTemplateQueryOrder),             \
    KW_VIA(VQSVCKEYWORD_ID_RULESADMIN, Bool, pDetails, RulesAdmin),                                \
    KW_VIA(VQSVCKEYWORD_ID_LDAPTEMPLATE, Bit, pDetails, Options, 0x40),                            \
    KW_VIA(VQSVCKEYWORD_ID_FILECATEGORIESADMIN, Bit, pDetails, UserAuths, 0x10),                   \
    KW_VIA(VQSVCKEYWORD_ID_MAXQUOTA, Long, pDetails, nQuota),                                      \
    KW_VIA(VQSVCKEYWORD_ID_USERISAGENT, Bit, pDetails, Options, 0x80),                             \
    KW_VIA(VQSVCKEYWORD_ID_USERISDISABLED, Bit, pDetails, Options, 0x400),                         \
    KW(VQSVCKEYWORD_ID_AUTHSMASK, Own, &WriteAuthorisations),                                      \
    KW_FROM(VERSION_4_00,                                                                          \
       KW_VIA(VQSVCKEYWORD_ID_BACKUPMETADATA, Bit, pDetails, UserAuths, 0x200)),                   \
    KW_FROM(VERSION_4_00, KW_VIA(VQSVCKEYWORD_ID_RESTOREALL, Bit, pDetails, UserAuths, 0x400)),    \
    KW_FROM(VERSION_4_00, KW_VIA(VQSVCKEYWORD_ID_LOGAUDITOR, Bit, pDetails, UserAuths, 0x20)),     \
    KW_VIA(VQSVCKEYWORD_ID_USE_LDAP_BRANCHES_AS_LOCATIONS, Bit, pDetails, iTemplateOptions, 0x1),  \
    KW_VIA(VQSVCKEYWORD_ID_TEMPLATE_APPLIES_TO_USERS, Bit, pDetails, iTemplateOptions, 0x2),       \
    KW_VIA(VQSVCKEYWORD_ID_TEMPLATE_APPLIES_TO_GROUPS, Bit, pDetails, iTemplateOptions, 0x4),      \
    KW_VIA(VQSVCKEYWORD_ID_USER_TYPE_ID, Long, pDetails, iUserTypeId),                             \
    KW_VIA(VQSVCKEYWORD_ID_NON_ALLOWED_CLIENTS, I18N, pDetails, pNonAllowedClients)
#define USER_ADD_UPDATE_LAST                                                                       \
    KW_VIA(VQSVCKEYWORD_ID_USER_APPLICATION_METADATA, I18N, pDetails, pApplicationMetadata),       \
    KW_VIA(VQSVCKEYWORD_ID_ADD_USER_OPTIONS, Long, pDetails, Options),                             \
    KW_OUTPUT(pOutput)
#define USER_ADD USER_ADD_UPDATE_FIRST, USER_ADD_UPDATE_LAST
#define USER_UPDATE                                                                                \
    USER_ADD_UPDATE_FIRST, KW(VQSVCKEYWORD_ID_USER_FIELDS_TO_UPDATE_FLAG, Long, lFieldsToUpdate),  \
    USER_ADD_UPDATE_LAST

#define USERS_LIST                                                                                 \
    KW(VQSVCKEYWORD_ID_USERPATTERN, I18N, pUserPattern),                                           \
    KW(VQSVCKEYWORD_ID_DEPARTMENT, I18N, pLocation),                                               \
    KW(VQSVCKEYWORD_ID_INCLUDESUBLOCATION, Bool, bIncludeSubLocations),                            \
    KW(VQSVCKEYWORD_ID_EXCLUDEUSERSMASK, Own, &WriteExcludeMask),                                  \
    KW_OUTPUT(pOutput)

#define GROUP_ADD_UPDATE                                                                           \
    KW(VQSVCKEYWORD_ID_GROUPNAME, I18N, pGroupName),                                               \
    KW(VQSVCKEYWORD_ID_DEPARTMENT, I18N, pLocation),                                               \
    KW(VQSVCKEYWORD_ID_DESCRIPTION, I18N, pDescription),                                           \
    KW(VQSVCKEYWORD_ID_EXTERNAL_GROUP_NAME, I18N, pExternalGroupName),                             \
    KW(VQSVCKEYWORD_ID_GROUPOPTIONS, Long, lGroupOptions),                                         \
    KW_OUTPUT(pOutput)

#define GROUP_MEMBER                                                                               \
    KW(VQSVCKEYWORD_ID_USERNAME, I18N, pUserName),                                                 \
    KW(VQSVCKEYWORD_ID_GROUPNAME, I18N, pGroupName)

#define USER_SERVICES(X)                                                                           \
    X(UserDetails, Run, UserDetails, VqsvcUserDetailsInfoNG,                                       \
      (.szService = "UserDetails", .lServiceId = 32, .eHandover = List,                            \
       .uiFlags = kCode | kRequired),                                                              \
      KW(VQSVCKEYWORD_ID_USERNAME, I18N, pUserName),                                               \
      KW_OUTPUT(pOutput))                                                                          \
    X(UserSetPass, Run, UserSetPass, VqsvcUserSetPassInfoNG,                                       \
      (.szService = "SetPass", .lServiceId = 51, .eHandover = OptionalList, .uiFlags = kCode),     \
      KW(VQSVCKEYWORD_ID_PASSWORD, Secret, pPassword),                                             \
      KW(VQSVCKEYWORD_ID_NEWPASSWORD, Secret, pNewPassword),                                       \
      KW(VQSVCKEYWORD_ID_AUTHTYPE, Long, lAuthType),                                               \
      KW(VQSVCKEYWORD_ID_OPTIONS, Long, lOptions),                                                 \
      KW(VQSVCKEYWORD_ID_SELFRESETTOKEN, Text, pszSelfResetToken),                                 \
      KW(VQSVCKEYWORD_ID_USERNAME, I18N, pUserName),                                               \
      KW(VQSVCKEYWORD_ID_SECURITYQUESTIONSANSWERS, I18N, pSecurityAnswers),                        \
      KW_OUTPUT(pOutput))                                                                          \
    X(UserSafesList, Run, UserSafesList, VqsvcUserSafesListInfoNG,                                 \
      (.szService = "UserSafesListServ", .lServiceId = 102, .eHandover = List,                     \
       .pfnCount = &VQSVCCountByType<7>, .uiFlags = kCode, .pfnAfter = &CheckUserSafesListNesting), \
      KW(VQSVCKEYWORD_ID_USERNAME, I18N, pUserName),                                               \
      KW(VQSVCKEYWORD_ID_USER_SAFES_LIST_FLAGS, Own, &WriteUserSafesListFlags),                    \
      KW(VQSVCKEYWORD_ID_SAFEPATTERN, Text, pszSafePattern),                                       \
      KW(VQSVCKEYWORD_ID_FILEPATTERN, Text, pszFilePattern),                                       \
      KW(VQSVCKEYWORD_ID_USER_SAFES_LIST_REPORT_AUTH, Long, lReportAuths),                         \
      KW(VQSVCKEYWORD_ID_RULE_RESOURCE_GROUPS_XML, Text, pszRuleResourceGroupsXml),                \
      KW(VQSVCKEYWORD_ID_VAULTFILECATEGORIESNAMESFILTER, I18N, pCategoryNamesFilter),              \
      KW(VQSVCKEYWORD_ID_VAULTFILECATEGORIESVALUESFILTER, I18N, pCategoryValuesFilter),            \
      KW(VQSVCKEYWORD_ID_VAULTFILECATEGORIESFILTERTYPE, Long, iCategoryFilterType),                \
      KW(VQSVCKEYWORD_ID_SAFEOPTIONS, Long, lSafeOptions),                                         \
      KW_OUTPUT(pOutput))                                                                          \
    X(FindUser, Run, FindUser, VqsvcFindUserInfoNG,                                                \
      (.szService = "FindUserServ", .lServiceId = 242, .eHandover = OptionalList,                  \
       .pfnCount = &VQSVCCountByType<71>, .uiFlags = kCode, .pfnAfter = &CheckFindUserNesting),    \
      KW(VQSVCKEYWORD_ID_FIND_USER_ENTRIES_PATTERN, I18N, pEntriesPattern),                        \
      KW(VQSVCKEYWORD_ID_LDAP_ENTRIES_PATTERN, I18N, pDirectoryEntriesPattern),                    \
      KW(VQSVCKEYWORD_ID_LDAP_DIRECTORY_NAME, I18N, pDirectoryName),                               \
      KW(VQSVCKEYWORD_ID_REQUESTED_LOCATION, I18N, pRequestedLocation),                            \
      KW(VQSVCKEYWORD_ID_REQUESTED_LDAP_USER_CONTEXT, I18N, pRequestedDirectoryUserContext),       \
      KW(VQSVCKEYWORD_ID_REQUESTED_LDAP_GROUP_CONTEXT, I18N, pRequestedDirectoryGroupContext),     \
      KW(VQSVCKEYWORD_ID_SERVICE_BEHAVIOUR_OPTIONS, Long, iServiceBehaviourOptions),               \
      KW(VQSVCKEYWORD_ID_FIND_USER_PATTERN_MATCH_OPTION, Long, iPatternMatchOption),               \
      KW(VQSVCKEYWORD_ID_FILTER_BEHAVIOUR_OPTIONS, Long, iFilterBehaviourOptions),                 \
      KW(VQSVCKEYWORD_ID_MATCH_LOGICAL_FIELDS, Long, iMatchLogicalFields),                         \
      KW(VQSVCKEYWORD_ID_USER_OPTIONS_FILTER, Long, iUserOptionsFilter),                           \
      KW(VQSVCKEYWORD_ID_USERIDS_LIST, I18N, pUserIdsList),                                        \
      KW(VQSVCKEYWORD_ID_USER_TYPES_REGEXP, I18N, pUserTypesExpression),                           \
      KW(VQSVCKEYWORD_ID_USER_APPLICATION_METADATA_REGEXP, I18N, pApplicationMetadataExpression),  \
      KW(VQSVCKEYWORD_ID_FIND_USER_LIMIT_RESULTS_NUMBER, Long, iResultLimit),                      \
      KW_OUTPUT(pOutput))                                                                          \
    X(UserLock, Run, UserLock, void,                                                               \
      (.szService = "LockServ", .lServiceId = 64, .uiFlags = kCode),                               \
      KW(VQSVCKEYWORD_ID_USERID, Own, &WriteSessionUser))                                          \
    X(UserUnlock, Own, UserUnlock, VqsvcUserUnlockInfoNG,                                          \
      (.szService = "UnlockServ", .lServiceId = 65, .uiFlags = kCode),                             \
      KW(VQSVCKEYWORD_ID_USERID, Own, &WriteSessionUser))                                          \
    X(UsersList, Own, UsersList, VqsvcUsersListInfoNG,                                             \
      (.szService = "UsersList", .lServiceId = 31, .eHandover = List,                              \
       .pfnCount = &VQSVCCountByType<3>, .uiFlags = kCode), USERS_LIST)                            \
    X(KnownUsersList, Own, UsersList, VqsvcUsersListInfoNG,                                        \
      (.szService = "KnownUsersListServ", .lServiceId = 82, .eHandover = List,                     \
       .pfnCount = &VQSVCCountByType<3>, .uiFlags = kCode), USERS_LIST)                            \
    X(UserDelete, Run, UserDelete, VqsvcUserDeleteInfoNG,                                          \
      (.szService = "DelUser", .lServiceId = 4, .uiFlags = kCode),                                 \
      KW(VQSVCKEYWORD_ID_USERNAME, I18N, pUserName))                                               \
    X(UserClearHistory, Run, UserClearHistory, VqsvcUserClearHistoryInfoNG,                        \
      (.szService = "DelUserHistory", .lServiceId = 28, .uiFlags = kCode),                         \
      KW(VQSVCKEYWORD_ID_USERNAME, I18N, pUserName))                                               \
    X(UserLog, Run, UserLog, VqsvcUserLogInfoNG,                                                   \
      (.szService = "UserLog", .lServiceId = 33, .eHandover = List, .uiFlags = kRequired),         \
      KW(VQSVCKEYWORD_ID_USERNAME, I18N, pUserName),                                               \
      KW(VQSVCKEYWORD_ID_LOGDAYS, Text, pszLogDays),                                               \
      KW(VQSVCKEYWORD_ID_LOGALERT, Bool, bLogAlert),                                               \
      KW_OUTPUT(pOutput))                                                                          \
    X(GroupAdd, Own, GroupAddUpdate, VqsvcGroupAddUpdateInfoNG,                                    \
      (.szService = "AddGroupServ", .lServiceId = 96, .eHandover = OptionalList,                   \
       .pfnCount = &VQSVCCountByType<5>, .uiFlags = kCode), GROUP_ADD_UPDATE)                      \
    X(GroupUpdate, Own, GroupAddUpdate, VqsvcGroupAddUpdateInfoNG,                                 \
      (.szService = "UpdGroupServ", .lServiceId = 97, .eHandover = OptionalList,                   \
       .pfnCount = &VQSVCCountByType<5>, .uiFlags = kCode), GROUP_ADD_UPDATE)                      \
    X(GroupDetails, Run, GroupDetails, VqsvcGroupDetailsInfoNG,                                    \
      (.szService = "GroupDetailsServ", .lServiceId = 101, .eHandover = List,                      \
       .pfnCount = &VQSVCCountByType<5>, .uiFlags = kCode),                                        \
      KW(VQSVCKEYWORD_ID_GROUPNAME, I18N, pGroupName),                                             \
      KW_OUTPUT(pOutput))                                                                          \
    X(GroupAddMember, Run, GroupAddMember, VqsvcGroupAddMemberInfoNG,                              \
      (.szService = "AddGroupMemberServ", .lServiceId = 99, .uiFlags = kCode), GROUP_MEMBER)       \
    X(GroupDelMember, Run, GroupDelMember, VqsvcGroupDelMemberInfoNG,                              \
      (.szService = "DelGroupMemberServ", .lServiceId = 100, .uiFlags = kCode), GROUP_MEMBER)      \
    X(GroupDelete, Run, GroupDelete, VqsvcGroupDeleteInfoNG,                                       \
      (.szService = "DelGroupServ", .lServiceId = 98, .uiFlags = kCode),                           \
      KW(VQSVCKEYWORD_ID_GROUPNAME, I18N, pGroupName))                                             \
    X(GroupRename, Run, GroupRename, VqsvcGroupRenameInfoNG,                                       \
      (.szService = "RenameGroupServ", .lServiceId = 192, .uiFlags = kCode),                       \
      KW(VQSVCKEYWORD_ID_GROUPNAME, I18N, pGroupName),                                             \
      KW(VQSVCKEYWORD_ID_NEW_GROUPNAME, I18N, pNewGroupName))                                      \
    X(ImpersonationTicket, Run, UserGetImpersonationTicket, VqsvcUserGetImpersonationTicketInfoNG, \
      (.szService = "GetImpersonationTicketServ", .lServiceId = 136, .eHandover = List,            \
       .pfnCount = &CountTicketItems, .uiFlags = VQSVC_ROW_LEGACY | kRequired),                    \
      KW_OUTPUT(pOutput))                                                                          \
    X(UserRename, Run, UserRename, VqsvcUserRenameInfoNG,                                          \
      (.szService = "RenameUserServ", .lServiceId = 191, .eHandover = OptionalList,                \
       .uiFlags = kCode),                                                                          \
      KW(VQSVCKEYWORD_ID_USERNAME, I18N, pUserName),                                               \
      KW(VQSVCKEYWORD_ID_NEW_USERNAME, I18N, pNewUserName),                                        \
      KW_OUTPUT(pOutput))                                                                          \
    X(AddUserByTemplate, Run, AddUserByTemplate, VqsvcAddUserByTemplateInfoNG,                     \
      (.szService = "AddUserByTemplate", .lServiceId = VQSVC_ADD_USER_BY_TEMPLATE_ID),             \
      KW(VQSVCKEYWORD_ID_USERNAME, I18N, pUserName),                                               \
      KW(VQSVCKEYWORD_ID_TEMPLATE_NAME, I18N, pTemplateName),                                      \
      KW(VQSVCKEYWORD_ID_PASSWORD, Secret, pPassword),                                             \
      KW(VQSVCKEYWORD_ID_EXPDT, Long, lExpiryDate),                                                \
      VQSVC_PERSONAL_DETAILS(USER_PERSONAL_IN)                                                     \
      KW(VQSVCKEYWORD_ID_ADD_USER_BY_TEMPLATE_SECRET, Secret, pTemplateSecret))                    \
    X(UserDetailsByIdentifier, Run, GetUserDetailsByIdentifier,                                    \
      VqsvcGetUserDetailsByIdentifierInfoNG,                                                       \
      (.szService = "GetUserDetailsByIdentifierServ", .lServiceId = 237, .eHandover = OptionalList, \
       .pfnCount = &VQSVCCountOne, .uiFlags = kCode),                                              \
      KW(VQSVCKEYWORD_ID_ALTERNATE_USER_IDENTIFIER_TYPE, Long, iIdentifierType),                   \
      KW(VQSVCKEYWORD_ID_ALTERNATE_USER_IDENTIFIER, Own, &WriteIdentifier),                        \
      KW_OUTPUT(pOutput))                                                                          \
    X(UserNameToImpersonate, Run, GetUserNameToImpersonate, VqsvcGetUserNameToImpersonateInfoNG,   \
      (.szService = "GetUserNameToImpersonateServ", .lServiceId = 261, .eHandover = OptionalList,  \
       .pfnCount = &VQSVCCountOne),                                                                \
      KW(VQSVCKEYWORD_ID_USERNAME, I18N, pUserName),                                               \
      KW(VQSVCKEYWORD_ID_DOMAINNAME, I18N, pDomainName),                                           \
      KW_OUTPUT(pOutput))                                                                          \
    X(UserAddById3, Own, UserAddUpdate, VqsvcUserAddUpdateInfoNG,                                  \
      (.szService = "AddUser", .lServiceId = 3, .eHandover = OptionalList, .uiFlags = kCode,       \
       .pfnCheck = &HasUserDetails), USER_ADD)                                                     \
    X(UserAddById5, Own, UserAddUpdate, VqsvcUserAddUpdateInfoNG,                                  \
      (.szService = "AddUser", .lServiceId = 5, .eHandover = OptionalList, .uiFlags = kCode,       \
       .pfnCheck = &HasUserDetails), USER_ADD)                                                     \
    X(UserUpdate, Own, UserAddUpdate, VqsvcUserAddUpdateInfoNG,                                    \
      (.szService = "UpdUser", .lServiceId = 5, .eHandover = OptionalList, .uiFlags = kCode,       \
       .pfnCheck = &HasUserDetails), USER_UPDATE)
// clang-format on

VQSVC_TABLE_ROWS(USER_SERVICES)
VQSVC_TABLE_FUNCTIONS(USER_SERVICES)

std::span<VQSVCRow const> VQSVCUserRows() {
    return kRows;
}

int VQSVCUserUnlock(VQSVCInfoSTC* info, VqsvcUserUnlockInfoNG* input) {
    if (input == nullptr || input->pLogonInfo == nullptr)
        return -1;
    int const result = VQSVCRun(info, kRows[kUserUnlock], input,
                                {.pfnComm = &UnlockCommFunction, .pCommData = input->pLogonInfo});
    Comm_server_block* const block = info != nullptr ? info->pCommBlock : nullptr;
    if (block != nullptr)
        UITSTrace(11, __FILE__, __LINE__, "Unlocking User %.150s returned with code %ld",
                  block->UserName.GetAscii(), static_cast<long>(result));
    return result;
}

int VQSVCUsersList(VQSVCInfoSTC* info, VqsvcUsersListInfoNG* input) {
    return VQSVCRun(info, kRows[input->bKnownUsers != 0 ? kKnownUsersList : kUsersList], input);
}

int VQSVCGroupAddUpdate(VQSVCInfoSTC* info, VqsvcGroupAddUpdateInfoNG* input) {
    return VQSVCRun(info, kRows[input->lAction == 3011 ? kGroupAdd : kGroupUpdate], input);
}

int VQSVCUserAddUpdate(VQSVCInfoSTC* info, VqsvcUserAddUpdateInfoNG* input) {
    bool const add = input->lAction == 3002 || input->lAction == 3036;
    return VQSVCRun(info,
                    kRows[input->lAction == 3002 ? kUserAddById3
                          : add                  ? kUserAddById5
                                                 : kUserUpdate],
                    input);
}

std::array<CQZGI18NString const*, VQSVC_PERSONAL_DETAILS_COUNT> VQSVCPersonalDetailsFields(
    VqsvcUserPersonalDetailsInfoNG const& d) {
#define VQSVC_PERSONAL_VALUE(K, Field) d.Field,
    return {VQSVC_PERSONAL_DETAILS(VQSVC_PERSONAL_VALUE)};
#undef VQSVC_PERSONAL_VALUE
}
