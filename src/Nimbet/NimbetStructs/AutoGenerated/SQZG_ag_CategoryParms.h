#pragma once
// The inputs of the services on a stored object's file categories (add or
// update, delete, list, and the session's look-up of one category), of a
// byte-range lock of a stored file ("ByteLevelLockServ") and of the list of
// a file's versions ("FilesList" with history).
//
// All are Vault-service inputs (holder, bundle information, one cache entry,
// no dump) but SQZGFileGetCategoryParms, a local input. A narrow/Unicode pair
// counts with whichever member holds its text and compares through its
// accessor ignoring case; Vault names compare ignoring case, numbers exactly.
// The narrow Folder of the three category services starts as, and is
// cleared back to, "Root".
//
// CheckValid returns 0 or the negative number of the first check that
// fails, its QZSVL message on the thread's error stack. The look-up of one
// category needs its Safe (mandatory): it runs the category list, which
// needs one. One thread at a time (the accessors write their shadows).

#include <cstdint>

#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"

// "AddFileCategoryServ" and "UpdateFileCategoryServ" from the same input.
struct SQZGFileAddUpdateCategoryParms
    : SQZGStruct<SQZGFileAddUpdateCategoryParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGFileAddUpdateCategoryParms)
    static constexpr auto Fields() {
        using S = SQZGFileAddUpdateCategoryParms;
        char const* const text = "I18NString";
        return SQZGRows(SQZG_PAIR_ROW(S, SafeName, "SafeName"),
                        SQZG_PAIR_ROW(S, Folder, "VQFolderNameI18N"),
                        SQZG_PAIR_ROW(S, FileName, "VQFileNameI18N"),
                        SQZGField("FileCategoryId", &S::FileCategoryId, "int64"),
                        SQZG_PAIR_ROW(S, CategoryValue, text), SQZG_PAIR_ROW(S, CategoryName, text),
                        SQZGField("FileCategoriesOptions", &S::FileCategoriesOptions, "int"));
    }
    // The Safe name (mandatory, no wildcards).
    int CheckValid() const;

    SQZG_PAIR(Stringic, SafeName)
    SQZG_PAIR_INIT(MuscleString, Folder, "Root")
    SQZG_PAIR(MuscleString, FileName)
    std::int64_t FileCategoryId = 0;  // replaced by CategoryName's identifier when it resolves
    SQZG_PAIR(MuscleString, CategoryValue)  // "FileCategoryValue"
    SQZG_PAIR(Stringic, CategoryName)       // resolved, never sent
    std::int32_t FileCategoriesOptions = 0;
};

struct SQZGFileDeleteCategoryParms : SQZGStruct<SQZGFileDeleteCategoryParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGFileDeleteCategoryParms)
    static constexpr auto Fields() {
        using S = SQZGFileDeleteCategoryParms;
        return SQZGRows(SQZG_PAIR_ROW(S, SafeName, "SafeName"),
                        SQZG_PAIR_ROW(S, Folder, "VQFolderNameI18N"),
                        SQZG_PAIR_ROW(S, FileName, "VQFileNameI18N"),
                        SQZGField("FileCategoryId", &S::FileCategoryId, "int64"),
                        SQZG_PAIR_ROW(S, CategoryName, "I18NString"),
                        SQZGField("FileCategoriesOptions", &S::FileCategoriesOptions, "int"));
    }
    // The Safe name, the folder and the name inside it, all mandatory.
    int CheckValid() const;

    SQZG_PAIR(Stringic, SafeName)
    SQZG_PAIR_INIT(CQZGVaultFileName, Folder, "Root")
    SQZG_PAIR(CQZGVaultFileName, FileName)
    std::int64_t FileCategoryId = 0;
    SQZG_PAIR(MuscleString, CategoryName)
    std::int32_t FileCategoriesOptions = 0;
};

// "FileCategoriesListServ" (its answers may be kept in the list-result cache).
struct SQZGFileListCategoriesParms : SQZGStruct<SQZGFileListCategoriesParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGFileListCategoriesParms)
    static constexpr auto Fields() {
        using S = SQZGFileListCategoriesParms;
        return SQZGRows(SQZG_PAIR_ROW(S, SafeName, "SafeName"),
                        SQZG_PAIR_ROW(S, Folder, "VQFolderNameI18N"),
                        SQZG_PAIR_ROW(S, FileName, "VQFileNameI18N"),
                        SQZG_PAIR_ROW(S, CategoryPattern, "I18NString"));
    }
    // The Safe name (mandatory, no wildcards).
    int CheckValid() const;

    SQZG_PAIR(Stringic, SafeName)
    SQZG_PAIR_INIT(MuscleString, Folder, "Root")
    SQZG_PAIR(MuscleString, FileName)
    SQZG_PAIR(MuscleString, CategoryPattern)  // "FileCategoryPattern"
};

// The session's look-up of one category by name, over the category list.
struct SQZGFileGetCategoryParms : SQZGStruct<SQZGFileGetCategoryParms, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGFileGetCategoryParms)
    static constexpr auto Fields() {
        using S = SQZGFileGetCategoryParms;
        return SQZGRows(SQZGField("SafeName", &S::SafeName, "SafeName"),
                        SQZGField("Folder", &S::Folder, "VQFolderName"),
                        SQZGField("FileName", &S::FileName, "VQFileName"),
                        SQZGField("CategoryName", &S::CategoryName, "icString"));
    }
    // The Safe name (mandatory: the list it runs needs one), the folder
    // (mandatory), the name inside it (mandatory); CategoryName is not
    // checked.
    int CheckValid() const;
    // The list request the look-up runs: the narrow names copied, the
    // category name as the pattern.
    SQZGFileListCategoriesParms ToListParms() const;

    Stringic SafeName;
    CQZGVaultFileName Folder;
    CQZGVaultFileName FileName;
    Stringic CategoryName;
};

struct SQZGFileByteLevelLockParms : SQZGStruct<SQZGFileByteLevelLockParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGFileByteLevelLockParms)
    static constexpr auto Fields() {
        using S = SQZGFileByteLevelLockParms;
        return SQZGRows(SQZGField("SafeName", &S::SafeName, "SafeName"),
                        SQZGField("FileName", &S::FileName, "VQFileName"),
                        SQZGField("UserName", &S::UserName, "icString"),
                        SQZGField("LockBeginOffset", &S::LockBeginOffset, "int64"),
                        SQZGField("LockEndOffset", &S::LockEndOffset, "int64"),
                        SQZGField("Folder", &S::Folder, "VQFolderName"));
    }
    // The Safe name (mandatory), the name inside Folder (mandatory), the user
    // name (optional, no wildcards), the folder (mandatory).
    int CheckValid() const;

    Stringic SafeName;
    CQZGVaultFileName FileName;
    Stringic UserName;
    std::int64_t LockBeginOffset = 0;  // "LockBeginOffest"
    std::int64_t LockEndOffset = 0;    // "LockEndOffest"
    CQZGVaultFileName Folder;
};

struct SQZGFileVersionsParms : SQZGStruct<SQZGFileVersionsParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGFileVersionsParms)
    static constexpr auto Fields() {
        using S = SQZGFileVersionsParms;
        return SQZGRows(SQZGField("SafeName", &S::SafeName, "SafeName"),
                        SQZGField("FileName", &S::FileName, "VQFileName"),
                        SQZGField("SkipDeletedFolders", &S::SkipDeletedFolders, "bool"),
                        SQZGField("FileTable", &S::FileTable, "VQFileName"));
    }
    // The Safe name (mandatory), the full name by the folder rules (mandatory).
    int CheckValid() const;
    // "ShowDeletedFolders": the inverse of SkipDeletedFolders.
    char const* ShowDeletedFoldersValue() const { return SkipDeletedFolders ? "N" : "Y"; }

    Stringic SafeName;
    CQZGVaultFileName FileName;  // the full name, folder included
    bool SkipDeletedFolders = false;
    CQZGVaultFileName FileTable;
};
