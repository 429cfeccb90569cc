#pragma once
// The protocol's own XML reader and writer side by side with the XML
// layer's parser and writer, for the tests and the fuzz target: what the
// parser takes, the reader takes into the same tree (KWDXmlReaderDifference.h);
// and a tree of elements and texts, built from the same names and texts, is
// written by the protocol's writer byte for byte as the library's writer
// writes it, or refused by both. Header only, so that the fuzz target
// shares it.

#include <xercesc/dom/DOMException.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KeywardProtocol/CKWDProtocolExceptionBase.h"
#include "KeywardProtocol/KWDXmlWriter.h"
#include "KeywardProtocol/tests/KWDXmlReaderDifference.h"
#include "QZXML/CQZXMLDomDocument.h"
#include "QZXML/CQZXMLDomNode.h"
#include "QZXML/CQZXMLDomParser.h"
#include "QZXML/CQZXMLDomWriter.h"
#include "QZXML/CQZXMLException.h"

namespace kwd_form {

// One child of a built root: an element's name and, when given, its text.
using Child = std::pair<std::string, std::optional<std::string>>;

// What a step of either side gave: its text, or that it was refused (the
// two sides refuse with their own exceptions and texts).
template <class Step>
std::string Outcome(Step const& step) {
    try {
        return "text " + step();
    } catch (CQZXMLException const&) {
        return "refused";
    } catch (xercesc::DOMException const&) {
        return "refused";
    } catch (CKWDProtocolExceptionBase const&) {
        return "refused";
    }
}

// Builds the root `root` with `children` through both sides and writes it
// whole and as a node; "" when the two agree, else where they differ.
inline std::string BuiltDifference(std::string const& root, std::vector<Child> const& children) {
    std::optional<CQZXMLDomDocument> library;
    std::optional<CKWDXmlDocument> own;
    std::string const libraryMade = Outcome([&] {
        library = CQZXMLDomDocument::Create(root);
        CQZXMLDomNode top = library->GetRootElement();
        for (Child const& child : children) {
            CQZXMLDomNode element = library->CreateElement(child.first);
            if (child.second) {
                CQZXMLDomNode text = library->CreateTextElement(*child.second);
                element.AppendChild(text);
            }
            top.AppendChild(element);
        }
        return std::string();
    });
    std::string const ownMade = Outcome([&] {
        own = CKWDXmlDocument::Create(root);
        CKWDXmlNode top = own->GetRootElement();
        for (Child const& child : children) {
            CKWDXmlNode element = own->CreateElement(child.first);
            if (child.second) {
                CKWDXmlNode text = own->CreateTextElement(*child.second);
                element.AppendChild(text);
            }
            top.AppendChild(element);
        }
        return std::string();
    });
    std::string difference;
    if (libraryMade != ownMade) {
        difference = "building: library " + libraryMade + " / own " + ownMade;
    } else if (libraryMade == "text ") {
        CQZXMLDomWriter writer;
        CQZXMLDomNode libraryRoot = library->GetRootElement();
        CKWDXmlNode ownRoot = own->GetRootElement();
        std::string const wholeByLibrary = Outcome([&] { return writer.Write(*library); });
        std::string const wholeByOwn = Outcome([&] {
            std::string out;
            KWDWriteXml(*own, out);
            return out;
        });
        std::string const nodeByLibrary = Outcome([&] { return writer.Write(libraryRoot); });
        std::string const nodeByOwn = Outcome([&] {
            std::string out;
            KWDWriteXml(ownRoot, out);
            return out;
        });
        if (wholeByLibrary != wholeByOwn)
            difference = "document: library " + wholeByLibrary + " / own " + wholeByOwn;
        else if (nodeByLibrary != nodeByOwn)
            difference = "node: library " + nodeByLibrary + " / own " + nodeByOwn;
    }
    if (library && library->GetInternalDomDocument())
        library->Release();
    return difference;
}

// The direct children of a parsed root, when they are elements holding at
// most one text each (the shape the protocol writes); none otherwise.
inline std::optional<std::vector<Child>> Children(CQZXMLDomNode root) {
    std::vector<Child> children;
    for (CQZXMLDomNode child = root.GetFirstChild(CQZXMLDomNode::NODE_TYPE_OTHER, "");
         !child.IsEmpty(); child = child.GetNextSibling(CQZXMLDomNode::NODE_TYPE_OTHER, "")) {
        if (child.GetType() != CQZXMLDomNode::NODE_TYPE_ELEMENT ||
            child.GetAttributes().Length() != 0)
            return std::nullopt;
        Child made{child.GetName(), std::nullopt};
        CQZXMLDomNode text = child.GetFirstChild(CQZXMLDomNode::NODE_TYPE_OTHER, "");
        if (!text.IsEmpty()) {
            if (text.GetType() != CQZXMLDomNode::NODE_TYPE_TEXT ||
                !text.GetNextSibling(CQZXMLDomNode::NODE_TYPE_OTHER, "").IsEmpty())
                return std::nullopt;
            made.second = text.GetValue();
        }
        children.push_back(made);
    }
    return children;
}

// Where the protocol's reader and writer part from the library on `text`;
// "" when they agree. `taken` tells whether the reader took the text.
inline std::string Difference(std::string const& text, bool& taken) {
    std::string const read = kwd_reader::Difference(text, taken);
    if (!read.empty() || !taken)
        return read;
    CQZXMLDomParser parser;
    parser.Parse("", text, false);
    CQZXMLDomNode root = parser.GetDocument().GetRootElement();
    std::optional<std::vector<Child>> const children = Children(root);
    if (!children)
        return "";
    return BuiltDifference(root.GetName(), *children);
}

}  // namespace kwd_form
