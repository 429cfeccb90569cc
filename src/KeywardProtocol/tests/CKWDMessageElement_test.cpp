// The element base and the factory: type names, the "Element" frame, and a
// write and read of every element the factory makes.

#include <typeinfo>

#include "KeywardProtocol/CKWDErrorResponse.h"
#include "KeywardProtocol/CKWDPasswordRequest.h"
#include "KeywardProtocol/CKWDProtocolExceptions.h"
#include "KeywardProtocol/CQZPamNssResponse.h"
#include "KeywardProtocol/KWDXmlReader.h"
#include "KeywardProtocol/tests/KWDTestSupport.h"

namespace {

using Element = CKWDMessageElement;

class CKWDMessageElementTest : public KWDTest {};

// The factory compares the whole name and ignores nothing but its case: a space before or after
// the name makes it unknown, and so do the frame names "RequestBase" and "ResponseBase" and the
// name "PamNssRequest".
TEST_F(CKWDMessageElementTest, FactoryMatchesTypeNamesInAnyCaseAndNothingElse) {
    struct Case {
        char const* name;
        char const* made;  // type name of the element made, or null for 002E
    } const cases[] = {
        {"passwordrequest", "PasswordRequest"},
        {"PASSWORDREQUEST", "PasswordRequest"},
        {"pamnssgroupdetailsresponse", "PamNssGroupDetailsResponse"},
        {" PasswordRequest", nullptr},
        {"PasswordRequest ", nullptr},
        {"RequestBase", nullptr},
        {"ResponseBase", nullptr},
        {"PamNssRequest", nullptr},
        {"", nullptr},
    };
    // A lower case name must give an element that reports its type in the factory's own spelling:
    // "passwordrequest" comes back as "PasswordRequest". For a refused name the error quotes the
    // name untrimmed, so " PasswordRequest" is expected as "[ PasswordRequest]".
    for (auto const& c : cases) {
        if (c.made != nullptr) {
            // The element made here is a temporary that lives to the end of the statement, so its
            // text may be compared here but must not be kept for later.
            EXPECT_STREQ(c.made,
                         Element::CreateMessageElement(c.name)->GetMessageElementType().Cstr());
        } else {
            EXPECT_EQ(std::string("002E Message element type [") + c.name + "] is unknown",
                      KWDRaisedText<CKWDProtocolUnknownMessageElementTypeException>(
                          [&] { Element::CreateMessageElement(c.name); }));
        }
    }
}

TEST_F(CKWDMessageElementTest, EveryElementTypeIsWrittenInItsFrameAndReadBack) {
    // The names stand in the factory's own spelling, because they are compared exactly with the
    // text between the ElementType tags. A new element type needs a row here to be covered by the
    // write and read below.
    char const* const types[] = {
        "PasswordRequest",
        "PasswordProxyRequest",
        "PasswordWebserviceRequest",
        "PasswordResponse",
        "ErrorResponse",
        "MaintenanceRequest",
        "MaintenanceResponse",
        "GuardLayRequest",
        "GuardLayResponse",
        "ExecCmdRequest",
        "ExecCmdResponse",
        "AckResponse",
        "ExecRSCmdResponse",
        "ListACLsResponse",
        "UserProvisioningRequest",
        "UserProvisioningResponse",
        "PamNssResponse",
        "PamNssAuthRequest",
        "PamNssAccountRequest",
        "PamNssOpenSessionRequest",
        "PamNssUserDetailsRequest",
        "PamNssUserDetailsResponse",
        "PamNssGroupListResponse",
        "PamNssGroupDetailsRequest",
        "PamNssGroupDetailsResponse",
    };
    for (char const* type : types) {
        std::unique_ptr<Element> element = Element::CreateMessageElement(type);
        std::string const text = KWDElementsText(*element);
        // The frame follows from the name: one that contains "Request" is expected in RequestBase,
        // the others in ResponseBase. This holds as long as no response type has "Request" in its
        // name.
        bool const request = std::string(type).find("Request") != std::string::npos;
        std::string const frame = std::string("<Elements><Element><ElementType>") + type +
                                  "</ElementType><" + (request ? "RequestBase>" : "ResponseBase>");
        EXPECT_EQ(0u, text.find(frame)) << text;
        // The last closing pair must start 21 characters before the end, 10 for "</Element>" and
        // 11 for "</Elements>", so nothing may follow it.
        EXPECT_EQ(text.size() - std::string("</Element></Elements>").size(),
                  text.rfind("</Element></Elements>"));
        std::unique_ptr<Element> loaded = KWDLoadElements(text);
        EXPECT_STREQ(type, loaded->GetMessageElementType().Cstr());
        // Both sides are dereferenced base pointers to a polymorphic class, so typeid gives the
        // class of the object itself. This catches a loaded element of another class that reports
        // the same type name.
        EXPECT_EQ(typeid(*element), typeid(*loaded));
        EXPECT_EQ(text, KWDElementsText(*loaded)) << type;
    }
}

TEST_F(CKWDMessageElementTest, ElementsGoThroughEitherBaseWithoutLeaks) {
    // Both interface bases have virtual destructors: deleting through them
    // runs the element's own (the sanitizer build sees a mismatch or a leak).
    CKWDSerializable* asSerializable = new CKWDErrorResponse(1, 2, "x");
    delete asSerializable;
    CKWDAccess* asAccess = new CKWDPasswordRequest();
    // The value is set as "Query" and read as "query", so attribute names are found in any case.
    asAccess->SetAttribute("Query", "Safe=S;Object=O");
    EXPECT_STREQ("Safe=S;Object=O", asAccess->GetAttribute("query")[0].Cstr());
    delete asAccess;
}

// The type key, the frame and the class node must each be there exactly once, and an empty second
// one counts as much as a full one. An empty ElementType passes that count, since the key is there
// once, and fails later in the factory with 002E and an empty name.
TEST_F(CKWDMessageElementTest, TypeAndFrameAreFoundAmongTheDirectChildrenOnly) {
    struct Case {
        char const* what;
        std::string text;
        char const* failure;
    } const cases[] = {
        {"no type", "<Elements><Element/></Elements>",
         "003E Expected XML key [ElementType] does not exist or exists more than once"},
        {"two types",
         "<Elements><Element><ElementType>AckResponse</ElementType><ElementType>AckResponse"
         "</ElementType></Element></Elements>",
         "003E Expected XML key [ElementType] does not exist or exists more than once"},
        {"empty type", "<Elements><Element><ElementType/></Element></Elements>",
         "002E Message element type [] is unknown"},
        {"two frames",
         "<Elements><Element><ElementType>AckResponse</ElementType><ResponseBase><AckResponse/>"
         "</ResponseBase><ResponseBase/></Element></Elements>",
         "003E Expected XML key [ResponseBase] does not exist or exists more than once"},
        {"two class nodes",
         "<Elements><Element><ElementType>AckResponse</ElementType><ResponseBase><AckResponse/>"
         "<AckResponse/></ResponseBase></Element></Elements>",
         "003E Expected XML key [AckResponse] does not exist or exists more than once"},
    };
    // The cases raise different exception classes, 002E and 003E, so they are caught by their
    // common base and told apart by their texts.
    for (auto const& c : cases)
        EXPECT_EQ(c.failure,
                  KWDRaisedText<CKWDProtocolExceptionBase>([&] { KWDLoadElements(c.text); }))
            << c.what;
    // A type key or a frame deeper inside the element is a value, not structure.
    std::unique_ptr<Element> nested = KWDLoadElements(
        "<Elements><Element><ElementType>ExecCmdResponse</ElementType><ResponseBase>"
        "<ResponseId>3</ResponseId><ExecCmdResponse><CommandOutput><ElementType>x</ElementType>"
        "<ResponseBase/></CommandOutput></ExecCmdResponse></ResponseBase></Element></Elements>");
    // The 3 comes from the outer ResponseBase. Had the search gone below the direct children, the
    // frame inside CommandOutput would have been a second one and the load would have ended in
    // 003E.
    EXPECT_STREQ("3", nested->GetAttribute("ResponseId")[0].Cstr());
}

TEST_F(CKWDMessageElementTest, LoadingNeedsANodeNamedElement) {
    // Unlike the type names, the node name is compared with its case, and a longer name with the
    // same beginning does not pass either.
    for (char const* name : {"element", "Elements", "Elementx"}) {
        CKWDPasswordRequest request;
        std::string const text = std::string("<Elements><") + name + "/></Elements>";
        std::string why;
        // The document below works on a plain pointer to this tree, so the tree has to stay alive
        // as long as the document and its nodes are used.
        std::unique_ptr<CKWDXmlTree> tree = KWDReadXml(text.data(), text.size(), why);
        ASSERT_TRUE(tree) << why;
        CKWDXmlDocument doc(tree.get());
        CKWDXmlNode root = doc.GetRootElement();
        CKWDXmlNode node = root.GetFirstChild(CKWDXmlNode::NODE_TYPE_ELEMENT, "");
        // The node is handed straight to the element, without the search a whole load would make,
        // so the check under test is the one in LoadFromXML itself.
        EXPECT_EQ("004E Expected XML key [Element] does not exist",
                  KWDRaisedText<CKWDProtocolInvalidXMLException>(
                      [&] { request.LoadFromXML(980000, doc, node); }))
            << name;
    }
}

TEST_F(CKWDMessageElementTest, PlainPamNssResponseKeepsItsTypeThroughTheWire) {
    std::unique_ptr<Element> made = Element::CreateMessageElement("PamNssResponse");
    auto* plain = dynamic_cast<CQZPamNssResponse*>(made.get());
    ASSERT_NE(nullptr, plain);
    // The test needs the concrete class to ask for the response type. A failed dynamic_cast gives
    // null, and the assertion before this line ends the test instead of letting it go on through a
    // null pointer.
    EXPECT_EQ(CQZPamNssResponse::PAMNSS_RESPONSE_TYPE_PLAIN, plain->GetPamNssResponseType());
    std::unique_ptr<Element> loaded = KWDLoadElements(
        "<Elements><Element><ElementType>PamNssResponse</ElementType><ResponseBase>"
        "<ResponseId>2</ResponseId><PamNssResponse><ResponseCode>-1</ResponseCode>"
        "<PamNssResponseShell>/bin/sh</PamNssResponseShell></PamNssResponse></ResponseBase>"
        "</Element></Elements>");
    auto* read = dynamic_cast<CQZPamNssResponse*>(loaded.get());
    ASSERT_NE(nullptr, read);
    // A response code may be negative, in contrast to ResponseId, where -1 is refused with 009E.
    EXPECT_EQ(-1, read->GetResponseCode());
    // The shell value in the class node does not turn the response into another kind: it stays
    // plain after the load.
    EXPECT_EQ(CQZPamNssResponse::PAMNSS_RESPONSE_TYPE_PLAIN, read->GetPamNssResponseType());
}

}  // namespace
