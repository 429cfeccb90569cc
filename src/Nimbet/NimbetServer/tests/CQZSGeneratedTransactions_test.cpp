// The common steps of the generated transactions over a stand-in manager
// and a real test Vault: the refusal in a bundle (no object, result
// untouched), the Safes answered from the cache (no Vault request), the
// cache update after the run whatever its code, and the release of an
// object that a bundle did not keep.
#include "Nimbet/NimbetServer/CQZSGeneratedTransactions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"
#include "ServerTestSupport.h"

namespace {

constexpr char kSeed[] = R"([Vault]
Version = 9.80.0.0
[User.alice]
Password = "Secret pass 1"
[Safe.S1]
Member.alice = list, retrieve
)";

// The manager's part, recorded.
struct StandInManager {
    TestCallContext* context;
    bool useSafes = true;
    bool update = true;
    bool cacheHolds = false;
    std::string logSafe;
    std::vector<std::string> refusals;
    std::vector<std::string> mdcLines;
    int executed = 0;

    IQZSServiceCallContext* CallContext() { return context; }
    void SetLogSafeName(MuscleString const& name) { logSafe = name.Cstr(); }
    long RefuseInBundle(char const* operation) {
        refusals.emplace_back(operation);
        return g_ThreadError.GetRef().SetError(1, "QZSTM601E", operation);
    }
    bool ShouldUseMDCSafes(bool) { return useSafes; }
    bool ShouldUpdateMDC(bool) { return update; }
    template <class TParms, class TResult>
    long ReadSafesFromMDC(TParms const&, TResult&) {
        return cacheHolds ? 0 : -1;
    }
    void LogMDCAnswer(char const* line) { mdcLines.emplace_back(line); }
    long ExecuteVQSVC(CQZSVQSVC* call) {
        ++executed;
        long const rc = call->Run();
        long const read = call->ProcessOutput();
        return rc != 0 ? rc : read;
    }
};

class GeneratedTransactions : public ServerVaultTest {
protected:
    void SetUp() override {
        StartVault(kSeed);
        m_host.context = &m_ctx;
    }
    StandInManager m_host;
};

TEST_F(GeneratedTransactions, RefusedInABundleMakesNoObjectAndLeavesTheResult) {
    std::size_t const sent = Services().size();
    BUNDLEINFO* const collecting = reinterpret_cast<BUNDLEINFO*>(&m_host);  // only tested
    m_ctx.m_pBundle = collecting;
    SQZGFindUserParms parms;
    SQZGFindUsersList found;
    long const rc = QZSRunTransaction<QZSTxFindUser>(m_host, parms, &found);
    m_ctx.m_pBundle = nullptr;
    EXPECT_EQ(rc, CQZGMessages::GetCode(MuscleString("QZSTM601E")));
    EXPECT_EQ(m_host.refusals, (std::vector<std::string>{"FindUser"}));
    EXPECT_EQ(m_host.executed, 0);
    EXPECT_EQ(m_ctx.m_iLiveObjects, 0);
    EXPECT_TRUE(found.FindUsers.empty());
    EXPECT_EQ(Services().size(), sent);
    EXPECT_EQ(m_host.logSafe, "");
}

TEST_F(GeneratedTransactions, SafesFromTheCacheAskNoVault) {
    std::size_t const sent = Services().size();
    m_host.cacheHolds = true;
    SQZGSafeDetailsParms parms;
    parms.SafeName = "S1";
    SQZGSafeDetails details;
    EXPECT_EQ(QZSRunTransaction<QZSTxGetSafeDetails>(m_host, parms, &details), 0);
    EXPECT_EQ(m_host.mdcLines,
              (std::vector<std::string>{"GetSafeDetails: Data retrieved from MDC."}));
    EXPECT_EQ(m_host.executed, 0);
    EXPECT_EQ(Services().size(), sent);
    EXPECT_EQ(m_host.logSafe, "S1");

    // Not allowed to use the cache: the reader is not asked, the Vault is.
    m_host.useSafes = false;
    EXPECT_EQ(QZSRunTransaction<QZSTxGetSafeDetails>(m_host, parms, &details), 0)
        << m_ctx.m_Block.szErrorText;
    EXPECT_EQ(m_host.mdcLines.size(), 1u);
    EXPECT_EQ(Services().back(), "SafeDetails");
    EXPECT_EQ(m_ctx.m_iMdcUpdates, 1);
    EXPECT_EQ(m_ctx.m_iLiveObjects, 0);
}

TEST_F(GeneratedTransactions, UpdateFollowsTheRunOnlyWhereTheRowSaysAndOnlyAfterSuccess) {
    SQZGSafeDetailsParms parms;
    parms.SafeName = "Nowhere";
    SQZGSafeDetails details;
    EXPECT_LT(QZSRunTransaction<QZSTxGetSafeDetails>(m_host, parms, &details), 0);
    EXPECT_EQ(m_ctx.m_iMdcUpdates, 0);

    m_host.update = false;
    parms.SafeName = "S1";
    EXPECT_EQ(QZSRunTransaction<QZSTxGetSafeDetails>(m_host, parms, &details), 0);
    EXPECT_EQ(m_ctx.m_iMdcUpdates, 0);

    // A row without the update step: UserDetails.
    m_host.update = true;
    SQZGUserParms user;
    user.UserName = "alice";
    SQZGUserDetailsEX out;
    EXPECT_EQ(QZSRunTransaction<QZSTxUserDetails>(m_host, user, &out), 0)
        << m_ctx.m_Block.szErrorText;
    EXPECT_EQ(m_ctx.m_iMdcUpdates, 0);
    EXPECT_EQ(Keywords(), (std::vector<std::string>{"ServiceName=UserDetails", "UserName=alice"}));

    // A row without a result: CanUserLogon.
    SQZGCanUserLogonParms logon;
    logon.UserName = "alice";
    logon.AuthType = 1;
    EXPECT_EQ(QZSRunTransaction<QZSTxCanUserLogon>(m_host, logon), 0) << m_ctx.m_Block.szErrorText;
    EXPECT_EQ(m_ctx.m_iLiveObjects, 0);
}

TEST_F(GeneratedTransactions, AnObjectTheBundleDidNotKeepIsFreed) {
    // Chaining fails (no real bundle behind the pointer is ever reached:
    // the stand-in's executor does not run the call); the object is not
    // among the bundle's calls and must not leak.
    struct NotChaining : StandInManager {
        long ExecuteVQSVC(CQZSVQSVC*) { return -1; }
    } host;
    host.context = &m_ctx;
    m_ctx.m_pBundle = reinterpret_cast<BUNDLEINFO*>(&host);
    SQZGUserParms user;
    SQZGUserDetailsEX out;
    EXPECT_EQ(QZSRunTransaction<QZSTxUserDetails>(host, user, &out), -1);
    m_ctx.m_pBundle = nullptr;
    EXPECT_EQ(m_ctx.m_iLiveObjects, 0);  // ASan reports a leak otherwise
}

TEST_F(GeneratedTransactions, AnAuditRecordInABundleIsRefusedAfterNamingItsSafe) {
    std::size_t const sent = Services().size();
    m_ctx.m_pBundle = reinterpret_cast<BUNDLEINFO*>(&m_host);  // only tested
    SQZGWriteAuditLogParms parms;
    parms.SafeName = "S1";
    long const rc = QZSRunTransaction<QZSTxWriteAuditLog>(m_host, parms);
    m_ctx.m_pBundle = nullptr;
    EXPECT_EQ(rc, CQZGMessages::GetCode(MuscleString("QZSTM601E")));
    EXPECT_EQ(m_host.refusals, (std::vector<std::string>{"WriteAuditLog"}));
    EXPECT_EQ(m_host.logSafe, "S1");
    EXPECT_EQ(m_host.executed, 0);
    EXPECT_EQ(Services().size(), sent);
}

// The user and group administration rows are refused in a bundle, each
// under its own operation's name, with nothing made or sent.
TEST_F(GeneratedTransactions, TheUserAdministrationIsRefusedInABundleUnderItsName) {
    struct Row {
        char const* name;
        long (*run)(StandInManager&);
    };
    Row const rows[] = {
        {"UserAdd",
         [](StandInManager& h) {
             SQZGUserAddUpdParms p;
             SQZGUserDetailsEX r;
             return QZSRunTransaction<QZSTxUserAdd>(h, p, &r);
         }},
        {"UserUpdate",
         [](StandInManager& h) {
             SQZGUserAddUpdParms p;
             SQZGUserDetailsEX r;
             return QZSRunTransaction<QZSTxUserUpdate>(h, p, &r);
         }},
        {"UserDelete",
         [](StandInManager& h) {
             SQZGUserParms p;
             return QZSRunTransaction<QZSTxUserDelete>(h, p);
         }},
        {"UserRename",
         [](StandInManager& h) {
             SQZGUserRenameParms p;
             SQZGUserDetailsEX r;
             return QZSRunTransaction<QZSTxUserRename>(h, p, &r);
         }},
        {"GroupAdd",
         [](StandInManager& h) {
             SQZGGroupAddUpdateParms p;
             SQZGGroupDetails r;
             return QZSRunTransaction<QZSTxGroupAdd>(h, p, &r);
         }},
        {"GroupUpdate",
         [](StandInManager& h) {
             SQZGGroupAddUpdateParms p;
             SQZGGroupDetails r;
             return QZSRunTransaction<QZSTxGroupUpdate>(h, p, &r);
         }},
        {"GroupDetails",
         [](StandInManager& h) {
             SQZGGroupDetailsParms p;
             SQZGGroupDetails r;
             return QZSRunTransaction<QZSTxGroupDetails>(h, p, &r);
         }},
        {"GroupAddMember",
         [](StandInManager& h) {
             SQZGGroupAddMemberParms p;
             return QZSRunTransaction<QZSTxGroupAddMember>(h, p);
         }},
        {"GroupDeleteMember",
         [](StandInManager& h) {
             SQZGGroupDeleteMemberParms p;
             return QZSRunTransaction<QZSTxGroupDeleteMember>(h, p);
         }},
        {"SetMode",
         [](StandInManager& h) {
             SQZGSetModeParms p;
             return QZSRunTransaction<QZSTxSetMode>(h, p);
         }},
    };
    std::size_t const sent = Services().size();
    m_ctx.m_pBundle = reinterpret_cast<BUNDLEINFO*>(&m_host);  // only tested
    std::vector<std::string> expected;
    for (Row const& row : rows) {
        expected.emplace_back(row.name);
        EXPECT_EQ(row.run(m_host), CQZGMessages::GetCode(MuscleString("QZSTM601E"))) << row.name;
    }
    m_ctx.m_pBundle = nullptr;
    EXPECT_EQ(m_host.refusals, expected);
    EXPECT_EQ(m_host.executed, 0);
    EXPECT_EQ(Services().size(), sent);
}

}  // namespace
