/*
 * Turns the two header numbers into a "Header" node and back, with one table of rows serving both
 * directions, so writer and reader cannot drift apart in their keys.
 */
#include "KeywardProtocol/CKWDHeader.h"

Stringic const CKWDHeader::XML_KEY_HEADER("Header");
Stringic const CKWDHeader::XML_KEY_PROTOCOL_VERSION("ProtocolVersion");
Stringic const CKWDHeader::XML_KEY_PROTOCOL_INFO("ProtocolInfo");

CKWDHeader::CKWDHeader(int protocolVersion, int protocolInfo)
    : m_protocolVersion(protocolVersion), m_protocolInfo(protocolInfo) {}

CKWDHeader::~CKWDHeader() = default;

int CKWDHeader::GetVersionNumber(int major, int minor, int build) {
    // For 9, 80, 0 this gives 900000 + 80000 + 0 = 980000. Results sort like versions only while
    // minor stays below 100 and build below 1000.
    return static_cast<int>(major * 100000.0) + static_cast<int>(minor * 1000.0) + build;
}

CKWDFields CKWDHeader::Fields() {
    return {
        CKWDField(XML_KEY_PROTOCOL_VERSION, &m_protocolVersion, CKWDField::kWire),
        CKWDField(XML_KEY_PROTOCOL_INFO, &m_protocolInfo, CKWDField::kWire),
    };
}

CKWDXmlNode CKWDHeader::WriteToXML(int, CKWDXmlDocument& doc, CKWDXmlNode& parent) {
    return KWDWriteLevel(doc, parent, XML_KEY_HEADER, Fields());
}

CKWDXmlNode CKWDHeader::LoadFromXML(int, CKWDXmlDocument&, CKWDXmlNode& parent) {
    return KWDLoadLevel(parent, XML_KEY_HEADER, Fields(), "CKWDHeader", "KWDHeader");
}
