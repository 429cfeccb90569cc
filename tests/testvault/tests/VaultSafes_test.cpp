// The Safe administration state of the test Vault: what the services made
// is still there after a restart over the same state file, where making it
// again gives the object's "exists" code.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testvault/TestVaultFixture.h"
#include "testvault/tests/MiniVaultClient.h"

namespace {

std::string const kSep = "\x1F";

constexpr char kSeed[] = R"([Vault]
Version = 9.80.0.0
SealKind = 2
[User.alice]
Password = "Secret pass 1"
[Safe.S1]
Member.alice = list, retrieve
)";

struct Request {
    char const* what;
    std::vector<std::string> pairs;
    char const* exists;  // the code of the second time
};

// One request's answer: its Rc and error text.
mini::EndBlock Send(mini::Client& client, std::vector<std::string> const& pairs) {
    std::string text;
    for (std::string const& pair : pairs)
        text += pair + kSep;
    std::vector<mini::EndBlock> answer;
    EXPECT_TRUE(client.Send({text}));
    EXPECT_TRUE(client.ReadAnswer(answer));
    return answer.empty() ? mini::EndBlock{} : answer[0];
}

TEST(TestVaultSafeState, WhatTheServicesMadeOutlivesARestart) {
    // A location with a quote, a Safe there (a name the seed has not), an
    // owner of it and a category with the parameter file's separators.
    Request const requests[] = {
        {"a location", {"0=AddLocationServ", "70=\\Dept \"A\"", "160=-1"}, "OWBTS350E"},
        {"a Safe", {"0=AddSafe", "1=NewSafe", "4=a, b = c", "70=\\Dept \"A\""}, "OWBTS019E"},
        {"an owner", {"0=AddOwner", "1=NewSafe", "22=bob", "23=27"}, "OWBTS031E"},
        {"a category",
         {"0=AddSafeFileCategoryServ", "1=NewSafe", "148=K;[x]", "144=2"},
         "OWBTS331E"},
    };
    TestVault::Options options;
    options.state = true;
    TestVault vault(kSeed, options);
    std::string error;
    ASSERT_TRUE(vault.Start(&error)) << error;
    {
        mini::Client client(vault.Port());
        ASSERT_TRUE(client.Logon("alice", "Secret pass 1"));
        for (Request const& r : requests) {
            mini::EndBlock const made = Send(client, r.pairs);
            EXPECT_EQ(made.rc, 0) << r.what << ": " << made.error;
        }
    }
    ASSERT_EQ(vault.Stop(), 0);
    ASSERT_TRUE(vault.Start(&error)) << error;
    mini::Client client(vault.Port());
    ASSERT_TRUE(client.Logon("alice", "Secret pass 1"));
    for (Request const& r : requests) {
        mini::EndBlock const again = Send(client, r.pairs);
        EXPECT_NE(again.rc, 0) << r.what;
        EXPECT_EQ(again.error.substr(0, 9), r.exists) << r.what << ": " << again.error;
    }
    // The Safe made before the restart is still its creator's to open.
    mini::EndBlock const opened = Send(client, {"0=OpenSafe", "1=newsafe"});
    EXPECT_EQ(opened.rc, 0) << opened.error;
    // A change is an update of what is there, a missing one is refused.
    EXPECT_EQ(Send(client, {"0=UpdOwner", "1=NewSafe", "22=bob", "23=3"}).rc, 0);
    EXPECT_EQ(Send(client, {"0=UpdOwner", "1=NewSafe", "22=carol", "23=3"}).error.substr(0, 9),
              "OWBTS032E");
    EXPECT_EQ(Send(client, {"0=UpdLocationServ", "70=\\Nowhere"}).error.substr(0, 9), "OWBTS351E");
    EXPECT_EQ(vault.Stop(), 0);
}

}  // namespace
