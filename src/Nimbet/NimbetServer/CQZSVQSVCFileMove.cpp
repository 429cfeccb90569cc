#include "Nimbet/NimbetServer/CQZSVQSVCFileMove.h"

#include <string>

#include "Nimbet/NimbetServer/IQZSServiceCallContext.h"

CQZSVQSVCFileMove::CQZSVQSVCFileMove(IQZSServiceCallContext* manager,
                                     SQZGFileMoveParms const& parms, SQZGFile* result)
    : CQZSVQSVCwithFilesListOutput(manager, MuscleString(parms.GetSafeNameI18N().GetAscii()),
                                   result) {
    UITSOutputInit(&m_OutputCollector);
    BindWire<VqsvcFileMoveInfoNG, &VQSVCFileMove>("FileMove", &m_Input);
    m_Input.lSize = sizeof m_Input;
    m_Parms = parms;
    PrepareCallInfo(&m_Input, &m_Parms.BundleParms, true);

    // The result's place: the Unicode destination, or the narrow one when
    // neither Unicode member is given.
    std::string full;
    if (m_Parms.NewFolderI18N.IsEmpty() && m_Parms.NewFileNameI18N.IsEmpty()) {
        m_FolderNameI18N.SetAscii(m_Parms.NewFolder.Cstr(), -2);
        full = m_FolderNameI18N.GetUTF8();
        full += '\\';
        CQZGI18NString name;
        name.SetAscii(m_Parms.NewFileName.Cstr(), -2);
        full += name.GetUTF8();
    } else {
        m_FolderNameI18N = m_Parms.NewFolderI18N;
        full = m_Parms.NewFolderI18N.GetUTF8();
        full += '\\';
        full += m_Parms.NewFileNameI18N.GetUTF8();
    }
    m_FullPathI18N.SetUTF8(full.c_str(), -2);
    char const* narrow = m_FullPathI18N.GetAscii();
    m_FullPath.SetCstr(narrow != nullptr ? narrow : "");

    m_Safe = m_Parms.GetSafeNameI18N();
    m_Folder = m_Parms.GetFolderI18N();
    m_FileName = m_Parms.GetFileNameI18N();
    m_NewFolder = m_Parms.GetNewFolderI18N();
    m_NewFileName = m_Parms.GetNewFileNameI18N();
    m_Input.pSafeName = &m_Safe;
    m_Input.pSourceFolder = &m_Folder;
    m_Input.pSourceFileName = &m_FileName;
    m_Input.pDestinationFolder = &m_NewFolder;
    m_Input.pDestinationFileName = &m_NewFileName;
    m_Input.bForceIfLocked = m_Parms.ForceIfILock ? 1 : 0;
    m_Input.pDetails = m_FileRecord;
    m_Input.lDetailsSize = kFileRecordSize;
    m_Input.pOutput = &m_OutputCollector;
}

CQZSVQSVCFileMove::~CQZSVQSVCFileMove() {
    UITSOutputFree(&m_OutputCollector);
}

long CQZSVQSVCFileMove::UpdateMetaDataCache(int /*index*/) {
    if (m_Rc == 0 && m_pResultFile != nullptr)
        m_pSessionTransactionsMgr->UpdateMDCAfterFileMove(*this, *m_pResultFile, m_Parms);
    return 0;
}
