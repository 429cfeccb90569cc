#include "Nimbet/NimbetServer/CQZSVQSVCGetPasswordObject.h"

#include <openssl/crypto.h>

#include <string>

#include "MultiPlatClient/Comm_server_block.h"
#include "Nimbet/NimbetServer/CQZSFileHelpers.h"
#include "Owbglbl/BinVersionInfo.h"
#include "Owbglbl/TaggedAlloc.h"

CQZSVQSVCGetPasswordObject::CQZSVQSVCGetPasswordObject(IQZSServiceCallContext* manager,
                                                       SQZGGetPasswordObjectParms const& parms,
                                                       SQZGSafeDetails const& safe,
                                                       SQZGFile* resultFile,
                                                       SQZGPasswordObject* result)
    : CQZSVQSVCwithFilesListOutput(manager, MuscleString(parms.SafeName.Cstr()), resultFile),
      m_pResult(result) {
    BindWire<VqsvcFileFetchInfoNG, &VQSVCFileFetch>("GetPasswordObject", &m_Input);
    PrepareCallInfo(&m_Input, &parms.BundleParms, true);
    m_Parms = parms;
    m_FolderName = m_Parms.Folder;
    m_FullPath.SetCstr(
        (std::string(m_Parms.Folder.Cstr()) + "\\" + m_Parms.FileName.Cstr()).c_str());

    m_Transfer.iTargetKind = RECEIVE_TO_MEMORY;
    m_Transfer.ppContent = &m_pContent;
    m_Transfer.plContentLength = &m_lContentLength;
    m_Transfer.ullKeyMode = 1;

    QZSFillFetchFields(m_Input, m_Parms, m_NarrowFolder, m_NarrowFile, m_NarrowTable);
    m_Input.iForceFetch = m_Parms.ForceFetch;
    m_Input.iLockOnFetch = m_Parms.LockOnFetch;
    m_Input.pszLocalFolder = "";
    m_Input.pszLocalFile = nullptr;  // the object's name, from the file record
    m_Input.bStagingArea =
        BinVersionIsLess(GetCommBlockVaultVersion(m_pCommBlock), &VERSION_1_60) == 0 ? 1 : 0;
    m_Input.bModifyObject = 0;
    m_Input.iObjectType = kPasswordObjectType;
    m_Input.pTransfer = &m_Transfer;
    m_Input.pDetails = m_FileRecord;
    m_Input.lDetailsSize = kFileRecordSize;
    m_Input.bNoFetch = 0;
    m_Input.iScanType = GetSafeScanMode(static_cast<std::uint64_t>(safe.Options));
    m_Input.iConfirmationHandling = static_cast<std::int32_t>(m_Parms.ConfirmationHandling);
    if (m_Parms.PasswordRetrievalMode) {
        m_Input.iForceFetch = 2;
        m_Input.iLockOnFetch = 4;
    }
    QZSPrepareFetchRecord(m_FileRecord, kFileRecordSize, m_Parms.FileName.Cstr(),
                          kPasswordObjectType);
}

CQZSVQSVCGetPasswordObject::~CQZSVQSVCGetPasswordObject() {
    ReleaseContent();
}

void CQZSVQSVCGetPasswordObject::ReleaseContent() {
    if (m_pContent == nullptr)
        return;
    if (m_lContentLength > 0)
        OPENSSL_cleanse(m_pContent, static_cast<std::size_t>(m_lContentLength));
    void* buffer = m_pContent;
    TaggedFree(&buffer);
    m_pContent = nullptr;
    m_lContentLength = 0;
}

long CQZSVQSVCGetPasswordObject::ProcessOutput() {
    long const converted = ConvertFileRecord();
    if (m_Rc == 0 && m_pResult != nullptr) {
        std::size_t const length = m_pContent != nullptr && m_lContentLength > 0
                                       ? static_cast<std::size_t>(m_lContentLength)
                                       : 0;
        m_pResult->SetContent(m_pContent, length);
    }
    ReleaseContent();
    return converted;
}
