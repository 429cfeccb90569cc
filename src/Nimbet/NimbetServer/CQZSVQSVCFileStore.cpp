#include "Nimbet/NimbetServer/CQZSVQSVCFileStore.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "Nimbet/NimbetServer/CQZSFileHelpers.h"
#include "Owbglbl/ValueChecks.h"

namespace {

// Resume mode 1: the Vault is asked whether it holds an interrupted
// transfer (RESUMETYPE sent empty on the first run).
constexpr std::int32_t kResumeAsk = 1;

// Copies at most `size` bytes of `from` into `to`, the rest zero.
void CopyKeyBytes(unsigned char* to, std::size_t size, CQZGDestructableBuffer const& from) {
    std::memset(to, 0, size);
    std::size_t const length = std::min<std::size_t>(size, from.GetSize());
    if (length > 0)
        std::memcpy(to, static_cast<unsigned char*>(from), length);
}

}  // namespace

CQZSVQSVCFileStore::CQZSVQSVCFileStore(IQZSServiceCallContext* manager,
                                       SQZGFileStoreParms const& parms, SQZGSafeDetails const& safe,
                                       SQZGFile* result)
    : CQZSVQSVCwithFilesListOutput(manager, MuscleString(parms.SafeName.Cstr()), result) {
    BindWire<VqsvcFileStoreInfoNG, &VQSVCFileStore>("FileStore", &m_Input);
    m_Parms = parms;
    // A store never runs in a bundle: the bundle condition stays 0.
    PrepareCallInfo(&m_Input, nullptr, true);
    m_FolderName = m_Parms.Folder;
    m_FullPath.SetCstr(
        (std::string(m_Parms.Folder.Cstr()) + "\\" + m_Parms.FileName.Cstr()).c_str());

    m_NarrowSafe.SetCstr(m_Parms.SafeName.Cstr());
    m_NarrowFolder.SetCstr(m_Parms.Folder.Cstr());
    m_NarrowFile.SetCstr(m_Parms.FileName.Cstr());
    m_NarrowCreationDate.SetCstr(m_Parms.CreationDate.Cstr());
    m_LocalFile = m_Parms.LocalFile;

    SQZGFileStoreResumeParms const& resume = m_Parms.ResumeParms;
    SQZGFileStoreCIFSParms const& cifs = m_Parms.CIFSParms;
    m_Input.lSize = sizeof m_Input;
    m_Input.pszSafeName = m_NarrowSafe.Cstr();
    m_Input.pszFolder = m_NarrowFolder.Cstr();
    m_Input.pszFileName = m_NarrowFile.Cstr();
    m_Input.bNoData = 1;
    m_Input.bOldVersionOverride = m_Parms.OldVersionOverride ? 1 : 0;
    m_Input.pszCreationDate = m_NarrowCreationDate.Cstr();
    m_Input.pTransfer = &m_Transfer;
    m_Input.pDetails = m_FileRecord;
    m_Input.lDetailsSize = kFileRecordSize;
    m_Input.bKeepLocked = m_Parms.KeepLocked ? 1 : 0;
    m_Input.bEmptyResumeType = resume.ResumeMode == kResumeAsk ? 1 : 0;
    m_Input.bStoreCheckLock = m_Parms.StoreCheckLock ? 1 : 0;
    m_Input.bPrepare = 1;
    m_Input.pResumeInfo = nullptr;
    m_Input.cOpenFile = m_Parms.OpenFile ? 1 : 0;
    m_Input.pOpenFileRecord = &m_OpenFile;
    m_Input.bEncryptionInfo = 0;
    m_Input.lCifsAttributes = cifs.CIFSFileAttributes;
    m_Input.bCifsAttributesGiven = cifs.bCIFSAttributesSet ? 1 : 0;
    m_Input.bSmbLock = cifs.SmbLock ? 1 : 0;
    m_Input.iSmbLockOptions = cifs.SmbLockOptions;
    m_Input.bSmbLockOnBehalfOfGateway = cifs.SmbLockBehalfOnGw ? 1 : 0;
    m_Input.iDirectAccessMode = m_Parms.DirectAccessStoreMode;
    m_Input.iScanType = GetSafeScanMode(static_cast<std::uint64_t>(safe.Options));
    m_Input.bSkipScan = m_Parms.bSkipLocalScan ? 1 : 0;
    m_Input.bSshKey = m_Parms.IsSSHKey ? 1 : 0;
    m_Input.iFileOptions = m_Parms.FileOptions;
    m_Input.pCategoryIds = &m_Empty;
    m_Input.pCategoryValues = &m_Empty;
    m_Input.lFileHash = 0;
    m_Input.pMasterAddress = &m_Empty;
    m_Input.pMasterUserName = &m_Empty;
    m_Input.pMasterFingerprint = &m_Empty;
    m_Input.bAccountCaseSensitive = 0;
    m_Input.pszFingerprintToOverride = "";
    QZSPrepareStoreRecord(m_FileRecord, kFileRecordSize, VaultVersion(), m_Parms.FileName.Cstr(),
                          kFileObjectType);

    m_Transfer.iSourceKind = SEND_FROM_FILE;
    m_Transfer.pFile = nullptr;  // the wire function opens the file
    m_Transfer.bKeepResumeState = resume.ResumeAllowed();
    m_Transfer.bResume = false;
    m_Transfer.ullKeyMode = 1;
    m_Transfer.SourcePath.SetUTF8(m_LocalFile.Cstr(), -2);
    m_Transfer.ucFlags = static_cast<std::uint8_t>(safe.Options & 0xFF);
    // Content of a kind that is compressed already is never compressed again.
    if (ShouldCompressFile(m_Parms.FileName.Cstr()) == 0)
        m_Transfer.ucFlags = static_cast<std::uint8_t>(m_Transfer.ucFlags & ~SEND_FLAG_COMPRESSED);
}

CQZSVQSVCFileStore::~CQZSVQSVCFileStore() {
    OPENSSL_cleanse(&m_Resume, sizeof m_Resume);
    OPENSSL_cleanse(m_Transfer.KeyBlob, sizeof m_Transfer.KeyBlob);
    OPENSSL_cleanse(m_Transfer.ChainingValue, sizeof m_Transfer.ChainingValue);
    OPENSSL_cleanse(m_Transfer.SafeKey, sizeof m_Transfer.SafeKey);
    OPENSSL_cleanse(m_Transfer.PreEncryptionKey, sizeof m_Transfer.PreEncryptionKey);
}

void CQZSVQSVCFileStore::SetResume(SQZGFileTransferDetails const& details) {
    CopyKeyBytes(m_Resume.KeyMaterial, sizeof m_Resume.KeyMaterial, details.FileKey);
    CopyKeyBytes(m_Resume.InitialVector, sizeof m_Resume.InitialVector, details.ResumeIV);
    m_Resume.ullRecordsStored =
        details.nRecordsCount > 0 ? static_cast<std::uint64_t>(details.nRecordsCount) : 0;
    m_Input.pResumeInfo = &m_Resume;
    m_Input.bEmptyResumeType = 0;
    m_Transfer.bResume = true;
    m_Transfer.bKeepResumeState = true;
    m_Rc = 0;
}

long CQZSVQSVCFileStore::ProcessOutput() {
    return ConvertFileRecord();
}
