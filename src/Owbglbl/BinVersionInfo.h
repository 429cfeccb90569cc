// Vault protocol version numbers: the four-part version BINVERSIONINFO, its
// wildcard rule, the named version constants and the comparisons that every
// versioned record, keyword set and serialiser uses as its feature test.
//
// A part holding 0xFFFF is a wildcard: every comparison skips a part in which
// either version holds it (0 is an ordinary value). The masked forms also skip
// every part whose bit in the mask is 0 (bit 0 major ... bit 3 build); the
// plain forms are the masked forms with the mask 15.
//
// Because skipped parts count as equal the comparisons are no total order:
// {7, 0, any, any} equals {7, 0, 414, any}, and neither is less than the other.
//
// Pure functions over values; the constants are never written. Any thread may
// use them at any time without a lock. Nothing allocates or fails.
#pragma once

#include <cstdint>

struct BINVERSIONINFO {
    std::uint16_t parts[4];  // major, minor, patch, build
};

// Index of each part in BINVERSIONINFO::parts.
enum : int {
    BINVERSION_MAJOR = 0,
    BINVERSION_MINOR = 1,
    BINVERSION_PATCH = 2,
    BINVERSION_BUILD = 3
};

// The wildcard value of a part.
inline constexpr std::uint16_t BINVERSION_ANY_PART = 0xFFFF;
// The mask that selects all four parts.
inline constexpr std::uint16_t BINVERSION_ALL_PARTS = 15;

// Named versions. The names do not always spell the parts (VERSION_4_1 is
// 1.41; VERSION_7_10 to VERSION_7_16 differ only in the patch).
extern const BINVERSIONINFO VERSION_ANY;
extern const BINVERSIONINFO VERSION_4_1;
extern const BINVERSIONINFO VERSION_1_50;
extern const BINVERSIONINFO VERSION_1_60;
extern const BINVERSIONINFO VERSION_2_00;
extern const BINVERSIONINFO VERSION_2_00SR5;
extern const BINVERSIONINFO VERSION_2_50;
extern const BINVERSIONINFO VERSION_3_00;
extern const BINVERSIONINFO VERSION_3_10;
extern const BINVERSIONINFO VERSION_3_10SR1;
extern const BINVERSIONINFO VERSION_3_20SR1;
extern const BINVERSIONINFO VERSION_3_50;
extern const BINVERSIONINFO VERSION_3_51;
extern const BINVERSIONINFO VERSION_4_00;
extern const BINVERSIONINFO VERSION_4_10;
extern const BINVERSIONINFO VERSION_4_50;
extern const BINVERSIONINFO VERSION_4_60;
extern const BINVERSIONINFO VERSION_5_00;
extern const BINVERSIONINFO VERSION_5_50;
extern const BINVERSIONINFO VERSION_5_90;
extern const BINVERSIONINFO VERSION_6_00;
extern const BINVERSIONINFO VERSION_7_00;
extern const BINVERSIONINFO VERSION_7_00_GA;
extern const BINVERSIONINFO VERSION_7_10;
extern const BINVERSIONINFO VERSION_7_12;
extern const BINVERSIONINFO VERSION_7_13;
extern const BINVERSIONINFO VERSION_7_16;
extern const BINVERSIONINFO VERSION_7_20;
extern const BINVERSIONINFO VERSION_7_21;
extern const BINVERSIONINFO VERSION_8_50;
extern const BINVERSIONINFO VERSION_8_60;
extern const BINVERSIONINFO VERSION_9_01;
extern const BINVERSIONINFO VERSION_9_10;
extern const BINVERSIONINFO VERSION_9_30;
extern const BINVERSIONINFO VERSION_9_60;
extern const BINVERSIONINFO VERSION_9_70;
extern const BINVERSIONINFO VERSION_9_80;
// All parts 0: a version that has not been set.
extern const BINVERSIONINFO VERSION_UNINITIALIZED;

// Sets the four parts (each stored as its low 16 bits, so -1 becomes the
// wildcard and 65536 becomes 0); returns pVersion.
BINVERSIONINFO* BinVersionInfoSet(BINVERSIONINFO* pVersion, int major, int minor, int patch,
                                  int build);
// Sets all four parts to 0 (the value of VERSION_UNINITIALIZED).
void BinVersionInfoClear(BINVERSIONINFO* pVersion);

// 1 when a is higher / lower / equal (no compared part differs), else 0.
int BinVersionIsGreater(const BINVERSIONINFO* a, const BINVERSIONINFO* b);
int BinVersionIsLess(const BINVERSIONINFO* a, const BINVERSIONINFO* b);
int BinVersionIsEqual(const BINVERSIONINFO* a, const BINVERSIONINFO* b);
// 1 when v equals low or high, or lies strictly between them.
int BinVersionIsInRange(const BINVERSIONINFO* v, const BINVERSIONINFO* low,
                        const BINVERSIONINFO* high);
// 1 when a is higher, -1 when a is lower, 0 otherwise.
int BinVersionCompare(const BINVERSIONINFO* a, const BINVERSIONINFO* b);

int BinVersionIsGreaterMasked(const BINVERSIONINFO* a, const BINVERSIONINFO* b, std::uint16_t mask);
int BinVersionIsLessMasked(const BINVERSIONINFO* a, const BINVERSIONINFO* b, std::uint16_t mask);
int BinVersionIsEqualMasked(const BINVERSIONINFO* a, const BINVERSIONINFO* b, std::uint16_t mask);
int BinVersionIsInRangeMasked(const BINVERSIONINFO* v, const BINVERSIONINFO* low,
                              const BINVERSIONINFO* high, std::uint16_t mask);
int BinVersionCompareMasked(const BINVERSIONINFO* a, const BINVERSIONINFO* b, std::uint16_t mask);
