#include "OSObjects/CQZGOSOTerminalBase.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

TEST(CQZGOSOTerminalBaseTest, SetFlagOnSetsTheFlagOnlyWhenNoneOfItsBitsIsSet) {
    struct Case {
        unsigned word, flag, expected;
    } const cases[] = {
        {0x0, 0x4, 0x4},  // one bit: turned on
        {0x4, 0x4, 0x4},  // already on
        {0x1, 0x3, 0x1},  // one of two bits set: left as it is
        {0x8, 0x3, 0xB},  // none of two set: both on
        {0x5, 0x0, 0x5},  // the flag 0
    };
    for (Case const& c : cases) {
        unsigned word = c.word;
        CQZGOSOTerminalBase::SetFlagOn(word, c.flag);
        EXPECT_EQ(word, c.expected) << c.word << " " << c.flag;
    }
}

TEST(CQZGOSOTerminalBaseTest, KeepFlagOnOnlyIfOnCopiesTheValueInsideTheMask) {
    struct Case {
        unsigned word, value, mask, expected;
    } const cases[] = {
        {0xF0F0, 0x1234, 0x0, 0xF0F0},
        {0xF0F0, 0x1234, 0xFFFFFFFFu, 0x1234},
        {0xFF00, 0x000F, 0x0F0F, 0xF00F},
        {0x0000, 0xFFFF, 0x0101, 0x0101},
    };
    for (Case const& c : cases) {
        unsigned word = c.word;
        CQZGOSOTerminalBase::KeepFlagOnOnlyIfOn(word, c.value, c.mask);
        EXPECT_EQ(word, c.expected) << c.word << " " << c.value << " " << c.mask;
    }
}

TEST(CQZGOSOTerminalBaseTest, DestructionClosesTheHeldDescriptorOnly) {
    int const fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        CQZGOSOTerminalBase terminal;
        terminal.SetFD(fd);
        EXPECT_EQ(terminal.GetFD(), fd);
    }
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    { CQZGOSOTerminalBase never; }  // holds -1: closes nothing
}

}  // namespace
