// The attack tests' own checks: the hostile client runs as the second user.

#include <gtest/gtest.h>

#include "AttackFixture.h"

namespace {

using namespace keyward_attack;

TEST(Attack, TheHostileClientRunsAsTheSecondUser) {
    Stage stage;
    Outcome const run = RunAs(kAttackerUid, {"/usr/bin/id", "-u"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::to_string(kAttackerUid) + "\n");
    Outcome const usage = Hostile(stage, "no-such-mode", {"1", "App1", "Safe=S1"});
    EXPECT_EQ(usage.status, kHostileUsage) << usage.out;
}

}  // namespace
