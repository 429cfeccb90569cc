// Every row of the service tables against the keywords the Vault expects of
// its service, in their order, written out by hand from the protocol: a
// keyword under the wrong id, a missing or an extra one, or two swapped, and
// the row's service id. Every row has its expected line and every line its
// row, so a new service comes with its keywords.
#include "MultiPlatClient/VQSVCDirectory.h"
#include "MultiPlatClient/VQSVCTables.h"
#include "MultiPlatClient/VQSVCUsers.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Expected {
    char const* service;
    long id;
    std::vector<int> keywords;
};

#define K(name) VQSVCKEYWORD_ID_##name

// clang-format off
const std::vector<int> kSafeProperties = {
    K(SAFENAME), K(DESCRIPTION), K(DELAY), K(RETPD), K(KEYTYPE), K(KEYFILENAME), K(FLAGS),
    K(DAILYVERSIONS), K(MONTHLYVERSIONS), K(YEARLYVERSIONS), K(SIZE), K(FROMHOUR), K(TOHOUR),
    K(SECLEVEL), K(FLAGSMASK), K(VIRUSFREE), K(COMPRESSFILES), K(EMAILKEYS),
    K(FORCEFILECATEGORIES), K(READONLYDEFAULT), K(OBJECTSRETPD), K(SAFESHAREOPTIONS),
    K(CONFIRMSUPERVISORSCOUNT), K(DEPARTMENT), K(DIRECTACCESSTYPE), K(REQUESTRETPERIOD),
    K(REQUIRE_REASON_ON_GETFILE), K(REQUIRE_CONTENT_VALIDATION), K(LOCK_PASSWORD_OBJECTS),
    K(SAFEOPTIONS), K(EXTENDEDOPTIONS), K(EXTENDEDOPTIONSMASK), K(SAFE_MAX_FILE_SIZE_LIMITATION),
    K(SAFE_FILE_TYPES_LIMITATION), K(CONFIRMEDVERSIONSRETENTIONCOUNT)};
const std::vector<int> kSafeOwner = {K(SAFENAME), K(USERNAME), K(AUTHSMASK), K(EXPDT),
    K(READONLYDEFAULT), K(ACTIVE_FROM)};

const Expected kSafes[] = {
    {"SafesList", 15, {K(DEPARTMENT), K(INCLUDESUBLOCATION)}},
    {"AddSafe", 6, kSafeProperties},
    {"UpdSafe", 8, kSafeProperties},
    {"AddDir", 25, {K(SAFENAME), K(FOLDERNAME)}},
    {"DelDir", 26, {K(SAFENAME), K(FOLDERNAME)}},
    {"OneSafeListServ", 72, {K(SAFENAME), K(LISTSAFES)}},
    {"ResetFileFlags", 42, {K(SAFENAME), K(FLAGS)}},
    {"OpenSafe", 10, {K(SAFENAME), K(REQUESTID), K(ALLOWDELAYEDSAFE), K(CONFIRMATION_HANDLING),
                      K(CHECKSAFECLEARHIST), K(OPERATION_REASON), K(REQUESTACCESSTYPE),
                      K(REQUESTPERIODFROM), K(REQUESTPERIODTO)}},
    {"DelSafeHistory", 27, {K(SAFENAME)}},
    {"CloseSafe", 11, {K(SAFENAME)}},
    {"DelSafe", 7, {K(SAFENAME)}},
    {"UnuseServ", 66, {K(SAFENAME)}},
    {"SafeDetails", 30, {K(SAFENAME)}},
    {"UpdUserSafeOptsServ", 68, {K(SAFENAME), K(FLAGSMASK), K(READONLYDEFAULT)}},
    {"SafeLog", 34, {K(SAFENAME), K(LOGDAYS), K(LOGALERT)}},
    {"OwnersList", 16, {K(SAFEPATTERN), K(USERPATTERN), K(INCLUDEGROUPMEMBERS)}},
    {"AddOwner", 12, kSafeOwner},
    {"UpdOwner", 14, kSafeOwner},
    {"DelOwner", 13, {K(SAFENAME), K(USERNAME)}},
    {"CompressSafeServ", 85, {K(SAFENAME)}},
    {"ReqList", 48, {K(SAFEPATTERN), K(OBJECTSPATTERN), K(REQUESTMYORINCOMING), K(REQUESTORNAME),
                     K(REQUESTSTATEMASK), K(SHOW_ONLY_REQUESTS_USER_SHOULD_HANDLE),
                     K(SHOW_INVALID_REQUESTS), K(REQUESTID), K(REQ_OBJECT_TYPE)}},
    {"AddNoteServ", 103, {K(SAFENAME), K(NOTETEXT)}},
    {"GetNotesServ", 104, {K(SAFENAME), K(FROMDATE)}},
};
const Expected kSafeAdmin[] = {
    {"SafeFileCategoriesListServ", 115, {K(SAFENAME), K(FILECATEGORYPATTERN)}},
    {"AddSafeFileCategoryServ", 116, {K(SAFENAME), K(FILECATEGORYNAME), K(FILECATEGORYTYPE), K(FILECATEGORYREQUIRED), K(FILECATEGORYVALIDVALUES), K(FILECATEGORYDEFAULTVALUE), K(SAFEISOPEN)}},
    {"UpdateSafeFileCategoryServ", 117, {K(SAFENAME), K(FILECATEGORYID), K(FILECATEGORYNAME), K(FILECATEGORYREQUIRED), K(FILECATEGORYVALIDVALUES), K(FILECATEGORYDEFAULTVALUE), K(SAFEISOPEN)}},
    {"DeleteSafeFileCategoryServ", 118, {K(SAFENAME), K(FILECATEGORYID)}},
    {"EnableVaultFileCategoriesServ", 115, {K(ENABLEVAULTFILECATEGORIES)}},
    {"SafeFileCategoriesStatusServ", 123, {K(SAFENAME)}},
    {"TakeQuotaOwnershipServ", 47, {K(SAFENAME), K(USERNAME)}},
    {"AddSafeShareServ", 137, {K(SAFENAME), K(USERNAME)}},
    {"DelSafeShareServ", 138, {K(SAFENAME), K(USERNAME)}},
    {"SyncSafeServ", 141, {K(SAFENAME), K(TARGET_SAFENAME)}},
    {"BackupFilesListServ", 169, {K(SAFENAME), K(FROMDATE)}},
    {"BackupGetFileServ", 170, {K(OBJECTTYPE), K(SAFENAME), K(FOLDERNAME), K(FILENAME), K(BACKUPPOOLNAME), K(KEEP_DUMP_FILE), K(NUMRECORDSPERSEND)}},
    {"RestorePutFileServ", 171, {K(SAFENAME), K(FOLDERNAME), K(FILENAME), K(OBJECTTYPE), K(NUMRECORDSPERSEND)}},
    {"RenameSafeServ", 190, {K(SAFENAME), K(NEW_SAFENAME)}},
    {"ConfirmationStatusListServ", 216, {K(SAFENAME), K(REQUESTID), K(CONFIRMATIONS_LIST_FILTER)}},
    {"DelReq", 49, {K(SAFENAME), K(REQUESTID)}},
    {"HideReqServ", 219, {K(SAFENAME), K(REQUESTID)}},
    {"ConfirmReq", 50, {K(SAFENAME), K(REQUESTID), K(REQUESTCONFIRM), K(OPERATION_REASON)}},
    {"SafeEventAddServ", 220, {K(SAFENAME), K(SOURCEID), K(EVENTTYPEID), K(EVENTDATA), K(EVENT_VERSION), K(EVENT_OPTIONS)}},
    {"SafesEventsListServ", 221, {K(SAFESPATTERN), K(SOURCEID), K(FROMTIME), K(EVENTDATASUBSTRING), K(LAST_REQUIRED_EVENTS), K(EVENT_TYPE_ID), K(CASE_SENSITIVE), K(TOTIME), K(FILTER_BY_CLIENT_ID), K(EVENT_MIN_VERSION), K(EVENT_DATA_REGEXP), K(FILTER_NEWER_THAN_EVENT_ID), K(EVENT_OPTIONS), K(EVENTS_QUERY_OPTIONS)}},
    {"WriteAuditLogServ", 243, {K(SAFENAME), K(USERNAME), K(SAFE_LOG_MSG_CODE), K(SAFE_LOG_MSG_DATA), K(USER_LOG_MSG_CODE), K(USER_LOG_MSG_DATA), K(FILENAME), K(LOG_EXTERNAL_OPERATION_TIME), K(OPTIONS), K(SAFE_LOG_EXTERNALIDENTIFIER)}},
    {"RunBLServiceServ", 236, {K(SERVICESENDER), K(SERVICEMETHOD), K(SERVICEARGUMENTS)}},
};
const std::vector<int> kPersonal = {
    K(FIRSTNAME), K(MIDDLENAME), K(LASTNAME), K(JOBPHONE), K(HOMEPHONE), K(CELLPHONE),
    K(FAXNUMBER), K(PAGERNUMBER), K(EMAILADDRESS1), K(EMAILADDRESS2), K(EMAILADDRESS3),
    K(HOMEPAGE), K(JOBTITLE), K(ORGANIZATION), K(ORGDEPARTMENT), K(PROFESSION), K(HOMESTREET),
    K(HOMECITY), K(HOMESTATE), K(HOMECOUNTRY), K(HOMEZIP), K(JOBSTREET), K(JOBCITY),
    K(JOBSTATE), K(JOBCOUNTRY), K(JOBZIP), K(NOTES)};
// The keywords of a user's add or change, with or without its fields to
// change.
std::vector<int> UserAddUpdate(bool update) {
    std::vector<int> k = {K(USERNAME), K(PASSWORD), K(ADMINUSERS), K(ADMINSAFES),
                          K(ADMINSTATIONS), K(RETPD), K(KEYFILENAME), K(AUTHTYPE),
                          K(DEPARTMENT), K(FROMHOUR), K(TOHOUR), K(EXPDT),
                          K(PASSWORDEXPIRED), K(PASSWORDNEVEREXPIRES)};
    k.insert(k.end(), kPersonal.begin(), kPersonal.end());
    k.insert(k.end(), {K(DISTINGUISHEDNAME), K(CERTFINGERPRINT), K(USERTEMPLATE),
                       K(TEMPLATE_QUERY_ORDER), K(RULESADMIN), K(LDAPTEMPLATE),
                       K(FILECATEGORIESADMIN), K(MAXQUOTA), K(USERISAGENT), K(USERISDISABLED),
                       K(AUTHSMASK), K(BACKUPMETADATA), K(RESTOREALL), K(LOGAUDITOR),
                       K(USE_LDAP_BRANCHES_AS_LOCATIONS), K(TEMPLATE_APPLIES_TO_USERS),
                       K(TEMPLATE_APPLIES_TO_GROUPS), K(USER_TYPE_ID), K(NON_ALLOWED_CLIENTS)});
    if (update)
        k.push_back(K(USER_FIELDS_TO_UPDATE_FLAG));
    k.insert(k.end(), {K(USER_APPLICATION_METADATA), K(ADD_USER_OPTIONS)});
    return k;
}
std::vector<int> AddUserByTemplate() {
    std::vector<int> k = {K(USERNAME), K(TEMPLATE_NAME), K(PASSWORD), K(EXPDT)};
    k.insert(k.end(), kPersonal.begin(), kPersonal.end());
    k.push_back(K(ADD_USER_BY_TEMPLATE_SECRET));
    return k;
}
const std::vector<int> kGroupAddUpdate = {K(GROUPNAME), K(DEPARTMENT), K(DESCRIPTION),
                                          K(EXTERNAL_GROUP_NAME), K(GROUPOPTIONS)};
const std::vector<int> kUsersList = {K(USERPATTERN), K(DEPARTMENT), K(INCLUDESUBLOCATION),
                                     K(EXCLUDEUSERSMASK)};

const Expected kUsers[] = {
    {"UsersList", 31, kUsersList},
    {"KnownUsersListServ", 82, kUsersList},
    {"AddUser", 3, UserAddUpdate(false)},
    {"AddUser", 5, UserAddUpdate(false)},
    {"UpdUser", 5, UserAddUpdate(true)},
    {"DelUser", 4, {K(USERNAME)}},
    {"UserLog", 33, {K(USERNAME), K(LOGDAYS), K(LOGALERT)}},
    {"UserDetails", 32, {K(USERNAME)}},
    {"LockServ", 64, {K(USERID)}},
    {"UnlockServ", 65, {K(USERID)}},
    {"SetPass", 51, {K(PASSWORD), K(NEWPASSWORD), K(AUTHTYPE), K(OPTIONS), K(SELFRESETTOKEN), K(USERNAME), K(SECURITYQUESTIONSANSWERS)}},
    {"DelUserHistory", 28, {K(USERNAME)}},
    {"AddGroupServ", 96, kGroupAddUpdate},
    {"UpdGroupServ", 97, kGroupAddUpdate},
    {"AddGroupMemberServ", 99, {K(USERNAME), K(GROUPNAME)}},
    {"DelGroupMemberServ", 100, {K(USERNAME), K(GROUPNAME)}},
    {"DelGroupServ", 98, {K(GROUPNAME)}},
    {"UserSafesListServ", 102, {K(USERNAME), K(USER_SAFES_LIST_FLAGS), K(SAFEPATTERN), K(FILEPATTERN), K(USER_SAFES_LIST_REPORT_AUTH), K(RULE_RESOURCE_GROUPS_XML), K(VAULTFILECATEGORIESNAMESFILTER), K(VAULTFILECATEGORIESVALUESFILTER), K(VAULTFILECATEGORIESFILTERTYPE), K(SAFEOPTIONS)}},
    {"GroupDetailsServ", 101, {K(GROUPNAME)}},
    {"GetImpersonationTicketServ", 136, {}},
    {"RenameUserServ", 191, {K(USERNAME), K(NEW_USERNAME)}},
    {"RenameGroupServ", 192, {K(GROUPNAME), K(NEW_GROUPNAME)}},
    {"FindUserServ", 242, {K(FIND_USER_ENTRIES_PATTERN), K(LDAP_ENTRIES_PATTERN), K(LDAP_DIRECTORY_NAME), K(REQUESTED_LOCATION), K(REQUESTED_LDAP_USER_CONTEXT), K(REQUESTED_LDAP_GROUP_CONTEXT), K(SERVICE_BEHAVIOUR_OPTIONS), K(FIND_USER_PATTERN_MATCH_OPTION), K(FILTER_BEHAVIOUR_OPTIONS), K(MATCH_LOGICAL_FIELDS), K(USER_OPTIONS_FILTER), K(USERIDS_LIST), K(USER_TYPES_REGEXP), K(USER_APPLICATION_METADATA_REGEXP), K(FIND_USER_LIMIT_RESULTS_NUMBER)}},
    {"AddUserByTemplate", VQSVC_ADD_USER_BY_TEMPLATE_ID, AddUserByTemplate()},
    {"GetUserDetailsByIdentifierServ", 237, {K(ALTERNATE_USER_IDENTIFIER_TYPE), K(ALTERNATE_USER_IDENTIFIER)}},
    {"GetUserNameToImpersonateServ", 261, {K(USERNAME), K(DOMAINNAME)}},
};
const Expected kDirectory[] = {
    {"AddObjectLDAPBranchServ", 226, {K(USERNAME), K(OBJECT_LDAP_DIR_NAME), K(OBJECT_LDAP_BRANCH_NAME), K(OBJECT_LDAP_QUERY), K(OBJECT_LDAP_GROUP_MATCH)}},
    {"UpdObjectLDAPBranchServ", 227, {K(USERNAME), K(OBJECT_LDAP_DIR_NAME), K(OBJECT_LDAP_BRANCH_NAME), K(OBJECT_LDAP_QUERY), K(OBJECT_LDAP_BRANCH_ID), K(OBJECT_LDAP_GROUP_MATCH)}},
    {"DelObjectLDAPBranchServ", 228, {K(USERNAME), K(OBJECT_LDAP_BRANCH_ID)}},
    {"ObjectLDAPBranchesListServ", 229, {K(USERNAME)}},
    {"ExternalObjectOperationServ", 232, {K(USERNAME), K(EXTERNAL_OBJECT_TYPE), K(EXTERNAL_OBJECT_OPERATION_MODE), K(OBJECT_LDAP_DIR_NAME), K(LDAP_FULL_DN)}},
    {"GetLDAPConfigurationDataServ", 233, {K(DIRECTORY_USAGE_FILTER)}},
    {"AddUpdateProvisionedUserServ", 262, {K(USERNAME), K(SAFENAME), K(FILENUMBER), K(PROVISIONUNIXID), K(PROVISIONSTATE), K(PROVISIONOPTIONS), K(PROVISIONADDITIONALDATA), K(ASSIGNED_GROUPS_LIST)}},
    {"ProvisionedUserTaskOperationServ", 263, {K(USERID), K(SAFEID), K(FILENUMBER), K(TASKTYPE)}},
    {"GetProvisionedUserTasksServ", 265, {K(TASKTYPE), K(RUNRECALC), K(RETENTIONTHRESHOLDMINUTES)}},
    {"SetUserProvisioningConfigurationServ", 266, {K(CONFIGDATATYPE), K(CONFIGPARAMETER), K(NUMERICVALUE), K(LITERALVALUE)}},
    {"CreateReteriveUnixUserDetailsServ", VQSVC_UNIX_USER_DETAILS_ID, {K(USERNAME), K(UID)}},
    {"GetUserProvisioningConfigurationServ", 269, {K(CONFIGPARAMETER)}},
    {"GetProvisionedUserGroupsServ", 270, {K(USERNAME), K(SAFENAME), K(FILENUMBER)}},
    {"GetUserSSHPublicKeysServ", 272, {K(USERNAME), K(SSHKEYSMANAGEMENTTYPE)}},
    {"AddUserSSHPublicKeyServ", VQSVC_ADD_SSH_PUBLIC_KEY_ID, {K(USERNAME), K(SSHPUBLICKEY)}},
    {"DeleteUserSSHPublicKeyServ", 277, {K(USERNAME), K(SSHPUBLICKEYFINGERPRINT)}},
    {"StartTunnelServ", 268, {}},
    {"DecryptTicketsServ", 274, {K(TICKETSCOUNT), K(REQUESTEDFIELDSLIST)}},
};
const Expected kControl[] = {
    {"WaitForSafeUpdate", 24, {}},
    {"SetMode", 167, {K(BATCHMODE)}},
    {"ResetMonitoringTime", 61, {}},
    {"StatSum", 19, {K(LOGDAYS), K(LOGALERT)}},
    {"ActiveUsers", 17, {K(LOGDAYS), K(LOGALERT)}},
    {"ExternalRulesListServ", 113, {K(RULELISTMODE)}},
    {"GetVirusSafeFSuffixesServ", 206, {}},
    {"IAmAliveServ", 215, {}},
    {"GetServerCertificateServ", 217, {K(VERSION)}},
    {"MetaDataOperationServ", 258, {K(USERID), K(METADATA_OPERATION_CODE), K(USER_APPLICATION_METADATA)}},
    {"ControlVaultConfiguration", 255, {K(CVC_CONFIGURATION_STREAM), K(CVC_OPTIONS)}},
    {"BundleStart", 256, {K(BUNDLE_START_OPTIONS)}},
    {"RegisterSlaveServ", 273, {K(SLAVE_IP), K(SLAVE_SERVER_ID)}},
};
const std::vector<int> kFullImpersonate = {
    K(VERSION), K(AUTHTYPE), K(CHANGEPASSWORD), K(DISTINGUISHEDNAME), K(DISCONNECT_USER),
    K(CLIENT_ID), K(CLIENT_IP), K(OPTIONS), K(USER_SESSION_ID), K(DOMAINNAME), K(USERNAME)};

const Expected kLocations[] = {
    {"AreasList", 59, {}},
    {"AddArea", 56, {K(AREADESCRIPTION), K(SECLEVEL), K(AREAOPTIONS)}},
    {"UpdArea", 57, {K(AREADESCRIPTION), K(SECLEVEL), K(AREAOPTIONS)}},
    {"DelArea", 58, {K(AREADESCRIPTION)}},
    {"RenameAreaServ", 105, {K(SOURCE), K(DESTINATION)}},
    {"MoveAreaServ", 106, {K(SOURCE), K(DESTINATION)}},
    {"AddressesList", 55, {K(AREADESCRIPTION)}},
    {"AddAddress", 52, {K(AREADESCRIPTION), K(FROMADDRESS), K(MASKSIZE), K(TOADDRESS)}},
    {"DelAddress", 54, {K(AREADESCRIPTION), K(ADDRESS)}},
    {"StationsList", 41, {K(TRUSTERNAME)}},
    {"AddStation", 36, {K(TRUSTERNAME), K(AREADESCRIPTION), K(MAXVIOL), K(FROMHOUR), K(TOHOUR), K(AUTHTYPE), K(EXPDT)}},
    {"UpdStation", 37, {K(TRUSTERNAME), K(AREADESCRIPTION), K(MAXVIOL), K(FROMHOUR), K(TOHOUR), K(AUTHTYPE), K(EXPDT)}},
    {"ActStation", 39, {K(TRUSTERNAME), K(STATIONDESCRIPTION)}},
    {"DeActStation", 40, {K(TRUSTERNAME), K(STATIONDESCRIPTION)}},
    {"DelStation", 38, {K(TRUSTERNAME), K(STATIONDESCRIPTION)}},
    {"DepList", 47, {K(LOCATIONPATTERN)}},
    {"AddLocationServ", 47, {K(DEPARTMENT), K(MAXQUOTA)}},
    {"UpdLocationServ", 47, {K(DEPARTMENT), K(MAXQUOTA)}},
    {"DelLocationServ", 47, {K(DEPARTMENT)}},
    {"RenameLocationServ", 193, {K(DEPARTMENT), K(NEW_DEPARTMENT)}},
    {"KnownAgentsListServ", 182, {}},
    {"FWNetworkAreaUpdateServ", 204, {}},
};
const Expected kLocks[] = {
    {"FindLockedFilesThroughGWServ", 196, {K(SAFENAME)}},
    {"UnLockFileThroughGWServ", 197, {K(SAFENAME), K(FILENAME), K(EXPLICIT), K(LOCKTYPE), K(SMBLOCKOPTIONS), K(SMBLOCKBEHALFONGW)}},
    {"ByteLevelLockServ", 207, {K(SAFENAME), K(FILENAME), K(USERNAME), K(LOCKBEGINOFFSET), K(LOCKENDOFFSET)}},
    {"ByteLevelUnLockServ", 208, {K(SAFENAME), K(FILENAME), K(LOCKBEGINOFFSET), K(LOCKENDOFFSET)}},
    {"ReleaseGwLocksServ", 209, {K(SAFENAME), K(LOCKTYPE)}},
    {"PutFile", 21, {K(SAFENAME), K(FILENAME), K(CHECKVIRUS), K(RESUMETYPE), K(OBJECTTYPE), K(CREATIONDATE), K(OLDVERSIONOVERRIDE), K(KEEPLOCKED), K(STORE_CHECK_LOCK), K(RESUME_FROM_RECORD), K(NUMRECORDSPERSEND), K(CREATEEMPTYFILE), K(OPENFILE), K(CIFSFILEATTRIBUTES), K(SMBLOCK), K(SMBLOCKOPTIONS), K(SMBLOCKBEHALFONGW), K(DIRECTACCESSSTORE)}},
    {"GetFile", 20, {K(SAFENAME), K(FILENAME), K(FILETABLE), K(FORCEFETCH), K(LOCALFOLDER), K(LOCALFILE), K(SIZE), K(LOCKONFETCH), K(CHECKVIRUS), K(STAGINGAREA), K(SAFEKEYHASH), K(MODIFYOBJECT), K(OBJECTTYPE), K(REQUESTID), K(GETFILENOFETCH), K(RESUME_FROM_RECORD), K(NUMRECORDSPERSEND), K(GETOFFSETTABLE), K(CONFIRMATION_HANDLING), K(OPERATION_REASON), K(REQUESTACCESSTYPE), K(REQUESTPERIODFROM), K(REQUESTPERIODTO)}},
    {"ValidateObjectContentServ", 236, {K(SAFENAME), K(FILENAME), K(VALIDATE_ACTION), K(OPERATION_REASON), K(FILETABLE), K(FINGERPRINTTOOVERRIDE)}},
};
const Expected kFiles[] = {
    {"DelFile", 22, {K(SAFENAME), K(FILENAME), K(FORCEIFILOCK)}},
    {"ResetFileFlags", 42, {K(SAFENAME), K(FILENAME), K(FILETABLE)}},
    {"UndeleteFileServ", 69, {K(SAFENAME), K(FILENAME)}},
    {"UnLockFileServ", 75, {K(SAFENAME), K(FILENAME), K(EXPLICIT), K(LOCKTYPE), K(SMBLOCKOPTIONS), K(SMBLOCKBEHALFONGW)}},
    {"LockFileServ", 139, {K(SAFENAME), K(FILENAME), K(USERNAME), K(LOCKTYPE), K(SMBLOCKOPTIONS), K(SMBLOCKBEHALFONGW)}},
    {"SetFileDraftServ", 1075, {K(SAFENAME), K(FILENAME), K(DRAFTSTATUS)}},
    {"MoveFileInSafeServ", 67, {K(SAFENAME), K(SOURCE), K(DESTINATION), K(FORCEIFILOCK)}},
    {"FilesList", 23, {K(SAFENAME), K(FILENAME), K(HISTORY), K(PREFERED), K(SUBFOLDERS), K(FILETABLE), K(SHOWDELETEDFOLDERS), K(SHOWDELETEDFILES)}},
};
const Expected kSearch[] = {
    {"FindFilesServ", 71, {K(SAFENAME), K(FILENAME), K(RECURSIVE), K(DELETED), K(RETRIEVED), K(CHANGED), K(NEW), K(LOCKED), K(OTHER), K(SIZE), K(SIZETYPE), K(LIMITTYPE), K(FROMLIMIT), K(TOLIMIT), K(LIMITACTION), K(OBJECTTYPE), K(FINDONLYINOPENSAFES), K(ORBETWEENFINDCATEGORIES), K(FINDCATEGORIESIDS), K(FINDCATEGORIESVALUES), K(FIND_OUTPUT_OPTIONS), K(SEARCH_IN_ALL_ACTION), K(SEARCH_IN_ALL_VALUES), K(SEARCH_IN_ALL_CATEGORY_LIST), K(CATEGORY_NAMES_TO_SUM), K(FIND_DELETED_OBJECTS_OPTION), K(FIND_TOP_VERSION), K(FIND_FILE_OPTION_TO_FILTER), K(FIND_FILE_OPTION_VALUE), K(FIND_FILE_OPTION_CONDITION), K(FIND_FILE_PATTERN_LANG_OPTIONS), K(XML_FILTER), K(FIND_FILE_SAFE_OPTIONS), K(FIND_FILE_MAX_FILES_NUMBER), K(FIND_FILES_OBJECT_VERSION_ID), K(FIND_FILE_SERVICE_BEHAVIOUR_OPTIONS), K(FIND_FILE_MAX_FILES_BEFORE_IDENTIFIER), K(FIND_FILE_FILES_IDENTIFIER), K(FIND_FILES_XML_SORT_REQUEST), K(FIND_FILES_FILTER_BY_AUDIT_PATTERN), K(FIND_FILES_LOCKED_BY_USER), K(FIND_FILES_FOLDER_IDENTIFIER)}},
    {"FileLog", 35, {K(SAFENAME), K(FILENAME), K(LOGDAYS), K(LOGALERT)}},
    {"FilesList", 23, {K(SAFENAME), K(FILENAME), K(HISTORY), K(PREFERED), K(SUBFOLDERS), K(FILETABLE), K(SHOWDELETEDFOLDERS), K(SHOWDELETEDFILES)}},
    {"MoveFolderInSafeServ", 77, {K(SAFENAME), K(SOURCE), K(DESTINATION), K(FORCEIFREQUESTORLOCK)}},
    {"AddPreferredDirServ", 73, {K(SAFENAME), K(FOLDERNAME)}},
    {"DelPreferredDirServ", 74, {K(SAFENAME), K(FOLDERNAME)}},
    {"AddFileCategoryServ", 120, {K(SAFENAME), K(FILENAME), K(FILECATEGORYID), K(FILECATEGORYVALUE), K(UPDATE_FILE_CATEGORIES_OPTIONS)}},
    {"UpdateFileCategoryServ", 121, {K(SAFENAME), K(FILENAME), K(FILECATEGORYID), K(FILECATEGORYVALUE), K(UPDATE_FILE_CATEGORIES_OPTIONS)}},
    {"DeleteFileCategoryServ", 122, {K(SAFENAME), K(FILENAME), K(FILECATEGORYID), K(UPDATE_FILE_CATEGORIES_OPTIONS)}},
    {"FileCategoriesListServ", 124, {K(SAFENAME), K(FILENAME), K(FILECATEGORYPATTERN)}},
    {"GetStagingAreaDetailsServ", 126, {}},
    {"GetTransferFileDetailsServ", 173, {K(SAFENAME), K(FILENAME)}},
    {"SetCIFSFileAttributesServ", 181, {K(SAFENAME), K(FILENAME), K(CIFSFILEATTRIBUTES)}},
    {"CheckPasswordHistoryMatchServ", 236, {K(SAFENAME), K(FILENAME), K(PASSWORD), K(VERSIONSTOCHECK)}},
    {"FindRecordingsServ", 264, {K(SEARCH_IN_ALL_CATEGORY_LIST), K(SEARCH_IN_ALL_VALUES), K(FROMLIMIT), K(TOLIMIT), K(FIND_FILES_XML_SORT_REQUEST), K(FIND_FILE_MAX_FILES_NUMBER)}},
    {"GetAccountMetadataServ", 278, {K(SAFENAME), K(FILENAME), K(ACCOUNTMETADATATYPENAME)}},
    {"UpdateAccountMetadataServ", 279, {K(SAFENAME), K(FILENAME), K(ACCOUNTMETADATATYPENAME), K(ADDLIST), K(DELETELIST)}},
    {"UpdateSessionRiskScoreServ", 280, {K(SESSIONUUID), K(RISKSCORE), K(INCIDENTDETAILS)}},
};
const Expected kTransport[] = {
    {"OlacObjectRuleAddServ", 238, {K(USERNAME), K(SAFENAME), K(FILENAME), K(RULE_EFFECT), K(RULE_ATTRIBUTES_XMLSTREAM), K(RULE_OPTIONS), K(RULE_EXTERNAL_OBJECT_ID), K(RULE_EXTERNAL_OBJECTDATA), K(RULE_ID)}},
    {"OlacObjectRuleDeleteServ", 239, {K(USERNAME), K(SAFENAME), K(FILENAME), K(RULE_ID), K(RULE_OPTIONS), K(RULE_EXTERNAL_OBJECT_ID), K(RULE_EXTERNAL_OBJECTDATA)}},
    {"OlacGetObjectRulesServ", 240, {K(SAFENAME), K(FILENAME), K(RULE_OPTIONS), K(RULE_EXTERNAL_OBJECT_ID), K(RULE_EXTERNAL_OBJECTDATA)}},
    {"WaitForNotification", 249, {K(NOTIFICATION_STAMP)}},
    {"PublishNotification", 251, {K(PROCESS_TYPE), K(PROCESS_PHASE), K(VAULT_ENTITY_TYPE), K(SAFENAME), K(FILENAME), K(VAULT_ENTITY_NAME), K(NOTIFICATION_DATA), K(NOTIFICATION_OPTIONS), K(WAIT_FOR_SENDS_TIMEOUT), K(WAIT_FOR_APPROVALS_TIMEOUT)}},
    {"RegisterMeForNotification", 252, {K(PROCESS_TYPE), K(VAULT_ENTITY_TYPE), K(SAFENAME), K(FILENAME), K(VAULT_ENTITY_NAME), K(REGISTRATION_VALID_DAYS)}},
    {"UnregisterMeForNotification", 253, {K(PROCESS_TYPE), K(VAULT_ENTITY_TYPE), K(SAFENAME), K(FILENAME), K(VAULT_ENTITY_NAME)}},
    {"PartImpersonateServ", 134, {K(USERNAME), K(IMPERSONATIONTICKET), K(ADDRESS)}},
    {"FullImpersonateVQAuthServ", 188, kFullImpersonate},
    {"FullImpersonateServ", 135, kFullImpersonate},
    {"CanUserLogonServ", 247, {K(USERNAME), K(CLIENT_ID), K(CLIENT_IP), K(AUTHTYPE), K(OPTIONS)}},
    {"GenerateFullBackupServ", 223, {K(BACKUPPOOLNAME), K(GENERATE_BACKUP_OPTIONS)}},
    {"FlushBinaryLogsServ", 224, {K(BACKUPPOOLNAME), K(GENERATE_BACKUP_OPTIONS), K(LAST_REPLICATION_TIME)}},
    {"LoadMetadataToBackupDBServ", 231, {K(BACKUPPOOLNAME)}},
    {"WasObjectReplicatedByRequiredDRsServ", 245, {K(REPLICATION_OBJECT_TYPE), K(SAFENAME), K(FILENAME)}},
};
// clang-format on

#undef K

std::string Names(std::vector<int> const& ids) {
    std::string text;
    for (int id : ids) {
        char name[VQSVC_KEYWORD_NAME_SIZE] = {};
        VQSVCGetKeyWordName(std::to_string(id).c_str(), name);
        text += (text.empty() ? "" : " ") + std::string(name[0] != '\0' ? name : "?");
    }
    return text;
}

std::vector<int> KeywordsOf(VQSVCRow const& row) {
    std::vector<int> ids;
    for (VQSVCStep const& step : row.steps)
        if (step.eKind != VQSVCKind::Output)
            ids.push_back(step.iKeyword);
    return ids;
}

struct Family {
    char const* name;
    std::span<VQSVCRow const> (*rows)();
    std::span<Expected const> expected;
};

const Family kFamilies[] = {
    {"Safes", &VQSVCSafeRows, kSafes},        {"SafeAdmin", &VQSVCSafeAdminRows, kSafeAdmin},
    {"Users", &VQSVCUserRows, kUsers},        {"Directory", &VQSVCDirectoryRows, kDirectory},
    {"Control", &VQSVCControlRows, kControl}, {"Locations", &VQSVCLocationRows, kLocations},
    {"Locks", &VQSVCLockRows, kLocks},        {"Files", &VQSVCFileRows, kFiles},
    {"Search", &VQSVCSearchRows, kSearch},    {"Transport", &VQSVCTransportRows, kTransport},
};

TEST(ServiceKeywords, EveryRowWritesTheKeywordsOfItsServiceInOrder) {
    for (Family const& family : kFamilies) {
        std::set<std::pair<std::string, long>> matched;
        for (VQSVCRow const& row : family.rows()) {
            Expected const* expected = nullptr;
            for (Expected const& e : family.expected)
                if (row.szService == std::string(e.service) && row.lServiceId == e.id)
                    expected = &e;
            if (expected == nullptr) {
                ADD_FAILURE() << family.name << ": no expected keywords for " << row.szService
                              << " (" << row.lServiceId << ")";
                continue;
            }
            matched.emplace(expected->service, expected->id);
            EXPECT_EQ(Names(KeywordsOf(row)), Names(expected->keywords))
                << family.name << ": " << row.szService << " (" << row.lServiceId << ")";
        }
        for (Expected const& e : family.expected)
            EXPECT_TRUE(matched.count({e.service, e.id}) == 1)
                << family.name << ": no row serves " << e.service << " (" << e.id << ")";
    }
}

}  // namespace
