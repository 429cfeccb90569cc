// A logged-on server session against the test Vault: the socket pool, the
// keep-alive job and the logoff at the end.

#include <chrono>
#include <thread>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetServer/CQZSSession.h"
#include "Nimbet/NimbetServer/CQZSSessionInstance.h"
#include "ServerSessionFixture.h"

namespace {

class ServerSession : public ServerSessionFixture {
protected:
    // Starts everything and logs on; false (the test fails, m_Reason says
    // why) when the logon fails.
    bool LoggedOn() {
        if (StartServer() != 0)
            return false;
        long const rc = LogonFromCredFile();
        if (rc != 0)
            m_Reason = g_ThreadError.GetRef().GetAllErrors().Cstr();
        return rc == 0;
    }
    long KeepAlive() {
        SQZGSessionTransactionGenericParms parms;
        SQZGSessionTransactionGenericResult result;
        return static_cast<long>(Manager().IAmAlive(parms, result));
    }
    std::string m_Reason;
};

TEST_F(ServerSession, ManyCallsReuseThePooledConnections) {
    ASSERT_TRUE(LoggedOn()) << "logon from a credential file: " << m_Reason;
    ASSERT_EQ(KeepAlive(), 0) << g_ThreadError.GetRef().GetAllErrors().Cstr();
    std::size_t const afterFirst = m_vault->Connections();
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(KeepAlive(), 0) << g_ThreadError.GetRef().GetAllErrors().Cstr();
    EXPECT_EQ(m_vault->Connections(), afterFirst);
}

TEST_F(ServerSession, EndingTheLastInstanceLogsTheSessionOff) {
    ASSERT_TRUE(LoggedOn()) << "logon from a credential file: " << m_Reason;
    EXPECT_TRUE(Manager().GetSession()->IsLoggedOn());
    TearDown();
    std::size_t logoffs = 0;
    for (TestVaultLogLine const& line : m_vault->Log("request"))
        logoffs += line.Get("service") == "Logoff" ? 1 : 0;
    EXPECT_EQ(logoffs, 1u);
}

}  // namespace

namespace {

class KeepAliveJob : public ServerSessionFixture {};

TEST_F(KeepAliveJob, AnIdleLoggedOnSessionIsKeptAlive) {
    m_Settings.bNoBackgroundJobs = false;
    m_Settings.bEnableSessionGarbageCollectorJob = false;
    m_Settings.bEnablePeriodicPasswordChangeJob = false;
    m_Settings.uiImAliveInterval = 1;
    ASSERT_EQ(StartServer(), 0);
    ASSERT_EQ(LogonFromCredFile(), 0)
        << "logon from a credential file: " << g_ThreadError.GetRef().GetAllErrors().Cstr();
    // The job sleeps a second, then finds the session idle for more than a
    // second; a loaded machine gets a generous wait.
    bool kept = false;
    for (int i = 0; i < 200 && !kept; ++i) {
        kept = !LogLines("Rc=[0]", "Nimbet.Debug.log").empty();
        if (!kept)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(kept);
    EXPECT_FALSE(LogLines("Keeping alive session [", "Nimbet.Debug.log").empty());
    std::size_t alive = 0;
    for (TestVaultLogLine const& line : m_vault->Log("request"))
        alive += line.Get("service").find("Alive") != std::string::npos ? 1 : 0;
    EXPECT_GE(alive, 1u);
}

}  // namespace
