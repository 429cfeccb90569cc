/*
 * Each failure recorded overwrites the code and text before it.
 */
#include "Qorlin/QorlinCommon/CQRLNObject.h"

#include "Qorlin/QorlinCommon/CQRLNExceptions.h"

CQRLNObject::~CQRLNObject() = default;

void CQRLNObject::SetError(int code, Stringic const& text) {
    m_iErrorCode = code;
    m_strErrorMsg = text;
}

void CQRLNObject::SetErrorFromException(CQZGException const& failure) {
    // A 006E connect failure, for example, is stored with code -1.
    SetError(CQRLNErrorCode(failure), Stringic(failure.GetMessage().c_str()));
}
