// The permission conversion against the values worked out by hand from its
// two tables.
#include "Owbglbl/QZVACEngineBase.h"

#include <gtest/gtest.h>

namespace {

TEST(Permissions, UpgradeAndDowngradeByVersion) {
    struct Case {
        BINVERSIONINFO const* version;
        std::uint64_t in;
        std::uint64_t upgraded;
    } const upgrades[] = {
        {&VERSION_4_60, 0x1, 0x380401}, {&VERSION_4_60, 0x4, 0x2C6F404}, {&VERSION_4_60, 0x0, 0x0},
        {&VERSION_5_00, 0x1, 0x1},      {&VERSION_5_90, 0x0, 0x0},
    };
    for (Case const& c : upgrades) {
        std::uint64_t out = 77;
        EXPECT_EQ(QZVACEngineBase::UpgradePermissions(*c.version, c.in, &out), 0);
        EXPECT_EQ(out, c.upgraded) << std::hex << c.in;
    }
    EXPECT_EQ(QZVACEngineBase::UpgradePermissions(VERSION_4_60, 0x1, nullptr), 0);

    struct Down {
        BINVERSIONINFO const* version;
        std::uint64_t in;
        std::uint64_t downgraded;
    } const downgrades[] = {
        {&VERSION_4_60, 0x800, 0x2},
        {&VERSION_4_60, 0x400000, 0x0},
        {&VERSION_4_60, 0x400, 0x1},
        {&VERSION_4_60, 0x0, 0x0},
        // A peer that knows every bit keeps the mask.
        {&VERSION_5_90, 0x2C6F404, 0x2C6F404},
    };
    for (Down const& c : downgrades) {
        std::uint64_t out = 77;
        EXPECT_EQ(QZVACEngineBase::DowngradePermissions(*c.version, c.in, &out, false), 0);
        EXPECT_EQ(out, c.downgraded) << std::hex << c.in;
    }
}

TEST(Permissions, NewerBitsSplitAndFileNameLog) {
    EXPECT_EQ(QZVACEngineBase::GetNewerOlacPermissions(VERSION_4_60, false), 0x3FFFC00u);
    EXPECT_EQ(QZVACEngineBase::GetNewerOlacPermissions(VERSION_4_60, true), 0x3FFF800u);
    EXPECT_EQ(QZVACEngineBase::GetNewerOlacPermissions(VERSION_5_90, false), 0u);
    std::uint64_t bits[65] = {};
    QZVACEngineBase::SplitPermissionBits(0x89E, bits);
    EXPECT_EQ(bits[0], 6u);
    std::uint64_t const expected[] = {0x2, 0x4, 0x8, 0x10, 0x80, 0x800};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(bits[i + 1], expected[i]);
    EXPECT_EQ(QZVACEngineBase::GetFileNameLogAuths(), 2206u);
    EXPECT_EQ(QZVACEngineBase::IsFileNameLogAuth(0x1), 0);
    EXPECT_EQ(QZVACEngineBase::IsFileNameLogAuth(0x800), 1);
    QZVACEngineBase::InitAuthsWhichShouldWriteFileNameToLog();
    EXPECT_EQ(QZVACEngineBase::g_AuthsWhichShouldWriteFileNameToLog, 0x3D7FC9Eu);
}

}  // namespace
