// The response elements: their XML against texts written out by hand,
// attribute names, and the shared ACL objects of the list-ACLs answer.

#include "KeywardProtocol/CKWDErrorResponse.h"
#include "KeywardProtocol/CKWDExecCmdResponses.h"
#include "KeywardProtocol/CKWDListACLsResponse.h"
#include "KeywardProtocol/CKWDMaintenanceResponse.h"
#include "KeywardProtocol/CKWDPasswordResponse.h"
#include "KeywardProtocol/CKWDProtocolExceptions.h"
#include "KeywardProtocol/CQZPamNssResponse.h"
#include "KeywardProtocol/CQZUserProvisioningResponse.h"
#include "KeywardProtocol/tests/KWDTestSupport.h"

namespace {

std::string ResponseText(char const* type, unsigned id, std::string const& own) {
    return std::string("<Elements><Element><ElementType>") + type +
           "</ElementType><ResponseBase><ResponseId>" + std::to_string(id) + "</ResponseId>" + own +
           "</ResponseBase></Element></Elements>";
}

class CKWDResponsesTest : public KWDTest {};

TEST_F(CKWDResponsesTest, PasswordResponseFormAndAttributes) {
    CKWDPasswordResponse response;
    std::string const text = KWDElementsText(response);
    EXPECT_EQ(ResponseText("PasswordResponse", 0,
                           "<PasswordResponse><Password></Password><Flags>0</Flags>"
                           "<AlterPassword></AlterPassword><PassProps/>"
                           "<PasswordChangeInProcess>false</PasswordChangeInProcess>"
                           "</PasswordResponse>"),
              text);
    auto read = KWDLoadedAs<CKWDPasswordResponse>(
        ResponseText("PasswordResponse", 1,
                     "<PasswordResponse><password>pw</password><Unknown>x</Unknown>"
                     "<PassProps><UserName>bob</UserName></PassProps></PasswordResponse>"));
    ASSERT_NE(nullptr, read);
    EXPECT_STREQ("pw", read->GetPasswordContent().Cstr());
    EXPECT_EQ(0u, read->GetPasswordFlags());
    for (char const* name : {"password", "PASSWORD"})
        EXPECT_STREQ("pw", read->GetAttribute(name)[0].Cstr());
    EXPECT_STREQ("bob", read->GetAttribute("PassProps.username")[0].Cstr());
    EXPECT_EQ("008E Attribute name [PassProps.Address] does not exist",
              KWDRaised([&] { read->GetAttribute("PassProps.Address"); }));
    read->SetAttribute("PassProps.Owner", "ops");
    read->SetAttribute("ResponseId", "9");
    EXPECT_NE(std::string::npos, KWDElementsText(*read).find("<Owner>ops</Owner>"));
    EXPECT_EQ(9u, read->GetResponseId());
    EXPECT_EQ("003E Expected XML key [PasswordResponse] does not exist or exists more than once",
              KWDRaised([&] {
                  KWDLoadElements(ResponseText("PasswordResponse", 1,
                                               "<PasswordResponse/><PasswordResponse/>"));
              }));
    EXPECT_EQ("003E Expected XML key [ResponseBase] does not exist or exists more than once",
              KWDRaised([&] {
                  KWDLoadElements(
                      "<Elements><Element><ElementType>PasswordResponse</ElementType></Element>"
                      "</Elements>");
              }));
}

TEST_F(CKWDResponsesTest, ErrorResponseIsOneLineAndNotReadByName) {
    CKWDErrorResponse error(1, 87, "KWDAP087E Not allowed\nsecond line\n");
    EXPECT_EQ(ResponseText("ErrorResponse", 1,
                           "<ErrorResponse><ErrorCode>87</ErrorCode>"
                           "<ErrorMsg>KWDAP087E Not allowed second line </ErrorMsg>"
                           "</ErrorResponse>"),
              KWDElementsText(error));
    EXPECT_EQ("008E Attribute name [ErrorCode] does not exist",
              KWDRaised([&] { error.GetAttribute("ErrorCode"); }));
    EXPECT_STREQ("1", error.GetAttribute("responseid")[0].Cstr());
}

TEST_F(CKWDResponsesTest, MaintenanceResponseFormAndLines) {
    CKWDMaintenanceResponse response;
    EXPECT_EQ(ResponseText("MaintenanceResponse", 0,
                           "<MaintenanceResponse><EndedSuccessfully>true</EndedSuccessfully>"
                           "<ParmetersDescription/></MaintenanceResponse>"),
              KWDElementsText(response));
    response.SetParmsDesc({"first"});
    response.SetAttribute("ParmetersDescription", "a\x01 b");
    response.SetAttribute("parmetersdescription", " ");
    std::string const text = KWDElementsText(response);
    EXPECT_NE(std::string::npos,
              text.find("<ParmetersDescription><DescLine>first</DescLine><DescLine>a_x0001x_ b"
                        "</DescLine><DescLine> </DescLine></ParmetersDescription>"));
    auto read = KWDLoadedAs<CKWDMaintenanceResponse>(text);
    EXPECT_EQ((CKWDStringList{"first", "a\x01 b", " "}), read->GetParmsDesc());
    EXPECT_EQ(
        "003E Expected XML key [MaintenanceResponse] does not exist or exists more than "
        "once",
        KWDRaised([&] {
            KWDLoadElements(ResponseText("MaintenanceResponse", 0,
                                         "<MaintenanceResponse/><MaintenanceResponse/>"));
        }));
}

TEST_F(CKWDResponsesTest, CommandExecutionResponses) {
    CKWDExecRSCmdResponse rs;
    EXPECT_STREQ("false", rs.GetAttribute("Rc")[0].Cstr());
    EXPECT_STREQ("0", rs.GetAttribute("CmdBitLevel")[0].Cstr());
    EXPECT_STREQ("0", rs.GetAttribute("PreloadType")[0].Cstr());
    EXPECT_STREQ("", rs.GetAttribute("AllowWritablePath")[0].Cstr());
    EXPECT_EQ(ResponseText("ExecRSCmdResponse", 0,
                           "<ExecRSCmdResponse><Rc>false</Rc><ErrorMessage></ErrorMessage>"
                           "<CmdBitLevel>0</CmdBitLevel><PreloadType>0</PreloadType>"
                           "<AllowWritablePath></AllowWritablePath>"
                           "<DenyWritablePath></DenyWritablePath></ExecRSCmdResponse>"),
              KWDElementsText(rs));
    EXPECT_EQ("009E The value [maybe] is invalid for the attribute [Rc]", KWDRaised([&] {
                  KWDLoadElements(ResponseText("ExecRSCmdResponse", 0,
                                               "<ExecRSCmdResponse><Rc>maybe</Rc>"
                                               "</ExecRSCmdResponse>"));
              }));
    auto ack = KWDLoadedAs<CKWDAckResponse>(
        ResponseText("AckResponse", 0, "<AckResponse><Anything>x</Anything></AckResponse>"));
    ASSERT_NE(nullptr, ack);
    EXPECT_EQ("008E Attribute name [CommandRc] does not exist",
              KWDRaised([&] { ack->GetAttribute("CommandRc"); }));
    CKWDExecCmdResponse done(2, 3, "out", 12);
    EXPECT_EQ(ResponseText("ExecCmdResponse", 2,
                           "<ExecCmdResponse><CommandRc>3</CommandRc><CommandOutput>out"
                           "</CommandOutput><CommandLength>12</CommandLength></ExecCmdResponse>"),
              KWDElementsText(done));
    // The relay's end: the count reached or passed, never only on equality
    // (a line feed turned into CR LF makes more bytes arrive than counted).
    struct Relay {
        long long relayed;
        bool complete;
    } const relays[] = {{0, false}, {11, false}, {12, true}, {13, true}, {1000, true}};
    for (auto const& r : relays)
        EXPECT_EQ(r.complete, done.IsOutputComplete(r.relayed)) << r.relayed;
    done.SetCommandOutputLength(-5);  // a wrong count from the service
    EXPECT_TRUE(done.IsOutputComplete(0));
}

TEST_F(CKWDResponsesTest, ListAclsResponseSharesItsAclsAndIsShownSafely) {
    auto acl = std::make_shared<CKWDCommandACL>("Allow", "/bin/ls", "files",
                                                CKWDCaseSensitiveMap{{"Tty", "1"}});
    CKWDListACLsResponse response(1, "alice", "root", {acl},
                                  CKWDCaseSensitiveMap{{"Log", "yes"}, {"log", "no"}});
    std::string const text = KWDElementsText(response);
    EXPECT_EQ(ResponseText("ListACLsResponse", 1,
                           "<ListACLsResponse><VaultUser>alice</VaultUser>"
                           "<PrivilegedAccount>root</PrivilegedAccount><CommandACLs><CommandACL>"
                           "<Type>Allow</Type><Command>/bin/ls</Command><CommandGroup>files"
                           "</CommandGroup><Restrictions><Tty>1</Tty></Restrictions></CommandACL>"
                           "</CommandACLs><DefaultRestictions><Log>yes</Log><log>no</log>"
                           "</DefaultRestictions></ListACLsResponse>"),
              text);
    auto copy = std::unique_ptr<CKWDResponseBase>(response.Clone());
    acl->SetCommand("/bin/cat");
    EXPECT_STREQ("/bin/cat",
                 dynamic_cast<CKWDListACLsResponse&>(*copy).GetACLs().front()->GetCommand().Cstr());
    CKWDCommandACLList list = response.GetACLs();
    CKWDCommandACL::FreeObjectsList(list);
    EXPECT_TRUE(list.empty());
    EXPECT_STREQ("/bin/cat", response.GetACLs().front()->GetCommand().Cstr());  // still there

    auto read = KWDLoadedAs<CKWDListACLsResponse>(
        ResponseText("ListACLsResponse", 1,
                     "<ListACLsResponse><DefaultRestrictions><x>1</x></DefaultRestrictions>"
                     "<CommandACLs><A><Type>T</Type><Command>c1</Command></A></CommandACLs>"
                     "<CommandACLs><A><Type>T</Type><Command>c2</Command></A></CommandACLs>"
                     "</ListACLsResponse>"));
    ASSERT_NE(nullptr, read);
    EXPECT_TRUE(read->GetDefaultRestrictions().empty());  // misspelt otherwise: not read
    ASSERT_EQ(2u, read->GetACLs().size());
    EXPECT_STREQ("c2", read->GetACLs().back()->GetCommand().Cstr());
    read->SetAttribute("vaultuser", "bob");
    EXPECT_STREQ("bob", read->GetVaultUser().Cstr());
    for (char const* name : {"CommandACLs", "DefaultRestictions"})
        EXPECT_THROW(read->GetAttribute(name), CKWDProtocolAttrNameNotExistsException);

    EXPECT_EQ(
        "The default restrictions are:\nLog=yes;log=no;\n"
        "User alice has the following access control list to run as user root:\n"
        "Command Group   Permission Command                        Restrictions\n"
        "files           Allow      /bin/cat                       Tty=1;\n",
        response.FormatForDisplay(""));
    CKWDListACLsResponse empty(1, "al\x1B[2Jice", "root", {}, {});
    EXPECT_EQ("There is no access control list for user al?[2Jice to run as user root.\n",
              empty.FormatForDisplay(""));
    EXPECT_EQ(
        "There is no access control list for command /bin/x. User al?[2Jice is not allowed to "
        "run this command as user root.\n",
        empty.FormatForDisplay("/bin/x"));
}

TEST_F(CKWDResponsesTest, ProvisioningAndPamNssResponses) {
    CQZUserProvisioningResponse provisioned(5, "new pw");
    std::string const text = KWDElementsText(provisioned);
    EXPECT_EQ(ResponseText("UserProvisioningResponse", 5,
                           "<UserProvisioningResponse><ProvisionedPassword>new pw"
                           "</ProvisionedPassword></UserProvisioningResponse>"),
              text);
    auto read = KWDLoadedAs<CQZUserProvisioningResponse>(text);
    EXPECT_STREQ("new pw", read->GetProvisionedPassword().Cstr());
    EXPECT_EQ(5u, read->GetResponseId());

    CQZPamNssResponseUserDetails user;
    EXPECT_EQ(ResponseText("PamNssUserDetailsResponse", 0,
                           "<PamNssResponse><ResponseCode>0</ResponseCode>"
                           "<PamNssResponseUserName></PamNssResponseUserName>"
                           "<PamNssResponsePassword></PamNssResponsePassword>"
                           "<PamNssResponseUid>0</PamNssResponseUid>"
                           "<PamNssResponseGid>0</PamNssResponseGid>"
                           "<PamNssResponseGcos></PamNssResponseGcos>"
                           "<PamNssResponseDir></PamNssResponseDir>"
                           "<PamNssResponseShell></PamNssResponseShell></PamNssResponse>"),
              KWDElementsText(user));
    user.SetResponseCode(-1);
    user.SetPassword("x");
    std::unique_ptr<CKWDResponseBase> clone(user.Clone());
    auto& copied = dynamic_cast<CQZPamNssResponseUserDetails&>(*clone);
    EXPECT_EQ(-1, copied.GetResponseCode());
    EXPECT_EQ(CQZPamNssResponse::PAMNSS_RESPONSE_TYPE_USER_DETAILS, copied.GetPamNssResponseType());
    EXPECT_STREQ("x", copied.GetPassword().Cstr());
    EXPECT_STREQ("-1", KWDLoadedAs<CQZPamNssResponseUserDetails>(KWDElementsText(user))
                           ->GetAttribute("ResponseCode")[0]
                           .Cstr());

    CQZPamNssResponseGroupList list;
    std::vector<std::string> texts;
    for (unsigned gid : {5u, 7u, 4294967295u, 5u}) {
        list.AddGid(gid);
        texts.push_back(list.GetGidList().Cstr());
    }
    EXPECT_EQ((std::vector<std::string>{"5", "5,7", "5,7,4294967295", "5,7,4294967295,5"}), texts);
    EXPECT_NE(
        std::string::npos,
        KWDElementsText(*std::unique_ptr<CKWDResponseBase>(CQZPamNssResponseGroupList().Clone()))
            .find("<PamNssResponseGidList></PamNssResponseGidList>"));
    CQZPamNssResponseGroupDetails group;
    group.SetAttribute("PamNssResponseGroupMembers", "a:b:c");
    EXPECT_STREQ("a:b:c", KWDLoadedAs<CQZPamNssResponseGroupDetails>(KWDElementsText(group))
                              ->GetGroupMembers()
                              .Cstr());
    for (char const* inner : {"", "<PamNssResponse/><PamNssResponse/>"})
        EXPECT_EQ(
            "003E Expected XML key [PamNssResponse] does not exist or exists more than once",
            KWDRaised([&] { KWDLoadElements(ResponseText("PamNssGroupListResponse", 0, inner)); }));
}

}  // namespace
