#pragma once
// The handler registered for "PasswordRequest" elements. The registered
// instance wraps nothing and only names its service and creates handlers;
// for each request CreateHandler asks the request which descriptor names
// the application ("CredFilePath" or "AppID"; 010E / 011E from the request
// when it has neither or both) and returns a new creator that owns the
// handler of that kind, made by the factory the daemon's program handed
// over (QZZELController.h). HandleRequest runs the wrapped handler; without
// one (no factory for that kind) it throws CZELUninitializedHandler
// "002E The request handler was not initialized properly." (codes -1, -1).
// The protocol version is not used. The registered instance is shared and
// never changes; a per-request creator belongs to one thread.

#include <memory>

#include "QZProviderEngine/IServiceHandler.h"

class CQZZELPasswordRequestHandlerCreator : public IServiceHandler {
public:
    CQZZELPasswordRequestHandlerCreator() = default;
    explicit CQZZELPasswordRequestHandlerCreator(IServiceHandler* handler) : m_pHandler(handler) {}
    ~CQZZELPasswordRequestHandlerCreator() override;

    Stringic GetServiceName() override;
    IServiceHandler* CreateHandler(CKWDRequestBase* request, int protocolVersion) override;
    CKWDResponseBase* HandleRequest() override;

    IServiceHandler* GetHandler() const { return m_pHandler.get(); }
    // Whether the request names its application by credential file.
    static bool IsCredFileRequest(CKWDRequestBase const& request);

private:
    std::unique_ptr<IServiceHandler> m_pHandler;
};
