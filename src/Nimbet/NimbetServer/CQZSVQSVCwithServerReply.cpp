#include "Nimbet/NimbetServer/CQZSVQSVCwithServerReply.h"

#include <string>

#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/UITSServ.h"
#include "Nimbet/NimbetServer/IQZSServiceCallContext.h"

CQZSVQSVCwithServerReply::CQZSVQSVCwithServerReply(IQZSServiceCallContext* manager,
                                                   MuscleString const& safeName)
    : CQZSVQSVC(manager, safeName) {
    UITSOutputInit(&m_OutputCollector);
}

CQZSVQSVCwithServerReply::~CQZSVQSVCwithServerReply() {
    UITSOutputFree(&m_OutputCollector);
}

void CQZSVQSVCwithServerReply::BeginPass() {
    UITSOutputFree(&m_OutputCollector);
    UITSOutputInit(&m_OutputCollector);
}

int CQZSVQSVCwithServerReply::ExecuteRequest() {
    InitUIContext(&m_UIContext);
    if (m_pRequestText == nullptr) {
        SetCommErrorText(m_pCommBlock, "%s", "Internal Error (3604)");
        return -1;
    }
    if (CheckSeparatorCount(std::string(m_pRequestText), m_pCommBlock,
                            static_cast<int>(m_uRequestParmCount)) != 0)
        return -1;
    return SendRequest() == 0 ? 0 : -1;
}

long CQZSVQSVCwithServerReply::OnRunSucceeded() {
    QZSOutputCallback const callback = m_pSessionTransactionsMgr->TakeOutputCallback();
    return callback != nullptr ? callback(&m_OutputCollector) : 0;
}
