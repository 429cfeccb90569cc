// What the guard's lay is refused for before any filter is judged: a
// thread number that no process has (0 or below) is none of the caller's,
// read of no chain, and a chain that cannot be read (no pidfd) proves no
// lay. Each refusal says why, for the daemon's log.

#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "QZCallerFacts/QZGuardLay.h"

namespace {

TEST(QZGuardLayRefusals, NoThreadNumberAndNoReadableChainAreNoLay) {
    int const pidfd = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
    ASSERT_GE(pidfd, 0);
    using QZGuardLay::Verdict;
    struct Row {
        int pidfd;
        int tid;
        Verdict verdict;
        std::string why;
    } const rows[] = {
        {pidfd, 0, Verdict::kNotLaid, "thread 0 is none of the process's"},
        {pidfd, -1, Verdict::kNotLaid, "thread -1 is none of the process's"},
        {-1, ::getpid(), Verdict::kUnread, "the filter chain cannot be read: "},
    };
    for (Row const& row : rows) {
        QZGuardLay::Judgement const judged = QZGuardLay::Judge(row.pidfd, row.tid, 8, 1);
        EXPECT_EQ(row.verdict, judged.verdict) << row.tid << ": " << judged.why;
        EXPECT_EQ(0u, judged.why.rfind(row.why, 0)) << row.tid << ": " << judged.why;
    }
    ::close(pidfd);
}

}  // namespace
