// A logged-on server session against the test Vault: the socket pool, the
// keep-alive job and the logoff at the end.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetServer/CQZSSession.h"
#include "Nimbet/NimbetServer/CQZSSessionInstance.h"
#include "ServerSessionFixture.h"

namespace {

class ServerSession : public ServerSessionFixture {
protected:
    // Starts everything and logs on; false (the test skips) when the logon
    // is not available.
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
    if (!LoggedOn())
        GTEST_SKIP() << "logon from a credential file: " << m_Reason;
    ASSERT_EQ(KeepAlive(), 0) << g_ThreadError.GetRef().GetAllErrors().Cstr();
    std::size_t const afterFirst = m_vault->Connections();
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(KeepAlive(), 0) << g_ThreadError.GetRef().GetAllErrors().Cstr();
    EXPECT_EQ(m_vault->Connections(), afterFirst);
}

TEST_F(ServerSession, EndingTheLastInstanceLogsTheSessionOff) {
    if (!LoggedOn())
        GTEST_SKIP() << "logon from a credential file: " << m_Reason;
    EXPECT_TRUE(Manager().GetSession()->IsLoggedOn());
    TearDown();
    std::size_t logoffs = 0;
    for (TestVaultLogLine const& line : m_vault->Log("request"))
        logoffs += line.Get("service") == "Logoff" ? 1 : 0;
    EXPECT_EQ(logoffs, 1u);
}

}  // namespace
