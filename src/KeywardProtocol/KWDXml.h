#pragma once
// How the protocol walks the XML layer's nodes. Lookups look at direct
// children only: a map entry, option or restriction named "Element" or
// "PasswordResponse" somewhere inside an element must never be taken for a
// node of the message's own structure.
//
// Children are visited through sibling links (linear in their number) and
// nothing here recurses, so a deeply nested or very wide document costs no
// stack. Failures of the XML layer (CQZXMLException) pass through.
// Not synchronised: one thread uses a document at a time.

#include <string>

#include "KeywardProtocol/KWDTypes.h"
#include "QZXML/CQZXMLDomNode.h"

// True for an element node.
bool KWDIsElement(CQZXMLDomNode& node);

// Calls visit(child) for every child of `node` that is an element, in
// document order.
template <class Visit>
void KWDForEachElementChild(CQZXMLDomNode& node, Visit&& visit) {
    for (CQZXMLDomNode child = node.GetFirstChild(CQZXMLDomNode::NODE_TYPE_OTHER, "");
         !child.IsEmpty(); child = child.GetNextSibling(CQZXMLDomNode::NODE_TYPE_OTHER, "")) {
        if (KWDIsElement(child))
            visit(child);
    }
}

// The value of the first text or CDATA child of `node` (comments and other
// kinds are skipped); false when it has none. The value is wiped with `out`.
bool KWDFirstText(CQZXMLDomNode& node, CKWDWipedText& out);

// The values of every text and CDATA child of `node`, joined in document
// order (the children only, not the texts deeper down).
void KWDDirectText(CQZXMLDomNode& node, CKWDWipedText& out);

// True when `node` has at least one element child.
bool KWDHasElementChild(CQZXMLDomNode& node);

// The direct child elements of `node` named exactly `name` (case counts):
// `count` is how many there are, the result the first (empty when none).
CQZXMLDomNode KWDChildElement(CQZXMLDomNode& node, std::string const& name, int& count);
