// Client sessions against a real test Vault: the road's operations reaching
// the Vault, the busy lock and the per-call
// options around a call, the list-result cache, and attaching by token.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ClientTestSupport.h"
#include "Nimbet/NimbetClient/CQZCSessionFactory.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetServer/CQZSSessionTransactionsMgr.h"
#include "Nimbet/NimbetServer/ICallbacksHandler.h"

namespace {

class ClientSession : public ClientSessionRoad {
protected:
    void SetUp() override {
        ClientSessionRoad::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_pSession->SetErrorCallback([this](stVaultOWBErrorDetails const& details) {
            m_Reported.push_back(details.lErrorNumber);
        });
    }
    void LogOn() {
        ASSERT_NO_FATAL_FAILURE(LogOnFromFile(m_pSession, "Keywd"));
        ASSERT_TRUE(m_pSession->IsLoggedOn());
    }
    std::size_t VaultRequests() {
        std::size_t count = 0;
        for (TestVaultLogLine const& line : m_pVault->Log())
            count += line.Event() == "request" ? 1 : 0;
        return count;
    }
    // A second manager over the session's instance: what the instance holds.
    bool InstanceIgnores(char const* code) {
        CQZSSessionTransactionsMgr probe(m_pSession->GetLocalSessionToken());
        return probe.IsMessageIgnored(code);
    }
    static SQZGFileFetchParms FetchO1(std::string const& folder) {
        SQZGFileFetchParms parms;
        parms.SafeName = "S1";
        parms.Folder = "Root";
        parms.FileName = "o1";
        parms.LocalFolder = folder.c_str();
        parms.LocalFile = "o1.copy";
        parms.ForceFetch = 1;
        return parms;
    }

    std::vector<long> m_Reported;
};

// A callbacks handler whose stop question runs a test step on the thread
// of the running call. The server half's transport keeps the handler of a
// thread's last call in a per-thread slot after the call, so the handler
// lives as long as the program and is disarmed when its test ends.
class StepHandler : public ICallbacksHandler, public IQZSCallback {
public:
    static StepHandler& Armed(std::function<void()> step) {
        static StepHandler handler;
        handler.m_Step = std::move(step);
        handler.m_iCalls = 0;
        return handler;
    }
    void Disarm() { m_Step = nullptr; }
    IQZSCallback* GetCallback(char const* name) override {
        return std::string(name) == "NIMBETIsProcessStopped" ? this : nullptr;
    }
    long Perform(void*) override {
        if (!m_Step)
            return 0;
        ++m_iCalls;
        m_Step();
        return 0;
    }
    int m_iCalls = 0;

private:
    std::function<void()> m_Step;
};

TEST_F(ClientSession, TheRoadsOperationsReachTheVault) {
    LogOn();
    SQZGSessionTransactionGenericParms none;
    SQZGSessionTransactionGenericResult done;
    EXPECT_EQ(m_pSession->IAmAlive(none, done), 0) << TopCode();

    SQZGGetUserSafesListParms safesQuery;
    safesQuery.UserName = "App1";
    SQZGSafeMinDetailsList safes;
    EXPECT_EQ(m_pSession->GetUserSafesList(safesQuery, safes), 0) << TopCode();
    ASSERT_EQ(safes.Safes.size(), 1u);
    EXPECT_STREQ(safes.Safes[0]->SafeName.Cstr(), "S1");

    SQZGFindFilesParms find;
    find.SafeName = "S1";
    find.Folder = "Root";
    find.ObjectType = -1;
    SQZGFilesListEX files;
    EXPECT_EQ(m_pSession->FindFilesEx(find, files), 0) << TopCode();
    EXPECT_GE(files.FileEXs.size(), 1u);

    SQZGGetPasswordObjectParms read;
    read.SafeName = "S1";
    read.Folder = "Root";
    read.FileName = "o1";
    SQZGPasswordObject object;
    EXPECT_EQ(m_pSession->GetPasswordObject(read, object), 0) << TopCode();
    EXPECT_STREQ(object.Password.Cstr(), "S3cr3t");

    SQZGUserParms user;
    user.UserName = "App1";
    SQZGUserDetailsEX userDetails;
    EXPECT_EQ(m_pSession->UserDetails(user, userDetails), 0) << TopCode();

    SQZGFindUserParms findUser;
    findUser.FindUserEntriesPattern = "App1";
    SQZGFindUsersList users;
    EXPECT_EQ(m_pSession->FindUser(findUser, users), 0) << TopCode();
    EXPECT_EQ(users.FindUsers.size(), 1u);

    SQZGLogoffParms logoff;
    EXPECT_EQ(m_pSession->Logoff(logoff, done), 0) << TopCode();
    EXPECT_FALSE(m_pSession->IsLoggedOn());
    EXPECT_TRUE(m_Reported.empty());

    std::vector<std::string> services;
    for (TestVaultLogLine const& line : m_pVault->Log())
        if (line.Event() == "request")
            services.push_back(line.Get("service"));
    EXPECT_GE(services.size(), 8u);
}

TEST_F(ClientSession, ACallFromInsideARunningCallIsRefusedAtOnce) {
    LogOn();
    std::int64_t inner = 0;
    std::string innerStack;
    StepHandler& handler = StepHandler::Armed([&] {
        if (inner != 0)
            return;
        SQZGSessionTransactionGenericParms none;
        SQZGSessionTransactionGenericResult done;
        inner = m_pSession->IAmAlive(none, done);
        innerStack = g_ThreadError.GetRef().GetAllErrors().Cstr();
    });
    m_pSession->SetCallbacksHandler(&handler);
    SQZGFileFetchParms fetch = FetchO1(Folder());
    SQZGFileFetchResult fetched;
    EXPECT_EQ(m_pSession->FileFetch(fetch, fetched), 0) << TopCode();
    m_pSession->SetCallbacksHandler(nullptr);
    handler.Disarm();
    ASSERT_GT(handler.m_iCalls, 0) << "the transfer asks whether to stop";
    EXPECT_LT(inner, 0);
    EXPECT_NE(innerStack.find("Could not exclusively lock Session Instance"), std::string::npos)
        << innerStack;
    EXPECT_NE(innerStack.find("already locked by another thread"), std::string::npos) << innerStack;
    // The lock was released by the outer call.
    SQZGSessionTransactionGenericParms none;
    SQZGSessionTransactionGenericResult done;
    EXPECT_EQ(m_pSession->IAmAlive(none, done), 0) << TopCode();
}

TEST_F(ClientSession, AListAnsweredFromTheCacheClearsThePerCallOptionsToo) {
    LogOn();
    SQZGUserParms user;
    user.UserName = "App1";
    user.m_bCacheAnswer = true;
    SQZGUserDetailsEX first;
    ASSERT_EQ(m_pSession->UserDetails(user, first), 0) << TopCode();
    std::size_t const before = VaultRequests();

    m_pSession->AddIgnoredMessage("OWBTS053E");
    SQZGUserParms again;
    again.UserName = "App1";
    again.m_bUseCachedAnswer = true;
    SQZGUserDetailsEX second;
    EXPECT_EQ(m_pSession->UserDetails(again, second), 0) << TopCode();
    EXPECT_EQ(VaultRequests(), before) << "answered without the Vault";
    EXPECT_EQ(second, first);
    EXPECT_FALSE(m_pLog->Find("UserDetails: Data retrieved from VQSVCCache.").empty());
    EXPECT_FALSE(InstanceIgnores("OWBTS053E"));

    // UserDetails' answers never answer FindUser.
    SQZGFindUserParms find;
    find.FindUserEntriesPattern = "App1";
    find.m_bUseCachedAnswer = true;
    SQZGFindUsersList users;
    EXPECT_EQ(m_pSession->FindUser(find, users), 0) << TopCode();
    EXPECT_EQ(VaultRequests(), before + 1);
}

TEST_F(ClientSession, AttachingByTokenNeedsTheSessionsKey) {
    LogOn();
    destructablestring text;
    ASSERT_EQ(m_pSession->GetSessionTokenText(text), 0);

    CQZCSession* attached = nullptr;
    ASSERT_EQ(AttachExistingSession(text, attached), 0) << TopCode();
    ASSERT_NE(attached, nullptr);
    EXPECT_EQ(EndSession(attached, false), 0);

    // The same token with another key (its last digit changed).
    std::string other(text.Cstr());
    other.back() = other.back() == '1' ? '2' : '1';
    destructablestring const forged(other.c_str());
    attached = reinterpret_cast<CQZCSession*>(1);
    EXPECT_LT(AttachExistingSession(forged, attached), 0);
    EXPECT_EQ(attached, nullptr);
    EXPECT_LT(AttachSessionInstance(forged, attached), 0);
    EXPECT_EQ(attached, nullptr);
    // No log line carries the token's text.
    std::string const secret(text.Cstr() + 17);
    EXPECT_TRUE(m_pLog->Find(secret).empty());
}

TEST_F(ClientSession, EndingASessionAttachedToAnotherHoldersInstanceNeedsForce) {
    CQZCSession* same = nullptr;
    ASSERT_EQ(AttachSessionInstance(m_pSession->GetLocalSessionToken(), same), 0) << TopCode();
    EXPECT_EQ(EndSession(same, false), 0);
    EXPECT_NE(same, nullptr) << "left alone without force";
    EXPECT_EQ(DeleteSession(same), 0);
    EXPECT_EQ(same, nullptr);
    CQZCSession* null = nullptr;
    EXPECT_EQ(EndSession(null, true), -1);
    EXPECT_EQ(DeleteSession(null), -1);
}

}  // namespace
