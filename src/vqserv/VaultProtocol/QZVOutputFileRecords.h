#pragma once
// The file records: a file category (41), a file of a list (12), a found file
// (13: the 129 fields of 12, then its Safe and folder), a found file's
// identifier (83), a Safe's count of found files (59) and its count by the
// value of a file category (60); the details of a file before a transfer
// (173); and the records of the block-wise file services: a block to read
// directly (49), the state a seek-write continues from (51) and the counter
// of size changes (53). Keys, digests, IVs and digest states live in field
// storage that is wiped when the record goes.
//
// Each record is a table over the record template (QZVOutputTableRecord.h);
// the names never travel.

#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputTableRecord.h"

inline constexpr char FileCategoriesListOutputName[] = "FileCategoriesListOutput";
extern QZVOutputRecordTable const kFileCategoryOutputTable;
using FileCategoryOutputNG =
    QZVOutputTableRecord<41, FileCategoriesListOutputName, kFileCategoryOutputTable>;

inline constexpr char FilesListOutputName[] = "FilesListOutput";
extern QZVOutputRecordTable const kFilesListOutputTable;
using FilesListOutputNG = QZVOutputTableRecord<12, FilesListOutputName, kFilesListOutputTable>;

inline constexpr char FindFilesListOutputName[] = "FindFilesListOutput";
extern QZVOutputRecordTable const kFindFilesListOutputTable;
using FindFilesListOutputNG =
    QZVOutputTableRecord<13, FindFilesListOutputName, kFindFilesListOutputTable>;

inline constexpr char FindFilesIdentifierListOutputName[] = "FindFilesIdentifierListOutput";
extern QZVOutputRecordTable const kFindFilesIdentifierListOutputTable;
using FindFilesIdentifierListOutputNG = QZVOutputTableRecord<83, FindFilesIdentifierListOutputName,
                                                             kFindFilesIdentifierListOutputTable>;

inline constexpr char FoundFilesSumOutputName[] = "FoundFilesSumOutput";
extern QZVOutputRecordTable const kFoundFilesSumOutputTable;
using FoundFilesSumOutputNG =
    QZVOutputTableRecord<59, FoundFilesSumOutputName, kFoundFilesSumOutputTable>;

inline constexpr char FoundFilesByCategoryValueSumOutputName[] =
    "FoundFilesByCategoryValueSumOutput";
extern QZVOutputRecordTable const kFoundFilesByCategoryValueSumOutputTable;
using FoundFilesByCategoryValueSumOutputNG =
    QZVOutputTableRecord<60, FoundFilesByCategoryValueSumOutputName,
                         kFoundFilesByCategoryValueSumOutputTable>;

inline constexpr char TransferFileDetailsOutputName[] = "TransferFileDetailsOutput";
extern QZVOutputRecordTable const kTransferFileDetailsOutputTable;
using TransferFileDetailsOutputNG =
    QZVOutputTableRecord<173, TransferFileDetailsOutputName, kTransferFileDetailsOutputTable>;

inline constexpr char DirectReadBlockOutputName[] = "DirectReadBlockOutput";
extern QZVOutputRecordTable const kDirectReadBlockOutputTable;
using DirectReadBlockOutputNG =
    QZVOutputTableRecord<49, DirectReadBlockOutputName, kDirectReadBlockOutputTable>;

inline constexpr char SeekWriteBlockOutputName[] = "SeekWriteBlockOutput";
extern QZVOutputRecordTable const kSeekWriteBlockOutputTable;
using SeekWriteBlockOutputNG =
    QZVOutputTableRecord<51, SeekWriteBlockOutputName, kSeekWriteBlockOutputTable>;

inline constexpr char FileSizeChangesCounterOutputName[] = "FileSizeChangesCounterOutput";
extern QZVOutputRecordTable const kFileSizeChangesCounterOutputTable;
using FileSizeChangesCounterOutputNG =
    QZVOutputTableRecord<53, FileSizeChangesCounterOutputName, kFileSizeChangesCounterOutputTable>;
