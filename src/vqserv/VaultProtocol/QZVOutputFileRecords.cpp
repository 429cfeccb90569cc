/*
 * Describes the fields of the records about files: listed and found files, file categories, search
 * totals, transfers and block reads and writes. Each record is a list of parts, each part a run of
 * field rows, and the tables at the end bind the lists to the record classes. The rows of a file
 * are shared by the listed and the found file, the latter adding where the file lies. Most texts
 * come in several forms under one base name, for peers of different versions, while the block
 * records have a single form for any version.
 */
#include "vqserv/VaultProtocol/QZVOutputFileRecords.h"

#include "vqserv/VaultProtocol/QZVOutputRecordKinds.h"

using namespace qzv_kinds;

namespace {

constexpr QZVOutputFieldRow kFileListRows[] = {
    QZVField<Text<171, &VERSION_7_00>>("FileName"),
    QZVFormOf<TextForm<171, &VERSION_4_60>>("FileName_4_60", "FileName"),
    QZVFormOf<TextFixedForm<171, &VERSION_3_10>>("FileName_3_20SR1", "FileName"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("Dir"),
    QZVField<Text<29, &VERSION_7_00>>("FileTableName"),
    QZVFormOf<TextForm<29, &VERSION_4_60>>("FileTableName_4_60", "FileTableName"),
    QZVFormOf<TextFixedForm<29, &VERSION_3_10>>("FileTableName_3_20SR1", "FileTableName"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("CreationDate"),
    QZVField<Text<129, &VERSION_7_00>>("CreatedBy"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("CreatedBy_5_00", "CreatedBy"),
    QZVFormOf<TextForm<29, &VERSION_4_60>>("CreatedBy_4_60", "CreatedBy"),
    QZVFormOf<TextFixedForm<29, &VERSION_3_10>>("CreatedBy_3_20SR1", "CreatedBy"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("DeletionDate"),
    QZVField<Text<129, &VERSION_7_00>>("DeletedBy"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("DeletedBy_5_00", "DeletedBy"),
    QZVFormOf<TextForm<29, &VERSION_4_60>>("DeletedBy_4_60", "DeletedBy"),
    QZVFormOf<TextFixedForm<29, &VERSION_3_10>>("DeletedBy_3_20SR1", "DeletedBy"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("LastUsedDate"),
    QZVField<Text<129, &VERSION_7_00>>("LastUsedBy"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("LastUsedBy_5_00", "LastUsedBy"),
    QZVFormOf<TextForm<29, &VERSION_4_60>>("LastUsedBy_4_60", "LastUsedBy"),
    QZVFormOf<TextFixedForm<29, &VERSION_3_10>>("LastUsedBy_3_20SR1", "LastUsedBy"),
    QZVField<Number<std::int64_t, &VERSION_3_10>>("FileSize"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("History"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("Expdt"),
    QZVField<Number<std::int16_t, &VERSION_3_10>>("FileWasAccessed"),
    QZVField<Number<std::uint16_t, &VERSION_3_10>>("OwnerFlags"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("LockDate"),
    QZVField<Text<129, &VERSION_7_00>>("LockedBy"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("LockedBy_5_00", "LockedBy"),
    QZVFormOf<TextForm<29, &VERSION_4_60>>("LockedBy_4_60", "LockedBy"),
    QZVFormOf<TextFixedForm<29, &VERSION_3_10>>("LockedBy_3_20SR1", "LockedBy"),
    QZVField<Number<std::int16_t, &VERSION_3_10>>("ObjectType"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("FileNumber"),
    QZVField<Number<std::int16_t, &VERSION_3_10>>("bDraft"),
    QZVField<Number<std::int16_t, &VERSION_3_10>>("bRetrieveLock"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("FileCreationDate"),
    QZVField<Text<129, &VERSION_7_00>>("FileCreatedBy"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("FileCreatedBy_5_00", "FileCreatedBy"),
    QZVFormOf<TextForm<29, &VERSION_4_60>>("FileCreatedBy_4_60", "FileCreatedBy"),
    QZVFormOf<TextFixedForm<29, &VERSION_3_10>>("FileCreatedBy_3_20SR1", "FileCreatedBy"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("CIFSFileAttributes"),
    QZVField<Text<129, &VERSION_7_00>>("AgentLockedBy"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("AgentLockedBy_5_00", "AgentLockedBy"),
    QZVFormOf<TextForm<29, &VERSION_4_60>>("AgentLockedBy_4_60", "AgentLockedBy"),
    QZVFormOf<TextFixedForm<29, &VERSION_3_10>>("AgentLockedBy_3_20SR1", "AgentLockedBy"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("Options"),
    QZVField<Text<29, &VERSION_7_00>>("SMBLocks1"),
    QZVFormOf<TextForm<29, &VERSION_4_60>>("SMBLocks1_4_60", "SMBLocks1"),
    QZVFormOf<TextFixedForm<29, &VERSION_3_10>>("SMBLocks1_3_20SR1", "SMBLocks1"),
    QZVField<Number<std::uint32_t, &VERSION_3_10>>("iSmbLockOptions1"),
    QZVField<Text<29, &VERSION_7_00>>("SMBLocks2"),
    QZVFormOf<TextForm<29, &VERSION_4_60>>("SMBLocks2_4_60", "SMBLocks2"),
    QZVFormOf<TextFixedForm<29, &VERSION_3_10>>("SMBLocks2_3_20SR1", "SMBLocks2"),
    QZVField<Number<std::uint32_t, &VERSION_3_10>>("iSmbLockOptions2"),
    QZVField<Text<29, &VERSION_7_00>>("SMBLocks3"),
    QZVFormOf<TextForm<29, &VERSION_4_60>>("SMBLocks3_4_60", "SMBLocks3"),
    QZVFormOf<TextFixedForm<29, &VERSION_3_10>>("SMBLocks3_3_20SR1", "SMBLocks3"),
    QZVField<Number<std::uint32_t, &VERSION_3_10>>("iSmbLockOptions3"),
    QZVField<Text<29, &VERSION_7_00>>("SMBLocks4"),
    QZVFormOf<TextForm<29, &VERSION_4_60>>("SMBLocks4_4_60", "SMBLocks4"),
    QZVFormOf<TextFixedForm<29, &VERSION_3_10>>("SMBLocks4_3_20SR1", "SMBLocks4"),
    QZVField<Number<std::uint32_t, &VERSION_3_10>>("iSmbLockOptions4"),
    QZVField<Text<29, &VERSION_7_00>>("SMBLocks5"),
    QZVFormOf<TextForm<29, &VERSION_4_60>>("SMBLocks5_4_60", "SMBLocks5"),
    QZVFormOf<TextFixedForm<29, &VERSION_3_10>>("SMBLocks5_3_20SR1", "SMBLocks5"),
    QZVField<Number<std::uint32_t, &VERSION_3_10>>("iSmbLockOptions5"),
    QZVField<Text<29, &VERSION_7_00>>("SMBLocks6"),
    QZVFormOf<TextForm<29, &VERSION_4_60>>("SMBLocks6_4_60", "SMBLocks6"),
    QZVFormOf<TextFixedForm<29, &VERSION_3_10>>("SMBLocks6_3_20SR1", "SMBLocks6"),
    QZVField<Number<std::uint32_t, &VERSION_3_10>>("iSmbLockOptions6"),
    QZVField<Text<29, &VERSION_7_00>>("SMBLocks7"),
    QZVFormOf<TextForm<29, &VERSION_4_60>>("SMBLocks7_4_60", "SMBLocks7"),
    QZVFormOf<TextFixedForm<29, &VERSION_3_10>>("SMBLocks7_3_20SR1", "SMBLocks7"),
    QZVField<Number<std::uint32_t, &VERSION_3_10>>("iSmbLockOptions7"),
    QZVField<Text<29, &VERSION_7_00>>("SMBLocks8"),
    QZVFormOf<TextForm<29, &VERSION_4_60>>("SMBLocks8_4_60", "SMBLocks8"),
    QZVFormOf<TextFixedForm<29, &VERSION_3_10>>("SMBLocks8_3_20SR1", "SMBLocks8"),
    QZVField<Number<std::uint32_t, &VERSION_3_10>>("iSmbLockOptions8"),
    QZVField<Number<std::int64_t, &VERSION_3_51>>("i64LockedByUserObjectId"),
    QZVField<Number<std::int64_t, &VERSION_3_51>>("i64LockedByAgentObjectId"),
    QZVField<Number<std::int32_t, &VERSION_4_00>>("iNeedConfirmStatus"),
    QZVField<Number<std::int64_t, &VERSION_5_00>>("i64ObjectVersionId"),
    QZVField<Number<std::int32_t, &VERSION_5_00>>("LastRetrieveDate"),
    QZVField<Number<std::int64_t, &VERSION_5_00>>("i64LastRetrievedByID"),
    QZVField<Text<129, &VERSION_7_00>>("LastRetrievedBy"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("LastRetrievedBy_5_00", "LastRetrievedBy"),
    QZVField<Number<std::int32_t, &VERSION_5_00>>("iLastRetrievedByUserTypeID"),
    QZVField<Number<std::int32_t, &VERSION_5_00>>("iCreatedByUserTypeID"),
    QZVField<Number<std::int32_t, &VERSION_5_00>>("iLastUsedByUserTypeID"),
    QZVField<Number<std::int16_t, &VERSION_5_00>>("bDeletedByHuman"),
    QZVField<Number<std::int32_t, &VERSION_5_00>>("iDeletedByUserTypeID"),
    QZVField<Number<std::int16_t, &VERSION_5_00>>("bLockedByHuman"),
    QZVField<Number<std::int32_t, &VERSION_5_00>>("iLockedByUserTypeID"),
    QZVField<Number<std::int16_t, &VERSION_5_00>>("bFileCreationByHuman"),
    QZVField<Number<std::int32_t, &VERSION_5_00>>("iFileCreatedByUserTypeID"),
    QZVField<Number<std::int32_t, &VERSION_5_00>>("HumanCreationDate"),
    QZVField<Number<std::int64_t, &VERSION_5_00>>("i64HumanCreatedByID"),
    QZVField<Text<129, &VERSION_7_00>>("HumanCreatedBy"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("HumanCreatedBy_5_00", "HumanCreatedBy"),
    QZVField<Number<std::int32_t, &VERSION_5_00>>("iHumanCreatedByUserTypeID"),
    QZVField<Number<std::int32_t, &VERSION_5_00>>("HumanLastUsedDate"),
    QZVField<Number<std::int64_t, &VERSION_5_00>>("i64HumanLastUsedByID"),
    QZVField<Text<129, &VERSION_7_00>>("HumanLastUsedBy"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("HumanLastUsedBy_5_00", "HumanLastUsedBy"),
    QZVField<Number<std::int32_t, &VERSION_5_00>>("iHumanLastUsedByUserTypeID"),
    QZVField<Number<std::int32_t, &VERSION_5_00>>("HumanLastRetrievedByDate"),
    QZVField<Number<std::int64_t, &VERSION_5_00>>("i64HumanLastRetrievedByID"),
    QZVField<Text<129, &VERSION_7_00>>("HumanLastRetrievedBy"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("HumanLastRetrievedBy_5_00", "HumanLastRetrievedBy"),
    QZVField<Number<std::int32_t, &VERSION_5_00>>("iHumanLastRetrievedByUserTypeID"),
    QZVField<Number<std::int32_t, &VERSION_5_00>>("ComponentCreationDate"),
    QZVField<Number<std::int64_t, &VERSION_5_00>>("i64ComponentCreatedByID"),
    QZVField<Text<129, &VERSION_7_00>>("ComponentCreatedBy"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("ComponentCreatedBy_5_00", "ComponentCreatedBy"),
    QZVField<Number<std::int32_t, &VERSION_5_00>>("iComponentCreatedByUserTypeID"),
    QZVField<Number<std::int32_t, &VERSION_5_00>>("ComponentLastUsedDate"),
    QZVField<Number<std::int64_t, &VERSION_5_00>>("i64ComponentLastUsedByID"),
    QZVField<Text<129, &VERSION_7_00>>("ComponentLastUsedBy"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("ComponentLastUsedBy_5_00", "ComponentLastUsedBy"),
    QZVField<Number<std::int32_t, &VERSION_5_00>>("iComponentLastUsedByUserTypeID"),
    QZVField<Number<std::int32_t, &VERSION_5_00>>("ComponentLastRetrievedDate"),
    QZVField<Number<std::int64_t, &VERSION_5_00>>("i64ComponentLastRetrievedByID"),
    QZVField<Text<129, &VERSION_7_00>>("ComponentLastRetrievedBy"),
    QZVFormOf<TextForm<129, &VERSION_5_00>>("ComponentLastRetrievedBy_5_00",
                                            "ComponentLastRetrievedBy"),
    QZVField<Number<std::int32_t, &VERSION_5_00>>("iComponentLastRetrievedByUserTypeID"),
    QZVField<Number<std::int64_t, &VERSION_7_00>>("i64SafeId"),
    QZVField<Number<std::int32_t, &VERSION_7_10>>("ConfirmedDate"),
    QZVField<Text<129, &VERSION_7_10>>("ConfirmedBy"),
};

// Name keeps the size 29 in all its forms, but Value grows from 161 to 4000 at 6.00. A 5.50 peer
// falls to the 4.60 form and so to 161, while a 6.00 peer has the full room. The form of 6.00 and
// that of 7.00 have the same size and differ in kind only, so both are needed.
constexpr QZVOutputFieldRow kFileCategoryOutputRows[] = {
    QZVField<Number<std::uint32_t, &VERSION_3_10>>("Id"),
    QZVField<Number<std::uint32_t, &VERSION_3_10>>("Options"),
    QZVField<Text<29, &VERSION_7_00>>("Name"),
    QZVFormOf<TextForm<29, &VERSION_4_60>>("Name_4_60", "Name"),
    QZVFormOf<TextFixedForm<29, &VERSION_3_10>>("Name_3_20SR1", "Name"),
    QZVField<Text<4000, &VERSION_7_00>>("Value"),
    QZVFormOf<TextForm<4000, &VERSION_6_00>>("Value_6_00", "Value"),
    QZVFormOf<TextForm<161, &VERSION_4_60>>("Value_4_60", "Value"),
    QZVFormOf<TextFixedForm<161, &VERSION_3_10>>("Value_3_20SR1", "Value"),
};
// Nine rows but four fields: Id, Options, Name in three forms and Value in four.
constexpr std::span<QZVOutputFieldRow const> kFileCategoryOutputParts[] = {kFileCategoryOutputRows};

// A listed file is the shared rows and nothing more. A span holds only a pointer and a count, so
// this record and the found file read the same array, and a change to kFileListRows reaches both.
constexpr std::span<QZVOutputFieldRow const> kFilesListOutputParts[] = {kFileListRows};

// Tells where a found file lies: its Safe and its folder. The old form of FolderFileTableName
// starts at 3.51, although its suffix is the same as that of the SafeName and FolderName forms,
// which start at 3.10. A 3.10 peer therefore has the names of the Safe and the folder, but neither
// i64SafeObjectId nor FolderFileTableName. The base names differ from those in kFileListRows,
// which keeps each form tied to one field when the two parts stand in one record.
constexpr QZVOutputFieldRow kFindFilesListOutputRows[] = {
    QZVField<Text<29, &VERSION_7_00>>("SafeName"),
    QZVFormOf<TextForm<29, &VERSION_4_60>>("SafeName_4_60", "SafeName"),
    QZVFormOf<TextFixedForm<29, &VERSION_3_10>>("SafeName_3_20SR1", "SafeName"),
    QZVField<Text<171, &VERSION_7_00>>("FolderName"),
    QZVFormOf<TextForm<171, &VERSION_4_60>>("FolderName_4_60", "FolderName"),
    QZVFormOf<TextFixedForm<171, &VERSION_3_10>>("FolderName_3_20SR1", "FolderName"),
    QZVField<Number<std::int64_t, &VERSION_3_51>>("i64SafeObjectId"),
    QZVField<Text<29, &VERSION_7_00>>("FolderFileTableName"),
    QZVFormOf<TextForm<29, &VERSION_4_60>>("FolderFileTableName_4_60", "FolderFileTableName"),
    QZVFormOf<TextFixedForm<29, &VERSION_3_51>>("FolderFileTableName_3_20SR1",
                                                "FolderFileTableName"),
};
// The file's own rows come first, so SafeName follows ConfirmedBy. A field added at the end of
// kFileListRows is the last one of a listed file but stands in the middle of this record, ahead of
// SafeName. Swapping the parts would move every field of the record.
constexpr std::span<QZVOutputFieldRow const> kFindFilesListOutputParts[] = {
    kFileListRows, kFindFilesListOutputRows};

// The short counterpart of a found file: the file number and the Safe's object id, with the same
// types as in the full record, plus options of its own. The values take 4 + 8 + 4 = 16 bytes and
// include no text, so there are no older forms, and a peer below 7.00 has no field of this record.
constexpr QZVOutputFieldRow kFindFilesIdentifierListOutputRows[] = {
    QZVField<Number<std::int32_t, &VERSION_7_00>>("FileNumber"),
    QZVField<Number<std::int64_t, &VERSION_7_00>>("i64SafeObjectId"),
    QZVField<Number<std::int32_t, &VERSION_7_00>>("iFileIdentifierOptions"),
};
constexpr std::span<QZVOutputFieldRow const> kFindFilesIdentifierListOutputParts[] = {
    kFindFilesIdentifierListOutputRows};

// The Safe name goes straight from the fixed form of 3.51 to that of 7.00, with nothing between. A
// 6.00 peer thus still has the fixed form here, whereas the SafeName of a found file already has
// another form from 4.60 on.
constexpr QZVOutputFieldRow kFoundFilesSumOutputRows[] = {
    QZVField<Chars<29, &VERSION_7_00>>("szSafeName"),
    QZVFormOf<CharsFixedForm<29, &VERSION_3_51>>("szSafeName_3_51", "szSafeName"),
    QZVField<Number<std::int64_t, &VERSION_3_51>>("i64FoundFilesSum"),
};
// Three rows but two fields, since szSafeName_3_51 is only another form of szSafeName.
constexpr std::span<QZVOutputFieldRow const> kFoundFilesSumOutputParts[] = {
    kFoundFilesSumOutputRows};

// A total per Safe, category and category value. The value has size 161 for each peer from 3.51 to
// below 7.00 and 4000 from there on. This differs from the file category record, whose Value has
// 4000 from 6.00: a long value that fits there for a 6.00 peer has no room in the total for the
// same peer. CategoryId has the type of that record's Id, an unsigned 32-bit number.
constexpr QZVOutputFieldRow kFoundFilesByCategoryValueSumOutputRows[] = {
    QZVField<Chars<29, &VERSION_7_00>>("szSafeName"),
    QZVFormOf<CharsFixedForm<29, &VERSION_3_51>>("szSafeName_3_51", "szSafeName"),
    QZVField<Number<std::uint32_t, &VERSION_3_51>>("CategoryId"),
    QZVField<Chars<29, &VERSION_7_00>>("szCategoryName"),
    QZVFormOf<CharsFixedForm<29, &VERSION_3_51>>("szCategoryName_3_51", "szCategoryName"),
    QZVField<Chars<4000, &VERSION_7_00>>("szCategoryValue"),
    QZVFormOf<CharsFixedForm<161, &VERSION_3_51>>("szCategoryValue_3_51", "szCategoryValue"),
    QZVField<Number<std::int64_t, &VERSION_3_51>>("i64FoundFilesSum"),
};
// Eight rows make five fields; the three rows ending in _3_51 are the older forms of the Safe
// name, the category name and the category value.
constexpr std::span<QZVOutputFieldRow const> kFoundFilesByCategoryValueSumOutputParts[] = {
    kFoundFilesByCategoryValueSumOutputRows};

// The 16 bytes behind the record count carry the name "szCategoryValue" on
// the Vault's side as well; they are raw bytes, not a text.
constexpr QZVOutputFieldRow kTransferFileDetailsOutputRows[] = {
    QZVField<Number<std::int64_t, &VERSION_3_10>>("OriginalFileSize"),
    QZVField<Numbers<char, 80, &VERSION_3_10>>("FileKey"),
    QZVField<Number<std::int32_t, &VERSION_3_10>>("Options"),
    QZVField<Number<std::int64_t, &VERSION_3_10>>("nRecordsCount"),
    QZVField<Numbers<char, 16, &VERSION_3_10>>("szCategoryValue"),
    QZVField<Chars<261, &VERSION_7_00>>("FileName"),
    QZVFormOf<CharsFixedForm<261, &VERSION_3_10>>("FileName_3_20_SR1", "FileName"),
};
// FileName is the one field here with two forms, and both have size 261. The byte arrays of 80 and
// 16 have a fixed count and a single form, so their sizes are the same for a 3.10 peer as for the
// newest one and cannot be changed for one of them alone.
constexpr std::span<QZVOutputFieldRow const> kTransferFileDetailsOutputParts[] = {
    kTransferFileDetailsOutputRows};

// Each row is valid for any version, so there is one layout for old and new peers alike. No
// version separates an old size from a new one: a changed array size or a moved row would alter
// the record for all of them at once. The values add up to 260 bytes: 28 for the first five
// numbers, 224 for the four byte arrays (80 + 64 + 64 + 16) and 8 for the last two numbers. The
// arrays are raw bytes of fixed count, where a zero byte is ordinary content and no end mark.
constexpr QZVOutputFieldRow kDirectReadBlockOutputRows[] = {
    QZVField<Number<std::int64_t, &VERSION_ANY>>("TotalTransferSize"),
    QZVField<Number<std::int32_t, &VERSION_ANY>>("CompBlockOffset"),
    QZVField<Number<std::int32_t, &VERSION_ANY>>("CompBlockLength"),
    QZVField<Number<std::int64_t, &VERSION_ANY>>("InitialDataOffset"),
    QZVField<Number<std::int32_t, &VERSION_ANY>>("DataLength"),
    QZVField<Numbers<char, 80, &VERSION_ANY>>("FileKey"),
    QZVField<Numbers<char, 64, &VERSION_ANY>>("SafeKeyHash"),
    QZVField<Numbers<char, 64, &VERSION_ANY>>("mdFileHash"),
    QZVField<Numbers<char, 16, &VERSION_ANY>>("IV"),
    QZVField<Number<std::int32_t, &VERSION_ANY>>("Options"),
    QZVField<Number<std::int32_t, &VERSION_ANY>>("ProductVersion"),
};
constexpr std::span<QZVOutputFieldRow const> kDirectReadBlockOutputParts[] = {
    kDirectReadBlockOutputRows};

// Holds a record position together with two byte arrays, 8 + 720 + 16 = 744 bytes of values. As in
// the direct read block, the rows carry no version limit, so the 720 has to stay the same on both
// sides of the connection.
constexpr QZVOutputFieldRow kSeekWriteBlockOutputRows[] = {
    QZVField<Number<std::int64_t, &VERSION_ANY>>("CurrentRecord"),
    QZVField<Numbers<char, 720, &VERSION_ANY>>("StoredMdCtx"),
    QZVField<Numbers<char, 16, &VERSION_ANY>>("LastIV"),
};
constexpr std::span<QZVOutputFieldRow const> kSeekWriteBlockOutputParts[] = {
    kSeekWriteBlockOutputRows};

// A single number, and the one unsigned 64-bit field in these tables; the file sizes and totals
// are signed. Code that compares it with one of those has to mind the conversion.
constexpr QZVOutputFieldRow kFileSizeChangesCounterOutputRows[] = {
    QZVField<Number<std::uint64_t, &VERSION_ANY>>("FileSizeChangesCounter"),
};
constexpr std::span<QZVOutputFieldRow const> kFileSizeChangesCounterOutputParts[] = {
    kFileSizeChangesCounterOutputRows};

}  // namespace

// The arrays behind these tables are constexpr and so are ready before any code runs at start-up.
// A table can therefore be built from them whatever the order in which the source files are
// initialised.
QZVOutputRecordTable const kFileCategoryOutputTable{kFileCategoryOutputParts};
QZVOutputRecordTable const kFilesListOutputTable{kFilesListOutputParts};
// The one table here made of two parts; the others have a single part each.
QZVOutputRecordTable const kFindFilesListOutputTable{kFindFilesListOutputParts};
QZVOutputRecordTable const kFindFilesIdentifierListOutputTable{kFindFilesIdentifierListOutputParts};
QZVOutputRecordTable const kFoundFilesSumOutputTable{kFoundFilesSumOutputParts};
QZVOutputRecordTable const kFoundFilesByCategoryValueSumOutputTable{
    kFoundFilesByCategoryValueSumOutputParts};
QZVOutputRecordTable const kTransferFileDetailsOutputTable{kTransferFileDetailsOutputParts};
QZVOutputRecordTable const kDirectReadBlockOutputTable{kDirectReadBlockOutputParts};
QZVOutputRecordTable const kSeekWriteBlockOutputTable{kSeekWriteBlockOutputParts};
QZVOutputRecordTable const kFileSizeChangesCounterOutputTable{kFileSizeChangesCounterOutputParts};
