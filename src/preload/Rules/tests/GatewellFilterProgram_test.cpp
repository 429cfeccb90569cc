// The guard's filter known again from its instructions alone, as the daemon
// knows it from a process's newest filter: the program of the expected
// shape with any token, and nothing else.

#include "preload/Rules/GatewellFilterProgram.h"

#include <linux/seccomp.h>

#include <gtest/gtest.h>

#include <vector>

namespace gatewell {
namespace {

FilterShape ShapeNumber(int bits) {
    FilterShape shape;
    shape.noExec = (bits & 1) != 0;
    shape.installTree = (bits & 2) != 0;
    shape.writablePaths = (bits & 4) != 0;
    shape.refusePtrace = (bits & 8) != 0;
    return shape;
}

bool Same(std::vector<sock_filter> const& left, std::vector<sock_filter> const& right) {
    if (left.size() != right.size())
        return false;
    for (size_t i = 0; i < left.size(); ++i)
        if (left[i].code != right[i].code || left[i].jt != right[i].jt ||
            left[i].jf != right[i].jf || left[i].k != right[i].k)
            return false;
    return true;
}

constexpr uint16_t kToken[kTokenAnswers] = {4095, 17, 1, 2222};

// Every shape's program, with any token, is known as that shape's, and as
// another shape's only where that shape's program is the same one.
TEST(GatewellFilterProgram, EachShapesProgramIsKnownWithAnyTokenAndOnlyAsItsOwn) {
    for (int bits = 0; bits < 16; ++bits) {
        std::vector<sock_filter> const laid = GuardFilter(ShapeNumber(bits), kToken);
        for (int other = 0; other < 16; ++other) {
            bool const same = Same(GuardFilter(ShapeNumber(other), kToken), laid);
            EXPECT_EQ(same, IsGuardFilter(laid, ShapeNumber(other))) << bits << " as " << other;
        }
    }
}

// Any instruction changed (each of its four fields), one more or one fewer,
// or a token's answer that is no errno a token may be (0, which answers a
// call as made; an allow; a trap), and the program is not the guard's.
TEST(GatewellFilterProgram, AProgramThatDiffersAnywhereIsNotTheGuards) {
    FilterShape const shape = FilterShapeOf(1 | 8, false);
    std::vector<sock_filter> const laid = GuardFilter(shape, kToken);
    ASSERT_TRUE(IsGuardFilter(laid, shape));
    for (size_t i = 0; i < laid.size(); ++i)
        for (int field = 0; field < 4; ++field) {
            std::vector<sock_filter> changed = laid;
            sock_filter& at = changed[i];
            switch (field) {
                case 0:
                    at.code ^= 0x1;
                    break;
                case 1:
                    at.jt += 1;
                    break;
                case 2:
                    at.jf += 1;
                    break;
                default:
                    // Within a token's answers too: an answer of 4096
                    // carries a bit the kernel cuts.
                    at.k = (at.k & SECCOMP_RET_DATA) == kMostAnswer ? at.k + 1 : at.k ^ 0x1000;
            }
            EXPECT_FALSE(IsGuardFilter(changed, shape))
                << "instruction " << i << " field " << field;
        }
    std::vector<sock_filter> longer = laid;
    longer.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    EXPECT_FALSE(IsGuardFilter(longer, shape));
    std::vector<sock_filter> shorter(laid.begin(), laid.end() - 1);
    EXPECT_FALSE(IsGuardFilter(shorter, shape));
    // The token's statements are those that differ between two tokens.
    uint16_t const other[kTokenAnswers] = {5, 6, 7, 8};
    std::vector<sock_filter> const second = GuardFilter(shape, other);
    int answers = 0;
    for (size_t i = 0; i < laid.size(); ++i) {
        if (Same({laid[i]}, {second[i]}))
            continue;
        answers += 1;
        for (uint32_t const answer :
             {SECCOMP_RET_ERRNO, SECCOMP_RET_ALLOW, SECCOMP_RET_TRAP | 1, SECCOMP_RET_USER_NOTIF}) {
            std::vector<sock_filter> feigned = laid;
            feigned[i].k = answer;
            EXPECT_FALSE(IsGuardFilter(feigned, shape)) << i << " answering " << answer;
        }
    }
    // Each token answer in each architecture's block.
    EXPECT_EQ(static_cast<int>(2 * kTokenAnswers), answers);
}

// A preload type's shape: bits 1, 2 and 8, but only bit 1 under bit 4.
TEST(GatewellFilterProgram, APreloadTypesShape) {
    struct Case {
        int type;
        bool noExec, installTree, writablePaths;
    } const cases[] = {
        {0, false, false, false},    {1, true, false, false}, {2, false, true, false},
        {8, false, false, true},     {11, true, true, true},  {4 | 2 | 8, false, false, false},
        {4 | 1, true, false, false},
    };
    for (Case const& c : cases) {
        FilterShape const shape = FilterShapeOf(c.type, true);
        EXPECT_EQ(c.noExec, shape.noExec) << c.type;
        EXPECT_EQ(c.installTree, shape.installTree) << c.type;
        EXPECT_EQ(c.writablePaths, shape.writablePaths) << c.type;
        EXPECT_TRUE(shape.refusePtrace);
    }
}

}  // namespace
}  // namespace gatewell
