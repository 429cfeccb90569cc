#include "Nimbet/NimbetServer/CQZSVQSVCBundleStart.h"

CQZSVQSVCBundleStart::CQZSVQSVCBundleStart(IQZSServiceCallContext* manager,
                                           SQZGBundleStartParms const& parms)
    : CQZSVQSVCwithServerReply(manager, MuscleString()) {
    m_Parms = parms;
    BindWire<VqsvcBundleStartInfoNG, &VQSVCBundleStart>("BundleStart", &m_Input);
    PrepareCallInfo(&m_Input, nullptr, true);
    m_Input.lSize = sizeof m_Input;
    m_Input.lOptions = m_Parms.BundleStartOptions;
    m_Input.pOutput = &m_OutputCollector;
}
