#include "Qorlin/QorlinCommon/CQRLNRequest.h"

#include "KeywardProtocol/CKWDMessageElement.h"
#include "KeywardProtocol/CKWDProtocolExceptions.h"
#include "Qorlin/QorlinCommon/CQRLNExceptions.h"
#include "Qorlin/QorlinCommon/QRLNParameterText.h"

namespace {

constexpr char kUnit[] = "Qorlin/QorlinCommon/QRLNRequest";
// The raising class of SetAttribute: the run-time name of a pointer to the request.
constexpr char kClass[] = "P12CQRLNRequest";
constexpr unsigned kMaxDigits = 10;

// A value of 1 to 10 decimal digits (nothing else: no sign, no blank) that
// fits a signed 32-bit integer.
bool ReadDigits(MuscleString const& value, int& number) {
    return value.Length() > 0 && value.Length() <= kMaxDigits && value.IsNumeric() &&
           MuscleString::ConvertToInt(value, number);
}

[[noreturn]] void RaiseNotNumber(Stringic const& name, MuscleString const& value) {
    QRLN_RAISE(CQRLNInvalidRequestAttrValException, kClass, QRLN_MSG_017E, value.Cstr(),
               name.Cstr());
}

}  // namespace

Stringic const CQRLNRequest::ConnectionParms::CONNECTION_PARM_PORT("ConnectionParms.Port");
Stringic const CQRLNRequest::ConnectionParms::CONNECTION_PARM_TIMEOUT("ConnectionParms.Timeout");

CQRLNRequest* CQRLNRequest::CreateRequest(Stringic const& type, EMessageSource source) {
    Stringic name(type);
    name += "Request";
    MuscleString const lower = name.ToLowerCase();
    MuscleString const maintenance =
        CKWDMessageElement::MESSAGE_ELEMENT_TYPE_MAINTENANCE_REQUEST.ToLowerCase();
    MuscleString const execCmd =
        CKWDMessageElement::MESSAGE_ELEMENT_TYPE_EXEC_CMD_REQUEST.ToLowerCase();
    if ((source == MESSAGE_SOURCE_CLIENT && lower == maintenance) ||
        (source != MESSAGE_SOURCE_EXEC_CMD && lower == execCmd))
        QRLN_RAISE(CQRLNRequestUnauthorizedException, kQRLNStaticClass, QRLN_MSG_505E, type.Cstr());

    std::unique_ptr<CKWDMessageElement> element;
    try {
        element = CKWDMessageElement::CreateMessageElement(name);
    } catch (CKWDProtocolUnknownMessageElementTypeException const&) {
        QRLN_RAISE(CQRLNInvalidRequestTypeException, kQRLNStaticClass, QRLN_MSG_013E, type.Cstr());
    }
    auto* request = dynamic_cast<CKWDRequestBase*>(element.get());
    if (request == nullptr)
        QRLN_RAISE(CQRLNInvalidRequestTypeException, kQRLNStaticClass, QRLN_MSG_013E, type.Cstr());
    element.release();
    return new CQRLNRequest(request);
}

CQRLNRequest::CQRLNRequest(CKWDRequestBase* element) : m_pProtocolRequest(element) {}

CQRLNRequest::~CQRLNRequest() = default;

void CQRLNRequest::SetAttribute(Stringic const& name, MuscleString const& value) {
    int number = 0;
    if (name == ConnectionParms::CONNECTION_PARM_PORT) {
        if (!ReadDigits(value, number))
            RaiseNotNumber(name, value);
        if (number < 1 || static_cast<unsigned>(number) > ConnectionParms::kMaxPort)
            QRLN_RAISE(CQRLNInvalidRequestAttrValException, kClass, QRLN_MSG_019E, value.Cstr(),
                       name.Cstr(), ConnectionParms::kMaxPort);
        m_ConnectionParms.SetConnectionPort(number);
        return;
    }
    if (name == ConnectionParms::CONNECTION_PARM_TIMEOUT) {
        if (!ReadDigits(value, number))
            RaiseNotNumber(name, value);
        m_ConnectionParms.SetConnectionTimeout(number);
        return;
    }
    m_pProtocolRequest->SetAttribute(
        name,
        QRLNParameterText(name, value, m_encoding.empty() ? QRLNThreadEncoding() : m_encoding));
}

CKWDAttributeValues CQRLNRequest::GetAttribute(Stringic const& name) {
    return m_pProtocolRequest->GetAttribute(name);
}

void CQRLNRequest::SetSdkType(CKWDRequestBase::SDKType type) {
    if (m_pProtocolRequest)
        m_pProtocolRequest->SetSDKType(type);
}

MuscleString CQRLNRequest::GetApplicationAuthType() const {
    return m_pProtocolRequest->GetApplicationAuthType();
}
