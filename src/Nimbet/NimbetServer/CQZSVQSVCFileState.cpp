#include "Nimbet/NimbetServer/CQZSVQSVCFileState.h"

#include <cstdio>
#include <string>

namespace {

// The paths of a call (see the header): the accessors of a Unicode row, the
// narrow members of a narrow one.
template <class TRow, class TParms>
void JoinPaths(TParms const& parms, QZSFilePaths& paths) {
    if constexpr (TRow::kNarrow) {
        paths.Safe.SetAscii(parms.SafeName.Cstr(), -2);
        paths.Folder.SetAscii(parms.Folder.Cstr(), -2);
        paths.File.SetAscii(parms.FileName.Cstr(), -2);
    } else {
        paths.Safe = parms.GetSafeNameI18N();
        paths.Folder = parms.GetFolderI18N();
        paths.File = parms.GetFileNameI18N();
    }
    std::string full = paths.Folder.GetUTF8();
    full += '\\';
    full += paths.File.GetUTF8();
    paths.Full.SetUTF8(full.c_str(), -2);
    paths.NarrowSafe.SetCstr(paths.Safe.GetAscii());
    paths.NarrowFull.SetCstr(paths.Full.GetAscii());
}

// The Safe, the folder and the name apart, and the file record with its
// capacity: the inputs of the calls that name the folder on its own.
template <class TInput>
void FillSeparateNames(TInput& input, QZSFilePaths const& paths, char* record,
                       std::int64_t capacity) {
    input.pSafeName = &paths.Safe;
    input.pFolder = &paths.Folder;
    input.pFileName = &paths.File;
    input.pDetails = record;
    input.lDetailsSize = capacity;
}

// The gateway and SMB lock options of the lock and unlock calls.
template <class TInput, class TParms>
void FillLockOptions(TInput& input, TParms const& parms) {
    input.bLockKindFirst = parms.GwLockFlagA ? 1 : 0;
    input.bLockKindSecond = parms.GwLockFlagB ? 1 : 0;
    input.uiSmbLockOptions = static_cast<std::uint32_t>(parms.SmbLockOptions);
    input.bSmbLockOnBehalfOfGateway = parms.SmbLockBehalfOnGw ? 1 : 0;
}

}  // namespace

template <class TRow>
CQZSVQSVCFileState<TRow>::CQZSVQSVCFileState(IQZSServiceCallContext* manager, Parms const& parms,
                                             SQZGFile* result)
    : CQZSVQSVCwithFilesListOutput(manager, MuscleString(), result) {
    m_Parms = parms;
    JoinPaths<TRow>(m_Parms, m_Paths);
    m_SafeName.SetCstr(m_Paths.NarrowSafe.Cstr());
    BindWire<Input, TRow::Wire>(TRow::kService, &m_Input);
    m_Input.lSize = sizeof m_Input;
    PrepareCallInfo(&m_Input, &m_Parms.BundleParms, true);
    if constexpr (TRow::kNarrow) {
        m_FolderName = m_Parms.Folder;
    } else {
        m_FolderNameI18N = m_Paths.Folder;
        m_FullPathI18N = m_Paths.Full;
    }
    m_FullPath.SetCstr(m_Paths.NarrowFull.Cstr());
    TRow::Fill(m_Input, m_Parms, m_Paths, m_FileRecord, kFileRecordSize);
}

template <class TRow>
long CQZSVQSVCFileState<TRow>::UpdateMetaDataCache(int index) {
    if constexpr (requires { TRow::UpdateMDC(*m_pSessionTransactionsMgr, *this, m_Parms); }) {
        if (m_Rc == 0)
            TRow::UpdateMDC(*m_pSessionTransactionsMgr, *this, m_Parms);
        return 0;
    } else {
        return CQZSVQSVC::UpdateMetaDataCache(index);
    }
}

void QZSFileDetailsRow::Fill(Input& input, Parms const& parms, QZSFilePaths const& paths,
                             char* record, std::int64_t capacity) {
    input.pSafeName = &paths.Safe;
    input.pFilePath = &paths.Full;
    input.bHistory = parms.History ? 1 : 0;
    input.bExcludeDeletedFolders = parms.SkipDeletedFolders ? 1 : 0;
    input.bExcludeDeletedFiles = parms.SkipDeletedFiles ? 1 : 0;
    input.pDetails = record;
    input.lDetailsSize = capacity;
    input.pFileTable = &parms.GetFileTableI18N();
}

void QZSFileDeleteRow::Fill(Input& input, Parms const& parms, QZSFilePaths const& paths,
                            char* record, std::int64_t capacity) {
    FillSeparateNames(input, paths, record, capacity);
    input.bForceIfLocked = parms.ForceIfILock ? 1 : 0;
}

void QZSFileDeleteRow::UpdateMDC(IQZSServiceCallContext& manager, CQZSVQSVC& call,
                                 Parms const& parms) {
    manager.UpdateMDCAfterFileDelete(call, parms);
}

void QZSFileUnlockRow::Fill(Input& input, Parms const& parms, QZSFilePaths const& paths,
                            char* record, std::int64_t capacity) {
    FillSeparateNames(input, paths, record, capacity);
    input.bExplicit = parms.Explicit ? 1 : 0;
    FillLockOptions(input, parms);
}

void QZSFileLockRow::Fill(Input& input, Parms const& parms, QZSFilePaths const& paths, char* record,
                          std::int64_t capacity) {
    input.pSafeName = &paths.Safe;
    input.pFileName = &paths.Full;
    input.pUserName = &parms.GetUserNameI18N();
    input.pDetails = record;
    input.lDetailsSize = capacity;
    FillLockOptions(input, parms);
}

void QZSFileUndeleteRow::Fill(Input& input, Parms const& /*parms*/, QZSFilePaths const& paths,
                              char* record, std::int64_t capacity) {
    FillSeparateNames(input, paths, record, capacity);
}

void QZSFileSetCIFSAttributesRow::Fill(Input& input, Parms const& parms, QZSFilePaths const& paths,
                                       char* record, std::int64_t capacity) {
    input.pszSafeName = paths.NarrowSafe.Cstr();
    input.pszFilePath = paths.NarrowFull.Cstr();
    input.iAttributes = static_cast<std::int32_t>(parms.CIFSFileAttributes);
    input.pDetails = record;
    input.lDetailsSize = capacity;
}

// The record starts as the file's name (a Vault that answers nothing
// leaves it so).
void QZSFileByteLevelLockRow::Fill(Input& input, Parms const& parms, QZSFilePaths const& paths,
                                   char* record, std::int64_t capacity) {
    input.pszSafeName = paths.NarrowSafe.Cstr();
    input.pszFilePath = paths.NarrowFull.Cstr();
    input.pszUserName = parms.UserName.Cstr();
    input.lRangeBegin = parms.LockBeginOffset;
    input.lRangeEnd = parms.LockEndOffset;
    std::snprintf(record, static_cast<std::size_t>(capacity), "%s", parms.FileName.Cstr());
    input.pDetails = record;
    input.lDetailsSize = capacity;
}

template class CQZSVQSVCFileState<QZSFileDetailsRow>;
template class CQZSVQSVCFileState<QZSFileDeleteRow>;
template class CQZSVQSVCFileState<QZSFileUnlockRow>;
template class CQZSVQSVCFileState<QZSFileLockRow>;
template class CQZSVQSVCFileState<QZSFileUndeleteRow>;
template class CQZSVQSVCFileState<QZSFileSetCIFSAttributesRow>;
template class CQZSVQSVCFileState<QZSFileByteLevelLockRow>;
