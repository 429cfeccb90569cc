/*
 * Picks the handler for a password request and runs it. One class plays two parts: the registered
 * instance holds no handler and serves as a factory, while each instance made by CreateHandler
 * wraps the handler for one request and forwards HandleRequest to it.
 */
#include "QZZELLib/QZZELPasswordRequestHandlerCreator.h"

#include "KeywardProtocol/CKWDMessageElement.h"
#include "KeywardProtocol/CKWDRequestBase.h"
#include "QZZELLib/QZZELController.h"
#include "QZZELLib/QZZELExceptionBase.h"

namespace {
constexpr char kUnit[] = "QZZELLib/QZZELLib/QZZELPasswordRequestHandlerCreator";
}

CQZZELPasswordRequestHandlerCreator::~CQZZELPasswordRequestHandlerCreator() = default;

Stringic CQZZELPasswordRequestHandlerCreator::GetServiceName() {
    return CKWDMessageElement::MESSAGE_ELEMENT_TYPE_PASSWORD_REQUEST;
}

bool CQZZELPasswordRequestHandlerCreator::IsCredFileRequest(CKWDRequestBase const& request) {
    return Stringic(request.GetApplicationAuthType().Cstr()) ==
           CKWDRequestBase::APPLICATION_DESCRIPTORS_CRED_FILE_PATH;
}

IServiceHandler* CQZZELPasswordRequestHandlerCreator::CreateHandler(CKWDRequestBase* request,
                                                                    int /*protocolVersion*/) {
    QZZELHandlerFactories const factories = QZZELGetHandlerFactories();
    // A missing factory is not an error at this point: the new creator is returned with a null
    // handler, and the failure appears when HandleRequest is called.
    auto const factory = IsCredFileRequest(*request) ? factories.m_pCreateCredFileHandler
                                                     : factories.m_pCreateAppIDHandler;
    std::unique_ptr<IServiceHandler> handler(factory != nullptr ? factory(request) : nullptr);
    // Since C++17 the memory is allocated before release() is evaluated, so if the allocation
    // throws, the unique_ptr still frees the handler.
    return new CQZZELPasswordRequestHandlerCreator(handler.release());
}

CKWDResponseBase* CQZZELPasswordRequestHandlerCreator::HandleRequest() {
    // Also reached when HandleRequest is called on the registered instance itself, which has no
    // handler.
    if (!m_pHandler)
        throw CZELUninitializedHandler("CZELUninitializedHandler",
                                       "P35CQZZELPasswordRequestHandlerCreator",
                                       "002E The request handler was not initialized properly.", -1,
                                       -1, kUnit, __LINE__, true, true);
    return m_pHandler->HandleRequest();
}
