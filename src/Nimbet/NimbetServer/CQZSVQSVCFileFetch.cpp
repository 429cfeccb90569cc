#include "Nimbet/NimbetServer/CQZSVQSVCFileFetch.h"

#include <openssl/crypto.h>

#include <cstring>
#include <string>

#include "MultiPlatClient/Comm_server_block.h"
#include "Nimbet/NimbetServer/CQZSFileEncryptionTable.h"
#include "Nimbet/NimbetServer/CQZSFileHelpers.h"
#include "Nimbet/NimbetServer/IQZSServiceCallContext.h"
#include "Owbglbl/BinVersionInfo.h"
#include "Owbglbl/TaggedAlloc.h"
#include "VQOSLib/xfilesunix.h"

namespace {

constexpr unsigned long kTraceCategory = 8;

MuscleString Narrow(CQZGI18NString const& text) {
    return MuscleString(text.GetAscii());
}

}  // namespace

CQZSVQSVCFileFetch::CQZSVQSVCFileFetch(IQZSServiceCallContext* manager,
                                       SQZGFileFetchParms const& parms, SQZGSafeDetails const& safe,
                                       SQZGFile* result, SQZGFetchInfo* fetchInfo)
    : CQZSVQSVCwithFilesListOutput(manager, MuscleString(parms.SafeName.Cstr()), result),
      m_pFetchInfo(fetchInfo) {
    BindWire<VqsvcFileFetchInfoNG, &VQSVCFileFetch>("FileFetch", &m_Input);
    m_Parms = parms;
    PrepareCallInfo(&m_Input, &m_Parms.BundleParms, true);
    m_FolderName = m_Parms.Folder;
    m_FullPath.SetCstr(
        (std::string(m_Parms.Folder.Cstr()) + "\\" + m_Parms.FileName.Cstr()).c_str());

    QZSFillFetchFields(m_Input, m_Parms, m_NarrowFolder, m_NarrowFile, m_NarrowTable);
    bool const exclusive = m_Parms.bExclusiveFetch;
    m_Input.iForceFetch = exclusive ? 2 : m_Parms.ForceFetch;
    m_Input.iLockOnFetch = exclusive ? 4 : (m_Parms.LockOnFetch ? 1 : 0);
    m_NarrowLocalFolder.SetCstr(m_Parms.LocalFolder.Cstr());
    m_NarrowLocalFile.SetCstr(m_Parms.LocalFile.Cstr());
    m_Input.pszLocalFolder = m_NarrowLocalFolder.Cstr();
    m_Input.pszLocalFile = m_NarrowLocalFile.Cstr();
    m_Input.bStagingArea = m_Parms.StagingArea ? 1 : 0;
    m_Input.bModifyObject = 0;
    m_Input.iObjectType = 0;
    m_Input.lUnused = m_Parms.UnsentOption;
    m_Input.bNoFetch = m_Parms.GetFileNoFetch ? 1 : 0;
    m_Input.bOffsetTable = m_Parms.GetOffsetTable ? 1 : 0;
    m_Input.iScanType = GetSafeScanMode(static_cast<std::uint64_t>(safe.Options));
    m_Input.bSkipScan = m_Parms.bSkipLocalScan ? 1 : 0;
    m_Input.iConfirmationHandling = m_Parms.ConfirmationHandling;
    m_Input.pTransfer = &m_Transfer;
    m_Input.pDetails = m_FileRecord;
    m_Input.lDetailsSize = kFileRecordSize;
    QZSPrepareFetchRecord(m_FileRecord, kFileRecordSize, m_Parms.FileName.Cstr(), kFileObjectType);

    bool const v2v = m_Parms.bWithEncryptionInfo;
    if (v2v) {
        LogCatalogue(kTraceCategory, "QZSPS021I", m_Parms.Folder.Cstr(), m_Parms.FileName.Cstr());
        m_pEntry = std::make_unique<CQZSFileEncryptionInfo>();
        m_Transfer.bKeepEncrypted = true;
        m_Transfer.ppContent = &m_pFill;
        m_Transfer.plContentLength = &m_lFill;
    }
    m_LocalPath.BuildPath(m_Parms.LocalFolder, m_Parms.LocalFile);

    CQZGI18NString partial;
    if (m_Parms.ResumeParms.bResume) {
        m_Transfer.bKeepResumeState = true;
        char const* resume = m_Parms.ResumeParms.ResumeFileName.Cstr();
        if (resume[0] != '\0' && XFileExists(resume) && XGetFileLengthFromName(resume) > 0) {
            LogCatalogue(kTraceCategory, "QZSPS023I", m_Parms.Folder.Cstr(),
                         m_Parms.FileName.Cstr());
            m_Transfer.bResume = true;
            partial.SetAscii(resume, -2);
        } else if (v2v) {
            partial.SetAscii(m_LocalPath.Cstr(), -2);
        } else if (CreateTransferTempFile(&partial) != 1) {
            partial.SetAscii("", -2);  // the call goes on without a partial file
        }
    }
    m_Transfer.Name = partial;
    m_Transfer.pFile = nullptr;
    m_Transfer.iTargetKind = RECEIVE_TO_FILE;
    if (v2v && m_Transfer.bResume)
        m_Transfer.TargetPath = partial;
    else
        m_Transfer.TargetPath.SetAscii(m_LocalPath.Cstr(), -2);
    m_Transfer.ullKeyMode = 1;
}

CQZSVQSVCFileFetch::~CQZSVQSVCFileFetch() {
    OPENSSL_cleanse(m_Transfer.EncryptionKey, sizeof m_Transfer.EncryptionKey);
    OPENSSL_cleanse(m_Transfer.SafeKey, sizeof m_Transfer.SafeKey);
    if (m_pFill != nullptr)
        TaggedFree(reinterpret_cast<void**>(&m_pFill));
}

long CQZSVQSVCFileFetch::ProcessOutput() {
    long const converted = ConvertFileRecord();
    if (m_Rc == 0 && converted == 0) {
        if (!m_Transfer.Name.IsEmpty() && m_pEntry == nullptr)
            RemoveTransferTempFiles(m_Transfer.Name);
        if (m_pEntry != nullptr) {
            // Filled before it is registered: no other thread ever sees a
            // half-made entry.
            CQZSFileEncryptionInfo& entry = *m_pEntry;
            entry.StoredName = CQZGUnixFSFileName(Narrow(m_Transfer.OffsetTableName));
            static_assert(sizeof entry.EncryptionInfo == sizeof m_Transfer.EncryptionKey);
            std::memcpy(entry.EncryptionInfo, m_Transfer.EncryptionKey,
                        sizeof entry.EncryptionInfo);
            entry.LocalName = CQZGUnixFSFileName(Narrow(m_Transfer.TargetPath));
            entry.FileSize = m_pResultFile != nullptr ? m_pResultFile->FileSize : 0;
            // Kept encrypted, compressed content stays compressed: the
            // header's mark says so (the transfer decompresses nothing).
            entry.bCompressed = m_Transfer.bHeaderCompressed;
            entry.SetFill(
                reinterpret_cast<unsigned char const*>(m_pFill),
                m_pFill != nullptr && m_lFill > 0 ? static_cast<std::size_t>(m_lFill) : 0);
            std::int64_t const key = GetFilesEncryptionInfo().AddEntry(
                m_pSessionTransactionsMgr->GetInstanceIdentity(), std::move(m_pEntry));
            if (m_pFetchInfo != nullptr)
                m_pFetchInfo->V2VHandle = key;
        }
    } else {
        if (m_Rc != 0 && m_Parms.ResumeParms.bResume && m_pFetchInfo != nullptr)
            m_pFetchInfo->TempFullFileNameForResume = CQZGUnixFSFileName(Narrow(m_Transfer.Name));
        m_pEntry.reset();
    }
    return converted;
}
