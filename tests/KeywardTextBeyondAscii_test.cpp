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

}  // namespace
