#include "Nimbet/NimbetServer/CQZSVQSVCFileResetAcessMark.h"

CQZSVQSVCFileResetAcessMark::CQZSVQSVCFileResetAcessMark(IQZSServiceCallContext* manager,
                                                         SQZGFileResetAccessMarkParms const& parms)
    : CQZSVQSVCwithServerReply(manager, MuscleString(parms.GetSafeNameI18N().GetAscii())) {
    m_Parms = parms;
    BindWire<VqsvcFileResetFlagInfoNG, &VQSVCFileResetFlag>("FileResetFlag", &m_Input);
    m_Input.lSize = sizeof m_Input;
    PrepareCallInfo(&m_Input, &m_Parms.BundleParms, true);
    m_Input.pSafeName = &m_Parms.GetSafeNameI18N();
    m_Input.pFolder = &m_Parms.GetFolderI18N();
    m_Input.pFileName = &m_Parms.GetFileNameI18N();
    m_Input.pDetails = m_FileRecord;
    m_Input.lDetailsSize = sizeof m_FileRecord;
    m_Input.pOutput = &m_OutputCollector;
}
