#pragma once
// The base of the daemon's request handlers: a handler is made for exactly
// one request (CreateHandler of the registered prototype), run once and
// destroyed by the service manager. HandleRequest runs PrepareRequest, then
// ProcessRequest, then returns CreateResponse; it catches nothing, so a
// failure in one step skips the later ones and travels to the per-connection
// job, which answers it with an error response.
//
// The request is not owned: it belongs to the message the job decoded and
// outlives the handler. A prototype (built without a request) is only asked
// GetServiceName and CreateHandler. A per-request handler built over a null
// request throws CKWDRequestIsNotSet ("001E ... Request object is NULL", 1).
// One thread per handler; prototypes are shared and never change.

#include "QZProviderEngine/IServiceHandler.h"

class CKWDBaseRequestHandler : public IServiceHandler {
public:
    CKWDBaseRequestHandler() = default;
    explicit CKWDBaseRequestHandler(CKWDRequestBase* request);
    ~CKWDBaseRequestHandler() override;

    CKWDResponseBase* HandleRequest() override;

protected:
    virtual void PrepareRequest() = 0;
    virtual void ProcessRequest() = 0;
    virtual CKWDResponseBase* CreateResponse() = 0;

    CKWDRequestBase* m_pRequest = nullptr;
};
