#pragma once
// The daemon's answer as the client kit hands it out: a provider-protocol
// response element, read by attribute names ("Password",
// "PassProps.UserName"). The values come as wiping strings, since they carry
// passwords.
//
// Ownership: the response owns its element (deleted with it); the caller owns
// the response. GetAttribute passes the element's exceptions (008E for a
// name it does not have) through. Not copyable; one thread at a time.

#include <memory>

#include "KeywardProtocol/CKWDResponseBase.h"
#include "Qorlin/QorlinCommon/CQRLNObject.h"

class CQRLNResponse : public CQRLNObject {
public:
    // Takes the element over.
    explicit CQRLNResponse(CKWDResponseBase* element);
    ~CQRLNResponse() override;

    CKWDAttributeValues GetAttribute(Stringic const& name);
    CKWDResponseBase* GetProtocolResponse() const { return m_pProtocolResponse.get(); }

private:
    std::unique_ptr<CKWDResponseBase> m_pProtocolResponse;
};
