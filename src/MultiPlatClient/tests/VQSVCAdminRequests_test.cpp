// The requests of the administration calls, read back from a collecting
// bundle (nothing is sent): Safe administration, backup and restore, users
// and groups, directory and provisioning.

#include "ChainedRequestKit.h"

#include <gtest/gtest.h>

namespace {

using namespace chained_request_kit;

// The Safe administration calls: each call's keywords in order, with the
// empty values of absent identifiers, codes and times and the Y/N flags.
TEST_F(ChainedRequest, SafeAdministrationKeywordsInOrder) {
    CQZGI18NString const safe = U("S1");
    CQZGI18NString const user = U("ann");
    CQZGI18NString const text = U("t");
    UITSOutput output;
    UITSOutputInit(&output);

    VqsvcSafeFileCategoriesListInfoNG list{sizeof list, &output, &safe, &text};
    VqsvcAddSafeFileCategoryInfoNG add{sizeof add, &safe, &text, 3, 1, &text, &text, nullptr, 0};
    VqsvcUpdateSafeFileCategoryInfoNG update{sizeof update, &safe, 0,       &text, 0,
                                             &text,         &text, nullptr, 1};
    VqsvcUpdateSafeFileCategoryInfoNG updateId = update;
    updateId.lCategoryId = 44;
    VqsvcDeleteSafeFileCategoryInfoNG del{sizeof del, &safe, 44};
    VqsvcEnableVaultFileCategoriesInfoNG enable{sizeof enable, 1};
    VqsvcSafeFileCategoriesStatusInfoNG status{sizeof status, &output, "S1"};
    VqsvcSafeTakeQuotaOwnershipInfoNG quota{sizeof quota, "S1", &user};
    VqsvcSafeAddShareInfoNG share{sizeof share, nullptr, &safe, &user};
    VqsvcSafePostRestoreInfoNG restore{sizeof restore, &output, "S1", "S2"};
    VqsvcSafeBackupFilesListInfoNG backups{sizeof backups, &safe, 86400, &output};
    VqsvcSafeRenameInfoNG rename{sizeof rename, "S1", "S2", nullptr};
    VqsvcConfirmationStatusListInfoNG confirmations{sizeof confirmations, nullptr, &safe, 7, 2};
    VqsvcReqDeleteInfoNG request{sizeof request, nullptr, &safe, 7};
    VQSVCSafeReqConfirmRejectInfoNG confirm{sizeof confirm, nullptr, 1, &safe, 7, &text};
    VQSVCSafeReqConfirmRejectInfoNG reject = confirm;
    reject.bConfirm = 0;
    VqsvcSafeEventAddInfoNG event{sizeof event, 5, 6, "S1", &text, 2, 8, &output};
    VqsvcSafesEventsListInfoNG events{sizeof events, "S*", "5",  100,    "sub", 10, "6", 1,
                                      200,           3,    "c1", "re.*", 9000,  4,  12,  &output};
    VqsvcWriteAuditLogInfoNG audit{sizeof audit, &safe, &user, -1, &text,   0,
                                   &text,        &text, -1,    32, nullptr, &text};
    VqsvcRunBLServiceInfoNG bl{sizeof bl, nullptr, &user, &text, &text};

    struct Case {
        std::function<int(VQSVCInfoSTC*)> call;
        Pairs pairs;
    };
    Case const cases[] = {
        {[&](VQSVCInfoSTC* i) { return VQSVCSafeFileCategoriesList(i, &list); },
         {"ServiceName=SafeFileCategoriesListServ", "SafeName=S1", "FileCategoryPattern=t"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCAddSafeFileCategory(i, &add); },
         {"ServiceName=AddSafeFileCategoryServ", "SafeName=S1", "FileCategoryName=t",
          "FileCategoryType=3", "FileCategoryRequired=Y", "FileCategoryValidValues=t",
          "FileCategoryDefaultValue=t", "SafeIsOpen=N"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCUpdateSafeFileCategory(i, &update); },
         {"ServiceName=UpdateSafeFileCategoryServ", "SafeName=S1",
          "FileCategoryId=", "FileCategoryName=t", "FileCategoryRequired=N",
          "FileCategoryValidValues=t", "FileCategoryDefaultValue=t", "SafeIsOpen=Y"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCUpdateSafeFileCategory(i, &updateId); },
         {"ServiceName=UpdateSafeFileCategoryServ", "SafeName=S1", "FileCategoryId=44",
          "FileCategoryName=t", "FileCategoryRequired=N", "FileCategoryValidValues=t",
          "FileCategoryDefaultValue=t", "SafeIsOpen=Y"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCDeleteSafeFileCategory(i, &del); },
         {"ServiceName=DeleteSafeFileCategoryServ", "SafeName=S1", "FileCategoryId=44"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCEnableVaultFileCategories(i, &enable); },
         {"ServiceName=EnableVaultFileCategoriesServ", "EnableVaultFileCategories=Y"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCSafeFileCategoriesStatus(i, &status); },
         {"ServiceName=SafeFileCategoriesStatusServ", "SafeName=S1"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCSafeTakeQuotaOwnership(i, &quota); },
         {"ServiceName=TakeQuotaOwnershipServ", "SafeName=S1", "UserName=ann"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCSafeAddShare(i, &share); },
         {"ServiceName=AddSafeShareServ", "SafeName=S1", "UserName=ann"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCSafeDelShare(i, &share); },
         {"ServiceName=DelSafeShareServ", "SafeName=S1", "UserName=ann"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCSafePostRestore(i, &restore); },
         {"ServiceName=SyncSafeServ", "SafeName=S1", "TargetSafeName=S2"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCSafeBackupFilesList(i, &backups); },
         {"ServiceName=BackupFilesListServ", "SafeName=S1", "FromDate=86400"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCSafeRename(i, &rename); },
         {"ServiceName=RenameSafeServ", "SafeName=S1", "NewSafeName=S2"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCConfirmationStatusList(i, &confirmations); },
         {"ServiceName=ConfirmationStatusListServ", "SafeName=S1", "RequestID=7",
          "ConfirmationsListFilter=2"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCReqDelete(i, &request); },
         {"ServiceName=DelReq", "SafeName=S1", "RequestID=7"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCReqHide(i, &request); },
         {"ServiceName=HideReqServ", "SafeName=S1", "RequestID=7"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCReqConfirmReject(i, &confirm); },
         {"ServiceName=ConfirmReq", "SafeName=S1", "RequestID=7", "RequestConfirm=Y",
          "OperationReason=t"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCReqConfirmReject(i, &reject); },
         {"ServiceName=ConfirmReq", "SafeName=S1", "RequestID=7", "RequestConfirm=N",
          "OperationReason=t"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCSafeEventAdd(i, &event); },
         {"ServiceName=SafeEventAddServ", "SafeName=S1", "SourceID=5", "EventTypeID=6",
          "EventData=t", "EventVersion=2", "EventOptions=8"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCSafesEventsList(i, &events); },
         {"ServiceName=SafesEventsListServ", "SafesPattern=S*", "SourceID=5", "FromTime=100",
          "EventDataSubstring=sub", "LastRequiredEvents=10", "EventTypeId=6", "CaseSensitive=Y",
          "ToTime=200", "FilterByClientID=c1", "EventMinVersion=3", "EventDataRegExp=re.*",
          "NewerThanEventId=9000", "EventOptions=4", "EventsQueryOptions=12"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCWriteAuditLog(i, &audit); },
         {"ServiceName=WriteAuditLogServ", "SafeName=S1", "UserName=ann",
          "SafeLogMsgCode=", "SafeLogMsgData=t", "UserLogMsgCode=0", "UserLogMsgData=t",
          "FileName=t", "LogExternalCreationDate=", "Options=32", "ExternalIdentifier=t"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCRunBLService(i, &bl); },
         {"ServiceName=RunBLServiceServ", "ServiceSender=ann", "ServiceMethod=t",
          "ServiceArguments=t"}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Chained(c.call), c.pairs) << c.pairs.front();

    // A value holding the separator is refused before anything is sent.
    CQZGI18NString const split =
        U("a\x1F"
          "b");
    VqsvcRunBLServiceInfoNG bad{sizeof bad, nullptr, &user, &split, &text};
    EXPECT_EQ(Direct([&](VQSVCInfoSTC* i) { return VQSVCRunBLService(i, &bad); }), -1);
    EXPECT_STREQ(m_block.szErrorText, "OWBCM068S Illegal use of separator in transaction.\n");
    // The audit record's own result for a session without a separator.
    m_block.szSeparator[0] = '\0';
    m_block.szErrorText[0] = '\0';
    EXPECT_EQ(Direct([&](VQSVCInfoSTC* i) { return VQSVCWriteAuditLog(i, &audit); }), -2);
    EXPECT_STREQ(m_block.szErrorText, "");
    UITSOutputFree(&output);
}

// The backup get and restore put: their keywords, the local file checked
// before anything is sent, and no target or compressed copy left behind.
TEST_F(ChainedRequest, BackupGetAndRestorePut) {
    char folder[] = "/tmp/vqsvcbackup_XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    std::string const dir = folder;
    std::string const source = dir + "/source";
    std::FILE* file = std::fopen(source.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("restored content", file);
    std::fclose(file);
    m_block.lTransferCounts[0] = 15;
    m_block.lTransferCounts[1] = 20;
    m_block.lTransferCounts[3] = 30;

    FileReceiveParms get;
    get.TargetPath = U((dir + "/target").c_str());
    get.bResume = true;
    VqsvcSafeBackupGetInfoNG backup{sizeof backup, 1, "S1", "F", "a.txt", "pool", 1, &get};
    EXPECT_EQ(Chained([&](VQSVCInfoSTC* i) { return VQSVCSafeBackupGet(i, &backup); }),
              (Pairs{"ServiceName=BackupGetFileServ", "ObjectType=1", "SafeName=S1",
                     "FolderName=F\\", "FileName=a.txt", "BackupPoolName=pool", "KeepDumpFile=Y",
                     "RecordsPerSend=1310735"}));
    EXPECT_FALSE(get.bResume);
    EXPECT_EQ(get.pFile, nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir + "/target"));
    backup.pszFolder = "";
    EXPECT_EQ(Value(Chained([&](VQSVCInfoSTC* i) { return VQSVCSafeBackupGet(i, &backup); }),
                    "FolderName"),
              "");
    // A target path of 261 characters, or one that cannot be opened: 1.
    for (std::string const& target :
         {dir + "/" + std::string(260 - dir.size(), 'x'), dir + "/missing/target"}) {
        get.TargetPath = U(target.c_str());
        EXPECT_EQ(Direct([&](VQSVCInfoSTC* i) { return VQSVCSafeBackupGet(i, &backup); }), 1);
        EXPECT_EQ(std::string(m_block.szErrorText).rfind("Morvane cannot open file ", 0), 0u);
    }

    SetTransferTempFolder(dir.c_str());
    FileSendParms put;
    put.SourcePath = U(source.c_str());
    put.ucFlags = SEND_FLAG_COMPRESSED;
    VqsvcSafeRestorePutInfoNG restore{sizeof restore, "S1", "", "a.txt", 2, &put};
    EXPECT_EQ(Chained([&](VQSVCInfoSTC* i) { return VQSVCSafeRestorePut(i, &restore); }),
              (Pairs{"ServiceName=RestorePutFileServ", "SafeName=S1",
                     "FolderName=", "FileName=a.txt", "ObjectType=2", "RecordsPerSend=1966095"}));
    EXPECT_EQ(put.pFile, nullptr);
    // Only the source stays: the compressed copy and its table are gone.
    std::size_t files = 0;
    for (auto const& entry : std::filesystem::directory_iterator(dir)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1u);
    put.SourcePath = U((dir + "/absent").c_str());
    EXPECT_EQ(Direct([&](VQSVCInfoSTC* i) { return VQSVCSafeRestorePut(i, &restore); }), 1);
    SetTransferTempFolder(nullptr);
    std::filesystem::remove_all(dir);
}

// The user and group calls: each call's keywords in order (the member calls
// name the user first), the service chosen by the input, the identifier in
// Base64 and the template add's personal details in their order.
TEST_F(ChainedRequest, UserAndGroupKeywordsInOrder) {
    CQZGI18NString const user = U("ann");
    CQZGI18NString const group = U("ops");
    CQZGI18NString const text = U("t");
    CQZGI18NDestructibleString const password(I18N_ENCODING_UTF8, "pw1");
    CQZGI18NDestructibleString const secret(I18N_ENCODING_UTF8, "sec");
    UITSOutput output;
    UITSOutputInit(&output);

    VqsvcUsersListInfoNG users{sizeof users, 0, &user, &text, 1, 1, &output};
    VqsvcUsersListInfoNG known = users;
    known.bKnownUsers = 1;
    known.bExclude = 0;
    VqsvcUserDeleteInfoNG del{sizeof del, &user};
    VqsvcUserLogInfoNG log{sizeof log, &user, "30", 1, &output};
    VqsvcGroupAddUpdateInfoNG addGroup{sizeof addGroup, 3011,  &group, &text,
                                       &text,           &text, 6,      nullptr};
    VqsvcGroupAddUpdateInfoNG updGroup = addGroup;
    updGroup.lAction = 3000;
    VqsvcGroupMemberInfoNG member{sizeof member, &group, &user};
    VqsvcGroupDeleteInfoNG delGroup{sizeof delGroup, &group};
    VqsvcGroupDetailsInfoNG groupDetails{sizeof groupDetails, &group, &output};
    VqsvcGroupRenameInfoNG renameGroup{sizeof renameGroup, &group, &text};
    VqsvcUserGetImpersonationTicketInfoNG ticket{sizeof ticket, &output};
    VqsvcUserRenameInfoNG renameUser{sizeof renameUser, &user, &text, nullptr};
    VqsvcAddUserByTemplateInfoNG byTemplate{};
    byTemplate.lSize = sizeof byTemplate;
    byTemplate.pUserName = &user;
    byTemplate.pTemplateName = &text;
    byTemplate.pPassword = &password;
    byTemplate.lExpiryDate = 86400;
    byTemplate.PersonalDetails.FirstName = &text;
    byTemplate.PersonalDetails.Notes = &group;
    byTemplate.pTemplateSecret = &secret;
    VqsvcGetUserDetailsByIdentifierInfoNG byId{sizeof byId, 2, "cn=ann", nullptr};
    VqsvcGetUserNameToImpersonateInfoNG toImpersonate{sizeof toImpersonate, &user, &text, nullptr};

    Pairs templatePairs{"ServiceName=AddUserByTemplate", "UserName=ann", "TemplateName=t",
                        "Password=pw1", "Expdt=86400"};
    for (char const* name :
         {"FirstName",     "MiddleName", "LastName",    "JobPhone",      "HomePhone",
          "CellPhone",     "FaxNumber",  "PagerNumber", "EMAILAddress1", "EMAILAddress2",
          "EMAILAddress3", "HomePage",   "JobTitle",    "Organization",  "OrgDepartment",
          "Profession",    "HomeStreet", "HomeCity",    "HomeState",     "HomeCountry",
          "HomeZip",       "JobStreet",  "JobCity",     "JobState",      "JobCountry",
          "JobZip",        "Notes"})
        templatePairs.push_back(std::string(name) + "=");
    templatePairs[5] += "t";
    templatePairs[31] += "ops";
    templatePairs.push_back("AddUserByTemplateSecret=sec");

    struct Case {
        std::function<int(VQSVCInfoSTC*)> call;
        Pairs pairs;
    };
    Case const cases[] = {
        {[&](VQSVCInfoSTC* i) { return VQSVCUsersList(i, &users); },
         {"ServiceName=UsersList", "UserPattern=ann", "Department=t", "IncludeSubLocations=Y",
          "ExcludeUsersMask=1024"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCUsersList(i, &known); },
         {"ServiceName=KnownUsersListServ", "UserPattern=ann", "Department=t",
          "IncludeSubLocations=Y", "ExcludeUsersMask=0"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCUserDelete(i, &del); },
         {"ServiceName=DelUser", "UserName=ann"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCUserClearHistory(i, &del); },
         {"ServiceName=DelUserHistory", "UserName=ann"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCUserLog(i, &log); },
         {"ServiceName=UserLog", "UserName=ann", "LogDays=30", "LogAlert=Y"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCGroupAddUpdate(i, &addGroup); },
         {"ServiceName=AddGroupServ", "GroupName=ops", "Department=t", "Description=t",
          "ExternalGroupName=t", "GroupOptions=6"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCGroupAddUpdate(i, &updGroup); },
         {"ServiceName=UpdGroupServ", "GroupName=ops", "Department=t", "Description=t",
          "ExternalGroupName=t", "GroupOptions=6"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCGroupAddMember(i, &member); },
         {"ServiceName=AddGroupMemberServ", "UserName=ann", "GroupName=ops"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCGroupDelMember(i, &member); },
         {"ServiceName=DelGroupMemberServ", "UserName=ann", "GroupName=ops"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCGroupDelete(i, &delGroup); },
         {"ServiceName=DelGroupServ", "GroupName=ops"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCGroupDetails(i, &groupDetails); },
         {"ServiceName=GroupDetailsServ", "GroupName=ops"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCGroupRename(i, &renameGroup); },
         {"ServiceName=RenameGroupServ", "GroupName=ops", "NewGroupName=t"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCUserGetImpersonationTicket(i, &ticket); },
         {"ServiceName=GetImpersonationTicketServ"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCUserRename(i, &renameUser); },
         {"ServiceName=RenameUserServ", "UserName=ann", "NewUserName=t"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCAddUserByTemplate(i, &byTemplate); }, templatePairs},
        {[&](VQSVCInfoSTC* i) { return VQSVCGetUserDetailsByIdentifier(i, &byId); },
         {"ServiceName=GetUserDetailsByIdentifierServ", "AlternateUserIdentifierType=2",
          "AlternateUserIdentifier=Y249YW5u"}},
        {[&](VQSVCInfoSTC* i) { return VQSVCGetUserNameToImpersonate(i, &toImpersonate); },
         {"ServiceName=GetUserNameToImpersonateServ", "UserName=ann", "DomainName=t"}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(Chained(c.call), c.pairs) << c.pairs.front();

    // An identifier that encodes to nothing is refused before sending.
    byId.pszIdentifier = "";
    EXPECT_EQ(Direct([&](VQSVCInfoSTC* i) { return VQSVCGetUserDetailsByIdentifier(i, &byId); }),
              -1);
    EXPECT_STREQ(m_block.szErrorText, "OWBCM081E Error encoding User distinguish name.");
    UITSOutputFree(&output);
}

// The user add and change: the service and its id by action code, the
// authentication type's directory bits, the hexadecimal certificate texts,
// the administrator bits written back, and the keywords of newer Vaults.
TEST_F(ChainedRequest, UserAddUpdateByActionAndVersion) {
    CQZGI18NString const user = U("ann");
    CQZGI18NString const dn = U("CN=a");
    CQZGI18NDestructibleString const password(I18N_ENCODING_UTF8, "pw1");
    VqsvcUserAddUpdateDetails details{};
    details.pUserName = &user;
    details.pCertificateDN = &dn;
    details.UsersAdmin = 1;
    details.RulesAdmin = 1;
    details.UserAuths = 0x10 | 0x200;
    details.AuthType = 1;
    details.Options = 0x40 | 0x2;
    details.iTemplateOptions = 0x4;
    details.mdCertFingerprint[0] = 0xAB;
    VqsvcUserAddUpdateInfoNG input{sizeof input, 3002, &password, &details, nullptr, 0x7, nullptr};
    auto call = [&](VQSVCInfoSTC* i) { return VQSVCUserAddUpdate(i, &input); };

    Pairs const pairs = Chained(call);
    EXPECT_EQ(m_lServiceId, 3);
    ASSERT_FALSE(pairs.empty());
    EXPECT_EQ(pairs.front(), "ServiceName=AddUser");
    std::vector<std::string> names;
    for (std::string const& pair : pairs)
        names.push_back(pair.substr(0, pair.find('=')));
    EXPECT_EQ(names, (std::vector<std::string>{"ServiceName",
                                               "UserName",
                                               "Password",
                                               "AdminUsers",
                                               "AdminSafes",
                                               "AdminStations",
                                               "RetPD",
                                               "KeyFileName",
                                               "AuthType",
                                               "Department",
                                               "FromHour",
                                               "ToHour",
                                               "Expdt",
                                               "PasswordExpired",
                                               "PasswordNeverExpires",
                                               "FirstName",
                                               "MiddleName",
                                               "LastName",
                                               "JobPhone",
                                               "HomePhone",
                                               "CellPhone",
                                               "FaxNumber",
                                               "PagerNumber",
                                               "EMAILAddress1",
                                               "EMAILAddress2",
                                               "EMAILAddress3",
                                               "HomePage",
                                               "JobTitle",
                                               "Organization",
                                               "OrgDepartment",
                                               "Profession",
                                               "HomeStreet",
                                               "HomeCity",
                                               "HomeState",
                                               "HomeCountry",
                                               "HomeZip",
                                               "JobStreet",
                                               "JobCity",
                                               "JobState",
                                               "JobCountry",
                                               "JobZip",
                                               "Notes",
                                               "DistinguishedName",
                                               "CertFingerPrint",
                                               "TemplateUser",
                                               "TemplateQueryOrder",
                                               "RulesAdmin",
                                               "LDAPTemplate",
                                               "FileCategoriesAdmin",
                                               "MaxQuota",
                                               "UserIsAgent",
                                               "UserIsDisabled",
                                               "AuthsMask",
                                               "BackupMetadata",
                                               "RestoreAll",
                                               "LogAuditor",
                                               "UseLDAPBranchesAsLocations",
                                               "TemplateAppliesToUsers",
                                               "TemplateAppliesToGroups",
                                               "UserTypeID",
                                               "NonAllowedClients",
                                               "UserApplicationMetadata",
                                               "UserOptions"}));
    // A template user keeps its authentication type.
    EXPECT_EQ(Value(pairs, "AuthType"), "1");
    EXPECT_EQ(Value(pairs, "PasswordExpired"), "Y");
    EXPECT_EQ(Value(pairs, "DistinguishedName"), "434E3D61");
    EXPECT_EQ(Value(pairs, "CertFingerPrint"), "AB" + std::string(126, '0'));
    EXPECT_EQ(Value(pairs, "AuthsMask"), std::to_string(0x10 | 0x200 | 1 | 8));
    EXPECT_EQ(details.UserAuths, 0x10 | 0x200 | 1 | 8);
    EXPECT_EQ(Value(pairs, "BackupMetadata"), "Y");
    EXPECT_EQ(Value(pairs, "UserOptions"), "66");

    // Applying to users, or not a template: the directory bits are added.
    details.iTemplateOptions = 0x2;
    input.lAction = 3036;
    Pairs const added = Chained(call);
    EXPECT_EQ(m_lServiceId, 5);
    EXPECT_EQ(Value(added, "AuthType"), "49");
    EXPECT_EQ(Value(added, "ServiceName"), "AddUser");
    EXPECT_EQ(Value(added, "UserFieldsToUpdateFlag"), "<absent>");
    // A change carries the fields to update; an empty name gives empty hex.
    details.Options = 0;
    details.pCertificateDN = nullptr;
    input.lAction = 3000;
    Version(3, 50);
    Pairs const changed = Chained(call);
    EXPECT_EQ(m_lServiceId, 5);
    EXPECT_EQ(Value(changed, "ServiceName"), "UpdUser");
    EXPECT_EQ(Value(changed, "UserFieldsToUpdateFlag"), "7");
    EXPECT_EQ(Value(changed, "AuthType"), "49");
    EXPECT_EQ(Value(changed, "DistinguishedName"), "");
    // Before 4.00 the backup, restore and auditor bits are left out.
    for (char const* name : {"BackupMetadata", "RestoreAll", "LogAuditor"})
        EXPECT_EQ(Value(changed, name), "<absent>") << name;

    // Without details nothing is sent.
    input.pDetails = nullptr;
    EXPECT_EQ(Direct(call), -1);
    EXPECT_STREQ(m_block.szErrorText, "The user's details are missing.");
}

// The directory, provisioning and key calls: each call's keywords in order,
// the branch texts and the full name in Base64, an absent name empty.
TEST_F(ChainedRequest, DirectoryAndProvisioningKeywordsInOrder) {
    CQZGI18NString const user = U("ann");
    CQZGI18NString const text = U("t");
    CQZGI18NString const branch = U("ou=x");
    CQZGI18NString const query = U("q");
    CQZGI18NString const empty = U("");
    UITSOutput output;
    UITSOutputInit(&output);

    VqsvcAddObjectLDAPBranchInfoNG addBranch{sizeof addBranch, &user, &branch, &text,
                                             &query,           &text, nullptr};
    VqsvcUpdateObjectLDAPBranchInfoNG updBranch{sizeof updBranch, &user, &branch, &text,
                                                &query,           12,    &text,   nullptr};
    VqsvcDeleteObjectLDAPBranchInfoNG delBranch{sizeof delBranch, &user, 12, nullptr};
    VqsvcObjectLDAPBranchesListInfoNG branches{sizeof branches, &user, &output};
    VqsvcExternalObjectOperationInfoNG external{sizeof external, &user, &text, &branch, 2, 3,
                                                nullptr};
    VqsvcExternalObjectOperationInfoNG externalNoDN = external;
    externalNoDN.pFullDN = &empty;
    VqsvcGetLDAPConfigurationDataInfoNG config{sizeof config, -1, nullptr};
    VqsvcAddUpdateProvisionedUserInfoNG provision{
        sizeof provision, &user, &text, 5, 1001, 2, 8, &text, &text, nullptr};
    VqsvcProvisionedUserTaskOperationInfoNG task{sizeof task, 1, 2, 3, 4, nullptr};
    VqsvcGetProvisionedUserTasksInfoNG tasks{sizeof tasks, 4, 7, 60, nullptr};
    VqsvcSetUserProvisioningConfigurationInfoNG setConfig{sizeof setConfig, 1, &text, 9, &text,
                                                          nullptr};
    VqsvcCreateReteriveUnixUserDetailsInfoNG unixUser{sizeof unixUser, &user, 1001, nullptr};
    VqsvcGetUserProvisioningConfigurationInfoNG getConfig{sizeof getConfig, &text, nullptr};
    VqsvcGetProvisionedUserGroupsInfoNG groups{sizeof groups, &user, &text, 5, nullptr};
    VqsvcGetUserSSHPublicKeysInfoNG keys{sizeof keys, &user, 1, nullptr};
    VqsvcAddUserSSHPublicKeyInfoNG addKey{sizeof addKey, &user, &text, nullptr};
    VqsvcDeleteUserSSHPublicKeyInfoNG delKey{sizeof delKey, &user, &text, nullptr};
    std::int64_t tunnel = 8;

    struct Case {
        std::function<int(VQSVCInfoSTC*)> call;
        Pairs pairs;
        long serviceId;
    };
    Case const cases[] = {
        {[&](VQSVCInfoSTC* i) { return VQSVCAddObjectLDAPBranch(i, &addBranch); },
         {"ServiceName=AddObjectLDAPBranchServ", "UserName=ann", "ObjectLDAPDirName=t",
          "ObjectLDAPBranchName=b3U9eA==", "ObjectLDAPQuery=cQ==", "LdapGroupMatch=t"},
         226},
        {[&](VQSVCInfoSTC* i) { return VQSVCUpdateObjectLDAPBranch(i, &updBranch); },
         {"ServiceName=UpdObjectLDAPBranchServ", "UserName=ann", "ObjectLDAPDirName=t",
          "ObjectLDAPBranchName=b3U9eA==", "ObjectLDAPQuery=cQ==", "ObjectLDAPBranchId=12",
          "LdapGroupMatch=t"},
         227},
        {[&](VQSVCInfoSTC* i) { return VQSVCDeleteObjectLDAPBranch(i, &delBranch); },
         {"ServiceName=DelObjectLDAPBranchServ", "UserName=ann", "ObjectLDAPBranchId=12"},
         228},
        {[&](VQSVCInfoSTC* i) { return VQSVCObjectLDAPBranchesList(i, &branches); },
         {"ServiceName=ObjectLDAPBranchesListServ", "UserName=ann"},
         229},
        {[&](VQSVCInfoSTC* i) { return VQSVCExternalObjectOperation(i, &external); },
         {"ServiceName=ExternalObjectOperationServ", "UserName=ann", "ExternalObjectType=2",
          "ExternalObjectOperationMode=3", "ObjectLDAPDirName=t", "LDAPFullDN=b3U9eA=="},
         232},
        {[&](VQSVCInfoSTC* i) { return VQSVCExternalObjectOperation(i, &externalNoDN); },
         {"ServiceName=ExternalObjectOperationServ", "UserName=ann", "ExternalObjectType=2",
          "ExternalObjectOperationMode=3", "ObjectLDAPDirName=t", "LDAPFullDN="},
         232},
        {[&](VQSVCInfoSTC* i) { return VQSVCGetLDAPConfigurationData(i, &config); },
         {"ServiceName=GetLDAPConfigurationDataServ", "DirectoryUsageFilter=-1"},
         233},
        {[&](VQSVCInfoSTC* i) { return VQSVCAddUpdateProvisionedUser(i, &provision); },
         {"ServiceName=AddUpdateProvisionedUserServ", "UserName=ann", "SafeName=t", "FileNumber=5",
          "ProvisionUnixID=1001", "ProvisionState=2", "ProvisionOptions=8",
          "ProvisionAdditionalData=t", "AssignedGroupsList=t"},
         262},
        {[&](VQSVCInfoSTC* i) { return VQSVCProvisionedUserTaskOperation(i, &task); },
         {"ServiceName=ProvisionedUserTaskOperationServ", "UserID=1", "SafeId=2", "FileNumber=3",
          "TaskType=4"},
         263},
        {[&](VQSVCInfoSTC* i) { return VQSVCGetProvisionedUserTasks(i, &tasks); },
         {"ServiceName=GetProvisionedUserTasksServ", "TaskType=4", "RunRecalc=Y",
          "RetentionThresholdMinutes=60"},
         265},
        {[&](VQSVCInfoSTC* i) { return VQSVCSetUserProvisioningConfiguration(i, &setConfig); },
         {"ServiceName=SetUserProvisioningConfigurationServ", "ConfigDataType=1",
          "ConfigParameter=t", "NumericValue=9", "LiteralValue=t"},
         266},
        {[&](VQSVCInfoSTC* i) { return VQSVCCreateReteriveUnixUserDetails(i, &unixUser); },
         {"ServiceName=CreateReteriveUnixUserDetailsServ", "UserName=ann", "UID=1001"},
         VQSVC_UNIX_USER_DETAILS_ID},
        {[&](VQSVCInfoSTC* i) { return VQSVCGetUserProvisioningConfiguration(i, &getConfig); },
         {"ServiceName=GetUserProvisioningConfigurationServ", "ConfigParameter=t"},
         269},
        {[&](VQSVCInfoSTC* i) { return VQSVCGetProvisionedUserGroups(i, &groups); },
         {"ServiceName=GetProvisionedUserGroupsServ", "UserName=ann", "SafeName=t", "FileNumber=5"},
         270},
        {[&](VQSVCInfoSTC* i) { return VQSVCGetUserSSHPublicKeys(i, &keys); },
         {"ServiceName=GetUserSSHPublicKeysServ", "UserName=ann", "SSHKeysManagementType=1"},
         272},
        {[&](VQSVCInfoSTC* i) { return VQSVCAddUserSSHPublicKey(i, &addKey); },
         {"ServiceName=AddUserSSHPublicKeyServ", "UserName=ann", "SSHPublicKey=t"},
         VQSVC_ADD_SSH_PUBLIC_KEY_ID},
        {[&](VQSVCInfoSTC* i) { return VQSVCDeleteUserSSHPublicKey(i, &delKey); },
         {"ServiceName=DeleteUserSSHPublicKeyServ", "UserName=ann", "SSHPublicKeyFingerprint=t"},
         277},
        {[&](VQSVCInfoSTC* i) { return VQSVCStartTunnel(i, &tunnel); },
         {"ServiceName=StartTunnelServ"},
         268},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(Chained(c.call), c.pairs) << c.pairs.front();
        EXPECT_EQ(m_lServiceId, c.serviceId) << c.pairs.front();
    }
    UITSOutputFree(&output);
}

}  // namespace
