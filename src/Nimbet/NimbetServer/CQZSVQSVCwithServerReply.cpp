/*
 * Owns the output collector for services whose answer carries records, and can send a request text
 * prepared in advance. For such a request, KeepOwnRequest comes first; RunOwnRequest then checks
 * the text and calls SendOwnRequest, which can pass it on with SendKeptRequest. The answer lands
 * in the collector, ready for ProcessOutput or the output callback.
 */
#include "Nimbet/NimbetServer/CQZSVQSVCwithServerReply.h"

#include <string>

#include "MultiPlatClient/Comm_server_block.h"
#include "MultiPlatClient/UITSServ.h"
#include "Nimbet/NimbetGeneric/NimbetSedes/QZVServiceInParms.h"
#include "Nimbet/NimbetServer/IQZSServiceCallContext.h"

CQZSVQSVCwithServerReply::CQZSVQSVCwithServerReply(IQZSServiceCallContext* manager,
                                                   MuscleString const& safeName)
    : CQZSVQSVC(manager, safeName) {
    UITSOutputInit(&m_OutputCollector);
}

CQZSVQSVCwithServerReply::~CQZSVQSVCwithServerReply() {
    UITSOutputFree(&m_OutputCollector);
}

// Repeats the destructor's free and the constructor's init in that order, so the collector starts
// a pass as it would in a new object.
void CQZSVQSVCwithServerReply::BeginPass() {
    UITSOutputFree(&m_OutputCollector);
    UITSOutputInit(&m_OutputCollector);
}

int CQZSVQSVCwithServerReply::RunOwnRequest() {
    InitUIContext(&m_UIContext);
    if (m_pRequestText == nullptr) {
        SetCommErrorText(m_pCommBlock, "%s", "Internal Error (3604)");
        return -1;
    }
    if (CheckSeparatorCount(std::string(m_pRequestText), m_pCommBlock,
                            static_cast<int>(m_uRequestParmCount)) != 0)
        return -1;
    // Whatever nonzero value SendOwnRequest returns becomes -1 for the caller.
    return SendOwnRequest() == 0 ? 0 : -1;
}

long CQZSVQSVCwithServerReply::PassOutputToCallback() {
    QZSOutputCallback const callback = m_pSessionTransactionsMgr->TakeOutputCallback();
    return callback != nullptr ? callback(&m_OutputCollector) : 0;
}

void CQZSVQSVCwithServerReply::KeepOwnRequest(QZVServiceInParms& request) {
    m_OwnRequest = request.GetParmsBuffer(0);
    // The pointer refers to the text inside m_OwnRequest, so it is taken after the assignment and
    // must be taken again if that string ever changes.
    m_pRequestText = m_OwnRequest.c_str();
    m_uRequestParmCount = static_cast<std::uint32_t>(request.GetPairsCount());
}

int CQZSVQSVCwithServerReply::SendKeptRequest(long transaction) {
    return static_cast<int>(UITSServ(&m_CallInfo, nullptr, m_OwnRequest, 0, &m_OutputCollector,
                                     nullptr, nullptr, 0, transaction, nullptr));
}
