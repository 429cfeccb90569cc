#pragma once
// The statistics a file search answers in place of files: per Safe the sum
// of found files (SQZGFilesStat, record 59), per Safe and category value the
// sum of found files carrying it (SQZGCategoriesStat, record 60), and the
// whole answer (SQZGFindFilesStatsList).
//
// Details and a list: dumps, no request parameter text holder,
// GetMaxCacheEntries 0, no sort field (a sorted dump of two or more elements
// throws kSQZGNoSortField). Safe names and category values compare ignoring
// case, category names exactly. The list answer cache keeps deep copies and
// hands them out by assignment, so lists compare by value, element by
// element. Readers take the record's host form at [cursor, end) and raise the
// answer records' protocol exception (GXFMT075E) for a short one before any
// member changes. One thread at a time.

#include <cstdint>

#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"
#include "vqserv/VaultProtocol/QZVOutputFileRecords.h"

struct SQZGFilesStat : SQZGStruct<SQZGFilesStat, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGFilesStat)
    static constexpr char kDumpName[] = "FilesStat";
    using OutputRecord = FoundFilesSumOutputNG;
    static constexpr auto Fields() {
        using S = SQZGFilesStat;
        return SQZGRows(SQZGField("SafeName", &S::SafeName, "SafeName"),
                        SQZGField("i64FoundFilesSum", &S::i64FoundFilesSum, "int64"));
    }
    static constexpr auto Reads() {
        using S = SQZGFilesStat;
        return SQZGRows(SQZGRead("szSafeName", &S::SafeName),
                        SQZGRead("i64FoundFilesSum", &S::i64FoundFilesSum));
    }
    Stringic SafeName;
    std::int64_t i64FoundFilesSum = 0;
};

struct SQZGCategoriesStat : SQZGStruct<SQZGCategoriesStat, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGCategoriesStat)
    static constexpr char kDumpName[] = "CategoriesStat";
    using OutputRecord = FoundFilesByCategoryValueSumOutputNG;
    static constexpr auto Fields() {
        using S = SQZGCategoriesStat;
        return SQZGRows(SQZGField("SafeName", &S::SafeName, "SafeName"),
                        SQZGField("CategoryId", &S::CategoryId, "DWORD", kSQZGVolatile),
                        SQZGField("CategoryName", &S::CategoryName, "String"),
                        SQZGField("CategoryValue", &S::CategoryValue, "icString"),
                        SQZGField("i64FoundFilesSum", &S::i64FoundFilesSum, "int64"));
    }
    static constexpr auto Reads() {
        using S = SQZGCategoriesStat;
        return SQZGRows(SQZGRead("szSafeName", &S::SafeName),
                        SQZGRead("CategoryId", &S::CategoryId),
                        SQZGRead("szCategoryName", &S::CategoryName),
                        SQZGRead("szCategoryValue", &S::CategoryValue),
                        SQZGRead("i64FoundFilesSum", &S::i64FoundFilesSum));
    }
    Stringic SafeName;
    std::uint64_t CategoryId = 0;  // a 32-bit value, zero-extended
    MuscleString CategoryName;
    Stringic CategoryValue;
    std::int64_t i64FoundFilesSum = 0;
};

struct SQZGFindFilesStatsList : SQZGStruct<SQZGFindFilesStatsList, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGFindFilesStatsList)
    static constexpr char kDumpName[] = "FindFilesStatsList";
    static constexpr auto Fields() {
        using S = SQZGFindFilesStatsList;
        return SQZGRows(SQZGField("FilesStats", &S::FilesStats, ""),
                        SQZGField("CategoriesStats", &S::CategoriesStats, ""));
    }
    SQZGList<SQZGFilesStat> FilesStats;            // in answer order
    SQZGList<SQZGCategoriesStat> CategoriesStats;  // in answer order
};
