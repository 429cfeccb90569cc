#pragma once
// The user and group service calls. Each is a row of one table run through
// the service call frame (VQSVCFrame.h), with its results and failures.
// This build carries the members the password road needs: a user's
// details, the user search, the Safes and files a user reaches, the
// password change and the lock and unlock of the session's own user; the
// other members (lists, changes, groups, tickets) join the same table.
//
// Input records belong to the caller; each begins with its own size.
// Passwords, the self-reset token and the security answers are secrets:
// they travel only in the request text, which is wiped afterwards, and the
// request log masks them.

#include "MultiPlatClient/ServiceCallTypes.h"
#include "MultiPlatClient/VQSVCInputRecord.h"

#include <array>
#include <cstddef>
#include <cstdint>

class CQZGI18NString;
class CQZGI18NDestructibleString;
struct LogonRequestInfo;
struct UIContext;

// A user's personal details as the user requests take them, first name to
// notes: each a text the filler owns (a filled record holds no null), in
// request order. One row per detail, P(keyword id, member); the record,
// the keywords the requests write and the fillers' lists all come from it.
// clang-format off
#define VQSVC_PERSONAL_DETAILS(P)                                                                  \
    P(VQSVCKEYWORD_ID_FIRSTNAME, FirstName)                                                        \
    P(VQSVCKEYWORD_ID_MIDDLENAME, MiddleName)                                                      \
    P(VQSVCKEYWORD_ID_LASTNAME, LastName)                                                          \
    P(VQSVCKEYWORD_ID_JOBPHONE, WorkPhone)                                                         \
    P(VQSVCKEYWORD_ID_HOMEPHONE, HomePhone)                                                        \
    P(VQSVCKEYWORD_ID_CELLPHONE, Cellular)                                                         \
    P(VQSVCKEYWORD_ID_FAXNUMBER, Fax)                                                              \
    P(VQSVCKEYWORD_ID_PAGERNUMBER, Pager)                                                          \
    P(VQSVCKEYWORD_ID_EMAILADDRESS1, Email1)                                                       \
    P(VQSVCKEYWORD_ID_EMAILADDRESS2, Email2)                                                       \
    P(VQSVCKEYWORD_ID_EMAILADDRESS3, Email3)                                                       \
    P(VQSVCKEYWORD_ID_HOMEPAGE, HomePage)                                                          \
    P(VQSVCKEYWORD_ID_JOBTITLE, JobTitle)                                                          \
    P(VQSVCKEYWORD_ID_ORGANIZATION, Organization)                                                  \
    P(VQSVCKEYWORD_ID_ORGDEPARTMENT, Department)                                                   \
    P(VQSVCKEYWORD_ID_PROFESSION, Profession)                                                      \
    P(VQSVCKEYWORD_ID_HOMESTREET, HomeStreet)                                                      \
    P(VQSVCKEYWORD_ID_HOMECITY, HomeCity)                                                          \
    P(VQSVCKEYWORD_ID_HOMESTATE, HomeState)                                                        \
    P(VQSVCKEYWORD_ID_HOMECOUNTRY, HomeCountry)                                                    \
    P(VQSVCKEYWORD_ID_HOMEZIP, HomeZip)                                                            \
    P(VQSVCKEYWORD_ID_JOBSTREET, JobStreet)                                                        \
    P(VQSVCKEYWORD_ID_JOBCITY, JobCity)                                                            \
    P(VQSVCKEYWORD_ID_JOBSTATE, JobState)                                                          \
    P(VQSVCKEYWORD_ID_JOBCOUNTRY, JobCountry)                                                      \
    P(VQSVCKEYWORD_ID_JOBZIP, JobZip)                                                              \
    P(VQSVCKEYWORD_ID_NOTES, Notes)
// clang-format on
#define VQSVC_PERSONAL_MEMBER(K, Field) CQZGI18NString const* Field;
#define VQSVC_PERSONAL_ONE(K, Field) +1
struct VqsvcUserPersonalDetailsInfoNG {
    VQSVC_PERSONAL_DETAILS(VQSVC_PERSONAL_MEMBER)
};
inline constexpr std::size_t VQSVC_PERSONAL_DETAILS_COUNT =
    0 VQSVC_PERSONAL_DETAILS(VQSVC_PERSONAL_ONE);
#undef VQSVC_PERSONAL_MEMBER
#undef VQSVC_PERSONAL_ONE

// The 27 texts of `details` in request order.
std::array<CQZGI18NString const*, VQSVC_PERSONAL_DETAILS_COUNT> VQSVCPersonalDetailsFields(
    VqsvcUserPersonalDetailsInfoNG const& details);

// A whole user as an add or change takes it, in the order of the user
// details record with the user structure's creation date and managing group
// (the call reads it by name and sends what its request carries). Texts are
// owned by the filler (SQZGUserDetails::FillVqsvcInfo fills every one); the
// record owns nothing. Options bits: 0x1 password never expires, 0x2
// password expired, 0x40 template user, 0x80 agent, 0x400 disabled.
// UserAuths bits: 0x10 file-categories administrator, 0x20 log auditor,
// 0x200 backup metadata, 0x400 restore all. iTemplateOptions bits: 0x1
// directory branches as locations, 0x2 applies to users, 0x4 applies to
// groups.
struct VqsvcUserAddUpdateDetails {
    std::int64_t UserRetPd;
    std::int64_t UsersAdmin;  // 0 or 1, as the three below
    std::int64_t SafesAdmin;
    std::int64_t StationsAdmin;
    std::int64_t RulesAdmin;
    std::int64_t UserAuths;           // out: with the administrator bits that were sent
    CQZGI18NString const* pLocation;  // sent when the call's own location is null
    CQZGI18NString const* pKeyFileName;
    std::int8_t FromHour;
    std::int8_t ToHour;
    std::int64_t Expdt;  // seconds since 1970, 0: none
    std::int16_t AuthType;
    std::int64_t Options;
    VqsvcUserPersonalDetailsInfoNG PersonalDetails;  // held in place
    CQZGI18NString const* pCertificateDN;            // sent as upper-case hexadecimal UTF-8
    unsigned char mdCertFingerprint[64];
    std::int64_t nQuota;
    std::int64_t nUsedQuota;
    CQZGI18NString const* pUserName;
    std::int32_t iTemplateQueryOrder;
    CQZGI18NString const* pLDAPFullDN;
    CQZGI18NString const* pLDAPDirName;
    std::uint32_t iTemplateOptions;
    std::int64_t i64CreatorObjectId;
    std::int64_t i64ManagingGroupObjectId;
    CQZGI18NString const* pCreatorName;
    CQZGI18NString const* pManagingGroupName;
    std::int64_t PrevLogonDate;
    std::int64_t LastLogonDate;
    std::int32_t iUserTypeId;
    CQZGI18NString const* pNonAllowedClients;
    CQZGI18NString const* pApplicationMetadata;
    std::int64_t CreationDate;
};

// clang-format off
#define USER_INPUTS(R, F)                                                                          \
    R(VqsvcUserDetailsInfoNG,                                                                      \
      F(CQZGI18NString const*, pUserName)                                                          \
      F(UITSOutput*, pOutput))                                                                     \
    R(VqsvcUserSetPassInfoNG,                                                                      \
      F(CQZGI18NDestructibleString const*, pPassword)                                              \
      F(CQZGI18NDestructibleString const*, pNewPassword)                                           \
      F(std::int64_t, lAuthType)                                                                   \
      F(char const*, pszSelfResetToken)                                                            \
      F(CQZGI18NString const*, pUserName)                                                          \
      F(std::int64_t, lOptions)                                                                    \
      F(CQZGI18NString const*, pSecurityAnswers)                                                   \
      F(UITSOutput*, pOutput)) /* may be null */                                                   \
    R(VqsvcUserSafesListInfoNG,                                                                    \
      F(CQZGI18NString const*, pUserName)                                                          \
      F(std::int32_t, bIncludeA) /* adds list flag 1 */                                            \
      F(char const*, pszSafePattern)                                                               \
      F(char const*, pszFilePattern)                                                               \
      F(std::int32_t, bIncludeB) /* adds list flag 2 */                                            \
      F(std::int64_t, lReportAuths)                                                                \
      F(char const*, pszRuleResourceGroupsXml)                                                     \
      F(CQZGI18NString const*, pCategoryNamesFilter)                                               \
      F(CQZGI18NString const*, pCategoryValuesFilter)                                              \
      F(std::int32_t, iCategoryFilterType)                                                         \
      F(std::int64_t, lListFlags)                                                                  \
      F(std::int64_t, lSafeOptions)                                                                \
      F(UITSOutput*, pOutput))                                                                     \
    R(VqsvcFindUserInfoNG,                                                                         \
      F(CQZGI18NString const*, pEntriesPattern)                                                    \
      F(CQZGI18NString const*, pDirectoryEntriesPattern)                                           \
      F(CQZGI18NString const*, pDirectoryName)                                                     \
      F(CQZGI18NString const*, pRequestedLocation)                                                 \
      F(CQZGI18NString const*, pRequestedDirectoryUserContext)                                     \
      F(CQZGI18NString const*, pRequestedDirectoryGroupContext)                                    \
      F(std::int32_t, iServiceBehaviourOptions)                                                    \
      F(std::int32_t, iPatternMatchOption)                                                         \
      F(std::int32_t, iFilterBehaviourOptions)                                                     \
      F(std::int32_t, iMatchLogicalFields)                                                         \
      F(std::int32_t, iUserOptionsFilter)                                                          \
      F(CQZGI18NString const*, pUserIdsList)                                                       \
      F(CQZGI18NString const*, pUserTypesExpression)                                               \
      F(CQZGI18NString const*, pApplicationMetadataExpression)                                     \
      F(std::int32_t, iResultLimit)                                                                \
      F(UITSOutput*, pOutput)) /* may be null */                                                   \
    /* The unlock of the session's own user: the logon description with which */                   \
    /* the unlock exchange authenticates again (the caller's; it names the */                      \
    /* method and points at the credentials, which must outlive the call). */                      \
    R(VqsvcUserUnlockInfoNG,                                                                       \
      F(LogonRequestInfo*, pLogonInfo)                                                             \
      F(UIContext*, pUIContext)                                                                    \
      F(std::int64_t, lReserved))                                                                  \
    R(VqsvcUsersListInfoNG,                                                                        \
      F(std::int32_t, bKnownUsers) /* "KnownUsersListServ" in place of "UsersList" */              \
      F(CQZGI18NString const*, pUserPattern)                                                       \
      F(CQZGI18NString const*, pLocation)                                                          \
      F(std::int32_t, bIncludeSubLocations)                                                        \
      F(std::int32_t, bExclude) /* excludes with the mask 1024 */                                  \
      F(UITSOutput*, pOutput))                                                                     \
    R(VqsvcUserNameInfoNG,                                                                         \
      F(CQZGI18NString const*, pUserName))                                                         \
    R(VqsvcUserLogInfoNG,                                                                          \
      F(CQZGI18NString const*, pUserName)                                                          \
      F(char const*, pszLogDays) /* sent as it is */                                               \
      F(std::int32_t, bLogAlert)                                                                   \
      F(UITSOutput*, pOutput))                                                                     \
    R(VqsvcGroupAddUpdateInfoNG,                                                                   \
      F(std::int64_t, lAction) /* 3011 adds a group, any other value changes one */                \
      F(CQZGI18NString const*, pGroupName)                                                         \
      F(CQZGI18NString const*, pLocation)                                                          \
      F(CQZGI18NString const*, pDescription)                                                       \
      F(CQZGI18NString const*, pExternalGroupName)                                                 \
      F(std::int64_t, lGroupOptions)                                                               \
      F(UITSOutput*, pOutput)) /* may be null */                                                   \
    /* The group first, although the request names the user first. */                              \
    R(VqsvcGroupMemberInfoNG,                                                                      \
      F(CQZGI18NString const*, pGroupName)                                                         \
      F(CQZGI18NString const*, pUserName))                                                         \
    R(VqsvcGroupDeleteInfoNG,                                                                      \
      F(CQZGI18NString const*, pGroupName))                                                        \
    R(VqsvcGroupDetailsInfoNG,                                                                     \
      F(CQZGI18NString const*, pGroupName)                                                         \
      F(UITSOutput*, pOutput))                                                                     \
    R(VqsvcUserGetImpersonationTicketInfoNG,                                                       \
      F(UITSOutput*, pOutput))                                                                     \
    R(VqsvcUserRenameInfoNG,                                                                       \
      F(CQZGI18NString const*, pUserName)                                                          \
      F(CQZGI18NString const*, pNewUserName)                                                       \
      F(UITSOutput*, pOutput)) /* may be null */                                                   \
    R(VqsvcGroupRenameInfoNG,                                                                      \
      F(CQZGI18NString const*, pGroupName)                                                         \
      F(CQZGI18NString const*, pNewGroupName))                                                     \
    R(VqsvcAddUserByTemplateInfoNG,                                                                \
      F(CQZGI18NString const*, pUserName)                                                          \
      F(CQZGI18NString const*, pTemplateName)                                                      \
      F(CQZGI18NDestructibleString const*, pPassword)                                              \
      F(std::int64_t, lExpiryDate)                                                                 \
      F(VqsvcUserPersonalDetailsInfoNG, PersonalDetails) /* held in place */                       \
      F(CQZGI18NDestructibleString const*, pTemplateSecret))                                       \
    R(VqsvcGetUserDetailsByIdentifierInfoNG,                                                       \
      F(std::int32_t, iIdentifierType)                                                             \
      F(char const*, pszIdentifier) /* sent in Base64 */                                           \
      F(UITSOutput*, pOutput)) /* may be null */                                                   \
    R(VqsvcGetUserNameToImpersonateInfoNG,                                                         \
      F(CQZGI18NString const*, pUserName)                                                          \
      F(CQZGI18NString const*, pDomainName)                                                        \
      F(UITSOutput*, pOutput)) /* may be null */                                                   \
    R(VqsvcUserAddUpdateInfoNG,                                                                    \
      F(std::int64_t, lAction) /* 3002 and 3036 add a user, any other value changes one */         \
      F(CQZGI18NDestructibleString const*, pPassword)                                              \
      F(VqsvcUserAddUpdateDetails*, pDetails) /* required */                                       \
      F(CQZGI18NString const*, pLocation)                                                          \
      F(std::int64_t, lFieldsToUpdate) /* sent only with a change */                               \
      F(UITSOutput*, pOutput)) /* may be null */
// clang-format on
VQSVC_INPUT_RECORDS(USER_INPUTS)
using VqsvcUserDeleteInfoNG = VqsvcUserNameInfoNG;
using VqsvcUserClearHistoryInfoNG = VqsvcUserNameInfoNG;
using VqsvcGroupAddMemberInfoNG = VqsvcGroupMemberInfoNG;
using VqsvcGroupDelMemberInfoNG = VqsvcGroupMemberInfoNG;

// The service id of the template add, one no other service uses.
inline constexpr long VQSVC_ADD_USER_BY_TEMPLATE_ID = 275;

// A user's details (17, then one 4 per group); an answer is required.
int VQSVCUserDetails(VQSVCInfoSTC* info, VqsvcUserDetailsInfoNG* input);
int VQSVCUserSetPass(VQSVCInfoSTC* info, VqsvcUserSetPassInfoNG* input);
// Per Safe a 7, below it per file a 69 and its 70; records out of that
// nesting fail the call with the nesting's text.
int VQSVCUserSafesList(VQSVCInfoSTC* info, VqsvcUserSafesListInfoNG* input);
// One 71 per user, with its 91s and -1s behind it (nesting checked).
int VQSVCFindUser(VQSVCInfoSTC* info, VqsvcFindUserInfoNG* input);
// "LockServ" for the user logged on over the call's connection (its
// UserID); the input is not read (no record beyond the size). No answer.
int VQSVCUserLock(VQSVCInfoSTC* info, void* input);
// "UnlockServ" for the connection's user, then the unlock exchange with the
// input's logon description (UnlockCommFunction): the new session key is in
// the connection afterwards. Traces "Unlocking User %s returned with code
// %ld". A null logon description is refused before anything is sent (-1).
int VQSVCUserUnlock(VQSVCInfoSTC* info, VqsvcUserUnlockInfoNG* input);

// Items of type 3 counted.
int VQSVCUsersList(VQSVCInfoSTC* info, VqsvcUsersListInfoNG* input);
int VQSVCUserDelete(VQSVCInfoSTC* info, VqsvcUserDeleteInfoNG* input);
int VQSVCUserClearHistory(VQSVCInfoSTC* info, VqsvcUserClearHistoryInfoNG* input);
// 9 and 41 records; an answer is required.
int VQSVCUserLog(VQSVCInfoSTC* info, VqsvcUserLogInfoNG* input);
// The group's 6, then one 5 per member (the members counted).
int VQSVCGroupAddUpdate(VQSVCInfoSTC* info, VqsvcGroupAddUpdateInfoNG* input);
int VQSVCGroupDetails(VQSVCInfoSTC* info, VqsvcGroupDetailsInfoNG* input);
int VQSVCGroupAddMember(VQSVCInfoSTC* info, VqsvcGroupAddMemberInfoNG* input);
int VQSVCGroupDelMember(VQSVCInfoSTC* info, VqsvcGroupDelMemberInfoNG* input);
int VQSVCGroupDelete(VQSVCInfoSTC* info, VqsvcGroupDeleteInfoNG* input);
int VQSVCGroupRename(VQSVCInfoSTC* info, VqsvcGroupRenameInfoNG* input);
// The ticket (type 44); an answer is required; counted as (length - 16) / 16.
int VQSVCUserGetImpersonationTicket(VQSVCInfoSTC* info,
                                    VqsvcUserGetImpersonationTicketInfoNG* input);
int VQSVCUserRename(VQSVCInfoSTC* info, VqsvcUserRenameInfoNG* input);
int VQSVCAddUserByTemplate(VQSVCInfoSTC* info, VqsvcAddUserByTemplateInfoNG* input);
// "OWBCM081E Error encoding User distinguish name." (-1, nothing sent) when
// the identifier cannot be encoded.
int VQSVCGetUserDetailsByIdentifier(VQSVCInfoSTC* info,
                                    VqsvcGetUserDetailsByIdentifierInfoNG* input);
// The name (type 92), count 1.
int VQSVCGetUserNameToImpersonate(VQSVCInfoSTC* info, VqsvcGetUserNameToImpersonateInfoNG* input);
// "AddUser" (service id 3 for 3002, 5 for 3036) or "UpdUser" (5). Expiry
// dates to Vaults before 4.50 move by their own offset from UTC. A missing
// details record is refused before anything is sent (-1).
int VQSVCUserAddUpdate(VQSVCInfoSTC* info, VqsvcUserAddUpdateInfoNG* input);
