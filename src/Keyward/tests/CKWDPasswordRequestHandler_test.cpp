// The password request flow by application identifier over a scripted
// Vault: where the application and the password come from, when a cached
// copy may answer for a Vault that is away and when it may not, how copies
// are reused, the validation, the password change, the response and the
// audit of every outcome.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>

#include "Keyward/tests/PasswordRequestKit.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/ShownText.h"
#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/QZEngineConfigurationManager.h"
#include "QZProviderEngine/tests/ConfTestKit.h"
#include "QZZELLib/QZZELConfLoader.h"

namespace {

using namespace pwkit;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::SizeIs;

constexpr unsigned kAudit = 4096;
constexpr unsigned kTrace = 8;
constexpr unsigned kConsole = 1;

std::string Location(std::string const& object) {
    return "Safe=S1;Folder=Root;Object=" + object;
}

RequestSpec For(std::string const& appId, std::string const& object) {
    RequestSpec spec;
    spec.appId = appId;
    spec.query = Location(object);
    return spec;
}

TEST(PasswordFlow, TheVaultAnswersOnceAndTheCacheAfterwards) {
    LineCapture lines;
    Surroundings env(-1);
    env.script.object = "first";
    auto request = MakeRequest(For("AppFirst", "first"));
    Outcome const first = Serve(*request);
    ASSERT_EQ("", first.error);
    EXPECT_EQ("S3cr3t", std::string(first.response->GetPasswordContent().Cstr()));
    EXPECT_EQ(1u, first.response->GetPasswordProperties().size());
    EXPECT_EQ(Stringic("alice"), first.response->GetPasswordProperties().at(Stringic("username")));
    EXPECT_EQ(1, env.script.verifyCalls);
    EXPECT_EQ(1, env.script.appCalls);
    EXPECT_EQ(1, env.script.passCalls);

    auto again = MakeRequest(For("AppFirst", "first"));
    Outcome const second = Serve(*again);
    ASSERT_EQ("", second.error);
    EXPECT_EQ("S3cr3t", std::string(second.response->GetPasswordContent().Cstr()));
    EXPECT_EQ(1, env.script.passCalls) << "a fresh cached password needs no Vault";
    EXPECT_EQ(1, env.script.appCalls);
    EXPECT_EQ(1u, CachedApps("AppFirst"));
    EXPECT_EQ(1u, CachedPasswords(Location("first")));
    // One success record per answered request, with the query and the application.
    EXPECT_THAT(lines.With(kAudit, "001I Provider Prov1 has successfully fetched password"),
                SizeIs(2));
    // The reason carries the application where it went to the Vault.
    std::string const audited =
        "with query [Safe=S1;Folder=Root;Object=first] for application "
        "[AppFirst]. Fetch reason: [";
    // The application's part of the reason, a field as every caller's text.
    EXPECT_THAT(lines.With(kAudit, audited + "\\[AppID: AppFirst\\] ]"), SizeIs(1));
    EXPECT_THAT(lines.With(kAudit, audited + "]"), SizeIs(1));
}

// With a cached password and VaultAccessInterval 0 every request asks the
// Vault; only a Vault out of reach lets the cached copy answer.
TEST(PasswordFlow, OnlyAVaultOutOfReachIsAnsweredFromTheCache) {
    struct Case {
        char const* name;
        std::function<void()> verifyFails;
        std::function<void()> passFails;
        char const* error;  // empty: answered from the cache
        bool applicationKept;
    };
    Case const cases[] = {
        {"connection", nullptr,
         Raises<CKWDKeywardErrorConnectionToVaultException>(
             "007E Connection to the Vault has failed (Error: down, Diagnostic Info: 6)"),
         "", true},
        {"avoided", Raises<CKWDKeywardErrorConnectionToVaultException>("291E avoided"), nullptr, "",
         true},
        {"not found", nullptr,
         Raises<CKWDKeywardPasswordNotFoundException>("004E Password object was not found"), "004E",
         true},
        {"too many", nullptr, Raises<CKWDKeywardTooManyPasswordsException>("227E Too many"), "227E",
         true},
        {"user refused", Raises<CKWDKeywardProblemWithApplicationUser>("008E user locked"), nullptr,
         "008E", false},
        {"transaction", nullptr,
         Raises<CKWDKeywardVaultTransactionFailureException>("055E Vault transaction has failed"),
         "055E", false},
    };
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        LineCapture lines;
        Surroundings env(0);
        std::string const app = "AppMatrix" + std::to_string(n);
        std::string const object = "matrix" + std::to_string(n++);
        env.script.object = object;
        auto seed = MakeRequest(For(app, object));
        ASSERT_EQ("", Serve(*seed).error);
        env.script.verifyFails = c.verifyFails;
        env.script.passFails = c.passFails;
        // The application object is fresh enough to skip its own check.
        QZEngineConfSupplier::GetInstance()->SetNumber("VaultAccessInterval", 0);
        auto request = MakeRequest(For(app, object));
        Outcome const outcome = Serve(*request);
        if (*c.error == '\0') {
            ASSERT_EQ("", outcome.error);
            EXPECT_EQ("S3cr3t", std::string(outcome.response->GetPasswordContent().Cstr()));
            EXPECT_THAT(lines.With(kTrace, "Returning an old password object [" + object + "]"),
                        SizeIs(1));
        } else {
            EXPECT_THAT(outcome.error, HasSubstr(c.error));
            EXPECT_THAT(lines.With(kAudit, "002E Provider Prov1 has failed to fetch password"),
                        SizeIs(1));
        }
        EXPECT_EQ(c.applicationKept ? 1u : 0u, CachedApps(app));
        if (!c.applicationKept) {
            // Refused once, the application is not served from the cache
            // when the Vault is away afterwards.
            env.script.verifyFails =
                Raises<CKWDKeywardErrorConnectionToVaultException>("291E avoided");
            auto later = MakeRequest(For(app, object));
            EXPECT_THAT(Serve(*later).error, HasSubstr("291E"));
        }
    }
}

TEST(PasswordFlow, NothingCachedAndTheVaultAwayIsTheConnectionError) {
    Surroundings env(-1);
    env.script.verifyFails = Raises<CKWDKeywardErrorConnectionToVaultException>(
        "007E Connection to the Vault has failed (Error: x, Diagnostic Info: 11)");
    auto request = MakeRequest(For("AppAway", "away"));
    Outcome const outcome = Serve(*request);
    EXPECT_THAT(outcome.error, HasSubstr("007E Connection to the Vault has failed"));
    EXPECT_EQ(0u, CachedApps("AppAway"));
}

TEST(PasswordFlow, OneVaultObjectIsCachedOnceForEveryQueryAndApplication) {
    Surroundings env(-1);
    env.script.object = "shared";
    std::string const queries[][2] = {
        {"AppShareA", "Safe=S1;Folder=Root;Object=shared"},
        {"AppShareA", "Safe=S1;Object=shared"},
        {"AppShareB", "Safe=S1;Folder=Root;Object=shared"},
    };
    for (auto const& [app, query] : queries) {
        RequestSpec spec = For(app, "shared");
        spec.query = query;
        auto request = MakeRequest(spec);
        ASSERT_EQ("", Serve(*request).error) << query;
    }
    EXPECT_EQ(3, env.script.passCalls);
    EXPECT_EQ(1u, CachedPasswords(Location("shared")));
    // One connection per application and query.
    auto const connections = [](char const* app) {
        long long const key =
            CKWDOMObjectApp::GetFromCache(Cache(), std::string("AppID=") + app)->GetKey();
        return CKWDOMObjectAppPassConnection::GetAllFromCache(Cache(), "App=" + std::to_string(key))
            .size();
    };
    EXPECT_EQ(2u, connections("AppShareA"));
    EXPECT_EQ(1u, connections("AppShareB"));

    // A stale copy read again replaces its own entry.
    QZEngineConfSupplier::GetInstance()->SetNumber("VaultAccessInterval", 0);
    env.script.password = "N3w";
    auto request = MakeRequest(For("AppShareB", "shared"));
    Outcome const outcome = Serve(*request);
    ASSERT_EQ("", outcome.error);
    EXPECT_EQ("N3w", std::string(outcome.response->GetPasswordContent().Cstr()));
    EXPECT_EQ(1u, CachedPasswords(Location("shared")));
    EXPECT_EQ(1u, connections("AppShareB"));
}

TEST(PasswordFlow, InvalidRequestsFailBeforeAnyLookUpAndAreAudited) {
    struct Case {
        char const* name;
        RequestSpec spec;
        char const* error;
        char const* application;  // as audited
    };
    RequestSpec base = For("AppValid", "valid");
    RequestSpec wrongType = base, noQuery = base, badFormat = base, noApp = base;
    wrongType.queryType = 2;
    noQuery.query = "";
    badFormat.queryFormat = 3;
    noApp.appId = "";
    Case const cases[] = {
        {"query type", wrongType, "081E Request Message content is invalid", "AppValid"},
        {"empty query", noQuery, "081E Request Message content is invalid", "AppValid"},
        {"format", badFormat, "259E Password query format [3] is invalid", "AppValid"},
        {"no descriptor", noApp, "010E", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        LineCapture lines;
        Surroundings env(-1);
        auto request = MakeRequest(c.spec);
        Outcome const outcome = Serve(*request);
        EXPECT_THAT(outcome.error, HasSubstr(c.error));
        EXPECT_EQ(0, env.script.verifyCalls + env.script.appCalls + env.script.passCalls);
        std::string const audited = std::string("for application [") + c.application + "]";
        EXPECT_THAT(lines.With(kAudit, "002E Provider Prov1 has failed to fetch password"),
                    SizeIs(1));
        EXPECT_THAT(lines.With(kAudit, audited), SizeIs(1));
        EXPECT_THAT(
            lines.With(kAudit, std::string("Failure reason: [") + ShownField(outcome.error) + "]"),
            SizeIs(1));
        EXPECT_THAT(lines.With(kConsole, "002E Provider Prov1 has failed"), SizeIs(1));
    }
    // Both descriptors: 011E.
    LineCapture lines;
    Surroundings env(-1);
    auto request = MakeRequest(base);
    request->AddUpdateApplicationDescriptor(Stringic("CredFilePath"), MuscleString("/x.cred"));
    EXPECT_THAT(Serve(*request).error, HasSubstr("011E"));
    EXPECT_THAT(lines.With(kAudit, "for application []"), SizeIs(1));
    // An AppID descriptor without a value: 134E.
    CKWDMapList descriptors;
    descriptors[Stringic("AppID")];
    auto noValue = std::make_unique<CKWDPasswordRequest>(
        descriptors, CKWDStringList{}, CKWDPasswordRequest::PASSWORD_QUERY_TYPE_QUERY,
        Stringic("Safe=S1;Object=o"), 0, Stringic(""),
        CKWDPasswordRequest::PASSWORD_QUERY_FORMAT_EXACT_VALUE, false);
    EXPECT_THAT(Serve(*noValue).error, HasSubstr("134E Application descriptor AppID is empty"));
    EXPECT_EQ(0, env.script.verifyCalls + env.script.appCalls);
}

TEST(PasswordFlow, TheApplicationMustBeKnownByItsIdentifier) {
    struct Case {
        char const* name;
        std::string metadata;
        char const* error;
    };
    Case const cases[] = {
        {"any case", Metadata("aPPiD"), ""},
        {"credential file", Metadata("CredFile"), "(Diagnostic Info: 2)"},
        {"no metadata", "", "(Diagnostic Info: 2)"},
        {"two mechanisms",
         "<M><ZEL><AuthMechanism Type=\"AppID\"/><AuthMechanism Type=\"AppID\"/></ZEL></M>",
         "Diagnostic Info: 27)"},
    };
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Surroundings env(-1);
        env.script.metadata = c.metadata;
        std::string const app = "AppKind" + std::to_string(n++);
        auto request = MakeRequest(For(app, "kind"));
        Outcome const outcome = Serve(*request);
        if (*c.error == '\0') {
            EXPECT_EQ("", outcome.error);
        } else {
            EXPECT_THAT(outcome.error, HasSubstr(c.error));
            EXPECT_EQ(0, env.script.passCalls);
        }
    }
    // A cached object made for a credential file under the same name: 125E
    // with 1, without the Vault.
    Surroundings env(-1);
    CKWDOMObjectApp byFile(Cache(), "", "AppByFile", "", CKWDOMObjectApp::AUTH_CRED_FILE_INTEGRITY,
                           Metadata("CredFile"), false, false);
    byFile.Update();
    auto request = MakeRequest(For("AppByFile", "kind"));
    EXPECT_THAT(Serve(*request).error,
                HasSubstr("125E The AppByFile application can be identified only by credential "
                          "file and not by AppID as application descriptor (Diagnostic Info: 1)"));
    EXPECT_EQ(0, env.script.verifyCalls + env.script.appCalls);
}

TEST(PasswordFlow, AStaleApplicationIsReadAgainUnderItsKeyOrServesWhileTheVaultIsAway) {
    LineCapture lines;
    Surroundings env(-1);
    env.script.object = "stale";
    auto seed = MakeRequest(For("AppStale", "stale"));
    ASSERT_EQ("", Serve(*seed).error);
    long long const key = CKWDOMObjectApp::GetFromCache(Cache(), "AppID=AppStale")->GetKey();

    QZEngineConfSupplier::GetInstance()->SetNumber("VaultAccessInterval", 0);
    auto read = MakeRequest(For("AppStale", "stale"));
    ASSERT_EQ("", Serve(*read).error);
    EXPECT_EQ(2, env.script.appCalls);
    EXPECT_EQ(1u, CachedApps("AppStale"));
    EXPECT_EQ(key, CKWDOMObjectApp::GetFromCache(Cache(), "AppID=AppStale")->GetKey());

    env.script.appFails = Raises<CKWDKeywardErrorConnectionToVaultException>("007E away");
    env.script.passFails = Raises<CKWDKeywardErrorConnectionToVaultException>("007E away");
    auto away = MakeRequest(For("AppStale", "stale"));
    EXPECT_EQ("", Serve(*away).error);
    EXPECT_THAT(lines.With(kTrace, "Application cache object is too old. Recycling cache object"),
                SizeIs(2));
    EXPECT_EQ(1u, CachedApps("AppStale"));
}

TEST(PasswordFlow, TheReasonHandedToTheVaultStartsWithTheApplication) {
    struct Case {
        char const* reason;
        char const* sent;
    };
    Case const cases[] = {
        {"Nightly run", "[AppID: AppReason] Nightly run"},
        {"[appid: appreason] already", "[appid: appreason] already"},
        {"", "[AppID: AppReason] "},
    };
    Surroundings env(0);
    env.script.object = "reason";
    for (Case const& c : cases) {
        RequestSpec spec = For("AppReason", "reason");
        spec.reason = c.reason;
        auto request = MakeRequest(spec);
        ASSERT_EQ("", Serve(*request).error);
        EXPECT_EQ(c.sent, env.script.reasons.back());
    }
}

TEST(PasswordFlow, ADualAccountQueryIsNarrowedAndAuditedNarrowed) {
    LineCapture lines;
    Surroundings env(-1);
    env.script.object = "dual";
    RequestSpec spec = For("AppDual", "dual");
    spec.query = "Safe=S1;VirtualUserName=u";
    auto request = MakeRequest(spec);
    ASSERT_EQ("", Serve(*request).error);
    EXPECT_EQ(Stringic("Safe=S1;VirtualUserName=u;DualAccountStatus=Active"),
              request->GetPasswordQuery());
    EXPECT_THAT(lines.With(kAudit,
                           "with query [Safe=S1;VirtualUserName=u;DualAccountStatus="
                           "Active]"),
                SizeIs(1));
}

// A request's query is read once, by the password query grammar, and the
// cache, the dual-account rules, the Vault road and the stored connection
// all take that reading: a trailing separator is refused even where a
// cached connection holds the query without it, and an escaped ";" belongs
// to its value, so a key written after it is no key. Each row: the query,
// the error the grammar gives (empty: served), the query the request is
// served under and the elements of the connection it leaves cached.
TEST(PasswordFlow, EveryRoadReadsTheQueryByItsGrammar) {
    struct Case {
        char const* query;
        char const* error;
        char const* servedAs;
        char const* connection;
    } const cases[] = {
        {"Safe=S1;Folder=Root;Object=o1;", "503E", nullptr, nullptr},
        {"VirtualUserName=v;", "503E", nullptr, nullptr},
        {"VirtualUserName=", "502E", nullptr, nullptr},
        {";Safe=S1;Object=o1", "502E", nullptr, nullptr},
        {"Safe=S1;Object=o1\\;VirtualUserName=v", "", "Safe=S1;Object=o1\\;VirtualUserName=v",
         "Object=o1\\;VirtualUserName=v;Safe=S1;"},
        {"VirtualUserName=v;Object=o1\\;DualAccountStatus=x", "",
         "VirtualUserName=v;Object=o1\\;DualAccountStatus=x;DualAccountStatus=Active",
         "DualAccountStatus=Active;Object=o1\\;DualAccountStatus=x;VirtualUserName=v;"},
        {"VirtualUserName=v\\", "", "VirtualUserName=v\\;DualAccountStatus=Active",
         "DualAccountStatus=Active;VirtualUserName=v\\;"},
        {"safe=S1;VIRTUALUSERNAME=v;dualaccountstatus=Inactive", "",
         "safe=S1;VIRTUALUSERNAME=v;dualaccountstatus=Inactive",
         "dualaccountstatus=Inactive;safe=S1;VIRTUALUSERNAME=v;"},
        {"object=O1;SAFE=s1;Folder=Root", "", "object=O1;SAFE=s1;Folder=Root",
         "Folder=Root;Object=o1;Safe=S1;"},
    };
    int row = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.query);
        Surroundings env(-1);
        std::string const app = "AppGrammar" + std::to_string(++row);
        auto warm = MakeRequest(For(app, "o1"));
        ASSERT_EQ("", Serve(*warm).error);
        RequestSpec spec = For(app, "o1");
        spec.query = c.query;
        auto request = MakeRequest(spec);
        Outcome const outcome = Serve(*request);
        if (*c.error != '\0') {
            EXPECT_THAT(outcome.error, HasSubstr(std::string(c.error) + " Password query [" +
                                                 c.query + "] is invalid"));
            continue;
        }
        EXPECT_EQ("", outcome.error);
        EXPECT_EQ(std::string(c.servedAs), request->GetPasswordQuery().Cstr());
        long long const appKey = CKWDOMObjectApp::GetFromCache(Cache(), "AppID=" + app)->GetKey();
        std::vector<std::string> cached;
        for (auto const& connection : CKWDOMObjectAppPassConnection::GetAllFromCache(
                 Cache(), "App=" + std::to_string(appKey)))
            cached.push_back(connection->GetQueryText());
        EXPECT_THAT(cached, testing::Contains(c.connection));
    }
}

TEST(PasswordFlow, RequiredPropertiesSelectWhatTheResponseCarries) {
    struct Case {
        CKWDStringList asked;
        std::map<std::string, std::string> carried;
    };
    Case const cases[] = {
        {{}, {{"Address", "db1"}, {"UserName", "alice"}}},
        {{Stringic("*")}, {{"Address", "db1"}, {"UserName", "alice"}}},
        {{Stringic("username"), Stringic("Missing")}, {{"username", "alice"}}},
    };
    Surroundings env(-1);
    env.script.object = "props";
    for (Case const& c : cases) {
        RequestSpec spec = For("AppProps", "props");
        spec.properties = c.asked;
        auto request = MakeRequest(spec);
        Outcome const outcome = Serve(*request);
        ASSERT_EQ("", outcome.error);
        std::map<std::string, std::string> carried;
        for (auto const& [name, value] : outcome.response->GetPasswordProperties())
            carried[name.Cstr()] = value.Cstr();
        EXPECT_EQ(c.carried, carried);
    }
}

// A password that cannot travel is refused naming its object, also where
// the cache holds it (a cache written before such passwords were refused);
// a good one is answered as before.
TEST(PasswordFlow, APasswordThatCannotTravelIsRefusedNamingItsObject) {
    LineCapture lines;
    Surroundings env(-1);
    env.script.object = "latin";
    env.script.password = "caf\xe9";
    std::string const refusal =
        "361E The password of object [safe=S1,folder=Root,name=latin] cannot be delivered";
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        auto request = MakeRequest(For("AppLatin", "latin"));
        EXPECT_THAT(Serve(*request).error, HasSubstr(refusal));
    }
    EXPECT_EQ(1, env.script.passCalls) << "the second refusal came from the cache";
    EXPECT_THAT(lines.With(kAudit, "has failed to fetch password"), SizeIs(2));
    env.script.object = "good";
    env.script.password = "S3cr3t";
    auto good = MakeRequest(For("AppLatin", "good"));
    Outcome const served = Serve(*good);
    ASSERT_EQ("", served.error);
    EXPECT_EQ("S3cr3t", std::string(served.response->GetPasswordContent().Cstr()));
}

TEST(PasswordChange, APasswordInChangeIsRefusedWhenTheRequestAsks) {
    Surroundings env(-1);
    struct TaskCase {
        char const* task;
        bool inProcess;
    };
    TaskCase const tasks[] = {
        {"ChangeTask", true}, {"reconciletask", true}, {"", false}, {"Done", false}};
    int n = 0;
    for (TaskCase const& c : tasks) {
        SCOPED_TRACE(c.task);
        std::string const object = "task" + std::to_string(n++);
        env.script.object = object;
        env.script.reads = {{{"InProcess", c.task}}};
        RequestSpec spec = For("AppTask", object);
        spec.failOnChange = true;
        auto request = MakeRequest(spec);
        Outcome const outcome = Serve(*request);
        if (c.inProcess) {
            EXPECT_THAT(outcome.error, HasSubstr("282E Password [" + object +
                                                 "] is currently being changed by the HLK."));
            EXPECT_EQ(282, outcome.codeEx);
        } else {
            ASSERT_EQ("", outcome.error);
            EXPECT_FALSE(outcome.response->GetPasswordChangeInProcess());
        }
    }
    // A password in change that came from the cache alone is never in change.
    env.script.reads = {{{"InProcess", "ChangeTask"}}};
    env.script.object = "cachedtask";
    auto seed = MakeRequest(For("AppCachedTask", "cachedtask"));
    ASSERT_TRUE(Serve(*seed).response->GetPasswordChangeInProcess());
    RequestSpec spec = For("AppCachedTask", "cachedtask");
    spec.failOnChange = true;
    auto cached = MakeRequest(spec);
    Outcome const fromCache = Serve(*cached);
    ASSERT_EQ("", fromCache.error);
    EXPECT_FALSE(fromCache.response->GetPasswordChangeInProcess());
}

TEST(PasswordChange, DueTimesSendTheRequestToTheVault) {
    Surroundings env(-1);
    long long const now = std::time(nullptr);
    struct Case {
        std::string value;
        int64_t offset;
        bool due;
    };
    Case const cases[] = {{"0", 0, true},
                          {"00", 0, false},
                          {"abc", 0, false},
                          {std::to_string(now - 100), 0, true},
                          {std::to_string(now - 100), 1000, false},
                          {std::to_string(now + 1000), 0, false},
                          {"-5", 0, false}};
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.value);
        std::string const object = "due" + std::to_string(n++);
        env.script.object = object;
        env.script.offset = c.offset;
        env.script.reads = {{{"StartChangeNotBefore", c.value.c_str()}}};
        auto seed = MakeRequest(For("AppDue", object));
        ASSERT_EQ("", Serve(*seed).error);
        int const before = env.script.passCalls;
        auto again = MakeRequest(For("AppDue", object));
        ASSERT_EQ("", Serve(*again).error);
        EXPECT_EQ(c.due ? before + 1 : before, env.script.passCalls);
    }
}

}  // namespace

namespace {

// BlockRequestOnPasswordChange on: the Vault is read again every interval
// while the change runs and enough of the client's time is left.
class BlockingChange : public conftest::DaemonFixture {
protected:
    void Block(int interval) {
        QZEngineConfigurationManager manager;
        manager.AddLoader(new QZZELConfLoader());
        manager.ResetDescriptors();
        manager.Initialize(nullptr, "KeywardConf", "Root", "main_keyward.conf", folder.c_str(),
                           folder.c_str(), folder.c_str(), "Prov1");
        Write(Path("main_keyward.conf"),
              conftest::MainFile("BlockRequestOnPasswordChange=Yes\nPasswordChangeCheckInterval=" +
                                 std::to_string(interval) + "\n"));
        manager.LoadParameters(true);
        ASSERT_TRUE(manager.DistributeParameters(true));
    }
    void TearDown() override {
        Write(Path("main_keyward.conf"), conftest::MainFile());
        QZEngineConfigurationManager manager;
        manager.AddLoader(new QZZELConfLoader());
        manager.ResetDescriptors();
        manager.Initialize(nullptr, "KeywardConf", "Root", "main_keyward.conf", folder.c_str(),
                           folder.c_str(), folder.c_str(), "Prov1");
        manager.LoadParameters(true);
        manager.DistributeParameters(true);
        DaemonFixture::TearDown();
    }
};

TEST_F(BlockingChange, TheVaultIsReadEveryIntervalUntilTheChangeEnds) {
    Block(1500);
    Surroundings env(-1);
    env.script.object = "blocking";
    env.script.reads = {
        {{"InProcess", "ChangeTask"}}, {{"InProcess", "ChangeTask"}}, {{"InProcess", "Done"}}};
    RequestSpec spec = For("AppBlocking", "blocking");
    spec.failOnChange = true;
    auto request = MakeRequest(spec);
    struct Keep : RecordingHandler {
        using RecordingHandler::RecordingHandler;
        ~Keep() override { Waits() = waits; }
        static std::vector<int>& Waits() {
            static std::vector<int> kept;
            return kept;
        }
    };
    Outcome const outcome = Serve<Keep>(*request);
    ASSERT_EQ("", outcome.error);
    EXPECT_FALSE(outcome.response->GetPasswordChangeInProcess());
    EXPECT_EQ((std::vector<int>{1500, 1500}), Keep::Waits());
    EXPECT_EQ(3, env.script.passCalls);
}

TEST_F(BlockingChange, NoWaitWithoutTimeForItAndTheRefusalFollows) {
    struct Case {
        int interval;
        int timeoutSec;
        char const* trace;
    };
    Case const cases[] = {
        {30000, 30,
         "314W PasswordChangeCheckInterval [30000] is not lower than the password "
         "request timeout [30000]"},
        {1500, 0, "BlockRequestOnPasswordChange is enabled"},
    };
    int n = 0;
    for (Case const& c : cases) {
        Block(c.interval);
        LineCapture lines;
        Surroundings env(-1);
        std::string const object = "nowait" + std::to_string(n++);
        env.script.object = object;
        env.script.reads = {{{"InProcess", "ChangeTask"}}};
        RequestSpec spec = For("AppNoWait", object);
        spec.failOnChange = true;
        spec.timeoutSec = c.timeoutSec;
        auto request = MakeRequest(spec);
        Outcome const outcome = Serve(*request);
        EXPECT_EQ(282, outcome.codeEx);
        EXPECT_EQ(1, env.script.passCalls);
        EXPECT_THAT(lines.With(kTrace, c.trace), SizeIs(1));
    }
}

}  // namespace

namespace {

// The real authenticator: a request whose connection names no process is
// refused with 087E before any password is looked up.
TEST(PasswordFlow, AFailedAuthenticationLooksNoPasswordUp) {
    LineCapture lines;
    Surroundings env(-1);
    env.script.metadata = Metadata("AppID", "<pathauth><v ReqVal=\"/usr/bin/app\"/></pathauth>");
    auto request = MakeRequest(For("AppAuth", "auth"));
    request->SetSocket(-1);
    Outcome const outcome = Serve<CKWDPasswordByAppIDHandler>(*request);
    EXPECT_THAT(outcome.error, HasSubstr("AP087E Application authentication failure"));
    EXPECT_EQ(0, env.script.passCalls);
    EXPECT_THAT(lines.With(kAudit,
                           "Failure reason: [KWDAP087E Application authentication "
                           "failure]"),
                SizeIs(1));
}

}  // namespace
