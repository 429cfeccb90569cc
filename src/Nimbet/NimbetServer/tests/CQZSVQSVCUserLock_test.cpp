// The lock and unlock of the session's own user against a real test Vault:
// a locked session is refused with OWBTS093E until an unlock authenticates
// again; the unlock chooses its method from the session's logon; a ticket
// that cannot be made stops the unlock before anything is sent.
#include "Nimbet/NimbetServer/CQZSVQSVCUserLock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MultiPlatClient/UITSLogon.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"
#include "Nimbet/NimbetServer/CQZSVQSVCIAmAlive.h"
#include "ServerTestSupport.h"

namespace {

constexpr char kSeed[] = R"([Vault]
Version = 9.80.0.0
[User.alice]
Password = "Secret pass 1"
)";

class UserLockObjects : public ServerVaultTest {
protected:
    void SetUp() override { StartVault(kSeed); }

    long KeepAlive() {
        CQZSVQSVCIAmAlive call(&m_ctx);
        return call.Run();
    }
    long Unlock(char const* password) {
        CQZGI18NDestructibleString secret(I18N_ENCODING_UTF8, password);
        CQZSVQSVCUserUnlock call(&m_ctx, SQZGUserUnlockParms(), U("alice"), &secret);
        EXPECT_EQ(call.GetPreparationStatus(), 0);
        long const rc = call.Run();
        EXPECT_EQ(call.ProcessOutput(), 0);
        return rc;
    }
};

TEST_F(UserLockObjects, LockedSessionIsRefusedUntilTheUnlockAuthenticatesAgain) {
    SQZGUserParms parms;
    CQZSVQSVCUserLock lock(&m_ctx, parms);
    ASSERT_EQ(lock.Run(), 0) << m_ctx.m_Block.szErrorText;
    EXPECT_EQ(lock.ProcessOutput(), 0);
    EXPECT_EQ(Keywords(), (std::vector<std::string>{"ServiceName=LockServ", "UserID=alice"}));

    EXPECT_EQ(KeepAlive(), CQZGMessages::GetCode(MuscleString("OWBTS093E")));

    // A wrong password leaves the session locked; the unlock's failure is
    // its code, and the session's state is not handed on.
    EXPECT_LT(Unlock("wrong"), 0);
    EXPECT_EQ(m_ctx.m_iSessionUpdates, 0);
    EXPECT_EQ(KeepAlive(), CQZGMessages::GetCode(MuscleString("OWBTS093E")));

    EXPECT_EQ(Unlock("Secret pass 1"), 0) << m_ctx.m_Block.szErrorText;
    EXPECT_EQ(m_ctx.m_iSessionUpdates, 1);
    EXPECT_EQ(Keywords(), (std::vector<std::string>{"ServiceName=UnlockServ", "UserID=alice"}));
    EXPECT_EQ(KeepAlive(), 0) << m_ctx.m_Block.szErrorText;
}

TEST_F(UserLockObjects, UnlockMethodFollowsTheSessionsLogon) {
    struct Case {
        long sessionMethod;
        long method;
    } const cases[] = {{LOGON_METHOD_PASSWORD, LOGON_METHOD_PASSWORD},
                       {LOGON_METHOD_RADIUS, LOGON_METHOD_RADIUS},
                       {LOGON_METHOD_TEXT, LOGON_METHOD_TEXT},
                       {LOGON_METHOD_AUTO_A, LOGON_METHOD_PASSWORD},
                       {0, LOGON_METHOD_PASSWORD}};
    long const kept = m_ctx.m_Block.lAuthMethod;
    CQZGI18NDestructibleString secret(I18N_ENCODING_UTF8, "pw");
    for (Case const& c : cases) {
        m_ctx.m_Block.lAuthMethod = c.sessionMethod;
        CQZSVQSVCUserUnlock call(&m_ctx, SQZGUserUnlockParms(), U("alice"), &secret);
        EXPECT_EQ(call.GetMethod(), c.method) << c.sessionMethod;
        EXPECT_EQ(call.GetPreparationStatus(), 0) << c.sessionMethod;
    }
    m_ctx.m_Block.lAuthMethod = kept;
}

// No key-file ticket can be made here: the status names QZSTM063E with the
// crypto services' code, and the manager does not run the object.
TEST_F(UserLockObjects, KeyFileSessionWithoutTicketStopsBeforeSending) {
    std::size_t const before = Services().size();
    m_ctx.m_Block.lAuthMethod = LOGON_METHOD_KEY_FILE;
    CQZSVQSVCUserUnlock call(&m_ctx, SQZGUserUnlockParms(), U("alice"), nullptr);
    EXPECT_EQ(call.GetMethod(), LOGON_METHOD_KEY_FILE);
    EXPECT_EQ(call.GetPreparationStatus(), CQZGMessages::GetCode(MuscleString("QZSTM063E")));
    EXPECT_EQ(TopErrorCode(), "QZSTM063E");
    EXPECT_EQ(Services().size(), before);
    m_ctx.m_Block.lAuthMethod = LOGON_METHOD_PASSWORD;
}

}  // namespace
