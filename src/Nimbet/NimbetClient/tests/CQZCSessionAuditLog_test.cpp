// A record of a Safe's audit log through a client session, the local bridge
// and the server half against a real test Vault: the keywords it sends, in
// order, and the refusals that send nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientTestSupport.h"
#include "Nimbet/NimbetClient/CQZCSessionFactory.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"

namespace {

using Pairs = std::vector<std::string>;

// Writes audit log records over a logged-on session and reads the test Vault's request log to see
// what arrived. Record() supplies a valid record, and the tests change single fields of it to
// provoke a refusal. Whether something was sent is judged by the length and the last entries of
// the log, so a test takes its count before the call it examines.
class ClientAuditLog : public ClientRoad {
protected:
    void SetUp() override {
        ClientRoad::SetUp();
        // A failed ASSERT or a skip inside the base SetUp only leaves that function, so it has to
        // be asked for here before a session is opened.
        if (IsSkipped() || HasFatalFailure())
            return;
        LogonProviderSession(m_pSession);
    }
    void TearDown() override {
        // Still null when SetUp returned early.
        if (m_pSession != nullptr)
            EndSession(m_pSession, true);
        ClientRoad::TearDown();
    }
    // The whole log up to now, logon included, so the tests look at its end or at its growth.
    std::vector<TestVaultLogLine> Requests() { return m_pVault->Log("request"); }
    static Pairs Keywords(TestVaultLogLine const& line) {
        Pairs pairs;
        for (TestVaultKeyword const& keyword : line.keywords)
            pairs.push_back(keyword.name + "=" + keyword.value);
        return pairs;
    }
    static SQZGWriteAuditLogParms Record() {
        SQZGWriteAuditLogParms parms;
        parms.SafeName = "S1";
        parms.FileName = "Root\\o1";
        parms.iSafeLogMsgCode = 319;
        parms.SafeLogMsgData =
            "App1\x1E"
            "S1\x1E";
        // A code of -1 means none: the keyword is still sent, with an empty value.
        parms.iUserLogMsgCode = -1;
        parms.nLogExternalOperationTime = -1;
        parms.iOptions = 2;
        parms.ExternalIdentifier = CQZGI18NString(I18N_ENCODING_UTF8, "u-1");
        return parms;
    }

    CQZCSession* m_pSession = nullptr;
};

TEST_F(ClientAuditLog, TheRecordReachesTheVaultWithEveryKeywordInOrder) {
    SQZGWriteAuditLogParms parms = Record();
    SQZGSessionTransactionGenericResult result;
    ASSERT_EQ(m_pSession->WriteAuditLog(parms, result), 0) << TopCode();

    std::vector<TestVaultLogLine> const requests = Requests();
    // Keeps the unsigned size() - 2 below from wrapping round.
    ASSERT_GE(requests.size(), 2u);
    // The session opens the Safe of the call first.
    EXPECT_EQ(requests[requests.size() - 2].Get("service"), "OpenSafe");
    EXPECT_EQ(
        Keywords(requests.back()),
        (Pairs{"ServiceName=WriteAuditLogServ", "SafeName=S1", "UserName=", "SafeLogMsgCode=319",
               "SafeLogMsgData=App1\x1E"
               "S1\x1E",
               "UserLogMsgCode=", "UserLogMsgData=", "FileName=Root\\o1",
               "LogExternalCreationDate=", "Options=2", "ExternalIdentifier=u-1"}));

    // A second record of the same Safe needs no second opening.
    parms.iSafeLogMsgCode = 320;
    ASSERT_EQ(m_pSession->WriteAuditLog(parms, result), 0) << TopCode();
    std::vector<TestVaultLogLine> const later = Requests();
    // Exactly one more request; opening the Safe again would have made it two.
    ASSERT_EQ(later.size(), requests.size() + 1);
    // Index 3 is the fourth keyword, after the service, Safe and user names.
    EXPECT_EQ(Keywords(later.back())[3], "SafeLogMsgCode=320");
}

TEST_F(ClientAuditLog, ARefusedRecordSendsNothingAndTheNextOneGoes) {
    struct Case {
        char const* what;
        // A plain function pointer is enough, as the lambdas below capture nothing.
        void (*change)(SQZGWriteAuditLogParms&);
        char const* code;
    };
    Case const cases[] = {
        {"a dot in the Safe name", [](SQZGWriteAuditLogParms& p) { p.SafeName = "S.1"; },
         "QZSVL014E"},
        {"a user name ending in a dot", [](SQZGWriteAuditLogParms& p) { p.UserName = "ann."; },
         "QZSVL012E"},
        {"a field end in the object",
         [](SQZGWriteAuditLogParms& p) {
             // The literal is split because a hex escape takes in all hex digits that follow: in
             // one piece, \x1E and 1 would be read as \x1E1.
             p.FileName =
                 "Root\\o\x1E"
                 "1";
         },
         "QZSVL031E"},
        {"a unit separator in the identifier",
         [](SQZGWriteAuditLogParms& p) {
             p.ExternalIdentifier = CQZGI18NString(I18N_ENCODING_UTF8, "u\x1F");
         },
         "QZSVL031E"},
    };
    for (Case const& c : cases) {
        std::size_t const before = Requests().size();
        // Built anew for each case, so that it carries one bad field only.
        SQZGWriteAuditLogParms parms = Record();
        c.change(parms);
        SQZGSessionTransactionGenericResult result;
        EXPECT_LT(m_pSession->WriteAuditLog(parms, result), 0) << c.what;
        EXPECT_EQ(TopCode(), c.code) << c.what;
        // An unchanged count also shows that the Safe was not opened for the refused record.
        EXPECT_EQ(Requests().size(), before) << c.what;
    }
    SQZGWriteAuditLogParms parms = Record();
    SQZGSessionTransactionGenericResult result;
    EXPECT_EQ(m_pSession->WriteAuditLog(parms, result), 0) << TopCode();
    EXPECT_EQ(Requests().back().Get("service"), "WriteAuditLogServ");
}

TEST_F(ClientAuditLog, ASafeTheUserCannotOpenFailsBeforeTheRecordIsSent) {
    SQZGWriteAuditLogParms parms = Record();
    // A well-formed name, so it passes the input check and the refusal comes from opening the
    // Safe.
    parms.SafeName = "Hidden";
    SQZGSessionTransactionGenericResult result;
    EXPECT_LT(m_pSession->WriteAuditLog(parms, result), 0);
    EXPECT_EQ(TopCode(), "OWBTS023E");
    // Searches the whole log, since the failed opening is itself a request.
    for (TestVaultLogLine const& line : Requests())
        EXPECT_NE(line.Get("service"), "WriteAuditLogServ");
}

}  // namespace
