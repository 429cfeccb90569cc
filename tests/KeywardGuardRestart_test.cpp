// The command guard's question to this host's password provider (whether
// the lay of an approved program's rules stands on the asking thread),
// asked through the client library by guarded programs of another OS user
// while the daemon restarts: each question is answered, by the old daemon
// or the new one, never left unanswered (which refuses the approved
// program's start).

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "AskingClients.h"
#include "AttackFixture.h"
#include "KeywardRoadFixture.h"

namespace {

using namespace keyward_road;
using keyward_attack::kAttackerUid;
using keyward_attack::RunAs;
using keyward_attack::Stage;

constexpr int kGuarded = 4;
constexpr int kRestarts = 3;

TEST(KeywardGuardRestart, TheGuardsQuestionDuringARestartIsAnswered) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "machine fact: the guard asks only a provider of root's";
    Road road(3600);
    std::string error;
    ASSERT_TRUE(road.Start(&error)) << error;
    Stage stage;
    std::string const writable = stage.Folder("w", 0777);
    // The probe under the guard, whose filter is laid at its load (bit 8),
    // asks for its own thread: its output's line "ask-lay self" and the verdict.
    std::vector<std::string> const env = {
        "PATH=/usr/bin:/bin",
        "LD_PRELOAD=" + std::string(KEYWARD_BINARY_DIR) + "/lib/libgatewell.so",
        "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0",
        "PRELOAD_TYPE=8",
        "PRELOAD_ALLOW_WRITEABLE_PATH=" + writable + "/*",
        "PRELOAD_DENY_WRITEABLE_PATH="};
    std::vector<std::string> const argv = {Bin("gatewell_probe"), "ask-lay",
                                           std::to_string(road.Port()), "self"};
    // The verdict's line (the probe's calls of the client library are its
    // own, outside the guard's, and the guard may say on the same output
    // that it refused one of them).
    auto const ask = [&] {
        std::string const out = RunAs(kAttackerUid, argv, env, stage.Path()).out;
        std::vector<std::string> const lines = LinesWith(out, "ask-lay ");
        return lines.size() == 1 ? lines.front() : out;
    };
    std::string const answered = ask();
    // Laid, or (where this kernel's chains cannot be read) not laid: an
    // answer either way.
    ASSERT_TRUE(answered == "ask-lay self 0" || answered == "ask-lay self 1") << answered;

    AskingClients guarded(std::vector<Asker>(kGuarded, Asker{ask, answered}));
    ASSERT_EQ("", RestartedWhileAsking(road, guarded, kRestarts, kGuarded));
    guarded.Stop();
    EXPECT_TRUE(guarded.Failed().empty()) << guarded.Report();
}

}  // namespace
