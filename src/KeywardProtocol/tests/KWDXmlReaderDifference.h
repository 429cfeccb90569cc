#pragma once
// The protocol's own XML reader (KWDXmlReader.h) side by side with the XML
// layer's parser, for the tests and the fuzz target: every UTF-8 text the
// parser takes, the reader takes into the same tree (kinds, names,
// attribute counts, the values of texts and CDATA sections); every text the
// parser refuses, the reader refuses. Texts the parser reads in an
// encoding other than UTF-8, US-ASCII and ISO-8859-1 are outside the
// reader's form and refused by it, as are a zero byte in the declaration
// (ZeroInDeclaration) and a byte from F5 up (ByteFromF5). Header only, so
// that the fuzz target shares it.

#include <string>

#include "KeywardProtocol/CKWDXmlNode.h"
#include "KeywardProtocol/KWDXmlReader.h"
#include "QZXML/CQZXMLDomNode.h"
#include "QZXML/CQZXMLDomParser.h"
#include "QZXML/CQZXMLException.h"

namespace kwd_reader {

// Every node below and with `node`, as the parser's tree gives it.
inline void Dump(CQZXMLDomNode node, std::string& out) {
    CQZXMLDomNode::NodeType const type = node.GetType();
    std::string const name = node.GetName();
    out += type == CQZXMLDomNode::NODE_TYPE_ELEMENT ? "E("
           : type == CQZXMLDomNode::NODE_TYPE_TEXT  ? "T("
                                                    : "O(";
    out += name;
    if (type == CQZXMLDomNode::NODE_TYPE_ELEMENT) {
        out += " attributes ";
        out += std::to_string(node.GetAttributes().Length());
    } else if (type == CQZXMLDomNode::NODE_TYPE_TEXT || name == "#cdata-section") {
        out += '=';
        out += node.GetValue();
    }
    out += ")[";
    for (CQZXMLDomNode child = node.GetFirstChild(CQZXMLDomNode::NODE_TYPE_OTHER, "");
         !child.IsEmpty(); child = child.GetNextSibling(CQZXMLDomNode::NODE_TYPE_OTHER, ""))
        Dump(child, out);
    out += ']';
}

// The same for the reader's tree.
inline void Dump(KWDXmlNode const* node, std::string& out) {
    switch (node->kind) {
        case KWDXmlNode::kElement:
            out +=
                "E(" + std::string(node->data) + " attributes " + std::to_string(node->attributes);
            break;
        case KWDXmlNode::kText:
            out += "T(#text=" + std::string(node->data);
            break;
        case KWDXmlNode::kCData:
            out += "O(#cdata-section=" + std::string(node->data);
            break;
        case KWDXmlNode::kComment:
            out += "O(#comment";
            break;
        case KWDXmlNode::kInstruction:
            out += "O(" + std::string(node->data);
            break;
    }
    out += ")[";
    for (KWDXmlNode const* child = node->first; child; child = child->next)
        Dump(child, out);
    out += ']';
}

inline void Dump(CKWDXmlNode node, std::string& out) {
    Dump(static_cast<KWDXmlNode const*>(node.Get()), out);
}

template <class Node>
std::string Dump(Node node) {
    std::string out;
    Dump(node, out);
    return out;
}

// Whether the parser reads `text` in an encoding other than those the
// reader reads (UTF-8, US-ASCII, ISO-8859-1): a declared one, or one it
// finds from the first bytes (UTF-16, UCS-4, EBCDIC).
inline bool OtherEncoding(std::string const& text, std::string const& why) {
    if (why == "an encoding other than UTF-8, US-ASCII and ISO-8859-1")
        return true;
    auto const starts = [&](std::string_view head) { return text.rfind(head, 0) == 0; };
    using namespace std::string_view_literals;
    return starts("\xFE\xFF"sv) || starts("\xFF\xFE"sv) || starts("\0\0"sv) || starts("<\0"sv) ||
           starts("\0<"sv) || starts("\x4C\x6F\xA7\x94"sv);
}

// Whether the declaration of `text` (to its first '>') holds a zero byte:
// the parser skips over such a byte there and what follows it up to an '='
// in ways of its own, which the reader does not follow (it refuses every
// such declaration). No message holds a zero byte: a received one ends at
// its first.
inline bool ZeroInDeclaration(std::string const& text) {
    std::size_t const start = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    if (text.compare(start, 5, "<?xml") != 0)
        return false;
    std::size_t const end = text.find('>', start);
    return text.find('\0', start) < end;
}

// Whether the reader refused `text` for a byte from F5 up, which it refuses
// wherever it stands where the parser drops some forms such a byte leads.
inline bool ByteFromF5(std::string const& text, std::string const& why) {
    return why == "a byte from F5 up, which no UTF-8 text holds" &&
           text.find_first_of("\xF5\xF6\xF7\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF") != std::string::npos;
}

// Where the reader parts from the parser on `text`; "" when they agree.
// `taken` tells whether the reader took the text.
inline std::string Difference(std::string const& text, bool& taken) {
    std::string why;
    std::unique_ptr<CKWDXmlTree> tree = KWDReadXml(text.data(), text.size(), why);
    taken = tree != nullptr;
    CQZXMLDomParser parser;
    try {
        parser.Parse("", text, false);
    } catch (CQZXMLException const& e) {
        if (taken)
            return "the reader took a text the parser refuses: " + e.GetMessage();
        return "";
    }
    if (!taken)
        return OtherEncoding(text, why) || ZeroInDeclaration(text) || ByteFromF5(text, why)
                   ? ""
                   : "the reader refused a text the parser takes: " + why;
    std::string const library = Dump(parser.GetDocument().GetRootElement());
    std::string const own = Dump(static_cast<KWDXmlNode const*>(tree->Root()));
    if (library != own)
        return "trees differ: library " + library + " / reader " + own;
    return "";
}

}  // namespace kwd_reader
