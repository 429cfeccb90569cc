#include "KeywardProtocol/CKWDMessageElement.h"

#include <typeinfo>

#include "KeywardProtocol/CKWDErrorResponse.h"
#include "KeywardProtocol/CKWDExecCmdRequest.h"
#include "KeywardProtocol/CKWDExecCmdResponses.h"
#include "KeywardProtocol/CKWDListACLsResponse.h"
#include "KeywardProtocol/CKWDMaintenanceRequest.h"
#include "KeywardProtocol/CKWDMaintenanceResponse.h"
#include "KeywardProtocol/CKWDPasswordProxyRequest.h"
#include "KeywardProtocol/CKWDPasswordRequest.h"
#include "KeywardProtocol/CKWDPasswordResponse.h"
#include "KeywardProtocol/CKWDPasswordWebserviceRequest.h"
#include "KeywardProtocol/CKWDProtocolExceptions.h"
#include "KeywardProtocol/CQZPamNssRequest.h"
#include "KeywardProtocol/CQZPamNssResponse.h"
#include "KeywardProtocol/CQZUserProvisioningRequest.h"
#include "KeywardProtocol/CQZUserProvisioningResponse.h"
#include "KeywardProtocol/KWDRequestTypes.h"
#include "KeywardProtocol/KWDXml.h"

namespace {

constexpr char kUnit[] = "KWDMessageElement";

using Element = CKWDMessageElement;

template <class T>
std::unique_ptr<Element> Make() {
    return std::make_unique<T>();
}

struct FactoryRow {
    Stringic const& typeName;
    std::unique_ptr<Element> (*make)();
};

// Both elements of a row of the request types.
#define KWD_FACTORY_ROWS(Name)                                         \
    {CKWD##Name##Request::LevelNodeName(), Make<CKWD##Name##Request>}, \
        {CKWD##Name##Response::LevelNodeName(), Make<CKWD##Name##Response>},

// The names the factory makes, in the order they are compared: the
// hand-written elements, and both elements of each row of the request types.
FactoryRow const* FactoryTable(std::size_t& count) {
    static FactoryRow const rows[] = {
        {Element::MESSAGE_ELEMENT_TYPE_PASSWORD_REQUEST, Make<CKWDPasswordRequest>},
        {Element::MESSAGE_ELEMENT_TYPE_PASSWORD_PROXY_REQUEST, Make<CKWDPasswordProxyRequest>},
        {Element::MESSAGE_ELEMENT_TYPE_PASSWORD_WEBSERVICE_REQUEST,
         Make<CKWDPasswordWebserviceRequest>},
        {Element::MESSAGE_ELEMENT_TYPE_PASSWORD_RESPONSE, Make<CKWDPasswordResponse>},
        {Element::MESSAGE_ELEMENT_TYPE_ERROR_RESPONSE, Make<CKWDErrorResponse>},
        {Element::MESSAGE_ELEMENT_TYPE_MAINTENANCE_REQUEST, Make<CKWDMaintenanceRequest>},
        {Element::MESSAGE_ELEMENT_TYPE_MAINTENANCE_RESPONSE, Make<CKWDMaintenanceResponse>},
        {Element::MESSAGE_ELEMENT_TYPE_EXEC_CMD_REQUEST, Make<CKWDExecCmdRequest>},
        {Element::MESSAGE_ELEMENT_TYPE_EXEC_CMD_RESPONSE, Make<CKWDExecCmdResponse>},
        {Element::MESSAGE_ELEMENT_TYPE_ACK_RESPONSE, Make<CKWDAckResponse>},
        {Element::MESSAGE_ELEMENT_TYPE_EXEC_RS_CMD_RESPONSE, Make<CKWDExecRSCmdResponse>},
        {Element::MESSAGE_ELEMENT_TYPE_LIST_ACLS_RESPONSE, Make<CKWDListACLsResponse>},
        {Element::MESSAGE_ELEMENT_TYPE_USER_PROVISIONING_REQUEST, Make<CQZUserProvisioningRequest>},
        {Element::MESSAGE_ELEMENT_TYPE_USER_PROVISIONING_RESPONSE,
         Make<CQZUserProvisioningResponse>},
        {Element::MESSAGE_ELEMENT_TYPE_PAMNSS_RESPONSE, Make<CQZPamNssResponse>},
        {Element::MESSAGE_ELEMENT_TYPE_PAMNSS_AUTH_REQUEST, Make<CQZPamNssRequestUserAuth>},
        {Element::MESSAGE_ELEMENT_TYPE_PAMNSS_ACCOUNT_REQUEST, Make<CQZPamNssRequestUserAccount>},
        {Element::MESSAGE_ELEMENT_TYPE_PAMNSS_OPEN_SESSION_REQUEST,
         Make<CQZPamNssRequestUserOpenSession>},
        {Element::MESSAGE_ELEMENT_TYPE_PAMNSS_USER_DETAILS_REQUEST,
         Make<CQZPamNssRequestUserDetails>},
        {Element::MESSAGE_ELEMENT_TYPE_PAMNSS_USER_DETAILS_RESPONSE,
         Make<CQZPamNssResponseUserDetails>},
        {Element::MESSAGE_ELEMENT_TYPE_PAMNSS_GROUP_LIST_RESPONSE,
         Make<CQZPamNssResponseGroupList>},
        {Element::MESSAGE_ELEMENT_TYPE_PAMNSS_GROUP_DETAILS_REQUEST,
         Make<CQZPamNssRequestGroupDetails>},
        {Element::MESSAGE_ELEMENT_TYPE_PAMNSS_GROUP_DETAILS_RESPONSE,
         Make<CQZPamNssResponseGroupDetails>},
        KWD_REQUEST_TYPES(KWD_FACTORY_ROWS)};
    count = sizeof rows / sizeof rows[0];
    return rows;
}

}  // namespace

Stringic const CKWDMessageElement::XML_KEY_MESSAGE_ELEMENT("Element");
Stringic const CKWDMessageElement::XML_KEY_MESSAGE_ELEMENT_TYPE("ElementType");

Stringic const CKWDMessageElement::MESSAGE_ELEMENT_TYPE_BASE_REQUEST("RequestBase");
Stringic const CKWDMessageElement::MESSAGE_ELEMENT_TYPE_PASSWORD_REQUEST("PasswordRequest");
Stringic const CKWDMessageElement::MESSAGE_ELEMENT_TYPE_BASE_RESPONSE("ResponseBase");
Stringic const CKWDMessageElement::MESSAGE_ELEMENT_TYPE_PASSWORD_RESPONSE("PasswordResponse");
Stringic const CKWDMessageElement::MESSAGE_ELEMENT_TYPE_ERROR_RESPONSE("ErrorResponse");
Stringic const CKWDMessageElement::MESSAGE_ELEMENT_TYPE_MAINTENANCE_REQUEST("MaintenanceRequest");
Stringic const CKWDMessageElement::MESSAGE_ELEMENT_TYPE_MAINTENANCE_RESPONSE("MaintenanceResponse");
Stringic const CKWDMessageElement::MESSAGE_ELEMENT_TYPE_EXEC_CMD_REQUEST("ExecCmdRequest");
Stringic const CKWDMessageElement::MESSAGE_ELEMENT_TYPE_EXEC_CMD_RESPONSE("ExecCmdResponse");
Stringic const CKWDMessageElement::MESSAGE_ELEMENT_TYPE_ACK_RESPONSE("AckResponse");
Stringic const CKWDMessageElement::MESSAGE_ELEMENT_TYPE_EXEC_RS_CMD_RESPONSE("ExecRSCmdResponse");
Stringic const CKWDMessageElement::MESSAGE_ELEMENT_TYPE_PASSWORD_PROXY_REQUEST(
    "PasswordProxyRequest");
Stringic const CKWDMessageElement::MESSAGE_ELEMENT_TYPE_PASSWORD_WEBSERVICE_REQUEST(
    "PasswordWebserviceRequest");
Stringic const CKWDMessageElement::MESSAGE_ELEMENT_TYPE_LIST_ACLS_RESPONSE("ListACLsResponse");
Stringic const CKWDMessageElement::MESSAGE_ELEMENT_TYPE_USER_PROVISIONING_REQUEST(
    "UserProvisioningRequest");
Stringic const CKWDMessageElement::MESSAGE_ELEMENT_TYPE_USER_PROVISIONING_RESPONSE(
    "UserProvisioningResponse");
Stringic const CKWDMessageElement::MESSAGE_ELEMENT_TYPE_PAMNSS_REQUEST("PamNssRequest");
Stringic const CKWDMessageElement::MESSAGE_ELEMENT_TYPE_PAMNSS_RESPONSE("PamNssResponse");
Stringic const CKWDMessageElement::MESSAGE_ELEMENT_TYPE_PAMNSS_AUTH_REQUEST("PamNssAuthRequest");
Stringic const CKWDMessageElement::MESSAGE_ELEMENT_TYPE_PAMNSS_ACCOUNT_REQUEST(
    "PamNssAccountRequest");
Stringic const CKWDMessageElement::MESSAGE_ELEMENT_TYPE_PAMNSS_OPEN_SESSION_REQUEST(
    "PamNssOpenSessionRequest");
Stringic const CKWDMessageElement::MESSAGE_ELEMENT_TYPE_PAMNSS_USER_DETAILS_REQUEST(
    "PamNssUserDetailsRequest");
Stringic const CKWDMessageElement::MESSAGE_ELEMENT_TYPE_PAMNSS_USER_DETAILS_RESPONSE(
    "PamNssUserDetailsResponse");
Stringic const CKWDMessageElement::MESSAGE_ELEMENT_TYPE_PAMNSS_GROUP_LIST_RESPONSE(
    "PamNssGroupListResponse");
Stringic const CKWDMessageElement::MESSAGE_ELEMENT_TYPE_PAMNSS_GROUP_DETAILS_REQUEST(
    "PamNssGroupDetailsRequest");
Stringic const CKWDMessageElement::MESSAGE_ELEMENT_TYPE_PAMNSS_GROUP_DETAILS_RESPONSE(
    "PamNssGroupDetailsResponse");

CKWDMessageElement::~CKWDMessageElement() = default;

CKWDXmlNode CKWDMessageElement::WriteToXML(int, CKWDXmlDocument& doc, CKWDXmlNode& parent) {
    CKWDXmlNode element = doc.CreateElement(XML_KEY_MESSAGE_ELEMENT.Cstr());
    WriteXmlKeyString(doc, XML_KEY_MESSAGE_ELEMENT_TYPE, GetMessageElementType(), element);
    parent.AppendChild(element);
    return element;
}

CKWDXmlNode CKWDMessageElement::LoadFromXML(int, CKWDXmlDocument&, CKWDXmlNode& node) {
    if (node.NameView() != XML_KEY_MESSAGE_ELEMENT.Cstr())
        KWD_RAISE(CKWDProtocolInvalidXMLException, ClassName(), -1, KWD_MSG_004E,
                  XML_KEY_MESSAGE_ELEMENT.Cstr());
    return node;
}

void CKWDMessageElement::SetAttribute(Stringic const& name, MuscleString const&) {
    RaiseUnknownAttribute(name, ClassName());
}

CKWDAttributeValues CKWDMessageElement::GetAttribute(Stringic const& name) {
    RaiseUnknownAttribute(name, ClassName());
}

std::string CKWDMessageElement::ClassName() const {
    return typeid(*this).name();
}

std::unique_ptr<CKWDMessageElement> CKWDMessageElement::CreateMessageElement(
    Stringic const& typeName) {
    std::size_t count = 0;
    FactoryRow const* rows = FactoryTable(count);
    for (std::size_t i = 0; i < count; ++i)
        if (rows[i].typeName == typeName)
            return rows[i].make();
    KWD_RAISE(CKWDProtocolUnknownMessageElementTypeException, kKWDStaticClass, -1, KWD_MSG_002E,
              typeName.Cstr());
}

Stringic CKWDMessageElement::ExtractMessageElementTypeFromXml(CKWDXmlDocument&,
                                                              CKWDXmlNode& elementNode) {
    int count = 0;
    CKWDXmlNode typeNode = KWDChildElement(elementNode, XML_KEY_MESSAGE_ELEMENT_TYPE.Cstr(), count);
    if (count != 1)
        KWD_RAISE(CKWDProtocolInvalidXMLException, kKWDStaticClass, -1, KWD_MSG_003E,
                  XML_KEY_MESSAGE_ELEMENT_TYPE.Cstr());
    // Read into the name returned, with no copy on the way.
    Stringic typeName;
    LoadXmlKeyString(typeNode, XML_KEY_MESSAGE_ELEMENT_TYPE, XML_KEY_MESSAGE_ELEMENT_TYPE,
                     typeName);
    return typeName;
}

std::unique_ptr<CKWDMessageElement> CKWDMessageElement::CreateAndLoadMessageElementFromXml(
    int protocolVersion, CKWDXmlDocument& doc, CKWDXmlNode& elementNode) {
    std::unique_ptr<CKWDMessageElement> element =
        CreateMessageElement(ExtractMessageElementTypeFromXml(doc, elementNode));
    element->LoadFromXML(protocolVersion, doc, elementNode);
    return element;
}
