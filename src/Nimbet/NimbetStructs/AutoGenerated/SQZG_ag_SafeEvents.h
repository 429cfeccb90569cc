#pragma once
// The events of a Safe's event log: one event (record 58, the answer of
// "SafeEventAddServ" and one record per event of "SafesEventsListServ"), a
// list of them, and the issuing client's version as a structure
// (SQZGBinVersionInfo, which the service objects fill from the event's
// IssuerClientVersion after reading).
//
// Results: they dump and own no request parameter text holder. The two user
// names are narrow/Unicode pairs: copied and cleared in both members and
// compared through their value, ignoring case; while the class's I18N switch
// is false the reader narrows them into the narrow member, cut on a character
// boundary to 129 bytes. EventData stays Unicode whatever the switch. A
// version compares part by part, exactly (0xFFFF is no wildcard here).
// Readers take a record's host form at [cursor, end) and raise the answer
// records' protocol exception for a short or malformed one, changing nothing;
// the list's reader of several records that fails drops only what that call
// added (the events held before stay). The list owns its elements and compares
// them by value. No class sorts (a sorted dump of two or more events throws
// kSQZGNoSortField). One thread at a time.

#include <cstdint>

#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"
#include "vqserv/VaultProtocol/QZVOutputSafeRecords.h"

// One four-part version; its dump has an empty Fields block.
struct SQZGBinVersionInfo : SQZGStruct<SQZGBinVersionInfo, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGBinVersionInfo)
    static constexpr char kDumpName[] = "BinVersionInfo";
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("Version", &SQZGBinVersionInfo::Version, "", kSQZGNotDumped));
    }
    BINVERSIONINFO Version{};
};

struct SQZGSafeEvent : SQZGStruct<SQZGSafeEvent, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGSafeEvent)
    SQZG_I18N_EXPOSED(SafeEvent)
    static constexpr char kDumpName[] = "SafeEvent";
    using OutputRecord = SafeEventOutputNG;
    static constexpr auto Fields() {
        using S = SQZGSafeEvent;
        constexpr unsigned V = kSQZGVolatile;
        return SQZGRows(
            SQZGField("i64EventInstanceId", &S::i64EventInstanceId, "int64", V),
            SQZGField("iSourceId", &S::iSourceId, "int", V),
            SQZGField("iEventTypeId", &S::iEventTypeId, "int", V),
            SQZGField("iEventVersion", &S::iEventVersion, "int"),
            SQZGField("EventCreationDate", &S::EventCreationDate, "XVQTIME", V),
            SQZGField("EventExpirationDate", &S::EventExpirationDate, "XVQTIME", V),
            SQZG_PAIR_ROW(S, IssuerUserName, "I18NString"),
            SQZGField("i64IssuerUserObjectId", &S::i64IssuerUserObjectId, "int64", V),
            SQZG_PAIR_ROW(S, IssuerBehalfAgentName, "I18NString"),
            SQZGField("i64IssuerBehalfAgentUserObjectId", &S::i64IssuerBehalfAgentUserObjectId,
                      "int64", V),
            SQZGField("IssuerClientId", &S::IssuerClientId, "icString", V),
            SQZGField("IssuerClientVersion", &S::IssuerClientVersion, "", kSQZGNotDumped),
            SQZGField("IssuerIP", &S::IssuerIP, "icString", V),
            SQZGField("iOptions", &S::iOptions, "int"),
            SQZGField("i64SafeObjectId", &S::i64SafeObjectId, "int64", V),
            SQZGField("SafeName", &S::SafeName, "SafeName"),
            SQZGField("EventData", &S::EventData, "I18NString"),
            SQZGField("IssuerClientVersionInfo", &S::IssuerClientVersionInfo, ""));
    }
    static constexpr auto Reads() {
        using S = SQZGSafeEvent;
        return SQZGRows(
            SQZGRead("i64EventInstanceId", &S::i64EventInstanceId),
            SQZGRead("iSourceId", &S::iSourceId), SQZGRead("iEventTypeId", &S::iEventTypeId),
            SQZGRead("iEventVersion", &S::iEventVersion),
            SQZGRead("EventCreationDate", &S::EventCreationDate),
            SQZGRead("EventExpirationDate", &S::EventExpirationDate),
            SQZG_READ_PAIR(S, IssuerUserName, "i18nIssuerUserName", 129),
            SQZGRead("i64IssuerUserObjectId", &S::i64IssuerUserObjectId),
            SQZG_READ_PAIR(S, IssuerBehalfAgentName, "i18nIssuerBehalfAgentName", 129),
            SQZGRead("i64IssuerBehalfAgentUserObjectId", &S::i64IssuerBehalfAgentUserObjectId),
            SQZGRead("szIssuerClientId", &S::IssuerClientId),
            SQZGRead("IssuerClientVersion", &S::IssuerClientVersion),
            SQZGRead("szIssuerIP", &S::IssuerIP), SQZGRead("iOptions", &S::iOptions),
            SQZGRead("i64SafeObjectId", &S::i64SafeObjectId), SQZGRead("szSafeName", &S::SafeName),
            SQZGRead("szEventData", &S::EventData));
    }
    // One record 58 into `target`; IssuerClientVersionInfo stays as it is.
    static int SafeEventOutput2SQZGSafeEvent(SQZGSafeEvent& target, BINVERSIONINFO const* peer,
                                             char const*& cursor, char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }

    std::int64_t i64EventInstanceId = 0;
    std::int32_t iSourceId = 0;
    std::int32_t iEventTypeId = 0;
    std::int32_t iEventVersion = 0;
    std::int64_t EventCreationDate = 0;
    std::int64_t EventExpirationDate = 0;
    SQZG_PAIR(Stringic, IssuerUserName)
    std::int64_t i64IssuerUserObjectId = 0;
    SQZG_PAIR(Stringic, IssuerBehalfAgentName)
    std::int64_t i64IssuerBehalfAgentUserObjectId = 0;
    Stringic IssuerClientId;
    BINVERSIONINFO IssuerClientVersion{};
    Stringic IssuerIP;
    std::int32_t iOptions = 0;
    std::int64_t i64SafeObjectId = 0;
    Stringic SafeName;
    CQZGI18NString EventData;
    SQZGBinVersionInfo IssuerClientVersionInfo;
};

struct SQZGSafeEventsList : SQZGStruct<SQZGSafeEventsList, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGSafeEventsList)
    SQZG_I18N_EXPOSED(SafeEventsList)
    static constexpr char kDumpName[] = "SafeEventsList";
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("Events", &SQZGSafeEventsList::Events, ""));
    }
    // `count` records 58 in a row, appended to Events; a record that fails
    // drops the events this call added (never the earlier ones), leaves the
    // cursor and passes the exception on.
    int AddFromOutputRecords(BINVERSIONINFO const* peer, char const*& cursor, char const* end,
                             std::uint32_t count) {
        Events.AddFromOutputRecords(peer, cursor, end, count);
        return 0;
    }
    SQZGList<SQZGSafeEvent> Events;
};

extern template class SQZGStruct<SQZGBinVersionInfo, SQZGResultKind>;
extern template class SQZGStruct<SQZGSafeEvent, SQZGResultKind>;
extern template class SQZGStruct<SQZGSafeEventsList, SQZGResultKind>;
