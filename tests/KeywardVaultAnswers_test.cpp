// What the daemon makes of the Vault's answers, on the real road
// (KeywardRoadFixture.h): answers damaged on their way by a relay in front of
// the Vault (tests/testproxy), search answers whose records are cut or lie
// about their lengths, an object that changes between the search and the
// fetch of a request, and an application user the Vault cannot tell about.
// Every request asks the Vault (VaultAccessInterval 0); what it cached
// before answers while the Vault cannot.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KeywardRoadFixture.h"
#include "testproxy/TestProxyFixture.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using namespace keyward_road;

constexpr char kCached[] = "S3cr3t,alice";

class VaultAnswers : public ::testing::Test {
protected:
    // Starts the road (o1 and o2 in S1) and its Vault, then, when
    // `relayFault` is given, a relay with that fault in front of it (switched
    // off), and the daemon against the relay or the Vault; then caches o1
    // with a first request.
    void Start(char const* relayFault = nullptr) {
        RoadExtras extras;
        extras.seedObjects =
            "[Object.S1.2]\nFolder = Root\nName = o2\nKind = password\nContent = 0therS3cr3t\n"
            "Category.UserName = bob\n";
        // Behind a relay: a Vault that chains all the answers of a session
        // (a lost answer breaks every later one, on any connection). The
        // requests go one at a time.
        if (relayFault != nullptr)
            extras.vaultKeys = "SealChain = Session\n";
        m_road = std::make_unique<Road>(0, "", extras);
        std::string error;
        ASSERT_TRUE(m_road->Prepare(&error)) << error;
        if (relayFault != nullptr) {
            m_relay = std::make_unique<TestProxy>(std::vector<std::string>{
                "--mode", "relay", "--target",
                "127.0.0.1:" + std::to_string(m_road->Vault().Port()), "--fault", relayFault});
            ASSERT_TRUE(m_relay->Start(&error)) << error;
            m_road->Folder().Write("conf/Vault.ini",
                                   "Vault=KeywardVault\nAddress=127.0.0.1\nPort=" +
                                       std::to_string(m_relay->Port()) + "\nTimeout=5\n");
        }
        ASSERT_TRUE(m_road->StartDaemon(&error)) << error;
        ASSERT_EQ(kCached, m_road->Command().out);
    }
    std::string Fault(std::string const& keys) { return m_road->Vault().Control("fault " + keys); }
    std::unique_ptr<Road> m_road;
    std::unique_ptr<TestProxy> m_relay;
};

// One answer damaged on its way: the session no longer opens the Vault's
// answers (each names the last one it opened), on any sockets, and the
// daemon logs on again at once; one cut on its way: the daemon asks again on
// fresh sockets. Either way the request is answered from the Vault.
TEST_F(VaultAnswers, AfterADamagedOrCutAnswerTheRequestIsAnsweredFromTheVault) {
    for (char const* fault : {"damage-once", "cut"}) {
        SCOPED_TRACE(fault);
        Start(fault);
        if (HasFatalFailure())
            return;
        ASSERT_EQ("ok", m_road->Vault().Control("content Safe=S1 Name=o1 Text=N3wS3cr3t"));
        m_relay->SwitchFault(true);
        EXPECT_EQ("N3wS3cr3t,alice", m_road->Command().out);
        EXPECT_EQ(1u, m_relay->Log(std::string(fault) == "cut" ? "cut" : "damage").size());
        ASSERT_EQ("ok", m_road->Vault().Control("content Safe=S1 Name=o1 Text=Th1rdS3cr3t"));
        EXPECT_EQ("Th1rdS3cr3t,alice", m_road->Command().out);
        EXPECT_EQ(0, m_road->Stop()) << m_road->Output();
    }
}

// While the Vault's answers stay damaged, no new logon opens them either:
// the cached copy answers, as when the Vault is out of reach.
TEST_F(VaultAnswers, WhileTheAnswersStayDamagedTheCachedCopyAnswers) {
    Start("damage");
    if (HasFatalFailure())
        return;
    m_relay->SwitchFault(true);
    for (int request = 0; request < 3; ++request)
        EXPECT_EQ(kCached, m_road->Command().out) << "request " << request;
    m_relay->SwitchFault(false);
    EXPECT_FALSE(m_relay->Log("damage").empty());
    EXPECT_EQ(0, m_road->Stop()) << m_road->Output();
}

// A search answer whose last record is cut short, or whose first text
// announces more bytes than follow, did not arrive whole: no missing object
// but a Vault that cannot be read, so the cached copy answers as when the
// Vault is out of reach, and without one the request fails as a failed
// connection (007E). A search the Vault refused whole stays "not found"
// (004E, 9), which no cached copy answers.
TEST_F(VaultAnswers, ASearchAnswerThatDidNotArriveWholeIsNoMissingObject) {
    Start();
    if (HasFatalFailure())
        return;
    struct Case {
        char const* fault;
        bool cachedCopyAnswers;
        char const* refusal;  // of a request for an object the daemon has not cached
    } const cases[] = {
        {"Kind=CutRecords Service=FindFilesServ", true, "KWDKW007E"},
        {"Kind=LyingUnicodeLength Service=FindFilesServ", true, "KWDKW007E"},
        {"Kind=Rc Service=FindFilesServ Text=OWBTS501E Search refused.", false,
         "was not found (Diagnostic Info: 9)"},
    };
    std::string const client = SystemTempFolder::Read(m_road->Folder().File("client.sh"));
    std::string other = client;
    other.replace(other.find("Object=o1"), 9, "Object=o2");
    for (Case const& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_EQ("ok", Fault(c.fault));
        ShellRun const cached = m_road->Command();
        if (c.cachedCopyAnswers) {
            EXPECT_EQ(kCached, cached.out);
        } else {
            EXPECT_NE(0, cached.status);
            EXPECT_THAT(cached.out, HasSubstr(c.refusal));
        }
        m_road->Folder().Write("client.sh", other);
        ASSERT_EQ("ok", Fault(c.fault));
        ShellRun const uncached = m_road->Command();
        m_road->Folder().Write("client.sh", client);
        EXPECT_NE(0, uncached.status);
        EXPECT_THAT(uncached.out, HasSubstr(c.refusal));
        if (c.cachedCopyAnswers) {
            EXPECT_THAT(uncached.out, Not(HasSubstr("was not found")));
        }
        ASSERT_EQ("ok", m_road->Vault().Control("clear"));
        EXPECT_EQ(kCached, m_road->Command().out);
    }
    EXPECT_EQ(0, m_road->Stop()) << m_road->Output();
}

// The Vault changes o1's user name and then its password between the
// daemon's search (which gives the user name) and its fetch (which gives the
// password): the daemon serves a pair the Vault held, by searching and
// fetching once more; when the object changed again by then, the request is
// refused with the Vault error, not as "not found". The versions differ by
// their creation dates, or (written within one second) only by their version
// numbers.
TEST_F(VaultAnswers, AnObjectChangedBetweenItsSearchAndItsFetchIsReadOnceMore) {
    Start();
    if (HasFatalFailure())
        return;
    struct Case {
        char const* stored;   // the keys of o1's first version
        char const* version;  // the keys of each next version
    } const cases[] = {
        // o1 stored anew: a version with its creation date, as the Vault's
        // objects have (the seed gives it none).
        {"", ""},
        {"CreationDate=1700000000 ObjectVersionId=41 ", "CreationDate=1700000000 "},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_EQ("ok", m_road->Vault().Control(std::string("content Safe=S1 Name=o1 ") + c.stored +
                                                "Text=S3cr3t"));
        // After the n-th search from now, the user name and then the password.
        auto const change = [&](int search, char const* user, char const* password) {
            std::string const after =
                "Kind=SeedChange Service=FindFilesServ Occurrence=" + std::to_string(search);
            ASSERT_EQ("ok", Fault(after +
                                  " Text=category Safe=S1 Name=o1 Category=UserName Text=" + user));
            ASSERT_EQ("ok", Fault(after + " Text=content Safe=S1 Name=o1 " + c.version +
                                  "Text=" + password));
        };
        change(1, "bob", "B0bS3cr3t");
        EXPECT_EQ("B0bS3cr3t,bob", m_road->Command().out);

        change(1, "carol", "Car0lS3cr3t");
        change(2, "dave", "Dav3S3cr3t");
        ShellRun const twice = m_road->Command();
        EXPECT_NE(0, twice.status);
        EXPECT_THAT(twice.out,
                    HasSubstr("055E Vault transaction has failed during Password Retrieval"));
        EXPECT_THAT(twice.out, Not(HasSubstr("was not found")));
        EXPECT_EQ("Dav3S3cr3t,dave", m_road->Command().out);
    }
    EXPECT_EQ(0, m_road->Stop()) << m_road->Output();
}

// The Vault cannot tell whether the application's user may log on: it knows
// no user by the name (OWBTS012E) or cannot give its details (OWBTS978E,
// 093E). The daemon holds the application and its password, and the cached
// copies answer as when the Vault is out of reach. A user the Vault refuses
// (suspended) is refused, and its cached copies serve it no more.
TEST_F(VaultAnswers, AnApplicationUserTheVaultCannotTellAboutIsServedItsCachedCopy) {
    Start();
    if (HasFatalFailure())
        return;
    struct Case {
        char const* refusal;  // the Vault's answer to whether App1 may log on
        char const* answer;   // the client's answer, or the start of its refusal
    } const cases[] = {
        {"OWBTS012E User App1 was not found.", kCached},
        {"OWBTS978E No details for user App1.", kCached},
        {"OWBTS008E User App1 is suspended.",
         "KWDAP008E Problem occurred while trying to use user in the Vault"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.refusal);
        // Both questions of the request: before the application is read
        // again, and before the password is.
        for (char const* occurrence : {"1", "2"})
            ASSERT_EQ("ok", Fault(std::string("Kind=Rc Service=CanUserLogonServ Occurrence=") +
                                  occurrence + " Text=" + c.refusal));
        ShellRun const run = m_road->Command();
        if (c.answer == kCached) {
            EXPECT_EQ(kCached, run.out);
        } else {
            EXPECT_NE(0, run.status);
            EXPECT_THAT(run.out, HasSubstr(c.answer));
        }
        ASSERT_EQ("ok", m_road->Vault().Control("clear"));
        EXPECT_EQ(kCached, m_road->Command().out);
    }
    EXPECT_EQ(0, m_road->Stop()) << m_road->Output();
}

}  // namespace

// The Vault says o1 is gone (the provider's own search finds no such
// object) or that App1 may no longer use it (a rule denies it to App1): the
// request is refused, and what the daemon learnt holds while the Vault is
// away, and after a restart that finds it away: no cached copy answers App1
// again. A password App1 may no longer use goes on answering App2, whose
// connection to it stays; one that is gone answers nobody.
TEST(KeywardVaultAnswers, WhatTheVaultSaidIsGoneIsNotServedWhileItIsAway) {
    struct Case {
        char const* change;   // the Vault's change of o1
        char const* refusal;  // App1's request's, from the Vault
        bool otherServed;     // App2 is served its cached copy while the Vault is away
    } const cases[] = {
        {"remove-object Safe=S1 Name=o1", "was not found (Diagnostic Info: 5)", false},
        {"deny Safe=S1 Name=o1 User=App1", "was not found (Diagnostic Info: 6)", true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.change);
        SystemTempFolder scripts;
        ::chmod(scripts.Path().c_str(), 0755);
        std::string const other = scripts.File("app2.sh");
        RoadExtras extras;
        extras.cacheLevel = "Persistent";
        extras.apps = {{"App2",
                        "<Metadata><ZEL><AuthMechanism Type=\"AppID\"/><AuthReq><pathauth>"
                        "<v ReqVal=\"" +
                            other + "\"/></pathauth></AuthReq></ZEL></Metadata>"}};
        Road road(0, "", extras);
        scripts.Write("app2.sh",
                      "#!/bin/bash\n" + Bin("qorlincmd") +
                          " GetPassword -p AppDescs.AppID=App2 -p "
                          "\"Query=Safe=S1;Folder=Root;Object=o1\" -p ConnectionParms.Port=" +
                          std::to_string(road.Port()) + " -o Password,PassProps.UserName\n");
        ::chmod(other.c_str(), 0755);
        std::string error;
        ASSERT_TRUE(road.Start(&error)) << error;
        ASSERT_EQ(kCached, road.Command().out);
        ASSERT_EQ(kCached, road.Command(other).out);

        ASSERT_EQ("ok", road.Vault().Control(c.change));
        ShellRun const refused = road.Command();
        EXPECT_NE(0, refused.status);
        EXPECT_THAT(refused.out, HasSubstr(c.refusal));
        ASSERT_TRUE(road.Vault().Pause());
        for (char const* when : {"while the Vault is away", "after a restart"}) {
            SCOPED_TRACE(when);
            if (std::string(when) != "while the Vault is away") {
                road.Kill();
                ASSERT_TRUE(road.StartDaemon(&error)) << error;
            }
            ShellRun const away = road.Command();
            EXPECT_NE(0, away.status);
            EXPECT_THAT(away.out, Not(HasSubstr("S3cr3t")));
            if (c.otherServed) {
                EXPECT_EQ(kCached, road.Command(other).out);
            } else {
                EXPECT_THAT(road.Command(other).out, Not(HasSubstr("S3cr3t")));
            }
        }
        ASSERT_TRUE(road.Vault().Resume());
        EXPECT_EQ(0, road.Stop()) << road.Output();
    }
}
