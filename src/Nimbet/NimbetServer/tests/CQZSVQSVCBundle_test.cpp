// Bundles against a real test Vault: requests chained by the executor, sent
// at once by the bundle execution, each kept call's answer converted, and
// each failed request listed with its own code and text.
#include "Nimbet/NimbetServer/CQZSVQSVCBundleExecute.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MultiPlatClient/Bundles.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Safe.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_User.h"
#include "ServerTestSupport.h"

namespace {

constexpr char kSeed[] = R"([Vault]
Version = 9.80.0.0
[User.alice]
Password = "Secret pass 1"
[User.bob]
Password = "Bob pass 2"
[Safe.S1]
Member.alice = list, retrieve
[Safe.Other]
Member.bob = list
)";

long Code(char const* code) {
    return CQZGMessages::GetCode(MuscleString(code));
}

class Bundles : public ServerVaultTest {
protected:
    void SetUp() override {
        StartVault(kSeed);
        m_pBundle = NewBundleInfo(&m_ctx.m_Block, BUNDLE_KIND_COPY_INPUT);
        m_ctx.m_pBundle = m_pBundle;
    }
    void TearDown() override {
        m_ctx.m_pBundle = nullptr;
        m_Calls.clear();
        DeleteBundleInfo(&m_pBundle);
        ServerVaultTest::TearDown();
    }
    template <class TCall, class TParms, class TResult>
    void Chain(TParms const& parms, TResult* result) {
        auto call = std::make_unique<TCall>(&m_ctx, parms, result);
        ASSERT_EQ(call->Run(), 0) << m_ctx.m_Block.szErrorText;
        m_Calls.push_back(std::move(call));
    }
    void ChainDetails(char const* safe, SQZGSafeDetails* details) {
        SQZGSafeDetailsParms parms;
        parms.SafeName = safe;
        Chain<CQZSVQSVCSafeDetails>(parms, details);
    }
    void ChainUser(char const* user, SQZGUserDetailsEX* details) {
        SQZGUserParms parms;
        parms.UserName = user;
        Chain<CQZSVQSVCUserDetails>(parms, details);
    }
    std::vector<long> Codes(SQZGBundleResult const& result) const {
        std::vector<long> codes;
        for (SQZGError const* outcome : result.VQSVCResults)
            codes.push_back(static_cast<long>(outcome->Rc));
        return codes;
    }

    BUNDLEINFO* m_pBundle = nullptr;
    std::vector<std::unique_ptr<CQZSVQSVC>> m_Calls;
};

TEST_F(Bundles, EachFailedRequestKeepsItsOwnCodeAndText) {
    SQZGSafeDetails s1, other;
    SQZGUserDetailsEX carol;
    ChainDetails("S1", &s1);
    ChainUser("carol", &carol);
    ChainDetails("Other", &other);
    EXPECT_EQ(m_ctx.m_BundleCalls.size(), 3u);

    SQZGBundleResult result;
    CQZSVQSVCBundleExecute execute(&m_ctx, &result);
    // The execution fails with a failed request's error on the stack.
    long const rc = execute.RunBundle();
    EXPECT_NE(rc, 0);
    EXPECT_EQ(g_ThreadError.GetRef().GetErrorFromLevel("OWB"), rc);
    EXPECT_EQ(execute.ProcessOutput(), 0);
    EXPECT_EQ(result.VQSVCsNumber, 3);
    EXPECT_EQ(result.VQSVCsSuccessfullyProcessedNumber, 1);
    ASSERT_EQ(result.VQSVCResults.size(), 3u);
    std::vector<long> const codes = Codes(result);
    EXPECT_EQ(codes[0], 0);
    EXPECT_EQ(codes[1], Code("OWBTS012E"));
    EXPECT_NE(codes[2], 0);
    EXPECT_NE(codes[2], codes[1]);
    EXPECT_EQ(std::string(result.VQSVCResults[1]->Msg.Cstr()).rfind("OWBTS012E", 0), 0u);
    // The successful request's answer reached its result.
    EXPECT_STREQ(s1.SafeName.Cstr(), "S1");

    // A bundle executes once.
    std::size_t const sent = Services().size();
    EXPECT_EQ(execute.RunBundle(), rc);
    EXPECT_EQ(Services().size(), sent);
}

TEST_F(Bundles, WithoutLogonNothingIsSent) {
    m_ctx.m_bLogonCalled = false;
    std::size_t const sent = Services().size();
    SQZGBundleResult result;
    CQZSVQSVCBundleExecute execute(&m_ctx, &result);
    EXPECT_EQ(execute.RunBundle(), Code("QZSTM006E"));
    EXPECT_EQ(result.VQSVCsNumber, 0);
    EXPECT_EQ(Services().size(), sent);
    EXPECT_EQ(m_ctx.m_iAcquires, 0);
}

}  // namespace
