#pragma once
// The Vault's locations (record 34: the answer of the location add, update,
// rename and list services) and a user's stations (record 19: the answer of
// "StationsList"; a station is also what a station add or update sends),
// with their lists, and two small results: the text a business-logic service
// call answers (record 259) and whether a Safe defines a file category.
//
// SQZGStation also serves as service input (holder, bundle information, one
// cache entry) and dumps; the others are results. A narrow/Unicode pair
// counts with whichever member holds its text: copied and cleared in both
// members and compared through its value, ignoring case; while the class's
// I18N switch is false a reader narrows the text into the narrow member, cut
// on a character boundary to the record field's width. Readers take a
// record's host form at [cursor, end) and raise the answer records' protocol
// exception for a short or malformed one, changing nothing. Lists own their
// elements and compare them by value. No class sorts (a sorted dump of two or
// more elements throws kSQZGNoSortField). One thread at a time.

#include <cstdint>

#include "MultiPlatClient/VQSVCLocations.h"
#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"
#include "vqserv/VaultProtocol/QZVOutputSafeRecords.h"
#include "vqserv/VaultProtocol/QZVOutputStationRecords.h"

struct SQZGLocation : SQZGStruct<SQZGLocation, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGLocation)
    SQZG_I18N_EXPOSED(Location)
    static constexpr char kDumpName[] = "Location";
    using OutputRecord = LocationsOutputNG;
    static constexpr auto Fields() {
        using S = SQZGLocation;
        return SQZGRows(SQZG_PAIR_ROW(S, LocationName, "VQEntityNameI18N"),
                        SQZGField("nQuota", &S::nQuota, "long"),
                        SQZGField("nUsedQuota", &S::nUsedQuota, "long"),
                        SQZGField("i64LocationId", &S::i64LocationId, "int64", kSQZGVolatile),
                        SQZGField("iOptions", &S::iOptions, "unsigned int"));
    }
    static constexpr auto Reads() {
        using S = SQZGLocation;
        return SQZGRows(SQZG_READ_PAIR(S, LocationName, "i18nLocation", 129),
                        SQZGRead("nQuota", &S::nQuota), SQZGRead("nUsedQuota", &S::nUsedQuota),
                        SQZGRead("i64LocationId", &S::i64LocationId),
                        SQZGRead("iOptions", &S::iOptions));
    }
    // One record 34 into `target`.
    static int LocationsOutput2SQZGLocation(SQZGLocation& target, BINVERSIONINFO const* peer,
                                            char const*& cursor, char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }

    SQZG_PAIR(Stringic, LocationName)
    std::int64_t nQuota = 0;
    std::int64_t nUsedQuota = 0;
    std::int64_t i64LocationId = 0;
    std::uint32_t iOptions = 0;
};

struct SQZGLocationsList : SQZGStruct<SQZGLocationsList, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGLocationsList)
    static constexpr char kDumpName[] = "LocationsList";
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("Locations", &SQZGLocationsList::Locations, ""));
    }
    SQZGList<SQZGLocation> Locations;
};

// One station of a user: an area description and its settings. The area
// description is a narrow text the Vault holds in 129 bytes with its NUL.
struct SQZGStation : SQZGStruct<SQZGStation, SQZGDetailsVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGStation)
    static constexpr char kDumpName[] = "Station";
    using OutputRecord = StationsListOutputNG;
    // The longest area description the Vault holds.
    static constexpr unsigned kAreaDescLimit = 128;
    static constexpr auto Fields() {
        using S = SQZGStation;
        return SQZGRows(
            SQZGField("AreaDesc", &S::AreaDesc, "VQEntityName"),
            SQZGField("MaxViolCount", &S::MaxViolCount, "int"),
            SQZGField("ViolCount", &S::ViolCount, "int"), SQZGField("Active", &S::Active, "short"),
            SQZGField("FromHour", &S::FromHour, "char"), SQZGField("ToHour", &S::ToHour, "char"),
            SQZGField("Expdt", &S::Expdt, "int", kSQZGVolatile),
            SQZGField("ContAuth", &S::ContAuth, "short"));
    }
    static constexpr auto Reads() {
        using S = SQZGStation;
        return SQZGRows(SQZGRead("AreaDesc", &S::AreaDesc),
                        SQZGRead("MaxViolCount", &S::MaxViolCount),
                        SQZGRead("ViolCount", &S::ViolCount), SQZGRead("Active", &S::Active),
                        SQZGRead("FromHour", &S::FromHour), SQZGRead("ToHour", &S::ToHour),
                        SQZGRead("Expdt", &S::Expdt), SQZGRead("ContAuth", &S::ContAuth));
    }
    // One record 19 into `target`.
    static int StationsListOutput2SQZGStation(SQZGStation& target, BINVERSIONINFO const* peer,
                                              char const*& cursor, char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }

    // 0, or QZSVL020E for an area description longer than the Vault holds
    // (never cut: a cut description would name another station).
    int CheckValid() const;
    // The station record of the add and update calls: the area description
    // with its NUL, the numbers widened with their sign. An area description
    // CheckValid refuses leaves the record untouched and gives its result.
    int ToInfo(VqsvcStationDetails& record) const;

    Stringic AreaDesc;
    std::int32_t MaxViolCount = 0;
    std::int32_t ViolCount = 0;
    std::int16_t Active = 0;
    std::int8_t FromHour = 0;
    std::int8_t ToHour = 0;
    std::int32_t Expdt = 0;
    std::int16_t ContAuth = 0;
};

struct SQZGStationsListDetails : SQZGStruct<SQZGStationsListDetails, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGStationsListDetails)
    static constexpr char kDumpName[] = "StationsListDetails";
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("Stations", &SQZGStationsListDetails::Stations, ""));
    }
    SQZGList<SQZGStation> Stations;
};

// The text a business-logic service call answers; empty from a Vault before
// 7.10.10.
struct SQZGRunBLServiceResult : SQZGStruct<SQZGRunBLServiceResult, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGRunBLServiceResult)
    static constexpr char kDumpName[] = "RunBLServiceResult";
    using OutputRecord = RunBLServiceOutput;
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("Result", &SQZGRunBLServiceResult::Result, "I18NString"));
    }
    static constexpr auto Reads() {
        return SQZGRows(SQZGRead("Result", &SQZGRunBLServiceResult::Result));
    }
    // One record 259 into `target`.
    static int RunBLServiceOutput2SQZGRunBLServiceResult(SQZGRunBLServiceResult& target,
                                                         BINVERSIONINFO const* peer,
                                                         char const*& cursor, char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }
    CQZGI18NString Result;
};

// Whether a Safe defines a file category of a given name (set by the session
// transactions manager; a missing category is an answer, false).
struct SQZGSafeFileCategoryExistsResult
    : SQZGStruct<SQZGSafeFileCategoryExistsResult, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGSafeFileCategoryExistsResult)
    static constexpr char kDumpName[] = "SafeFileCategoryExistsResult";
    static constexpr auto Fields() {
        return SQZGRows(
            SQZGField("bExistsInSafe", &SQZGSafeFileCategoryExistsResult::bExistsInSafe, "bool"));
    }
    bool bExistsInSafe = false;
};

extern template class SQZGStruct<SQZGLocation, SQZGResultKind>;
extern template class SQZGStruct<SQZGLocationsList, SQZGResultKind>;
extern template class SQZGStruct<SQZGStation, SQZGDetailsVaultInputKind>;
extern template class SQZGStruct<SQZGStationsListDetails, SQZGResultKind>;
extern template class SQZGStruct<SQZGRunBLServiceResult, SQZGResultKind>;
extern template class SQZGStruct<SQZGSafeFileCategoryExistsResult, SQZGResultKind>;
