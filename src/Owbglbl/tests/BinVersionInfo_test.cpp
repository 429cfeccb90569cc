/*
 * Tests the comparison of four-part versions, in which 0xFFFF in a part matches whatever the other
 * side holds. One table drives the masked functions in both argument orders, and the unmasked ones
 * wherever the mask selects all four parts. The remaining tests pin the named constants, the
 * inclusive range check and the narrowing of stored parts to 16 bits.
 */
#include "Owbglbl/BinVersionInfo.h"

#include <gtest/gtest.h>

namespace {
constexpr std::uint16_t X = 0xFFFF;

// Bits 0 to 3 of mask select major, minor, patch and build, so 15 compares everything and 14 skips
// the major part. The last four fields are the expected results of the four functions; compare is
// -1, 0 or 1 and agrees with the other three.
struct CompareCase {
    const char* what;
    BINVERSIONINFO a;
    BINVERSIONINFO b;
    std::uint16_t mask;
    int less, greater, equal, compare;
};

const CompareCase kCases[] = {
    {"older minor is less", {{5, 90, 12, 3}}, {{6, 0, X, X}}, 15, 1, 0, 0, -1},
    {"every patch of 6.00 equals 6.00", {{6, 0, 0, 1}}, {{6, 0, X, X}}, 15, 0, 0, 1, 0},
    {"anything equals any", {{9, 80, 1, 2}}, {{X, X, X, X}}, 15, 0, 0, 1, 0},
    {"zero is no wildcard", {{1, 0, 0, 0}}, {{0, 0, 0, 0}}, 15, 0, 1, 0, 1},
    {"zero equals uninitialised", {{0, 0, 0, 0}}, {{0, 0, 0, 0}}, 15, 0, 0, 1, 0},
    {"patch 10 below 7_12", {{7, 10, 10, 5}}, {{7, 10, 20, X}}, 15, 1, 0, 0, -1},
    {"patch 25 above 7_12", {{7, 10, 25, 0}}, {{7, 10, 20, X}}, 15, 0, 1, 0, 1},
    {"build 0 is compared", {{3, 10, 87, 1}}, {{3, 10, 87, 0}}, 15, 0, 1, 0, 1},
    {"parts compare unsigned", {{40000, 0, 0, 0}}, {{100, 0, 0, 0}}, 15, 0, 1, 0, 1},
    {"wildcard in the left version", {{7, X, 1, 1}}, {{7, 20, 0, 0}}, 15, 0, 1, 0, 1},
    {"7.00 equals 7.00 GA", {{7, 0, X, X}}, {{7, 0, 414, X}}, 15, 0, 0, 1, 0},
    {"mask 0 makes all equal", {{1, 2, 3, 4}}, {{4, 3, 2, 1}}, 0, 0, 0, 1, 0},
    {"mask skips major", {{9, 1, 0, 0}}, {{1, 2, 0, 0}}, 14, 1, 0, 0, -1},
    {"mask of build only", {{1, 0, 0, 9}}, {{2, 0, 0, 3}}, 8, 0, 1, 0, 1},
    {"mask of major and minor ignores patch", {{7, 10, 10, 0}}, {{7, 10, 60, 0}}, 3, 0, 0, 1, 0},
    {"masked part still obeys wildcard", {{7, X, 0, 0}}, {{7, 5, 0, 0}}, 2, 0, 0, 1, 0},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CompareCase; failures then show the row's name instead of raw bytes.
void PrintTo(const CompareCase& c, std::ostream* os) {
    *os << c.what;
}

class BinVersionInfoCompare : public ::testing::TestWithParam<CompareCase> {};

TEST_P(BinVersionInfoCompare, MaskedAndPlainFormsAgree) {
    const CompareCase& c = GetParam();
    EXPECT_EQ(c.less, BinVersionIsLessMasked(&c.a, &c.b, c.mask));
    EXPECT_EQ(c.greater, BinVersionIsGreaterMasked(&c.a, &c.b, c.mask));
    EXPECT_EQ(c.equal, BinVersionIsEqualMasked(&c.a, &c.b, c.mask));
    EXPECT_EQ(c.compare, BinVersionCompareMasked(&c.a, &c.b, c.mask));
    // The reversed pair gives the mirrored answers.
    EXPECT_EQ(c.greater, BinVersionIsLessMasked(&c.b, &c.a, c.mask));
    EXPECT_EQ(-c.compare, BinVersionCompareMasked(&c.b, &c.a, c.mask));
    // The plain functions take no mask and must behave as if it were 15, so the other rows say
    // nothing about them.
    if (c.mask == 15) {
        EXPECT_EQ(c.less, BinVersionIsLess(&c.a, &c.b));
        EXPECT_EQ(c.greater, BinVersionIsGreater(&c.a, &c.b));
        EXPECT_EQ(c.equal, BinVersionIsEqual(&c.a, &c.b));
        EXPECT_EQ(c.compare, BinVersionCompare(&c.a, &c.b));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BinVersionInfoCompare, ::testing::ValuesIn(kCases));

// The names do not always spell the parts: VERSION_4_1 is 1.41 and VERSION_7_12 is 7.10.20.
// Constants ending in X match any build, while VERSION_2_00SR5 names the exact build 727.
TEST(BinVersionInfoConstants, PartsAsNamed) {
    struct Row {
        const BINVERSIONINFO* v;
        std::uint16_t p[4];
    } rows[] = {
        {&VERSION_ANY, {X, X, X, X}},        {&VERSION_4_1, {1, 41, X, X}},
        {&VERSION_2_00SR5, {2, 0, 0, 727}},  {&VERSION_3_10SR1, {3, 10, 87, 0}},
        {&VERSION_3_20SR1, {3, 20, 120, 0}}, {&VERSION_7_00_GA, {7, 0, 414, X}},
        {&VERSION_7_10, {7, 10, 10, X}},     {&VERSION_7_12, {7, 10, 20, X}},
        {&VERSION_7_13, {7, 10, 30, X}},     {&VERSION_7_16, {7, 10, 60, X}},
        {&VERSION_7_21, {7, 20, 10, X}},     {&VERSION_9_01, {9, 0, 1, X}},
        {&VERSION_9_80, {9, 80, 0, X}},      {&VERSION_UNINITIALIZED, {0, 0, 0, 0}},
    };
    for (const Row& r : rows)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(r.p[i], r.v->parts[i]) << "part " << i;
}

TEST(BinVersionInfoRange, BoundsAreInclusive) {
    BINVERSIONINFO v = {{7, 10, 10, X}};
    EXPECT_EQ(1, BinVersionIsInRange(&v, &VERSION_7_00, &VERSION_8_50));
    EXPECT_EQ(1, BinVersionIsInRange(&VERSION_8_50, &VERSION_7_00, &VERSION_8_50));
    BINVERSIONINFO above = {{8, 60, 0, 0}};
    EXPECT_EQ(0, BinVersionIsInRange(&above, &VERSION_7_00, &VERSION_8_50));
    // The minor 99 does not help: major 6 is already below 7.
    BINVERSIONINFO below = {{6, 99, 0, 0}};
    EXPECT_EQ(0, BinVersionIsInRange(&below, &VERSION_7_00, &VERSION_8_50));
    // Under mask 1 (major only) 8.60 equals the upper bound 8.50.
    EXPECT_EQ(1, BinVersionIsInRangeMasked(&above, &VERSION_7_00, &VERSION_8_50, 1));
}

TEST(BinVersionInfoSetAndClear, StoresLow16Bits) {
    BINVERSIONINFO v;
    // 65536 loses its only set bit and becomes 0, while -1 becomes 0xFFFF, which is the wildcard
    // value.
    EXPECT_EQ(&v, BinVersionInfoSet(&v, 65536, -1, 7, 0x12345));
    EXPECT_EQ(0, v.parts[0]);
    EXPECT_EQ(0xFFFF, v.parts[1]);
    EXPECT_EQ(7, v.parts[2]);
    EXPECT_EQ(0x2345, v.parts[3]);
    BinVersionInfoClear(&v);
    EXPECT_EQ(1, BinVersionIsEqual(&v, &VERSION_UNINITIALIZED));
    // The equality check above cannot stand alone: had part 1 kept its 0xFFFF, the wildcard would
    // still have compared equal to 0.
    EXPECT_EQ(0, v.parts[1]);
}
}  // namespace
