#include "KeywardProtocol/CKWDErrorResponse.h"

Stringic const CKWDErrorResponse::XML_KEY_ERROR_CODE("ErrorCode");
Stringic const CKWDErrorResponse::XML_KEY_ERROR_MSG("ErrorMsg");

CKWDErrorResponse::CKWDErrorResponse() = default;

CKWDErrorResponse::CKWDErrorResponse(unsigned int responseId, int errorCode,
                                     Stringic const& errorMsg)
    : CKWDElementLevel(responseId), m_errorCode(errorCode) {
    SetErrorMsg(errorMsg);
}

CKWDErrorResponse::~CKWDErrorResponse() = default;

Stringic CKWDErrorResponse::GetMessageElementType() const {
    return MESSAGE_ELEMENT_TYPE_ERROR_RESPONSE;
}

void CKWDErrorResponse::SetErrorMsg(Stringic const& message) {
    m_errorMsg = message;
    m_errorMsg.Replace('\n', ' ');
}

CKWDFields CKWDErrorResponse::Fields() {
    using F = CKWDField;
    return {
        F(XML_KEY_ERROR_CODE, &m_errorCode, F::kWire),
        F(XML_KEY_ERROR_MSG, static_cast<MuscleString*>(&m_errorMsg), F::kWire),
    };
}
