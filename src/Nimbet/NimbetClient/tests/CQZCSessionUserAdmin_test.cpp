// The user administration rows (areas, directory branches, stations, the
// template add, the configuration check, the user name to impersonate,
// provisioning and SSH keys) through a client session, the local bridge and
// the server half against a real test Vault: the keywords each sends, in
// order, and what its answer fills.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ClientUsersBench.h"

namespace {

using Pairs = ClientUsers::Pairs;
using Row = ClientUsers::Row;

// The area, directory-branch, station and administration rows, on the
// Vault's scripted answers (the template add also on the Vault's users).
class ClientUsersAdministration : public ClientUsers {
protected:
    // The text adds scripted answers to the Vault's seed. A section is named for a service and the
    // number of the answer, Record.N gives the type of the Nth record, and Record.N.Field gives
    // one of its fields. AddUserByTemplate has no section here because it works on the Vault's own
    // users.
    std::string SeedExtra() const override {
        std::string extra;
        // These six services answer with a return code and no records, so one pattern serves them,
        // for example "[Answer.AddArea.1]" followed by "Rc = 0".
        for (char const* service :
             {"AddArea", "UpdArea", "DelArea", "AddAddress", "ActStation", "DeActStation"})
            extra += std::string("[Answer.") + service + ".1]\nRc = 0\n";
        // Three records of type 21 are areas. The record of type 3 between them is there on
        // purpose: the reader has to pass over it and still reach East behind it.
        extra +=
            "[Answer.AreasList.1]\nRecord.1 = 21\nRecord.1.AreaDesc = North\n"
            "Record.2 = 21\nRecord.2.AreaDesc = South\nRecord.2.WSSecurityLevel = 4\n"
            "Record.3 = 3\nRecord.3.UserName = stray\n"
            "Record.4 = 21\nRecord.4.AreaDesc = East\n";
        // Add, update and delete of a branch share one answer, a single record of type 62 with id
        // 7, which the rows compare with what they read.
        for (char const* service :
             {"AddObjectLDAPBranchServ", "UpdObjectLDAPBranchServ", "DelObjectLDAPBranchServ"})
            extra += std::string("[Answer.") + service +
                     ".1]\nRecord.1 = 62\nRecord.1.i64OLBRecordId = 7\n"
                     "Record.1.i18nLDAPBranchName = \"OU=Ops\"\n";
        // Record order carries the structure in the ControlVaultConfiguration answers: an 86 opens
        // a directory test and the 85s after it are its host tests. Answer 1 is well formed and
        // serves the table's row. Answer 2 puts an 84 between the directory and its host and
        // serves the failing call at the end of the test.
        extra +=
            "[Answer.ObjectLDAPBranchesListServ.1]\nRecord.1 = 62\nRecord.1.i64OLBRecordId = 7\n"
            "Record.2 = 62\nRecord.2.i64OLBRecordId = 8\n"
            "[Answer.ControlVaultConfiguration.1]\nRecord.1 = 84\nRecord.1.Status = 1\n"
            "Record.2 = 86\nRecord.2.Directory = d1\nRecord.3 = 85\nRecord.3.Host = h1\n"
            "Record.4 = 85\nRecord.4.Host = h2\nRecord.5 = 86\nRecord.5.Directory = d2\n"
            "Record.6 = 85\nRecord.6.Host = h3\n"
            "[Answer.ControlVaultConfiguration.2]\nRecord.1 = 86\nRecord.1.Directory = d1\n"
            "Record.2 = 84\nRecord.3 = 85\nRecord.3.Host = h1\n"
            "[Answer.GetUserNameToImpersonateServ.1]\nRecord.1 = 92\nRecord.1.UserName = u1\n"
            "Record.2 = 92\nRecord.2.UserName = u2\n";
        return extra;
    }
};

// The test has three parts that depend on their order. The table runs first and uses answer 1 of
// each scripted service. The user it makes from a template is then read back and logged on. Last,
// a second ControlVaultConfiguration call gets answer 2, which breaks off part way. Moving that
// call ahead of the table would swap the two answers.
TEST_F(ClientUsersAdministration, EachRowSendsItsKeywordsAndReadsItsAnswer) {
    using Names = std::vector<std::string>;
    // A row holds a name, the call, the service expected in the Vault's log and the keywords
    // expected in that request. The call makes its own input and result, so nothing carries over
    // from one row to the next, and it returns the session's code so that the bench can judge it.
    Row const rows[] = {
        {"AreaAdd",
         [](CQZCSession& s) {
             SQZGAreaAddUpdateParms parms;
             parms.Action = 3029;  // the mode's code goes whatever the input holds
             parms.AreaDescription = "North";
             parms.SecLevel = 4;
             parms.AreaOptions = 2;
             SQZGSessionTransactionGenericResult result;
             return s.AreaAdd(parms, result);
         },
         "AddArea",
         {"ServiceName=AddArea", "AreaDescription=North", "SecLevel=4", "AreaOptions=2"}},
        {"AreaUpdate",
         [](CQZCSession& s) {
             SQZGAreaAddUpdateParms parms;
             parms.Action = 3009;
             // SecLevel is not set here and is still expected on the wire as SecLevel=0, so an
             // update that gives just a description also carries a level.
             parms.AreaDescription = "North";
             SQZGSessionTransactionGenericResult result;
             return s.AreaUpdate(parms, result);
         },
         "UpdArea",
         {"ServiceName=UpdArea", "AreaDescription=North", "SecLevel=0"}},
        {"AreasList",
         [](CQZCSession& s) {
             SQZGAreasListParms parms;
             SQZGAreasList result;
             // The code is kept and returned at the end so that the checks on the result can run
             // in between.
             std::int64_t const rc = s.AreasList(parms, result);
             Names areas;
             for (SQZGArea const* area : result.Areas)
                 areas.emplace_back(area->AreaDesc.Cstr());
             // The whole vector is compared, so this covers the order of the areas as well as the
             // absence of the stray record.
             EXPECT_EQ(areas, (Names{"North", "South", "East"}));
             // EXPECT_EQ lets the code go on after a failure, so the size is tested again before
             // an element is indexed.
             if (result.Areas.size() == 3) {
                 // The index counts areas, not records: South is Areas[1], and East, the answer's
                 // Record.4, is Areas[2].
                 EXPECT_EQ(result.Areas[1]->WSSecurityLevel, 4);
             }
             return rc;
         },
         "AreasList",
         {"ServiceName=AreasList"}},
        {"AreaAddressAdd",
         [](CQZCSession& s) {
             SQZGAreaAddressAddParms parms;
             parms.AreaDescription = "North";
             parms.FromAddress = "10.0.0.1";
             parms.ToAddress = "10.0.0.9";
             // The mask is set last but is expected between the two addresses: the request's order
             // is its own and does not follow the order of these assignments.
             parms.MaskSize = 24;
             SQZGSessionTransactionGenericResult result;
             return s.AreaAddressAdd(parms, result);
         },
         "AddAddress",
         {"ServiceName=AddAddress", "AreaDescription=North", "FromAddress=10.0.0.1", "MaskSize=24",
          "ToAddress=10.0.0.9"}},
        {"AreaDelete",
         [](CQZCSession& s) {
             SQZGAreaDeleteParms parms;
             parms.AreaDescription = "North";
             SQZGSessionTransactionGenericResult result;
             return s.AreaDelete(parms, result);
         },
         "DelArea",
         {"ServiceName=DelArea", "AreaDescription=North"}},
        {"LDAPBranchAdd",
         [](CQZCSession& s) {
             SQZGAddLDAPBranchParms parms;
             parms.UserName = "Prov1";
             parms.ObjectLDAPDirName = "dir1";
             parms.ObjectLDAPBranchName = "OU=Ops";
             parms.ObjectLDAPQuery = "(cn=*)";
             SQZGLDAPBranchDetails result;
             std::int64_t const rc = s.LDAPBranchAdd(parms, result);
             // The input has no id, so a 7 can come only from the answer. The name checked next
             // equals the one sent and would prove less by itself.
             EXPECT_EQ(result.LDAPBranchId, 7);
             EXPECT_STREQ(result.LDAPBranchName.Cstr(), "OU=Ops");
             return rc;
         },
         "AddObjectLDAPBranchServ",
         {"ServiceName=AddObjectLDAPBranchServ", "UserName=Prov1", "ObjectLDAPDirName=dir1"}},
        {"LDAPBranchUpdate",
         [](CQZCSession& s) {
             SQZGUpdateLDAPBranchParms parms;
             parms.UserName = "Prov1";
             // For an update the id is part of the input and picks the branch. It is expected
             // after the directory name, although it is set before it here.
             parms.ObjectLDAPBranchId = 7;
             parms.ObjectLDAPDirName = "dir1";
             SQZGLDAPBranchDetails result;
             std::int64_t const rc = s.LDAPBranchUpdate(parms, result);
             EXPECT_EQ(result.LDAPBranchId, 7);
             return rc;
         },
         "UpdObjectLDAPBranchServ",
         {"ServiceName=UpdObjectLDAPBranchServ", "UserName=Prov1", "ObjectLDAPDirName=dir1",
          "ObjectLDAPBranchId=7"}},
        {"LDAPBranchDelete",
         [](CQZCSession& s) {
             SQZGDeleteLDAPBranchParms parms;
             parms.UserName = "Prov1";
             parms.ObjectLDAPBranchId = 7;
             // The delete also answers with a branch record, so it takes a details object instead
             // of the generic result of the other deletes.
             SQZGLDAPBranchDetails result;
             return s.LDAPBranchDelete(parms, result);
         },
         "DelObjectLDAPBranchServ",
         {"ServiceName=DelObjectLDAPBranchServ", "UserName=Prov1", "ObjectLDAPBranchId=7"}},
        {"LDAPBranchesList",
         [](CQZCSession& s) {
             SQZGLDAPBranchesListParms parms;
             parms.UserName = "Prov1";
             SQZGLDAPBrancesList result;
             std::int64_t const rc = s.LDAPBranchesList(parms, result);
             // The scripted answer has two records of type 62, with ids 7 and 8, and each becomes
             // one entry.
             EXPECT_EQ(result.LDAPBranchDetails.size(), 2u);
             return rc;
         },
         "ObjectLDAPBranchesListServ",
         {"ServiceName=ObjectLDAPBranchesListServ", "UserName=Prov1"}},
        {"StationActDeAct",
         [](CQZCSession& s) {
             SQZGStationActDeActParms parms;
             // The action chooses the service, here ActStation, and is not among the keywords the
             // row expects.
             parms.Action = SQZGStationActDeActParms::kActivate;
             parms.TrusterName = CQZGI18NString(I18N_ENCODING_UTF8, "App1");
             parms.StationDescription = "host-1";
             SQZGSessionTransactionGenericResult result;
             return s.StationActDeAct(parms, result);
         },
         "ActStation",
         {"ServiceName=ActStation", "TrusterName=App1", "StationDescription=host-1"}},
        {"ControlVaultConfiguration",
         [](CQZCSession& s) {
             SQZGControlVaultConfigurationParms parms;
             parms.ConfigurationStream = CQZGI18NString(I18N_ENCODING_UTF8, "<conf/>");
             parms.CVCOptions = 3;
             SQZGControlVaultConfigurationDetails result;
             std::int64_t const rc = s.ControlVaultConfiguration(parms, result);
             // The status comes from the 84 record at the head of the answer, which belongs to the
             // whole result and not to one directory.
             EXPECT_EQ(result.Status, 1);
             std::vector<std::size_t> hosts;
             for (SQZGLDAPDirectoryConfTestDetails const* test :
                  result.LDAPDirectoryConfTestDetailsLists)
                 hosts.push_back(test->LDAPHostConfTestDetailsLists.size());
             // The records run 84, 86 (d1), 85 (h1), 85 (h2), 86 (d2), 85 (h3). A host goes to the
             // directory opened last, so d1 has two and d2 has one. Hosts put in the wrong place,
             // or a flat list of three, would change these counts.
             EXPECT_EQ(hosts, (std::vector<std::size_t>{2, 1}));
             return rc;
         },
         "ControlVaultConfiguration",
         {"ServiceName=ControlVaultConfiguration", "CVCOptions=3"}},
        {"GetUserNameToImpersonate",
         [](CQZCSession& s) {
             SQZGGetUserNameToImpersonateParms parms;
             parms.UserName = "App1";
             parms.DomainName = "corp";
             SQZGUserNameToImpersonateDetails result;
             std::int64_t const rc = s.GetUserNameToImpersonate(parms, result);
             EXPECT_STREQ(result.UserName.GetUTF8(), "u2");  // the last one stands
             return rc;
         },
         "GetUserNameToImpersonateServ",
         {"ServiceName=GetUserNameToImpersonateServ", "UserName=App1"}},
        {"AddUserByTemplate",
         [](CQZCSession& s) {
             SQZGAddUserByTemplateParms parms;
             parms.UserName = "gina";
             parms.TemplateName = "App1";
             // The credential file made after the table has to carry this same password, or the
             // new user's logon fails.
             parms.Password = "Gina-Pass-1";
             parms.AddUserByTemplateSecret.SetUTF8("template-secret", -2);
             // The nested personal details go out flat, as a plain LastName keyword. The password
             // and the template secret show as * in the Vault's log, so the row can check that
             // they were sent but not their values.
             parms.PersonalDetails.LastName = "Gray";
             SQZGSessionTransactionGenericResult result;
             return s.AddUserByTemplate(parms, result);
         },
         "AddUserByTemplate",
         {"ServiceName=AddUserByTemplate", "UserName=gina", "TemplateName=App1", "Password=*",
          "LastName=Gray", "AddUserByTemplateSecret=*"}},
    };
    // A failed ASSERT inside RunRows would leave only RunRows. The wrapper ends this test too,
    // which matters because the steps below need the user gina and the answers already used by the
    // table.
    ASSERT_NO_FATAL_FAILURE(RunRows(rows));

    // The template's user exists with its details and logs on.
    SQZGUserParms parms;
    parms.UserName = "gina";
    SQZGUserDetailsEX details;
    ASSERT_EQ(m_pSession->UserDetails(parms, details), 0) << TopCode();
    // Gray was given only in the template add, so finding it here shows that the Vault stored the
    // personal details with the user.
    EXPECT_STREQ(details.UserDetails.UserPersonalDetails.LastName.Cstr(), "Gray");
    SQZGCreateSessionFromFileParms create;
    create.VaultName = kVault;
    create.CredFileName = CredFile("gina.cred", "gina", "Gina-Pass-1").c_str();
    CQZCSession* gina = nullptr;
    // This has to be an ASSERT: after a failure gina could still be null, and the lines below use
    // it.
    ASSERT_EQ(CreateSessionFromFile(create, gina), 0) << TopCode();
    // EXPECT rather than ASSERT, so that the session is still ended when the logon fails.
    EXPECT_EQ(Logon(gina), 0) << TopCode();
    EndSession(gina, true);

    // A host test after an 84 has no directory test: the walk stops there,
    // keeping what it read, and the session goes on.
    SQZGControlVaultConfigurationParms again;
    // A fresh result, so the single directory counted below can come only from this call.
    SQZGControlVaultConfigurationDetails result;
    // This is the second call of the service and gets answer 2: 86 (d1), 84, then 85 (h1). The
    // host finds no open directory, and the call returns a negative code.
    EXPECT_LT(m_pSession->ControlVaultConfiguration(again, result), 0);
    // The full text is wanted here, not just the top code, and it is copied before the AreasList
    // call below.
    std::string const errors = g_ThreadError.GetRef().GetAllErrors().Cstr();
    // The message names the item found and the context it needed, which tells this failure from
    // any other negative return.
    EXPECT_NE(errors.find("item [LDAPHostConfTestDetails] out of [LDAPDirectoryConfTestDetails] "
                          "context."),
              std::string::npos)
        << errors;
    // The directory d1 was read before the misplaced host, and the failure does not take it back
    // out of the caller's result.
    EXPECT_EQ(result.LDAPDirectoryConfTestDetailsLists.size(), 1u);
    SQZGAreasListParms list;
    SQZGAreasList areas;
    // The table has already used the one scripted AreasList answer, so this checks the return code
    // and not what the list holds.
    EXPECT_EQ(m_pSession->AreasList(list, areas), 0) << TopCode();
}

// The provisioning and SSH-key rows on the Vault's scripted answers.
class ClientUsersProvisioning : public ClientUsers {
protected:
    // The string is built from adjacent literals that the compiler joins, so the \n at the end of
    // an entry is what keeps the next key off the same line.
    std::string SeedExtra() const override {
        // In the task answers a 95 opens a task, and the 93 (user) and 41 (file category) records
        // after it belong to that task. Answer 1 gives a task of type 2 with a user and two
        // categories, then a task of type 3 with one category. Answer 2 starts with a 41 and no
        // task, for the failing call after the table.
        return "[Answer.AddUpdateProvisionedUserServ.1]\nRecord.1 = 93\n"
               "Record.1.UserName = puser\nRecord.1.i64FileNumber = 12\n"
               "Record.1.i64ProvisionUnixID = 5001\n"
               "[Answer.GetProvisionedUserTasksServ.1]\n"
               "Record.1 = 95\nRecord.1.iTaskType = 2\n"
               "Record.2 = 93\nRecord.2.UserName = puser\n"
               "Record.3 = 41\nRecord.3.Name = Address\nRecord.3.Value = h1\n"
               "Record.4 = 41\nRecord.4.Name = UserName\nRecord.4.Value = root\n"
               "Record.5 = 95\nRecord.5.iTaskType = 3\n"
               "Record.6 = 41\nRecord.6.Name = Address\nRecord.6.Value = h2\n"
               "[Answer.GetProvisionedUserTasksServ.2]\n"
               "Record.1 = 41\nRecord.1.Name = Address\n"
               "[Answer.ProvisionedUserTaskOperationServ.1]\nRecord.1 = 94\n"
               "Record.1.i64StatusCode = 4\n"
               "[Answer.SetUserProvisioningConfigurationServ.1]\nRc = 0\n"
               "[Answer.CreateReteriveUnixUserDetailsServ.1]\nRecord.1 = 96\n"
               "Record.1.i18nUserName = puser\nRecord.1.i64GeneratedUnixID = 5002\n"
               "[Answer.GetUserProvisioningConfigurationServ.1]\nRecord.1 = 97\n"
               "Record.1.ConfigParameter = MinUID\nRecord.1.NumericValue = 5000\n"
               "[Answer.GetProvisionedUserGroupsServ.1]\nRecord.1 = 98\n"
               "Record.1.i18nGroupName = wheel\nRecord.2 = 98\nRecord.2.i18nGroupName = adm\n"
               "[Answer.GetUserSSHPublicKeysServ.1]\nRecord.1 = 99\n"
               "Record.1.Fingerprint = fp1\nRecord.2 = 99\nRecord.2.Fingerprint = fp2\n"
               "[Answer.AddUserSSHPublicKeyServ.1]\nRecord.1 = 105\n"
               "Record.1.Fingerprint = fp3\n"
               "[Answer.DeleteUserSSHPublicKeyServ.1]\nRc = 0\n";
    }
};

// The rows run on scripted answers, so what one returns does not depend on what an earlier one
// sent. The order matters for GetProvisionedUserTasks alone: its row takes answer 1, and the call
// after the table needs answer 2.
TEST_F(ClientUsersProvisioning, EachRowSendsItsKeywordsAndReadsItsAnswer) {
    Row const rows[] = {
        {"AddUpdateProvisionedUser",
         [](CQZCSession& s) {
             SQZGProvisionedUserParms parms;
             parms.UserName = CQZGI18NString(I18N_ENCODING_UTF8, "puser");
             parms.SafeName = CQZGI18NString(I18N_ENCODING_UTF8, "S1");
             parms.FileNumber = 12;
             parms.ProvisionUnixID = 5001;
             parms.ProvisionState = 1;
             parms.AssignedGroupsList = CQZGI18NString(I18N_ENCODING_UTF8, "wheel");
             // The result starts out fresh, so although the user name, 12 and 5001 repeat what was
             // sent, they can get here only by being read from the answer's 93 record.
             SQZGProvisionedUserDetails result;
             std::int64_t const rc = s.AddUpdateProvisionedUser(parms, result);
             EXPECT_STREQ(result.UserName.GetUTF8(), "puser");
             EXPECT_EQ(result.i64FileNumber, 12);
             EXPECT_EQ(result.i64ProvisionUnixID, 5001);
             return rc;
         },
         "AddUpdateProvisionedUserServ",
         {"ServiceName=AddUpdateProvisionedUserServ", "UserName=puser", "SafeName=S1",
          "FileNumber=12", "ProvisionUnixID=5001", "ProvisionState=1", "AssignedGroupsList=wheel"}},
        {"GetProvisionedUserTasks",
         [](CQZCSession& s) {
             SQZGGetProvisionedUserTasksParms parms;
             parms.TaskType = 2;
             // A true flag travels as the letter Y, as the expected RunRecalc=Y shows, and not as
             // a number.
             parms.RunRecalc = true;
             parms.RetentionThresholdMinutes = 30;
             SQZGProvisionedUserTasksList result;
             std::int64_t const rc = s.GetProvisionedUserTasks(parms, result);
             std::vector<std::size_t> categories;
             for (SQZGProvisionedUserTaskDetailsEx const* task : result.ProvisionedUserTasks)
                 categories.push_back(task->MachineFileCategories.size());
             // The records run 95, 93, 41, 41, 95, 41. A category joins the task opened last, so
             // the first task has two and the second has one.
             EXPECT_EQ(categories, (std::vector<std::size_t>{2, 1}));
             // The elements are indexed below, and the EXPECT above does not stop the row when the
             // list is short.
             if (result.ProvisionedUserTasks.size() == 2) {
                 EXPECT_STREQ(
                     result.ProvisionedUserTasks[0]->ProvisionedUserDetails.UserName.GetUTF8(),
                     "puser");
                 EXPECT_STREQ(
                     result.ProvisionedUserTasks[1]->ProvisionedUserDetails.UserName.GetUTF8(), "");
                 // The request asked for type 2, so a 3 here shows that the type is taken from the
                 // task's own record and not copied from the input.
                 EXPECT_EQ(result.ProvisionedUserTasks[1]->iTaskType, 3);
             }
             return rc;
         },
         "GetProvisionedUserTasksServ",
         {"ServiceName=GetProvisionedUserTasksServ", "TaskType=2", "RunRecalc=Y",
          "RetentionThresholdMinutes=30"}},
        {"ProvisionedUserTaskOperation",
         [](CQZCSession& s) {
             SQZGProvisionedUserTaskParms parms;
             // The four numbers all differ, so two keywords with their values swapped would show
             // up in the request.
             parms.UserID = 9;
             parms.SafeId = 3;
             parms.FileNumber = 12;
             parms.TaskType = 2;
             SQZGProvisionedUserTaskDetails result;
             std::int64_t const rc = s.ProvisionedUserTaskOperation(parms, result);
             EXPECT_EQ(result.i64StatusCode, 4);
             return rc;
         },
         "ProvisionedUserTaskOperationServ",
         {"ServiceName=ProvisionedUserTaskOperationServ", "UserID=9", "SafeId=3", "FileNumber=12",
          "TaskType=2"}},
        {"SetUserProvisioningConfiguration",
         [](CQZCSession& s) {
             SQZGSetUserProvisioningConfigurationParms parms;
             parms.ConfigDataType = 1;
             parms.ConfigParameter = CQZGI18NString(I18N_ENCODING_UTF8, "MinUID");
             // This value is only sent. The row that reads MinUID back gets its 5000 from the
             // script, not from what is set here.
             parms.NumericValue = 5000;
             SQZGSessionTransactionGenericResult result;
             return s.SetUserProvisioningConfiguration(parms, result);
         },
         "SetUserProvisioningConfigurationServ",
         {"ServiceName=SetUserProvisioningConfigurationServ", "ConfigDataType=1",
          "ConfigParameter=MinUID", "NumericValue=5000"}},
        {"CreateReteriveUnixUserDetails",
         [](CQZCSession& s) {
             SQZGCreateReteriveUnixUserDetailsParms parms;
             parms.UserName = CQZGI18NString(I18N_ENCODING_UTF8, "puser");
             // The id goes out as UID and comes back in i64GeneratedUnixID, so the row covers a
             // field whose name differs between request and answer.
             parms.UID = 5002;
             SQZGUnixUserDetails result;
             std::int64_t const rc = s.CreateReteriveUnixUserDetails(parms, result);
             EXPECT_EQ(result.i64GeneratedUnixID, 5002);
             return rc;
         },
         "CreateReteriveUnixUserDetailsServ",
         {"ServiceName=CreateReteriveUnixUserDetailsServ", "UserName=puser", "UID=5002"}},
        {"GetUserProvisioningConfiguration",
         [](CQZCSession& s) {
             SQZGGetUserProvisioningConfigurationParms parms;
             parms.ConfigParameter = CQZGI18NString(I18N_ENCODING_UTF8, "MinUID");
             SQZGUserProvisioningConfigurationDetails result;
             std::int64_t const rc = s.GetUserProvisioningConfiguration(parms, result);
             // A numeric setting is read from the record's NumericValue, the field that the Set
             // row fills under the same name.
             EXPECT_EQ(result.NumericValue, 5000);
             return rc;
         },
         "GetUserProvisioningConfigurationServ",
         {"ServiceName=GetUserProvisioningConfigurationServ", "ConfigParameter=MinUID"}},
        {"GetProvisionedUserGroups",
         [](CQZCSession& s) {
             SQZGGetProvisionedUserGroupsParms parms;
             parms.UserName = CQZGI18NString(I18N_ENCODING_UTF8, "puser");
             parms.SafeName = CQZGI18NString(I18N_ENCODING_UTF8, "S1");
             parms.FileNumber = 12;
             SQZGProvisionedUserGroupsDetails result;
             std::int64_t const rc = s.GetProvisionedUserGroups(parms, result);
             // The answer has two records of type 98, wheel and adm, and each has to become its
             // own entry instead of the second replacing the first.
             EXPECT_EQ(result.ProvisionedGroups.size(), 2u);
             return rc;
         },
         "GetProvisionedUserGroupsServ",
         {"ServiceName=GetProvisionedUserGroupsServ", "UserName=puser", "SafeName=S1",
          "FileNumber=12"}},
        {"GetUserSSHPublicKeys",
         [](CQZCSession& s) {
             SQZGGetUserSSHPublicKeysParms parms;
             parms.UserName = CQZGI18NString(I18N_ENCODING_UTF8, "puser");
             parms.SSHKeysManagementType = 1;
             SQZGUserSSHPublicKeyList result;
             std::int64_t const rc = s.GetUserSSHPublicKeys(parms, result);
             std::vector<std::string> prints;
             for (SQZGUserSSHPublicKey const* key : result.UserSSHPublicKeys)
                 prints.emplace_back(key->Fingerprint.Cstr());
             EXPECT_EQ(prints, (std::vector<std::string>{"fp1", "fp2"}));
             return rc;
         },
         "GetUserSSHPublicKeysServ",
         {"ServiceName=GetUserSSHPublicKeysServ", "UserName=puser", "SSHKeysManagementType=1"}},
        {"AddUserSSHPublicKey",
         [](CQZCSession& s) {
             SQZGAddUserSSHPublicKeyParms parms;
             parms.UserName = CQZGI18NString(I18N_ENCODING_UTF8, "puser");
             // The value has a space in it, and the row expects it back whole from the Vault's log
             // as one keyword.
             parms.SSHPublicKey = CQZGI18NString(I18N_ENCODING_UTF8, "ssh-ed25519 AAAA");
             SQZGUserSSHPublicKeyDetails result;
             std::int64_t const rc = s.AddUserSSHPublicKey(parms, result);
             // The fingerprint comes from the scripted record and is not worked out from the key
             // text, so the short text above is enough.
             EXPECT_STREQ(result.Fingerprint.Cstr(), "fp3");
             return rc;
         },
         "AddUserSSHPublicKeyServ",
         {"ServiceName=AddUserSSHPublicKeyServ", "UserName=puser",
          "SSHPublicKey=ssh-ed25519 AAAA"}},
        {"DeleteUserSSHPublicKey",
         [](CQZCSession& s) {
             SQZGDeleteUserSSHPublicKeyParms parms;
             parms.UserName = CQZGI18NString(I18N_ENCODING_UTF8, "puser");
             // A key is removed by its fingerprint, while it is added by its full text. No earlier
             // add is needed here, since the Vault's answer is scripted.
             parms.SSHPublicKeyFingerprint = CQZGI18NString(I18N_ENCODING_UTF8, "fp3");
             SQZGSessionTransactionGenericResult result;
             return s.DeleteUserSSHPublicKey(parms, result);
         },
         "DeleteUserSSHPublicKeyServ",
         {"ServiceName=DeleteUserSSHPublicKeyServ", "UserName=puser",
          "SSHPublicKeyFingerprint=fp3"}},
    };
    // The table has to finish first: its GetProvisionedUserTasks row uses up answer 1, which
    // leaves the badly ordered answer 2 for the call below.
    ASSERT_NO_FATAL_FAILURE(RunRows(rows));

    // A file category before any task is out of its context.
    SQZGGetProvisionedUserTasksParms parms;
    SQZGProvisionedUserTasksList result;
    // Answer 2 holds a single 41 record. With no task open there is nothing to attach it to, so
    // the call fails instead of dropping the category.
    EXPECT_LT(m_pSession->GetProvisionedUserTasks(parms, result), 0);
    std::string const errors = g_ThreadError.GetRef().GetAllErrors().Cstr();
    // The text names the operation, the item and the context it lacked, so a failure for another
    // reason would not pass.
    EXPECT_NE(errors.find("VQSVCGetProvisionedUserTasks output error: item [FileCategory] out of "
                          "[ProvisionedUserTaskDetailsEx] context."),
              std::string::npos)
        << errors;
    // The bad record comes first, so nothing had been read, and the reader must not make up a task
    // to hold the category.
    EXPECT_TRUE(result.ProvisionedUserTasks.empty());
}

}  // namespace
