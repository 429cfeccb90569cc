#pragma once
// A request handler as the service manager sees it. The manager keeps one
// registered object per message-element type: a prototype that is only asked
// for its name and for new handlers. For each request the prototype creates a
// handler bound to that request, the manager runs HandleRequest once and
// destroys it.
//
// GetServiceName: the element type served (the registration key, compared
// without regard to case). CreateHandler: a new handler over the request
// (not owned by the handler) and the request's protocol version; the caller
// owns it. HandleRequest: serves the request and returns a new response
// element owned by the caller, or null; failures are thrown as CQZGException.
// Prototypes are shared by every request thread and must not change.

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class CKWDRequestBase;
class CKWDResponseBase;

class IServiceHandler {
public:
    virtual ~IServiceHandler() = default;
    virtual Stringic GetServiceName() = 0;
    virtual IServiceHandler* CreateHandler(CKWDRequestBase* request, int protocolVersion) = 0;
    virtual CKWDResponseBase* HandleRequest() = 0;
};
