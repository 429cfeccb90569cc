#pragma once
// The inputs of the Vault services that add an event to a Safe
// ("SafeEventAddServ"), list the events of Safes ("SafesEventsListServ"),
// rename a Safe ("RenameSafeServ"), clear a Safe's history
// ("DelSafeHistory"), wait for an update of the user's Safes
// ("WaitForSafeUpdate") and change the user's own options for a Safe
// ("UpdUserSafeOptsServ").
//
// Vault-service inputs: each owns a request parameter text holder (a copy
// owns none; a default-constructed one that is assigned keeps its own),
// embeds the bundle information (copied first, never compared or cleared),
// answers GetMaxCacheEntries with 1 and has no dump. Narrow texts compare
// ignoring case, but the event list's text filters compare exactly when they
// ask for case-sensitive matching (so that an answer cached for one spelling
// never serves another). The Unicode pair compares through its value and
// Clear empties both members. CheckValid returns 0 or the negative code of
// the first failed Safe-name check (QZSVL013E to QZSVL016E) with its message
// on the calling thread's error stack. The service objects' fill tables take
// the texts of the calls' input records as pointers into the structure,
// valid while it lives unchanged. One thread at a time.

#include <cstdint>

#include "MultiPlatClient/VQSVCControl.h"
#include "MultiPlatClient/VQSVCSafeAdmin.h"
#include "MultiPlatClient/VQSVCSafes.h"
#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"

struct SQZGSafeEventAddParms : SQZGStruct<SQZGSafeEventAddParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGSafeEventAddParms)
    static constexpr auto Fields() {
        using S = SQZGSafeEventAddParms;
        return SQZGRows(SQZGField("SafeName", &S::SafeName, "SafeName"),
                        SQZGField("iSourceId", &S::iSourceId, "int"),
                        SQZGField("iEventTypeId", &S::iEventTypeId, "int"),
                        SQZGField("EventData", &S::EventData, "I18NString"),
                        SQZGField("iEventVersion", &S::iEventVersion, "int"),
                        SQZGField("iEventOptions", &S::iEventOptions, "int"));
    }
    // The Safe name, mandatory.
    int CheckValid() const;

    Stringic SafeName;               // 1
    std::int32_t iSourceId = 0;      // 236 SourceID
    std::int32_t iEventTypeId = 0;   // 237 EventTypeID, a number
    CQZGI18NString EventData;        // 238, UTF-8 from 6.00
    std::int32_t iEventVersion = 0;  // 300
    std::int32_t iEventOptions = 0;  // 302
};

struct SQZGSafeEventsListParms : SQZGStruct<SQZGSafeEventsListParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGSafeEventsListParms)
    static constexpr auto Fields() {
        using S = SQZGSafeEventsListParms;
        return SQZGRows(SQZGField("SafesPattern", &S::SafesPattern, "String"),
                        SQZGField("SourceId", &S::SourceId, "String"),
                        SQZGField("nFromTime", &S::nFromTime, "long"),
                        SQZGField("EventDataSubstring", &S::EventDataSubstring, "String"),
                        SQZGField("iLastRequiredEvents", &S::iLastRequiredEvents, "int"),
                        SQZGField("EventTypeId", &S::EventTypeId, "String"),
                        SQZGField("nToTime", &S::nToTime, "long"),
                        SQZGField("bCaseSensitive", &S::bCaseSensitive, "bool"),
                        SQZGField("FilterByClientId", &S::FilterByClientId, "String"),
                        SQZGField("iEventMinVersion", &S::iEventMinVersion, "int"),
                        SQZGField("EventDataRegExp", &S::EventDataRegExp, "String"),
                        SQZGField("nNewerThanEventId", &S::nNewerThanEventId, "long"),
                        SQZGField("iEventOptions", &S::iEventOptions, "int"),
                        SQZGField("iEventsQueryOptions", &S::iEventsQueryOptions, "int"));
    }
    // Every field in table order, the texts ignoring case; with
    // bCaseSensitive the six texts also byte for byte.
    bool Equals(SQZGBase const* other) const override;
    bool operator==(SQZGSafeEventsListParms const& other) const override;

    Stringic SafesPattern;                 // 239
    Stringic SourceId;                     // 236, a text here
    std::int64_t nFromTime = 0;            // 240
    Stringic EventDataSubstring;           // 241
    std::int32_t iLastRequiredEvents = 0;  // 243
    Stringic EventTypeId;                  // 244 EventTypeId, a text
    std::int64_t nToTime = 0;              // 294
    bool bCaseSensitive = false;           // 245, Y/N
    Stringic FilterByClientId;             // 298
    std::int32_t iEventMinVersion = 0;     // 301
    Stringic EventDataRegExp;              // 304
    std::int64_t nNewerThanEventId = 0;    // 305
    std::int32_t iEventOptions = 0;        // 302
    std::int32_t iEventsQueryOptions = 0;  // 303
};

// "RenameSafeServ": the new name first, the current name second; neither
// is mandatory.
struct SQZGSafeRenameParms : SQZGStruct<SQZGSafeRenameParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGSafeRenameParms)
    static constexpr auto Fields() {
        using S = SQZGSafeRenameParms;
        return SQZGRows(SQZGField("NewSafeName", &S::NewSafeName, "SafeName"),
                        SQZGField("SafeName", &S::SafeName, "SafeName"));
    }
    int CheckValid() const;

    Stringic NewSafeName;  // 366
    Stringic SafeName;     // 1
};

// "DelSafeHistory": the Safe name, not mandatory.
struct SQZGSafeClearHistoryParms : SQZGStruct<SQZGSafeClearHistoryParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGSafeClearHistoryParms)
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("SafeName", &SQZGSafeClearHistoryParms::SafeName, "SafeName"));
    }
    int CheckValid() const;
    Stringic SafeName;  // 1
};

// "WaitForSafeUpdate": no keyword; the process type goes to the transport
// with the request.
struct SQZGWaitForSafeUpdateParms : SQZGStruct<SQZGWaitForSafeUpdateParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGWaitForSafeUpdateParms)
    static constexpr auto Fields() {
        return SQZGRows(
            SQZGField("ProcessType", &SQZGWaitForSafeUpdateParms::ProcessType, "short"));
    }
    std::int16_t ProcessType = 0;
};

// "UpdUserSafeOptsServ": the Safe name (not mandatory), UTF-8 from 7.00.
struct SQZGSafeUpdateUserOptsParms : SQZGStruct<SQZGSafeUpdateUserOptsParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGSafeUpdateUserOptsParms)
    static constexpr auto Fields() {
        using S = SQZGSafeUpdateUserOptsParms;
        return SQZGRows(SQZG_PAIR_ROW(S, SafeName, "SafeNameI18N"),
                        SQZGField("bReadOnlyDefault", &S::bReadOnlyDefault, "bool"),
                        SQZGField("FlagsMask", &S::FlagsMask, "unsigned short"));
    }
    int CheckValid() const;

    SQZG_PAIR(Stringic, SafeName)   // 1
    bool bReadOnlyDefault = false;  // 141, Y/N
    std::uint16_t FlagsMask = 0;    // 16, unsigned
};

extern template class SQZGStruct<SQZGSafeEventAddParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGSafeEventsListParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGSafeRenameParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGSafeClearHistoryParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGWaitForSafeUpdateParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGSafeUpdateUserOptsParms, SQZGVaultInputKind>;
