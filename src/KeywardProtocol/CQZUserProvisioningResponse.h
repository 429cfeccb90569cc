#pragma once
// The answer to a user-provisioning request: the provisioned password, held
// in a wiping string and masked in every message trace.
// XML: "UserProvisioningResponse" inside "ResponseBase", holding
// "ProvisionedPassword". Attribute "ProvisionedPassword"; others go to the
// response base. Not synchronised.

#include "KeywardProtocol/CKWDResponseBase.h"

class CQZUserProvisioningResponse
    : public CKWDElementLevel<CQZUserProvisioningResponse, CKWDResponseBase> {
public:
    CQZUserProvisioningResponse();
    CQZUserProvisioningResponse(unsigned int responseId, destructablestring const& password);
    ~CQZUserProvisioningResponse() override;

    Stringic GetMessageElementType() const override;
    CKWDResponseBase* Clone() const override { return new CQZUserProvisioningResponse(*this); }

    destructablestring GetProvisionedPassword() const { return m_password; }
    void SetProvisionedPassword(destructablestring const& password) { m_password = password; }

    static Stringic const XML_KEY_USER_PROVISIONING_RESPONSE;  // "UserProvisioningResponse"
    static Stringic const XML_KEY_PROVISIONED_PASSWORD;        // "ProvisionedPassword"

    static Stringic const& LevelNodeName() { return XML_KEY_USER_PROVISIONING_RESPONSE; }
    static constexpr char kSourceUnit[] = "QZUserProvisioningResponse";

protected:
    friend class CKWDElementLevel<CQZUserProvisioningResponse, CKWDResponseBase>;
    CKWDFields Fields();

private:
    destructablestring m_password;
};
