#pragma once
// The characteristics of a server session (SQZGSessionCharacters: option
// bits and the periods of its metadata caches and answer cache, in seconds)
// and of one session instance (SQZGSessionInstanceCharacters: option bits and
// the longest wait of one Vault call). Details structures that also serve as
// service input: each owns a request parameter text holder, answers
// GetMaxCacheEntries with 1, dumps, and CheckValid accepts every value.
// Clear restores the documented defaults, not zero. One thread at a time.

#include <cstdint>

#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"

struct SQZGSessionCharacters : SQZGStruct<SQZGSessionCharacters, SQZGDetailsInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGSessionCharacters)
    static constexpr char kDumpName[] = "SessionCharacters";

    // Bits of SessionOptions.
    static constexpr std::uint64_t UseMetaDataCache = 0x8;
    static constexpr std::uint64_t SessionDontUseFilesMetaDataCache = 0x10;
    static constexpr std::uint64_t SessionUseSocketPooling = 0x20;
    static constexpr std::uint64_t SessionCallerManaged = 0x40;
    static constexpr std::uint64_t SessionCollectWhenIdle = 0x80;
    static constexpr std::uint64_t SessionFlatFilesMetaDataCache = 0x100;
    static constexpr std::uint64_t SessionKeepAlive = 0x200;
    static constexpr std::uint64_t SessionTcpNoDelayForFiles = 0x400;
    static constexpr std::uint64_t SessionAbandonStalledRequests = 0x800;
    static constexpr std::uint64_t SessionSwitchVaultAddress = 0x2000;
    static constexpr std::uint64_t SessionPeriodicPasswordChange = 0x4000;
    static constexpr std::uint64_t SessionDRPasswordSyncProtection = 0x8000;

    static constexpr auto Fields() {
        using S = SQZGSessionCharacters;
        char const* const type = "unsigned long";
        return SQZGRows(
            SQZGField("SessionOptions", &S::SessionOptions, type),
            SQZGField("MDCSafesEntriesExpirationPeriod", &S::MDCSafesEntriesExpirationPeriod, type),
            SQZGField("MDCSafesUserPersonalEntriesExpirationPeriod",
                      &S::MDCSafesUserPersonalEntriesExpirationPeriod, type),
            SQZGField("MetaDataCacheTime", &S::MetaDataCacheTime, type),
            SQZGField("DataCacheTime", &S::DataCacheTime, type),
            SQZGField("VQSVCCacheTime", &S::VQSVCCacheTime, type));
    }
    std::uint64_t SessionOptions = UseMetaDataCache | SessionUseSocketPooling | SessionKeepAlive;
    std::uint64_t MDCSafesEntriesExpirationPeriod = 30;
    std::uint64_t MDCSafesUserPersonalEntriesExpirationPeriod = 30;
    std::uint64_t MetaDataCacheTime = 30;
    std::uint64_t DataCacheTime = 0;  // carried; read by nothing
    std::uint64_t VQSVCCacheTime = 30;
};

struct SQZGSessionInstanceCharacters
    : SQZGStruct<SQZGSessionInstanceCharacters, SQZGDetailsInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGSessionInstanceCharacters)
    static constexpr char kDumpName[] = "SessionInstanceCharacters";

    // Bits of SessionInstanceOptions.
    static constexpr std::uint64_t InstanceUseSocketPooling = 0x1;
    static constexpr std::uint64_t InstanceRecoveryRelogon = 0x4;
    static constexpr std::uint64_t InstanceRecoveryAutoUnlock = 0x8;
    static constexpr std::uint64_t InstanceRecoverySafeOpen = 0x10;
    static constexpr std::uint64_t InstanceAutoSafeOpen = 0x20;
    static constexpr std::uint64_t InstanceRecoveryAgentRelogon = 0x40;
    static constexpr std::uint64_t InstanceFinalizeItemsOneByOne = 0x80;
    static constexpr std::uint64_t InstanceNoCommErrorRerun = 0x100;
    static constexpr std::uint64_t InstanceTimeoutNotRecoverable = 0x200;
    static constexpr std::uint64_t InstanceRouteToMasterVault = 0x400;

    static constexpr auto Fields() {
        using S = SQZGSessionInstanceCharacters;
        return SQZGRows(
            SQZGField("SessionInstanceOptions", &S::SessionInstanceOptions, "unsigned long"),
            SQZGField("MaxServiceDuration", &S::MaxServiceDuration, "long"));
    }
    std::uint64_t SessionInstanceOptions = InstanceUseSocketPooling | InstanceRecoveryRelogon |
                                           InstanceRecoveryAutoUnlock | InstanceRecoverySafeOpen |
                                           InstanceRecoveryAgentRelogon;
    // Milliseconds one Vault call may wait for its answer; 0 or less: no limit.
    std::int64_t MaxServiceDuration = -1;
};

// Made once, in the area's source: every unit that uses a structure would
// otherwise make the pattern's members again for it.
extern template class SQZGStruct<SQZGSessionCharacters, SQZGDetailsInputKind>;
extern template class SQZGStruct<SQZGSessionInstanceCharacters, SQZGDetailsInputKind>;
