#include "KeywardProtocol/CKWDPasswordWebserviceRequest.h"

Stringic const CKWDPasswordWebserviceRequest::XML_KEY_REMOTE_APPLICATION_DESCRIPTORS(
    "RemoteAppDescs");

CKWDPasswordWebserviceRequest::CKWDPasswordWebserviceRequest() = default;

CKWDPasswordWebserviceRequest::CKWDPasswordWebserviceRequest(
    CKWDMapList descriptors, CKWDStringList requiredProperties, EPasswordQueryType queryType,
    Stringic query, int lockTimeSec, Stringic reason, EPasswordQueryFormat queryFormat,
    CKWDMapList remoteDescriptors, bool failOnPasswordChange)
    : CKWDRemoteAppPasswordRequest(std::move(descriptors), std::move(requiredProperties), queryType,
                                   query, lockTimeSec, reason, queryFormat,
                                   std::move(remoteDescriptors), failOnPasswordChange) {}

CKWDPasswordWebserviceRequest::~CKWDPasswordWebserviceRequest() = default;

CKWDXmlNode CKWDPasswordWebserviceRequest::WriteToXML(int protocolVersion, CKWDXmlDocument& doc,
                                                      CKWDXmlNode& parent) {
    CKWDXmlNode node = CKWDPasswordRequest::WriteToXML(protocolVersion, doc, parent);
    WriteRemoteDescriptors(doc, node, XML_KEY_REMOTE_APPLICATION_DESCRIPTORS);
    return node;
}

CKWDXmlNode CKWDPasswordWebserviceRequest::LoadFromXML(int protocolVersion, CKWDXmlDocument& doc,
                                                       CKWDXmlNode& node) {
    CKWDXmlNode request = CKWDPasswordRequest::LoadFromXML(protocolVersion, doc, node);
    LoadRemoteDescriptors(request, XML_KEY_REMOTE_APPLICATION_DESCRIPTORS);
    return request;
}

Stringic CKWDPasswordWebserviceRequest::GetMessageElementType() const {
    return MESSAGE_ELEMENT_TYPE_PASSWORD_WEBSERVICE_REQUEST;
}
