// A password and an object name beyond ASCII between qorlincmd and the
// daemon: the name reaches the Vault and the password comes back as the
// same UTF-8 bytes, under the "C" locale and under a UTF-8 one, from the
// Vault and then from the cache.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "KeywardRoadFixture.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using namespace keyward_road;

// "Pä55wörd€😀" and "jürgen", the object "Öbj-€".
char const kPassword[] = "P\xC3\xA4\x35\x35w\xC3\xB6rd\xE2\x82\xAC\xF0\x9F\x98\x80";
char const kUser[] = "j\xC3\xBCrgen";
char const kObject[] =
    "\xC3\x96"
    "bj-\xE2\x82\xAC";

TEST(KeywardTextBeyondAscii, APasswordAndAnObjectNameBeyondAsciiTravelAsTheirBytes) {
    RoadExtras extras;
    extras.seedObjects = std::string("[Object.S1.2]\nFolder = Root\nName = ") + kObject +
                         "\nKind = password\nContent = " + kPassword +
                         "\nCategory.UserName = " + kUser + "\n";
    Road road(-1, "", extras);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    // The client script names the object of its first argument, under the
    // locale of its second.
    std::string text = SystemTempFolder::Read(road.Folder().File("client.sh"));
    size_t const at = text.find("Object=o1");
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, 9, "Object=$1");
    text.insert(text.find('\n') + 1, "export LC_ALL=$2\n");
    road.Folder().Write("client.sh", text);
    std::string const expected = std::string(kPassword) + "," + kUser;
    for (char const* locale : {"C", "C.UTF-8", "C"}) {
        SCOPED_TRACE(locale);
        ShellRun const run =
            road.Command(road.Folder().File("client.sh") + " " + kObject + " " + locale);
        EXPECT_EQ(0, run.status) << run.out;
        EXPECT_EQ(expected, run.out);
    }
    // An ASCII object beside it is unchanged.
    EXPECT_EQ("S3cr3t,alice", road.Command(road.Folder().File("client.sh") + " o1 C").out);
    EXPECT_THAT(road.Log("KWDTrace.log"), Not(HasSubstr(kPassword)));
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

// The client script changed to name the object of its first argument and
// the password properties of its second.
void ClientForObjectAndOutput(Road& road) {
    std::string text = SystemTempFolder::Read(road.Folder().File("client.sh"));
    size_t const at = text.find("Object=o1");
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, 9, "Object=$1");
    size_t const output = text.find("-o Password,PassProps.UserName");
    ASSERT_NE(output, std::string::npos) << text;
    text.replace(output, 30, "-o $2");
    road.Folder().Write("client.sh", text);
}

// The Vault holds "caf" and the byte E9 (ISO-8859-1's e acute), which the
// provider protocol (UTF-8 text) cannot carry: the request fails with the
// reason, naming the object; nothing is cached and the audit says so.
// The Vault's other passwords are served.
TEST(KeywardTextBeyondAscii, APasswordThatIsNotUtf8IsRefusedWithItsReasonAndNeverCached) {
    SystemTempFolder content;
    content.Write("latin.bin", "caf\xE9");
    RoadExtras seeded;
    seeded.seedObjects =
        "[Object.S1.2]\nFolder = Root\nName = latin\nKind = password\n"
        "ContentFile = " +
        content.File("latin.bin") + "\nCategory.UserName = bob\n";
    Road vault(-1, "", seeded);
    std::string error;
    ASSERT_TRUE(vault.Start(&error)) << error;
    ClientForObjectAndOutput(vault);
    std::string const refusal =
        "361E The password of object [safe=S1,folder=Root,name=latin] cannot be delivered as the "
        "Vault holds it: its bytes are not UTF-8 text";
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ShellRun const run = vault.Command(vault.Folder().File("client.sh") + " latin Password");
        EXPECT_NE(0, run.status) << run.out;
        EXPECT_THAT(run.out, HasSubstr(refusal));
        EXPECT_THAT(run.out, Not(HasSubstr("caf")));
    }
    // The audit's failure field, its brackets escaped.
    EXPECT_THAT(vault.Log("KWDAudit.log"),
                HasSubstr("Failure reason: [KWDKW361E The password of object "
                          "\\[safe=S1,folder=Root,name=latin\\] cannot be delivered as the Vault "
                          "holds it: its bytes are not UTF-8 text"));
    EXPECT_EQ("S3cr3t", vault.Command(vault.Folder().File("client.sh") + " o1 Password").out);
    std::string const trace = vault.Log("KWDTrace.log");
    char const saving[] = "Saving password to the cache (Identifier-safe=S1,folder=Root,name=";
    EXPECT_THAT(trace, HasSubstr(saving + std::string("o1)")));
    EXPECT_THAT(trace, Not(HasSubstr(saving + std::string("latin)"))));
    EXPECT_EQ(0, vault.Stop()) << vault.Output();
}

// A category whose name holds U+0085 (a character no XML name may hold)
// beside others: the object is served with the others, also when all its
// properties are asked for, and one console line names the one passed over
// when the object is read, none for the requests the cache answers.
TEST(KeywardTextBeyondAscii, APropertyWhoseNameCannotBeAKeyIsPassedOverAndTheOthersServed) {
    RoadExtras extras;
    extras.seedObjects =
        "[Object.S1.2]\nFolder = Root\nName = nel\nKind = password\nContent = N3lS3cr3t\n"
        "Category.UserName = carol\nCategory.Us\xC2\x85"
        "er = x\nCategory.Address = host1\n";
    Road road(-1, "", extras);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    ClientForObjectAndOutput(road);
    struct Case {
        char const* output;
        std::string expected;
    } const cases[] = {
        {"Password", "N3lS3cr3t"},
        {"Password,PassProps.UserName", "N3lS3cr3t,carol"},
        {"Password,PassProps.UserName,PassProps.Address", "N3lS3cr3t,carol,host1"},
        {"Password", "N3lS3cr3t"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.output);
        ShellRun const run = road.Command(road.Folder().File("client.sh") + " nel " + c.output);
        EXPECT_EQ(0, run.status) << run.out;
        EXPECT_EQ(c.expected, run.out);
    }
    std::vector<std::string> const lines = LinesWith(road.Log("KWDConsole.log"), "362W");
    ASSERT_EQ(1u, lines.size()) << road.Log("KWDConsole.log");
    EXPECT_THAT(lines.front(), HasSubstr("362W Property [Us\\u0085er] of password object "
                                         "[safe=S1,folder=Root,name=nel] is passed over: its name "
                                         "cannot travel as an XML key"));
    EXPECT_EQ(0, road.Stop()) << road.Output();
}

}  // namespace
