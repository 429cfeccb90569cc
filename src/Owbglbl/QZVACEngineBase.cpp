#include "Owbglbl/QZVACEngineBase.h"

namespace {

constexpr std::uint64_t kFileNameLogAuths = 2206;  // 0x89E

PermissionUpgradeRow Upgrade(std::uint64_t oldBits, std::int32_t number, std::int32_t filter,
                             std::uint64_t newBits) {
    return PermissionUpgradeRow{oldBits, VERSION_5_00, number, filter, newBits};
}

PermissionOlacRow Olac(std::uint64_t bit, std::uint16_t flag, BINVERSIONINFO const& version) {
    return PermissionOlacRow{bit, flag, version, {}};
}

}  // namespace

// The versions are those of the named constants (constant-initialised, so
// ready before this dynamic initialisation).
const PermissionUpgradeRow QZVACEngineBase::g_PermissionsUpgradeVec[19] = {
    Upgrade(0x2, 120, 1, 0x800),          Upgrade(0x4, 120, 1, 0x7000),
    Upgrade(0x4, 191, 1, 0x4000),         Upgrade(0x14, 25, 1, 0x8000),
    Upgrade(0x18, 26, 1, 0x10000),        Upgrade(0x14, 76, 0, 0x8000),
    Upgrade(0x14, 77, 0, 0x60000),        Upgrade(0x4, 67, 1, 0x44000),
    Upgrade(0x8, 67, 1, 0x20000),         Upgrade(0x4, 70, 1, 0x2004000),
    Upgrade(0xF, 255, 0, 0x400),          Upgrade(0x1, 255, 0, 0x80000),
    Upgrade(0x1, 255, 0, 0x100000),       Upgrade(0x81, 240, 0, 0x100000),
    Upgrade(0x1, 221, 0, 0x200000),       Upgrade(0xFE, 220, 0, 0x400000),
    Upgrade(0x4, 255, 1, 0x800000),       Upgrade(0x10, 255, 0, 0x1000000),
    PermissionUpgradeRow{0, {}, 0, 0, 0},
};

const PermissionOlacRow QZVACEngineBase::g_PermissionsOlacVec[27] = {
    Olac(0x1, 0, VERSION_1_50),       Olac(0x2, 1, VERSION_1_50),
    Olac(0x4, 1, VERSION_1_50),       Olac(0x8, 1, VERSION_1_50),
    Olac(0x10, 0, VERSION_1_50),      Olac(0x20, 0, VERSION_1_50),
    Olac(0x40, 0, VERSION_1_50),      Olac(0x80, 0, VERSION_1_50),
    Olac(0x100, 0, VERSION_1_50),     Olac(0x200, 0, VERSION_1_50),
    Olac(0x400, 1, VERSION_5_00),     Olac(0x800, 1, VERSION_5_00),
    Olac(0x1000, 1, VERSION_5_00),    Olac(0x2000, 1, VERSION_5_00),
    Olac(0x4000, 1, VERSION_5_00),    Olac(0x8000, 1, VERSION_5_00),
    Olac(0x10000, 1, VERSION_5_00),   Olac(0x20000, 1, VERSION_5_00),
    Olac(0x40000, 1, VERSION_5_00),   Olac(0x80000, 0, VERSION_5_00),
    Olac(0x100000, 0, VERSION_5_00),  Olac(0x200000, 0, VERSION_5_00),
    Olac(0x400000, 0, VERSION_5_00),  Olac(0x800000, 1, VERSION_5_00),
    Olac(0x1000000, 0, VERSION_5_00), Olac(0x2000000, 1, VERSION_5_00),
    PermissionOlacRow{0, 0, {}, {}},
};

std::uint64_t QZVACEngineBase::g_AuthsWhichShouldWriteFileNameToLog = 0;

int QZVACEngineBase::UpgradePermissions(BINVERSIONINFO version, std::uint64_t oldMask,
                                        std::uint64_t* newMask) {
    return UpgradePermissions(version, oldMask, newMask, false);
}

int QZVACEngineBase::UpgradePermissions(BINVERSIONINFO version, std::uint64_t oldMask,
                                        std::uint64_t* newMask, bool filter) {
    std::uint64_t result = oldMask;
    if (oldMask != 0) {
        for (PermissionUpgradeRow const* row = g_PermissionsUpgradeVec; row->ullOldBits != 0;
             ++row) {
            if ((oldMask & row->ullOldBits) != 0 && (!filter || (row->bFilter & 0xFF) != 0) &&
                BinVersionIsLess(&version, &row->Version) != 0)
                result |= row->ullNewBits;
        }
    }
    if (newMask != nullptr)
        *newMask = result;
    return 0;
}

std::uint64_t QZVACEngineBase::GetNewerOlacPermissions(BINVERSIONINFO version, bool filter) {
    std::uint64_t newer = 0;
    for (PermissionOlacRow const* row = g_PermissionsOlacVec; row->ullBit != 0; ++row)
        if (BinVersionIsGreater(&row->Version, &version) != 0)
            newer |= row->ullBit;
    if (filter && BinVersionIsEqual(&version, &VERSION_4_60) != 0)
        newer &= ~std::uint64_t{0x400};
    return newer;
}

int QZVACEngineBase::DowngradePermissions(BINVERSIONINFO version, std::uint64_t newMask,
                                          std::uint64_t* oldMask, bool filter) {
    std::uint64_t const unknown = GetNewerOlacPermissions(version, filter);
    std::uint64_t result = 0;
    if (newMask != 0) {
        result = newMask & ~unknown;
        for (PermissionUpgradeRow const* row = g_PermissionsUpgradeVec; row->ullOldBits != 0;
             ++row) {
            if ((row->ullNewBits & newMask) == 0)
                continue;
            if (BinVersionIsLess(&version, &row->Version) != 0) {
                if (row->ullNewBits == 0x400)
                    result |= 0x1;
                else if (row->ullNewBits != 0x400000)
                    result |= row->ullOldBits;
            } else {
                result |= row->ullNewBits;
            }
        }
    }
    if (oldMask != nullptr)
        *oldMask = result;
    return 0;
}

void QZVACEngineBase::SplitPermissionBits(std::uint64_t mask, std::uint64_t* out) {
    std::uint64_t count = 0;
    for (int bit = 0; bit < 64; ++bit) {
        std::uint64_t const value = std::uint64_t{1} << bit;
        if ((mask & value) != 0)
            out[++count] = value;
    }
    out[0] = count;
}

std::uint64_t QZVACEngineBase::GetFileNameLogAuths() {
    return kFileNameLogAuths;
}

int QZVACEngineBase::IsFileNameLogAuth(std::uint64_t mask) {
    return (mask & kFileNameLogAuths) != 0 ? 1 : 0;
}

void QZVACEngineBase::InitAuthsWhichShouldWriteFileNameToLog() {
    std::uint64_t mask = kFileNameLogAuths;
    for (PermissionUpgradeRow const* row = g_PermissionsUpgradeVec; row->ullOldBits != 0; ++row)
        if ((row->ullOldBits & kFileNameLogAuths) != 0)
            mask |= row->ullNewBits;
    g_AuthsWhichShouldWriteFileNameToLog = mask;
}
