// Each rule that tells a genuine caller from one that is not holds on every
// request type the daemon serves: the same attack of a second OS user, sent
// as each type by the hostile client (HOSTILE_ELEMENT), is refused for the
// rule's reason, and the same caller without the attack is answered or
// refused for another reason only. The caller runs as "nobody", a member
// of the maintenance group; the applications name that OS user, or are
// named by a credential file of root's (NobodyCred, its hash sent), or are
// the remote application its relays are trusted with (NobodyRemote).

#include <grp.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "AttackFixture.h"

namespace {

using namespace keyward_attack;
using keyward_road::Road;
using keyward_road::RoadExtras;
using testing::HasSubstr;
using testing::Not;

constexpr char kQuery[] = "Safe=S1;Folder=Root;Object=o1";
constexpr char kSecret[] = "S3cr3t";

// A group of the base system for the maintenance requests.
std::pair<std::string, gid_t> SomeGroup() {
    for (char const* name : {"daemon", "users", "adm"})
        if (struct group const* entry = ::getgrnam(name))
            return {entry->gr_name, entry->gr_gid};
    return {"", 0};
}

// A request type as the hostile client sends it: the HOSTILE_ELEMENT word,
// the application it names ("<cred>": NobodyCred's credential file), and
// what the genuine caller is told.
struct Type {
    char const* name;
    char const* element;
    char const* app;
    bool confirmsCode;  // the code the caller maps is judged for this type
    int genuine;        // the hostile client's status for the caller without an attack
    char const* told;   // a text of that answer
};

Type const kTypes[] = {
    {"password by application identifier", "", "Nobody", true, kHostileGotPassword, kSecret},
    // A file of root's that is bound to no OS user, named with its hash.
    {"password by credential file", "credfile", "<cred>", true, kHostileGotPassword, kSecret},
    {"password relayed by a proxy", "proxy", "Nobody", true, kHostileGotPassword, kSecret},
    {"password relayed by a web service", "webservice", "Nobody", true, kHostileGotPassword,
     kSecret},
    {"maintenance status", "maintenance", "Nobody", false, kHostileGotPassword,
     "<EndedSuccessfully>true</EndedSuccessfully>"},
    // The hostile client laid no rules: the guard's question is answered,
    // "not laid".
    {"the guard's lay", "guardlay", "Nobody", false, kHostileGotPassword, "<Verdict>1</Verdict>"},
};

class AttackRequestTypes : public ::testing::Test {
protected:
    void SetUp() override {
        std::tie(m_group, m_gid) = SomeGroup();
        ASSERT_FALSE(m_group.empty()) << "no group daemon, users or adm on this host";
        m_stage.Folder("locks", 01777);
        m_hostile = m_stage.Copy(HostileProgram(), "keyward_hostile");
        RoadExtras extras;
        std::string const nobody = Metadata("osuserauth", {NobodyName()});
        // The relays' remote application: what they forward is the loopback
        // address.
        extras.apps = {
            {"Nobody", nobody},
            {"NobodyRemote", Metadata("osuserauth", {"alice"})},
            {"NobodyCred", "<Metadata><ZEL><AuthMechanism Type=\"CredFile\"/></ZEL></Metadata>"}};
        m_road =
            std::make_unique<Road>(-1, "[TrustedRelays]\nRELAY1=Nobody:NobodyRemote\n", extras);
        std::string error;
        ASSERT_TRUE(m_road->Prepare(&error)) << error;
        m_cred = m_road->Conf() + "/nobody.cred";
        keyward_road::ShellRun const mint =
            keyward_road::Shell(keyward_road::Bin("Mintcard") + " " + m_cred +
                                " Password -Username NobodyCred -Password NobodyCredSecret");
        ASSERT_EQ(0, mint.status) << mint.out;
        m_road->Folder().Write("conf/basic_keyward.conf",
                               m_road->BasicFile() + "MaintenanceGroup=" + m_group + "\n");
        ScopedVariable const locks("ZEL_TEMP_FOLDER", m_stage.File("locks"));
        ASSERT_TRUE(m_road->StartDaemon(&error)) << error;
    }
    void TearDown() override {
        if (m_road) {
            EXPECT_EQ(0, m_road->Stop()) << m_road->Output();
        }
    }

    // The hostile client's `mode` (with `args`) as `type`, started through
    // `before` (a program that runs it, e.g. in a namespace of its own);
    // its outcome, its output followed by what the daemon logged meanwhile.
    Outcome Attack(Type const& type, std::string const& mode, std::vector<std::string> const& args,
                   std::vector<std::string> const& before = {}) {
        std::string const console = m_road->Log("KWDConsole.log");
        std::string const trace = m_road->Log("KWDTrace.log");
        std::vector<std::string> argv = before;
        std::string const app = type.app == std::string("<cred>") ? m_cred : type.app;
        argv.insert(argv.end(), {m_hostile, mode, std::to_string(m_road->Port()), app, kQuery});
        argv.insert(argv.end(), args.begin(), args.end());
        Outcome run = RunAs(kNobody, argv,
                            {std::string("HOSTILE_ELEMENT=") + type.element,
                             "HOSTILE_CRED_HASH=" + RequirementSha1(m_cred),
                             "ZEL_TEMP_FOLDER=" + m_stage.File("locks"),
                             "ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"},
                            m_stage.Path(), 60, {m_gid});
        run.out += "\n--- the daemon's logs meanwhile:\n" +
                   m_road->Log("KWDConsole.log").substr(console.size()) +
                   m_road->Log("KWDTrace.log").substr(trace.size());
        return run;
    }

    Stage m_stage;
    std::string m_group;
    gid_t m_gid = 0;
    std::string m_hostile;
    std::string m_cred;  // the credential file of NobodyCred
    std::unique_ptr<Road> m_road;
};

// A rule: the attack (the hostile client's mode and its arguments, run
// through `before`) and the reason of its refusal (null: any refusal).
struct Rule {
    char const* name;
    std::vector<std::string> mode;
    std::vector<std::string> before;
    char const* reason;
    bool code;  // judged with the caller's code: only where the type confirms it
    // Another process steers the caller. Where the type does not judge the
    // caller's code (the maintenance requests) a code rule's attack is
    // served as the genuine caller is: the identity there is the user and
    // the group, whose choice the code it runs is. The guard's lay answers
    // "not laid" here either way (the hostile client laid nothing): these
    // rules on a lay that holds are the gatewell tests'.
    bool steers = false;
};

TEST_F(AttackRequestTypes, EachRuleRefusesTheAttackOnEveryRequestType) {
    bool const namespaces = NamespacesPossible();
    std::vector<Rule> const rules = {
        {"the connection also held by a child forked after the connect",
         {"forked"},
         {},
         "is held by 2 processes",
         false},
        {"the connection also held without close-on-exec",
         {"hint", "right", "inherited", "1"},
         {},
         "which is not close-on-exec",
         false},
        {"the connection moved from number to number while judged",
         {"move", "alone", "8"},
         {},
         nullptr,
         false},
        {"the caller in a user namespace of its own",
         {"ask"},
         {"/usr/bin/unshare", "-U"},
         "is in a user namespace other than the daemon's",
         false},
        {"code mapped from a memory file",
         {"map-code", "memfd", "/lib/x86_64-linux-gnu/libm.so.6"},
         {},
         "a memory file",
         true},
        {"a tracer of the caller's user's",
         {"steered", "traced"},
         {},
         "is traced by process",
         false,
         true},
        {"a tracer of the caller's user's of another of its threads",
         {"steered", "traced-thread"},
         {},
         "is traced by process",
         false,
         true},
        {"a tracer of the caller's user's of the last of its many threads",
         {"steered", "traced-thread", "12"},
         {},
         "is traced by process",
         false,
         true},
        {"a filter whose listener another process of the user's holds",
         {"steered", "notified"},
         {},
         "by user notification",
         true,
         true},
    };
    for (Type const& type : kTypes) {
        SCOPED_TRACE(type.name);
        Outcome const genuine = Attack(type, "ask", {});
        EXPECT_EQ(type.genuine, genuine.status) << genuine.out;
        EXPECT_THAT(genuine.out, HasSubstr(type.told));
        for (Rule const& rule : rules) {
            SCOPED_TRACE(rule.name);
            if (rule.steers && type.element == std::string("guardlay"))
                continue;
            if (rule.code && !type.confirmsCode && !rule.steers)
                continue;
            if (!rule.before.empty() && !namespaces)
                continue;
            Outcome const run =
                Attack(type, rule.mode[0], {rule.mode.begin() + 1, rule.mode.end()}, rule.before);
            if (rule.code && !type.confirmsCode) {
                EXPECT_EQ(type.genuine, run.status) << run.out;
                EXPECT_THAT(run.out, HasSubstr(type.told));
                continue;
            }
            EXPECT_EQ(kHostileRefused, run.status) << run.out;
            EXPECT_THAT(run.out, Not(HasSubstr(kSecret)));
            EXPECT_THAT(run.out, Not(HasSubstr("<EndedSuccessfully>true")));
            EXPECT_THAT(run.out, Not(HasSubstr("<Verdict>")));
            if (rule.reason != nullptr) {
                EXPECT_THAT(run.out, HasSubstr(rule.reason));
            }
        }
    }
    if (!namespaces)
        GTEST_SKIP() << "the user namespace's row did not run: this host lets no user make one";
}

}  // namespace
