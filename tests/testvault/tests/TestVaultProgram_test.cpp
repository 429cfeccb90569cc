// The test Vault as a program: start, READY line, control socket, stop, and
// its refusals of bad requests, spoken to with raw sockets.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "testvault/TestVaultFixture.h"
#include "testvault/tests/MiniVaultClient.h"

namespace {

constexpr char kSeed[] = R"(# a small Vault
[Vault]
Version = 9.80.0.0

[User.alice]
Password = "Secret pass 1"
Groups = Ops, Admins

[Safe.S1]
Member.alice = list, retrieve

[Object.S1.1]
Folder = Root
Name = o1
Content = S3cr3t
Category.Address = host1
)";

// Runs the program with `args` and returns its exit status.
int RunProgram(std::string const& args) {
    std::string const command = TestVault::Program() + " " + args + " >/dev/null 2>&1";
    int const status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits until the log holds `count` close lines (at most 5 s).
bool WaitUntilClosed(TestVault const& vault, std::size_t count) {
    for (int i = 0; i < 250; ++i) {
        if (vault.Log("close").size() >= count)
            return true;
        ::usleep(20000);
    }
    return false;
}

class TestVaultProgram : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_Vault.Start(&error)) << error;
    }
    // The Vault ends cleanly: status 0 (a crash, a sanitizer's finding or a
    // leak would give another).
    void TearDown() override { EXPECT_EQ(m_Vault.Stop(), 0) << m_Vault.LogText().size(); }
    TestVault m_Vault{kSeed};
};

TEST_F(TestVaultProgram, PrintsReadyWithEveryListenerAndStopsOnSigtermWithZero) {
    TestVault two(kSeed, TestVault::Options{"127.0.0.1:0,127.0.0.1:0"});
    std::string error;
    ASSERT_TRUE(two.Start(&error)) << error;
    EXPECT_GT(two.Port(0), 0);
    EXPECT_GT(two.Port(1), 0);
    EXPECT_NE(two.Port(0), two.Port(1));
    EXPECT_EQ(two.Address(0).rfind("127.0.0.1:", 0), 0u);
    RawPeer peer(two.Port(1));
    EXPECT_TRUE(peer.Connected());
    EXPECT_EQ(two.Stop(), 0);
    std::vector<TestVaultLogLine> const log = two.Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().Event(), "ready");
    EXPECT_EQ(log.back().Event(), "stop");
}

TEST(TestVaultCommandLine, WrongLinesAndSeedsFailWithTheirStatus) {
    EXPECT_EQ(RunProgram("--listen 127.0.0.1:0 --log /dev/null"), 2);  // no seed
    EXPECT_EQ(RunProgram("--seed x --listen 127.0.0.1 --log /dev/null"), 2);
    EXPECT_EQ(RunProgram("--seed x --seed y --listen 127.0.0.1:0 --log /dev/null"), 2);
    EXPECT_EQ(RunProgram("--seed /nonexistent/seed.ini --listen 127.0.0.1:0 --log /dev/null"), 1);
    TestVault badFault("[Fault.1]\nKind = NoSuchKind\n");
    std::string error;
    EXPECT_FALSE(badFault.Start(&error));
    EXPECT_NE(error.find("unknown fault kind NoSuchKind"), std::string::npos) << error;
}

TEST_F(TestVaultProgram, ControlSocketAnswersEachLine) {
    struct Case {
        char const* command;
        char const* answer;
    } const cases[] = {
        {"fault Kind=Rc Service=SafeDetails Text=OWBTS093E User is locked", "ok"},
        {"fault Kind=ResetAfterRecords Service=GetFile Value=3 Occurrence=2", "ok"},
        {"clear", "ok"},
        {"fault Kind=Sometimes", "error unknown fault kind Sometimes"},
        {"fault Kind=Rc Occurrence=x", "error bad number for Occurrence: x"},
        {"fault Service=GetFile", "error fault without Kind"},
        {"reboot", "error unknown command \"reboot\""},
        {"resume", "error the Vault is not paused"},
        {"pause", "ok"},
        {"pause", "error the Vault is already paused"},
        {"pause now", "error unknown command \"pause\""},
        {"resume", "ok"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(m_Vault.Control(c.command), c.answer) << c.command;
    std::vector<TestVaultLogLine> const control = m_Vault.Log("control");
    ASSERT_EQ(control.size(), 3u);
    EXPECT_EQ(control[0].Get("kind"), "Rc");
    EXPECT_EQ(control[2].Get("command"), "clear");
    EXPECT_EQ(m_Vault.Log("Vault stopped").size(), 1u);
    ASSERT_EQ(m_Vault.Log("Vault started").size(), 1u);
    EXPECT_EQ(m_Vault.Log("Vault started")[0].Get("listen"), m_Vault.Address());
    // Listening again on the same port.
    RawPeer peer(m_Vault.Port());
    EXPECT_TRUE(peer.Connected());
}

// A request whose bytes break a rule of the wire is refused: the Vault logs
// why and resets the connection; nothing is answered.
TEST_F(TestVaultProgram, RefusesBrokenRequests) {
    Bytes const good = Golden("logon-request");
    ASSERT_EQ(good.size(), 244u);
    struct Case {
        char const* what;
        std::size_t offset;
        Bytes bytes;
        char const* reason;
    } const cases[] = {
        {"marker bytes", 4 + 109 + 18, {0xCE, 0xCE, 0xCE, 0xCF}, "marker bytes of block 1"},
        {"header operation", 4 + 8, {0x3E, 0x01}, "header operation 318"},
        {"block session word", 4 + 109, {0xFE, 0xFF, 0xFF, 0xFF}, "block session word -2"},
        {"header session word", 4 + 4, {0x05, 0x00, 0x00, 0x00}, "header session word 5"},
        // "69=P" becomes "69P" + a separator: a pair without its "=".
        {"separator count", 4 + 109 + 22 + 16 + 21 + 2, {0xFD}, "separator count"},
        {"text length", 4 + 109 + 18 - 4, {0x6B}, "parameter text length"},
        {"TotalLength", 4, {0x10, 0x00}, "header TotalLength"},
    };
    for (Case const& c : cases) {
        Bytes bad = good;
        std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + static_cast<long>(c.offset));
        RawPeer peer(m_Vault.Port());
        ASSERT_TRUE(peer.Send(bad)) << c.what;
        EXPECT_TRUE(peer.Ended()) << c.what;
    }
    std::vector<TestVaultLogLine> const refused = m_Vault.Log("refused");
    ASSERT_EQ(refused.size(), std::size(cases));
    for (std::size_t i = 0; i < refused.size(); ++i)
        EXPECT_EQ(refused[i].Get("reason").rfind(cases[i].reason, 0), 0u)
            << cases[i].what << ": " << refused[i].Get("reason");
    EXPECT_TRUE(m_Vault.Log("request").empty());
}

TEST_F(TestVaultProgram, RefusesUnknownSessionWordsTicketsAndKeyExchanges) {
    struct Case {
        Bytes frame;
        char const* reason;
    } const cases[] = {
        {{0x07, 0x00, 0x00, 0x00}, "no session with session word 7"},
        {{0x34, 0x12, 0x00, 0x80}, "unknown data ticket 4660"},
        // Its first two bytes are those of the greeting.
        {{0x80, 0x4C, 0x00, 0x80}, "unknown data ticket 19584"},
        {{0xFE, 0xFF, 0xFF, 0xFF}, "the Vault has no certificate"},
        {{0xFD, 0xFF, 0xFF, 0xFF, 0x09, 0x00, 0x00, 0x00}, "no session with session word 9"},
    };
    for (Case const& c : cases) {
        RawPeer peer(m_Vault.Port());
        ASSERT_TRUE(peer.Send(c.frame));
        EXPECT_TRUE(peer.Ended()) << c.reason;
    }
    std::vector<TestVaultLogLine> const refused = m_Vault.Log("refused");
    ASSERT_EQ(refused.size(), std::size(cases));
    for (std::size_t i = 0; i < refused.size(); ++i)
        EXPECT_EQ(refused[i].Get("reason"), cases[i].reason);
    // Each refused connection is closed and counted out again.
    EXPECT_TRUE(WaitUntilClosed(m_Vault, std::size(cases)));
    EXPECT_EQ(m_Vault.OpenConnections(), 0);
}

// The greeting some clients send first is skipped; an idle connection gets
// nothing from the Vault.
TEST_F(TestVaultProgram, SkipsTheGreetingAndStaysQuietOnAnIdleConnection) {
    Bytes greeting = {0x80, 0x4C, 0x01, 0x03, 0x00, 0x00, 0x33, 0x00, 0x00, 0x00, 0x10};
    greeting.resize(78, 0x00);
    RawPeer peer(m_Vault.Port());
    ASSERT_TRUE(peer.Send(greeting));
    EXPECT_TRUE(peer.Receive(1, 500).empty());
    EXPECT_FALSE(peer.Ended(200));
    EXPECT_TRUE(m_Vault.Log("refused").empty());
}

}  // namespace

namespace {

TEST_F(TestVaultProgram, LogsEveryKeywordInOrderWithSecretsMasked) {
    std::string const text =
        "0=SetPass\xFD"
        "65=Old secret\xFD"
        "103=New secret\xFD"
        "365=token\xFD"
        "366=answers\xFD"
        "22=bob\xFD"
        "400=hidden\xFD"
        "27=Root\\o\xE9\xFD";
    RawPeer peer(m_Vault.Port());
    ASSERT_TRUE(peer.Send(mini::Client::ClearRequest(text)));
    ASSERT_TRUE(m_Vault.WaitForLog("request"));
    std::vector<TestVaultLogLine> const requests = m_Vault.Log("request");
    ASSERT_EQ(requests.size(), 1u);
    std::vector<std::string> logged;
    for (TestVaultKeyword const& keyword : requests[0].keywords)
        logged.push_back(std::to_string(keyword.id) + " " + keyword.name + "=" + keyword.value);
    std::vector<std::string> const expected = {
        "0 ServiceName=SetPass",
        "65 Password=*",
        "103 NewPassword=*",
        "365 SelfResetToken=*",  // the keywords SetPass means by the shared ids
        "366 SecurityQuestionsAnswers=*",
        "22 UserName=bob",
        "400 " + requests[0].keywords[6].name + "=*",
        "27 FileName=Root\\o\xE9",
    };
    EXPECT_EQ(logged, expected);
    for (std::string const& line : m_Vault.LogText())
        for (char const* secret : {"Old secret", "New secret", "token", "answers", "hidden"})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

}  // namespace
