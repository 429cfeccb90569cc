#include "Keyward/CKWDBaseRequestHandler.h"

#include "QZProviderEngine/CKWDExceptions.h"
#include "QZProviderEngine/CKWDKeyward.h"

namespace {
constexpr char kUnit[] = "Keyward/Keyward/KWDBaseRequestHandler";
}

CKWDBaseRequestHandler::CKWDBaseRequestHandler(CKWDRequestBase* request) : m_pRequest(request) {
    if (request == nullptr)
        KWD_THROW(CKWDRequestIsNotSet, "CKWDBaseRequestHandler", -1, KWD_MSG_001E,
                  CKWDKeyward::GetEngineName().c_str(), "Request object is NULL", 1);
}

CKWDBaseRequestHandler::~CKWDBaseRequestHandler() = default;

CKWDResponseBase* CKWDBaseRequestHandler::HandleRequest() {
    PrepareRequest();
    ProcessRequest();
    return CreateResponse();
}
