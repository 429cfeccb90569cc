// The daemon against a Vault that serves files only from the Safes opened in
// the session: the daemon's sessions open each Safe before they read from it,
// so its start (the configuration files) and a password fetch succeed without
// one refused file read, whatever words the Vault refuses a closed Safe with.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "KeywardRoadFixture.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/VQSVCKeyWords.h"

namespace {

using namespace keyward_road;

struct Refusal {
    char const* name;
    char const* seed;  // the fault's section of the seed
    char const* code;  // the refusal's message code
};

Refusal const kRefusals[] = {
    // The Vault's own answer, which the daemon's recovery would also mend
    // by opening the Safe and reading again.
    {"the closed-Safe answer", "[Fault.1]\nKind = ClosedSafe\n", "OWBTS023E"},
    // Another refusal, which no recovery mends.
    {"another refusal",
     "[Fault.1]\nKind = ClosedSafe\nText = \"OWBTS044E Safe %s must be opened first.\\n\"\n",
     "OWBTS044E"},
};

TEST(KeywardSafeOpening, StartAndFetchOpenEachSafeBeforeTheyReadFromIt) {
    for (Refusal const& refusal : kRefusals) {
        SCOPED_TRACE(refusal.name);
        RoadExtras extras;
        extras.seedObjects = refusal.seed;
        Road road(0, "", extras);
        std::string error;
        ASSERT_TRUE(road.Start(&error)) << error;
        ShellRun const fetched = road.Command();
        EXPECT_EQ(0, fetched.status);
        EXPECT_EQ("S3cr3t,alice", fetched.out);

        // No file read was refused for its Safe, and each Safe read from was
        // opened first.
        // Safes by session ("<session> <Safe>").
        std::set<std::string> opened;
        int reads = 0;
        for (TestVaultLogLine const& line : road.Vault().Log()) {
            std::string const service = line.Get("service");
            std::string safe;
            for (TestVaultKeyword const& keyword : line.keywords)
                if (keyword.id == VQSVCKEYWORD_ID_SAFENAME)
                    safe = line.Get("session") + " " + keyword.value;
            if (line.Event() == "request" && service == "OpenSafe")
                opened.insert(safe);
            if (line.Event() == "request" && service == "GetFile") {
                ++reads;
                EXPECT_EQ(1u, opened.count(safe)) << line.text;
            }
            if (line.Event() == "answer" && service == "GetFile") {
                EXPECT_THAT(line.Get("error"), testing::Not(testing::HasSubstr(refusal.code)))
                    << line.text;
            }
        }
        EXPECT_GE(reads, 2) << "the configuration file and the password";
        EXPECT_EQ(0, road.Stop()) << road.Output();
    }
}

}  // namespace
