#pragma once
// Short names for the answer-record layout tables of this folder: the scalar
// kinds of the versioned record model and the version slots.
#include "Owbglbl/VQTypeVer.h"

#include <cstdint>

namespace vq_layout {

inline constexpr const VQ_TYPEVER& CHAR = VQ_TYPEVER0_CHAR;
inline constexpr const VQ_TYPEVER& BINARY = VQ_TYPEVER0_BINARY;
inline constexpr const VQ_TYPEVER& LONG = VQ_TYPEVER0_LONG;
inline constexpr const VQ_TYPEVER& SHORT = VQ_TYPEVER0_SHORT;
inline constexpr const VQ_TYPEVER& USHORT = VQ_TYPEVER0_USHORT;
inline constexpr const VQ_TYPEVER& TIME_T = VQ_TYPEVER0_TIME_T;
inline constexpr const VQ_TYPEVER& BOOL = VQ_TYPEVER0_BOOL;
inline constexpr const VQ_TYPEVER& INT = VQ_TYPEVER0_INT;
inline constexpr const VQ_TYPEVER& INT64 = VQ_TYPEVER0_INT64;
inline constexpr const VQ_TYPEVER& LONGBE = VQ_TYPEVER0_LONGBE;
inline constexpr const VQ_TYPEVER& SHORTBE = VQ_TYPEVER0_SHORTBE;
inline constexpr const VQ_TYPEVER& VARCHAR = VQ_TYPEVER12_VARCHAR;
inline constexpr const VQ_TYPEVER& ULONG = VQ_TYPEVER0_ULONG;
inline constexpr const VQ_TYPEVER& SZSTRING = VQ_TYPEVER0_SZSTRING;
inline constexpr const VQ_TYPEVER& XPATIME = VQ_TYPEVER0_XPATIME;
inline constexpr const VQ_TYPEVER& BINVERSIONINFO_KIND = VQ_TYPEVER0_BINVERSIONINFO;

// Shared kinds beyond the scalar ones (4 wire bytes, 8 host bytes):
// an access mask of the old permission bits on the wire (upgraded on
// reading, downgraded on writing; the FILTERED form downgrades with the
// filter), and a Safe size in 4 bytes (a size above 2147483647 is written as
// 2147483647, reading zero-extends).
extern const VQ_TYPEVER OLD_ACCESS_LEVEL;
extern const VQ_TYPEVER OLD_ACCESS_LEVEL_FILTERED;
extern const VQ_TYPEVER SAFE_SIZE_32;

// The version slots (VQ_GetVersionSlots), by version.
enum : std::uint64_t {
    k1_41 = 0,
    k1_50 = 1,
    k1_60 = 2,
    k2_00 = 3,
    k2_50 = 4,
    k3_00 = 5,
    k3_10 = 6,
    k3_10_87 = 7,
    k3_50 = 8,
    k3_51 = 9,
    k4_00 = 10,
    k4_50 = 11,
    k4_60 = 12,
    k5_00 = 13,
    k5_50 = 14,
    k5_90 = 15,
};

}  // namespace vq_layout
