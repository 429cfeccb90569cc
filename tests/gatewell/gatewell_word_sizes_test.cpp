// The command guard of both word sizes: the 32-bit guard on a 32-bit program.

#include <gtest/gtest.h>

#include "gatewell/GatewellKit.h"

namespace {

using namespace gatewell_kit;

// The 32-bit guard on a 32-bit program: preloaded directly, and reached
// through the fixed $LIB path when a guarded 64-bit program starts the
// 32-bit one, which then runs under the same rules.
TEST(GatewellWordSizes, A32BitProgramRunsUnderThe32BitGuard) {
    KEYWARD_REQUIRE_I386_TREE(std::filesystem::exists(kProbe32) &&
                              std::filesystem::exists(kLibrary32));
    Scratch scratch("/tmp");
    std::vector<std::string> const env32 = {"PATH=/usr/bin:/bin", "LD_PRELOAD=" + kLibrary32,
                                            "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
                                            "PRELOAD_TYPE=1"};
    Outcome const direct = RunGuarded({kProbe32, "exec", "/bin/true"}, env32, scratch);
    EXPECT_EQ(direct.Lines(), std::vector<std::string>{"exec -1 13"}) << direct.err;
    EXPECT_TRUE(
        Contains(direct.err, "RUXPL001E You are not authorized to execute external commands.\n"))
        << direct.err;

    ASSERT_EQ(::mkdir((scratch / "w").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((scratch / "ro").c_str(), 0755), 0);
    WriteFile(scratch / "ro/f", "keep");
    std::vector<std::string> const rules =
        GuardedEnv({"PRELOAD_TYPE=8", "PRELOAD_ALLOW_WRITEABLE_PATH=" + (scratch / "w/*"),
                    "PRELOAD_DENY_WRITEABLE_PATH="});
    Outcome const followed = RunGuarded(
        Probe({"exec", kProbe32, "open-w", scratch / "ro/f", "--", "open-c", scratch / "w/new"}),
        rules, scratch, true);
    EXPECT_EQ(followed.Lines(), (std::vector<std::string>{"open-w -1 13", "open-c 0 0"}))
        << followed.err;
    EXPECT_EQ(Slurp(scratch / "ro/f"), "keep");
}

}  // namespace
