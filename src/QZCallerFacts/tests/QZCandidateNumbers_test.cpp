// The order the candidate memories hand a holder search: which numbers,
// in which order, each once. The search's answers whatever the order are
// held by QZSocketPeerProcess_test (the remembered, seen and served
// numbers only order the reads).

#include "QZCallerFacts/QZCandidateNumbers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "QZCallerFacts/tests/PeerProcessKit.h"

namespace {

using QZCandidateNumbers::Numbers;

std::vector<int> Listed(Numbers const& numbers) {
    return std::vector<int>(numbers.fds, numbers.fds + numbers.count);
}

Numbers Of(std::vector<int> const& fds) {
    Numbers numbers;
    for (int fd : fds)
        numbers.Add(fd);
    return numbers;
}

// A process number no other test's memories name, and a socket inode of
// its own.
constexpr int kPid = 4190001;
constexpr uint64_t kInode = 3900001;

TEST(QZCandidateNumbers, TheOrderIsSeenFoundRememberedWithOtherThreadsServedNumbersLast) {
    uint64_t const published = QZCandidateNumbers::Published();
    EXPECT_TRUE(Listed(QZCandidateNumbers::Order(kPid, kInode, true)).empty());

    // This thread's last look found the socket on 7 and met sockets on 9 and 5.
    QZCandidateNumbers::Remember(kPid, 7, Of({9, 7, 5}));
    EXPECT_EQ((std::vector<int>{7, 9, 5}), Listed(QZCandidateNumbers::Order(kPid, kInode, false)));

    // A link read saw the socket on 11: first, but only where asked.
    QZCandidateNumbers::Seen(kInode, 11);
    EXPECT_EQ((std::vector<int>{11, 7, 9, 5}),
              Listed(QZCandidateNumbers::Order(kPid, kInode, true)));
    EXPECT_EQ((std::vector<int>{7, 9, 5}), Listed(QZCandidateNumbers::Order(kPid, kInode, false)));

    // Another thread identified a connection on 9 and serves it: 9 is read
    // last, though the found slots name it.
    std::thread([] { QZCandidateNumbers::Identified(kPid, 9, 0); }).join();
    EXPECT_EQ((std::vector<int>{11, 7, 5, 9}),
              Listed(QZCandidateNumbers::Order(kPid, kInode, true)));
    EXPECT_EQ((std::vector<int>{7, 5, 9}), Listed(QZCandidateNumbers::Order(kPid, kInode, false)));

    // This thread's own identification on 3: the newest found number, and
    // what this thread serves is not moved.
    QZCandidateNumbers::Identified(kPid, 3, 0);
    EXPECT_EQ((std::vector<int>{11, 3, 7, 5, 9}),
              Listed(QZCandidateNumbers::Order(kPid, kInode, true)));
    // Another process's memories are not this one's.
    EXPECT_TRUE(Listed(QZCandidateNumbers::Order(kPid + 1, kInode + 1, true)).empty());
    QZCandidateNumbers::Publish(published);
}

TEST(QZCandidateNumbers, TheHintIsTheLockFilesNumberOnlyWhenItIsOneAndNotInTheOrder) {
    peerkit::TempFolder folder;
    std::string const fifo = folder.Path() + "/fifo";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    std::string const link = folder.Path() + "/link";
    ASSERT_EQ(0, ::symlink(folder.Write("target", "12\n").c_str(), link.c_str()));
    struct Case {
        std::string path;
        std::vector<int> order;
        int hint;
    } const cases[] = {
        {folder.Write("plain", "12\n"), {}, 12},
        {folder.Write("ordered", "12\n"), {3, 12}, -1},
        {folder.Write("no-newline", "12"), {}, -1},
        {folder.Write("empty", ""), {}, -1},
        {folder.Write("text", "x12\n"), {}, -1},
        {folder.Write("too-long", "12345678901\n"), {}, -1},
        {folder.Path() + "/missing", {}, -1},
        {fifo, {}, -1},  // never opened: the look does not block
        {link, {}, -1},  // no link followed
        {folder.Path(), {}, -1},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.hint, QZCandidateNumbers::Hint(c.path.c_str(), Of(c.order))) << c.path;
}

}  // namespace
