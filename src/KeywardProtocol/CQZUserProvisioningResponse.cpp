#include "KeywardProtocol/CQZUserProvisioningResponse.h"

Stringic const CQZUserProvisioningResponse::XML_KEY_USER_PROVISIONING_RESPONSE(
    "UserProvisioningResponse");
Stringic const CQZUserProvisioningResponse::XML_KEY_PROVISIONED_PASSWORD("ProvisionedPassword");

CQZUserProvisioningResponse::CQZUserProvisioningResponse() = default;

CQZUserProvisioningResponse::CQZUserProvisioningResponse(unsigned int responseId,
                                                         destructablestring const& password)
    : CKWDElementLevel(responseId), m_password(password) {}

CQZUserProvisioningResponse::~CQZUserProvisioningResponse() = default;

Stringic CQZUserProvisioningResponse::GetMessageElementType() const {
    return MESSAGE_ELEMENT_TYPE_USER_PROVISIONING_RESPONSE;
}

CKWDFields CQZUserProvisioningResponse::Fields() {
    return {CKWDField(XML_KEY_PROVISIONED_PASSWORD, static_cast<MuscleString*>(&m_password))};
}
