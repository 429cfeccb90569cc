#pragma once
// One provider-protocol exchange as one XML text: a "Message" root holding
// the "Header" in clear and an "Elements" part. Above version 500 the
// elements part is the encryptor's cipher text of the plain elements text
// (the writer's text of an "Elements" element holding one "Element" per
// element); at 500 or below the "Element" children stand in clear.
//
// Ownership: the message owns its elements and destroys them with itself;
// the encryptor is the caller's and must outlive every write and load.
// Loading appends to the list (it is not cleared) and keeps what was loaded
// before a failure; a failed write changes nothing.
//
// Trace lines (category LOG_CATEGORY_TRACE of CKWDProtocolLogger, prefixes
// off) show texts only through HideSensitiveInfo and the masked copy that
// replaces the elements part by "****".
//
// Failure: 017E (not well-formed XML), 003E (no or several "Header" or
// "Elements"), 013E (a whole load at version 500 or below, no decryptor, or
// the decryptor's failure), 012E (a write above 500 without encryptor), and
// the failures of the header, the elements and the message's trees.
//
// Texts are written and read by the protocol's own XML writer and reader
// (KWDXmlWriter.h, KWDXmlReader.h), without the XML library, into trees of
// each write and load that are wiped when they go. Messages on different
// threads are independent; one message belongs to one thread at a time.

#include <functional>
#include <list>
#include <memory>
#include <utility>

#include "KeywardProtocol/CKWDEncDecBase.h"
#include "KeywardProtocol/CKWDHeader.h"
#include "KeywardProtocol/CKWDMessageElement.h"

class CKWDMessage {
public:
    using ElementList = std::list<std::unique_ptr<CKWDMessageElement>>;

    CKWDMessage();
    virtual ~CKWDMessage();
    CKWDMessage(CKWDMessage const&) = delete;
    CKWDMessage& operator=(CKWDMessage const&) = delete;

    void SetHeader(CKWDHeader const& header) { m_header = header; }
    int GetProtocolVersion() const { return m_header.GetProtocolVersion(); }
    int GetProtocolInfo() const { return m_header.GetProtocolInfo(); }

    // Appends the element; the message takes it over (null is ignored).
    void AddMessageElement(CKWDMessageElement* element);
    void AddMessageElement(std::unique_ptr<CKWDMessageElement> element);
    ElementList const& GetMessageElementsList() const { return m_elements; }
    // Hands the elements over to the caller: the message holds none after.
    ElementList TakeMessageElements() { return std::exchange(m_elements, {}); }

    void SetEncryptorDecryptor(CKWDEncDecBase* encryptor) { m_encryptor = encryptor; }

    // The whole message text, declaration included.
    virtual destructablestring WriteMessageToXmlStr();
    // Parses a received text and loads its header only, so that the receiver
    // can choose the decryptor.
    virtual void LoadMessageHeaderFromXmlStr(MuscleString const& text);
    // Parses a received text, loads the header, decrypts and parses the
    // elements part and appends one element per "Element".
    virtual void LoadMessageFromXmlStr(MuscleString const& text);
    // The decryptor of a received message, chosen by its loaded header (the
    // message is passed with its header loaded); it must outlive the load.
    // What it raises ends the load; null ends it with 013E "Uninitialized
    // decryptor".
    using DecryptorChooser = std::function<CKWDEncDecBase*(CKWDMessage const&)>;
    // LoadMessageHeaderFromXmlStr and LoadMessageFromXmlStr with the
    // decryptor `choose` gives after the header, in one parse of the text:
    // the chosen decryptor becomes the message's. Failures and trace lines
    // as the two calls give them.
    void LoadMessageFromXmlStr(MuscleString const& text, DecryptorChooser const& choose);

    // A copy of `text` in which the content of every "Password",
    // "AlterPassword", "p", "ProvisionedPassword", "PamNssRequestPassword"
    // and "PamNssResponsePassword" element (tags found without regard to
    // case) is "*****".
    static destructablestring HideSensitiveInfo(MuscleString const& text);
    // A copy of `text` in which whatever the "Elements" element holds is
    // "****".
    static destructablestring MaskElementsPart(MuscleString const& text);

    static Stringic const XML_KEY_MESSAGE;   // "Message"
    static Stringic const XML_KEY_ELEMENTS;  // "Elements"

private:
    CKWDHeader m_header;
    ElementList m_elements;
    CKWDEncDecBase* m_encryptor = nullptr;
};
