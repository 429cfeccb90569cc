/*
 * Ranks, matches and range-checks four-part versions whose parts may be wildcards. One predicate,
 * Compared, decides for every comparison whether a part counts. Order turns that into a sign for
 * the greater and less tests, while equality runs its own loop over the same predicate and agrees
 * with an Order of 0. Range and three-way results are built from those tests.
 */
#include "Owbglbl/BinVersionInfo.h"

namespace {
constexpr std::uint16_t X = BINVERSION_ANY_PART;

// Both sides must hold a concrete value for a part to count. The index must be 0 to 3, so mask
// bits above 3 have no effect.
bool Compared(const BINVERSIONINFO* a, const BINVERSIONINFO* b, int i, std::uint16_t mask) {
    return (mask & (1u << i)) != 0 && a->parts[i] != X && b->parts[i] != X;
}

// Walks the parts from major to build; the first compared part that differs
// decides. Returns 1 when a is higher, -1 when lower, 0 when all compared
// parts are equal (or none was compared).
int Order(const BINVERSIONINFO* a, const BINVERSIONINFO* b, std::uint16_t mask) {
    // {7, 10, 20, any} against {7, 10, 30, any}: major and minor tie, 20 is below 30, so the
    // result is -1 and the build is never looked at.
    for (int i = 0; i < 4; ++i) {
        if (!Compared(a, b, i, mask))
            continue;
        if (a->parts[i] > b->parts[i])
            return 1;
        if (a->parts[i] < b->parts[i])
            return -1;
    }
    return 0;
}
}  // namespace

const BINVERSIONINFO VERSION_ANY = {{X, X, X, X}};
const BINVERSIONINFO VERSION_4_1 = {{1, 41, X, X}};
const BINVERSIONINFO VERSION_1_50 = {{1, 50, X, X}};
const BINVERSIONINFO VERSION_1_60 = {{1, 60, X, X}};
const BINVERSIONINFO VERSION_2_00 = {{2, 0, X, X}};
const BINVERSIONINFO VERSION_2_00SR5 = {{2, 0, 0, 727}};
const BINVERSIONINFO VERSION_2_50 = {{2, 50, X, X}};
const BINVERSIONINFO VERSION_3_00 = {{3, 0, X, X}};
const BINVERSIONINFO VERSION_3_10 = {{3, 10, X, X}};
const BINVERSIONINFO VERSION_3_10SR1 = {{3, 10, 87, 0}};
const BINVERSIONINFO VERSION_3_20SR1 = {{3, 20, 120, 0}};
const BINVERSIONINFO VERSION_3_50 = {{3, 50, X, X}};
const BINVERSIONINFO VERSION_3_51 = {{3, 51, X, X}};
const BINVERSIONINFO VERSION_4_00 = {{4, 0, X, X}};
const BINVERSIONINFO VERSION_4_10 = {{4, 10, X, X}};
const BINVERSIONINFO VERSION_4_50 = {{4, 50, X, X}};
const BINVERSIONINFO VERSION_4_60 = {{4, 60, X, X}};
const BINVERSIONINFO VERSION_5_00 = {{5, 0, X, X}};
const BINVERSIONINFO VERSION_5_50 = {{5, 50, X, X}};
const BINVERSIONINFO VERSION_5_90 = {{5, 90, X, X}};
const BINVERSIONINFO VERSION_6_00 = {{6, 0, X, X}};
const BINVERSIONINFO VERSION_7_00 = {{7, 0, X, X}};
const BINVERSIONINFO VERSION_7_00_GA = {{7, 0, 414, X}};
const BINVERSIONINFO VERSION_7_10 = {{7, 10, 10, X}};
const BINVERSIONINFO VERSION_7_12 = {{7, 10, 20, X}};
const BINVERSIONINFO VERSION_7_13 = {{7, 10, 30, X}};
const BINVERSIONINFO VERSION_7_16 = {{7, 10, 60, X}};
// The patch is a concrete 0 here: 7.20.10 is higher than this constant, whereas 6.0.10 equals
// VERSION_6_00.
const BINVERSIONINFO VERSION_7_20 = {{7, 20, 0, X}};
const BINVERSIONINFO VERSION_7_21 = {{7, 20, 10, X}};
const BINVERSIONINFO VERSION_8_50 = {{8, 50, 0, X}};
const BINVERSIONINFO VERSION_8_60 = {{8, 60, 0, X}};
const BINVERSIONINFO VERSION_9_01 = {{9, 0, 1, X}};
const BINVERSIONINFO VERSION_9_10 = {{9, 10, 0, X}};
const BINVERSIONINFO VERSION_9_30 = {{9, 30, 0, X}};
const BINVERSIONINFO VERSION_9_60 = {{9, 60, 0, X}};
const BINVERSIONINFO VERSION_9_70 = {{9, 70, 0, X}};
const BINVERSIONINFO VERSION_9_80 = {{9, 80, 0, X}};
// Zeros are concrete, so this ranks below every other constant here except VERSION_ANY, which it
// equals.
const BINVERSIONINFO VERSION_UNINITIALIZED = {{0, 0, 0, 0}};

// pVersion must not be null. 65535 is stored as the wildcard, so a concrete part has to stay
// within 0 to 65534.
BINVERSIONINFO* BinVersionInfoSet(BINVERSIONINFO* pVersion, int major, int minor, int patch,
                                  int build) {
    pVersion->parts[BINVERSION_MAJOR] = static_cast<std::uint16_t>(major);
    pVersion->parts[BINVERSION_MINOR] = static_cast<std::uint16_t>(minor);
    pVersion->parts[BINVERSION_PATCH] = static_cast<std::uint16_t>(patch);
    pVersion->parts[BINVERSION_BUILD] = static_cast<std::uint16_t>(build);
    return pVersion;
}

void BinVersionInfoClear(BINVERSIONINFO* pVersion) {
    BinVersionInfoSet(pVersion, 0, 0, 0, 0);
}

int BinVersionIsGreaterMasked(const BINVERSIONINFO* a, const BINVERSIONINFO* b,
                              std::uint16_t mask) {
    return Order(a, b, mask) > 0 ? 1 : 0;
}

int BinVersionIsLessMasked(const BINVERSIONINFO* a, const BINVERSIONINFO* b, std::uint16_t mask) {
    return Order(a, b, mask) < 0 ? 1 : 0;
}

// Equality is not transitive: 7.0.5 and 7.0.414 both equal {7, 0, any, any} but not each other. A
// mask of 0 makes any two versions equal.
int BinVersionIsEqualMasked(const BINVERSIONINFO* a, const BINVERSIONINFO* b, std::uint16_t mask) {
    for (int i = 0; i < 4; ++i) {
        if (Compared(a, b, i, mask) && a->parts[i] != b->parts[i])
            return 0;
    }
    return 1;
}

int BinVersionIsInRangeMasked(const BINVERSIONINFO* v, const BINVERSIONINFO* low,
                              const BINVERSIONINFO* high, std::uint16_t mask) {
    // Equality has to be tested as well as order: 7.10.25 is not less than a high bound of {7, 10,
    // any, any}, yet it belongs to the range because it equals that bound.
    if (BinVersionIsEqualMasked(v, low, mask) || BinVersionIsEqualMasked(v, high, mask))
        return 1;
    return (BinVersionIsGreaterMasked(v, low, mask) && BinVersionIsLessMasked(v, high, mask)) ? 1
                                                                                              : 0;
}

int BinVersionCompareMasked(const BINVERSIONINFO* a, const BINVERSIONINFO* b, std::uint16_t mask) {
    if (BinVersionIsGreaterMasked(a, b, mask))
        return 1;
    // Swapping the arguments gives the less test, since Compared treats both sides alike.
    if (BinVersionIsGreaterMasked(b, a, mask))
        return -1;
    return 0;
}

int BinVersionIsGreater(const BINVERSIONINFO* a, const BINVERSIONINFO* b) {
    return BinVersionIsGreaterMasked(a, b, BINVERSION_ALL_PARTS);
}

int BinVersionIsLess(const BINVERSIONINFO* a, const BINVERSIONINFO* b) {
    return BinVersionIsLessMasked(a, b, BINVERSION_ALL_PARTS);
}

int BinVersionIsEqual(const BINVERSIONINFO* a, const BINVERSIONINFO* b) {
    return BinVersionIsEqualMasked(a, b, BINVERSION_ALL_PARTS);
}

int BinVersionIsInRange(const BINVERSIONINFO* v, const BINVERSIONINFO* low,
                        const BINVERSIONINFO* high) {
    return BinVersionIsInRangeMasked(v, low, high, BINVERSION_ALL_PARTS);
}

int BinVersionCompare(const BINVERSIONINFO* a, const BINVERSIONINFO* b) {
    return BinVersionCompareMasked(a, b, BINVERSION_ALL_PARTS);
}
