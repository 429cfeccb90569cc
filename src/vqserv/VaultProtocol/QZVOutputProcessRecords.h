#pragma once
// The process end block (-1024) that opens each request's part of a reply,
// built by the transport itself (no factory row, no type number on the wire),
// and the backup file record (47).
//
// Each record is a table over the record template (QZVOutputTableRecord.h);
// the names never travel.

#include "Nimbet/NimbetGeneric/NimbetSedes/QZVOutputTableRecord.h"

inline constexpr char DbProcessEndBlockOutputName[] = "DbProcessEndBlockOutput";
extern QZVOutputRecordTable const kProcessEndBlockTable;
using Db_process_end_block_NG =
    QZVOutputTableRecord<-1024, DbProcessEndBlockOutputName, kProcessEndBlockTable>;

inline constexpr char BackupFilesListOutputName[] = "BackupFilesListOutputNameListOutput";
extern QZVOutputRecordTable const kBackupFilesListOutputTable;
using BackupFilesListOutputNG =
    QZVOutputTableRecord<47, BackupFilesListOutputName, kBackupFilesListOutputTable>;
