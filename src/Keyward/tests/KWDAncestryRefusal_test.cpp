// The refusal of a parent whose facts do not count names that reason, and
// only a caller whose facts span lost process events is told to ask again
// (335E): a host too busy for the daemon's queue is told apart from a
// parent that never counts.

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include <string>

#include "Keyward/KWDAncestry.h"
#include "Keyward/tests/AuthTestKit.h"
#include "QZCallerFacts/QZProcessEvents.h"

namespace {

TEST(KWDAncestryRefusal, AParentThatDoesNotCountIsNoLossOfEvents) {
    QZProcessEvents& events = QZProcessEvents::Daemon();
    // Followed from now on, with no event entered: the test process's fork
    // was never seen, and no event was lost.
    events.Stop();
    events.FollowForTest();
    std::string const me = std::to_string(::getpid());
    std::string const refused =
        authkit::Raised([] { KWDRequireCountedParent(::getpid(), nullptr); });
    // Once events were lost, a process started since is told to ask again.
    events.Lost();
    pid_t const child = ::fork();
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    std::string const lost = authkit::Raised([child] { KWDRequireCountedParent(child, nullptr); });
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    events.Stop();
    EXPECT_NE(std::string::npos,
              refused.find("The facts of the parent of process [" + me +
                           "] do not count: the fork of process [" + me +
                           "] was not seen (started before the daemon, or process events were "
                           "lost)"))
        << refused;
    EXPECT_EQ(std::string::npos, refused.find("335E")) << refused;
    EXPECT_NE(std::string::npos, lost.find("335E The processes above process [" +
                                           std::to_string(child) + "] cannot be judged"))
        << lost;
}

}  // namespace
