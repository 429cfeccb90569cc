// Each user's share of the applications pool's threads.

#include <poll.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>

#include "QZProviderEngine/CKWDPoolShare.h"
#include "QZProviderEngine/KWDUserCounts.h"

namespace {

// Each user's count follows its own raises and lowers whatever the order in
// which users come and go (the block is kept in the uids' order), a user at
// 0 leaves, and a lower of a user with none changes nothing: checked
// against a plain map over a long random run of a few users, root and the
// highest uid among them.
TEST(KWDUserCounts, EachUsersCountIsItsOwnAndAUserAtZeroLeaves) {
    uid_t const users[] = {0, 1, 1000, 1001, 54321, 65534, UINT32_MAX - 1};
    std::map<uid_t, unsigned> model;
    KWDUserCounts counts;
    std::mt19937 draw(107);
    for (int step = 0; step < 20000; ++step) {
        uid_t const uid = users[draw() % std::size(users)];
        bool const raise = draw() % 2 == 0;
        if (raise) {
            EXPECT_EQ(++model[uid], counts.Raise(uid)) << "raise of " << uid;
        } else {
            auto const known = model.find(uid);
            bool const had = known != model.end();
            if (had && --known->second == 0)
                model.erase(known);
            EXPECT_EQ(had, counts.Lower(uid)) << "lower of " << uid;
        }
        for (uid_t const user : users) {
            auto const known = model.find(user);
            ASSERT_EQ(known == model.end() ? 0u : known->second, counts.Of(user))
                << "user " << user << " at step " << step;
        }
        ASSERT_EQ(model.size(), counts.Users()) << "at step " << step;
    }
}

TEST(CKWDPoolShare, AUserHoldsAQuarterAndLeavesAnEighthToRootAndOneToNewcomers) {
    struct Case {
        unsigned threads;
        uid_t uid;
        unsigned own, others;
        bool may;
        char const* why;
    } const cases[] = {
        {40, 12345, 9, 0, true, "below its quarter"},
        {40, 12345, 10, 0, false, "its quarter of 40 held"},
        {40, 12345, 0, 34, true, "a newcomer, up to 35 held by users"},
        {40, 12345, 0, 35, false, "a newcomer past root's eighth"},
        {40, 12345, 9, 20, true, "a user who holds some, up to 30 held by users"},
        {40, 12345, 9, 21, false, "a user who holds some, past the newcomers' eighth"},
        {40, 0, 39, 40, true, "root is never held back"},
        {8, 12345, 1, 0, true, "of 8: two each"},
        {8, 12345, 2, 0, false, "of 8: two held"},
        {8, 12345, 0, 6, true, "of 8: a newcomer, up to 7"},
        {8, 12345, 1, 5, false, "of 8: a user who holds one, past 6"},
        {1, 12345, 0, 0, true, "a pool of one: whoever comes first"},
        {1, 12345, 0, 1, false, "a pool of one, held by another user"},
        {0, 12345, 100, 100, true, "no share kept"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.may, CKWDPoolShare::MayStart(c.threads, c.uid, c.own, c.others)) << c.why;
}

// What Start counts End gives back, and the first End after a refused Start
// tells the waiting side; an End while nothing waits tells nothing.
TEST(CKWDPoolShare, AnEndFreesItsThreadAndWakesTheWaitingSide) {
    CKWDPoolShare share(8);
    ASSERT_NE(-1, share.WakeFd());
    pollfd woken{share.WakeFd(), POLLIN, 0};
    EXPECT_TRUE(share.Start(12345));
    EXPECT_TRUE(share.Start(12345));
    EXPECT_FALSE(share.Start(12345));
    EXPECT_TRUE(share.Start(12346));
    EXPECT_TRUE(share.Start(0));
    EXPECT_EQ(2u, share.Held(12345));
    EXPECT_EQ(0, ::poll(&woken, 1, 0));
    share.End(12345);
    EXPECT_EQ(1, ::poll(&woken, 1, 0));
    share.Drain();
    EXPECT_EQ(0, ::poll(&woken, 1, 0));
    EXPECT_EQ(1u, share.Held(12345));
    // Nothing was refused since: the next End does not wake.
    share.End(12346);
    EXPECT_EQ(0, ::poll(&woken, 1, 0));
    EXPECT_TRUE(share.Start(12345));
    // An end of a request that was never counted changes nothing.
    share.End(12347);
    EXPECT_EQ(2u, share.Held(12345));
}

}  // namespace
