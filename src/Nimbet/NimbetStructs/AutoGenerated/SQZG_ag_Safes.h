#pragma once
// The Safe structures: a Safe's details (record 16: read before every
// password read, kept by the metadata cache, the properties of a Safe add or
// update), a Safe as a list reports it or as it is opened (record 1), the
// two together, a Safe's owner (record 2) and the lists of owners and Safes
// (the metadata cache of Safes is filled from "SafesList").
//
// SQZGSafeDetails and SQZGSafe also serve as service input (holder, bundle
// information, one cache entry) and dump; the others are results. A
// narrow/Unicode pair counts with whichever member holds its text: it is
// copied and cleared in both members and compared through its value,
// ignoring case. While the class's I18N switch is false a reader narrows a
// text into the narrow member, cut on a character boundary to the record
// field's width. Readers take a record's host form at [cursor, end) and
// raise the answer records' protocol exception for a short or malformed one,
// changing nothing. Lists own their elements and compare them by value. No
// class sorts (a sorted dump of two or more elements throws
// kSQZGNoSortField). One thread at a time.

#include <cstdint>

#include "MultiPlatClient/VQSVCSafes.h"
#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"
#include "vqserv/VaultProtocol/QZVOutputSafeRecords.h"

struct SQZGSafeDetails : SQZGStruct<SQZGSafeDetails, SQZGDetailsVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGSafeDetails)
    SQZG_I18N_EXPOSED(SafeDetails)
    static constexpr char kDumpName[] = "SafeDetails";
    using OutputRecord = SafeDetailsOutputNG;
    // One record 16 into `target`.
    static int SafeDetailsOutput2SQZGSafeDetails(SQZGSafeDetails& target,
                                                 BINVERSIONINFO const* peer, char const*& cursor,
                                                 char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }

    // Bits of Options the session layer reads.
    static constexpr std::uint64_t kVirusFree = 0x0002;
    static constexpr std::uint64_t kForceFileCategories = 0x0010;
    // Bit of Flags: opening the Safe needs a confirmation.
    static constexpr std::int16_t kOpenNeedsConfirmation = 0x0002;

    static constexpr auto Fields() {
        using S = SQZGSafeDetails;
        constexpr unsigned V = kSQZGVolatile;
        return SQZGRows(
            SQZG_PAIR_ROW(S, SafeDesc, "I18NString"), SQZGField("SafeDelay", &S::SafeDelay, "long"),
            SQZGField("SafeLogRetPd", &S::SafeLogRetPd, "long"),
            SQZGField("SafeKeyType", &S::SafeKeyType, "long"),
            SQZG_PAIR_ROW(S, SafeKeyFile, "VQFileNameI18N"), SQZGField("Flags", &S::Flags, "short"),
            SQZGField("MaxSafeSize", &S::MaxSafeSize, "long"),
            SQZGField("FromHour", &S::FromHour, "char"), SQZGField("ToHour", &S::ToHour, "char"),
            SQZGField("DailyVersions", &S::DailyVersions, "char"),
            SQZGField("MonthlyVersions", &S::MonthlyVersions, "char"),
            SQZGField("YearlyVersions", &S::YearlyVersions, "char"),
            SQZGField("WSSecurityLevel", &S::WSSecurityLevel, "short"),
            SQZGField("ReAuthenticateDuringOpen", &S::ReAuthenticateDuringOpen, "short"),
            SQZGField("Options", &S::Options, "unsigned long"),
            SQZGField("DefaultDisplayAccessFlagsMask", &S::DefaultDisplayAccessFlagsMask,
                      "unsigned short"),
            SQZG_PAIR_ROW(S, QuotaOwner, "UserNameI18N"),
            SQZGField("SafeObjectsRetPd", &S::SafeObjectsRetPd, "long"),
            SQZGField("i64CurrSafeSize", &S::i64CurrSafeSize, "int64", V),
            SQZG_PAIR_ROW(S, SafePath, "VQFileNameI18N"),
            SQZGField("ConfirmSupervisorsCount", &S::ConfirmSupervisorsCount, "unsigned long"),
            SQZG_PAIR_ROW(S, Location, "VQEntityNameI18N"),
            SQZGField("lRequestRetentionPeriod", &S::lRequestRetentionPeriod, "long"),
            SQZGField("MaxFileSize", &S::MaxFileSize, "int64"),
            SQZG_PAIR_ROW(S, AllowedFileTypes, "I18NString"),
            SQZGField("CreatedBy", &S::CreatedBy, "UserNameI18N"),
            SQZGField("CreationDate", &S::CreationDate, "time_t", V),
            SQZGField("ConfirmedVersionsRetentionCount", &S::ConfirmedVersionsRetentionCount,
                      "int"),
            SQZGField("VQSVCsNum", &S::VQSVCsNum, "long"),
            SQZGField("SafeName", &S::SafeName, "SafeName"),
            SQZGField("bFileWasAccessed", &S::bFileWasAccessed, "bool"));
    }
    static constexpr auto Reads() {
        using S = SQZGSafeDetails;
        return SQZGRows(
            SQZG_READ_PAIR(S, SafeDesc, "SafeDesc", 101), SQZGRead("SafeDelay", &S::SafeDelay),
            SQZGRead("SafeLogRetPd", &S::SafeLogRetPd), SQZGRead("SafeKeyType", &S::SafeKeyType),
            SQZG_READ_PAIR(S, SafeKeyFile, "SafeKeyFile", 171), SQZGRead("Flags", &S::Flags),
            SQZGRead("MaxSafeSize", &S::MaxSafeSize), SQZGRead("FromHour", &S::FromHour),
            SQZGRead("ToHour", &S::ToHour), SQZGRead("DailyVersions", &S::DailyVersions),
            SQZGRead("MonthlyVersions", &S::MonthlyVersions),
            SQZGRead("YearlyVersions", &S::YearlyVersions),
            SQZGRead("WSSecurityLevel", &S::WSSecurityLevel),
            SQZGRead("ReAuthenticateDuringOpen", &S::ReAuthenticateDuringOpen),
            SQZGRead("Options", &S::Options),
            SQZGRead("DefaultDisplayAccessFlagsMask", &S::DefaultDisplayAccessFlagsMask),
            SQZG_READ_PAIR(S, QuotaOwner, "i18nQuotaOwner", 129),
            SQZGRead("SafeObjectsRetPd", &S::SafeObjectsRetPd),
            SQZGRead("CurrSafeSize", &S::i64CurrSafeSize),
            SQZG_READ_PAIR(S, SafePath, "i18nSafePath", 261),
            SQZGRead("ConfirmSupervisorsCount", &S::ConfirmSupervisorsCount),
            SQZG_READ_PAIR(S, Location, "i18nLocation", 129),
            SQZGRead("lRequestRetentionPeriod", &S::lRequestRetentionPeriod),
            SQZGRead("i64MaxFileSize", &S::MaxFileSize),
            SQZG_READ_PAIR(S, AllowedFileTypes, "i18nAllowedFileTypes", 256),
            SQZGRead("i18nCreatedBy", &S::CreatedBy), SQZGRead("CreationDate", &S::CreationDate),
            SQZGRead("iConfirmedVersionsRetentionCount", &S::ConfirmedVersionsRetentionCount));
    }

    // The quota owner (optional, a strict user name without wildcards), then
    // SafeName (optional, no wildcards).
    int CheckValid() const;
    // The properties record of a Safe add or update: every field of the
    // record in its own width, texts as pointers to their accessor values
    // (CreatedBy to its Unicode member), valid while this structure lives
    // unchanged. Changes nothing.
    void ToInfo(VqsvcSafeDetailsInfo& record) const;

    SQZG_PAIR(Stringic, SafeDesc)
    std::int64_t SafeDelay = 0;
    std::int64_t SafeLogRetPd = 0;
    std::int64_t SafeKeyType = 1;
    SQZG_PAIR(CQZGVaultFileName, SafeKeyFile)
    std::int16_t Flags = 1;
    std::int64_t MaxSafeSize = 50;
    std::int8_t FromHour = 0;
    std::int8_t ToHour = 24;
    std::int8_t DailyVersions = 0;
    std::int8_t MonthlyVersions = 0;
    std::int8_t YearlyVersions = 0;
    std::int16_t WSSecurityLevel = 0;
    std::int16_t ReAuthenticateDuringOpen = 0;
    std::uint64_t Options = 0;
    std::uint16_t DefaultDisplayAccessFlagsMask = 0;
    SQZG_PAIR(Stringic, QuotaOwner)
    std::int64_t SafeObjectsRetPd = 0;
    std::int64_t i64CurrSafeSize = 0;
    SQZG_PAIR(CQZGVaultFileName, SafePath)
    std::uint64_t ConfirmSupervisorsCount = 0;
    SQZG_PAIR(Stringic, Location)
    std::int64_t lRequestRetentionPeriod = 0;
    std::int64_t MaxFileSize = 0;
    SQZG_PAIR(Stringic, AllowedFileTypes)
    CQZGI18NString CreatedBy;  // Unicode only, whatever the switch
    std::int64_t CreationDate = 0;
    std::int32_t ConfirmedVersionsRetentionCount = -1;  // 0 from a Vault before 7.10
    std::int64_t VQSVCsNum = 0;                         // carried only
    Stringic SafeName;                                  // set by the owner of the object, not read
    bool bFileWasAccessed = false;
};

// A Safe as "SafesList" lists it or "OpenSafe" opens it.
struct SQZGSafe : SQZGStruct<SQZGSafe, SQZGDetailsVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGSafe)
    SQZG_I18N_EXPOSED(Safe)
    static constexpr char kDumpName[] = "Safe";
    using OutputRecord = SafesListOutputNG;
    // One record 1 into `target`.
    static int SafesListOutput2SQZGSafe(SQZGSafe& target, BINVERSIONINFO const* peer,
                                        char const*& cursor, char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }
    static constexpr auto Fields() {
        using S = SQZGSafe;
        constexpr unsigned V = kSQZGVolatile;
        return SQZGRows(
            SQZGField("SafeName", &S::SafeName, "SafeName"),
            SQZGField("AccessLevel", &S::AccessLevel, "long"),
            SQZGField("Opened", &S::Opened, "long"),
            SQZGField("OpenDate", &S::OpenDate, "time_t", V),
            SQZGField("LastUsed", &S::LastUsed, "time_t", V),
            SQZGField("bFileWasAccessed", &S::bFileWasAccessed, "short"),
            SQZGField("CurrSafeSize", &S::CurrSafeSize, "int64", V),
            SQZGField("SafeOptions", &S::SafeOptions, "unsigned long"),
            SQZGField("DisplayAccessFlagsMask", &S::DisplayAccessFlagsMask, "unsigned short"),
            SQZGField("SecondsUntilOpen", &S::SecondsUntilOpen, "long"),
            SQZGField("bNewNotes", &S::bNewNotes, "bool"),
            SQZGField("bOwnerIsGroup", &S::bOwnerIsGroup, "bool"),
            SQZGField("Expdt", &S::Expdt, "time_t", V),
            SQZGField("OwnerOptions", &S::OwnerOptions, "long"),
            SQZGField("MaxSafeSize", &S::MaxSafeSize, "long"),
            SQZG_PAIR_ROW(S, Location, "VQEntityNameI18N"),
            SQZGField("i64SafeObjectId", &S::i64SafeObjectId, "int64", V),
            SQZGField("i64LocationId", &S::i64LocationId, "int64", V),
            SQZGField("LastUpdated", &S::LastUpdated, "int64", V),
            SQZGField("Flags", &S::Flags, "short"), SQZGField("VQSVCsNum", &S::VQSVCsNum, "long"));
    }
    static constexpr auto Reads() {
        using S = SQZGSafe;
        return SQZGRows(
            SQZGRead("SafeName", &S::SafeName), SQZGRead("AccessLevel", &S::AccessLevel),
            SQZGRead("Opened", &S::Opened), SQZGRead("OpenDate", &S::OpenDate),
            SQZGRead("LastUsed", &S::LastUsed), SQZGRead("FileWasAccessed", &S::bFileWasAccessed),
            SQZGRead("CurrSafeSize", &S::CurrSafeSize), SQZGRead("SafeOptions", &S::SafeOptions),
            SQZGRead("DisplayAccessFlagsMask", &S::DisplayAccessFlagsMask),
            SQZGRead("SecondsUntilOpen", &S::SecondsUntilOpen),
            SQZGRead("bNewNotes", &S::bNewNotes), SQZGRead("bOwnerIsGroup", &S::bOwnerIsGroup),
            SQZGRead("Expdt", &S::Expdt), SQZGRead("OwnerOptions", &S::OwnerOptions),
            SQZGRead("MaxSafeSize", &S::MaxSafeSize),
            SQZG_READ_PAIR(S, Location, "i18nLocation", 129),
            SQZGRead("i64SafeObjectId", &S::i64SafeObjectId),
            SQZGRead("i64LocationId", &S::i64LocationId),
            SQZGRead("xtLastUpdated", &S::LastUpdated), SQZGRead("Flags", &S::Flags));
    }

    // SafeName (optional, no wildcards).
    int CheckValid() const;

    Stringic SafeName;
    std::int64_t AccessLevel = 0;  // bit 0x0400: the user owns the Safe
    std::int64_t Opened = 0;
    std::int64_t OpenDate = 0;
    std::int64_t LastUsed = 0;
    std::int16_t bFileWasAccessed = 0;
    std::int64_t CurrSafeSize = 0;
    std::uint64_t SafeOptions = 0;
    std::uint16_t DisplayAccessFlagsMask = 0;
    std::int64_t SecondsUntilOpen = 0;
    bool bNewNotes = false;
    bool bOwnerIsGroup = false;
    std::int64_t Expdt = 0;
    std::int64_t OwnerOptions = 0;
    std::int64_t MaxSafeSize = 0;
    SQZG_PAIR(Stringic, Location)
    std::int64_t i64SafeObjectId = 0;
    std::int64_t i64LocationId = 0;
    std::int64_t LastUpdated = 0;
    std::int16_t Flags = 0;
    std::int64_t VQSVCsNum = 0;  // carried only
};

// A Safe's list entry and its details together; its members are filled by
// their own readers or by assignment.
struct SQZGSafeEX : SQZGStruct<SQZGSafeEX, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGSafeEX)
    static constexpr char kDumpName[] = "SafeEX";
    static constexpr auto Fields() {
        using S = SQZGSafeEX;
        return SQZGRows(SQZGField("Safe", &S::Safe, ""),
                        SQZGField("SafeDetails", &S::SafeDetails, ""));
    }
    SQZGSafe Safe;
    SQZGSafeDetails SafeDetails;
};

// One owner of a Safe (record 2), a user or a group.
struct SQZGSafeOwner : SQZGStruct<SQZGSafeOwner, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGSafeOwner)
    SQZG_I18N_EXPOSED(SafeOwner)
    static constexpr char kDumpName[] = "SafeOwner";
    using OutputRecord = OwnersListOutputNG;
    // One record 2 into `target`.
    static int OwnersListOutput2SQZGSafeOwner(SQZGSafeOwner& target, BINVERSIONINFO const* peer,
                                              char const*& cursor, char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }
    static constexpr auto Fields() {
        using S = SQZGSafeOwner;
        constexpr unsigned V = kSQZGVolatile;
        return SQZGRows(SQZG_PAIR_ROW(S, SafeName, "SafeNameI18N"),
                        SQZG_PAIR_ROW(S, UserName, "GroupOrUserNameI18N"),
                        SQZGField("AccessLevel", &S::AccessLevel, "long"),
                        SQZGField("Opened", &S::Opened, "long"),
                        SQZGField("OpenDate", &S::OpenDate, "TimeNG", V),
                        SQZGField("Expdt", &S::Expdt, "TimeNG", V),
                        SQZGField("Options", &S::Options, "long"),
                        SQZGField("i64SafeObjectId", &S::i64SafeObjectId, "int64", V),
                        SQZGField("i64UserObjectId", &S::i64UserObjectId, "int64", V),
                        SQZGField("ActiveFrom", &S::ActiveFrom, "TimeNG", V));
    }
    static constexpr auto Reads() {
        using S = SQZGSafeOwner;
        return SQZGRows(SQZG_READ_PAIR(S, SafeName, "SafeName", 29),
                        SQZG_READ_PAIR(S, UserName, "UserName", 129),
                        SQZGRead("AccessLevel", &S::AccessLevel), SQZGRead("Opened", &S::Opened),
                        SQZGRead("OpenDate", &S::OpenDate), SQZGRead("Expdt", &S::Expdt),
                        SQZGRead("Options", &S::Options),
                        SQZGRead("i64SafeObjectId", &S::i64SafeObjectId),
                        SQZGRead("i64UserObjectId", &S::i64UserObjectId),
                        SQZGRead("ActiveFrom", &S::ActiveFrom));
    }
    SQZG_PAIR(Stringic, SafeName)
    SQZG_PAIR(Stringic, UserName)
    std::int64_t AccessLevel = 0;
    std::int64_t Opened = 0;
    std::int32_t OpenDate = 0;
    std::int32_t Expdt = 0;
    std::int64_t Options = 0;
    std::int64_t i64SafeObjectId = 0;
    std::int64_t i64UserObjectId = 0;
    std::int32_t ActiveFrom = 0;
};

struct SQZGSafeOwnersList : SQZGStruct<SQZGSafeOwnersList, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGSafeOwnersList)
    static constexpr char kDumpName[] = "SafeOwnersList";
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("Owners", &SQZGSafeOwnersList::Owners, ""));
    }
    SQZGList<SQZGSafeOwner> Owners;
};

struct SQZGSafesList : SQZGStruct<SQZGSafesList, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGSafesList)
    static constexpr char kDumpName[] = "SafesList";
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("Safes", &SQZGSafesList::Safes, ""));
    }
    SQZGList<SQZGSafe> Safes;
};

// Made once, in the area's source: every unit that uses a structure would
// otherwise make the pattern's members again for it.
extern template class SQZGStruct<SQZGSafeDetails, SQZGDetailsVaultInputKind>;
extern template class SQZGStruct<SQZGSafe, SQZGDetailsVaultInputKind>;
extern template class SQZGStruct<SQZGSafeEX, SQZGResultKind>;
extern template class SQZGStruct<SQZGSafeOwner, SQZGResultKind>;
extern template class SQZGStruct<SQZGSafeOwnersList, SQZGResultKind>;
extern template class SQZGStruct<SQZGSafesList, SQZGResultKind>;
