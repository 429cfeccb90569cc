// The request elements: their XML against texts written out by hand, their
// attribute names, the application descriptors and the password query.

#include "KeywardProtocol/CKWDExecCmdRequest.h"
#include "KeywardProtocol/CKWDMaintenanceRequest.h"
#include "KeywardProtocol/CKWDPasswordProxyRequest.h"
#include "KeywardProtocol/CKWDPasswordWebserviceRequest.h"
#include "KeywardProtocol/CKWDProtocolExceptions.h"
#include "KeywardProtocol/CQZPamNssRequest.h"
#include "KeywardProtocol/CQZUserProvisioningRequest.h"
#include "KeywardProtocol/KWDRequestTypes.h"
#include "KeywardProtocol/tests/KWDTestSupport.h"

namespace {

// The request-base part of a default request, as written.
char const kDefaultBase[] =
    "<AppDescs/><SdkType>0</SdkType><ExecPath></ExecPath>"
    "<ConnectionTimeout>-1</ConnectionTimeout><UUID></UUID>";

std::string RequestText(char const* type, std::string const& base, std::string const& own) {
    return std::string("<Elements><Element><ElementType>") + type + "</ElementType><RequestBase>" +
           base + own + "</RequestBase></Element></Elements>";
}

class CKWDRequestsTest : public KWDTest {};

TEST_F(CKWDRequestsTest, RequestBaseWritesItsKeysButNeverTheCallStackOrTheSocket) {
    CKWDPasswordRequest request(
        CKWDMapList{{"AppID", {"billing"}}}, {}, CKWDPasswordRequest::PASSWORD_QUERY_TYPE_QUERY,
        "Safe=S;Object=O", 0, "", CKWDPasswordRequest::PASSWORD_QUERY_FORMAT_EXACT_VALUE, false);
    request.SetSDKType(CKWDRequestBase::SDK_TYPE_CLIENT_LIBRARY);
    request.SetExecutablePath("/opt/app/bin/run");
    request.SetConnectionTimeout(30);
    request.SetRequestUuid("3f2a");
    request.SetSocket(9);
    request.SetSocketPort(40001);
    EXPECT_EQ(RequestText("PasswordRequest",
                          "<AppDescs><AppID>billing</AppID></AppDescs><SdkType>1</SdkType>"
                          "<ExecPath>/opt/app/bin/run</ExecPath>"
                          "<ConnectionTimeout>30</ConnectionTimeout><UUID>3f2a</UUID>",
                          "<PasswordRequest><RequiredProps/><QueryType>1</QueryType>"
                          "<Query>Safe=S;Object=O</Query><LockTime>0</LockTime><Reason></Reason>"
                          "<QueryFormat>1</QueryFormat>"
                          "<FailRequestOnPasswordChange>false</FailRequestOnPasswordChange>"
                          "</PasswordRequest>"),
              KWDElementsText(request));
}

TEST_F(CKWDRequestsTest, CallStackIsReadAndCopiesOwnTheirFrames) {
    auto request = KWDLoadedAs<CKWDPasswordRequest>(
        RequestText("PasswordRequest",
                    "<AppCallStack><F><Level>0</Level><ExecutablePath>/bin/sh</ExecutablePath></F>"
                    "</AppCallStack>",
                    "<PasswordRequest/>"));
    ASSERT_NE(nullptr, request);
    request->SetSocket(5);
    std::unique_ptr<CKWDRequestBase> copy(request->Clone());
    request.reset();
    CKWDCallStack const frames = copy->GetStackTrace();
    ASSERT_EQ(1u, frames.size());
    EXPECT_STREQ("/bin/sh", frames.at(0).GetExecutablePath().Cstr());
    EXPECT_EQ(-1, copy->GetSocket());  // not taken from the original
}

TEST_F(CKWDRequestsTest, ApplicationIsIdentifiedByExactlyOneDescriptor) {
    CKWDPasswordRequest both(CKWDMapList{{"AppID", {"a"}}, {"CredFilePath", {"/f"}}}, {},
                             CKWDPasswordRequest::PASSWORD_QUERY_TYPE_QUERY, "", 0, "",
                             CKWDPasswordRequest::PASSWORD_QUERY_FORMAT_EXACT_VALUE, false);
    std::string const bothText =
        "011E The request contains both application descriptors CredFilePath and AppID and only "
        "one application descriptor can be specified";
    EXPECT_EQ(bothText, KWDRaised([&] { both.GetApplicationAuthType(); }));
    EXPECT_EQ(bothText, KWDRaised([&] { both.GetApplicationAuthValue(); }));
    CKWDPasswordRequest none;
    EXPECT_EQ("010E The request misses an application descriptor (CredFilePath or AppID)",
              KWDRaised([&] { none.GetApplicationAuthValue(); }));
    EXPECT_EQ("007E Application descriptor [AppID] does not exist",
              KWDRaised([&] { none.GetApplicationDescriptor("AppID"); }));
    CKWDPasswordRequest lower(CKWDMapList{{"appid", {}}}, {},
                              CKWDPasswordRequest::PASSWORD_QUERY_TYPE_QUERY, "", 0, "",
                              CKWDPasswordRequest::PASSWORD_QUERY_FORMAT_EXACT_VALUE, false);
    EXPECT_STREQ("AppID", lower.GetApplicationAuthType().Cstr());
    EXPECT_EQ((std::list<Stringic>{""}), lower.GetApplicationAuthValue());
}

TEST_F(CKWDRequestsTest, RequestBaseAttributes) {
    CKWDMaintenanceRequest request(CKWDMaintenanceRequest::OPERATION_SHOW_PARMS);
    request.SetAttribute("AppDescs.AppID", "one");
    request.SetAttribute("appdescs.APPID", "two");
    EXPECT_EQ((std::list<Stringic>{"two"}), request.GetApplicationDescriptor("AppID"));
    EXPECT_STREQ("two", request.GetAttribute("AppDescs.appid")[0].Cstr());
    for (char const* keeps : {"false", "yes", ""}) {
        request.SetAttribute("DontSendHash", keeps);
        EXPECT_TRUE(request.GetSendHash()) << keeps;
    }
    request.SetAttribute("dontsendhash", "TRUE");
    EXPECT_FALSE(request.GetSendHash());
    request.SetAttribute("DontSendHash", "false");
    EXPECT_FALSE(request.GetSendHash());  // never set back
    request.SetAttribute("ConnectionTimeout", "90");
    request.SetAttribute("uuid", "u");
    EXPECT_STREQ("90", request.GetAttribute("CONNECTIONTIMEOUT")[0].Cstr());
    EXPECT_STREQ("u", request.GetAttribute("UUID")[0].Cstr());
    for (char const* unknown : {"SdkType", "ExecPath", "AppCallStack", "Nothing"})
        EXPECT_EQ(std::string("008E Attribute name [") + unknown + "] does not exist",
                  KWDRaised([&] { request.SetAttribute(unknown, "1"); }));
    EXPECT_EQ("008E Attribute name [DontSendHash] does not exist",
              KWDRaised([&] { request.GetAttribute("DontSendHash"); }));
    EXPECT_EQ("008E Attribute name [AppDescs.CredFilePath] does not exist",
              KWDRaised([&] { request.GetAttribute("AppDescs.CredFilePath"); }));
}

TEST_F(CKWDRequestsTest, PasswordQueryGrammar) {
    struct Case {
        char const* query;
        std::vector<std::pair<char const*, char const*>> pairs;  // empty: refused
        bool endsWithSeparator = false;
    } const cases[] = {
        {"Safe=S1;Folder=F1;Object=O1", {{"Safe", "S1"}, {"Folder", "F1"}, {"Object", "O1"}}},
        {"Object=a\\;b;Safe=S1", {{"Object", "a;b"}, {"Safe", "S1"}}},
        {"Object=a\\;", {{"Object", "a;"}}},
        // A backslash before anything else than ';' stays, with or without
        // an escaped ';' beside it.
        {"Object=a\\b", {{"Object", "a\\b"}}},
        {"Object=a\\b\\;c", {{"Object", "a\\b;c"}}},
        {"Object=a=b", {{"Object", "a=b"}}},
        {" Safe = S ;Object=O", {{" Safe ", " S "}, {"Object", "O"}}},
        {"Safe=S1;Folder=;Object=O1", {{"Safe", "S1"}, {"Folder", ""}, {"Object", "O1"}}},
        {"Safe=S1;", {}, true},
        {"", {}},
        {";Safe=S1", {}},
        {"Safe=S1;;Object=O", {}},
        {"Safe", {}},
        {"=S1", {}},
        {"Object=", {}},
        {"Safe=S1;safe=S2", {}},
    };
    for (auto const& c : cases) {
        if (!c.pairs.empty()) {
            CKWDStringMap const map = CKWDPasswordRequest::ParsePasswordQuery(c.query);
            ASSERT_EQ(c.pairs.size(), map.size()) << c.query;
            for (auto const& [key, value] : c.pairs) {
                auto const found = map.find(key);
                ASSERT_NE(map.end(), found) << c.query;
                EXPECT_STREQ(value, found->second.Cstr()) << c.query;
            }
        } else {
            std::string const expected =
                c.endsWithSeparator
                    ? std::string("503E Password query [") + c.query +
                          "] is invalid. The query should not end with semi-colon (;)"
                    : std::string("502E Password query [") + c.query + "] is invalid";
            EXPECT_EQ(expected, KWDRaisedText<CKWDPasswordQueryInvalidException>(
                                    [&] { CKWDPasswordRequest::ParsePasswordQuery(c.query); }));
        }
    }
    CKWDStringMap const map = CKWDPasswordRequest::ParsePasswordQuery("safe=S1;OBJECT=O");
    EXPECT_STREQ("S1", map.at(CKWDPasswordRequest::PASSWORD_QUERY_SAFE_NAME).Cstr());
}

TEST_F(CKWDRequestsTest, PasswordRequestAttributes) {
    CKWDPasswordRequest request;
    request.SetAttribute("QueryFormat", "REGEXP");
    EXPECT_STREQ("2", request.GetAttribute("queryformat")[0].Cstr());
    request.SetAttribute("QueryFormat", "Exact");
    EXPECT_EQ(CKWDPasswordRequest::PASSWORD_QUERY_FORMAT_EXACT_VALUE,
              request.GetPasswordQueryFormat());
    request.SetAttribute("QueryFormat", "7");
    EXPECT_STREQ("7", request.GetAttribute("QueryFormat")[0].Cstr());
    EXPECT_THROW(request.SetAttribute("QueryFormat", "fuzzy"), CKWDProtocolInvalidAttrValException);
    request.SetAttribute("RequiredProps", "UserName");
    request.SetAttribute("requiredprops", "Address");
    auto const props = request.GetAttribute("RequiredProps");
    ASSERT_EQ(2u, props.size());
    EXPECT_STREQ("Address", props[1].Cstr());
    request.SetListRequiredPasswordProperties({"*"});
    EXPECT_EQ(1u, request.GetListRequiredPasswordProperties().size());
    request.SetAttribute("FailRequestOnPasswordChange", "True");
    EXPECT_TRUE(request.GetFailRequestOnPasswordChange());
    EXPECT_FALSE(request.IsCacheBypass());
    request.SetAttribute("UUID", "goes to the base");
    EXPECT_STREQ("goes to the base", request.GetRequestUuid().Cstr());
}

TEST_F(CKWDRequestsTest, ProxyAndWebServiceFormsCarryTheRemoteDescriptors) {
    CKWDPasswordProxyRequest proxy(
        CKWDMapList{{"AppID", {"proxy"}}}, {}, CKWDPasswordRequest::PASSWORD_QUERY_TYPE_QUERY,
        "Safe=S;Object=O", 0, "", CKWDPasswordRequest::PASSWORD_QUERY_FORMAT_EXACT_VALUE,
        CKWDMapList{{"AppID", {"remote"}}}, false, "RefreshCacheManual");
    std::string const text = KWDElementsText(proxy);
    EXPECT_NE(std::string::npos,
              text.find("<FailRequestOnPasswordChange>false</FailRequestOnPasswordChange>"
                        "<RemoteAppDescs><AppID>remote</AppID></RemoteAppDescs>"
                        "<GetPwdTrigger>RefreshCacheManual</GetPwdTrigger></PasswordRequest>"))
        << text;
    auto read = KWDLoadedAs<CKWDPasswordProxyRequest>(text);
    ASSERT_NE(nullptr, read);
    EXPECT_TRUE(read->IsCacheBypass());
    EXPECT_TRUE(read->IsRefreshCacheTrigger());
    EXPECT_STREQ("remote", read->GetRemoteApplicationDescriptor("appid").front().Cstr());
    EXPECT_EQ("007E Application descriptor [CredFilePath] does not exist",
              KWDRaised([&] { read->GetRemoteApplicationDescriptor("CredFilePath"); }));

    struct Trigger {
        char const* text;
        bool bypass;
        bool refresh;
    } const triggers[] = {{"RefreshCachePeriodic", false, true},
                          {"refreshcachemanual", false, false},
                          {"Application", false, false}};
    for (auto const& t : triggers) {
        proxy.SetAttribute("getpwdtrigger", t.text);
        EXPECT_EQ(t.bypass, proxy.IsCacheBypass()) << t.text;
        EXPECT_EQ(t.refresh, proxy.IsRefreshCacheTrigger()) << t.text;
    }
    // The password request's own names are not reachable on these forms.
    EXPECT_EQ("008E Attribute name [Query] does not exist",
              KWDRaised([&] { proxy.SetAttribute("Query", "Safe=X"); }));
    EXPECT_EQ("008E Attribute name [GetPwdTrigger.x] does not exist",
              KWDRaised([&] { proxy.GetAttribute("GetPwdTrigger.x"); }));
    CKWDPasswordWebserviceRequest web;
    EXPECT_THROW(web.SetAttribute("QueryType", "1"), CKWDProtocolAttrNameNotExistsException);
    web.SetAttribute("AppDescs.AppID", "ws");
    EXPECT_FALSE(web.IsCacheBypass());

    std::string const base = std::string(kDefaultBase);
    std::string const password = "<PasswordRequest><Query>q</Query>";
    struct Case {
        char const* type;
        std::string inner;
        char const* failure;
        char const* trigger;
    } const cases[] = {
        {"PasswordProxyRequest", "</PasswordRequest>",
         "003E Expected XML key [RemoteAppDescs] does not exist or exists more than once", nullptr},
        {"PasswordWebserviceRequest", "<RemoteAppDescs/><RemoteAppDescs/></PasswordRequest>",
         "003E Expected XML key [RemoteAppDescs] does not exist or exists more than once", nullptr},
        {"PasswordProxyRequest", "<RemoteAppDescs/></PasswordRequest>", nullptr, "Application"},
        {"PasswordProxyRequest",
         "<GetPwdTrigger>A</GetPwdTrigger><GetPwdTrigger>B</GetPwdTrigger><RemoteAppDescs/>"
         "</PasswordRequest>",
         nullptr, "Application"},
        {"PasswordProxyRequest",
         "<RemoteAppDescs/><GetPwdTrigger>RefreshCachePeriodic</GetPwdTrigger></PasswordRequest>",
         nullptr, "RefreshCachePeriodic"},
    };
    for (auto const& c : cases) {
        std::string const xml = RequestText(c.type, base, password + c.inner);
        if (c.failure != nullptr) {
            EXPECT_EQ(c.failure, KWDRaised([&] { KWDLoadElements(xml); })) << xml;
        } else {
            auto loaded = KWDLoadedAs<CKWDPasswordProxyRequest>(xml);
            ASSERT_NE(nullptr, loaded);
            EXPECT_STREQ(c.trigger, loaded->GetGetPwdTrigger().Cstr());
            EXPECT_TRUE(loaded->GetRemoteApplicationDescriptors().empty());
        }
    }
}

TEST_F(CKWDRequestsTest, MaintenanceRequestAndTheKnownOperations) {
    CKWDMaintenanceRequest request(CKWDMaintenanceRequest::OPERATION_REFRESH_OFFLINE_CACHE);
    std::string const text = KWDElementsText(request);
    EXPECT_EQ(RequestText("MaintenanceRequest", kDefaultBase,
                          "<MaintenanceRequest><OpType>5</OpType></MaintenanceRequest>"),
              text);
    EXPECT_EQ(CKWDMaintenanceRequest::OPERATION_REFRESH_OFFLINE_CACHE,
              KWDLoadedAs<CKWDMaintenanceRequest>(text)->GetOperationType());
    request.SetAttribute("optype", "2");
    EXPECT_EQ(CKWDMaintenanceRequest::OPERATION_SHOW_PARMS, request.GetOperationType());
    auto kept = KWDLoadedAs<CKWDMaintenanceRequest>(
        RequestText("MaintenanceRequest", kDefaultBase,
                    "<MaintenanceRequest><Other>x</Other><OPTYPE>3</OPTYPE></MaintenanceRequest>"));
    EXPECT_EQ(CKWDMaintenanceRequest::OPERATION_REFRESH_RUX_CACHE, kept->GetOperationType());
    // Any number travels; only 0 to 6 are operations (a daemon must answer
    // the others as a failure, not as success).
    for (int type = -2; type <= 8; ++type)
        EXPECT_EQ(type >= 0 && type <= 6, CKWDMaintenanceRequest::IsKnownOperationType(type))
            << type;
    request.SetAttribute("OpType", "9");
    EXPECT_FALSE(request.HasKnownOperationType());
}

TEST_F(CKWDRequestsTest, ExecCmdRequestFormAndMaps) {
    CKWDExecCmdRequest request;
    EXPECT_EQ(CKWDExecCmdRequest::RUX_REQUEST_NONE, request.GetRUXRequestType());
    request.SetAttribute("commandargs", "-l");
    request.SetAttribute("CommandArgs", "");
    request.SetAttribute("DaxsuOptions.p", "vault pw");
    request.SetAttribute("DaxsuOptions.P", "upper");
    request.SetAttribute("DaxsuInfo.DAXSU_TTY", "/dev/pts/1");
    request.SetAttribute("daxsuinfo.daxsu_tty", "/dev/pts/2");
    request.SetAttribute("RUXRequestType", "1");
    request.SetCommand("/bin/ls");
    EXPECT_EQ(2u, request.GetDaxsuOptionsMap().size());
    EXPECT_EQ(1u, request.GetDaxsuInformationMap().size());
    EXPECT_STREQ("/dev/pts/2", request.GetAttribute("DaxsuInfo.DAXSU_TTY")[0].Cstr());
    std::string const text = KWDElementsText(request);
    EXPECT_EQ(RequestText("ExecCmdRequest", kDefaultBase,
                          "<ExecCmdRequest><Command>/bin/ls</Command><CommandArgs><Arg>-l</Arg>"
                          "<Arg></Arg></CommandArgs><DaxsuOptions><P>upper</P><p>vault pw</p>"
                          "</DaxsuOptions><DaxsuInfo><DAXSU_TTY>/dev/pts/2</DAXSU_TTY></DaxsuInfo>"
                          "<EnvironmentVariables/><RUXRequestType>1</RUXRequestType>"
                          "</ExecCmdRequest>"),
              text);
    auto read = KWDLoadedAs<CKWDExecCmdRequest>(text);
    EXPECT_EQ((CKWDStringList{"-l", ""}), read->GetCommandArguments());  // the empty one too
    EXPECT_STREQ("vault pw", read->GetDaxsuOptionsMap().at("p").Cstr());
    std::unique_ptr<CKWDRequestBase> clone(read->Clone());
    EXPECT_STREQ("/bin/ls", clone->GetAttribute("Command")[0].Cstr());
    auto outside = KWDLoadedAs<CKWDExecCmdRequest>(
        RequestText("ExecCmdRequest", kDefaultBase,
                    "<ExecCmdRequest><Arg>stray</Arg><CommandArgs><Item>a</Item></CommandArgs>"
                    "</ExecCmdRequest>"));
    EXPECT_EQ((CKWDStringList{"a"}), outside->GetCommandArguments());
    EXPECT_EQ(CKWDExecCmdRequest::RUX_REQUEST_NONE, outside->GetRUXRequestType());
}

TEST_F(CKWDRequestsTest, UserProvisioningRequestKeepsItsOwnUuid) {
    CQZUserProvisioningRequest request;
    std::string const text = KWDElementsText(request);
    EXPECT_EQ(RequestText("UserProvisioningRequest", kDefaultBase,
                          "<UserProvisioningRequest><UUID></UUID><TargetUsername></TargetUsername>"
                          "<TargetAddress></TargetAddress><ProvisioningAccountQuery>"
                          "</ProvisioningAccountQuery><MachineAccountSafeName>"
                          "</MachineAccountSafeName><MachineAccountFileNumber>"
                          "</MachineAccountFileNumber><MachineAccountPolicyId>"
                          "</MachineAccountPolicyId></UserProvisioningRequest>"),
              text);
    request.SetAttribute("UUID", "own");
    EXPECT_STREQ("own", request.GetRequestUUID().Cstr());
    EXPECT_STREQ("", request.GetRequestUuid().Cstr());
    request.SetMachineAccountFileNumber(-42);
    EXPECT_STREQ("-42", request.GetAttribute("MachineAccountFileNumber")[0].Cstr());
    request.SetAttribute("machineaccountfilenumber", "12abc");
    EXPECT_EQ(12, request.GetMachineAccountFileNumber());
    request.SetAttribute("MachineAccountFileNumber", "abc");
    EXPECT_EQ(0, request.GetMachineAccountFileNumber());
    EXPECT_THROW(request.SetAttribute("targetuser", "x"), CKWDProtocolAttrNameNotExistsException);
    auto reversed = KWDLoadedAs<CQZUserProvisioningRequest>(RequestText(
        "UserProvisioningRequest", "<UUID>base</UUID>",
        "<UserProvisioningRequest><MachineAccountPolicyId>P</MachineAccountPolicyId>"
        "<TargetUsername>root</TargetUsername><UUID>own</UUID></UserProvisioningRequest>"));
    EXPECT_STREQ("P", reversed->GetMachineAccountPolicyId().Cstr());
    EXPECT_STREQ("own", reversed->GetRequestUUID().Cstr());
    EXPECT_STREQ("base", reversed->GetRequestUuid().Cstr());
}

TEST_F(CKWDRequestsTest, PamNssRequests) {
    CQZPamNssRequestUserDetails details;
    EXPECT_EQ(RequestText("PamNssUserDetailsRequest", kDefaultBase,
                          "<PamNssRequest><PamNssRequestType>0</PamNssRequestType>"
                          "<PamNssRequestUID>0</PamNssRequestUID>"
                          "<PamNssRequestUserName></PamNssRequestUserName></PamNssRequest>"),
              KWDElementsText(details));
    EXPECT_EQ("009E The value [x] is invalid for the attribute [PamNssRequestUID]",
              KWDRaised([&] { details.SetAttribute("PamNssRequestUID", "x"); }));
    details.SetAttribute("pamnssrequestusername", "alice");
    EXPECT_STREQ("alice", details.GetUserName().Cstr());

    CQZPamNssRequestGroupDetails group;
    group.SetAttribute("PamNssRequestType", "7");
    group.SetAttribute("PamNssRequestGID", "100");
    std::string const groupText = KWDElementsText(group);
    EXPECT_NE(std::string::npos,
              groupText.find("<PamNssRequestType>7</PamNssRequestType><PamNssRequestGID>100"
                             "</PamNssRequestGID><PamNssRequestGroupName>"))
        << groupText;

    auto auth = KWDLoadedAs<CQZPamNssRequestUserAuth>(
        RequestText("PamNssAuthRequest", kDefaultBase,
                    "<PamNssRequest>ignored text<!-- and a comment --><PamNssResponseShell>/bin/sh"
                    "</PamNssResponseShell><PamNssRequestUserName>bob</PamNssRequestUserName>"
                    "</PamNssRequest>"));
    ASSERT_NE(nullptr, auth);
    EXPECT_STREQ("bob", auth->GetUserName().Cstr());
    EXPECT_STREQ("", auth->GetPassword().Cstr());
    auth->SetPassword("pw");
    auth->SetRequestUuid("r");
    std::unique_ptr<CKWDRequestBase> clone(auth->Clone());
    auth.reset();
    EXPECT_STREQ("pw", dynamic_cast<CQZPamNssRequestUserAuth&>(*clone).GetPassword().Cstr());
    EXPECT_STREQ("r", clone->GetRequestUuid().Cstr());

    for (char const* inner : {"", "<PamNssRequest/><PamNssRequest/>"})
        EXPECT_EQ("003E Expected XML key [PamNssRequest] does not exist or exists more than once",
                  KWDRaised([&] {
                      KWDLoadElements(RequestText("PamNssAccountRequest", kDefaultBase, inner));
                  }));
}

// The guard's question and its answer as peers write them: made by name and
// filled by attribute, as a peer that knows only the wire would.
TEST_F(CKWDRequestsTest, GuardLayQuestionAndAnswerForm) {
    struct Case {
        char const* type;
        std::vector<std::pair<char const*, char const*>> set;  // attribute, value
        std::string text;
    };
    auto const answer = [](std::string const& own) {
        return "<Elements><Element><ElementType>GuardLayResponse</ElementType><ResponseBase>"
               "<ResponseId>0</ResponseId>" +
               own + "</ResponseBase></Element></Elements>";
    };
    Case const cases[] = {
        {"GuardLayRequest",
         {},
         RequestText("GuardLayRequest", kDefaultBase,
                     "<GuardLayRequest><ThreadId>0</ThreadId><PreloadType>0</PreloadType>"
                     "<Filters>0</Filters></GuardLayRequest>")},
        {"GuardLayRequest",
         {{"threadid", "4242"}, {"PreloadType", "1"}, {"FILTERS", "3"}, {"UUID", "u7"}},
         RequestText("GuardLayRequest",
                     "<AppDescs/><SdkType>0</SdkType><ExecPath></ExecPath>"
                     "<ConnectionTimeout>-1</ConnectionTimeout><UUID>u7</UUID>",
                     "<GuardLayRequest><ThreadId>4242</ThreadId><PreloadType>1</PreloadType>"
                     "<Filters>3</Filters></GuardLayRequest>")},
        // A default answer is the one that proves nothing.
        {"GuardLayResponse",
         {},
         answer("<GuardLayResponse><Verdict>2</Verdict></GuardLayResponse>")},
        {"GuardLayResponse",
         {{"verdict", "0"}},
         answer("<GuardLayResponse><Verdict>0</Verdict></GuardLayResponse>")},
        {"GuardLayResponse",
         {{"Verdict", "1"}, {"ResponseId", "5"}},
         "<Elements><Element><ElementType>GuardLayResponse</ElementType><ResponseBase>"
         "<ResponseId>5</ResponseId><GuardLayResponse><Verdict>1</Verdict></GuardLayResponse>"
         "</ResponseBase></Element></Elements>"},
    };
    for (Case const& c : cases) {
        std::unique_ptr<CKWDMessageElement> made = CKWDMessageElement::CreateMessageElement(c.type);
        for (auto const& [name, value] : c.set)
            made->SetAttribute(name, value);
        EXPECT_EQ(c.text, KWDElementsText(*made)) << c.type;
        std::unique_ptr<CKWDMessageElement> read = KWDLoadElements(c.text);
        EXPECT_EQ(typeid(*made), typeid(*read));
        for (auto const& [name, value] : c.set)
            EXPECT_STREQ(value, read->GetAttribute(name)[0].Cstr()) << name;
    }

    CKWDGuardLayRequest question({.threadId = 4242, .preloadType = 1, .filters = 3});
    EXPECT_EQ(RequestText("GuardLayRequest", kDefaultBase,
                          "<GuardLayRequest><ThreadId>4242</ThreadId><PreloadType>1</PreloadType>"
                          "<Filters>3</Filters></GuardLayRequest>"),
              KWDElementsText(question));
    auto const asked = KWDLoadedAs<CKWDGuardLayRequest>(cases[1].text);
    ASSERT_NE(nullptr, asked);
    EXPECT_EQ(4242, asked->Values().threadId);
    EXPECT_EQ(1, asked->Values().preloadType);
    EXPECT_EQ(3, asked->Values().filters);

    // A number the guard does not know reads as the answer that proves nothing.
    for (auto const& [sent, read] :
         std::vector<std::pair<char const*, int>>{{"0", KWDGuardLayRow::Answer::VERDICT_LAID},
                                                  {"1", KWDGuardLayRow::Answer::VERDICT_NOT_LAID},
                                                  {"2", KWDGuardLayRow::Answer::VERDICT_UNREAD},
                                                  {"3", KWDGuardLayRow::Answer::VERDICT_UNREAD},
                                                  {"-1", KWDGuardLayRow::Answer::VERDICT_UNREAD}}) {
        auto const got = KWDLoadedAs<CKWDGuardLayResponse>(answer(
            std::string("<GuardLayResponse><Verdict>") + sent + "</Verdict></GuardLayResponse>"));
        ASSERT_NE(nullptr, got);
        EXPECT_EQ(read, got->Values().Verdict()) << sent;
    }
    CKWDGuardLayResponse notLaid({.verdict = KWDGuardLayRow::Answer::VERDICT_NOT_LAID});
    EXPECT_EQ(answer("<GuardLayResponse><Verdict>1</Verdict></GuardLayResponse>"),
              KWDElementsText(notLaid));
    EXPECT_EQ("003E Expected XML key [GuardLayRequest] does not exist or exists more than once",
              KWDRaised([&] {
                  KWDLoadElements(RequestText("GuardLayRequest", kDefaultBase, "<Other/>"));
              }));
}

}  // namespace
