#pragma once
// The file records: a file category (41), a file of a list (12), a found file
// (13: the 129 fields of 12, then its Safe and folder), a found file's
// identifier (83) and a Safe's count of found files (59).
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
