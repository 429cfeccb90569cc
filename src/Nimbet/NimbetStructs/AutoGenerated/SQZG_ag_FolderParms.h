#pragma once
// The inputs of the folder services of a Safe: add ("AddDir"), delete
// ("DelDir"), rename and move ("MoveFolderInSafeServ") and the list of every
// folder ("FilesList").
//
// All are Vault-service inputs (holder, bundle information, one cache entry,
// no dump). A narrow/Unicode pair counts with whichever member holds its
// text and compares through its accessor ignoring case; Vault names compare
// ignoring case, flags exactly. Every folder goes out with one "\" appended.
//
// CheckValid returns 0 or the negative number of the first check that
// fails, its QZSVL message on the thread's error stack; no Safe name may hold
// wildcards. One thread at a time (the accessors write their shadows).

#include <string>

#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"

// `folder` with one "\" appended, as the folder services send a folder.
std::string SQZGFolderToSend(CQZGI18NString const& folder);

// "AddDir" and "DelDir": the Safe name and the folder, both mandatory.
template <class TDerived>
struct SQZGFolderInSafeParms : SQZGStruct<TDerived, SQZGVaultInputKind> {
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("SafeName", &TDerived::SafeName, "SafeName"),
                        SQZGField("Folder", &TDerived::Folder, "VQFolderName"));
    }
    int CheckValid() const;

    Stringic SafeName;
    CQZGVaultFileName Folder;  // "FolderName"

protected:
    SQZGFolderInSafeParms() = default;
    SQZGFolderInSafeParms(SQZGFolderInSafeParms const& other)
        : SQZGStruct<TDerived, SQZGVaultInputKind>(other) {}
    SQZGFolderInSafeParms& operator=(SQZGFolderInSafeParms const&) { return *this; }
};
int SQZGCheckFolderInSafe(Stringic const& safe, CQZGVaultFileName const& folder);
template <class TDerived>
int SQZGFolderInSafeParms<TDerived>::CheckValid() const {
    return SQZGCheckFolderInSafe(SafeName, Folder);
}

struct SQZGFolderAddParms : SQZGFolderInSafeParms<SQZGFolderAddParms> {
    SQZG_STRUCT_MEMBERS_OF(SQZGFolderAddParms, SQZGFolderInSafeParms)
};
struct SQZGFolderDelParms : SQZGFolderInSafeParms<SQZGFolderDelParms> {
    SQZG_STRUCT_MEMBERS_OF(SQZGFolderDelParms, SQZGFolderInSafeParms)
};

// The Safe name, the folder and the target path, all mandatory.
int SQZGCheckFolderChange(CQZGI18NString const& safe, CQZGI18NString const& folder,
                          CQZGI18NString const& target);

// NewFolderName is the folder's whole new path in the Safe ("Destination").
struct SQZGFolderRenameParms : SQZGStruct<SQZGFolderRenameParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGFolderRenameParms)
    static constexpr auto Fields() {
        using S = SQZGFolderRenameParms;
        return SQZGRows(SQZG_PAIR_ROW(S, SafeName, "SafeName"),
                        SQZG_PAIR_ROW(S, Folder, "VQFolderNameI18N"),
                        SQZG_PAIR_ROW(S, NewFolderName, "VQFolderNameI18N"),
                        SQZGField("ForceIfRequestorLock", &S::ForceIfRequestorLock, "bool"));
    }
    int CheckValid() const {
        return SQZGCheckFolderChange(GetSafeNameI18N(), GetFolderI18N(), GetNewFolderNameI18N());
    }
    std::string Destination() const { return SQZGFolderToSend(GetNewFolderNameI18N()); }

    SQZG_PAIR(Stringic, SafeName)
    SQZG_PAIR(CQZGVaultFileName, Folder)  // "Source"
    SQZG_PAIR(CQZGVaultFileName, NewFolderName)
    bool ForceIfRequestorLock = false;
};

// NewLocation is the folder that receives Folder, which keeps its name.
struct SQZGFolderMoveParms : SQZGStruct<SQZGFolderMoveParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGFolderMoveParms)
    static constexpr auto Fields() {
        using S = SQZGFolderMoveParms;
        return SQZGRows(SQZG_PAIR_ROW(S, SafeName, "SafeName"),
                        SQZG_PAIR_ROW(S, Folder, "VQFolderNameI18N"),
                        SQZG_PAIR_ROW(S, NewLocation, "VQFolderNameI18N"),
                        SQZGField("ForceIfRequestorLock", &S::ForceIfRequestorLock, "bool"));
    }
    int CheckValid() const {
        return SQZGCheckFolderChange(GetSafeNameI18N(), GetFolderI18N(), GetNewLocationI18N());
    }
    // "Destination": NewLocation, "\", the last component of Folder, "\".
    std::string Destination() const;

    SQZG_PAIR(Stringic, SafeName)
    SQZG_PAIR(CQZGVaultFileName, Folder)  // "Source"
    SQZG_PAIR(CQZGVaultFileName, NewLocation)
    bool ForceIfRequestorLock = false;
};

struct SQZGFoldersListParms : SQZGStruct<SQZGFoldersListParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGFoldersListParms)
    static constexpr auto Fields() {
        using S = SQZGFoldersListParms;
        return SQZGRows(SQZGField("SafeName", &S::SafeName, "SafeName"),
                        SQZGField("FileTable", &S::FileTable, "VQFileName"),
                        SQZGField("Preferred", &S::Preferred, "bool"),
                        SQZGField("ReservedFlag", &S::ReservedFlag, "bool"),
                        SQZGField("SkipDeletedFolders", &S::SkipDeletedFolders, "bool"));
    }
    // The Safe name, optional.
    int CheckValid() const;
    char const* ShowDeletedFoldersValue() const { return SkipDeletedFolders ? "N" : "Y"; }

    Stringic SafeName;
    CQZGVaultFileName FileTable;
    bool Preferred = false;     // "Prefered"
    bool ReservedFlag = false;  // carried, read by nothing
    bool SkipDeletedFolders = true;
};
