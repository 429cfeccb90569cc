#pragma once
// The message form's reader and writer side by side with the XML library's
// parser and writer, for the tests and the fuzz target: what the reader
// takes, the parser takes into the same tree; and a tree of elements and
// texts is written by the form's writer, byte for byte, as the library's
// writer writes it. Header only, so that the fuzz target shares it.

#include <xercesc/dom/DOMException.hpp>

#include <string>

#include "KeywardProtocol/KWDMessageForm.h"
#include "QZXML/CQZXMLDomDocument.h"
#include "QZXML/CQZXMLDomNode.h"
#include "QZXML/CQZXMLDomParser.h"
#include "QZXML/CQZXMLDomWriter.h"
#include "QZXML/CQZXMLException.h"

namespace kwd_form {

// Every node below and with `node`: kind, name and (for a text) value.
inline void Dump(CQZXMLDomNode node, std::string& out) {
    CQZXMLDomNode::NodeType const type = node.GetType();
    out += type == CQZXMLDomNode::NODE_TYPE_ELEMENT ? "E("
           : type == CQZXMLDomNode::NODE_TYPE_TEXT  ? "T("
                                                    : "O(";
    out += node.GetName();
    if (type == CQZXMLDomNode::NODE_TYPE_ELEMENT) {
        out += " attributes ";
        out += std::to_string(node.GetAttributes().Length());
    } else if (type == CQZXMLDomNode::NODE_TYPE_TEXT) {
        out += '=';
        out += node.GetValue();
    }
    out += ")[";
    for (CQZXMLDomNode child = node.GetFirstChild(CQZXMLDomNode::NODE_TYPE_OTHER, "");
         !child.IsEmpty(); child = child.GetNextSibling(CQZXMLDomNode::NODE_TYPE_OTHER, ""))
        Dump(child, out);
    out += ']';
}

inline std::string Dump(CQZXMLDomNode node) {
    std::string out;
    Dump(node, out);
    return out;
}

// Whether the tree holds only elements and texts.
inline bool OnlyElementsAndTexts(CQZXMLDomNode node) {
    CQZXMLDomNode::NodeType const type = node.GetType();
    if (type == CQZXMLDomNode::NODE_TYPE_TEXT)
        return true;
    if (type != CQZXMLDomNode::NODE_TYPE_ELEMENT || node.GetAttributes().Length() != 0)
        return false;
    for (CQZXMLDomNode child = node.GetFirstChild(CQZXMLDomNode::NODE_TYPE_OTHER, "");
         !child.IsEmpty(); child = child.GetNextSibling(CQZXMLDomNode::NODE_TYPE_OTHER, ""))
        if (!OnlyElementsAndTexts(child))
            return false;
    return true;
}

// The children of `from` copied below `to`, of the document `doc`.
inline void CopyChildren(CQZXMLDomDocument& doc, CQZXMLDomNode from, CQZXMLDomNode to) {
    for (CQZXMLDomNode child = from.GetFirstChild(CQZXMLDomNode::NODE_TYPE_OTHER, "");
         !child.IsEmpty(); child = child.GetNextSibling(CQZXMLDomNode::NODE_TYPE_OTHER, "")) {
        if (child.GetType() == CQZXMLDomNode::NODE_TYPE_TEXT) {
            CQZXMLDomNode text = doc.CreateTextElement(child.GetValue());
            to.AppendChild(text);
        } else {
            CQZXMLDomNode element = doc.CreateElement(child.GetName());
            CopyChildren(doc, child, element);
            to.AppendChild(element);
        }
    }
}

// What a write gave: its text, or the failure's code and message.
inline std::string Outcome(std::string const& text) {
    return "text " + text;
}
template <class Write>
std::string Outcome(Write const& write) {
    try {
        return Outcome(write());
    } catch (CQZXMLException const& e) {
        return "failure " + std::to_string(e.GetCode()) + " " + e.GetMessage();
    }
}

// The writers' outcomes for a copy of the tree of `root`, whole and as a
// node, or "" when they agree.
inline std::string WriterDifference(CQZXMLDomNode root) {
    std::string const name = root.GetName();
    // A root name the library's parser takes but its documents do not (one
    // with a colon, without namespaces): both kinds refuse it alike.
    auto refusal = [&](auto create) {
        try {
            CQZXMLDomDocument made = create(name);
            made.Release();
            return -1;
        } catch (xercesc::DOMException const& e) {
            return static_cast<int>(e.code);
        }
    };
    int const libraryRefusal = refusal(CQZXMLDomDocument::Create);
    if (libraryRefusal != refusal(CQZXMLDomDocument::CreateCompact))
        return "the root name " + name + " is refused otherwise";
    if (libraryRefusal != -1)
        return "";
    CQZXMLDomDocument library = CQZXMLDomDocument::Create(name);
    CQZXMLDomDocument compact = CQZXMLDomDocument::CreateCompact(name);
    std::string difference;
    try {
        CopyChildren(library, root, library.GetRootElement());
        CopyChildren(compact, root, compact.GetRootElement());
        CQZXMLDomWriter writer;
        CQZXMLDomNode libraryRoot = library.GetRootElement();
        CQZXMLDomNode compactRoot = compact.GetRootElement();
        std::string const wholeByLibrary = Outcome([&] { return writer.Write(library); });
        std::string const wholeByForm = Outcome([&] {
            std::string out;
            KWDWriteMessageForm(compact, out);
            return out;
        });
        std::string const nodeByLibrary = Outcome([&] { return writer.Write(libraryRoot); });
        std::string const nodeByForm = Outcome([&] {
            std::string out;
            KWDWriteMessageForm(compactRoot, out);
            return out;
        });
        if (wholeByLibrary != wholeByForm)
            difference = "document: library " + wholeByLibrary + " / form " + wholeByForm;
        else if (nodeByLibrary != nodeByForm)
            difference = "node: library " + nodeByLibrary + " / form " + nodeByForm;
    } catch (...) {
        library.Release();
        compact.Release();
        throw;
    }
    library.Release();
    compact.Release();
    return difference;
}

// Where the form's reader and writer part from the library on `text`; ""
// when they agree. `inForm` tells whether the reader took the text.
inline std::string Difference(std::string const& text, bool& inForm) {
    std::unique_ptr<CQZXMLCompactTree> tree = KWDReadMessageForm(text.data(), text.size());
    inForm = tree != nullptr;
    CQZXMLDomParser parser;
    try {
        parser.Parse("", text, false);
    } catch (CQZXMLException const& e) {
        if (inForm)
            return "the reader took a text the parser refuses: " + e.GetMessage();
        return "";
    }
    CQZXMLDomNode root = parser.GetDocument().GetRootElement();
    if (inForm) {
        std::string const library = Dump(root);
        std::string const form = Dump(CQZXMLDomNode::OfCompact(tree->Root()));
        if (library != form)
            return "trees differ: library " + library + " / form " + form;
    }
    if (!OnlyElementsAndTexts(root))
        return "";
    return WriterDifference(root);
}

}  // namespace kwd_form
