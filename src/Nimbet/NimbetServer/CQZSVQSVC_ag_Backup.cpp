#include "Nimbet/NimbetServer/CQZSVQSVC_ag_Backup.h"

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

}  // namespace

void QZSWasObjectReplicatedRow::ReadRaw(Result& result, UITSOutput const& collector,
                                        BINVERSIONINFO const* /*peer*/) {
    result.ReadFromAnswerData(collector.pData, AnswerLength(collector));
}

void QZSGenerateFullBackupRow::ReadRaw(Result& result, UITSOutput const& collector,
                                       BINVERSIONINFO const* peer) {
    // The number travels as the answer's untyped part, which the transport
    // puts behind the records; without one it leads the answer's data.
    if (collector.pData != nullptr && collector.lRawLength > 0 && collector.lLength >= 0)
        result.ReadFileNumber(collector.pData + collector.lLength,
                              static_cast<std::size_t>(collector.lRawLength));
    else
        result.ReadFileNumber(collector.pData, AnswerLength(collector));
    QZSWalkAnswer(collector, kFullBackupRecords, "VQSVCGenerateFullBackup", &result, peer);
}

std::span<QZSRecordRule const> QZSFlushBinaryLogsRow::Records() {
    return kBackupFilesRecords;
}

std::span<QZSRecordRule const> QZSSafeBackupFilesListRow::Records() {
    return kBackupFilesRecords;
}

void QZSSafePostRestoreRow::ReadRaw(Result& result, UITSOutput const& collector,
                                    BINVERSIONINFO const* /*peer*/) {
    result.ReadFromAnswerData(collector.pData, AnswerLength(collector));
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
