// HTTP-wrapped sessions against a real test Vault, which takes the POST
// envelopes off and answers behind "HTTP/1.1 200 OK": a logon, a store of
// several windows (the front end's tags between its steps) and its fetch,
// the client's tags that answer interim headers, the data connection's
// request and a fetch's start, and the front end's interim and failing
// replies.
#include "MultiPlatClient/CommConnections.h"
#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/ReceiveFile.h"
#include "MultiPlatClient/SendFile.h"
#include "MultiPlatClient/UITSLogon.h"
#include "MultiPlatClient/UITSServ.h"
#include "MultiPlatClient/VQSVCFileFetch.h"
#include "MultiPlatClient/VQSVCFileStore.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "TransportTestSupport.h"
#include "testvault/TestVaultFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

class HttpRoad : public ::testing::Test {
protected:
    void SetUp() override {
        m_vault = std::make_unique<TestVault>(
            "[Vault]\nVersion = 9.80.0.0\n[User.alice]\nPassword = \"Secret pass 1\"\n"
            "[Safe.S1]\nMember.alice = list, retrieve, store\n"
            "[Object.S1.1]\nName = o1\nContent = S3cr3t\n");
        std::string error;
        ASSERT_TRUE(m_vault->Start(&error)) << error;
        PrepareBlock(&m_block, static_cast<unsigned short>(m_vault->Port()));
        m_block.uiSessionType = COMM_SESSION_HTTP;
        ASSERT_EQ(PasswordLogon(&m_block, m_user, m_password, "alice", "Secret pass 1"), 0)
            << m_block.szErrorText;
        m_info.lSize = sizeof m_info;
        m_info.pCommBlock = &m_block;
        m_info.pClientAppInfo = GetNimbetClientAppInfo();
    }
    void TearDown() override {
        if (m_block.bOpen)
            Xtcpcls(&m_block);
    }
    std::string Fetch(char const* name) { return FetchedBytes(&m_info, "S1", "Root", name); }
    // The last request's service and the client's tags of its steps, as
    // the Vault took them ("GetFile stts comm recv").
    std::string StepsOfLastRequest() const {
        std::string steps;
        for (TestVaultLogLine const& line : m_vault->Log()) {
            if (line.Get("event") == "request")
                steps = line.Get("service");
            else if (line.Get("event") == "tag")
                steps += " " + line.Get("tag");
        }
        return steps;
    }

    std::unique_ptr<TestVault> m_vault;
    Comm_server_block m_block;
    CQZGI18NString m_user;
    CQZGI18NString m_password{1};
    VQSVCInfoSTC m_info{};
};

TEST_F(HttpRoad, StoreAndFetchThroughTheEnvelopes) {
    // 41 records: two acknowledged windows of 15, then a last one of 11.
    std::string content(40 * 480 + 123, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 13 % 256);
    FileSendParms send;
    send.iSourceKind = SEND_FROM_MEMORY;
    send.pData = content.data();
    send.lLength = static_cast<std::int64_t>(content.size());
    VqsvcFileStoreInfoNG store{};
    store.lSize = sizeof store;
    store.pszSafeName = "S1";
    store.pszFolder = "Root";
    store.pszFileName = "big";
    store.pTransfer = &send;
    char details[8192] = {};
    store.pDetails = details;
    store.lDetailsSize = sizeof details;
    store.bSkipScan = 1;
    ASSERT_EQ(VQSVCFileStore(&m_info, &store), 0) << m_block.szErrorText;
    EXPECT_EQ(Fetch("big"), content);
    EXPECT_EQ(Fetch("o1").substr(0, 7), std::string("S3cr3t\0", 7));

    // Every request came in the envelope of the control connection.
    std::vector<TestVaultLogLine> const requests = m_vault->Log("request");
    ASSERT_EQ(requests.size(), 4u);
    for (TestVaultLogLine const& request : requests) {
        std::string const envelope = request.Get("envelope");
        EXPECT_EQ(envelope.rfind("POST /default.asp HTTP/1.1\r\nAccept: ", 0), 0u) << envelope;
        EXPECT_NE(envelope.find("\r\nContent-Length: "), std::string::npos);
        std::string const end = "\r\nHost: 127.0.0.1\r\nConnection: Keep-Alive\r\n\r\n";
        ASSERT_GT(envelope.size(), end.size());
        EXPECT_EQ(envelope.substr(envelope.size() - end.size()), end);
    }
}

TEST_F(HttpRoad, EveryStepOfAnExchangeIsAnsweredWithItsTag) {
    // The logon's 316 asked for the data connection.
    EXPECT_EQ(StepsOfLastRequest(), "Logon comm");
    struct Case {
        char const* fault;
        std::function<void()> call;
        char const* steps;
    } const cases[] = {
        {"fault Kind=StatusHeaders Service=IAmAliveServ Value=3",
         [&] {
             EXPECT_EQ(UITSServNameOnly(&m_block, nullptr, "IAmAliveServ", 215), 0)
                 << m_block.szErrorText;
         },
         "IAmAliveServ stts stts stts"},
        // Interim headers before the data connection, then the fetch's own.
        {"fault Kind=StatusHeaders Service=GetFile Value=2",
         [&] { EXPECT_EQ(Fetch("o1").substr(0, 7), std::string("S3cr3t\0", 7)); },
         "GetFile stts stts comm recv"},
        {"clear", [&] { EXPECT_EQ(Fetch("o1").substr(0, 7), std::string("S3cr3t\0", 7)); },
         "GetFile comm recv"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_EQ(m_vault->Control(c.fault), "ok");
        c.call();
        EXPECT_EQ(StepsOfLastRequest(), c.steps);
    }
}

TEST_F(HttpRoad, InterimAndFailingRepliesOfTheFrontEnd) {
    ASSERT_EQ(m_vault->Control("fault Kind=HttpContinue Service=IAmAliveServ"), "ok");
    EXPECT_EQ(UITSServNameOnly(&m_block, nullptr, "IAmAliveServ", 215), 0) << m_block.szErrorText;
    ASSERT_EQ(m_vault->Control("fault Kind=HttpStatus Service=IAmAliveServ Value=502"), "ok");
    EXPECT_NE(UITSServNameOnly(&m_block, nullptr, "IAmAliveServ", 215), 0);
    EXPECT_EQ(std::string(m_block.szErrorText)
                  .rfind("OWBCM087E Proxy communication error (Code 1).\nReason: HTTP/1.1 502 ", 0),
              0u)
        << m_block.szErrorText;
    EXPECT_EQ(m_block.Proxy.uiStatus, 502u);
}

}  // namespace
