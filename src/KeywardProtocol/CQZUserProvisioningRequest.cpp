#include "KeywardProtocol/CQZUserProvisioningRequest.h"

#include <cstdio>
#include <cstdlib>

Stringic const CQZUserProvisioningRequest::XML_KEY_USER_PROVISIONING_REQUEST(
    "UserProvisioningRequest");
Stringic const CQZUserProvisioningRequest::XML_KEY_REQUEST_UUID("UUID");
Stringic const CQZUserProvisioningRequest::XML_KEY_TARGET_USERNAME("TargetUsername");
Stringic const CQZUserProvisioningRequest::XML_KEY_TARGET_ADDRESS("TargetAddress");
Stringic const CQZUserProvisioningRequest::XML_KEY_PROVISIONING_ACCOUNT_QUERY(
    "ProvisioningAccountQuery");
Stringic const CQZUserProvisioningRequest::XML_KEY_MACHINE_ACCOUNT_SAFE_NAME(
    "MachineAccountSafeName");
Stringic const CQZUserProvisioningRequest::XML_KEY_MACHINE_ACCOUNT_FILE_NUMBER(
    "MachineAccountFileNumber");
Stringic const CQZUserProvisioningRequest::XML_KEY_MACHINE_ACCOUNT_POLICY_ID(
    "MachineAccountPolicyId");

CQZUserProvisioningRequest::CQZUserProvisioningRequest() = default;

CQZUserProvisioningRequest::CQZUserProvisioningRequest(
    MuscleString requestUuid, MuscleString targetUsername, MuscleString targetAddress,
    MuscleString accountQuery, MuscleString safeName, MuscleString fileNumber,
    MuscleString policyId)
    : m_requestUuid(requestUuid),
      m_targetUsername(targetUsername),
      m_targetAddress(targetAddress),
      m_accountQuery(accountQuery),
      m_safeName(safeName),
      m_fileNumber(fileNumber),
      m_policyId(policyId) {}

CQZUserProvisioningRequest::~CQZUserProvisioningRequest() = default;

Stringic CQZUserProvisioningRequest::GetMessageElementType() const {
    return MESSAGE_ELEMENT_TYPE_USER_PROVISIONING_REQUEST;
}

long CQZUserProvisioningRequest::GetMachineAccountFileNumber() const {
    return std::strtol(m_fileNumber.Cstr(), nullptr, 10);
}

void CQZUserProvisioningRequest::SetMachineAccountFileNumber(long number) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld", number);
    m_fileNumber = text;
}

CKWDFields CQZUserProvisioningRequest::Fields() {
    return {
        CKWDField(XML_KEY_REQUEST_UUID, &m_requestUuid),
        CKWDField(XML_KEY_TARGET_USERNAME, &m_targetUsername),
        CKWDField(XML_KEY_TARGET_ADDRESS, &m_targetAddress),
        CKWDField(XML_KEY_PROVISIONING_ACCOUNT_QUERY, &m_accountQuery),
        CKWDField(XML_KEY_MACHINE_ACCOUNT_SAFE_NAME, &m_safeName),
        CKWDField(XML_KEY_MACHINE_ACCOUNT_FILE_NUMBER, &m_fileNumber),
        CKWDField(XML_KEY_MACHINE_ACCOUNT_POLICY_ID, &m_policyId),
    };
}
