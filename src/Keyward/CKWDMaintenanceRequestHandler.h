#pragma once
// The handler of "MaintenanceRequest": checks that the caller may send
// maintenance requests (KWDMaintenanceAccess.h: root or the maintenance
// group, 331E otherwise), runs the operation through the maintenance
// manager and answers a "MaintenanceResponse" (response id 0) saying
// whether it ended successfully, with the parameter lines for type 2 and
// the status lines for type 6 (both only after the caller check passed: a
// caller outside the maintenance road learns nothing of the daemon).
//
// One handler per request (CreateHandler of the registered prototype,
// built without a request); the request is not owned. The manager's
// exceptions pass out of HandleRequest unchanged and become the job's
// error response. Failure: 331E (CKWDMaintenanceNotPermitted) before any
// operation runs.

#include <list>

#include "Keyward/CKWDBaseRequestHandler.h"
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Stringic.h"

class CKWDMaintenanceRequestHandler : public CKWDBaseRequestHandler {
public:
    CKWDMaintenanceRequestHandler() = default;
    explicit CKWDMaintenanceRequestHandler(CKWDRequestBase* request);
    ~CKWDMaintenanceRequestHandler() override;

    Stringic GetServiceName() override;
    IServiceHandler* CreateHandler(CKWDRequestBase* request, int protocolVersion) override;

protected:
    void PrepareRequest() override;
    void ProcessRequest() override;
    CKWDResponseBase* CreateResponse() override;

private:
    bool m_bSucceeded = false;
    std::list<Stringic> m_parmsDesc;
};
