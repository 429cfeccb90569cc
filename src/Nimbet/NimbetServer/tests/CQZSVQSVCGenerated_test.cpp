// The generated service objects against a real test Vault: what each row
// sends (the Vault's log of keywords), what its answer becomes (appended to
// what the result held, children under their parents), the metadata-cache
// hook after success only, and malformed answers (records out of context,
// cut short, a lying Unicode length) failing the call with a protocol error
// while the session stays usable.
#include "Nimbet/NimbetServer/CQZSVQSVCGenerated.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGMessages.h"
#include "Nimbet/NimbetServer/CQZSVQSVCIAmAlive.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Rule.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Safe.h"
#include "Nimbet/NimbetServer/CQZSVQSVC_ag_User.h"
#include "ServerTestSupport.h"

namespace {

// The expected values below come from this seed. alice is a member of S1 and S2 but not of Other,
// bob is locked, and only S1 holds objects. Adding a Safe, group or object for alice changes the
// lists and counts that the tests compare.
constexpr char kSeed[] = R"([Vault]
Version = 9.80.0.0
[User.alice]
Password = "Secret pass 1"
Groups = Operators, Auditors
Metadata = "app=keyward"
[User.bob]
Password = "Bob pass 2"
Locked = Yes
[Safe.S1]
Member.alice = list, retrieve
[Safe.S2]
Member.alice = list
[Safe.Other]
Member.bob = list
[Object.S1.1]
Name = o1
Content = abc
[Object.S1.2]
Name = o2
Content = def
)";

// Takes one service object through Run, ProcessOutput and the cache hook. TCall is named by the
// test, while the result and parameter types are deduced. Run's code takes precedence in the
// return value, so ProcessOutput's code is returned only when Run gave 0.
template <class TCall, class TResult, class TParms>
long RunAndRead(TestCallContext& context, TParms const& parms, TResult& result) {
    TCall call(&context, parms, &result);
    long const rc = call.Run();
    // The answer is read even after a failed Run, so the malformed-answer cases also show what a
    // failing call leaves in the result.
    long const read = call.ProcessOutput();
    // The hook depends on Run's code alone. The tests count its effect in m_iMdcUpdates.
    if (rc == 0)
        call.UpdateMetaDataCache(0);
    return rc != 0 ? rc : read;
}

class GeneratedObjects : public ServerVaultTest {
protected:
    // gtest builds a new fixture and calls SetUp for each test, so the password changed in one
    // test has to be seeded again for the next.
    void SetUp() override { StartVault(kSeed); }
};

TEST_F(GeneratedObjects, SafeDetailsSendsTheNameAndCarriesItIntoTheCache) {
    SQZGSafeDetailsParms parms;
    parms.SafeName = "S1";
    SQZGSafeDetails details;
    EXPECT_EQ(RunAndRead<CQZSVQSVCSafeDetails>(m_ctx, parms, details), 0)
        << m_ctx.m_Block.szErrorText;
    // The whole list is compared, so an extra, missing or reordered keyword fails here. Tests that
    // look only at the first entry check just which service was called.
    EXPECT_EQ(Keywords(), (std::vector<std::string>{"ServiceName=SafeDetails", "SafeName=S1"}));
    EXPECT_STREQ(details.SafeName.Cstr(), "S1");
    EXPECT_EQ(m_ctx.m_iMdcUpdates, 1);

    // A Safe the user cannot see fails and leaves the cache alone.
    parms.SafeName = "Other";
    SQZGSafeDetails none;
    // alice is no member of Other, so the call must return a negative code. The count checked next
    // must still be the 1 left by the successful call, as both calls share one context.
    EXPECT_LT(RunAndRead<CQZSVQSVCSafeDetails>(m_ctx, parms, none), 0);
    EXPECT_EQ(m_ctx.m_iMdcUpdates, 1);
}

TEST_F(GeneratedObjects, SafesListAppendsAfterWhatTheListHeld) {
    SQZGSafesList list;
    // An entry is put in before the call, so a call that cleared or replaced the list would lose
    // it. Append takes the entry over by move, so earlier must not be used afterwards.
    auto earlier = std::make_unique<SQZGSafe>();
    earlier->SafeName = "Earlier";
    list.Safes.Append(std::move(earlier));
    SQZGSafesListParms parms;
    EXPECT_EQ(RunAndRead<CQZSVQSVCSafeList>(m_ctx, parms, list), 0) << m_ctx.m_Block.szErrorText;
    EXPECT_EQ(Keywords()[0], "ServiceName=SafesList");
    std::vector<std::string> names;
    for (SQZGSafe const* safe : list.Safes)
        names.push_back(safe->SafeName.Cstr());
    // The held entry comes first, then alice's Safes in seed order. Other is absent because only
    // bob is its member.
    EXPECT_EQ(names, (std::vector<std::string>{"Earlier", "S1", "S2"}));
    EXPECT_EQ(m_ctx.m_iMdcUpdates, 1);
}

TEST_F(GeneratedObjects, SafeOpenAndOneSafeFillTheSafe) {
    SQZGSafeOpenParms open;
    open.SafeName = "S1";
    // A request id of -1 is sent as a keyword with nothing after the equals sign, as the third
    // keyword below shows, and not as the text -1.
    open.nRequestId = -1;
    SQZGSafe opened;
    EXPECT_EQ(RunAndRead<CQZSVQSVCSafeOpen>(m_ctx, open, opened), 0) << m_ctx.m_Block.szErrorText;
    std::vector<std::string> const sent = Keywords();
    // ASSERT stops the test here if fewer than three keywords were sent, which keeps the indexing
    // below within range.
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0], "ServiceName=OpenSafe");
    EXPECT_EQ(sent[1], "SafeName=S1");
    EXPECT_EQ(sent[2], "RequestID=");
    EXPECT_STREQ(opened.SafeName.Cstr(), "S1");
    EXPECT_EQ(m_ctx.m_iMdcUpdates, 1);
}

TEST_F(GeneratedObjects, UserDetailsFillTheUserAndAppendItsGroups) {
    SQZGUserParms parms;
    parms.UserName = "alice";
    SQZGUserDetailsEX details;
    EXPECT_EQ(RunAndRead<CQZSVQSVCUserDetails>(m_ctx, parms, details), 0)
        << m_ctx.m_Block.szErrorText;
    EXPECT_EQ(Keywords(), (std::vector<std::string>{"ServiceName=UserDetails", "UserName=alice"}));
    EXPECT_EQ(std::string(details.UserDetails.GetUserNameI18N().GetUTF8()), "alice");
    std::vector<std::string> groups;
    for (SQZGUserGroup const* group : details.UserGroupLists)
        groups.push_back(group->GetGroupNameI18N().GetUTF8());
    // The groups must come back in the order of the seed's Groups line.
    EXPECT_EQ(groups, (std::vector<std::string>{"Operators", "Auditors"}));
}

TEST_F(GeneratedObjects, FindUserListsTheMatchingUsers) {
    SQZGFindUserParms parms;
    // Of the two seeded users the pattern fits alice and not bob, hence exactly one match.
    parms.FindUserEntriesPattern = "al*";
    SQZGFindUsersList found;
    EXPECT_EQ(RunAndRead<CQZSVQSVCFindUser>(m_ctx, parms, found), 0) << m_ctx.m_Block.szErrorText;
    EXPECT_EQ(Keywords()[0], "ServiceName=FindUserServ");
    ASSERT_EQ(found.FindUsers.size(), 1u);
    EXPECT_EQ(std::string(found.FindUsers[0]->GetUserNameI18N().GetUTF8()), "alice");
}

// CanUserLogon has no answer: the call's code is the outcome.
TEST_F(GeneratedObjects, CanUserLogonTellsByItsCode) {
    // The three outcomes follow from the seed: alice is allowed, bob exists but is locked, and
    // carol is not seeded at all. Each refusal has its own code.
    struct Case {
        char const* user;
        char const* code;  // empty: allowed
    } const cases[] = {{"alice", ""}, {"bob", "OWBTS092E"}, {"carol", "OWBTS012E"}};
    for (Case const& c : cases) {
        SQZGCanUserLogonParms parms;
        parms.UserName = c.user;
        parms.ClientID = "AppX";
        parms.ClientIP = "10.0.0.9";
        parms.AuthType = 1;
        // The constructor takes no result structure, so this test drives the object itself instead
        // of using RunAndRead.
        CQZSVQSVCCanUserLogon call(&m_ctx, parms);
        long const rc = call.Run();
        // With no answer to read, ProcessOutput must hand back the same code as Run, for refusals
        // as well as for success.
        EXPECT_EQ(call.ProcessOutput(), rc) << c.user;
        if (c.code[0] == '\0') {
            EXPECT_EQ(rc, 0) << c.user << m_ctx.m_Block.szErrorText;
        } else {
            // GetCode turns the message id into the number that Run returns. The same number must
            // also be found in the thread's errors under the OWB level.
            EXPECT_EQ(rc, CQZGMessages::GetCode(MuscleString(c.code))) << c.user;
            EXPECT_EQ(g_ThreadError.GetRef().GetErrorFromLevel("OWB"), rc) << c.user;
        }
        // The keywords are the same whether the logon is allowed or refused. AuthType 1 goes out
        // as P, and Options, which the test leaves unset, as 0.
        EXPECT_EQ(Keywords(),
                  (std::vector<std::string>{"ServiceName=CanUserLogonServ",
                                            std::string("UserName=") + c.user, "ClientID=AppX",
                                            "ClientIP=10.0.0.9", "AuthType=P", "Options=0"}));
    }
}

TEST_F(GeneratedObjects, SetPassChangesThePasswordWithoutShowingIt) {
    SQZGUserSetPasswordParms parms;
    parms.Password = "Secret pass 1";
    parms.NewPassword = "New secret 2";
    SQZGUserSecuiryQuestionsList questions;
    EXPECT_EQ(RunAndRead<CQZSVQSVCUserSetPass>(m_ctx, parms, questions), 0)
        << m_ctx.m_Block.szErrorText;
    std::vector<std::string> const sent = Keywords();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0], "ServiceName=SetPass");
    for (std::string const& keyword : sent)
        EXPECT_EQ(keyword.find("secret"), std::string::npos) << keyword;
    // The new password logs on; the old one no longer does.
    m_ctx.CloseSockets();
    // The old password is tried first, on closed sockets, so neither result can come from the
    // session that made the change.
    EXPECT_NE(Logon("alice", "Secret pass 1"), 0);
    EXPECT_EQ(Logon("alice", "New secret 2"), 0) << m_ctx.m_Block.szErrorText;
}

TEST_F(GeneratedObjects, UserSafesListNestsFilesAndPermissionsUnderTheirSafe) {
    SQZGGetUserSafesListParms parms;
    parms.UserName = "alice";
    SQZGSafeMinDetailsList list;
    EXPECT_EQ(RunAndRead<CQZSVQSVCUserSafesList>(m_ctx, parms, list), 0)
        << m_ctx.m_Block.szErrorText;
    EXPECT_EQ(Keywords()[0], "ServiceName=UserSafesListServ");
    ASSERT_EQ(list.Safes.size(), 2u);
    EXPECT_STREQ(list.Safes[0]->SafeName.Cstr(), "S1");
    // Both objects of S1 must hang under the S1 entry, and the permission under its file. A record
    // attached to the wrong parent would change these counts or leave files under S2, which has no
    // objects.
    ASSERT_EQ(list.Safes[0]->Files.size(), 2u);
    EXPECT_STREQ(list.Safes[0]->Files[1]->FileName.Cstr(), "o2");
    ASSERT_EQ(list.Safes[0]->Files[0]->EffectivePermissions.size(), 1u);
    EXPECT_EQ(list.Safes[0]->Files[0]->EffectivePermissions[0]->Effect, 1);
    EXPECT_STREQ(list.Safes[1]->SafeName.Cstr(), "S2");
    EXPECT_TRUE(list.Safes[1]->Files.empty());
}

// A malformed answer fails the call with a code and an error entry, keeps
// what the result held, and leaves the session usable.
struct MalformedCase {
    // One fault to inject, the service whose answer it spoils, and the error text to expect.
    char const* fault;
    char const* service;
    char const* text;  // in the error's entry; empty: any
};

// Inherits the seeded Vault from GeneratedObjects and adds the parameter, so the cases below run
// against the same users and Safes.
class MalformedAnswers : public GeneratedObjects,
                         public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedAnswers, FailTheCallAndKeepTheSession) {
    MalformedCase const c = GetParam();
    // The fault has to be set before the call whose answer it spoils. For the first case the
    // request reads Kind=OutOfContext Service=UserSafesListServ.
    ASSERT_EQ(Fault(std::string("Kind=") + c.fault + " Service=" + c.service), "ok");
    long rc = 0;
    std::size_t held = 0;
    // The service name decides which object runs. Any name other than UserSafesListServ falls to
    // UserDetails, so a case for a third service needs its own branch.
    if (std::string(c.service) == "UserSafesListServ") {
        SQZGGetUserSafesListParms parms;
        parms.UserName = "alice";
        SQZGSafeMinDetailsList list;
        rc = RunAndRead<CQZSVQSVCUserSafesList>(m_ctx, parms, list);
        held = list.Safes.size();
    } else {
        SQZGUserParms parms;
        parms.UserName = "alice";
        SQZGUserDetailsEX details;
        rc = RunAndRead<CQZSVQSVCUserDetails>(m_ctx, parms, details);
        held = details.UserGroupLists.size();
    }
    EXPECT_NE(rc, 0) << c.fault;
    EXPECT_NE(TopErrorCode(), "") << c.fault;
    std::string const errors = g_ThreadError.GetRef().GetAllErrors().Cstr();
    // Searching for an empty text succeeds at position 0, so cases without a text pass this check
    // whatever the entry says.
    EXPECT_NE(errors.find(c.text), std::string::npos) << errors;
    // The seed gives alice two Safes and two groups, so a spoiled answer may leave from none to
    // two entries, but not more.
    EXPECT_LE(held, 2u);
    // A second call on the same context shows that the session outlived the bad answer.
    CQZSVQSVCIAmAlive alive(&m_ctx);
    EXPECT_EQ(alive.Run(), 0) << c.fault << m_ctx.m_Block.szErrorText;
}

// A new case needs a service name that the test's branch handles. Its text must be a literal part
// of the collected errors, or empty.
INSTANTIATE_TEST_SUITE_P(Faults, MalformedAnswers,
                         ::testing::Values(MalformedCase{"OutOfContext", "UserSafesListServ",
                                                         "VQSVCUserSafesList output error: item "
                                                         "[FileMinDetails] out of [SafeMinDetails] "
                                                         "context."},
                                           MalformedCase{"CutRecords", "UserSafesListServ", ""},
                                           MalformedCase{"LyingUnicodeLength", "UserDetails", ""},
                                           MalformedCase{"CutRecords", "UserDetails", ""}));

}  // namespace
