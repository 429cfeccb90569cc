#pragma once
// The inputs and answers of the Vault's backup, restore and replication
// services: full backup ("GenerateFullBackupServ"), flush of the binary logs
// ("FlushBinaryLogsServ"), a backup file fetched ("BackupGetFileServ") or a
// restore file sent ("RestorePutFileServ"), the synchronisation after a
// restore ("SyncSafeServ"), a Safe's backup files ("BackupFilesListServ"),
// the metadata load ("LoadMetadataToBackupDBServ"), and the replication check
// that a credential-file password change asks before it changes a password
// with the disaster-recovery protection on: has the object (by default: the
// logged-on user's current password) reached the required disaster-recovery
// Vaults? ("WasObjectReplicatedByRequiredDRsServ").
//
// The parameters are Vault-service inputs (holder, bundle information, one
// cache entry, no dump); the service calls write their keywords. CheckValid
// returns 0 or the negative number of the first check that fails, its QZSVL
// message on the thread's error stack (Safe names: no wildcards, QZSVL013E to
// QZSVL016E; folders QZSVL001E to QZSVL004E). Safe and Vault folder names
// compare ignoring case, local file names and pool names exactly.
//
// The answers are details or lists and dump. SQZGBackupFile reads record 47;
// the others are filled from an answer's raw data by the readers below, each
// bounded by the data's length: data that end early are a malformed answer
// (QZVaultOutputDeserializationException, GXFMT075E) and change nothing. One
// thread at a time.

#include <cstddef>
#include <cstdint>

#include "Nimbet/NimbetStructs/SQZGBase/SQZGStructPattern.h"
#include "vqserv/VaultProtocol/QZVOutputProcessRecords.h"

// Inputs whose fields are checked by nothing but the Vault.
template <class TDerived>
struct SQZGBackupPoolParms : SQZGStruct<TDerived, SQZGVaultInputKind> {
    int CheckValid() const { return 0; }

protected:
    SQZGBackupPoolParms() = default;
    SQZGBackupPoolParms(SQZGBackupPoolParms const& other)
        : SQZGStruct<TDerived, SQZGVaultInputKind>(other) {}
    SQZGBackupPoolParms& operator=(SQZGBackupPoolParms const&) { return *this; }
};

struct SQZGGenerateFullBackupParms : SQZGBackupPoolParms<SQZGGenerateFullBackupParms> {
    SQZG_STRUCT_MEMBERS_OF(SQZGGenerateFullBackupParms, SQZGBackupPoolParms)
    static constexpr auto Fields() {
        using S = SQZGGenerateFullBackupParms;
        return SQZGRows(SQZGField("BackupPoolName", &S::BackupPoolName, "String"),
                        SQZGField("GenerateBackupOptions", &S::GenerateBackupOptions, "int"));
    }
    MuscleString BackupPoolName;             // keyword BackupPoolName (267)
    std::int32_t GenerateBackupOptions = 0;  // keyword GenerateBackupOptions (341)
};

struct SQZGFlushBinaryLogsParms : SQZGBackupPoolParms<SQZGFlushBinaryLogsParms> {
    SQZG_STRUCT_MEMBERS_OF(SQZGFlushBinaryLogsParms, SQZGBackupPoolParms)
    static constexpr auto Fields() {
        using S = SQZGFlushBinaryLogsParms;
        return SQZGRows(SQZGField("BackupPoolName", &S::BackupPoolName, "String"),
                        SQZGField("GenerateBackupOptions", &S::GenerateBackupOptions, "int"),
                        SQZGField("LastReplicationTime", &S::LastReplicationTime, "int64"));
    }
    // The low 32 bits of LastReplicationTime as the signed value the Vault
    // reads (keyword LastReplicationTime, 420).
    std::int32_t LastReplicationTimeSent() const {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(LastReplicationTime));
    }
    MuscleString BackupPoolName;
    std::int32_t GenerateBackupOptions = 0;
    std::int64_t LastReplicationTime = 0;
};

struct SQZGLoadMetatdataToBackupDatabaseParms
    : SQZGBackupPoolParms<SQZGLoadMetatdataToBackupDatabaseParms> {
    SQZG_STRUCT_MEMBERS_OF(SQZGLoadMetatdataToBackupDatabaseParms, SQZGBackupPoolParms)
    static constexpr auto Fields() {
        return SQZGRows(SQZGField(
            "BackupPoolName", &SQZGLoadMetatdataToBackupDatabaseParms::BackupPoolName, "String"));
    }
    MuscleString BackupPoolName;
};

// A file of a Safe's backup and the local file it is written to or sent
// from (LocalFolder and LocalFile are joined by the service object and never
// sent). CheckValid: the Safe name, optional, then the folder, optional.
int SQZGCheckBackupTransfer(Stringic const& safe, CQZGVaultFileName const& folder);
template <class TDerived>
struct SQZGBackupTransferParms : SQZGStruct<TDerived, SQZGVaultInputKind> {
    int CheckValid() const { return SQZGCheckBackupTransfer(SafeName, FolderName); }

    std::int16_t ObjectType = 0;  // keyword ObjectType (44)
    Stringic SafeName;            // keyword SafeName (1)
    // Keyword FolderName (19), with one backslash appended when not empty.
    CQZGVaultFileName FolderName;
    CQZGUnixFSFileName FileName;  // keyword FileName (27), compared exactly
    CQZGUnixFSFileName LocalFolder;
    CQZGUnixFSFileName LocalFile;

protected:
    SQZGBackupTransferParms() = default;
    SQZGBackupTransferParms(SQZGBackupTransferParms const& other)
        : SQZGStruct<TDerived, SQZGVaultInputKind>(other) {}
    SQZGBackupTransferParms& operator=(SQZGBackupTransferParms const&) { return *this; }
};

// The value of FolderName as the transfer services send it.
MuscleString SQZGBackupFolderToSend(CQZGVaultFileName const& folder);

struct SQZGGetBackupFileParms : SQZGBackupTransferParms<SQZGGetBackupFileParms> {
    SQZG_STRUCT_MEMBERS_OF(SQZGGetBackupFileParms, SQZGBackupTransferParms)
    static constexpr auto Fields() {
        using S = SQZGGetBackupFileParms;
        return SQZGRows(SQZGField("ObjectType", &S::ObjectType, "short"),
                        SQZGField("SafeName", &S::SafeName, "SafeName"),
                        SQZGField("FolderName", &S::FolderName, "VQFolderName"),
                        SQZGField("FileName", &S::FileName, "FSFileName"),
                        SQZGField("BackupPoolName", &S::BackupPoolName, "String"),
                        SQZGField("KeepDumpFile", &S::KeepDumpFile, "bool"),
                        SQZGField("LocalFolder", &S::LocalFolder, "FSFileName"),
                        SQZGField("LocalFile", &S::LocalFile, "FSFileName"));
    }
    MuscleString BackupPoolName;  // keyword BackupPoolName (267)
    bool KeepDumpFile = false;    // keyword KeepDumpFile (262), "Y" or "N"
};

struct SQZGSafeRestorePutParms : SQZGBackupTransferParms<SQZGSafeRestorePutParms> {
    SQZG_STRUCT_MEMBERS_OF(SQZGSafeRestorePutParms, SQZGBackupTransferParms)
    static constexpr auto Fields() {
        using S = SQZGSafeRestorePutParms;
        return SQZGRows(SQZGField("ObjectType", &S::ObjectType, "short"),
                        SQZGField("SafeName", &S::SafeName, "SafeName"),
                        SQZGField("FolderName", &S::FolderName, "VQFolderName"),
                        SQZGField("FileName", &S::FileName, "FSFileName"),
                        SQZGField("LocalFolder", &S::LocalFolder, "FSFileName"),
                        SQZGField("LocalFile", &S::LocalFile, "FSFileName"));
    }
};

struct SQZGSynchronizeSafePostRestoreParms
    : SQZGStruct<SQZGSynchronizeSafePostRestoreParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGSynchronizeSafePostRestoreParms)
    static constexpr auto Fields() {
        using S = SQZGSynchronizeSafePostRestoreParms;
        return SQZGRows(SQZGField("SafeName", &S::SafeName, "SafeName"),
                        SQZGField("TargetSafeName", &S::TargetSafeName, "SafeName"));
    }
    // Both Safe names mandatory, no wildcards.
    int CheckValid() const;

    Stringic SafeName;        // keyword SafeName (1)
    Stringic TargetSafeName;  // keyword TargetSafeName (368)
};

struct SQZGSafeBackupFilesListParms : SQZGStruct<SQZGSafeBackupFilesListParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGSafeBackupFilesListParms)
    static constexpr auto Fields() {
        using S = SQZGSafeBackupFilesListParms;
        return SQZGRows(SQZG_PAIR_ROW(S, SafeName, "SafeName"),
                        SQZGField("FromDate", &S::FromDate, "int64"));
    }
    // The accessor's value: a Unicode Safe name, mandatory, no wildcards.
    int CheckValid() const;

    SQZG_PAIR(Stringic, SafeName)  // keyword SafeName (1), UTF-8 from 7.00
    std::int64_t FromDate = 0;     // keyword FromDate (32)
};

struct SQZGWasObjectReplicatedByRequiredDRsParms
    : SQZGStruct<SQZGWasObjectReplicatedByRequiredDRsParms, SQZGVaultInputKind> {
    SQZG_STRUCT_MEMBERS(SQZGWasObjectReplicatedByRequiredDRsParms)
    static constexpr auto Fields() {
        using S = SQZGWasObjectReplicatedByRequiredDRsParms;
        return SQZGRows(SQZGField("ReplicationObjectType", &S::ReplicationObjectType, "short"),
                        SQZGField("SafeName", &S::SafeName, "SafeName"),
                        SQZGField("FileName", &S::FileName, "VQFileName"));
    }
    int CheckValid() const;

    std::int16_t ReplicationObjectType = 0;  // keyword ReplicationObjectType (340)
    Stringic SafeName;                       // keyword SafeName (1)
    CQZGVaultFileName FileName;              // keyword FileName (27)
};

struct SQZGWasObjectReplicatedByRequiredDRsDetails
    : SQZGStruct<SQZGWasObjectReplicatedByRequiredDRsDetails, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGWasObjectReplicatedByRequiredDRsDetails)
    static constexpr char kDumpName[] = "WasObjectReplicatedByRequiredDRsDetails";
    static constexpr auto Fields() {
        return SQZGRows(
            SQZGField("bReplicationPerformed",
                      &SQZGWasObjectReplicatedByRequiredDRsDetails::bReplicationPerformed, "bool"));
    }
    // From the answer's data (host order, `length` bytes): true when the
    // 32-bit value that begins them is not 0. Fewer than 4 bytes is a
    // malformed answer (QZVaultOutputDeserializationException, GXFMT075E) and
    // changes nothing.
    void ReadFromAnswerData(char const* data, std::size_t length);

    bool bReplicationPerformed = false;
};

// One backup file (record 47). FullFileName compares and dumps through the
// pair's value (exactly), whichever member holds it.
struct SQZGBackupFile : SQZGStruct<SQZGBackupFile, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGBackupFile)
    SQZG_I18N_EXPOSED(BackupFile)
    static constexpr char kDumpName[] = "BackupFile";
    using OutputRecord = BackupFilesListOutputNG;
    static constexpr auto Fields() {
        using S = SQZGBackupFile;
        return SQZGRows(
            SQZG_PAIR_ROW(S, FullFileName, "I18NString"),
            SQZGField("LastModifiedDate", &S::LastModifiedDate, "time_t", kSQZGVolatile),
            SQZGField("ObjectType", &S::ObjectType, "short"),
            SQZGField("FileSize", &S::FileSize, "int64"));
    }
    static constexpr auto Reads() {
        using S = SQZGBackupFile;
        return SQZGRows(SQZG_READ_PAIR(S, FullFileName, "szFullFileName", 261),
                        SQZGRead("LastModifiedDate", &S::LastModifiedDate),
                        SQZGRead("ObjectType", &S::ObjectType),
                        SQZGRead("i64FileSize", &S::FileSize));
    }
    SQZG_PAIR(CQZGUnixFSFileName, FullFileName)
    std::int64_t LastModifiedDate = 0;
    std::int16_t ObjectType = 0;
    std::int64_t FileSize = 0;
};

struct SQZGBackupFilesList : SQZGStruct<SQZGBackupFilesList, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGBackupFilesList)
    static constexpr char kDumpName[] = "BackupFilesList";
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("BackupFiles", &SQZGBackupFilesList::BackupFiles, ""));
    }
    SQZGList<SQZGBackupFile> BackupFiles;
};

struct SQZGFullBackupDetails : SQZGStruct<SQZGFullBackupDetails, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGFullBackupDetails)
    static constexpr char kDumpName[] = "FullBackupDetails";
    static constexpr auto Fields() {
        using S = SQZGFullBackupDetails;
        return SQZGRows(SQZGField("FileNumber", &S::FileNumber, "int64"),
                        SQZGField("BackupFiles", &S::BackupFiles, ""));
    }
    // FileNumber from the 64-bit value (host order) that begins the answer's
    // `length` bytes of data; fewer than 8 is a malformed answer.
    void ReadFileNumber(char const* data, std::size_t length);

    std::int64_t FileNumber = 0;
    SQZGList<SQZGBackupFile> BackupFiles;
};

struct SQZGSyncronizeMessage : SQZGStruct<SQZGSyncronizeMessage, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGSyncronizeMessage)
    static constexpr char kDumpName[] = "SyncronizeMessage";
    static constexpr auto Fields() {
        return SQZGRows(SQZGField("Message", &SQZGSyncronizeMessage::Message, "String"));
    }
    MuscleString Message;  // compared exactly
};

struct SQZGSynchronizeSafePostRestoreDetails
    : SQZGStruct<SQZGSynchronizeSafePostRestoreDetails, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGSynchronizeSafePostRestoreDetails)
    static constexpr char kDumpName[] = "SynchronizeSafePostRestoreDetails";
    static constexpr auto Fields() {
        return SQZGRows(
            SQZGField("Messages", &SQZGSynchronizeSafePostRestoreDetails::Messages, ""));
    }
    // Appends one message per text of the answer's data (texts each ended by
    // a zero byte, the sequence by an empty text). A text or the sequence
    // that is not ended within the `length` bytes is a malformed answer: the
    // list keeps what it held.
    void ReadFromAnswerData(char const* data, std::size_t length);

    SQZGList<SQZGSyncronizeMessage> Messages;
};

// The number of the next binary log file needed (filled by no service).
struct SQZGNextNeededBinaryLogNumber : SQZGStruct<SQZGNextNeededBinaryLogNumber, SQZGResultKind> {
    SQZG_STRUCT_MEMBERS(SQZGNextNeededBinaryLogNumber)
    static constexpr char kDumpName[] = "NextNeededBinaryLogNumber";
    static constexpr auto Fields() {
        return SQZGRows(
            SQZGField("FileNumber", &SQZGNextNeededBinaryLogNumber::FileNumber, "int64"));
    }
    std::int64_t FileNumber = 0;
};

// Made once, in the area's source: every unit that uses a structure would
// otherwise make the pattern's members again for it.
extern template class SQZGStruct<SQZGWasObjectReplicatedByRequiredDRsParms, SQZGVaultInputKind>;
extern template class SQZGStruct<SQZGWasObjectReplicatedByRequiredDRsDetails, SQZGResultKind>;
