#pragma once
// The answer to a request whose handling failed: a numeric code (the
// extended code of the failure) and its text, which begins with the
// failure's message code ("KWDAP087E ..."). The text is kept on one line:
// every line feed given to it becomes one blank.
//
// XML: "ErrorResponse" inside "ResponseBase", holding "ErrorCode" and
// "ErrorMsg". Neither is an attribute: by name only "ResponseId" is
// answered. Not synchronised.

#include "KeywardProtocol/CKWDResponseBase.h"

class CKWDErrorResponse : public CKWDElementLevel<CKWDErrorResponse, CKWDResponseBase> {
public:
    CKWDErrorResponse();
    CKWDErrorResponse(unsigned int responseId, int errorCode, Stringic const& errorMsg);
    CKWDErrorResponse(CKWDErrorResponse const&) = default;
    CKWDErrorResponse& operator=(CKWDErrorResponse const&) = default;
    ~CKWDErrorResponse() override;

    Stringic GetMessageElementType() const override;
    CKWDResponseBase* Clone() const override { return new CKWDErrorResponse(*this); }

    int GetErrorCode() const { return m_errorCode; }
    void SetErrorCode(int code) { m_errorCode = code; }
    Stringic GetErrorMsg() const { return m_errorMsg; }
    void SetErrorMsg(Stringic const& message);

    static Stringic const XML_KEY_ERROR_CODE;  // "ErrorCode"
    static Stringic const XML_KEY_ERROR_MSG;   // "ErrorMsg"

    static Stringic const& LevelNodeName() { return MESSAGE_ELEMENT_TYPE_ERROR_RESPONSE; }

protected:
    friend class CKWDElementLevel<CKWDErrorResponse, CKWDResponseBase>;
    CKWDFields Fields();

private:
    int m_errorCode = 0;
    Stringic m_errorMsg;
};
