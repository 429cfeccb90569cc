// The clear logon request answered as the protocol says, up to the end of
// the key agreement, spoken to with raw sockets and a client-side SRP
// context of the cryptography library; its wrapped form waits for the HTTP
// front end's tag before the data connection.

#include <gtest/gtest.h>

#include <cstring>

#include "Cryptolib/vqcrypto_srp.h"
#include "testvault/TestVaultFixture.h"
#include "testvault/VaultCrypto.h"
#include "testvault/tests/RawVaultPeer.h"

namespace {

constexpr char kSeed[] = R"([Vault]
Version = 9.80.0.0
SealKind = 2
HashAlgorithm = 1
[User.alice]
Password = "Secret pass 1"
)";

struct Srp {
    vqcrypto_srp_context* context = nullptr;
    ~Srp() { vqcrypto_srp_destroy(&context); }
};

TEST(TestVaultLogon, AClearLogonRequestIsAnsweredWithTheDataPhaseOfTheProtocol) {
    TestVault vault(kSeed);
    std::string error;
    ASSERT_TRUE(vault.Start(&error)) << error;

    RawPeer control(vault.Port());
    ASSERT_TRUE(control.Send(Golden("logon-request")));
    // A 316 in the 1.41 layout: keep period 60, ticket 4096, the name echoed.
    Bytes const header = control.Receive(109);
    EXPECT_EQ(Hex(header), Hex(Golden("data-connect-1.41")));

    RawPeer data(vault.Port());
    ASSERT_TRUE(data.Send(Golden("data-ticket")));
    EXPECT_EQ(Hex(data.Receive(72)), Hex(Golden("session-info-9.80")));

    // The key agreement: 266 bytes (B right-aligned in 256, a 10-byte salt).
    Bytes const challenge = data.Receive(266);
    ASSERT_EQ(challenge.size(), 266u);
    Srp srp;
    ASSERT_EQ(vqcrypto_srp_create(testvault::VaultCrypto::Rng(), 1, &srp.context), 0);
    std::string const user = "alice", password = "Secret pass 1";
    ASSERT_EQ(vqcrypto_srp_set_credentials(srp.context, static_cast<unsigned>(user.size()),
                                           user.data(), static_cast<int>(password.size()),
                                           password.data(), 10, challenge.data() + 256),
              0);
    Bytes response(320, 0);
    ASSERT_EQ(vqcrypto_srp_client_make_public(srp.context, 256, response.data()), 0);
    ASSERT_EQ(vqcrypto_srp_client_take_public(srp.context, 256, challenge.data()), 0);
    unsigned proofLength = 0;
    ASSERT_EQ(vqcrypto_srp_get_proof(srp.context, 64, &proofLength, response.data() + 256), 0);
    ASSERT_EQ(proofLength, 20u);  // SHA1: M1 fills the first 20 bytes of the 64
    ASSERT_TRUE(data.Send(response));
    Bytes expected(64, 0);
    unsigned expectedLength = 0;
    ASSERT_EQ(vqcrypto_srp_get_server_proof(srp.context, 64, &expectedLength, expected.data()), 0);
    expected.resize(expectedLength);
    EXPECT_EQ(Hex(data.Receive(expectedLength)), Hex(expected));

    std::vector<TestVaultLogLine> const requests = vault.Log("request");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Get("service"), "Logon");
    EXPECT_EQ(requests[0].Get("session"), "-1");
    std::vector<std::pair<int, std::string>> names;
    for (TestVaultKeyword const& keyword : requests[0].keywords)
        names.emplace_back(keyword.id, keyword.name + "=" + keyword.value);
    std::vector<std::pair<int, std::string>> const sent = {
        {0, "ServiceName=Logon"},     {115, "Version=9.80.0.0"},   {69, "AuthType=P"},
        {116, "ChangePassword=0"},    {100, "DistinguishedName="}, {217, "DisconnectUser=Y"},
        {218, "ClientID=TestClient"}, {219, "ClientIP="},          {317, "Options=0"},
        {357, "UserSessionId=0"},     {22, "UserName=alice"},      {367, "UserTimeOut=30"},
    };
    EXPECT_EQ(names, sent);
    ASSERT_TRUE(vault.WaitForLog("auth"));
    EXPECT_EQ(vault.Log("auth")[0].Get("outcome"), "authenticated");
}

TEST(TestVaultLogon, AWrongClientProofEndsTheDataConnectionWithoutAServerProof) {
    TestVault vault(kSeed);
    std::string error;
    ASSERT_TRUE(vault.Start(&error)) << error;
    RawPeer control(vault.Port());
    ASSERT_TRUE(control.Send(Golden("logon-request")));
    ASSERT_EQ(control.Receive(109).size(), 109u);
    RawPeer data(vault.Port());
    ASSERT_TRUE(data.Send(Golden("data-ticket")));
    ASSERT_EQ(data.Receive(72 + 266).size(), 72u + 266u);
    Bytes response(320, 0);
    response[255] = 2;  // A = 2, a value the group admits; the proof is zeros
    ASSERT_TRUE(data.Send(response));
    EXPECT_TRUE(data.Ended());
    ASSERT_TRUE(vault.WaitForLog("auth"));
    EXPECT_EQ(vault.Log("auth")[0].Get("outcome"), "wrong proof");
}

// `body` behind an HTTP header whose first line is `start`.
Bytes Enveloped(std::string const& start, Bytes const& body) {
    std::string const header =
        start + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    Bytes out(header.begin(), header.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
// A body as an HTTP front end passes it: the client's in a POST, the
// Vault's in a 200 reply.
Bytes Posted(Bytes const& body) {
    return Enveloped("POST /default.asp HTTP/1.1", body);
}
Bytes Replied(Bytes const& body) {
    return Enveloped("HTTP/1.1 200 OK", body);
}

TEST(TestVaultLogon, AWrappedLogonOpensItsDataConnectionOnlyAfterTheCommTag) {
    struct Case {
        std::string tag;
        bool served;
    } const cases[] = {
        {"comm", true},
        {"stts", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.tag);
        TestVault vault(kSeed);
        std::string error;
        ASSERT_TRUE(vault.Start(&error)) << error;
        RawPeer control(vault.Port());
        ASSERT_TRUE(control.Send(Posted(Golden("logon-request"))));
        Bytes const reply = Replied(Golden("data-connect-1.41"));
        EXPECT_EQ(Hex(control.Receive(reply.size())), Hex(reply));
        ASSERT_TRUE(control.Send(Posted(Bytes(c.tag.begin(), c.tag.end()))));
        if (c.served) {
            RawPeer data(vault.Port());
            ASSERT_TRUE(data.Send(Posted(Golden("data-ticket"))));
            Bytes const info = Replied(Golden("session-info-9.80"));
            EXPECT_EQ(Hex(data.Receive(info.size())), Hex(info));
            std::vector<TestVaultLogLine> const tags = vault.Log("tag");
            ASSERT_EQ(tags.size(), 1u);
            EXPECT_EQ(tags[0].Get("tag"), "comm");
        } else {
            // The logon fails in its final answer; no data connection is awaited.
            EXPECT_TRUE(control.Readable());
            ASSERT_TRUE(vault.WaitForLog("broken"));
            EXPECT_EQ(vault.Log("broken")[0].Get("reason"),
                      "the client sent other bytes than the \"comm\" tag");
            EXPECT_TRUE(vault.Log("tag").empty());
        }
    }
}

}  // namespace
