#include "Nimbet/NimbetServer/CQZSVQSVCGeneric.h"

CQZSVQSVCGeneric::CQZSVQSVCGeneric(IQZSServiceCallContext* manager, WireFunction wire, void* input,
                                   MuscleString const& safeName, MuscleString const& serviceName)
    : CQZSVQSVC(manager, safeName) {
    m_pfnService = wire;
    m_pInputRecord = input;
    m_ServiceName = serviceName;
    PrepareCallInfo(input, nullptr, true);
}
