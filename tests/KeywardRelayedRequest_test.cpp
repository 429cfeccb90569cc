// Password requests relayed by a proxy or a web service for a remote
// application, against a real daemon and test Vault, sent by the raw
// client: the relay (App1, this test program) is served only for the
// remote applications the TrustedRelays section lists for it; the remote
// application is judged by the facts the relay forwarded; the answer names
// the password object's location; every outcome is audited, a failure also
// in the system log.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "KeywardRawClient.h"
#include "KeywardRoadFixture.h"

namespace {

using namespace keyward_road;
using testing::HasSubstr;
using testing::Not;

constexpr char kQuery[] = "Safe=S1;Folder=Root;Object=o1";

std::string Metadata(std::string const& authReq) {
    return "<Metadata><ZEL><AuthMechanism Type=\"AppID\"/><AuthReq>" + authReq +
           "</AuthReq></ZEL></Metadata>";
}

// A relayed request of `relay` (the client library's SDK type) of `type`
// ("PasswordProxyRequest" or "PasswordWebserviceRequest") with the remote
// descriptors `remote` (their XML).
std::string Relayed(std::string const& type, std::string const& remote,
                    std::string const& relay = "App1", std::string const& trigger = "") {
    std::string const triggered =
        trigger.empty() ? "" : "<GetPwdTrigger>" + trigger + "</GetPwdTrigger>";
    return "<Element><ElementType>" + type + "</ElementType><RequestBase><AppDescs><AppID>" +
           relay + "</AppID></AppDescs><SdkType>1</SdkType><PasswordRequest><Query>" + kQuery +
           "</Query><RemoteAppDescs>" + remote + "</RemoteAppDescs>" + triggered +
           "</PasswordRequest></RequestBase></Element>";
}

constexpr char kProxy[] = "PasswordProxyRequest";
constexpr char kWeb[] = "PasswordWebserviceRequest";

RoadExtras Extras() {
    RoadExtras extras;
    extras.metadataPaths = {std::filesystem::read_symlink("/proc/self/exe").string()};
    std::string const alice = Metadata("<osuserauth><v ReqVal=\"alice\"/></osuserauth>");
    extras.apps = {
        {"Remote1", alice},
        {"Remote2", alice},  // a relay this test process is not
        {"Remote3", Metadata("<certificatesnauth><v ReqVal=\"01\"/></certificatesnauth>")},
        {"Remote4", Metadata("<ipauth><v ReqVal=\"localhost\"/></ipauth>")},
    };
    return extras;
}

class RelayedRoad {
public:
    RelayedRoad()
        : m_road(600,
                 "[TrustedRelays]\nRELAY1=App1:Remote1,Remote3,Remote4\nRELAY2=Remote2:Remote1\n",
                 Extras()) {}

    Road& road() { return m_road; }
    std::string Ask(std::string const& element) {
        return keyward_raw::Unescaped(keyward_raw::AnswerElements(
            keyward_raw::Exchange(m_road.Port(), keyward_raw::Message(element))));
    }
    // The Vault requests that name `name`.
    size_t VaultRequestsNaming(std::string const& name) {
        size_t count = 0;
        for (TestVaultLogLine const& line : m_road.Vault().Log())
            count += line.Event() == "request" &&
                     line.text.find("\"" + name + "\"") != std::string::npos;
        return count;
    }

private:
    Road m_road;
};

// Each relayed request is answered by the remote application's rules, and
// a relay is served only for the remote applications it is trusted with.
TEST(KeywardRelayedRequest, ARelayIsServedOnlyForItsListedApplicationsByTheirRules) {
    SystemCryptoLibrary crypto;
    RelayedRoad relayed;
    std::string error;
    ASSERT_TRUE(relayed.road().Start(&error)) << error;
    struct Case {
        char const* name;
        char const* type;
        std::string remote;
        std::string answer;  // a text of the answer
        std::string audit;   // a text of the audit log
    } const cases[] = {
        {"proxy, the remote user permitted", kProxy,
         "<AppID>Remote1</AppID><osuserauth>alice</osuserauth>", "S3cr3t",
         "003I Provider Prov1 has successfully fetched password [safe=S1,folder=Root,name=o1] with "
         "query [" +
             std::string(kQuery) + "] for application [Remote1] for Provider [App1]"},
        {"proxy, another remote user", kProxy, "<AppID>Remote1</AppID><osuserauth>bob</osuserauth>",
         "KWDAP306E Authentication error for App ID [Remote1]. Reason: KWDAP087E",
         "004E Provider Prov1 has failed to fetch password with query [" + std::string(kQuery) +
             "] for application [Remote1] for Provider [App1]"},
        {"proxy, an unlisted remote application", kProxy,
         "<AppID>Remote2</AppID><osuserauth>alice</osuserauth>",
         "KWDAP307E Authentication error for the ZEL proxy App ID [App1]. Reason: [App1] is not a "
         "trusted relay for App ID [Remote2]",
         "for application [Remote2] for Provider [App1]"},
        {"web service, the remote user permitted", kWeb,
         "<AppID>Remote1</AppID><ipauth>10.1.2.3</ipauth><osuserauth>alice</osuserauth>", "S3cr3t",
         "005I Provider Prov1 has successfully fetched password [safe=S1,folder=Root,name=o1] with "
         "query [" +
             std::string(kQuery) + "] for application [Remote1] for IP address [10.1.2.3]"},
        {"web service without an address, another user", kWeb,
         "<AppID>Remote1</AppID><osuserauth>bob</osuserauth>",
         "KWDAP306E Authentication error for App ID [Remote1]",
         "006E Provider Prov1 has failed to fetch password with query [" + std::string(kQuery) +
             "] for application [Remote1] for IP address []"},
        {"web service, no certificate forwarded", kWeb,
         "<AppID>Remote3</AppID><ipauth>10.1.2.3</ipauth>",
         "330E Failed to verify application authentication data: Could not obtain client "
         "certificate details.",
         "for application [Remote3] for IP address [10.1.2.3]"},
        {"web service, the address's confirmed host name", kWeb,
         "<AppID>Remote4</AppID><ipauth>127.0.0.1</ipauth>", "S3cr3t",
         "for application [Remote4] for IP address [127.0.0.1]"},
        {"web service, an unlisted remote application", kWeb,
         "<AppID>Remote2</AppID><ipauth>10.1.2.3</ipauth><osuserauth>alice</osuserauth>",
         "KWDAP307E Authentication error for the ZEL webservice App ID [App1]. Reason: [App1] is "
         "not a trusted relay for App ID [Remote2]",
         "for application [Remote2] for IP address [10.1.2.3]"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const elements = relayed.Ask(Relayed(c.type, c.remote));
        EXPECT_THAT(elements, HasSubstr(c.answer));
        if (c.answer == "S3cr3t") {
            // The answer names where the password lies, unasked.
            EXPECT_THAT(elements, HasSubstr("S1"));
            EXPECT_THAT(elements, HasSubstr("Folder"));
        } else {
            EXPECT_THAT(elements, Not(HasSubstr("S3cr3t")));
        }
        EXPECT_THAT(relayed.road().Log("KWDAudit.log"), HasSubstr(c.audit));
    }
    // A refresh of the proxy's own cache is served and not audited as a
    // fetch; a manual one reads the Vault again.
    for (char const* trigger : {"RefreshCachePeriodic", "RefreshCacheManual"}) {
        SCOPED_TRACE(trigger);
        size_t const fetches = Count(relayed.road().Log("KWDAudit.log"), "003I");
        size_t const reads = relayed.VaultRequestsNaming("Remote1");
        EXPECT_THAT(relayed.Ask(Relayed(kProxy,
                                        "<AppID>Remote1</AppID><osuserauth>alice"
                                        "</osuserauth>",
                                        "App1", trigger)),
                    HasSubstr("S3cr3t"));
        EXPECT_EQ(fetches, Count(relayed.road().Log("KWDAudit.log"), "003I"));
        if (trigger == std::string("RefreshCacheManual")) {
            EXPECT_GT(relayed.VaultRequestsNaming("Remote1"), reads);
        } else {
            EXPECT_EQ(relayed.VaultRequestsNaming("Remote1"), reads);
        }
    }
    // The unlisted application was never looked up for the relay.
    EXPECT_EQ(0u, relayed.VaultRequestsNaming("Remote2"));
    // A trusted relay whose own process is not the application it names:
    // the local failure names the relay and its kind.
    for (char const* type : {kProxy, kWeb}) {
        SCOPED_TRACE(type);
        std::string const kind = type == std::string(kProxy) ? "proxy" : "webservice";
        EXPECT_THAT(relayed.Ask(Relayed(type,
                                        "<AppID>Remote1</AppID><ipauth>10.1.2.3</ipauth>"
                                        "<osuserauth>alice</osuserauth>",
                                        "Remote2")),
                    HasSubstr("KWDAP307E Authentication error for the ZEL " + kind +
                              " App ID [Remote2]. Reason: KWDAP087E"));
    }
    EXPECT_GT(relayed.VaultRequestsNaming("Remote1"), 0u);
    // The parameters listing shows who may relay for whom.
    ShellRun const shown =
        Shell(Bin("wardkeep") + " ShowParms -port " + std::to_string(relayed.road().Port()));
    EXPECT_EQ(0, shown.status) << shown.out;
    EXPECT_THAT(shown.out, HasSubstr("[TrustedRelays]\nRELAY1=App1:Remote1,Remote3,Remote4\n"
                                     "RELAY2=Remote2:Remote1"));
    // The relay's own request by identifier is still served.
    EXPECT_EQ("S3cr3t,alice", relayed.road().Command().out);
    EXPECT_EQ(0, relayed.road().Stop()) << relayed.road().Output();
}

// A relayed request is the relay's own: its failures count against the
// relay's uid as every other failure does, its first ones of the minute
// audited one by one and the rest counted in one 007W line.
TEST(KeywardRelayedRequest, ARelaysFailuresShareTheBoundOfItsUid) {
    SystemCryptoLibrary crypto;
    RelayedRoad relayed;
    std::string error;
    ASSERT_TRUE(relayed.road().Start(&error)) << error;
    constexpr int kRefused = 8;
    for (int i = 0; i < kRefused; ++i)
        EXPECT_THAT(relayed.Ask(Relayed(i % 2 == 0 ? kProxy : kWeb,
                                        "<AppID>Remote1</AppID><ipauth>10.1.2.3</ipauth>"
                                        "<osuserauth>bob</osuserauth>")),
                    HasSubstr("KWDAP306E"));
    EXPECT_EQ(0, relayed.road().Stop()) << relayed.road().Output();
    std::string const audit = relayed.road().Log("KWDAudit.log");
    EXPECT_EQ(5u, Count(audit, "004E Provider Prov1") + Count(audit, "006E Provider Prov1"));
    EXPECT_THAT(audit, HasSubstr("007W 3 further failures to fetch a password of uid [0] in the "
                                 "minute from "));
    EXPECT_THAT(audit, HasSubstr("by application and reason: [Remote1] [KWDAP306E]: 3"));
}

// A failed relayed request reaches the system log, without its failure
// reason: KWDAU004E for a proxy, KWDAU006E for a web service.
TEST(KeywardRelayedRequest, AFailureReachesTheSystemLog) {
    if (!MountNamespacePossible())
        GTEST_SKIP() << "machine fact: the kernel gives the test no mount namespace of its own (no "
                        "CAP_SYS_ADMIN), so a real daemon's \"/dev/log\" cannot be the test's "
                        "socket";
    SystemCryptoLibrary crypto;
    RelayedRoad relayed;
    SystemLogListener log(relayed.road().Folder().File("log.sock"));
    std::string error;
    ASSERT_TRUE(relayed.road().Prepare(&error)) << error;
    relayed.road().LaunchDaemon({.systemLog = log.Path()});
    ASSERT_TRUE(relayed.road().WaitForDaemon(&error)) << error;
    relayed.Ask(Relayed(kProxy, "<AppID>Remote1</AppID><osuserauth>bob</osuserauth>"));
    std::string const proxy = log.Find("KWDAU004E Provider [Prov1] has failed to fetch password");
    EXPECT_THAT(proxy,
                HasSubstr("for application [Remote1] for  Provider [App1]. Fetch reason: ["));
    EXPECT_THAT(proxy, Not(HasSubstr("306E")));
    relayed.Ask(Relayed(kWeb,
                        "<AppID>Remote1</AppID><ipauth>10.1.2.3</ipauth><osuserauth>bob"
                        "</osuserauth>"));
    std::string const web = log.Find("KWDAU006E Provider [Prov1] has failed to fetch password");
    EXPECT_THAT(web, HasSubstr("for application [Remote1] for IP address [10.1.2.3]"));
    EXPECT_EQ(0, relayed.road().Stop()) << relayed.road().Output();
}

}  // namespace
