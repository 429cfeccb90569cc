#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Backup.h"

#include <memory>

#include "Nimbet/NimbetServer/CQZSAnswerItems.h"

namespace {

constexpr QZSRecordRule kBackupFilesRecords[] = {
    {47, false, 0, "BackupFile", "", &QZSReadAppended<&SQZGBackupFilesList::BackupFiles>},
};

constexpr QZSRecordRule kFullBackupRecords[] = {
    {47, false, 0, "BackupFile", "", &QZSReadAppended<&SQZGFullBackupDetails::BackupFiles>},
};

// The bytes of the answer's data (records and raw part).
std::size_t AnswerLength(UITSOutput const& collector) {
    std::int64_t const length = collector.lLength + collector.lRawLength;
    return length > 0 ? static_cast<std::size_t>(length) : 0;
}

// The backup files of an answer: by its item table when it has one, else
// (the Vault's fixed form, which hands over no table) the collector's count
// of records of VQSVC_BACKUP_FILE_ITEM_SIZE bytes from `offset` on. A count
// that runs past the records is a malformed answer, refused before anything
// is read.
void ReadBackupFiles(SQZGList<SQZGBackupFile>& files, std::span<QZSRecordRule const> rules,
                     void* result, UITSOutput const& collector, std::size_t offset,
                     BINVERSIONINFO const* peer, char const* call) {
    if (collector.pIndex != nullptr) {
        QZSWalkAnswer(collector, rules, call, result, peer);
        return;
    }
    std::size_t const size = static_cast<std::size_t>(VQSVC_BACKUP_FILE_ITEM_SIZE);
    std::size_t const length =
        collector.lLength > 0 ? static_cast<std::size_t>(collector.lLength) : 0;
    std::size_t const count =
        collector.lRecordCount > 0 ? static_cast<std::size_t>(collector.lRecordCount) : 0;
    if (count != 0 && (offset > length || count > (length - offset) / size))
        QZSRaiseAnswerError("BackupFile", "the records do not end within the answer.");
    for (std::size_t i = 0; i < count; ++i) {
        char const* cursor = collector.pData + offset + i * size;
        auto file = std::make_unique<SQZGBackupFile>();
        file->ReadFromOutputRecord(peer, cursor, cursor + size);
        files.Append(std::move(file));
    }
}

}  // namespace

void QZSWasObjectReplicatedRow::Fill(Input& input, Parms const& parms, UITSOutput* collector) {
    input.iObjectType = parms.ReplicationObjectType;
    input.pszSafeName = parms.SafeName.Cstr();
    input.pszFileName = parms.FileName.Cstr();
    input.pOutput = collector;
}

void QZSWasObjectReplicatedRow::ReadRaw(Result& result, UITSOutput const& collector,
                                        BINVERSIONINFO const* /*peer*/) {
    result.ReadFromAnswerData(collector.pData, AnswerLength(collector));
}

void QZSGenerateFullBackupRow::Fill(Input& input, Parms const& parms, UITSOutput* collector) {
    input.pszBackupPoolName = parms.BackupPoolName.Cstr();
    input.iBackupOptions = parms.GenerateBackupOptions;
    input.pOutput = collector;
}

void QZSGenerateFullBackupRow::ReadRaw(Result& result, UITSOutput const& collector,
                                       BINVERSIONINFO const* peer) {
    result.ReadFileNumber(collector.pData, AnswerLength(collector));
    ReadBackupFiles(result.BackupFiles, kFullBackupRecords, &result, collector,
                    sizeof result.FileNumber, peer, "VQSVCGenerateFullBackup");
}

void QZSFlushBinaryLogsRow::Fill(Input& input, Parms const& parms, UITSOutput* collector) {
    input.pszBackupPoolName = parms.BackupPoolName.Cstr();
    input.iBackupOptions = parms.GenerateBackupOptions;
    input.iLastReplicationTime = parms.LastReplicationTimeSent();
    input.pOutput = collector;
}

void QZSFlushBinaryLogsRow::ReadRaw(Result& result, UITSOutput const& collector,
                                    BINVERSIONINFO const* peer) {
    ReadBackupFiles(result.BackupFiles, kBackupFilesRecords, &result, collector, 0, peer,
                    "VQSVCFlushBinaryLogs");
}

void QZSSafeBackupFilesListRow::Fill(Input& input, Parms const& parms, UITSOutput* collector) {
    input.pSafeName = &parms.GetSafeNameI18N();
    input.lFromDate = parms.FromDate;
    input.pOutput = collector;
}

std::span<QZSRecordRule const> QZSSafeBackupFilesListRow::Records() {
    return kBackupFilesRecords;
}

void QZSSafePostRestoreRow::Fill(Input& input, Parms const& parms, UITSOutput* collector) {
    input.pOutput = collector;
    input.pszSafeName = parms.SafeName.Cstr();
    input.pszTargetSafeName = parms.TargetSafeName.Cstr();
}

void QZSSafePostRestoreRow::ReadRaw(Result& result, UITSOutput const& collector,
                                    BINVERSIONINFO const* /*peer*/) {
    result.ReadFromAnswerData(collector.pData, AnswerLength(collector));
}

void QZSSafeBackupGetRow::Fill(Input& input, Parms const& parms, UITSOutput* /*collector*/) {
    input.iObjectType = parms.ObjectType;
    input.pszSafeName = parms.SafeName.Cstr();
    input.pszFolder = parms.FolderName.Cstr();
    input.pszFileName = parms.FileName.Cstr();
    input.pszBackupPoolName = parms.BackupPoolName.Cstr();
    input.bKeepDumpFile = parms.KeepDumpFile ? 1 : 0;
}

void QZSSafeRestorePutRow::Fill(Input& input, Parms const& parms, UITSOutput* /*collector*/) {
    input.pszSafeName = parms.SafeName.Cstr();
    input.pszFolder = parms.FolderName.Cstr();
    input.pszFileName = parms.FileName.Cstr();
    input.sObjectType = parms.ObjectType;
}

CQZGUnixFSFileName QZSBackupLocalPath(CQZGUnixFSFileName const& folder,
                                      CQZGUnixFSFileName const& file) {
    CQZGUnixFSFileName path;  // joined with the local file system's separator
    path.BuildPath(folder, file);
    return path;
}

CQZSVQSVCSafeBackupGet::CQZSVQSVCSafeBackupGet(IQZSServiceCallContext* manager, Parms const& parms)
    : CQZSVQSVCGenerated<QZSSafeBackupGetRow>(manager, parms) {
    m_LocalPath = QZSBackupLocalPath(GetParms().LocalFolder, GetParms().LocalFile);
    m_Transfer.TargetPath.SetUTF8(m_LocalPath.Cstr(), -2);
    InputRecord().pTransfer = &m_Transfer;
}

CQZSVQSVCSafeRestorePut::CQZSVQSVCSafeRestorePut(IQZSServiceCallContext* manager,
                                                 Parms const& parms)
    : CQZSVQSVCGenerated<QZSSafeRestorePutRow>(manager, parms) {
    m_LocalPath = QZSBackupLocalPath(GetParms().LocalFolder, GetParms().LocalFile);
    m_Transfer.SourcePath.SetUTF8(m_LocalPath.Cstr(), -2);
    InputRecord().pTransfer = &m_Transfer;
}

template class CQZSVQSVCGenerated<QZSWasObjectReplicatedRow>;
template class CQZSVQSVCGenerated<QZSGenerateFullBackupRow>;
template class CQZSVQSVCGenerated<QZSFlushBinaryLogsRow>;
template class CQZSVQSVCGenerated<QZSSafeBackupFilesListRow>;
template class CQZSVQSVCGenerated<QZSLoadMetadataToBackupDatabaseRow>;
template class CQZSVQSVCGenerated<QZSSafePostRestoreRow>;
template class CQZSVQSVCGenerated<QZSSafeBackupGetRow>;
template class CQZSVQSVCGenerated<QZSSafeRestorePutRow>;
