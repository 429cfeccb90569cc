// The session transactions manager's password-road operations against a
// real test Vault: the requests each operation sends (the Vault's log, in
// order), the password read's GetFile and its cut at the first NUL, the
// 30-second Safe-details cache under an injected clock, the unlock recovery
// of a locked session, the service trace line and the scope of the codes a
// Safe check ignores.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetServer/CQZSSessionInstance.h"
#include "Nimbet/NimbetServer/ServerBase/CQZSClock.h"
#include "ServerSessionFixture.h"

namespace {

std::int64_t g_NowMicros = 0;
std::int64_t TestClock() {
    return g_NowMicros;
}

using Names = std::vector<std::string>;

class OpsAgainstVault : public ServerSessionFixture {
protected:
    static constexpr char kSeed[] = R"([Vault]
Version = 9.80.0.0
[User.alice]
Password = "Secret pass 1"
[User.bob]
Password = "Other pass 2"
[Safe.S1]
Member.alice = list, retrieve
[Object.S1.1]
Name = p1
Kind = password
ContentFile = p1.bin
Category.Address = host1
)";

    void TearDown() override {
        ServerSessionFixture::TearDown();
        CQZSClock::SetSource(nullptr);
    }

    // The test Vault with the password object p1 ("abc", NUL, "xyz") and the
    // parameter files, the agent, the Vault, a shared session of alice's
    // credential file and its logon. Empty when ready, else why not.
    std::string Ready() {
        m_vault = std::make_unique<TestVault>(kSeed);
        m_vault->AddFile("p1.bin", std::string("abc\0xyz", 7));
        m_vault->AddParameterFiles("alice", "[Main]\nAppID = Keywd\n");
        std::string error;
        if (!m_vault->Start(&error))
            return "the test Vault did not start: " + error;
        if (long const rc = StartAgent(); rc != 0)
            return "the agent manager did not start: " + std::to_string(rc);
        if (long const rc = LoadVault(WriteFile("Vault.ini", VaultIni())); rc != 0)
            return "LoadVault: " + LastErrors();
        m_CredFile = WriteCredFile();
        if (long const rc = CreateSession(m_CredFile); rc != 0)
            return "the session factory: " + LastErrors();
        if (LogonFromCredFile() != 0)
            return "the logon from the credential file: " + LastErrors();
        return std::string();
    }

    static std::string LastErrors() { return g_ThreadError.GetRef().GetAllErrors().Cstr(); }

    // The requests the Vault logged (the logon's included).
    std::vector<TestVaultLogLine> Requests() const { return m_vault->Log("request"); }
    // The service names of the requests from `first` on.
    Names ServicesFrom(std::size_t first) const {
        Names names;
        std::vector<TestVaultLogLine> const requests = Requests();
        for (std::size_t i = first; i < requests.size(); ++i)
            names.push_back(requests[i].Get("service"));
        return names;
    }
    static Names Keywords(TestVaultLogLine const& line) {
        Names names;
        for (TestVaultKeyword const& keyword : line.keywords)
            names.push_back(keyword.name + "=" + keyword.value);
        return names;
    }
    // The last logged request of a service.
    TestVaultLogLine LastRequest(std::string const& service) const {
        TestVaultLogLine found;
        for (TestVaultLogLine const& line : Requests())
            if (line.Get("service") == service)
                found = line;
        return found;
    }
    static std::string Keyword(TestVaultLogLine const& line, std::string const& name) {
        for (TestVaultKeyword const& keyword : line.keywords)
            if (keyword.name == name)
                return keyword.value;
        return "<absent>";
    }

    std::int64_t ReadPassword(SQZGPasswordObject& result) {
        SQZGGetPasswordObjectParms parms;
        parms.SafeName = "S1";
        parms.Folder = "Root";
        parms.FileName = "p1";
        parms.PasswordRetrievalMode = true;
        parms.ConfirmationHandling = 4;
        return Manager().GetPasswordObject(parms, result);
    }
};

#define ASSERT_READY()                                                                 \
    do {                                                                               \
        std::string const why = Ready();                                               \
        ASSERT_TRUE(why.empty()) << "the server half cannot reach the Vault: " << why; \
    } while (0)

// One operation of the road: what it is called with and what it sends.
struct RoadCase {
    char const* name;
    std::function<std::int64_t(CQZSSessionTransactionsMgr&, std::string const& folder)> call;
    Names services;  // the requests it sends, in order
    Names leading;   // the first keywords of its last request, in order
};

TEST_F(OpsAgainstVault, EachRoadOperationSendsItsRequestsInOrder) {
    ASSERT_READY();
    RoadCase const cases[] = {
        {"FindFilesEx",
         [](CQZSSessionTransactionsMgr& mgr, std::string const&) {
             SQZGFindFilesParms parms;
             parms.SafeName = "S1";
             parms.ObjectType = -1;
             SQZGFilesListEX result;
             return mgr.FindFilesEx(parms, result);
         },
         {"FindFilesServ"},
         {"ServiceName=FindFilesServ", "SafeName=S1", "FileName=Root\\*", "Recursive=Y",
          "Deleted=Y", "Retrieved=Y", "Changed=Y", "New=Y", "Locked=Y", "Other=Y", "Size=0",
          "SizeType=N", "LimitType=A", "FromLimit=0", "ToLimit=0", "LimitAction=N",
          "ObjectType=65535", "FindOnlyInOpenSafes=N", "OrBetweenFindCategories=N"}},
        {"GetUserSafesList",
         [](CQZSSessionTransactionsMgr& mgr, std::string const&) {
             SQZGGetUserSafesListParms parms;
             parms.UserName = "alice";
             SQZGSafeMinDetailsList result;
             return mgr.GetUserSafesList(parms, result);
         },
         {"UserSafesListServ"},
         {"ServiceName=UserSafesListServ", "UserName=alice", "UserSafesList=0",
          "SafePattern=", "FilePattern=", "UserSafesListReportAuth=2",
          "ResourceGroupsXML=", "VaultFileCategoriesNamesFilter=",
          "VaultFileCategoriesValuesFilter=", "VaultFileCategoriesFilterType=0", "SafeOptions=0"}},
        {"UserDetails",
         [](CQZSSessionTransactionsMgr& mgr, std::string const&) {
             SQZGUserParms parms;
             parms.UserName = "alice";
             SQZGUserDetailsEX result;
             return mgr.UserDetails(parms, result);
         },
         {"UserDetails"},
         {"ServiceName=UserDetails", "UserName=alice"}},
        {"FindUser",
         [](CQZSSessionTransactionsMgr& mgr, std::string const&) {
             SQZGFindUserParms parms;
             parms.FindUserEntriesPattern = "alice";
             SQZGFindUsersList result;
             return mgr.FindUser(parms, result);
         },
         {"FindUserServ"},
         {"ServiceName=FindUserServ", "UserEntriesPattern=alice", "LDAPEntriesPattern=",
          "LDAPDirectoryName=", "RequestedLocation=", "LDAPRequestedUserContext=",
          "LDAPRequestedGroupContext=", "ServiceBehaviourOptions=0", "PatternMatchOption=0",
          "FilterBehaviourOptions=0", "MatchLogicalFields=0", "UserOptionsFilter=0", "UserIDs=",
          "UserTypesRegExp=", "UserApplicationMetadataRegExp=", "FindUserLimitResultsNumber=0"}},
        {"CanUserLogon",
         [](CQZSSessionTransactionsMgr& mgr, std::string const&) {
             SQZGCanUserLogonParms parms;
             parms.UserName = "bob";
             parms.AuthType = SQZGAuthPassword;
             SQZGSessionTransactionGenericResult result;
             return mgr.CanUserLogon(parms, result);
         },
         {"CanUserLogonServ"},
         {"ServiceName=CanUserLogonServ", "UserName=bob", "ClientID=", "ClientIP=", "AuthType=P",
          "Options=0"}},
        {"FileFetch",
         [](CQZSSessionTransactionsMgr& mgr, std::string const& folder) {
             SQZGFileFetchParms parms;
             parms.SafeName = TestVault::kParmsSafe;
             parms.Folder = "Root";
             parms.FileName = TestVault::kMainParmsFile;
             parms.LocalFolder = CQZGUnixFSFileName(folder.c_str());
             parms.LocalFile = CQZGUnixFSFileName(TestVault::kMainParmsFile);
             parms.ForceFetch = 1;
             parms.LockOnFetch = false;
             SQZGFileFetchResult result;
             return mgr.FileFetch(parms, result);
         },
         // The first Safe read of the session fills the user's Safes
         // list of the metadata cache.
         {"SafesList", "SafeDetails", "OpenSafe", "GetFile"},
         {"ServiceName=GetFile", "SafeName=KeywardConf", "FileName=Root\\main_keyward.conf",
          "FileTable=", "ForceFetch=Y"}},
    };
    for (RoadCase const& c : cases) {
        std::size_t const before = Requests().size();
        EXPECT_EQ(c.call(Manager(), Folder()), 0) << c.name << ": " << LastErrors();
        EXPECT_EQ(ServicesFrom(before), c.services) << c.name;
        std::vector<TestVaultLogLine> const requests = Requests();
        ASSERT_FALSE(requests.empty()) << c.name;
        Names const sent = Keywords(requests.back());
        ASSERT_GE(sent.size(), c.leading.size()) << c.name;
        EXPECT_EQ(Names(sent.begin(), sent.begin() + c.leading.size()), c.leading) << c.name;
    }
    // The fetch asked for a fresh copy without a lock and wrote the file.
    TestVaultLogLine const fetch = LastRequest("GetFile");
    EXPECT_EQ(Keyword(fetch, "ForceFetch"), "Y");
    EXPECT_EQ(Keyword(fetch, "LockOnFetch"), "N");
    std::ifstream fetched(Folder() + "/" + TestVault::kMainParmsFile);
    std::string const content((std::istreambuf_iterator<char>(fetched)),
                              std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "[Main]\nAppID = Keywd\n");
}

TEST_F(OpsAgainstVault, APasswordReadChecksTheSafeOpensItAndCutsTheContentAtTheFirstNul) {
    ASSERT_READY();
    std::size_t const before = Requests().size();
    SQZGPasswordObject result;
    ASSERT_EQ(ReadPassword(result), 0) << LastErrors();
    EXPECT_EQ(std::string(result.Password.Cstr()), "abc");
    EXPECT_EQ(ServicesFrom(before), (Names{"SafesList", "SafeDetails", "OpenSafe", "GetFile"}));

    EXPECT_EQ(Keywords(LastRequest("SafeDetails")),
              (Names{"ServiceName=SafeDetails", "SafeName=S1"}));
    EXPECT_EQ(Keywords(LastRequest("OpenSafe")),
              (Names{"ServiceName=OpenSafe", "SafeName=S1", "RequestID=0", "AllowDelayed=N",
                     "ConfirmationHandling=5", "CheckSafeClearHistory=N", "OperationReason=",
                     "RequestAccessType=0", "RequestPeriodFrom=0", "RequestPeriodTo=0"}));
    TestVaultLogLine const get = LastRequest("GetFile");
    struct {
        char const* keyword;
        char const* value;
    } const sent[] = {
        {"SafeName", "S1"},      {"FileName", "Root\\p1"}, {"ForceFetch", "E"},
        {"LockOnFetch", "E"},    {"ObjectType", "1"},      {"ConfirmationHandling", "4"},
        {"GetFileNoFetch", "N"}, {"ModifyObject", "N"},    {"RequestID", ""},
    };
    for (auto const& k : sent)
        EXPECT_EQ(Keyword(get, k.keyword), k.value) << k.keyword;
}

TEST_F(OpsAgainstVault, SafeDetailsAreAskedOnceWithinThePeriodAndAgainAfterIt) {
    g_NowMicros = 1'800'000'000LL * 1'000'000;
    CQZSClock::SetSource(&TestClock);
    ASSERT_READY();
    auto detailsSent = [&] {
        std::size_t count = 0;
        for (TestVaultLogLine const& line : Requests())
            count += line.Get("service") == "SafeDetails";
        return count;
    };
    SQZGPasswordObject first, second, third;
    ASSERT_EQ(ReadPassword(first), 0) << LastErrors();
    g_NowMicros += 10'000'000;
    ASSERT_EQ(ReadPassword(second), 0) << LastErrors();
    EXPECT_EQ(detailsSent(), 1u);
    g_NowMicros += 31'000'000;
    ASSERT_EQ(ReadPassword(third), 0) << LastErrors();
    EXPECT_EQ(detailsSent(), 2u);
    EXPECT_EQ(std::string(third.Password.Cstr()), "abc");
}

TEST_F(OpsAgainstVault, ALockedSessionIsUnlockedAndTheReadRepeated) {
    ASSERT_READY();
    // The Vault answers every request of a locked session with OWBTS093E.
    SQZGUserParms lock;
    SQZGSessionTransactionGenericResult locked;
    ASSERT_EQ(Manager().UserLock(lock, locked), 0) << LastErrors();
    std::size_t const before = Requests().size();
    SQZGPasswordObject result;
    ASSERT_EQ(ReadPassword(result), 0) << LastErrors();
    EXPECT_EQ(std::string(result.Password.Cstr()), "abc");
    Names const services = ServicesFrom(before);
    ASSERT_GE(services.size(), 3u) << ::testing::PrintToString(services);
    // The first request met the lock; the unlock came next and the read
    // ran to its GetFile.
    EXPECT_EQ(services[1], "UnlockServ") << ::testing::PrintToString(services);
    EXPECT_EQ(services.back(), "GetFile") << ::testing::PrintToString(services);
}

// Resets of the connection on the SafeDetails of a read, before the Vault
// answers. A reset right after the request means a Vault session that ended
// (OWBCM040S): a relogon, then the call again. A later one is a broken
// connection: the call runs again on fresh sockets (a new connection and the
// executor's line about it), and when that pass breaks too, again after a
// relogon. Each read succeeds.
TEST_F(OpsAgainstVault, AResetSafeDetailsIsRunAgainOnFreshSocketsThenAfterARelogon) {
    struct Row {
        char const* name;
        std::vector<int> resetAfterMs;  // one reset per SafeDetails pass
        std::size_t details;            // SafeDetails sent
        std::size_t logons;             // relogons
        std::size_t reruns;             // lines of a rerun with zeroed sockets
    };
    // The transport takes a reset within two seconds of the request for a
    // logged-off session.
    Row const rows[] = {
        {"at once", {0}, 2, 1, 0},
        {"later", {2500}, 2, 0, 1},
        {"later, twice", {2500, 2500}, 3, 1, 1},
    };
    auto RerunLines = [this] {
        char const rerun[] =
            "previous run failed on comm error so now we try to run with zeroed sockets";
        return LogLines(rerun, "Nimbet.Debug.log").size() + LogLines(rerun).size();
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_READY();
        for (std::size_t i = 0; i < row.resetAfterMs.size(); ++i)
            ASSERT_EQ(m_vault->Control("fault Kind=ResetBeforeAnswer Service=SafeDetails "
                                       "Occurrence=" +
                                       std::to_string(i + 1) +
                                       " Value=" + std::to_string(row.resetAfterMs[i])),
                      "ok");
        std::size_t const connections = m_vault->Connections();
        std::size_t const reruns = RerunLines();  // the folder's logs run on across rows
        std::size_t const before = Requests().size();
        SQZGPasswordObject result;
        ASSERT_EQ(ReadPassword(result), 0) << LastErrors();
        EXPECT_EQ(std::string(result.Password.Cstr()), "abc");
        Names const services = ServicesFrom(before);
        EXPECT_EQ(std::count(services.begin(), services.end(), "SafeDetails"), row.details)
            << ::testing::PrintToString(services);
        EXPECT_EQ(std::count(services.begin(), services.end(), "Logon"), row.logons)
            << ::testing::PrintToString(services);
        EXPECT_EQ(services.back(), "GetFile") << ::testing::PrintToString(services);
        // Every reset pass is followed by a pass on a new connection.
        EXPECT_GE(m_vault->Connections(), connections + row.resetAfterMs.size());
        EXPECT_EQ(RerunLines(), reruns + row.reruns);
        TearDown();
    }
}

// Malformed answers to the road's operations (records out of their
// context, cut short, Unicode texts that announce more bytes than follow):
// the operation fails with a code on the thread's error stack. A record of
// a type the operation never reads, in front of its own, is passed over: the
// result holds what the clean answer gives. Either way the session serves
// the same operation right after.
TEST_F(OpsAgainstVault, MalformedAnswersFailTheOperationAndKeepTheSession) {
    ASSERT_READY();
    // An operation: its result code, and the number of items its result holds.
    using Operation = std::function<std::int64_t(CQZSSessionTransactionsMgr&, std::size_t&)>;
    Operation const userDetails = [](CQZSSessionTransactionsMgr& mgr, std::size_t& items) {
        SQZGUserParms parms;
        parms.UserName = "alice";
        SQZGUserDetailsEX result;
        std::int64_t const rc = mgr.UserDetails(parms, result);
        items = result.UserGroupLists.size() + (result.UserDetails.UserNameI18N.IsEmpty() ? 0 : 1);
        return rc;
    };
    Operation const safesList = [](CQZSSessionTransactionsMgr& mgr, std::size_t& items) {
        SQZGGetUserSafesListParms parms;
        parms.UserName = "alice";
        SQZGSafeMinDetailsList result;
        std::int64_t const rc = mgr.GetUserSafesList(parms, result);
        items = result.Safes.size();
        return rc;
    };
    Operation const findUser = [](CQZSSessionTransactionsMgr& mgr, std::size_t& items) {
        SQZGFindUserParms parms;
        parms.FindUserEntriesPattern = "*";
        SQZGFindUsersList result;
        std::int64_t const rc = mgr.FindUser(parms, result);
        items = result.FindUsers.size();
        return rc;
    };
    Operation const findFiles = [](CQZSSessionTransactionsMgr& mgr, std::size_t& items) {
        SQZGFindFilesParms parms;
        parms.SafeName = "S1";
        parms.ObjectType = -1;
        SQZGFilesListEX result;
        std::int64_t const rc = mgr.FindFilesEx(parms, result);
        items = result.FileEXs.size();
        return rc;
    };
    struct Row {
        char const* fault;
        char const* service;
        Operation const* operation;
        bool fails;
    };
    Row const rows[] = {
        {"OutOfContext", "UserSafesListServ", &safesList, true},
        {"CutRecords", "UserSafesListServ", &safesList, true},
        {"CutRecords", "UserDetails", &userDetails, true},
        {"LyingUnicodeLength", "UserDetails", &userDetails, true},
        {"LyingUnicodeLength", "FindUserServ", &findUser, true},
        {"CutRecords", "FindFilesServ", &findFiles, true},
        {"WrongRecordType", "UserDetails", &userDetails, false},
        {"WrongRecordType", "FindUserServ", &findUser, false},
        {"WrongRecordType", "UserSafesListServ", &safesList, false},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(std::string(row.fault) + " on " + row.service);
        std::size_t clean = 0;
        ASSERT_EQ((*row.operation)(Manager(), clean), 0) << LastErrors();
        ASSERT_GT(clean, 0u);
        ASSERT_EQ(
            m_vault->Control(std::string("fault Kind=") + row.fault + " Service=" + row.service),
            "ok");
        g_ThreadError.GetRef().ClearError();
        std::size_t items = 0;
        std::int64_t const rc = (*row.operation)(Manager(), items);
        if (row.fails) {
            EXPECT_NE(rc, 0);
            char const* code = g_ThreadError.GetRef().GetLastErrorStrCode();
            EXPECT_NE(std::string(code != nullptr ? code : ""), "") << LastErrors();
        } else {
            EXPECT_EQ(rc, 0) << LastErrors();
            EXPECT_EQ(items, clean);
        }
        std::size_t again = 0;
        EXPECT_EQ((*row.operation)(Manager(), again), 0) << LastErrors();
        EXPECT_EQ(again, clean);
    }
}

TEST_F(OpsAgainstVault, SafeDetailsLeaveTheirTraceLine) {
    ASSERT_READY();
    SQZGPasswordObject result;
    ASSERT_EQ(ReadPassword(result), 0) << LastErrors();
    std::string const done = "Done VQSVC [VQSVCSafeDetails] on Safe [S1]. Rc = 0 (Duration=";
    std::vector<std::string> lines = LogLines(done, "Nimbet.Debug.log");
    if (lines.empty())
        lines = LogLines(done);
    ASSERT_EQ(lines.size(), 1u);
    std::string const tail = lines[0].substr(lines[0].find(done) + done.size());
    std::size_t digits = 0;
    while (digits < tail.size() && std::isdigit(static_cast<unsigned char>(tail[digits])))
        ++digits;
    EXPECT_GT(digits, 0u) << lines[0];
    EXPECT_EQ(tail.substr(digits, 5), " ms).") << lines[0];
}

TEST_F(OpsAgainstVault, TheCodesASafeCheckIgnoresAreDroppedAfterIt) {
    // Without the metadata cache the check asks the Vault for the one Safe.
    m_Characters.SessionOptions &= ~std::uint64_t{0x8};
    ASSERT_READY();
    std::size_t const before = Requests().size();
    SQZGSafeOneListParms parms;
    parms.SafeName = "Missing";
    SQZGSafe safe;
    EXPECT_NE(Manager().DoesSafeExist(parms, safe), 0);
    CQZSSessionInstance* const instance = Manager().GetSessionInstance();
    ASSERT_NE(instance, nullptr);
    for (char const* code : {"OWBTS373E", "OWBTS040E"})
        EXPECT_FALSE(instance->IsMessageIgnored(code)) << code;
    EXPECT_EQ(ServicesFrom(before), Names{"OneSafeListServ"});
    // The check leaves no error of the missing Safe behind.
    EXPECT_EQ(LastErrors().find("OWBTS373E"), std::string::npos) << LastErrors();
    parms.SafeName = "S1";
    EXPECT_EQ(Manager().DoesSafeExist(parms, safe), 0) << LastErrors();
    EXPECT_EQ(ServicesFrom(before), (Names{"OneSafeListServ", "OneSafeListServ"}));
}

}  // namespace
