#include "KeywardProtocol/CKWDPasswordProxyRequest.h"

#include "KeywardProtocol/KWDXml.h"

Stringic const CKWDPasswordProxyRequest::GET_PWD_APPLICATION_TRIGGER("Application");
Stringic const CKWDPasswordProxyRequest::GET_PWD_REFRESH_CACHE_PERIODIC_TRIGGER(
    "RefreshCachePeriodic");
Stringic const CKWDPasswordProxyRequest::GET_PWD_REFRESH_CACHE_MANUAL_TRIGGER("RefreshCacheManual");
Stringic const CKWDPasswordProxyRequest::XML_KEY_GET_PWD_TRIGGER("GetPwdTrigger");
Stringic const CKWDPasswordProxyRequest::XML_KEY_REMOTE_APPLICATION_DESCRIPTORS("RemoteAppDescs");

CKWDPasswordProxyRequest::CKWDPasswordProxyRequest() : m_trigger(GET_PWD_APPLICATION_TRIGGER) {}

CKWDPasswordProxyRequest::CKWDPasswordProxyRequest(
    CKWDMapList descriptors, CKWDStringList requiredProperties, EPasswordQueryType queryType,
    Stringic query, int lockTimeSec, Stringic reason, EPasswordQueryFormat queryFormat,
    CKWDMapList remoteDescriptors, bool failOnPasswordChange, Stringic trigger)
    : CKWDRemoteAppPasswordRequest(std::move(descriptors), std::move(requiredProperties), queryType,
                                   query, lockTimeSec, reason, queryFormat,
                                   std::move(remoteDescriptors), failOnPasswordChange),
      m_trigger(trigger) {}

CKWDPasswordProxyRequest::~CKWDPasswordProxyRequest() = default;

CKWDXmlNode CKWDPasswordProxyRequest::WriteToXML(int protocolVersion, CKWDXmlDocument& doc,
                                                 CKWDXmlNode& parent) {
    CKWDXmlNode node = CKWDPasswordRequest::WriteToXML(protocolVersion, doc, parent);
    WriteRemoteDescriptors(doc, node, XML_KEY_REMOTE_APPLICATION_DESCRIPTORS);
    WriteXmlKeyString(doc, XML_KEY_GET_PWD_TRIGGER, m_trigger, node);
    return node;
}

CKWDXmlNode CKWDPasswordProxyRequest::LoadFromXML(int protocolVersion, CKWDXmlDocument& doc,
                                                  CKWDXmlNode& node) {
    CKWDXmlNode request = CKWDPasswordRequest::LoadFromXML(protocolVersion, doc, node);
    int count = 0;
    CKWDXmlNode trigger = KWDChildElement(request, XML_KEY_GET_PWD_TRIGGER.Cstr(), count);
    if (count == 1)
        LoadXmlKeyString(trigger, XML_KEY_GET_PWD_TRIGGER, XML_KEY_GET_PWD_TRIGGER, m_trigger);
    LoadRemoteDescriptors(request, XML_KEY_REMOTE_APPLICATION_DESCRIPTORS);
    return request;
}

Stringic CKWDPasswordProxyRequest::GetMessageElementType() const {
    return MESSAGE_ELEMENT_TYPE_PASSWORD_PROXY_REQUEST;
}

void CKWDPasswordProxyRequest::SetAttribute(Stringic const& name, MuscleString const& value) {
    if (name == XML_KEY_GET_PWD_TRIGGER)
        SetStringAttribute(m_trigger, name, value);
    else
        CKWDRemoteAppPasswordRequest::SetAttribute(name, value);
}

CKWDAttributeValues CKWDPasswordProxyRequest::GetAttribute(Stringic const& name) {
    if (name == XML_KEY_GET_PWD_TRIGGER)
        return GetStringAttribute(m_trigger);
    return CKWDRemoteAppPasswordRequest::GetAttribute(name);
}

bool CKWDPasswordProxyRequest::IsCacheBypass() const {
    return m_trigger.MuscleString::operator==(GET_PWD_REFRESH_CACHE_MANUAL_TRIGGER);
}

bool CKWDPasswordProxyRequest::IsRefreshCacheTrigger() const {
    return IsCacheBypass() ||
           m_trigger.MuscleString::operator==(GET_PWD_REFRESH_CACHE_PERIODIC_TRIGGER);
}
