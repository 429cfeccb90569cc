// The keyword table against the protocol's keyword list, written out here row
// by row (id, constant name, text) independently of VQSVCKeyWordsTable.h, and
// the id-to-text table, the lookups and the engine after start-up.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWordsEngine.h"

namespace {

struct SExpectedRow {
    int id;
    char const* name;
    char const* text;
};

// clang-format off
SExpectedRow const kProtocolKeywords[] = {
    {0, "SERVICENAME", "ServiceName"},
    {1, "SAFENAME", "SafeName"},
    {2, "REQUESTID", "RequestID"},
    {3, "LISTSAFES", "ListSafes"},
    {4, "DESCRIPTION", "Description"},
    {5, "DELAY", "Delay"},
    {6, "RETPD", "RetPD"},
    {7, "KEYTYPE", "KeyType"},
    {8, "KEYFILENAME", "KeyFileName"},
    {9, "FLAGS", "Flags"},
    {10, "MONTHLYVERSIONS", "MonthlyVersions"},
    {11, "DAILYVERSIONS", "DailyVersions"},
    {12, "YEARLYVERSIONS", "YearlyVersions"},
    {13, "FROMHOUR", "FromHour"},
    {14, "TOHOUR", "ToHour"},
    {15, "SECLEVEL", "SecLevel"},
    {16, "FLAGSMASK", "FlagsMask"},
    {17, "VIRUSFREE", "VirusFree"},
    {18, "COMPRESSFILES", "CompressFiles"},
    {19, "FOLDERNAME", "FolderName"},
    {20, "LOGDAYS", "LogDays"},
    {21, "LOGALERT", "LogAlert"},
    {22, "USERNAME", "UserName"},
    {23, "AUTHSMASK", "AuthsMask"},
    {24, "EXPDT", "Expdt"},
    {25, "STAGINGAREA", "StagingArea"},
    {26, "KEYNUMBER", "KeyNumber"},
    {27, "FILENAME", "FileName"},
    {28, "FILEHASH", "FileHash"},
    {29, "TIMESTAMP", "TimeStamp"},
    {30, "SIGNETURE", "Signeture"},
    {31, "NOTETEXT", "NoteText"},
    {32, "FROMDATE", "FromDate"},
    {33, "FILETABLE", "FileTable"},
    {34, "EXPLICIT", "Explicit"},
    {35, "SOURCE", "Source"},
    {36, "DESTINATION", "Destination"},
    {37, "FORCEFETCH", "ForceFetch"},
    {38, "LOCALFOLDER", "LocalFolder"},
    {39, "LOCALFILE", "LocalFile"},
    {40, "LOCKONFETCH", "LockOnFetch"},
    {41, "CHECKVIRUS", "CheckVirus"},
    {42, "SAFEKEYHASH", "SafeKeyHash"},
    {43, "MODIFYOBJECT", "ModifyObject"},
    {44, "OBJECTTYPE", "ObjectType"},
    {45, "HISTORY", "History"},
    {46, "PREFERED", "Prefered"},
    {47, "SUBFOLDERS", "SubFolders"},
    {48, "VERSIONS", "Versions"},
    {49, "LISTFOLDERS", "ListFolders"},
    {50, "LIMITTYPE", "LimitType"},
    {51, "FROMLIMIT", "FromLimit"},
    {52, "TOLIMIT", "ToLimit"},
    {53, "LIMITACTION", "LimitAction"},
    {54, "RECURSIVE", "Recursive"},
    {55, "DELETED", "Deleted"},
    {56, "CHANGED", "Changed"},
    {57, "RETRIEVED", "Retrieved"},
    {58, "NEW", "New"},
    {59, "LOCKED", "Locked"},
    {60, "OTHER", "Other"},
    {61, "SIZE", "Size"},
    {62, "SIZETYPE", "SizeType"},
    {63, "CREATEACTION", "CreateAction"},
    {64, "CHECKSTRICT", "CheckStrict"},
    {65, "PASSWORD", "Password"},
    {66, "ADMINUSERS", "AdminUsers"},
    {67, "ADMINSAFES", "AdminSafes"},
    {68, "ADMINSTATIONS", "AdminStations"},
    {69, "AUTHTYPE", "AuthType"},
    {70, "DEPARTMENT", "Department"},
    {71, "PASSWORDEXPIRED", "PasswordExpired"},
    {72, "PASSWORDNEVEREXPIRES", "PasswordNeverExpires"},
    {73, "FIRSTNAME", "FirstName"},
    {74, "MIDDLENAME", "MiddleName"},
    {75, "LASTNAME", "LastName"},
    {76, "JOBPHONE", "JobPhone"},
    {77, "HOMEPHONE", "HomePhone"},
    {78, "CELLPHONE", "CellPhone"},
    {79, "FAXNUMBER", "FaxNumber"},
    {80, "PAGERNUMBER", "PagerNumber"},
    {81, "EMAILADDRESS1", "EMAILAddress1"},
    {82, "EMAILADDRESS2", "EMAILAddress2"},
    {83, "EMAILADDRESS3", "EMAILAddress3"},
    {84, "HOMEPAGE", "HomePage"},
    {85, "JOBTITLE", "JobTitle"},
    {86, "ORGANIZATION", "Organization"},
    {87, "ORGDEPARTMENT", "OrgDepartment"},
    {88, "PROFESSION", "Profession"},
    {89, "HOMESTREET", "HomeStreet"},
    {90, "HOMECITY", "HomeCity"},
    {91, "HOMESTATE", "HomeState"},
    {92, "HOMECOUNTRY", "HomeCountry"},
    {93, "HOMEZIP", "HomeZip"},
    {94, "JOBSTREET", "JobStreet"},
    {95, "JOBCITY", "JobCity"},
    {96, "JOBSTATE", "JobState"},
    {97, "JOBCOUNTRY", "JobCountry"},
    {98, "JOBZIP", "JobZip"},
    {99, "NOTES", "Notes"},
    {100, "DISTINGUISHEDNAME", "DistinguishedName"},
    {101, "CERTFINGERPRINT", "CertFingerPrint"},
    {102, "USERID", "UserID"},
    {103, "NEWPASSWORD", "NewPassword"},
    {104, "USERDNHASH", "UserDNHash"},
    {105, "GROUPNAME", "GroupName"},
    {106, "AREADESCRIPTION", "AreaDescription"},
    {107, "FROMADDRESS", "FromAddress"},
    {108, "TOADDRESS", "ToAddress"},
    {109, "MASKSIZE", "MaskSize"},
    {110, "ADDRESS", "Address"},
    {111, "TRUSTERNAME", "TrusterName"},
    {112, "MAXVIOL", "MaxViol"},
    {113, "STATIONDESCRIPTION", "StationDescription"},
    {114, "REFRESH", "Refresh"},
    {115, "VERSION", "Version"},
    {116, "CHANGEPASSWORD", "ChangePassword"},
    {117, "SENDER", "Sender"},
    {118, "RECIPIENTS", "Recipients"},
    {119, "EMAILKEYS", "EMailKeys"},
    {120, "SUBJECT", "Subject"},
    {121, "USERPATTERN", "UserPattern"},
    {122, "SAFEPATTERN", "SafePattern"},
    {123, "ICLUDEUSERLOG", "IncludeUserLog"},
    {124, "FORMONITORING", "ForMonitoring"},
    {125, "ALLOWDELAYEDSAFE", "AllowDelayed"},
    {126, "ALLOWCONFIRMSAFE", "AllowConfirmation"},
    {127, "CHECKSAFECLEARHIST", "CheckSafeClearHistory"},
    {128, "FINDONLYINOPENSAFES", "FindOnlyInOpenSafes"},
    {129, "USERTEMPLATE", "TemplateUser"},
    {130, "NTDOMAIN", "NTDomain"},
    {131, "FULLBACKUP", "FullBackup"},
    {132, "BACKUPFROMDATE", "BackupFromDate"},
    {133, "ADDRULE", "AddRule"},
    {134, "RULELISTMODE", "RuleListMode"},
    {135, "RULESADMIN", "RulesAdmin"},
    {136, "LDAPTEMPLATE", "LDAPTemplate"},
    {137, "MASTERKEYFILENAME", "MasterKeyFileName"},
    {138, "CREATORNAME", "CreatorName"},
    {139, "CREATIONDATE", "CreationDate"},
    {140, "OLDVERSIONOVERRIDE", "OldVersionOverride"},
    {141, "READONLYDEFAULT", "ReadOnlyDefault"},
    {142, "FORCEFILECATEGORIES", "ForceFileCategories"},
    {143, "FILECATEGORYID", "FileCategoryId"},
    {144, "FILECATEGORYTYPE", "FileCategoryType"},
    {145, "FILECATEGORYREQUIRED", "FileCategoryRequired"},
    {146, "FILECATEGORYVALIDVALUES", "FileCategoryValidValues"},
    {147, "FILECATEGORYDEFAULTVALUE", "FileCategoryDefaultValue"},
    {148, "FILECATEGORYNAME", "FileCategoryName"},
    {149, "ENABLEVAULTFILECATEGORIES", "EnableVaultFileCategories"},
    {150, "FILECATEGORYVALUE", "FileCategoryValue"},
    {151, "FILECATEGORIESADMIN", "FileCategoriesAdmin"},
    {152, "RESUME_FROM_RECORD", "ResumeFromRecord"},
    {153, "OVERRIDE_STAGINGAREA", "OverrideStagingArea"},
    {154, "SAFEISOPEN", "SafeIsOpen"},
    {155, "FINDCATEGORIESIDS", "FindCategoriesIds"},
    {156, "FINDCATEGORIESVALUES", "FindCategoriesValues"},
    {157, "DRAFTSTATUS", "DraftStatus"},
    {158, "ORBETWEENFINDCATEGORIES", "OrBetweenFindCategories"},
    {159, "USEDQUOTACHANGE", "UsedQuotaChange"},
    {160, "MAXQUOTA", "MaxQuota"},
    {161, "OBJECTSRETPD", "ObjectsRetPD"},
    {162, "USERISAGENT", "UserIsAgent"},
    {163, "GETFILENOFETCH", "GetFileNoFetch"},
    {164, "KEEPLOCKED", "KeepLocked"},
    {165, "SAFESHAREOPTIONS", "SafeShareOptions"},
    {166, "IMPERSONATIONTICKET", "ImpersonationTicket"},
    {167, "STORE_CHECK_LOCK", "StoreCheckLock"},
    {168, "SIMULATEMODE", "SimulateMode"},
    {169, "DATABASENAME", "DatabaseName"},
    {170, "OPENOBJECTOPTIONS", "OpenObjectOptions"},
    {171, "DATABLOCKOFFSET", "DataBlockOffset"},
    {172, "DATABLOCKSIZE", "DataBlockSize"},
    {173, "CLOSEOBJECTOPTIONS", "CloseObjectOptions"},
    {174, "NUMRECORDSPERSEND", "RecordsPerSend"},
    {175, "ISGROUP", "IsGroup"},
    {176, "INCLUDESUBLOCATION", "IncludeSubLocations"},
    {177, "TODATE", "ToDate"},
    {178, "FORCEIFILOCK", "FORCEIFILOCK"},
    {179, "BATCHMODE", "BatchMode"},
    {180, "OPENFILETOKEN", "OpenFileToken"},
    {181, "RESUMETYPE", "ResumeType"},
    {182, "LOGMSGCODE", "LogMsgCode"},
    {183, "LOGMSGDATA", "LogMsgData"},
    {184, "CREATEEMPTYFILE", "CreateEmptyFile"},
    {185, "OPENFILE", "OpenFile"},
    {186, "INCLUDEGROUPMEMBERS", "IncludeGroupMembers"},
    {187, "USERISDISABLED", "UserIsDisabled"},
    {188, "USEDIRECTREAD", "UseDirectRead"},
    {189, "OWNEROPTIONSFILTER", "OwnerOptionsFilter"},
    {190, "ONLYAGENTSCANIMPREQUESTOR", "OnlyAgentsCanImpRequestor"},
    {191, "EXCLUDEUSERSMASK", "ExcludeUsersMask"},
    {192, "CONFIRMSUPERVISORSCOUNT", "ConfirmSupervisorsCount"},
    {193, "CIFSFILEATTRIBUTES", "CIFSFileAttributes"},
    {194, "TRANSFERFILENAME", "TransferFIleName"},
    {195, "SENDFILESUMMARY", "SendFileSummary"},
    {196, "LASTWRITE", "LastWrite"},
    {197, "GETOFFSETTABLE", "GetOffstTable"},
    {198, "CLEARANCESCOUNTERCHANGE", "ClearancesCounterChange"},
    {199, "REQUESTSCOUNTERCHANGE", "RequestsCounterChange"},
    {200, "SHOWDELETEDFOLDERS", "ShowDeletedFolders"},
    {201, "FORCEIFREQUESTORLOCK", "ForceIfRequestorLock"},
    {202, "FILENUMBER", "FileNumber"},
    {203, "EXTERNAL_GROUP_NAME", "ExternalGroupName"},
    {204, "ONLY_IF_NEWER", "OnlyIfNewer"},
    {205, "CONFIGFILEOPTIONS", "ConfigFileOptions"},
    {206, "LOCKBEGINOFFSET", "LockBeginOffest"},
    {207, "LOCKENDOFFSET", "LockEndOffest"},
    {208, "LOCKTYPE", "GwLockType"},
    {209, "DIRECTACCESSTYPE", "DirectAccessType"},
    {210, "DIRECTACCESSSTORE", "DirectAccessStore"},
    {211, "DIRECT_WRITE_BLOCK", "DirectWriteBlock"},
    {212, "DIRECT_WRITE", "DirectWrite"},
    {213, "SMBLOCKOPTIONS", "SmbLockOptions"},
    {214, "SMBLOCKBEHALFONGW", "SmbLockBehalfOnGw"},
    {215, "SMBLOCK", "SmbLock"},
    {216, "BYPASS_CONFIRMATION", "BypassConfirmation"},
    {217, "DISCONNECT_USER", "DisconnectUser"},
    {218, "CLIENT_ID", "ClientID"},
    {219, "CLIENT_IP", "ClientIP"},
    {220, "CONFIRMATION_HANDLING", "ConfirmationHandling"},
    {221, "OPERATION_REASON", "OperationReason"},
    {222, "SHOWDELETEDFILES", "ShowDeletedFiles"},
    {223, "LOCATIONPATTERN", "LocationPattern"},
    {224, "FILECATEGORYPATTERN", "FileCategoryPattern"},
    {225, "REQUESTRETPERIOD", "RequestRetPeriod"},
    {226, "REQUESTPERIODFROM", "RequestPeriodFrom"},
    {227, "REQUESTPERIODTO", "RequestPeriodTo"},
    {228, "REQUESTACCESSTYPE", "RequestAccessType"},
    {229, "OBJECTSPATTERN", "ObjectsPattern"},
    {230, "REQUESTMYORINCOMING", "RequestMyOrIncoming"},
    {231, "REQUESTSTATEMASK", "RequestStateMask"},
    {232, "SHOW_ONLY_REQUESTS_USER_SHOULD_HANDLE", "ShowOnlyRequestsUserShouldHandle"},
    {233, "REQUESTCONFIRM", "RequestConfirm"},
    {234, "REQUESTORNAME", "RequestorName"},
    {235, "SHOW_INVALID_REQUESTS", "ShowInvalidRequests"},
    {236, "SOURCEID", "SourceID"},
    {237, "EVENTTYPEID", "EventTypeID"},
    {238, "EVENTDATA", "EventData"},
    {239, "SAFESPATTERN", "SafesPattern"},
    {240, "FROMTIME", "FromTime"},
    {241, "EVENTDATASUBSTRING", "EventDataSubstring"},
    {242, "CONFIRMATIONS_LIST_FILTER", "ConfirmationsListFilter"},
    {243, "LAST_REQUIRED_EVENTS", "LastRequiredEvents"},
    {244, "EVENT_TYPE_ID", "EventTypeId"},
    {245, "CASE_SENSITIVE", "CaseSensitive"},
    {246, "FIND_OUTPUT_OPTIONS", "FindOutputOptions"},
    {247, "SEARCH_IN_ALL_ACTION", "SearchInAllAction"},
    {248, "SEARCH_IN_ALL_VALUES", "SearchInAllValues"},
    {249, "SEARCH_IN_ALL_CATEGORY_LIST", "SearchInAllCategoyList"},
    {250, "CATEGORY_NAMES_TO_SUM", "CategoyNamesToSum"},
    {251, "FIND_DELETED_OBJECTS_OPTION", "FindDeletedObjectsOption"},
    {252, "FIND_TOP_VERSION", "FindTopVersion"},
    {253, "REQ_OBJECT_TYPE", "ReqObjectType"},
    {254, "BACKUP_OBJECT_TYPE", "BackupObjectType"},
    {255, "BINARY_LOG_NUMBER", "BinaryLogNumber"},
    {256, "OBJECT_LDAP_DIR_NAME", "ObjectLDAPDirName"},
    {257, "OBJECT_LDAP_BRANCH_NAME", "ObjectLDAPBranchName"},
    {258, "OBJECT_LDAP_QUERY", "ObjectLDAPQuery"},
    {259, "OBJECT_LDAP_BRANCH_ID", "ObjectLDAPBranchId"},
    {260, "TEMPLATE_QUERY_ORDER", "TemplateQueryOrder"},
    {261, "LDAP_FULL_DN", "LDAPFullDN"},
    {262, "KEEP_DUMP_FILE", "KeepDumpFile"},
    {263, "DB_MAINTENANCE_TASK_ID", "DBMaintenanceTaskId"},
    {264, "BACKUPMETADATA", "BackupMetadata"},
    {265, "RESTOREALL", "RestoreAll"},
    {266, "LOGAUDITOR", "LogAuditor"},
    {267, "BACKUPPOOLNAME", "BackupPoolName"},
    {268, "REQUIRE_REASON_ON_GETFILE", "RequireReasonOnGetFile"},
    {269, "USE_LDAP_BRANCHES_AS_LOCATIONS", "UseLDAPBranchesAsLocations"},
    {270, "TEMPLATE_APPLIES_TO_USERS", "TemplateAppliesToUsers"},
    {271, "TEMPLATE_APPLIES_TO_GROUPS", "TemplateAppliesToGroups"},
    {272, "EXTERNAL_OBJECT_TYPE", "ExternalObjectType"},
    {273, "EXTERNAL_OBJECT_OPERATION_MODE", "ExternalObjectOperationMode"},
    {274, "DIRECTORY_USAGE_FILTER", "DirectoryUsageFilter"},
    {275, "VALIDATE_ACTION", "ValidateAction"},
    {276, "REQUIRE_CONTENT_VALIDATION", "RequireContentValidation"},
    {277, "FIND_FILE_OPTION_TO_FILTER", "FileOptionToFilter"},
    {278, "FIND_FILE_OPTION_VALUE", "FileOptionValue"},
    {279, "FIND_FILE_OPTION_CONDITION", "FileOptionCondition"},
    {280, "LOCK_PASSWORD_OBJECTS", "LockPasswordObjects"},
    {281, "FIND_FILE_PATTERN_LANG_OPTIONS", "PatternLangOptions"},
    {282, "XML_FILTER", "XMLFilter"},
    {283, "ALTERNATE_USER_IDENTIFIER", "AlternateUserIdentifier"},
    {284, "ALTERNATE_USER_IDENTIFIER_TYPE", "AlternateUserIdentifierType"},
    {285, "SAFEOPTIONS", "SafeOptions"},
    {286, "GROUPOPTIONS", "GroupOptions"},
    {287, "RULE_EFFECT", "RuleEffect"},
    {288, "RULE_ATTRIBUTES_XMLSTREAM", "RuleAttributesXmlStream"},
    {289, "RULE_ID", "RuleId"},
    {290, "FILEPATTERN", "FilePattern"},
    {291, "USER_SAFES_LIST_FLAGS", "UserSafesList"},
    {292, "SAFE_ACCESS_LEVEL", "SafeAccessLevel"},
    {293, "CONTAINER_ID", "ContainerId"},
    {294, "TOTIME", "ToTime"},
    {295, "LOGSUM_OPTIONS", "LogSumOptions"},
    {296, "LOGSUM_FILTER_MSG_CODES", "LogSumFilterMsgCodes"},
    {297, "MAX_RECORDS_TO_OUTPUT", "MaxRecordsToOutput"},
    {298, "FILTER_BY_CLIENT_ID", "FilterByClientID"},
    {299, "RULE_OPTIONS", "RuleOptions"},
    {300, "EVENT_VERSION", "EventVersion"},
    {301, "EVENT_MIN_VERSION", "EventMinVersion"},
    {302, "EVENT_OPTIONS", "EventOptions"},
    {303, "EVENTS_QUERY_OPTIONS", "EventsQueryOptions"},
    {304, "EVENT_DATA_REGEXP", "EventDataRegExp"},
    {305, "FILTER_NEWER_THAN_EVENT_ID", "NewerThanEventId"},
    {306, "FIND_USER_ENTRIES_PATTERN", "UserEntriesPattern"},
    {307, "REQUESTED_LOCATION", "RequestedLocation"},
    {308, "SERVICE_BEHAVIOUR_OPTIONS", "ServiceBehaviourOptions"},
    {309, "FILTER_BEHAVIOUR_OPTIONS", "FilterBehaviourOptions"},
    {310, "MATCH_LOGICAL_FIELDS", "MatchLogicalFields"},
    {311, "USER_OPTIONS_FILTER", "UserOptionsFilter"},
    {312, "SAFE_LOG_MSG_CODE", "SafeLogMsgCode"},
    {313, "SAFE_LOG_MSG_DATA", "SafeLogMsgData"},
    {314, "USER_LOG_MSG_CODE", "UserLogMsgCode"},
    {315, "USER_LOG_MSG_DATA", "UserLogMsgData"},
    {316, "LOG_EXTERNAL_OPERATION_TIME", "LogExternalCreationDate"},
    {317, "OPTIONS", "Options"},
    {318, "LDAP_ENTRIES_PATTERN", "LDAPEntriesPattern"},
    {319, "LDAP_DIRECTORY_NAME", "LDAPDirectoryName"},
    {320, "REQUESTED_LDAP_USER_CONTEXT", "LDAPRequestedUserContext"},
    {321, "REQUESTED_LDAP_GROUP_CONTEXT", "LDAPRequestedGroupContext"},
    {322, "FIND_USER_PATTERN_MATCH_OPTION", "PatternMatchOption"},
    {323, "USERIDS_LIST", "UserIDs"},
    {324, "USER_SAFES_LIST_REPORT_AUTH", "UserSafesListReportAuth"},
    {325, "FIND_FILE_SAFE_OPTIONS", "SafeOptions"},
    {326, "FIND_FILE_MAX_FILES_NUMBER", "MaxFilesNumber"},
    {327, "USER_TYPE_ID", "UserTypeID"},
    {328, "NON_ALLOWED_CLIENTS", "NonAllowedClients"},
    {329, "AREAOPTIONS", "AreaOptions"},
    {330, "FIND_FILES_OBJECT_VERSION_ID", "ObjectVersionId"},
    {331, "USER_TYPES_REGEXP", "UserTypesRegExp"},
    {332, "USER_APPLICATION_METADATA", "UserApplicationMetadata"},
    {333, "USER_FIELDS_TO_UPDATE_FLAG", "UserFieldsToUpdateFlag"},
    {334, "USER_APPLICATION_METADATA_REGEXP", "UserApplicationMetadataRegExp"},
    {335, "GET_OPTIONS", "GetOptions"},
    {336, "EXTENDEDOPTIONS", "ExtendedOptions"},
    {337, "EXTENDEDOPTIONSMASK", "ExtendedOptionsMask"},
    {338, "FILE_OPTIONS", "FileOptions"},
    {339, "FIND_FILE_SERVICE_BEHAVIOUR_OPTIONS", "ServiceBehaviourOptions"},
    {340, "REPLICATION_OBJECT_TYPE", "ReplicationObjectType"},
    {341, "GENERATE_BACKUP_OPTIONS", "GenerateBackupOptions"},
    {342, "VAULT_MONITORING_OPTIONS", "VaultMonitoringOptions"},
    {343, "OBJECT_LDAP_GROUP_MATCH", "LdapGroupMatch"},
    {344, "SAFE_MAX_FILE_SIZE_LIMITATION", "SafeMaxSizeLimitation"},
    {345, "SAFE_FILE_TYPES_LIMITATION", "SafeFileTypesLimitation"},
    {346, "VAULTFILECATEGORIES", "VaultFileCategories"},
    {347, "VAULTFILECATEGORIESNAMESFILTER", "VaultFileCategoriesNamesFilter"},
    {348, "VAULTFILECATEGORIESVALUESFILTER", "VaultFileCategoriesValuesFilter"},
    {349, "VAULTFILECATEGORIESFILTERTYPE", "VaultFileCategoriesFilterType"},
    {350, "SAFEFILECATEGORIES", "SafeFileCategories"},
    {351, "SAFEFILECATEGORIESNAMESFILTER", "SafeFileCategoriesNamesFilter"},
    {352, "SAFEFILECATEGORIESVALUESFILTER", "SafeFileCategoriesValuesFilter"},
    {353, "SAFEFILECATEGORIESFILTERTYPE", "SafeFileCategoriesFilterType"},
    {354, "FETCHNEWERTHAN", "FetchNewerThan"},
    {355, "FIND_USER_LIMIT_RESULTS_NUMBER", "FindUserLimitResultsNumber"},
    {356, "UPDATE_FILE_CATEGORIES_OPTIONS", "FileCategoriesOptions"},
    {357, "USER_SESSION_ID", "UserSessionId"},
    {358, "FINALIZE", "Finalize"},
    {359, "RULE_EXTERNAL_OBJECTDATA", "ExternalObjectData"},
    {360, "RULE_EXTERNAL_OBJECT_ID", "ExternalObjectId"},
    {361, "RULE_RESOURCE_GROUPS_XML", "ResourceGroupsXML"},
    {362, "ADD_USER_OPTIONS", "UserOptions"},
    {363, "TEMPLATE_NAME", "TemplateName"},
    {364, "NEW_USERNAME", "NewUserName"},
    {365, "SELFRESETTOKEN", "SelfResetToken"},
    {365, "NEW_GROUPNAME", "NewGroupName"},
    {366, "SECURITYQUESTIONSANSWERS", "SecurityQuestionsAnswers"},
    {366, "NEW_SAFENAME", "NewSafeName"},
    {367, "CLIENT_TIME_OUT", "UserTimeOut"},
    {368, "TARGET_SAFENAME", "TargetSafeName"},
    {369, "NEW_DEPARTMENT", "NewDepartment"},
    {371, "NOTIFICATION_STAMP", "NotificationStamp"},
    {372, "PROCESS_TYPE", "ProcessType"},
    {373, "PROCESS_PHASE", "ProcessPhase"},
    {374, "VAULT_ENTITY_TYPE", "VaultEntityType"},
    {375, "VAULT_ENTITY_NAME", "VaultEntityName"},
    {376, "NOTIFICATION_DATA", "NotificationData"},
    {377, "NOTIFICATION_OPTIONS", "NotificationOptions"},
    {378, "REGISTRATION_VALID_DAYS", "RegistrationValidDays"},
    {379, "WAIT_FOR_SENDS_TIMEOUT", "WaitForSendsTimeout"},
    {380, "WAIT_FOR_APPROVALS_TIMEOUT", "WaitForApprovalsTimeout"},
    {381, "PUBLISH_REQUEST_ID", "PublishRequestId"},
    {382, "REGISTRATION_ID", "RegistrationId"},
    {383, "FIND_FILE_MAX_FILES_BEFORE_IDENTIFIER", "MaxFilesBeforeIdentifier"},
    {384, "FIND_FILE_FILES_IDENTIFIER", "FilesIdentifier"},
    {385, "SAFE_LOG_EXTERNALIDENTIFIER", "ExternalIdentifier"},
    {386, "OBJECT_IDENTIFIERS", "ObjectIdentifiers"},
    {387, "AUDIT_TEXT_FILTER", "AuditTextFilter"},
    {388, "FIND_FILES_XML_SORT_REQUEST", "XMLSortRequest"},
    {389, "CVC_CONFIGURATION_STREAM", "ConfigurationStream"},
    {390, "CVC_OPTIONS", "CVCOptions"},
    {391, "BUNDLE_START_OPTIONS", "BundleStartOptions"},
    {392, "ACTIVE_FROM", "ActiveFrom"},
    {393, "FIND_FILES_FILTER_BY_AUDIT_PATTERN", "FilterByAuditPattern"},
    {394, "FIND_FILES_LOCKED_BY_USER", "LockedByUser"},
    {397, "APPLICATION_REQUEST_NOTE_XML", "ApplicationRequestNoteXml"},
    {398, "CONFIRMEDVERSIONSRETENTIONCOUNT", "ConfirmedVersionsRetentionCount"},
    {399, "VERSIONSTOCHECK", "VersionsToCheck"},
    {400, "ADD_USER_BY_TEMPLATE_SECRET", "AddUserByTemplateSecret"},
    {401, "SERVICESENDER", "ServiceSender"},
    {402, "SERVICEMETHOD", "ServiceMethod"},
    {403, "SERVICEARGUMENTS", "ServiceArguments"},
    {404, "METADATA_OPERATION_CODE", "MetaDataOperationCode"},
    {405, "FIND_FILES_FOLDER_IDENTIFIER", "FolderIdentifier"},
    {406, "DOMAINNAME", "DomainName"},
    {407, "ISSSHKEY", "IsSSHKey"},
    {408, "PROVISIONSTATE", "ProvisionState"},
    {409, "PROVISIONOPTIONS", "ProvisionOptions"},
    {410, "PROVISIONUNIXID", "ProvisionUnixID"},
    {411, "PROVISIONADDITIONALDATA", "ProvisionAdditionalData"},
    {412, "SAFEID", "SafeId"},
    {413, "TASKTYPE", "TaskType"},
    {414, "RUNRECALC", "RunRecalc"},
    {415, "RETENTIONTHRESHOLDMINUTES", "RetentionThresholdMinutes"},
    {416, "CONFIGDATATYPE", "ConfigDataType"},
    {417, "CONFIGPARAMETER", "ConfigParameter"},
    {418, "NUMERICVALUE", "NumericValue"},
    {419, "LITERALVALUE", "LiteralValue"},
    {420, "LAST_REPLICATION_TIME", "LastReplicationTime"},
    {421, "ASSIGNED_GROUPS_LIST", "AssignedGroupsList"},
    {422, "FILESTORECATEGORIESIDS", "FileStoreFileCategoryIds"},
    {423, "FILESTORECATEGORIESVALUES", "FileStoreFileCategoryNames"},
    {424, "FILESTOREHASH", "FileStoreHash"},
    {425, "FILESTOREMASTERADDRESS", "MasterAddress"},
    {426, "FILESTOREMASTERUSERNAME", "MasterUserName"},
    {427, "ACCOUNT_CASE_SENSITIVE", "AccountCaseSensitive"},
    {428, "SLAVE_IP", "SlaveIP"},
    {429, "SLAVE_SERVER_ID", "SlaveServerID"},
    {430, "TICKETSCOUNT", "TicketsCount"},
    {431, "OPERATIONCODE", "OperationCode"},
    {432, "DOMAINFQDN", "DomainFQDN"},
    {433, "SSHPUBLICKEY", "SSHPublicKey"},
    {434, "REQUESTEDFIELDSLIST", "RequestedFieldsList"},
    {435, "SSHPUBLICKEYFINGERPRINT", "SSHPublicKeyFingerprint"},
    {436, "SSHKEYSMANAGEMENTTYPE", "SSHKeysManagementType"},
    {437, "FINGERPRINTTOOVERRIDE", "FingerprintToOverride"},
    {438, "TARGETUSERPRINCIPALNAME", "TargetUserPrincipalName"},
    {439, "DCDOMAINNAME", "DcDomainName"},
    {440, "DOMAINNAMEFORDCGUID", "DomainNameForDcGUID"},
    {441, "CACHEID", "CacheId"},
    {442, "FILESTOREMASTERFINGERPRINT", "MasterUserFingerprint"},
    {443, "ACCOUNTMETADATATYPENAME", "AccountMetadataTypeName"},
    {444, "UID", "UID"},
    {445, "ADDLIST", "AddList"},
    {446, "DELETELIST", "DeleteList"},
    {447, "SESSIONUUID", "SessionUUID"},
    {448, "RISKSCORE", "RiskScore"},
    {449, "INCIDENTDETAILS", "IncidentDetails"},
};
// clang-format on

// The constants as the code defines them, by constant name.
struct SDefinedConstant {
    char const* name;
    int id;
    char const* text;
    std::size_t textSize;
};

#define DEFINED_CONSTANT(id, NAME, text, secret) \
    {#NAME, VQSVCKEYWORD_ID_##NAME, VQSVCKEYWORD_##NAME, sizeof VQSVCKEYWORD_##NAME},
SDefinedConstant const kDefined[] = {VQSVC_KEYWORD_TABLE(DEFINED_CONSTANT)};
#undef DEFINED_CONSTANT

TEST(VQSVCKeyWordTable, EveryRowMatchesTheProtocolListInOrder) {
    ASSERT_EQ(std::size(kProtocolKeywords), 449u);
    ASSERT_EQ(VQSVC_KEYWORD_ROW_COUNT, std::size(kProtocolKeywords));
    ASSERT_EQ(std::size(kDefined), std::size(kProtocolKeywords));
    for (std::size_t i = 0; i < std::size(kProtocolKeywords); ++i) {
        SExpectedRow const& expected = kProtocolKeywords[i];
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(VQSVCKeyWordRows[i].iId, expected.id);
        EXPECT_STREQ(VQSVCKeyWordRows[i].pszName, expected.name);
        EXPECT_STREQ(VQSVCKeyWordRows[i].pszText, expected.text);
        EXPECT_STREQ(kDefined[i].name, expected.name);
        EXPECT_EQ(kDefined[i].id, expected.id);
        EXPECT_STREQ(kDefined[i].text, expected.text);
        EXPECT_EQ(kDefined[i].textSize, std::strlen(expected.text) + 1);
    }
}

TEST(VQSVCKeyWordTable, ConstantsOfNamedKeywords) {
    EXPECT_EQ(VQSVCKEYWORD_ID_SERVICENAME, 0);
    EXPECT_STREQ(VQSVCKEYWORD_SERVICENAME, "ServiceName");
    EXPECT_EQ(VQSVCKEYWORD_ID_INCIDENTDETAILS, 449);
    EXPECT_EQ(sizeof VQSVCKEYWORD_SAFENAME, 9u);
    EXPECT_STREQ(VQSVCKEYWORD_SHOW_ONLY_REQUESTS_USER_SHOULD_HANDLE,
                 "ShowOnlyRequestsUserShouldHandle");
    EXPECT_EQ(VQSVCKEYWORD_ID_CLIENT_IP, 219);
    EXPECT_EQ(VQSVCKEYWORD_ID_FIND_FILE_MAX_FILES_NUMBER, 326);
    EXPECT_EQ(VQSVCKEYWORD_ID_SELFRESETTOKEN, VQSVCKEYWORD_ID_NEW_GROUPNAME);
    EXPECT_EQ(VQSVCKEYWORD_ID_SECURITYQUESTIONSANSWERS, VQSVCKEYWORD_ID_NEW_SAFENAME);
}

TEST(VQSVCKeyWordTable, SecretKeywordsAreMarked) {
    std::set<int> const secret = {65, 103, 166, 180, 365, 366, 400};
    for (auto const& row : kProtocolKeywords) {
        EXPECT_EQ(VQSVCIsSecretKeyWord(row.id), secret.count(row.id) == 1) << row.name;
    }
}

TEST(VQSVCKeyWordNames, TableAfterStartUpHoldsTheLastTextOfEveryId) {
    EXPECT_EQ(KeyWordsLastId, 449);
    std::vector<std::string> expected(VQSVC_KEYWORD_TABLE_SIZE);
    for (auto const& row : kProtocolKeywords) {
        expected[row.id] = row.text;  // a shared id keeps the later row's text
    }
    for (int id = 0; id < VQSVC_KEYWORD_TABLE_SIZE; ++id) {
        EXPECT_EQ(std::string(VQSVCKeyWordsVec[id]), expected[id]) << id;
        EXPECT_EQ(VQSVCKeyWordsVec[id][VQSVC_KEYWORD_NAME_SIZE - 1], '\0');
    }
    EXPECT_STREQ(VQSVCKeyWordsVec[365], "NewGroupName");
    EXPECT_STREQ(VQSVCKeyWordsVec[366], "NewSafeName");
}

TEST(VQSVCKeyWordNames, ByIdText) {
    char out[VQSVC_KEYWORD_NAME_SIZE];
    struct {
        char const* idText;
        char const* name;  // null: no result
    } const cases[] = {
        {"0", "ServiceName"},
        {"449", "IncidentDetails"},
        {"365", "NewGroupName"},
        {"366", "NewSafeName"},
        {"370", ""},
        {"450", ""},
        {"997", ""},
        {"998", nullptr},
        {"-1", nullptr},
        {" +22", "UserName"},
        {"abc", "ServiceName"},
        {"12abc", "YearlyVersions"},
    };
    for (auto const& c : cases) {
        std::memset(out, 'x', sizeof out);
        char const* result = VQSVCGetKeyWordName(c.idText, out);
        if (c.name == nullptr) {
            EXPECT_EQ(result, nullptr) << c.idText;
        } else {
            ASSERT_EQ(result, out) << c.idText;
            EXPECT_STREQ(result, c.name) << c.idText;
        }
    }
    EXPECT_EQ(VQSVCGetKeyWordName(nullptr, out), nullptr);
}

TEST(VQSVCKeyWordNames, ByTextIgnoringCaseGivesTheLowestId) {
    char out[VQSVC_KEYWORD_ID_TEXT_SIZE];
    struct {
        char const* text;
        char const* id;
    } const cases[] = {
        {"ServiceName", "0"},
        {"password", "65"},
        {"SAFEOPTIONS", "285"},
        {"SafeOptions", "285"},
        {"EventTypeId", "237"},
        {"EventTypeID", "237"},
        {"ServiceBehaviourOptions", "308"},
        {"NewUserName", "364"},
        {"NewGroupName", "365"},
        {"NewSafeName", "366"},
        // Texts whose id the id-to-text table shows under another keyword.
        {"SelfResetToken", "365"},
        {"SecurityQuestionsAnswers", "366"},
        {"IncidentDetails", "449"},
    };
    for (auto const& c : cases) {
        ASSERT_EQ(VQSVCGetKeyWordID(c.text, out), out) << c.text;
        EXPECT_STREQ(out, c.id) << c.text;
    }
}

TEST(VQSVCKeyWordNames, UnknownTextIsAnErrorNotAnAbort) {
    char out[VQSVC_KEYWORD_ID_TEXT_SIZE] = "junk";
    for (char const* text : {"NoSuchKeyword", "", "Service", "ServiceNameX"}) {
        EXPECT_EQ(VQSVCGetKeyWordID(text, out), nullptr) << text;
        EXPECT_STREQ(out, "");
        EXPECT_EQ(VQSVCGetKeyWordIDEX(text, &VERSION_4_60, out), nullptr) << text;
        EXPECT_EQ(VQSVCFindKeyWordId(text), -1);
    }
    EXPECT_EQ(VQSVCGetKeyWordID(nullptr, out), nullptr);
}

TEST(VQSVCKeyWordNames, OlderVaultsNumberTheMiddleIdsOneLower) {
    char out[VQSVC_KEYWORD_ID_TEXT_SIZE];
    struct {
        char const* text;
        BINVERSIONINFO const* peer;
        char const* id;
    } const cases[] = {
        {"ClientIP", &VERSION_4_60, "219"},       {"ConfirmationHandling", &VERSION_4_60, "219"},
        {"MaxFilesNumber", &VERSION_4_60, "325"}, {"UserTypeID", &VERSION_4_60, "327"},
        {"ListSafes", &VERSION_4_60, "3"},        {"ConfirmationHandling", &VERSION_5_00, "220"},
        {"MaxFilesNumber", &VERSION_9_80, "326"}, {"ConfirmationHandling", nullptr, "220"},
    };
    for (auto const& c : cases) {
        ASSERT_EQ(VQSVCGetKeyWordIDEX(c.text, c.peer, out), out) << c.text;
        EXPECT_STREQ(out, c.id) << c.text;
    }
}

TEST(VQSVCKeyWordNames, IdTextsAfterTransportStart) {
    VQSVCKeyWordsInit();
    EXPECT_STREQ(KeyWordIdStrs[0], "0");
    EXPECT_STREQ(KeyWordIdStrs[370], "370");
    EXPECT_STREQ(KeyWordIdStrs[449], "449");
    EXPECT_STREQ(KeyWordIdStrs[450], "");
}

TEST(VQSVCKeyWordNames, ARegistrationReplacesTheTextAndKeepsTheLastId) {
    VQSVCSetKeyWordName(5, "ReplacedText");
    char out[VQSVC_KEYWORD_NAME_SIZE];
    EXPECT_STREQ(VQSVCGetKeyWordName("5", out), "ReplacedText");
    EXPECT_EQ(VQSVCFindKeyWordId("replacedtext"), 5);
    EXPECT_EQ(KeyWordsLastId, 449);
    std::string const longText(100, 'a');
    VQSVCSetKeyWordName(5, longText.c_str());
    EXPECT_EQ(std::string(VQSVCGetKeyWordName("5", out)), std::string(80, 'a'));
    VQSVCSetKeyWordName(999, "OutOfRange");
    VQSVCSetKeyWordName(-1, "OutOfRange");
    EXPECT_EQ(KeyWordsLastId, 449);
    VQSVCSetKeyWordName(5, VQSVCKEYWORD_DELAY);
    EXPECT_STREQ(VQSVCGetKeyWordName("5", out), "Delay");
}

TEST(VQSVCKeyWordsEngine, EveryObjectIsRegisteredOnceInTableOrder) {
    VQSVCKeyWordsEngine* engine = VQSVCKeyWordsEngine::Instance();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine, VQSVCKeyWordsEngine::Instance());
    EXPECT_EQ(engine, VQSVCKeyWordsEngine::singlton);
    engine->Unregister();
    auto const& keywords = engine->GetKeyWords();
    ASSERT_EQ(keywords.size(), std::size(kProtocolKeywords));
    std::size_t i = 0;
    for (VQSVCKEYWORD_ASSIGN_CLASS_BASE const* keyword : keywords) {
        EXPECT_EQ(keyword->GetId(), kProtocolKeywords[i].id);
        EXPECT_EQ(keyword->GetText(), kProtocolKeywords[i].text);
        ++i;
    }
    EXPECT_EQ(keywords.front(),
              &VQSVCKEYWORD_SERVICENAME_ASSIGN_CLASS::VqsvckeywordSERVICENAMEAssign);
    EXPECT_EQ(keywords.back(),
              &VQSVCKEYWORD_INCIDENTDETAILS_ASSIGN_CLASS::VqsvckeywordINCIDENTDETAILSAssign);
}

// Set by the death test's child only: the check below then runs after every
// static object of the program, the keyword objects included, is destroyed.
bool g_checkTablesAtExit = false;

__attribute__((destructor)) void CheckTablesAfterStaticDestruction() {
    if (!g_checkTablesAtExit) {
        return;
    }
    char out[VQSVC_KEYWORD_NAME_SIZE];
    bool const intact = KeyWordsLastId == 449 &&
                        std::strcmp(VQSVCGetKeyWordName("1", out), "SafeName") == 0 &&
                        std::strcmp(VQSVCKeyWordsVec[366], "NewSafeName") == 0;
    _exit(intact ? 0 : 3);
}

TEST(VQSVCKeyWordsEngineDeathTest, TablesKeepTheirTextsAfterTheObjectsAreDestroyed) {
    EXPECT_EXIT(
        {
            g_checkTablesAtExit = true;
            std::exit(7);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
