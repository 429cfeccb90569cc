#include "Nimbet/NimbetServer/CQZSVQSVCIAmAlive.h"

CQZSVQSVCIAmAlive::CQZSVQSVCIAmAlive(IQZSServiceCallContext* manager)
    : CQZSVQSVC(manager, MuscleString()) {
    BindWire<VqsvcIAmAliveInfoNG, &VQSVCIAmAlive>("IAmAlive", &m_Input);
    m_Input.lSize = sizeof m_Input;
    PrepareCallInfo(&m_Input, nullptr, true);
    m_CallInfo.CondBlock.iValue = 1;
}
