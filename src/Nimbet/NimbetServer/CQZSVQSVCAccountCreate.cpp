/*
 * Builds the store request that creates an account as an empty file object, its properties carried
 * in two category strings, ids and values. The constructor fills the whole input record, the
 * inherited Run sends it, and ProcessOutput then converts the file record of the answer.
 */
#include "Nimbet/NimbetServer/CQZSVQSVCAccountCreate.h"

#include <string>

#include "Nimbet/NimbetServer/CQZSFileHelpers.h"

CQZSVQSVCAccountCreate::CQZSVQSVCAccountCreate(IQZSServiceCallContext* manager,
                                               SQZGAccountCreateParms const& parms,
                                               CQZGI18NString const& ids,
                                               CQZGI18NString const& values, SQZGFile* result)
    : CQZSVQSVCwithFilesListOutput(manager, MuscleString(parms.SafeName.Cstr()), result) {
    BindWire<VqsvcFileStoreInfoNG, &VQSVCFileStore>("FileStore", &m_Input);
    // Copied before the input record is filled, because it takes the addresses of these members,
    // not of the caller's arguments; they must stay in place until Run has returned.
    m_Parms = parms;
    m_CategoryIds = ids;
    m_CategoryValues = values;
    PrepareCallInfo(&m_Input, nullptr, true);
    m_FolderName = m_Parms.Folder;
    m_FullPath = QZSVaultFilePath(m_Parms.Folder.Cstr(), m_Parms.FileName.Cstr());
    QZSFillStoreNames(m_Input, m_Texts, m_Parms.SafeName.Cstr(), m_Parms.Folder.Cstr(),
                      m_Parms.FileName.Cstr(), m_Transfer, m_FileRecord, kFileRecordSize,
                      VaultVersion(), kPasswordObjectType);
    m_Input.bKeepLocked = m_Parms.KeepLocked ? 1 : 0;
    m_Input.iFileOptions = m_Parms.FileOptions;
    m_Input.pCategoryIds = &m_CategoryIds;
    m_Input.pCategoryValues = &m_CategoryValues;
    m_Input.lFileHash = m_Parms.FileStoreHash;
    m_Input.pMasterAddress = &m_Parms.MasterAddress;
    m_Input.pMasterUserName = &m_Parms.MasterUserName;
    m_Input.pMasterFingerprint = &m_Parms.MasterUserFingerprint;
    m_Input.bAccountCaseSensitive = m_Parms.AccountCaseSensitive ? 1 : 0;
    // Set after QZSFillStoreNames, which is also handed m_Transfer, so this source kind is the one
    // that holds.
    m_Transfer.iSourceKind = SEND_EMPTY;
}

CQZSVQSVCAccountCreate::~CQZSVQSVCAccountCreate() {
    QZSWipeTransfer(m_Transfer);
}

long CQZSVQSVCAccountCreate::ProcessOutput() {
    return ConvertFileRecord();
}
