/*
 * Loads seed files written to a temporary folder and checks what the seed object then answers. One
 * test reads a seed with many kinds of section, another gives broken seeds and compares the exact
 * error text. The last two cover a password change carried to a second object by the state file,
 * and the form credentials take for two profiles. Load has to succeed before the queries mean
 * anything, so those calls are fatal assertions.
 */
#include "testvault/VaultSeed.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Gives each test its own folder, removed with its contents afterwards, so files of the same name
// in different tests do not meet.
class VaultSeedTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char folder[] = "/tmp/vaultseed_XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        m_strFolder = folder;
    }
    void TearDown() override { std::filesystem::remove_all(m_strFolder); }
    std::string Write(std::string const& name, std::string const& text) {
        std::string const path = m_strFolder + "/" + name;
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // file is complete before a caller loads it. Writing the same name again replaces the old
        // text.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string m_strFolder;
};

TEST_F(VaultSeedTest, ReadsEveryKindOfSection) {
    // The seed names this file and app1.meta without a folder, so they must be looked up beside
    // the seed and not in the working directory.
    Write("main.conf", "PollingInterval=30\n");
    // Longer than a parameter line may be.
    std::string const longMetadata = "kind=app;" + std::string(6000, 'm') + "\nend";
    Write("app1.meta", longMetadata);
    std::string const path = Write("seed.ini", R"(# the seed
[Vault]
Version = 5.50.0.0
SealKind = 1
SymmetricAlgorithm = 1
HashAlgorithm = 3
VaultId = "Lab Vault"
Capabilities = P
Replicated = 0x10
ClockOffset = -3600

[User.alice]
Password = "pass, with; separators"
Type = 2
Locked = No
Expired = Yes
Groups = Ops, "Vault Admins"
Metadata = "a=1"
SecurityQuestions = 3, 11

[User.app1]
Password = x
MetadataFile = app1.meta

[Safe.S1]
Options = 0x24
Member.alice = list, retrieve
Member.app1 = list

[Object.S1.1]
Name = o1
Content = S3cr3t
CreationDate = 1700000000
Category.Address = host1
Category.UserName = root
DeniedApplications = app2, app3

[Object.S1.2]
Folder = Root\Config
Name = main.conf
Kind = file
ContentFile = main.conf

[Fault.7]
Kind = ResetAfterRecords
Service = GetFile
Value = 4
)");
    testvault::VaultSeed seed;
    std::string error;
    ASSERT_TRUE(seed.Load(path, "", error)) << error;
    testvault::SeedProfile const& profile = seed.Profile();
    EXPECT_EQ(profile.version.parts[0], 5);
    EXPECT_EQ(profile.version.parts[1], 50);
    EXPECT_EQ(profile.sealKind, 1);
    EXPECT_EQ(profile.symmetricAlgorithm, 1);
    EXPECT_EQ(profile.hashAlgorithm, 3);
    EXPECT_EQ(profile.vaultId, "Lab Vault");
    EXPECT_FALSE(profile.UnicodeCredentials());
    EXPECT_EQ(profile.Separator(), "\x1F");
    EXPECT_EQ(profile.replicated, 0x10u);
    EXPECT_EQ(profile.clockOffset, -3600);

    // Fatal, as the lookups below use the users this count promises.
    ASSERT_EQ(seed.Users().size(), 2u);
    testvault::SeedUser const* alice = seed.FindUser("ALICE");
    ASSERT_NE(alice, nullptr);
    // Indexes start at 1 and follow the order of the sections: alice is 1, app1 is 2.
    EXPECT_EQ(alice->index, 1);
    EXPECT_EQ(alice->type, 2);
    EXPECT_TRUE(alice->expired);
    // The list is split at commas, and the quotes around an entry are dropped while the space
    // inside it stays.
    EXPECT_EQ(alice->groups, (std::vector<std::string>{"Ops", "Vault Admins"}));
    EXPECT_EQ(alice->metadata, "a=1");
    EXPECT_EQ(alice->securityQuestions, (std::vector<std::int64_t>{3, 11}));
    EXPECT_TRUE(seed.FindUser("app1")->securityQuestions.empty());
    EXPECT_EQ(alice->salt.size(), 10u);
    EXPECT_EQ(alice->verifier.size(), 256u);
    EXPECT_EQ(seed.FindUserByIndex(2)->name, "app1");
    // All 6013 characters must come back, 9 before the run of m, 6000 in it and 4 after, including
    // the line break that a seed line could not hold.
    EXPECT_EQ(seed.FindUserByIndex(2)->metadata, longMetadata);

    testvault::SeedSafe const* safe = seed.FindSafe("s1");
    ASSERT_NE(safe, nullptr);
    EXPECT_EQ(safe->options, 0x24);
    // The rights of a member are bits joined with "or"; a user who is no member gets 0.
    EXPECT_EQ(seed.Access(*safe, "alice"), testvault::kAccessList | testvault::kAccessRetrieve);
    EXPECT_EQ(seed.Access(*safe, "app1"), testvault::kAccessList);
    EXPECT_EQ(seed.Access(*safe, "nobody"), 0u);

    ASSERT_EQ(seed.Objects().size(), 2u);
    testvault::SeedObject const& o1 = seed.Objects()[0];
    // The section gives neither Folder nor Kind, so these two checks hold the defaults: the folder
    // Root and a password object.
    EXPECT_EQ(o1.folder, "Root");
    EXPECT_TRUE(o1.password);
    EXPECT_EQ(o1.content, "S3cr3t");
    EXPECT_EQ(o1.creationDate, 1700000000);
    EXPECT_EQ(o1.categories.size(), 2u);
    // Categories keep the order of their lines, so UserName, given second, is at position 1.
    EXPECT_EQ(o1.categories[1].second, "root");
    EXPECT_EQ(o1.deniedApplications, (std::vector<std::string>{"app2", "app3"}));
    EXPECT_FALSE(seed.Objects()[1].password);
    EXPECT_EQ(seed.Objects()[1].folder, "Root\\Config");
    EXPECT_EQ(seed.Objects()[1].content, "PollingInterval=30\n");

    ASSERT_EQ(seed.Faults().size(), 1u);
    // The number comes from the section's name, Fault.7, not from a key in it.
    EXPECT_EQ(seed.Faults()[0].n, 7);
    EXPECT_EQ(seed.Faults()[0].kind, testvault::FaultKind::ResetAfterRecords);
    EXPECT_EQ(seed.Faults()[0].value, 4);

    // The password was turned into a verifier: it opens it, others do not.
    EXPECT_TRUE(seed.CheckPassword("alice", "pass, with; separators"));
    // This is what the password would be if the quoted value were cut at its first comma, so it
    // must not open the user.
    EXPECT_FALSE(seed.CheckPassword("alice", "pass"));
    EXPECT_FALSE(seed.CheckPassword("nobody", "x"));
}

TEST_F(VaultSeedTest, BadSeedsAreRefusedWithTheirReason) {
    // Each text has one fault to be reported, and the reason names the section or value at fault.
    // Some cases sit on a limit: 4294967296 is one more than the largest 32-bit word, and an
    // answer section numbered 0 is refused.
    struct Case {
        char const* text;
        char const* reason;
    } const cases[] = {
        {"[Vault]\nVersion = 9.80\n", "bad Vault Version 9.80"},
        {"[Vault]\nSealKind = many\n", "bad Vault SealKind"},
        {"[Robot.r2]\n", "unknown seed section Robot.r2"},
        {"[Safe.S1]\nMember.alice = list, delete\n", "unknown right delete in Safe.S1"},
        {"[Object.S9.1]\nName = o\n", "object o in unknown Safe S9"},
        {"[Safe.S1]\n[Object.S1.1]\nKind = key\nName = o\n", "unknown Kind key of Object.S1.1"},
        {"[Safe.S1]\n[Object.S1.1]\nContent = x\n", "object without Name: Object.S1.1"},
        {"[User.a]\nPassword = x\n[User.b]\n[User.]\n", "repeated or empty user User."},
        {"[User.a]\nMetadataFile = /no/such/a.meta\n",
         "cannot read MetadataFile /no/such/a.meta of User.a"},
        {"[Vault]\nReplicated = -1\n", "bad Vault Replicated (a 32-bit word)"},
        {"[Vault]\nReplicated = 4294967296\n", "bad Vault Replicated (a 32-bit word)"},
        {"[Vault]\nClockOffset = 1h\n", "bad Vault ClockOffset (seconds)"},
        {"[Vault]\nClockOffset = 99999999999\n", "bad Vault ClockOffset (seconds)"},
        {"[User.a]\nSecurityQuestions = 1, two\n", "bad SecurityQuestions of User.a"},
        {"[Fault.x]\nKind = Rc\n", "bad fault section Fault.x"},
        {"[Fault.2]\nKind = Rc\nColour = red\n", "Fault.2: unknown fault key Colour"},
        {"[Answer.UsersList]\n", "bad answer section Answer.UsersList"},
        {"[Answer.UsersList.0]\n", "bad answer section Answer.UsersList.0"},
        {"[Answer.UsersList.1]\nRc = none\n", "Answer.UsersList.1: bad Rc none"},
        {"[Answer.UsersList.1]\nRecord.1.UserName = a\n",
         "Answer.UsersList.1: record 1 without its type"},
        {"[Answer.UsersList.1]\nRecord.x = 3\n", "Answer.UsersList.1: unknown key Record.x"},
        {"[Answer.UsersList.1]\nRecord.1 = three\n", "Answer.UsersList.1: bad record type three"},
    };
    for (Case const& c : cases) {
        // A fresh seed for each case keeps sections read from an earlier text from changing the
        // next result, for example as repeated users.
        testvault::VaultSeed seed;
        std::string error;
        EXPECT_FALSE(seed.Load(Write("bad.ini", c.text), "", error)) << c.text;
        EXPECT_EQ(error, c.reason) << c.text;
    }
}

// A changed password (which is no longer expired) outlives a restart; the
// other users keep their seed's state.
TEST_F(VaultSeedTest, AChangedPasswordOutlivesARestartThroughTheStateFile) {
    // Both users start expired, so that changing one password shows the other's flag left alone.
    std::string const path =
        Write("seed.ini",
              "[User.alice]\nPassword = old1\nExpired = Yes\n[User.bob]\nPassword = b\n"
              "Expired = Yes\n");
    std::string const state = m_strFolder + "/state.ini";
    std::string error;
    {
        testvault::VaultSeed seed;
        // The state file does not exist yet; Load has to accept that and start from the seed
        // alone.
        ASSERT_TRUE(seed.Load(path, state, error)) << error;
        EXPECT_TRUE(seed.PasswordExpired("alice"));
        ASSERT_TRUE(seed.ChangePassword("alice", "new2", error)) << error;
        EXPECT_TRUE(seed.CheckPassword("alice", "new2"));
        EXPECT_FALSE(seed.PasswordExpired("alice"));
        EXPECT_TRUE(seed.PasswordExpired("bob"));
    }
    // Replaced whole: no temporary file is left beside it.
    EXPECT_FALSE(std::filesystem::exists(state + ".new"));
    struct stat st {};
    ASSERT_EQ(::stat(state.c_str(), &st), 0);
    // The mask drops the file type bits. What remains must be read and write for the owner and
    // nothing for others, as the file holds password state.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    testvault::VaultSeed again;
    // The seed still says old1 and expired for alice, so the state file must win over it for her.
    // For bob, whose password was not changed, the seed's values must still hold.
    ASSERT_TRUE(again.Load(path, state, error)) << error;
    EXPECT_TRUE(again.CheckPassword("alice", "new2"));
    EXPECT_FALSE(again.CheckPassword("alice", "old1"));
    EXPECT_TRUE(again.CheckPassword("bob", "b"));
    EXPECT_FALSE(again.PasswordExpired("alice"));
    EXPECT_TRUE(again.PasswordExpired("bob"));
}

// From 7.00 with a "U" capability the client feeds SRP with UTF-8 text; else
// with the code-page text, the name cut to 28 characters.
TEST_F(VaultSeedTest, CredentialsTakeTheFormTheProfilesClientSends) {
    // The name has 32 characters, so a cut to 28 loses the last four and leaves
    // "user-with-a-name-of-thirty-t".
    std::string const name = "user-with-a-name-of-thirty-two-c";
    testvault::VaultSeed unicode, narrow;
    std::string error;
    // No Version is given here, so this also relies on the default version being one that honours
    // the "U" capability.
    ASSERT_TRUE(unicode.Load(Write("u.ini", "[Vault]\nCapabilities = UP\n"), "", error)) << error;
    ASSERT_TRUE(narrow.Load(Write("n.ini", "[Vault]\nVersion = 6.00.0.0\n"), "", error)) << error;
    EXPECT_EQ(unicode.CredentialForm(name, true), name);
    EXPECT_EQ(unicode.CredentialForm("p\xC3\xA9", false), "p\xC3\xA9");
    EXPECT_EQ(narrow.CredentialForm(name, true), name.substr(0, 28));
    // The two UTF-8 bytes C3 A9 become the single byte E9, so the three-byte text shrinks to two.
    EXPECT_EQ(narrow.CredentialForm("p\xC3\xA9", false), "p\xE9");  // ISO-8859-1
    // Below 9.80 the session record carries no cipher suite byte, which a
    // client compares with the session information's: 0 there by default.
    EXPECT_EQ(unicode.Profile().sealKind, 2);
    EXPECT_EQ(narrow.Profile().sealKind, 0);
}

}  // namespace
