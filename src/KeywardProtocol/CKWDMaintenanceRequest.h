#pragma once
// The maintenance tool's request to a running daemon: the operation to run.
// XML: "MaintenanceRequest" inside "RequestBase", holding "OpType" (a signed
// number). Attribute "OpType"; other names go to the request base.
//
// Any number travels, but only the seven operations below exist: a daemon
// that receives another one must answer it as a failure, never report
// success for work it did not do (IsKnownOperationType tells them apart).
// Not synchronised.

#include "KeywardProtocol/CKWDRequestBase.h"

class CKWDMaintenanceRequest : public CKWDElementLevel<CKWDMaintenanceRequest, CKWDRequestBase> {
public:
    enum EOperationType : int {
        OPERATION_REFRESH_PARMS = 0,          // "RefreshParms"
        OPERATION_REFRESH_ZEL_CACHE = 1,      // "RefreshCache" "ZEL"
        OPERATION_SHOW_PARMS = 2,             // "ShowParms"
        OPERATION_REFRESH_RUX_CACHE = 3,      // "RefreshCache" "RUX"
        OPERATION_REFRESH_ALL_CACHES = 4,     // "RefreshCache"
        OPERATION_REFRESH_OFFLINE_CACHE = 5,  // "RefreshOfflineCache"
        OPERATION_STATUS = 6,                 // "Status"
    };

    // The operation type starts as OPERATION_REFRESH_PARMS; every user sets
    // the one it wants before the request is written.
    CKWDMaintenanceRequest();
    explicit CKWDMaintenanceRequest(EOperationType type);
    CKWDMaintenanceRequest(CKWDMaintenanceRequest const&) = default;
    CKWDMaintenanceRequest& operator=(CKWDMaintenanceRequest const&) = default;
    ~CKWDMaintenanceRequest() override;

    Stringic GetMessageElementType() const override;
    CKWDRequestBase* Clone() const override { return new CKWDMaintenanceRequest(*this); }

    EOperationType GetOperationType() const { return static_cast<EOperationType>(m_opType); }
    void SetOperationType(EOperationType type) { m_opType = type; }
    // True for the seven operations of EOperationType.
    static bool IsKnownOperationType(int type);
    bool HasKnownOperationType() const { return IsKnownOperationType(m_opType); }

    // The start of the status line that tells a script the daemon serves
    // while the Vault is away (the other: "Vault: reachable").
    static constexpr char kStatusVaultUnreachable[] = "Vault: unreachable";

    static Stringic const XML_KEY_MAINTENANCE_REQUEST;  // "MaintenanceRequest"
    static Stringic const XML_KEY_OPERATION_TYPE;       // "OpType"

    static Stringic const& LevelNodeName() { return XML_KEY_MAINTENANCE_REQUEST; }

protected:
    friend class CKWDElementLevel<CKWDMaintenanceRequest, CKWDRequestBase>;
    CKWDFields Fields();

private:
    int m_opType = OPERATION_REFRESH_PARMS;
};
