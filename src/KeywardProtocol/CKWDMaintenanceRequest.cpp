/*
 * Carries one operation number to the daemon, through a single row that serves both the XML and
 * access by attribute name.
 */
#include "KeywardProtocol/CKWDMaintenanceRequest.h"

Stringic const CKWDMaintenanceRequest::XML_KEY_MAINTENANCE_REQUEST("MaintenanceRequest");
Stringic const CKWDMaintenanceRequest::XML_KEY_OPERATION_TYPE("OpType");

CKWDMaintenanceRequest::CKWDMaintenanceRequest() = default;

CKWDMaintenanceRequest::CKWDMaintenanceRequest(EOperationType type)
    : CKWDElementLevel(CKWDMapList()), m_opType(type) {}

CKWDMaintenanceRequest::~CKWDMaintenanceRequest() = default;

Stringic CKWDMaintenanceRequest::GetMessageElementType() const {
    return MESSAGE_ELEMENT_TYPE_MAINTENANCE_REQUEST;
}

bool CKWDMaintenanceRequest::IsKnownOperationType(int type) {
    // Relies on the operations being numbered without gaps from 0 to 6, so -1 and 7 are unknown.
    // An operation added after OPERATION_STATUS needs the upper bound moved.
    return type >= OPERATION_REFRESH_PARMS && type <= OPERATION_STATUS;
}

CKWDFields CKWDMaintenanceRequest::Fields() {
    return {CKWDField(XML_KEY_OPERATION_TYPE, &m_opType)};
}
