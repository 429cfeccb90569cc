// The test Vault's services as its answers show them: which records, in
// which order, for the seed's users, Safes and objects; the search modes;
// the faults that shape an answer; and the same searches in a 5.50 profile.

#include <gtest/gtest.h>

#include "testvault/TestVaultFixture.h"
#include "testvault/tests/MiniVaultClient.h"

namespace {

std::string const kSep = "\x1F";
constexpr char kFilter[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?> <FindFilesFilter> <CategoryExpr>"
    "<SimpleCategoryExpr CategoryName=\"Address\" Op=\"ieq\" Value=\"HOST1\"/></CategoryExpr>"
    "</FindFilesFilter> ";

std::string Seed(char const* version) {
    return std::string("[Vault]\nVersion = ") + version + R"(
[User.alice]
Password = "Secret pass 1"
Groups = Ops, Auditors
[User.app1]
Password = "a"
Type = 5
Metadata = "app=1"
[Safe.S1]
Options = 0x3
Member.alice = list, retrieve
Member.app1 = list, retrieve
[Safe.S2]
Member.alice = list
[Object.S1.1]
Name = o1
Content = S3cr3t
CreationDate = 1700000000
Category.Address = host1
Category.UserName = root
[Object.S1.2]
Name = o2
Content = other
Category.Address = host2
DeniedApplications = app1
[Object.S2.1]
Folder = Root\Sub
Name = o1
Content = x
)";
}

class TestVaultServices : public ::testing::TestWithParam<char const*> {
protected:
    void SetUp() override {
        m_pVault = std::make_unique<TestVault>(Seed(GetParam()));
        std::string error;
        ASSERT_TRUE(m_pVault->Start(&error)) << error;
        m_pClient = std::make_unique<mini::Client>(m_pVault->Port());
        ASSERT_TRUE(m_pClient->Logon("alice", "Secret pass 1"));
    }
    // The Vault ends cleanly: status 0 (a crash, a sanitizer's finding or a
    // leak would give another).
    void TearDown() override { EXPECT_EQ(m_pVault->Stop(), 0) << m_pVault->LogText().size(); }
    // Sends one request and returns the record types of its answer, from the
    // Vault's log, and the end block.
    std::vector<int> Ask(std::string const& text, mini::EndBlock* block = nullptr) {
        std::size_t const before = m_pVault->Log("answer").size();
        if (!m_pClient->Send({text}))
            return {-1};
        std::vector<mini::EndBlock> answer;
        if (!m_pClient->ReadAnswer(answer) || answer.size() != 1)
            return {-2};
        if (block != nullptr)
            *block = answer[0];
        std::vector<TestVaultLogLine> const answers = m_pVault->Log("answer");
        return answers.size() > before ? answers.back().records : std::vector<int>{-3};
    }
    std::string Find(std::string const& safe, std::string const& path, int language,
                     std::string const& filter = "", int output = 1) {
        return "0=FindFilesServ" + kSep + "1=" + safe + kSep + "27=" + path + kSep + "54=Y" + kSep +
               "44=65535" + kSep + "246=" + std::to_string(output) + kSep + "252=Y" + kSep +
               "281=" + std::to_string(language) + kSep + "282=" + filter + kSep + "326=1000" +
               kSep;
    }
    std::unique_ptr<TestVault> m_pVault;
    std::unique_ptr<mini::Client> m_pClient;
};

TEST_P(TestVaultServices, FindFilesExactAndRegexWithTheCategoryFilter) {
    using V = std::vector<int>;
    EXPECT_EQ(Ask(Find("S1", "Root\\o1", 8 | 0x10, kFilter)), (V{13, 41, 41}));
    EXPECT_EQ(Ask(Find("(?i)s1", "(?i)root\x1E(?i)O1", 1 | 2 | 4, kFilter)), (V{13, 41, 41}));
    EXPECT_EQ(Ask(Find("*", "Root\\o1", 8 | 0x10)), (V{13, 41, 41, 13}));  // S1 and S2\Sub
    EXPECT_EQ(Ask(Find("*", "Root\\o*", 8, "", 0)), (V{13, 13, 13}));
    EXPECT_EQ(Ask(Find("S1", "Root\\o*", 8, kFilter, 0x1 | 0x2)), (V{13, 41, 41, 83}));
    EXPECT_EQ(Ask(Find("S1", "Root\\nothing", 8 | 0x10)), (V{}));
    // A pattern that does not compile is reported whichever part it is and
    // whatever the other parts match.
    for (auto const& [safe, path] : {std::pair<std::string, std::string>{"S1", "Root\x1E("},
                                     {"(", "Root\x1E(?i)O1"},
                                     {"(?i)s1", "(\x1E(?i)O1"}}) {
        mini::EndBlock block;
        EXPECT_EQ(Ask(Find(safe, path, 1 | 2 | 4), &block), (V{})) << safe << " " << path;
        EXPECT_EQ(block.error, "OWBTS016E Bad search pattern or filter.\n") << safe << " " << path;
    }
}

// An exact name is looked up among the objects of that name; a wildcard
// pattern walks every object. Both give one answer for the same name, in
// seed order, and an exact name that names nothing still has its bad
// filter reported.
TEST_P(TestVaultServices, AnExactNameAnswersAsTheWalkOverEveryObject) {
    for (std::string const name : {"o1", "O1", "o2", "nothing"})
        for (std::string const safe : {"*", "S1", "S2"})
            EXPECT_EQ(Ask(Find(safe, "Root\\" + name, 8 | 0x10, "", 0x1 | 0x2)),
                      Ask(Find(safe, "Root\\" + name, 8, "", 0x1 | 0x2)))
                << safe << " " << name;
    EXPECT_EQ(Ask(Find("*", "Root\\o?", 8, "", 0)), (std::vector<int>{13, 13, 13}));
    std::string const bad = "<FindFilesFilter><CategoryExpr/></FindFilesFilter>";
    for (std::string const name : {"o1", "nothing"}) {
        mini::EndBlock exact, walked;
        Ask(Find("S1", "Root\\" + name, 8 | 0x10, bad), &exact);
        Ask(Find("S1", "Root\\" + name, 8, bad), &walked);
        EXPECT_EQ(exact.error, walked.error) << name;
        EXPECT_EQ(exact.error, "OWBTS016E Bad search pattern or filter.\n") << name;
    }
}

TEST_P(TestVaultServices, SearchFaults) {
    using V = std::vector<int>;
    ASSERT_EQ(m_pVault->Control("fault Kind=Matches Service=FindFilesServ Value=2"), "ok");
    EXPECT_EQ(Ask(Find("S1", "Root\\o1", 8 | 0x10)), (V{13, 41, 41, 13, 41, 41}));
    ASSERT_EQ(m_pVault->Control("fault Kind=Matches Service=FindFilesServ Value=0"), "ok");
    EXPECT_EQ(Ask(Find("S1", "Root\\o1", 8 | 0x10)), (V{}));
    ASSERT_EQ(m_pVault->Control("fault Kind=OutOfContext Service=FindFilesServ"), "ok");
    EXPECT_EQ(Ask(Find("S1", "Root\\o1", 8 | 0x10)), (V{41, 13, 41}));
    mini::EndBlock cut, whole;
    Ask(Find("S1", "Root\\o1", 8 | 0x10), &whole);
    ASSERT_EQ(m_pVault->Control("fault Kind=CutRecords Service=FindFilesServ Value=3"), "ok");
    Ask(Find("S1", "Root\\o1", 8 | 0x10), &cut);
    EXPECT_EQ(cut.size, whole.size - 3);
}

TEST_P(TestVaultServices, SafesAndTheirDetails) {
    using V = std::vector<int>;
    EXPECT_EQ(Ask("0=SafesList" + kSep), (V{1, 1}));
    mini::EndBlock block;
    EXPECT_EQ(Ask("0=SafeDetails" + kSep + "1=S1" + kSep, &block), (V{16}));
    EXPECT_EQ(Ask("0=OpenSafe" + kSep + "1=S1" + kSep), (V{1}));
    EXPECT_EQ(Ask("0=CloseSafe" + kSep + "1=S1" + kSep), (V{}));
    EXPECT_EQ(Ask("0=SafeDetails" + kSep + "1=S7" + kSep, &block), (V{}));
    EXPECT_EQ(block.error, "OWBTS010E Safe S7 was not found.\n");
    EXPECT_EQ(Ask("0=FilesList" + kSep + "1=S1" + kSep + "27=Root\\" + kSep), (V{12, 12}));
    // One file's details: the file, or the Vault's "not found".
    EXPECT_EQ(Ask("0=FilesList" + kSep + "1=S1" + kSep + "27=Root\\o1" + kSep), (V{12}));
    EXPECT_EQ(Ask("0=FilesList" + kSep + "1=S1" + kSep + "27=Root\\none" + kSep, &block), (V{}));
    EXPECT_EQ(block.error, "OWBTS055E Object Root\\none was not found.\n");
}

// The standing ClosedSafe fault: every file read of a Safe that the session
// has not opened is refused, with the Vault's closed-Safe answer or the text
// given; an opened Safe serves, and closing it again brings the refusal back.
TEST_P(TestVaultServices, AClosedSafeFaultRefusesReadsUntilTheSafeIsOpened) {
    using V = std::vector<int>;
    struct Row {
        char const* fault;
        char const* refusal;
    } const rows[] = {
        {"fault Kind=ClosedSafe", "OWBTS023E Safe S1 is closed.\n"},
        {"fault Kind=ClosedSafe Service=GetFile Text=OWBTS044E Safe %s must be opened first.\\n",
         "OWBTS044E Safe S1 must be opened first.\n"},
    };
    std::string const read =
        "0=GetFile" + kSep + "1=S1" + kSep + "27=Root\\o1" + kSep + "163=Y" + kSep;
    EXPECT_EQ(m_pVault->Control("fault Kind=ClosedSafe Service=SafeDetails"),
              "error ClosedSafe is a fault of GetFile, not of SafeDetails");
    for (Row const& row : rows) {
        SCOPED_TRACE(row.fault);
        ASSERT_EQ(m_pVault->Control("clear"), "ok");
        EXPECT_EQ(Ask(read), (V{12}));
        ASSERT_EQ(m_pVault->Control(row.fault), "ok");
        mini::EndBlock block;
        for (int twice = 0; twice < 2; ++twice) {
            EXPECT_EQ(Ask(read, &block), (V{}));
            EXPECT_EQ(block.error, row.refusal);
        }
        EXPECT_EQ(Ask("0=OpenSafe" + kSep + "1=S1" + kSep), (V{1}));
        EXPECT_EQ(Ask(read, &block), (V{12}));
        EXPECT_EQ(block.error, "");
        EXPECT_EQ(Ask("0=CloseSafe" + kSep + "1=S1" + kSep), (V{}));
        EXPECT_EQ(Ask(read, &block), (V{}));
        EXPECT_EQ(block.error, row.refusal);
    }
}

TEST_P(TestVaultServices, AnAuditRecordNeedsASafeTheUserSees) {
    using V = std::vector<int>;
    mini::EndBlock block;
    EXPECT_EQ(Ask("0=WriteAuditLogServ" + kSep + "1=S1" + kSep + "313=a" + kSep, &block), (V{}));
    EXPECT_EQ(block.error, "");
    Ask("0=WriteAuditLogServ" + kSep + "1=S9" + kSep + "313=a" + kSep, &block);
    EXPECT_EQ(block.error, "OWBTS010E Safe S9 was not found.\n");
}

TEST_P(TestVaultServices, UsersAndTheirSafesForAnApplication) {
    using V = std::vector<int>;
    EXPECT_EQ(Ask("0=UserDetails" + kSep + "22=alice" + kSep), (V{17, 4, 4}));
    EXPECT_EQ(Ask("0=FindUserServ" + kSep + "306=*" + kSep), (V{71, 71}));
    EXPECT_EQ(Ask("0=FindUserServ" + kSep + "306=app*" + kSep), (V{71}));
    EXPECT_EQ(Ask("0=CanUserLogonServ" + kSep + "22=app1" + kSep), (V{}));
    mini::EndBlock block;
    Ask("0=CanUserLogonServ" + kSep + "22=nobody" + kSep, &block);
    EXPECT_EQ(block.error, "OWBTS012E User nobody was not found.\n");
    std::string const safes = "0=UserSafesListServ" + kSep + "22=app1" + kSep + "122=^(?i)S1|S2$" +
                              kSep + "290=^(?i)Root\\\\o1|Root\\\\o2$" + kSep;
    EXPECT_EQ(Ask(safes, &block), (V{7, 69, 70, 69, 70}));
    // At 9.80: a 7 (S1, AccessLevel 3: 19 bytes), a 69 ("Root", 1, "o1",
    // the file number: 20 bytes), a 70 allowing (Effect 1: 22 bytes), then o2's
    // 69 and its 70 denying (Effect 0).
    if (m_pClient->version.parts[0] >= 7) {
        EXPECT_EQ(Hex(Slice(block.records, 0, 19)),
                  "00 00 00 07 53 31 00 00 00 00 03 00 00 00 00 00 00 00 00 ");
        EXPECT_EQ(Hex(Slice(block.records, 19, 16)),
                  "00 00 00 45 52 6F 6F 74 00 00 00 00 01 6F 31 00 ");
        EXPECT_EQ(Hex(Slice(block.records, 39, 22)),
                  "00 00 00 46 00 00 00 02 00 01 00 00 00 00 00 00 00 00 00 00 00 00 ");
        EXPECT_EQ(Hex(Slice(block.records, 81, 10)), "00 00 00 46 00 00 00 02 00 00 ");
    }
    ASSERT_EQ(m_pVault->Control("fault Kind=OutOfContext Service=UserSafesListServ"), "ok");
    EXPECT_EQ(Ask(safes), (V{69, 7, 70, 69, 70}));
}

TEST_P(TestVaultServices, AnyOtherServiceFailsWithATextNamingIt) {
    mini::EndBlock block;
    EXPECT_EQ(Ask("0=NoSuchServ" + kSep + "1=S3" + kSep, &block), std::vector<int>{});
    EXPECT_EQ(block.error, "OWBTS001E Service NoSuchServ is not served by this Vault.\n");
    EXPECT_NE(block.rc, 0);
}

INSTANTIATE_TEST_SUITE_P(Profiles, TestVaultServices, ::testing::Values("9.80.0.0", "5.50.0.0"));

}  // namespace
