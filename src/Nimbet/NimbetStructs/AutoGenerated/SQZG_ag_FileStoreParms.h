#pragma once
// The inputs of the Vault's file store service ("PutFile") for its three
// session operations: the upload of a local file (SQZGFileStoreParms), an
// empty file (SQZGFileCreateParms) and an account object with its categories
// and master-account fields (SQZGAccountCreateParms); and the two parts the
// first two embed, the CIFS attributes and SMB lock settings
// (SQZGFileStoreCIFSParms) and the resume choice (SQZGFileStoreResumeParms).
//
// The three service inputs are Vault-service inputs (holder, bundle
// information, one cache entry, no dump); the two parts are local inputs.
// Vault names, CreationDate and the Unicode fields compare ignoring case,
// UnsentText and the local file exactly. The service call writes the
// keywords; what the structure itself decides of their values is given by
// the helpers below.
//
// CheckValid returns 0 or the negative number of the first check that fails,
// its QZSVL message on the thread's error stack: the Safe name (mandatory, no
// wildcards; QZSVL013E to QZSVL016E), the folder (mandatory; QZSVL001E to
// QZSVL004E), the name inside its folder (mandatory; QZSVL005E to QZSVL008E,
// the folder counted toward the 170-byte limit, for an account as for a
// file). One thread at a time.

#include <cstdint>

#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"

struct SQZGFileStoreCIFSParms : SQZGStruct<SQZGFileStoreCIFSParms, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGFileStoreCIFSParms)
    // The attributes sent while none are set.
    static constexpr std::int64_t kDefaultAttributes = 0x1F0;
    static constexpr auto Fields() {
        using S = SQZGFileStoreCIFSParms;
        return SQZGRows(SQZGField("CIFSFileAttributes", &S::CIFSFileAttributes, "int64"),
                        SQZGField("bCIFSAttributesSet", &S::bCIFSAttributesSet, "bool"),
                        SQZGField("SmbLock", &S::SmbLock, "bool"),
                        SQZGField("SmbLockOptions", &S::SmbLockOptions, "int"),
                        SQZGField("SmbLockBehalfOnGw", &S::SmbLockBehalfOnGw, "bool"));
    }
    int CheckValid() const { return 0; }
    // The value of "CIFSFileAttributes" (sent to Vaults of 2.50 or later).
    std::int64_t AttributesToSend() const {
        return bCIFSAttributesSet ? CIFSFileAttributes : kDefaultAttributes;
    }

    std::int64_t CIFSFileAttributes = 0;
    bool bCIFSAttributesSet = false;
    bool SmbLock = false;  // "SmbLock" Y/N
    std::int32_t SmbLockOptions = 0;
    bool SmbLockBehalfOnGw = false;
};

struct SQZGFileStoreResumeParms : SQZGStruct<SQZGFileStoreResumeParms, SQZGInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGFileStoreResumeParms)
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("ResumeMode", &SQZGFileStoreResumeParms::ResumeMode, "int"));
    }
    int CheckValid() const { return 0; }
    // The two flags the transfer state of a resumed store takes.
    bool ResumeAlways() const { return ResumeMode == 1; }
    bool ResumeAllowed() const { return ResumeMode != 0; }

    std::int32_t ResumeMode = 1;
};

// "DirectAccessStore": mode 1 "N", 2 "Y"; any other mode "Y" only when the
// client's settings allow direct access and the file name qualifies.
char const* SQZGDirectAccessStoreValue(std::int8_t mode, bool clientAllowsForThisName);

// The Safe, folder and name check shared by the three service inputs.
int SQZGCheckStoredFile(Stringic const& safe, CQZGVaultFileName const& folder,
                        CQZGVaultFileName const& name);

// The fields file store and file create share, up to FileOptions.
template <class TDerived>
struct SQZGFileStoreCommon : SQZGStruct<TDerived, SQZGVaultInputKind> {
    int CheckValid() const {
        int const checked = SQZGCheckStoredFile(SafeName, Folder, FileName);
        if (checked < 0) {
            return checked;
        }
        int const cifs = CIFSParms.CheckValid();
        return cifs < 0 ? cifs : ResumeParms.CheckValid();
    }

    Stringic SafeName;
    CQZGVaultFileName Folder;  // "FileName" is the folder, "\" and the name
    CQZGVaultFileName FileName;
    bool OldVersionOverride = false;
    Stringic CreationDate;  // sent as it stands
    bool KeepLocked = false;
    bool StoreCheckLock = false;
    bool OpenFile = false;         // sent to Vaults of 1.60 or later
    bool bMarkStoreState = false;  // for the transfer state, never sent
    std::int8_t DirectAccessStoreMode = 0;
    bool bSkipLocalScan = false;  // no file-type scan of the source
    std::int32_t FileOptions = 0;
    SQZGFileStoreCIFSParms CIFSParms;
    SQZGFileStoreResumeParms ResumeParms;

protected:
    SQZGFileStoreCommon() = default;
    SQZGFileStoreCommon(SQZGFileStoreCommon const& other)
        : SQZGStruct<TDerived, SQZGVaultInputKind>(other) {}
    SQZGFileStoreCommon& operator=(SQZGFileStoreCommon const&) { return *this; }
};

#define SQZG_FILE_STORE_COMMON_ROWS(S)                                         \
    SQZGField("SafeName", &S::SafeName, "SafeName"),                           \
        SQZGField("Folder", &S::Folder, "VQFolderName"),                       \
        SQZGField("FileName", &S::FileName, "VQFileName"),                     \
        SQZGField("OldVersionOverride", &S::OldVersionOverride, "bool"),       \
        SQZGField("CreationDate", &S::CreationDate, "icString"),               \
        SQZGField("KeepLocked", &S::KeepLocked, "bool"),                       \
        SQZGField("StoreCheckLock", &S::StoreCheckLock, "bool"),               \
        SQZGField("OpenFile", &S::OpenFile, "bool"),                           \
        SQZGField("bMarkStoreState", &S::bMarkStoreState, "bool"),             \
        SQZGField("DirectAccessStoreMode", &S::DirectAccessStoreMode, "char"), \
        SQZGField("bSkipLocalScan", &S::bSkipLocalScan, "bool")

struct SQZGFileStoreParms : SQZGFileStoreCommon<SQZGFileStoreParms> {
    SQZG_STRUCT_MEMBERS_OF(SQZGFileStoreParms, SQZGFileStoreCommon)
    static constexpr auto Fields() {
        using S = SQZGFileStoreParms;
        return SQZGRows(SQZG_FILE_STORE_COMMON_ROWS(S), SQZGField("IsSSHKey", &S::IsSSHKey, "bool"),
                        SQZGField("FileOptions", &S::FileOptions, "int"),
                        SQZGField("UnsentText", &S::UnsentText, "String"),
                        SQZGField("LocalFile", &S::LocalFile, "FSFileName"),
                        SQZGField("CIFSParms", &S::CIFSParms, ""),
                        SQZGField("ResumeParms", &S::ResumeParms, ""),
                        SQZGField("StagingEntryId", &S::StagingEntryId, "int64"));
    }
    bool IsSSHKey = false;
    MuscleString UnsentText;          // never sent
    CQZGUnixFSFileName LocalFile;     // the file uploaded
    std::int64_t StagingEntryId = 0;  // not 0: the transfer's settings from that entry
};

struct SQZGFileCreateParms : SQZGFileStoreCommon<SQZGFileCreateParms> {
    SQZG_STRUCT_MEMBERS_OF(SQZGFileCreateParms, SQZGFileStoreCommon)
    static constexpr auto Fields() {
        using S = SQZGFileCreateParms;
        return SQZGRows(SQZG_FILE_STORE_COMMON_ROWS(S),
                        SQZGField("FileOptions", &S::FileOptions, "int"),
                        SQZGField("CIFSParms", &S::CIFSParms, ""),
                        SQZGField("ResumeParms", &S::ResumeParms, ""),
                        SQZGField("UnsentValue", &S::UnsentValue, "int64"));
    }
    std::int64_t UnsentValue = 0;  // never sent
};

#undef SQZG_FILE_STORE_COMMON_ROWS

struct SQZGAccountCreateParms : SQZGStruct<SQZGAccountCreateParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGAccountCreateParms)
    static constexpr auto Fields() {
        using S = SQZGAccountCreateParms;
        char const* const text = "I18NString";
        return SQZGRows(SQZGField("SafeName", &S::SafeName, "SafeName"),
                        SQZGField("Folder", &S::Folder, "VQFolderName"),
                        SQZGField("FileName", &S::FileName, "VQFileName"),
                        SQZGField("KeepLocked", &S::KeepLocked, "bool"),
                        SQZGField("FileOptions", &S::FileOptions, "int"),
                        SQZGField("FileCategoryIds", &S::FileCategoryIds, text),
                        SQZGField("FileCategoryNames", &S::FileCategoryNames, text),
                        SQZGField("FileStoreHash", &S::FileStoreHash, "int64"),
                        SQZGField("AccountCaseSensitive", &S::AccountCaseSensitive, "bool"),
                        SQZGField("MasterAddress", &S::MasterAddress, text),
                        SQZGField("MasterUserName", &S::MasterUserName, text),
                        SQZGField("MasterUserFingerprint", &S::MasterUserFingerprint, text));
    }
    int CheckValid() const { return SQZGCheckStoredFile(SafeName, Folder, FileName); }

    Stringic SafeName;
    CQZGVaultFileName Folder;
    CQZGVaultFileName FileName;
    bool KeepLocked = false;
    std::int32_t FileOptions = 0;
    CQZGI18NString FileCategoryIds;    // "FileStoreFileCategoryIds"
    CQZGI18NString FileCategoryNames;  // "FileStoreFileCategoryNames"
    std::int64_t FileStoreHash = 0;
    bool AccountCaseSensitive = true;
    CQZGI18NString MasterAddress;
    CQZGI18NString MasterUserName;
    CQZGI18NString MasterUserFingerprint;
};
