#pragma once
// Base of every request and response of the provider protocol, the table of
// element type names and the factory that makes an element from its name.
//
// An element's kind is its type name (GetMessageElementType), never a
// number; the names are written on the wire and shared by the daemon, the
// client library and the tools. The names below are those of the
// hand-written elements; an element made from a row of the request types
// (KWDRequestTypes.h) has its row's name (LevelNodeName of its class).
// An element is one "Element" node: its first child is the key
// "ElementType" with the type name, then the node of the first class level
// ("RequestBase" or "ResponseBase"), inside which each further level
// appends its own node after its level's keys.
//
// Ownership: the factory's elements belong to the caller until a message
// takes them (CKWDMessage::AddMessageElement). Destroy elements through this
// class or either of its bases; all three have virtual destructors.
// Failure: 002E (unknown type), 003E (no or several "ElementType"), 004E (a
// node not named "Element") and the failures of the element loaders;
// failures of the message tree pass through. The constants are built before
// main and only read afterwards: the static operations run on any thread.

#include <memory>
#include <string>
#include <vector>

#include "KeywardProtocol/CKWDAccess.h"
#include "KeywardProtocol/CKWDSerializable.h"

class CKWDMessageElement : public CKWDSerializable, public CKWDAccess {
public:
    ~CKWDMessageElement() override;

    // The "Element" node with its "ElementType" key, appended to `parent`.
    CKWDXmlNode WriteToXML(int protocolVersion, CKWDXmlDocument& doc, CKWDXmlNode& parent) override;
    // Checks that `node` is named exactly "Element" (004E) and returns it.
    CKWDXmlNode LoadFromXML(int protocolVersion, CKWDXmlDocument& doc, CKWDXmlNode& node) override;
    virtual Stringic GetMessageElementType() const = 0;
    // Reached when no class level knows the name: 008E naming the whole name.
    void SetAttribute(Stringic const& name, MuscleString const& value) override;
    CKWDAttributeValues GetAttribute(Stringic const& name) override;

    static Stringic const XML_KEY_MESSAGE_ELEMENT;       // "Element"
    static Stringic const XML_KEY_MESSAGE_ELEMENT_TYPE;  // "ElementType"

    static Stringic const MESSAGE_ELEMENT_TYPE_BASE_REQUEST;
    static Stringic const MESSAGE_ELEMENT_TYPE_PASSWORD_REQUEST;
    static Stringic const MESSAGE_ELEMENT_TYPE_BASE_RESPONSE;
    static Stringic const MESSAGE_ELEMENT_TYPE_PASSWORD_RESPONSE;
    static Stringic const MESSAGE_ELEMENT_TYPE_ERROR_RESPONSE;
    static Stringic const MESSAGE_ELEMENT_TYPE_MAINTENANCE_REQUEST;
    static Stringic const MESSAGE_ELEMENT_TYPE_MAINTENANCE_RESPONSE;
    static Stringic const MESSAGE_ELEMENT_TYPE_EXEC_CMD_REQUEST;
    static Stringic const MESSAGE_ELEMENT_TYPE_EXEC_CMD_RESPONSE;
    static Stringic const MESSAGE_ELEMENT_TYPE_ACK_RESPONSE;
    static Stringic const MESSAGE_ELEMENT_TYPE_EXEC_RS_CMD_RESPONSE;
    static Stringic const MESSAGE_ELEMENT_TYPE_PASSWORD_PROXY_REQUEST;
    static Stringic const MESSAGE_ELEMENT_TYPE_PASSWORD_WEBSERVICE_REQUEST;
    static Stringic const MESSAGE_ELEMENT_TYPE_LIST_ACLS_RESPONSE;
    static Stringic const MESSAGE_ELEMENT_TYPE_USER_PROVISIONING_REQUEST;
    static Stringic const MESSAGE_ELEMENT_TYPE_USER_PROVISIONING_RESPONSE;
    static Stringic const MESSAGE_ELEMENT_TYPE_PAMNSS_REQUEST;
    static Stringic const MESSAGE_ELEMENT_TYPE_PAMNSS_RESPONSE;
    static Stringic const MESSAGE_ELEMENT_TYPE_PAMNSS_AUTH_REQUEST;
    static Stringic const MESSAGE_ELEMENT_TYPE_PAMNSS_ACCOUNT_REQUEST;
    static Stringic const MESSAGE_ELEMENT_TYPE_PAMNSS_OPEN_SESSION_REQUEST;
    static Stringic const MESSAGE_ELEMENT_TYPE_PAMNSS_USER_DETAILS_REQUEST;
    static Stringic const MESSAGE_ELEMENT_TYPE_PAMNSS_USER_DETAILS_RESPONSE;
    static Stringic const MESSAGE_ELEMENT_TYPE_PAMNSS_GROUP_LIST_RESPONSE;
    static Stringic const MESSAGE_ELEMENT_TYPE_PAMNSS_GROUP_DETAILS_REQUEST;
    static Stringic const MESSAGE_ELEMENT_TYPE_PAMNSS_GROUP_DETAILS_RESPONSE;

    // A new, empty element of the class that the type name stands for
    // (compared without regard to case, nothing trimmed); 002E for any other
    // name, "RequestBase", "ResponseBase" and "PamNssRequest" included.
    static std::unique_ptr<CKWDMessageElement> CreateMessageElement(Stringic const& typeName);
    // The type name in the one "ElementType" child of an "Element" node
    // (escapes undone; no text gives the empty name); 003E for none or
    // several. The document is not used.
    static Stringic ExtractMessageElementTypeFromXml(CKWDXmlDocument& doc,
                                                     CKWDXmlNode& elementNode);
    // The element of the written type, loaded from the node.
    static std::unique_ptr<CKWDMessageElement> CreateAndLoadMessageElementFromXml(
        int protocolVersion, CKWDXmlDocument& doc, CKWDXmlNode& elementNode);

protected:
    CKWDMessageElement() = default;
    CKWDMessageElement(CKWDMessageElement const&) = default;
    CKWDMessageElement& operator=(CKWDMessageElement const&) = default;

    // The run-time type name, the raising class of the element's exceptions.
    std::string ClassName() const;
};
