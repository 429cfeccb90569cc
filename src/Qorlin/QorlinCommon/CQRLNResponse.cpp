#include "Qorlin/QorlinCommon/CQRLNResponse.h"

CQRLNResponse::CQRLNResponse(CKWDResponseBase* element) : m_pProtocolResponse(element) {}

CQRLNResponse::~CQRLNResponse() = default;

CKWDAttributeValues CQRLNResponse::GetAttribute(Stringic const& name) {
    return m_pProtocolResponse->GetAttribute(name);
}
