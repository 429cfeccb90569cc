#pragma once
// The file categories of a Safe, the named attributes its files can carry:
// one category (record 39, the answer of the category list, add and update
// services), the list of a Safe's categories (kept per Safe by the metadata
// cache) and a Safe's general category settings (record 40).
//
// Results: they dump and own no request parameter text holder. A
// narrow/Unicode pair counts with whichever member holds its text: it is
// copied and cleared in both members and compared through its value,
// ignoring case. While the class's I18N switch is false a reader narrows a
// text into the narrow member, cut on a character boundary to the record
// field's width (29, 4001, 4000), and empties the Unicode member. Readers take
// a record's host form at [cursor, end) and raise the answer records'
// protocol exception for a short or malformed one, changing nothing. The list
// owns its elements and compares them by value. No class sorts (a sorted dump
// of two or more categories throws kSQZGNoSortField). One thread at a time.

#include <cstdint>

#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"
#include "vqserv/VaultProtocol/QZVOutputSafeRecords.h"

struct SQZGSafeFileCategory : SQZGStruct<SQZGSafeFileCategory, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGSafeFileCategory)
    SQZG_I18N_EXPOSED(SafeFileCategory)
    static constexpr char kDumpName[] = "SafeFileCategory";
    using OutputRecord = SafeFileCategoryOutputNG;
    static constexpr auto Fields() {
        using S = SQZGSafeFileCategory;
        return SQZGRows(
            SQZGField("Id", &S::Id, "unsigned int", kSQZGVolatile),
            SQZGField("UseCount", &S::UseCount, "int"), SQZGField("Type", &S::Type, "int"),
            SQZGField("Options", &S::Options, "unsigned int"), SQZG_PAIR_ROW(S, Name, "I18NString"),
            SQZG_PAIR_ROW(S, ValidValues, "I18NString"),
            SQZG_PAIR_ROW(S, DefaultValue, "I18NString"));
    }
    static constexpr auto Reads() {
        using S = SQZGSafeFileCategory;
        return SQZGRows(SQZGRead("Id", &S::Id), SQZGRead("UseCount", &S::UseCount),
                        SQZGRead("Type", &S::Type), SQZGRead("Options", &S::Options),
                        SQZG_READ_PAIR(S, Name, "Name", 29),
                        SQZG_READ_PAIR(S, ValidValues, "ValidValues", 4001),
                        SQZG_READ_PAIR(S, DefaultValue, "DefaultValue", 4000));
    }
    // One record 39 into `target` (the add and update services keep the last).
    static int SafeFileCategoryOutput2SQZGSafeFileCategory(SQZGSafeFileCategory& target,
                                                           BINVERSIONINFO const* peer,
                                                           char const*& cursor, char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }

    std::uint32_t Id = 0;
    std::int32_t UseCount = 0;
    std::int32_t Type = 0;
    std::uint32_t Options = 0;
    SQZG_PAIR(Stringic, Name)
    SQZG_PAIR(Stringic, ValidValues)
    SQZG_PAIR(Stringic, DefaultValue)
};

struct SQZGSafeFileCategoriesList : SQZGStruct<SQZGSafeFileCategoriesList, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGSafeFileCategoriesList)
    static constexpr char kDumpName[] = "SafeFileCategoriesList";
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("Categorys", &SQZGSafeFileCategoriesList::Categorys, ""));
    }
    SQZGList<SQZGSafeFileCategory> Categorys;
};

// A Safe's general category settings: the record's enabled flag and options,
// as the Vault sends them.
struct SQZGSafeFileCategoryStatus : SQZGStruct<SQZGSafeFileCategoryStatus, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGSafeFileCategoryStatus)
    SQZG_I18N_EXPOSED(SafeFileCategoryStatus)
    static constexpr char kDumpName[] = "SafeFileCategoryStatus";
    using OutputRecord = SafeFileCategoriesGeneralOutputNG;
    static constexpr auto Fields() {
        using S = SQZGSafeFileCategoryStatus;
        return SQZGRows(SQZGField("bEnabled", &S::bEnabled, "bool"),
                        SQZGField("Options", &S::Options, "DWORD"));
    }
    static constexpr auto Reads() {
        using S = SQZGSafeFileCategoryStatus;
        return SQZGRows(SQZGRead("bEnabled", &S::bEnabled), SQZGRead("Options", &S::Options));
    }
    // One record 40 into `target`.
    static int SafeFileCategoriesGeneralOutput2SQZGSafeFileCategoryStatus(
        SQZGSafeFileCategoryStatus& target, BINVERSIONINFO const* peer, char const*& cursor,
        char const* end) {
        return target.ReadFromOutputRecord(peer, cursor, end);
    }

    bool bEnabled = false;
    std::uint64_t Options = 0;
};

extern template class SQZGStruct<SQZGSafeFileCategory, SQZGResultKind>;
extern template class SQZGStruct<SQZGSafeFileCategoriesList, SQZGResultKind>;
extern template class SQZGStruct<SQZGSafeFileCategoryStatus, SQZGResultKind>;
