#pragma once
// The inputs of the operations on a Safe's file categories: list
// ("SafeFileCategoriesListServ"), add ("AddSafeFileCategoryServ"), update
// ("UpdateSafeFileCategoryServ"), delete ("DeleteSafeFileCategoryServ"),
// switch the Vault's categories on or off ("EnableVaultFileCategoriesServ"),
// a Safe's general category settings ("SafeFileCategoriesStatusServ"), and
// the two the session transactions manager serves from a Safe's list: get
// one category and ask whether one exists.
//
// Inputs: each owns a request parameter text holder (a copy owns none; a
// default-constructed one that is assigned keeps its own) and answers
// GetMaxCacheEntries with 1; all but the get and the existence question
// embed the bundle information (copied first, never compared or cleared).
// No dump. A narrow/Unicode pair compares through its value ignoring case,
// and Clear empties both members. CheckValid returns 0 or the negative code
// of the failed Safe-name check (QZSVL013E to QZSVL016E) with its message on
// the calling thread's error stack. The service objects' fill tables take
// the texts of the calls' input records (MultiPlatClient/VQSVCSafeAdmin.h)
// as pointers to accessor values, valid while the structure lives
// unchanged. One thread at a time (the accessors write their shadows).

#include <cstdint>

#include "MultiPlatClient/VQSVCSafeAdmin.h"
#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"

// The Unicode Safe-name check of an input (no wildcards).
int SQZGCheckSafeNameI18N(CQZGI18NString const& name, bool mandatory);

struct SQZGSafeFileCategoriesListParms
    : SQZGStruct<SQZGSafeFileCategoriesListParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGSafeFileCategoriesListParms)
    static constexpr auto Fields() {
        using S = SQZGSafeFileCategoriesListParms;
        return SQZGRows(SQZG_PAIR_ROW(S, SafeName, "SafeNameI18N"),
                        SQZG_PAIR_ROW(S, FileCategoryPattern, "I18NString"));
    }
    int CheckValid() const { return SQZGCheckSafeNameI18N(GetSafeNameI18N(), true); }

    SQZG_PAIR(Stringic, SafeName)             // 1 SafeName
    SQZG_PAIR(Stringic, FileCategoryPattern)  // 224; empty: every category
};

// The texts of a category an add or update sends, the rows of a class S
// that holds them.
struct SQZGCategoryTexts {
    SQZG_PAIR(Stringic, SafeName)                  // 1 SafeName
    SQZG_PAIR(Stringic, FileCategoryName)          // 148
    SQZG_PAIR(Stringic, FileCategoryValidValues)   // 146
    SQZG_PAIR(Stringic, FileCategoryDefaultValue)  // 147
};

struct SQZGSafeFileCategoryAddParms : SQZGStruct<SQZGSafeFileCategoryAddParms, SQZGVaultInputKind>,
                                      SQZGCategoryTexts {
    SQZG_STRUCT_MEMBERS(SQZGSafeFileCategoryAddParms)
    static constexpr auto Fields() {
        using S = SQZGSafeFileCategoryAddParms;
        return SQZGRows(SQZG_PAIR_ROW(S, SafeName, "SafeNameI18N"),
                        SQZG_PAIR_ROW(S, FileCategoryName, "I18NString"),
                        SQZGField("iFileCategoryType", &S::iFileCategoryType, "int"),
                        SQZGField("bFileCategoryRequired", &S::bFileCategoryRequired, "bool"),
                        SQZG_PAIR_ROW(S, FileCategoryValidValues, "I18NString"),
                        SQZG_PAIR_ROW(S, FileCategoryDefaultValue, "I18NString"),
                        SQZGField("bSafeIsOpen", &S::bSafeIsOpen, "bool"));
    }
    int CheckValid() const { return SQZGCheckSafeNameI18N(GetSafeNameI18N(), true); }

    std::int32_t iFileCategoryType = 2;  // 144
    bool bFileCategoryRequired = false;  // 145, Y/N
    bool bSafeIsOpen = true;             // 154, Y/N
};

// No type: an update does not send one. An id of 0 goes as an empty value
// (the session transactions manager looks the id up by name first).
struct SQZGSafeFileCategoryUpdateParms
    : SQZGStruct<SQZGSafeFileCategoryUpdateParms, SQZGVaultInputKind>,
      SQZGCategoryTexts {
    SQZG_STRUCT_MEMBERS(SQZGSafeFileCategoryUpdateParms)
    static constexpr auto Fields() {
        using S = SQZGSafeFileCategoryUpdateParms;
        return SQZGRows(SQZG_PAIR_ROW(S, SafeName, "SafeNameI18N"),
                        SQZGField("nFileCategoryId", &S::nFileCategoryId, "long"),
                        SQZG_PAIR_ROW(S, FileCategoryName, "I18NString"),
                        SQZGField("bFileCategoryRequired", &S::bFileCategoryRequired, "bool"),
                        SQZG_PAIR_ROW(S, FileCategoryValidValues, "I18NString"),
                        SQZG_PAIR_ROW(S, FileCategoryDefaultValue, "I18NString"),
                        SQZGField("bSafeIsOpen", &S::bSafeIsOpen, "bool"));
    }
    int CheckValid() const { return SQZGCheckSafeNameI18N(GetSafeNameI18N(), true); }

    std::int64_t nFileCategoryId = 0;    // 143; 0: none given
    bool bFileCategoryRequired = false;  // 145
    bool bSafeIsOpen = true;             // 154
};

// The name is not sent: it only serves to find the id.
struct SQZGSafeFileCategoryDeleteParms
    : SQZGStruct<SQZGSafeFileCategoryDeleteParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGSafeFileCategoryDeleteParms)
    static constexpr auto Fields() {
        using S = SQZGSafeFileCategoryDeleteParms;
        return SQZGRows(SQZG_PAIR_ROW(S, SafeName, "SafeNameI18N"),
                        SQZGField("nFileCategoryId", &S::nFileCategoryId, "long"),
                        SQZG_PAIR_ROW(S, FileCategoryName, "I18NString"));
    }
    int CheckValid() const { return SQZGCheckSafeNameI18N(GetSafeNameI18N(), true); }

    SQZG_PAIR(Stringic, SafeName)
    std::int64_t nFileCategoryId = 0;  // 143, 0 included
    SQZG_PAIR(Stringic, FileCategoryName)
};

struct SQZGVaultFileCategoriesEnableParms
    : SQZGStruct<SQZGVaultFileCategoriesEnableParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGVaultFileCategoriesEnableParms)
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("bEnableVaultFileCategories",
                                  &SQZGVaultFileCategoriesEnableParms::bEnableVaultFileCategories,
                                  "bool"));
    }
    bool bEnableVaultFileCategories = false;  // 149, Y/N
};

struct SQZGSafeFileCategoriesStatusParms
    : SQZGStruct<SQZGSafeFileCategoriesStatusParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGSafeFileCategoriesStatusParms)
    static constexpr auto Fields() {
        return SQZGRows(
            SQZGField("SafeName", &SQZGSafeFileCategoriesStatusParms::SafeName, "SafeName"));
    }
    int CheckValid() const;
    Stringic SafeName;  // 1, narrow
};

// Served by the session transactions manager from the Safe's list: the
// category of the id, or (id 0) of the name, ignoring case.
struct SQZGSafeFileCategoryGetParms : SQZGStruct<SQZGSafeFileCategoryGetParms, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGSafeFileCategoryGetParms)
    static constexpr auto Fields() {
        using S = SQZGSafeFileCategoryGetParms;
        return SQZGRows(SQZGField("SafeName", &S::SafeName, "SafeName"),
                        SQZG_PAIR_ROW(S, FileCategoryName, "I18NString"),
                        SQZGField("nFileCategoryId", &S::nFileCategoryId, "long"));
    }
    int CheckValid() const;
    Stringic SafeName;
    SQZG_PAIR(Stringic, FileCategoryName)
    std::int64_t nFileCategoryId = 0;
};

// Served by the session transactions manager; the Safe name may be empty.
struct SQZGSafeFileCategoryExistsParms
    : SQZGStruct<SQZGSafeFileCategoryExistsParms, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGSafeFileCategoryExistsParms)
    static constexpr auto Fields() {
        using S = SQZGSafeFileCategoryExistsParms;
        return SQZGRows(SQZGField("SafeName", &S::SafeName, "SafeName"),
                        SQZG_PAIR_ROW(S, FileCategoryName, "I18NString"));
    }
    int CheckValid() const;
    Stringic SafeName;
    SQZG_PAIR(Stringic, FileCategoryName)
};

extern template class SQZGStruct<SQZGSafeFileCategoriesListParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGSafeFileCategoryAddParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGSafeFileCategoryUpdateParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGSafeFileCategoryDeleteParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGVaultFileCategoriesEnableParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGSafeFileCategoriesStatusParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGSafeFileCategoryGetParms, SQZGInputKind>;
extern template class SQZGStruct<SQZGSafeFileCategoryExistsParms, SQZGInputKind>;
