#include "Nimbet/NimbetServer/CQZSVQSVCStoreObjectMem.h"

#include "Nimbet/NimbetServer/CQZSFileHelpers.h"

CQZSVQSVCStoreObjectMem::CQZSVQSVCStoreObjectMem(IQZSServiceCallContext* manager,
                                                 MuscleString const& safe,
                                                 MuscleString const& folder,
                                                 MuscleString const& objectName,
                                                 SQZGSafeDetails const& details, SQZGFile* result,
                                                 std::int16_t objectType, void* opaque)
    : CQZSVQSVCwithFilesListOutput(manager, safe, result), m_pOpaque(opaque) {
    BindWire<VqsvcFileStoreInfoNG, &VQSVCFileStore>("StoreObjectMem", &m_Input);
    m_FolderName = CQZGVaultFileName(folder.Cstr());
    m_FullPath = QZSVaultFilePath(folder.Cstr(), objectName.Cstr());
    m_Texts.creationDate.SetCstr("0");
    QZSFillStoreNames(m_Input, m_Texts, safe.Cstr(), folder.Cstr(), objectName.Cstr(), m_Transfer,
                      m_FileRecord, kFileRecordSize, VaultVersion(), objectType);
    m_Input.bNoData = 1;
    m_Input.iScanType = GetSafeScanMode(static_cast<std::uint64_t>(details.Options));
    // Memory content is sent as it is.
    m_Transfer.ucFlags =
        static_cast<std::uint8_t>(details.Options & 0xFF & ~std::int64_t{SEND_FLAG_COMPRESSED});
    m_Transfer.iSourceKind = SEND_FROM_MEMORY;
}

CQZSVQSVCStoreObjectMem::~CQZSVQSVCStoreObjectMem() {
    QZSWipeTransfer(m_Transfer);
}

void CQZSVQSVCStoreObjectMem::SetContent(char const* data, std::int64_t length) {
    m_Transfer.pData = data;
    m_Transfer.lLength = length;
}

long CQZSVQSVCStoreObjectMem::ProcessOutput() {
    return ConvertFileRecord();
}

CQZSVQSVCPutPasswordObject::CQZSVQSVCPutPasswordObject(IQZSServiceCallContext* manager,
                                                       SQZGPutPasswordObjectParms const& parms,
                                                       SQZGSafeDetails const& details,
                                                       SQZGFile* result, void* opaque)
    : CQZSVQSVCStoreObjectMem(
          manager, MuscleString(parms.SafeName.Cstr()), MuscleString(parms.Folder.Cstr()),
          MuscleString(parms.FileName.Cstr()), details, result, kPasswordObjectType, opaque) {
    m_Parms = parms;
    PrepareCallInfo(&m_Input, &m_Parms.BundleParms, true);
    m_Input.bKeepLocked = m_Parms.KeepLocked ? 1 : 0;
    m_Input.bSshKey = m_Parms.IsSSHKey ? 1 : 0;
    m_Input.iFileOptions = m_Parms.FileOptions;
    m_Input.pszFingerprintToOverride = m_Parms.FingerprintToOverride.Cstr();
    // The stored content ends with the text's zero byte.
    SetContent(m_Parms.Password.Cstr(), static_cast<std::int64_t>(m_Parms.Password.Length()) + 1);
}

CQZSVQSVCFileStoreMem::CQZSVQSVCFileStoreMem(IQZSServiceCallContext* manager,
                                             SQZGFileStoreMemParms const& parms,
                                             SQZGSafeDetails const& details, SQZGFile* result,
                                             void* opaque)
    : CQZSVQSVCStoreObjectMem(
          manager, MuscleString(parms.SafeName.Cstr()), MuscleString(parms.Folder.Cstr()),
          MuscleString(parms.FileName.Cstr()), details, result, kFileObjectType, opaque) {
    m_Parms = parms;
    PrepareCallInfo(&m_Input, &m_Parms.BundleParms, true);
    m_Input.bKeepLocked = m_Parms.KeepLocked ? 1 : 0;
    SetContent(m_Parms.Data.Size() > 0 ? m_Parms.Data.Data() : "",
               static_cast<std::int64_t>(m_Parms.Data.Size()));
}
