#pragma once
// The file structures on the road of every password read: a Vault file's
// record (SQZGFile, from answer record 12; the search record 13 adds its
// Safe and folder), its compact identity (SQZGFileIdentifier, record 83), its
// categories (SQZGFileCategory, record 41, and SQZGFileCategoriesList), the
// files list of the listing and search services, and the results of fetch,
// password object, open/store and write.
//
// All are details, results or lists: dumps, no request parameter text holder,
// GetMaxCacheEntries 0. Readers take the record's host form at
// [cursor, end) and raise the answer records' protocol exception
// (QZVaultOutputDeserializationException) for a malformed or short one,
// leaving the structure and the cursor as they were. Names compare through
// the pair's value (the Unicode member when it holds the text, else the
// narrow one): file and user names ignoring case, category names and values
// exactly. Secrets (a password object's content, a write's seek state) are
// wiped types and dump as "...". One thread at a time; the I18N switches are
// process-wide (SQZGI18NExposure.h).

#include <cstddef>
#include <cstdint>

#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"
#include "vqserv/VaultProtocol/QZVOutputFileRecords.h"

// The compact identity of a file in a search or versions answer.
struct SQZGFileIdentifier : SQZGStruct<SQZGFileIdentifier, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGFileIdentifier)
    static constexpr char kDumpName[] = "FileIdentifier";
    using OutputRecord = FindFilesIdentifierListOutputNG;
    static constexpr auto Fields() {
        using S = SQZGFileIdentifier;
        return SQZGRows(
            SQZGField("FileNumber", &S::FileNumber, "long", kSQZGVolatile),
            SQZGField("i64SafeObjectId", &S::i64SafeObjectId, "int64", kSQZGVolatile),
            SQZGField("iFileIdentifierOptions", &S::iFileIdentifierOptions, "long", kSQZGVolatile));
    }
    static constexpr auto Reads() {
        using S = SQZGFileIdentifier;
        return SQZGRows(SQZGRead("FileNumber", &S::FileNumber),
                        SQZGRead("i64SafeObjectId", &S::i64SafeObjectId),
                        SQZGRead("iFileIdentifierOptions", &S::iFileIdentifierOptions));
    }
    std::int64_t FileNumber = 0;
    std::int64_t i64SafeObjectId = 0;
    std::int64_t iFileIdentifierOptions = 0;
};

// One Vault file or folder entry. SafeName and Path are not in the record:
// the service objects set them after reading (ReadFromFindFilesRecord takes
// them from a search record). The record's SMB lock slots are passed over;
// its user type of the last component retrieval is kept in
// ComponentLastRetrievedByUserTypeID, so CompressedFileSize, which no record
// carries, stays 0.
struct SQZGFile : SQZGStruct<SQZGFile, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGFile)
    SQZG_I18N_EXPOSED(File)
    static constexpr char kDumpName[] = "File";
    using OutputRecord = FilesListOutputNG;

    // Ascending file name ignoring case (the value of the pair; an empty name
    // first).
    static bool CompareForSort(SQZGFile const* a, SQZGFile const* b);

    // Reads a search record (type 13): the file's fields as
    // ReadFromOutputRecord, then its Safe and folder into SafeName and Path
    // (narrowed to the record's 29 and 171 bytes on a character boundary).
    int ReadFromFindFilesRecord(BINVERSIONINFO const* peer, char const*& cursor, char const* end);

    static constexpr auto Fields() {
        using S = SQZGFile;
        constexpr unsigned V = kSQZGVolatile;
        char const* const user = "UserNameI18N";
        return SQZGRows(
            SQZG_PAIR_ROW(S, FileName, "VQOnlyFileNameI18N"), SQZGField("bDir", &S::bDir, "bool"),
            SQZG_PAIR_ROW(S, FileTableName, "VQFileTableNameI18N", V),
            SQZGField("CreationDate", &S::CreationDate, "time_t", V),
            SQZG_PAIR_ROW(S, CreatedBy, user),
            SQZGField("DeletionDate", &S::DeletionDate, "time_t", V),
            SQZG_PAIR_ROW(S, DeletedBy, user),
            SQZGField("LastUsedDate", &S::LastUsedDate, "time_t", V),
            SQZG_PAIR_ROW(S, LastUsedBy, user), SQZGField("FileSize", &S::FileSize, "int64"),
            SQZGField("History", &S::History, "long"), SQZGField("Expdt", &S::Expdt, "time_t", V),
            SQZGField("FileAccessMarkFlags", &S::FileAccessMarkFlags, "short"),
            SQZGField("OwnerFlags", &S::OwnerFlags, "unsigned short"),
            SQZGField("LockDate", &S::LockDate, "time_t", V), SQZG_PAIR_ROW(S, LockedBy, user),
            SQZGField("ObjectType", &S::ObjectType, "short"),
            SQZGField("FileNumber", &S::FileNumber, "long", V),
            SQZGField("bDraft", &S::bDraft, "bool"),
            SQZGField("bRetrieveLock", &S::bRetrieveLock, "bool"),
            SQZGField("FileCreationDate", &S::FileCreationDate, "time_t", V),
            SQZG_PAIR_ROW(S, FileCreatedBy, user),
            SQZGField("CIFSFileAttributes", &S::CIFSFileAttributes, "long"),
            SQZG_PAIR_ROW(S, AgentLockedBy, user), SQZGField("Options", &S::Options, "long"),
            SQZGField("LockedByUserId", &S::LockedByUserId, "int64", V),
            SQZGField("LockedByAgentId", &S::LockedByAgentId, "int64", V),
            SQZGField("NeedConfirmStatus", &S::NeedConfirmStatus, "long"),
            SQZGField("ObjectVersionId", &S::ObjectVersionId, "int64", V),
            SQZGField("LastRetrieveDate", &S::LastRetrieveDate, "time_t", V),
            SQZGField("LastRetrievedByID", &S::LastRetrievedByID, "int64", V),
            SQZG_PAIR_ROW(S, LastRetrievedBy, user),
            SQZGField("LastRetrievedByUserTypeID", &S::LastRetrievedByUserTypeID, "int", V),
            SQZGField("CreatedByUserTypeID", &S::CreatedByUserTypeID, "int", V),
            SQZGField("LastUsedByUserTypeID", &S::LastUsedByUserTypeID, "int", V),
            SQZGField("bDeletedByHuman", &S::bDeletedByHuman, "long"),
            SQZGField("DeletedByUserTypeID", &S::DeletedByUserTypeID, "int", V),
            SQZGField("bLockedByHuman", &S::bLockedByHuman, "long"),
            SQZGField("LockedByUserTypeID", &S::LockedByUserTypeID, "int", V),
            SQZGField("bFileCreationByHuman", &S::bFileCreationByHuman, "long"),
            SQZGField("FileCreatedByUserTypeID", &S::FileCreatedByUserTypeID, "int", V),
            SQZGField("HumanCreationDate", &S::HumanCreationDate, "time_t", V),
            SQZGField("HumanCreatedByID", &S::HumanCreatedByID, "int64", V),
            SQZG_PAIR_ROW(S, HumanCreatedBy, user),
            SQZGField("HumanCreatedByUserTypeID", &S::HumanCreatedByUserTypeID, "int", V),
            SQZGField("HumanLastUsedDate", &S::HumanLastUsedDate, "time_t", V),
            SQZGField("HumanLastUsedByID", &S::HumanLastUsedByID, "int64", V),
            SQZG_PAIR_ROW(S, HumanLastUsedBy, user),
            SQZGField("HumanLastUsedByUserTypeID", &S::HumanLastUsedByUserTypeID, "int", V),
            SQZGField("HumanLastRetrievedByDate", &S::HumanLastRetrievedByDate, "time_t", V),
            SQZGField("HumanLastRetrievedByID", &S::HumanLastRetrievedByID, "int64", V),
            SQZG_PAIR_ROW(S, HumanLastRetrievedBy, user),
            SQZGField("HumanLastRetrievedByUserTypeID", &S::HumanLastRetrievedByUserTypeID, "int",
                      V),
            SQZGField("ComponentCreationDate", &S::ComponentCreationDate, "time_t", V),
            SQZGField("ComponentCreatedByID", &S::ComponentCreatedByID, "int64", V),
            SQZG_PAIR_ROW(S, ComponentCreatedBy, user),
            SQZGField("ComponentCreatedByUserTypeID", &S::ComponentCreatedByUserTypeID, "int", V),
            SQZGField("ComponentLastUsedDate", &S::ComponentLastUsedDate, "time_t", V),
            SQZGField("ComponentLastUsedByID", &S::ComponentLastUsedByID, "int64", V),
            SQZG_PAIR_ROW(S, ComponentLastUsedBy, user),
            SQZGField("ComponentLastUsedByUserTypeID", &S::ComponentLastUsedByUserTypeID, "int", V),
            SQZGField("ComponentLastRetrievedDate", &S::ComponentLastRetrievedDate, "time_t", V),
            SQZGField("ComponentLastRetrievedByID", &S::ComponentLastRetrievedByID, "int64", V),
            SQZG_PAIR_ROW(S, ComponentLastRetrievedBy, user),
            SQZGField("ComponentLastRetrievedByUserTypeID", &S::ComponentLastRetrievedByUserTypeID,
                      "int", V),
            SQZGField("CompressedFileSize", &S::CompressedFileSize, "int64"),
            SQZGField("i64SafeId", &S::i64SafeId, "int64", V),
            SQZGField("ConfirmedDate", &S::ConfirmedDate, "time_t", V),
            SQZGField("ConfirmedBy", &S::ConfirmedBy, user),
            SQZGField("Path", &S::Path, "VQFolderName"),
            SQZGField("SafeName", &S::SafeName, "SafeName"));
    }
    static constexpr auto Reads() {
        using S = SQZGFile;
        return SQZGRows(
            SQZG_READ_PAIR(S, FileName, "FileName", 171), SQZGRead("Dir", &S::bDir),
            SQZG_READ_PAIR(S, FileTableName, "FileTableName", 29),
            SQZGRead("CreationDate", &S::CreationDate),
            SQZG_READ_PAIR(S, CreatedBy, "CreatedBy", 129),
            SQZGRead("DeletionDate", &S::DeletionDate),
            SQZG_READ_PAIR(S, DeletedBy, "DeletedBy", 129),
            SQZGRead("LastUsedDate", &S::LastUsedDate),
            SQZG_READ_PAIR(S, LastUsedBy, "LastUsedBy", 129), SQZGRead("FileSize", &S::FileSize),
            SQZGRead("History", &S::History), SQZGRead("Expdt", &S::Expdt),
            SQZGRead("FileWasAccessed", &S::FileAccessMarkFlags),
            SQZGRead("OwnerFlags", &S::OwnerFlags), SQZGRead("LockDate", &S::LockDate),
            SQZG_READ_PAIR(S, LockedBy, "LockedBy", 129), SQZGRead("ObjectType", &S::ObjectType),
            SQZGRead("FileNumber", &S::FileNumber), SQZGRead("bDraft", &S::bDraft),
            SQZGRead("bRetrieveLock", &S::bRetrieveLock),
            SQZGRead("FileCreationDate", &S::FileCreationDate),
            SQZG_READ_PAIR(S, FileCreatedBy, "FileCreatedBy", 129),
            SQZGRead("CIFSFileAttributes", &S::CIFSFileAttributes),
            SQZG_READ_PAIR(S, AgentLockedBy, "AgentLockedBy", 129),
            SQZGRead("Options", &S::Options),
            SQZGRead("i64LockedByUserObjectId", &S::LockedByUserId),
            SQZGRead("i64LockedByAgentObjectId", &S::LockedByAgentId),
            SQZGRead("iNeedConfirmStatus", &S::NeedConfirmStatus),
            SQZGRead("i64ObjectVersionId", &S::ObjectVersionId),
            SQZGRead("LastRetrieveDate", &S::LastRetrieveDate),
            SQZGRead("i64LastRetrievedByID", &S::LastRetrievedByID),
            SQZG_READ_PAIR(S, LastRetrievedBy, "LastRetrievedBy", 129),
            SQZGRead("iLastRetrievedByUserTypeID", &S::LastRetrievedByUserTypeID),
            SQZGRead("iCreatedByUserTypeID", &S::CreatedByUserTypeID),
            SQZGRead("iLastUsedByUserTypeID", &S::LastUsedByUserTypeID),
            SQZGRead("bDeletedByHuman", &S::bDeletedByHuman),
            SQZGRead("iDeletedByUserTypeID", &S::DeletedByUserTypeID),
            SQZGRead("bLockedByHuman", &S::bLockedByHuman),
            SQZGRead("iLockedByUserTypeID", &S::LockedByUserTypeID),
            SQZGRead("bFileCreationByHuman", &S::bFileCreationByHuman),
            SQZGRead("iFileCreatedByUserTypeID", &S::FileCreatedByUserTypeID),
            SQZGRead("HumanCreationDate", &S::HumanCreationDate),
            SQZGRead("i64HumanCreatedByID", &S::HumanCreatedByID),
            SQZG_READ_PAIR(S, HumanCreatedBy, "HumanCreatedBy", 129),
            SQZGRead("iHumanCreatedByUserTypeID", &S::HumanCreatedByUserTypeID),
            SQZGRead("HumanLastUsedDate", &S::HumanLastUsedDate),
            SQZGRead("i64HumanLastUsedByID", &S::HumanLastUsedByID),
            SQZG_READ_PAIR(S, HumanLastUsedBy, "HumanLastUsedBy", 129),
            SQZGRead("iHumanLastUsedByUserTypeID", &S::HumanLastUsedByUserTypeID),
            SQZGRead("HumanLastRetrievedByDate", &S::HumanLastRetrievedByDate),
            SQZGRead("i64HumanLastRetrievedByID", &S::HumanLastRetrievedByID),
            SQZG_READ_PAIR(S, HumanLastRetrievedBy, "HumanLastRetrievedBy", 129),
            SQZGRead("iHumanLastRetrievedByUserTypeID", &S::HumanLastRetrievedByUserTypeID),
            SQZGRead("ComponentCreationDate", &S::ComponentCreationDate),
            SQZGRead("i64ComponentCreatedByID", &S::ComponentCreatedByID),
            SQZG_READ_PAIR(S, ComponentCreatedBy, "ComponentCreatedBy", 129),
            SQZGRead("iComponentCreatedByUserTypeID", &S::ComponentCreatedByUserTypeID),
            SQZGRead("ComponentLastUsedDate", &S::ComponentLastUsedDate),
            SQZGRead("i64ComponentLastUsedByID", &S::ComponentLastUsedByID),
            SQZG_READ_PAIR(S, ComponentLastUsedBy, "ComponentLastUsedBy", 129),
            SQZGRead("iComponentLastUsedByUserTypeID", &S::ComponentLastUsedByUserTypeID),
            SQZGRead("ComponentLastRetrievedDate", &S::ComponentLastRetrievedDate),
            SQZGRead("i64ComponentLastRetrievedByID", &S::ComponentLastRetrievedByID),
            SQZG_READ_PAIR(S, ComponentLastRetrievedBy, "ComponentLastRetrievedBy", 129),
            SQZGRead("iComponentLastRetrievedByUserTypeID", &S::ComponentLastRetrievedByUserTypeID),
            SQZGRead("i64SafeId", &S::i64SafeId), SQZGRead("ConfirmedDate", &S::ConfirmedDate),
            SQZGRead("ConfirmedBy", &S::ConfirmedBy));
    }

    SQZG_PAIR(CQZGVaultFileName, FileName)
    bool bDir = false;
    SQZG_PAIR(CQZGVaultFileName, FileTableName)
    std::int64_t CreationDate = 0;
    SQZG_PAIR(Stringic, CreatedBy)
    std::int64_t DeletionDate = 0;
    SQZG_PAIR(Stringic, DeletedBy)
    std::int64_t LastUsedDate = 0;
    SQZG_PAIR(Stringic, LastUsedBy)
    std::int64_t FileSize = 0;
    std::int64_t History = 0;
    std::int64_t Expdt = 0;
    std::int16_t FileAccessMarkFlags = 0;
    std::uint16_t OwnerFlags = 0;
    std::int64_t LockDate = 0;
    SQZG_PAIR(Stringic, LockedBy)
    std::int16_t ObjectType = 0;
    std::int64_t FileNumber = 0;
    bool bDraft = false;
    bool bRetrieveLock = false;
    std::int64_t FileCreationDate = 0;
    SQZG_PAIR(Stringic, FileCreatedBy)
    std::int64_t CIFSFileAttributes = 0;
    SQZG_PAIR(Stringic, AgentLockedBy)
    std::int64_t Options = 0;
    std::int64_t LockedByUserId = 0;
    std::int64_t LockedByAgentId = 0;
    std::int64_t NeedConfirmStatus = 0;
    std::int64_t ObjectVersionId = 0;
    std::int64_t LastRetrieveDate = 0;
    std::int64_t LastRetrievedByID = 0;
    SQZG_PAIR(Stringic, LastRetrievedBy)
    std::int32_t LastRetrievedByUserTypeID = 0;
    std::int32_t CreatedByUserTypeID = 0;
    std::int32_t LastUsedByUserTypeID = 0;
    std::int64_t bDeletedByHuman = 0;
    std::int32_t DeletedByUserTypeID = 0;
    std::int64_t bLockedByHuman = 0;
    std::int32_t LockedByUserTypeID = 0;
    std::int64_t bFileCreationByHuman = 0;
    std::int32_t FileCreatedByUserTypeID = 0;
    std::int64_t HumanCreationDate = 0;
    std::int64_t HumanCreatedByID = 0;
    SQZG_PAIR(Stringic, HumanCreatedBy)
    std::int32_t HumanCreatedByUserTypeID = 0;
    std::int64_t HumanLastUsedDate = 0;
    std::int64_t HumanLastUsedByID = 0;
    SQZG_PAIR(Stringic, HumanLastUsedBy)
    std::int32_t HumanLastUsedByUserTypeID = 0;
    std::int64_t HumanLastRetrievedByDate = 0;
    std::int64_t HumanLastRetrievedByID = 0;
    SQZG_PAIR(Stringic, HumanLastRetrievedBy)
    std::int32_t HumanLastRetrievedByUserTypeID = 0;
    std::int64_t ComponentCreationDate = 0;
    std::int64_t ComponentCreatedByID = 0;
    SQZG_PAIR(Stringic, ComponentCreatedBy)
    std::int32_t ComponentCreatedByUserTypeID = 0;
    std::int64_t ComponentLastUsedDate = 0;
    std::int64_t ComponentLastUsedByID = 0;
    SQZG_PAIR(Stringic, ComponentLastUsedBy)
    std::int32_t ComponentLastUsedByUserTypeID = 0;
    std::int64_t ComponentLastRetrievedDate = 0;
    std::int64_t ComponentLastRetrievedByID = 0;
    SQZG_PAIR(Stringic, ComponentLastRetrievedBy)
    std::int32_t ComponentLastRetrievedByUserTypeID = 0;
    std::int64_t CompressedFileSize = 0;
    std::int64_t i64SafeId = 0;
    std::int64_t ConfirmedDate = 0;
    CQZGI18NString ConfirmedBy;  // Unicode only, whatever the switch
    CQZGVaultFileName Path;      // the folder, set by the service objects
    Stringic SafeName;           // set by the service objects
};

// One category of a file: a property of a password object (the narrow Name
// its key, the narrow Value its value, while the class's switch is false).
struct SQZGFileCategory : SQZGStruct<SQZGFileCategory, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGFileCategory)
    SQZG_I18N_EXPOSED(FileCategory)
    static constexpr char kDumpName[] = "FileCategory";
    using OutputRecord = FileCategoryOutputNG;
    static constexpr auto Fields() {
        using S = SQZGFileCategory;
        return SQZGRows(SQZGField("Id", &S::Id, "unsigned int", kSQZGVolatile),
                        SQZGField("Options", &S::Options, "unsigned int"),
                        SQZG_PAIR_ROW(S, Name, "I18NString"),
                        SQZG_PAIR_ROW(S, Value, "I18NString"));
    }
    static constexpr auto Reads() {
        using S = SQZGFileCategory;
        return SQZGRows(SQZGRead("Id", &S::Id), SQZGRead("Options", &S::Options),
                        SQZG_READ_PAIR(S, Name, "Name", 29),
                        SQZG_READ_PAIR(S, Value, "Value", 4000));
    }
    std::uint32_t Id = 0;
    std::uint32_t Options = 0;
    SQZG_PAIR(MuscleString, Name)   // compared exactly
    SQZG_PAIR(MuscleString, Value)  // compared exactly
};

struct SQZGFileCategoriesList : SQZGStruct<SQZGFileCategoriesList, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGFileCategoriesList)
    static constexpr char kDumpName[] = "FileCategoriesList";
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("Categorys", &SQZGFileCategoriesList::Categorys, ""));
    }
    SQZGList<SQZGFileCategory> Categorys;
};

// The output of FindFiles, FilesList, FoldersList and FileVersions.
struct SQZGFilesList : SQZGStruct<SQZGFilesList, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGFilesList)
    static constexpr char kDumpName[] = "FilesList";
    static constexpr auto Fields() {
        using S = SQZGFilesList;
        return SQZGRows(SQZGField("Files", &S::Files, ""),
                        SQZGField("FileIdentifiers", &S::FileIdentifiers, ""));
    }
    SQZGList<SQZGFile> Files;
    SQZGList<SQZGFileIdentifier> FileIdentifiers;
};

// What a fetch leaves for a later call.
struct SQZGFetchInfo : SQZGStruct<SQZGFetchInfo, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGFetchInfo)
    static constexpr char kDumpName[] = "FetchInfo";
    static constexpr auto Fields() {
        using S = SQZGFetchInfo;
        return SQZGRows(
            SQZGField("TempFullFileNameForResume", &S::TempFullFileNameForResume, "FSFileName"),
            SQZGField("V2VHandle", &S::V2VHandle, "long"));
    }
    CQZGUnixFSFileName TempFullFileNameForResume;  // compared exactly
    std::int64_t V2VHandle = 0;                    // 0: none
};

struct SQZGFileFetchResult : SQZGStruct<SQZGFileFetchResult, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGFileFetchResult)
    static constexpr char kDumpName[] = "FileFetchResult";
    static constexpr auto Fields() {
        using S = SQZGFileFetchResult;
        return SQZGRows(SQZGField("File", &S::File, ""), SQZGField("FetchInfo", &S::FetchInfo, ""));
    }
    SQZGFile File;
    SQZGFetchInfo FetchInfo;
};

// The result of GetPasswordObject: the object's file record and its content.
struct SQZGPasswordObject : SQZGStruct<SQZGPasswordObject, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGPasswordObject)
    static constexpr char kDumpName[] = "PasswordObject";
    static constexpr auto Fields() {
        using S = SQZGPasswordObject;
        return SQZGRows(SQZGField("File", &S::File, ""),
                        SQZGField("Password", &S::Password, "PasswordObjectContent"));
    }
    // Password := the first `length` bytes of the fetched content, cut at the
    // first NUL among them (the old content wiped first).
    void SetContent(char const* content, std::size_t length);

    SQZGFile File;
    destructablestring Password;
};

// The result of FileOpen, FileCreate, FileStore, PutPasswordObject and
// FileStoreMem.
struct SQZGFileHandleResult : SQZGStruct<SQZGFileHandleResult, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGFileHandleResult)
    static constexpr char kDumpName[] = "FileHandleResult";
    static constexpr auto Fields() {
        using S = SQZGFileHandleResult;
        return SQZGRows(SQZGField("File", &S::File, ""),
                        SQZGField("FileHandle", &S::FileHandle, "long", kSQZGVolatile));
    }
    SQZGFile File;
    std::int64_t FileHandle = 0;
};

// The result of FileWrite. EncodedSeekHandle carries the open file's seek
// state (its file key and digest state among it): a wiped text, dumped "...".
struct SQZGFileWriteResult : SQZGStruct<SQZGFileWriteResult, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGFileWriteResult)
    static constexpr char kDumpName[] = "FileWriteResult";
    static constexpr auto Fields() {
        using S = SQZGFileWriteResult;
        return SQZGRows(SQZGField("File", &S::File, ""),
                        SQZGField("EncodedSeekHandle", &S::EncodedSeekHandle, "String",
                                  kSQZGVolatile | kSQZGMasked));
    }
    SQZGFile File;
    destructablestring EncodedSeekHandle;
};

// Made once, in the area's source: every unit that uses a structure would
// otherwise make the pattern's members again for it.
extern template class SQZGStruct<SQZGFileIdentifier, SQZGResultKind>;
extern template class SQZGStruct<SQZGFile, SQZGResultKind>;
extern template class SQZGStruct<SQZGFileCategory, SQZGResultKind>;
extern template class SQZGStruct<SQZGFileCategoriesList, SQZGResultKind>;
extern template class SQZGStruct<SQZGFilesList, SQZGResultKind>;
extern template class SQZGStruct<SQZGFetchInfo, SQZGResultKind>;
extern template class SQZGStruct<SQZGFileFetchResult, SQZGResultKind>;
extern template class SQZGStruct<SQZGPasswordObject, SQZGResultKind>;
extern template class SQZGStruct<SQZGFileHandleResult, SQZGResultKind>;
extern template class SQZGStruct<SQZGFileWriteResult, SQZGResultKind>;
