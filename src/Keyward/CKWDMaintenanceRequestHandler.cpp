#include "Keyward/CKWDMaintenanceRequestHandler.h"

#include "Keyward/CKWDMaintenanceManager.h"
#include "Keyward/KWDMaintenanceAccess.h"
#include "KeywardProtocol/CKWDMaintenanceRequest.h"
#include "KeywardProtocol/CKWDMaintenanceResponse.h"
#include "QZProviderEngine/CKWDKeyward.h"

CKWDMaintenanceRequestHandler::CKWDMaintenanceRequestHandler(CKWDRequestBase* request)
    : CKWDBaseRequestHandler(request) {}

CKWDMaintenanceRequestHandler::~CKWDMaintenanceRequestHandler() = default;

Stringic CKWDMaintenanceRequestHandler::GetServiceName() {
    return CKWDMessageElement::MESSAGE_ELEMENT_TYPE_MAINTENANCE_REQUEST;
}

IServiceHandler* CKWDMaintenanceRequestHandler::CreateHandler(CKWDRequestBase* request, int) {
    return new CKWDMaintenanceRequestHandler(request);
}

void CKWDMaintenanceRequestHandler::PrepareRequest() {
    m_bSucceeded = false;
    m_parmsDesc.clear();
    KWDCheckMaintenanceCaller(m_pRequest->GetSocket(),
                              CKWDKeyward::GetInstance()->GetMaintenanceGroup());
}

void CKWDMaintenanceRequestHandler::ProcessRequest() {
    auto const* request = dynamic_cast<CKWDMaintenanceRequest const*>(m_pRequest);
    // Any other element type is no maintenance operation.
    if (request == nullptr)
        return;
    int const type = request->GetOperationType();
    std::list<Stringic> lines;
    if (!CKWDMaintenanceManager::GetInstance()->ExecuteOperation(type, &lines))
        return;
    m_bSucceeded = true;
    if (type == CKWDMaintenanceRequest::OPERATION_SHOW_PARMS ||
        type == CKWDMaintenanceRequest::OPERATION_STATUS)
        m_parmsDesc = std::move(lines);
}

CKWDResponseBase* CKWDMaintenanceRequestHandler::CreateResponse() {
    auto* response = new CKWDMaintenanceResponse(0, false, CKWDStringList());
    response->SetEndedSuccessfully(m_bSucceeded);
    if (!m_parmsDesc.empty())
        response->SetParmsDesc(m_parmsDesc);
    return response;
}
