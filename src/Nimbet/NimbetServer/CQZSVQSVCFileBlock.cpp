#include "Nimbet/NimbetServer/CQZSVQSVCFileBlock.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGError.h"
#include "Nimbet/NimbetServer/CQZSFileHelpers.h"
#include "Nimbet/NimbetServer/CQZSVQSVCFileWrite.h"
#include "Owbglbl/TaggedAlloc.h"

namespace {

MuscleString FullPath(char const* folder, char const* name) {
    return MuscleString((std::string(folder) + "\\" + name).c_str());
}

}  // namespace

void QZSNameOpenFile(SQZGFileHandle const& record, MuscleString* narrow, OpenFileRecord& token) {
    narrow[0].SetCstr(record.SafeName.Cstr());
    narrow[1].SetCstr(record.Folder.Cstr());
    narrow[2].SetCstr(record.FileName.Cstr());
    record.GetOpenFileTokenRecord(token);
}

CQZGVaultFileName GetFileHandleFileTable(SQZGFileHandle const& record) {
    return record.FileTableName;
}

void FillFileCloseInfo(SQZGFileHandle const& record, VqsvcFileCloseInfoNG& input,
                       MuscleString* narrow, OpenFileRecord& token, BlockWriteContext& context,
                       CQZGI18NString& path) {
    QZSNameOpenFile(record, narrow, token);
    input.pszSafeName = narrow[0].Cstr();
    input.pszFolder = narrow[1].Cstr();
    input.pszFileName = narrow[2].Cstr();
    input.pToken = token.Token;
    input.pWrite =
        record.bSeekSet && CopyFetchInfo(record.SeekState, context, path) ? &context : nullptr;
}

bool QZSBlockDeliveredRange(std::int64_t asked, std::int64_t size, std::int64_t received,
                            std::int64_t count, std::int64_t& from, std::int64_t& length) {
    if (asked < 0 || size < 0 || received < 0 || count < 0 || asked < received ||
        asked - received > count)
        return false;
    from = asked - received;
    length = count - from < size ? count - from : size;
    return true;
}

CQZSVQSVCFileOpen::CQZSVQSVCFileOpen(IQZSServiceCallContext* manager,
                                     SQZGFileOpenParms const& parms, SQZGSafeDetails const& safe,
                                     SQZGFile* /*result*/, SQZGFileHandle* record)
    // The answer's file record comes behind its token record, in the form
    // the wire function leaves it: the caller's file stays as it is.
    : CQZSVQSVCwithFilesListOutput(manager, MuscleString(parms.SafeName.Cstr()), nullptr),
      m_pRecord(record) {
    BindWire<VqsvcFileOpenInfoNG, &VQSVCFileOpen>("FileOpen", &m_Input);
    m_Parms = parms;
    m_Safe = safe;
    PrepareCallInfo(&m_Input, &m_Parms.BundleParms, true);
    m_FolderName = m_Parms.Folder;
    m_FullPath = FullPath(m_Parms.Folder.Cstr(), m_Parms.FileName.Cstr());
    m_Narrow[0].SetCstr(m_Parms.SafeName.Cstr());
    m_Narrow[1].SetCstr(m_Parms.Folder.Cstr());
    m_Narrow[2].SetCstr(m_Parms.FileName.Cstr());
    m_Narrow[3].SetCstr(m_Parms.FileTable.Cstr());
    m_Input.lSize = sizeof m_Input;
    m_Input.pszSafeName = m_Narrow[0].Cstr();
    m_Input.pszFolder = m_Narrow[1].Cstr();
    m_Input.pszFileName = m_Narrow[2].Cstr();
    m_Input.lOpenObjectOptions = m_Parms.OpenObjectOptions;
    m_Input.pDetails = m_FileRecord;
    m_Input.lDetailsSize = kFileRecordSize;
    m_Input.pOpenFile = &m_Open;
    m_Input.pszFileTable = m_Narrow[3].Cstr();
    m_Input.uiSmbLockOptions = static_cast<std::uint32_t>(m_Parms.SmbLockOptions);
    m_Input.bSmbLockBehalfOnGw = m_Parms.SmbLockBehalfOnGw ? 1 : 0;
    m_Input.iScanType = GetSafeScanMode(static_cast<std::uint64_t>(safe.Options));
    m_Input.bSkipScan = m_Parms.SkipContentScan ? 1 : 0;
    m_Input.iConfirmationHandling = m_Parms.ConfirmationHandlingSent();
    m_Input.pOperationReason = &m_Parms.OperationReason;
    m_Input.iRequestAccessType = m_Parms.RequestAccessType;
    m_Input.lRequestPeriodFrom = m_Parms.RequestPeriodFrom;
    m_Input.lRequestPeriodTo = m_Parms.RequestPeriodTo;
    m_Input.iFileOptions = m_Parms.FileOptions;
    QZSPrepareFetchRecord(m_FileRecord, kFileRecordSize, m_Parms.FileName.Cstr(), kFileObjectType);
}

CQZSVQSVCFileOpen::~CQZSVQSVCFileOpen() {
    OPENSSL_cleanse(m_Open.Token, sizeof m_Open.Token);
}

long CQZSVQSVCFileOpen::ProcessOutput() {
    long const converted = ConvertFileRecord();
    if (m_Rc == 0 && converted == 0 && m_pRecord != nullptr) {
        m_pRecord->SetOpenFileTokenRecord(m_Open);
        m_pRecord->SafeDetails = m_Safe;
    }
    return converted;
}

CQZSVQSVCFileReadBlock::CQZSVQSVCFileReadBlock(IQZSServiceCallContext* manager,
                                               SQZGFileReadBlockParms const& parms,
                                               std::shared_ptr<SQZGFileHandle> record,
                                               SQZGFile* /*result*/, SQZGReadBlock* block)
    // The answer holds no file record: the caller's file stays as it is.
    : CQZSVQSVCwithFilesListOutput(manager, MuscleString(record->SafeName.Cstr()), nullptr),
      m_pRecord(std::move(record)),
      m_pBlock(block) {
    BindWire<VqsvcFileBlockReadInfoNG, &VQSVCFileBlockRead>("FileBlockRead", &m_Input);
    m_Parms = parms;
    PrepareCallInfo(&m_Input, nullptr, true);
    SQZGFileHandle const& open = *m_pRecord;
    m_FolderName = open.Folder;
    m_FullPath = FullPath(open.Folder.Cstr(), open.FileName.Cstr());
    QZSNameOpenFile(open, m_Narrow, m_Open);
    m_Narrow[3].SetCstr(GetFileHandleFileTable(open).Cstr());
    m_Transfer.iTargetKind = RECEIVE_TO_MEMORY;
    m_Transfer.ppContent = &m_pData;
    m_Transfer.plContentLength = &m_lDataLength;
    m_Transfer.ullKeyMode = 1;
    m_Input.lSize = sizeof m_Input;
    m_Input.pszSafeName = m_Narrow[0].Cstr();
    m_Input.pszFolder = m_Narrow[1].Cstr();
    m_Input.pszFileName = m_Narrow[2].Cstr();
    m_Input.bMemoryTarget = 1;
    m_Input.lDirectReadMode = m_Parms.UseDirectRead;
    m_Input.lBlockOffset = m_Parms.DataBlockOffset;
    m_Input.lBlockSize = m_Parms.DataBlockSize;
    m_Input.pTransfer = &m_Transfer;
    m_Input.pDetails = m_FileRecord;
    m_Input.lDetailsSize = kFileRecordSize;
    m_Input.pOpenFile = &m_Open;
    m_Input.pszFileTable = m_Narrow[3].Cstr();
    m_Input.ullFileSizeChangesCounter = 0;
    m_Input.lGetOptions = m_Parms.GetOptions;
    QZSPrepareFetchRecord(m_FileRecord, kFileRecordSize, open.FileName.Cstr(), kFileObjectType);
}

CQZSVQSVCFileReadBlock::~CQZSVQSVCFileReadBlock() {
    OPENSSL_cleanse(m_Open.Token, sizeof m_Open.Token);
    OPENSSL_cleanse(m_Transfer.SafeKey, sizeof m_Transfer.SafeKey);
    if (m_pData != nullptr) {
        OPENSSL_cleanse(m_pData, static_cast<std::size_t>(m_lDataLength));
        TaggedFree(reinterpret_cast<void**>(&m_pData));
    }
}

long CQZSVQSVCFileReadBlock::ProcessOutput() {
    if (m_Rc != 0)
        return 0;
    // What arrived in memory is the range from the asked offset on.
    std::int64_t const asked = m_Parms.DataBlockOffset;
    std::int64_t from = 0;
    std::int64_t length = 0;
    if (!QZSBlockDeliveredRange(asked, m_Parms.DataBlockSize, asked, m_lDataLength, from, length)) {
        m_Rc = g_ThreadError.GetRef().SetError("QZSTM023E", static_cast<long>(EINVAL));
        return m_Rc;
    }
    char const* const delivered = m_pData != nullptr ? m_pData + from : "";
    if (m_Parms.ReadBlockType.CommType == SQZGReadBlockType::kToFile) {
        // Into the caller's file at its own position; the file stays open.
        std::FILE* const file = m_Parms.ReadBlockType.pFile;
        std::size_t const count = static_cast<std::size_t>(length);
        errno = 0;
        if (std::fwrite(delivered, 1, count, file) != count || std::fflush(file) != 0) {
            long const error = errno != 0 ? errno : EIO;
            m_Rc = g_ThreadError.GetRef().SetError("QZSTM024E", error);
            return m_Rc;
        }
    }
    if (m_pBlock != nullptr) {
        if (m_Parms.ReadBlockType.CommType == SQZGReadBlockType::kToMemory)
            m_pBlock->OutBlock.Set(delivered, static_cast<unsigned long>(length));
        m_pBlock->DataLength = length;
        m_pBlock->InitialDataOffset = asked;
        m_pBlock->FileSizeChangesCounter =
            static_cast<std::int64_t>(m_Input.ullFileSizeChangesCounter);
    }
    // A token the Vault renewed goes with the open file.
    m_pRecord->SetOpenFileTokenRecord(m_Open);
    return 0;
}

CQZSVQSVCFileClose::CQZSVQSVCFileClose(IQZSServiceCallContext* manager,
                                       SQZGFileCloseParms const& parms,
                                       std::shared_ptr<SQZGFileHandle> record, SQZGFile* /*result*/)
    : CQZSVQSVCwithFilesListOutput(manager, MuscleString(record->SafeName.Cstr()), nullptr),
      m_pRecord(std::move(record)) {
    BindWire<VqsvcFileCloseInfoNG, &VQSVCFileClose>("FileClose", &m_Input);
    m_Parms = parms;
    PrepareCallInfo(&m_Input, nullptr, true);
    SQZGFileHandle const& open = *m_pRecord;
    m_FolderName = open.Folder;
    m_FullPath = FullPath(open.Folder.Cstr(), open.FileName.Cstr());
    m_Input.lSize = sizeof m_Input;
    FillFileCloseInfo(open, m_Input, m_Narrow, m_Open, m_Write, m_WritePath);
    m_Input.lCloseObjectOptions = m_Parms.CloseObjectOptions;
    m_Input.pDetails = nullptr;
    m_Input.lDetailsSize = 0;
    m_Input.uiSmbLockOptions = static_cast<std::uint32_t>(m_Parms.SmbLockOptions);
    m_Input.bSmbLockBehalfOnGw = m_Parms.SmbLockBehalfOnGw ? 1 : 0;
}

CQZSVQSVCFileClose::~CQZSVQSVCFileClose() {
    OPENSSL_cleanse(m_Open.Token, sizeof m_Open.Token);
    OPENSSL_cleanse(&m_Write, sizeof m_Write);
}
