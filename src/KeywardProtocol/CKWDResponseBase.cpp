#include "KeywardProtocol/CKWDResponseBase.h"

Stringic const CKWDResponseBase::XML_KEY_RESPONSE_ID("ResponseId");

CKWDResponseBase::CKWDResponseBase() = default;

CKWDResponseBase::CKWDResponseBase(unsigned int responseId) : m_responseId(responseId) {}

CKWDResponseBase::~CKWDResponseBase() = default;

CKWDFields CKWDResponseBase::Fields() {
    return {CKWDField(XML_KEY_RESPONSE_ID, &m_responseId)};
}
