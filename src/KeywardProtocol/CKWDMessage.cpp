#include "KeywardProtocol/CKWDMessage.h"

#include <strings.h>

#include <cctype>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KeywardProtocol/CKWDProtocolExceptions.h"
#include "KeywardProtocol/CKWDProtocolLogger.h"
#include "KeywardProtocol/KWDXml.h"
#include "KeywardProtocol/KWDXmlReader.h"
#include "KeywardProtocol/KWDXmlWriter.h"

namespace {

constexpr char kUnit[] = "KWDMessage";
constexpr char kClass[] = "CKWDMessage";
// The extended code of the message's own encryption failures.
constexpr int kEncryptionCodeEx = 10;

// The keys whose content no trace shows, in the order they are applied.
char const* const kSensitiveKeys[] = {
    "Password",
    "AlterPassword",
    "p",
    "ProvisionedPassword",
    "PamNssRequestPassword",
    "PamNssResponsePassword",
};

// A trace line of a message's text, which `text()` makes (masked) only when
// the trace is on: masking a message costs more than its parse.
template <class MakeText>
void Trace(char const* format, MakeText const& text, int line) {
    if (!CKWDProtocolLogger::Instance()->WouldLog(CKWDProtocolLogger::LOG_CATEGORY_TRACE))
        return;
    destructablestring const shown(text());
    CKWDProtocolLogger::Instance()->Log(CKWDProtocolLogger::LOG_CATEGORY_TRACE, false, kClass,
                                        kUnit, line, format, shown.Cstr());
}

// The trees of the texts one load reads, each read by the protocol's own
// reader; they live (and are wiped when they go) with this object.
class ReceivedTexts {
public:
    // The root of the tree of `text`; `doc` becomes that tree's document.
    CKWDXmlNode Parse(MuscleString const& text, CKWDXmlDocument& doc) {
        if (m_count == kTexts) [[unlikely]]
            KWD_RAISE(CKWDProtocolInternalException, kClass, -1, KWD_MSG_005E, "texts");
        std::string why;
        std::unique_ptr<CKWDXmlTree> tree = KWDReadXml(text.Cstr(), text.Length(), why);
        if (!tree)
            KWD_RAISE(CKWDProtocolInvalidXMLException, kClass, -1, KWD_MSG_017E, why.c_str());
        m_trees[m_count] = std::move(tree);
        doc = CKWDXmlDocument(m_trees[m_count++].get());
        return doc.GetRootElement();
    }

private:
    // A message and its sealed part, held in place (a load makes no list
    // of them).
    static constexpr std::size_t kTexts = 2;
    std::unique_ptr<CKWDXmlTree> m_trees[kTexts];
    std::size_t m_count = 0;
};

// Position of `pattern` in `text` at or after `from`, ignoring ASCII case;
// npos when there is none.
std::size_t FindNoCase(char const* text, std::size_t length, std::string const& pattern,
                       std::size_t from) {
    if (pattern.size() > length)
        return std::string::npos;
    for (std::size_t at = from; at + pattern.size() <= length; ++at)
        if (strncasecmp(text + at, pattern.c_str(), pattern.size()) == 0)
            return at;
    return std::string::npos;
}

void Append(destructablestring& out, char const* text, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        out += text[i];
}

}  // namespace

Stringic const CKWDMessage::XML_KEY_MESSAGE("Message");
Stringic const CKWDMessage::XML_KEY_ELEMENTS("Elements");

CKWDMessage::CKWDMessage() = default;
CKWDMessage::~CKWDMessage() = default;

void CKWDMessage::AddMessageElement(CKWDMessageElement* element) {
    AddMessageElement(std::unique_ptr<CKWDMessageElement>(element));
}

void CKWDMessage::AddMessageElement(std::unique_ptr<CKWDMessageElement> element) {
    if (element)
        m_elements.push_back(std::move(element));
}

destructablestring CKWDMessage::WriteMessageToXmlStr() {
    int const version = m_header.GetProtocolVersion();
    CKWDXmlDocument doc = CKWDXmlDocument::Create(XML_KEY_MESSAGE.Cstr());
    CKWDXmlNode root = doc.GetRootElement();
    m_header.WriteToXML(version, doc, root);
    CKWDXmlNode elements = doc.CreateElement(XML_KEY_ELEMENTS.Cstr());
    for (auto const& element : m_elements)
        element->WriteToXML(version, doc, elements);

    // The plain elements text, sealed where the writer left it.
    CKWDWipedText plain;
    bool const encrypted = version > CKWDHeader::PROTOCOL_VERSION_BEFORE_ENCRYPTION;
    if (encrypted) {
        KWDWriteXml(elements, plain.Text());
        if (m_encryptor == nullptr)
            KWD_RAISE(CKWDProtocolFailEncryptDecrypt, kClass, kEncryptionCodeEx, KWD_MSG_012E,
                      "Uninitialized encryptor");
        Stringic const cipher = m_encryptor->EncryptText(plain.Text());
        elements.Release();
        elements = doc.CreateElement(XML_KEY_ELEMENTS.Cstr());
        CKWDXmlNode cipherText =
            doc.CreateTextElement(std::string_view(cipher.Cstr(), cipher.Length()));
        elements.AppendChild(cipherText);
    }
    root.AppendChild(elements);
    CKWDWipedText whole;
    KWDWriteXml(doc, whole.Text());
    destructablestring text(whole.Cstr());
    if (encrypted) {
        Trace(
            "Write message header: %s", [&] { return MaskElementsPart(HideSensitiveInfo(text)); },
            __LINE__);
        Trace(
            "Write message content before encryption: %s",
            [&] { return HideSensitiveInfo(destructablestring(plain.Cstr())); }, __LINE__);
    } else {
        Trace(
            "Write message: %s", [&] { return HideSensitiveInfo(text); }, __LINE__);
    }
    return text;
}

void CKWDMessage::LoadMessageHeaderFromXmlStr(MuscleString const& text) {
    ReceivedTexts texts;
    CKWDXmlDocument doc;
    CKWDXmlNode root = texts.Parse(text, doc);
    m_header.LoadFromXML(m_header.GetProtocolVersion(), doc, root);
    Trace(
        "Load message header: %s", [&] { return MaskElementsPart(text); }, __LINE__);
}

void CKWDMessage::LoadMessageFromXmlStr(MuscleString const& text) {
    LoadMessageFromXmlStr(text, nullptr);
}

void CKWDMessage::LoadMessageFromXmlStr(MuscleString const& text, DecryptorChooser const& choose) {
    // Both documents live, and are wiped when they go, with `texts`.
    ReceivedTexts texts;
    CKWDXmlDocument doc;
    CKWDXmlNode root = texts.Parse(text, doc);
    m_header.LoadFromXML(m_header.GetProtocolVersion(), doc, root);
    if (choose) {
        // What the header-only load would have traced before the choice.
        Trace(
            "Load message header: %s", [&] { return MaskElementsPart(text); }, __LINE__);
        m_encryptor = choose(*this);
    }
    int count = 0;
    CKWDXmlNode elements = KWDChildElement(root, XML_KEY_ELEMENTS.Cstr(), count);
    if (count != 1)
        KWD_RAISE(CKWDProtocolInvalidXMLException, kClass, -1, KWD_MSG_003E,
                  XML_KEY_ELEMENTS.Cstr());
    int const version = m_header.GetProtocolVersion();
    if (version <= CKWDHeader::PROTOCOL_VERSION_BEFORE_ENCRYPTION)
        KWD_RAISE(CKWDProtocolFailEncryptDecrypt, kClass, kEncryptionCodeEx, KWD_MSG_013E,
                  "SDK version not supported");
    // The cipher text is the element's own text; nothing deeper is read.
    CKWDWipedText joined;
    std::string_view const cipher = KWDDirectTextView(elements, joined);
    if (m_encryptor == nullptr)
        KWD_RAISE(CKWDProtocolFailEncryptDecrypt, kClass, kEncryptionCodeEx, KWD_MSG_013E,
                  "Uninitialized decryptor");
    destructablestring const plain = m_encryptor->DecryptText(cipher);
    CKWDXmlDocument plainDoc;
    CKWDXmlNode plainRoot = texts.Parse(plain, plainDoc);
    Trace(
        "Load message header: %s", [&] { return MaskElementsPart(text); }, __LINE__);
    Trace(
        "Load message content after decryption: %s", [&] { return HideSensitiveInfo(plain); },
        __LINE__);
    KWDForEachElementChild(plainRoot, [&](CKWDXmlNode& node) {
        if (node.NameView() == CKWDMessageElement::XML_KEY_MESSAGE_ELEMENT.Cstr())
            m_elements.push_back(
                CKWDMessageElement::CreateAndLoadMessageElementFromXml(version, plainDoc, node));
    });
}

destructablestring CKWDMessage::HideSensitiveInfo(MuscleString const& text) {
    destructablestring result(text);
    for (char const* key : kSensitiveKeys) {
        std::string const open = std::string("<") + key + ">";
        std::string const close = std::string("</") + key + ">";
        char const* in = result.Cstr();
        std::size_t const length = result.Length();
        destructablestring out;
        std::size_t at = 0;
        for (;;) {
            std::size_t const start = FindNoCase(in, length, open, at);
            if (start == std::string::npos) {
                Append(out, in, at, length);
                break;
            }
            Append(out, in, at, start);
            out += MuscleString(open.c_str());
            out += MuscleString("*****");
            std::size_t const end = FindNoCase(in, length, close, start + open.size());
            if (end == std::string::npos)
                break;  // no closing tag: the masked tag ends the text
            Append(out, in, end, end + close.size());
            at = end + close.size();
        }
        result = out;
    }
    return result;
}

destructablestring CKWDMessage::MaskElementsPart(MuscleString const& text) {
    CKWDWipedText const copy(std::string(text.Cstr(), text.Length()));
    std::string const& whole = copy.Text();
    std::string const open = "<Elements";
    std::string const close = "</Elements>";
    std::size_t start = whole.find("<Elements>");
    std::size_t bodyStart = start == std::string::npos ? start : start + open.size() + 1;
    if (start == std::string::npos) {
        // Not the plain start tag: the empty form "<Elements/>" hides nothing;
        // a start tag with more in it is cut after its end.
        start = whole.find(open);
        while (start != std::string::npos && whole.compare(start, open.size() + 1, open + ">") &&
               whole.compare(start, open.size() + 2, open + "/>") &&
               !std::isspace(static_cast<unsigned char>(whole[start + open.size()])))
            start = whole.find(open, start + 1);
        if (start == std::string::npos || whole.compare(start, open.size() + 2, open + "/>") == 0)
            return destructablestring(text);
        std::size_t const tagEnd = whole.find('>', start);
        if (tagEnd == std::string::npos)
            return destructablestring(text.Cstr(), static_cast<unsigned>(start));
        if (whole[tagEnd - 1] == '/')
            return destructablestring(text);
        bodyStart = tagEnd + 1;
    }
    std::size_t const end = whole.find(close, bodyStart);
    destructablestring masked(text.Cstr(), static_cast<unsigned>(bodyStart));
    masked += MuscleString("****");
    if (end != std::string::npos)
        masked += MuscleString(text.Cstr() + end);
    return masked;
}
