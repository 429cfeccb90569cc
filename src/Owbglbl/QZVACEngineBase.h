#pragma once
// The permission conversion between protocol versions: Vaults older than
// 5.00 describe a user's rights on a Safe with a few permission bits, newer
// ones with a larger set of finer bits. The answer layouts that carry such a
// mask in an old form convert it on the way in (UpgradePermissions) and on
// the way out (DowngradePermissions), always for VERSION_4_60 and never with
// the filter (no caller passes it).
//
// The tables are constant after static initialisation (their versions come
// from the named versions of BinVersionInfo.h); every conversion is
// reentrant. InitAuthsWhichShouldWriteFileNameToLog writes the shared mask
// without a lock: it runs at start-up, before other threads read the mask.

#include "Owbglbl/BinVersionInfo.h"
#include "Owbglbl/VQHostForm.h"

#include <cstdint>

struct PermissionUpgradeRow {
    std::uint64_t ullOldBits;  // the row applies when any of them is set
    BINVERSIONINFO Version;    // the version that brought the new bits
    std::int32_t iNumber;      // carried along; not read by the conversions
    std::int32_t bFilter;      // the row takes part in a filtered upgrade
    std::uint64_t ullNewBits;
};
VQ_HOST_FORM_ASSERT(sizeof(PermissionUpgradeRow) == 32);

struct PermissionOlacRow {
    std::uint64_t ullBit;
    std::uint16_t usFlag;  // not read by the conversions
    BINVERSIONINFO Version;
    unsigned char Reserved[6];
};
VQ_HOST_FORM_ASSERT(sizeof(PermissionOlacRow) == 24);

class QZVACEngineBase {
public:
    QZVACEngineBase() = default;
    virtual ~QZVACEngineBase() = default;

    // 18 rows and a terminating row of old bits 0.
    static const PermissionUpgradeRow g_PermissionsUpgradeVec[19];
    // 26 rows, one per bit of the new set, and a terminating row of bit 0.
    static const PermissionOlacRow g_PermissionsOlacVec[27];
    static std::uint64_t g_AuthsWhichShouldWriteFileNameToLog;

    // The new mask of `oldMask` for a peer of `version`: the old bits stay and
    // every row matching them adds its new bits when the peer is older than
    // the row. 0; `newMask` may be null.
    static int UpgradePermissions(BINVERSIONINFO version, std::uint64_t oldMask,
                                  std::uint64_t* newMask);
    // The old mask of `newMask` for a peer of `version`: the bits the peer
    // does not know go, and every row matching the new mask adds its old
    // bits (0x1 for 0x400, nothing for 0x400000) for an older peer, its new
    // bits for a newer one. 0; `oldMask` may be null.
    static int DowngradePermissions(BINVERSIONINFO version, std::uint64_t newMask,
                                    std::uint64_t* oldMask, bool filter);
    // The bits of the new set a peer of `version` does not know (with the
    // filter, 0x400 is kept back for VERSION_4_60).
    static std::uint64_t GetNewerOlacPermissions(BINVERSIONINFO version, bool filter);
    // out[0] = the number of set bits, out[1...] the bits, lowest first (65
    // values of room).
    static void SplitPermissionBits(std::uint64_t mask, std::uint64_t* out);
    static std::uint64_t GetFileNameLogAuths();
    static int IsFileNameLogAuth(std::uint64_t mask);
    static void InitAuthsWhichShouldWriteFileNameToLog();

private:
    static int UpgradePermissions(BINVERSIONINFO version, std::uint64_t oldMask,
                                  std::uint64_t* newMask, bool filter);
};
