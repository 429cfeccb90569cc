#pragma once
// How the protocol walks the nodes of its message trees. Lookups look at direct
// children only: a map entry, option or restriction named "Element" or
// "PasswordResponse" somewhere inside an element must never be taken for a
// node of the message's own structure.
//
// Children are visited through sibling links (linear in their number) and
// nothing here recurses, so a deeply nested or very wide document costs no
// stack.
// Not synchronised: one thread uses a document at a time.

#include <string>
#include <string_view>

#include "KeywardProtocol/CKWDXmlNode.h"
#include "KeywardProtocol/KWDTypes.h"

// True for an element node.
bool KWDIsElement(CKWDXmlNode& node);

// Calls visit(child) for every child of `node` that is an element, in
// document order.
template <class Visit>
void KWDForEachElementChild(CKWDXmlNode& node, Visit&& visit) {
    // Along the sibling links themselves: every kind and name is taken, and
    // only elements are visited (an empty `node` raises as GetFirstChild).
    for (KWDXmlNode* at = node.FirstChildNode(); at != nullptr; at = at->next) {
        if (at->kind == KWDXmlNode::kElement) {
            CKWDXmlNode child(at);
            visit(child);
        }
    }
}

// The value of the first text or CDATA child of `node` (comments and other
// kinds are skipped); false when it has none. The value is wiped with `out`.
bool KWDFirstText(CKWDXmlNode& node, CKWDWipedText& out);
// The same, read where it lies in the tree (valid as long as the tree).
bool KWDFirstTextView(CKWDXmlNode& node, std::string_view& out);

// The values of every text and CDATA child of `node`, joined in document
// order (the children only, not the texts deeper down).
void KWDDirectText(CKWDXmlNode& node, CKWDWipedText& out);
// The same, read where it lies: the tree's own bytes where one child holds
// it all (valid as long as the tree), else `joined`, which holds it.
std::string_view KWDDirectTextView(CKWDXmlNode& node, CKWDWipedText& joined);

// True when `node` has at least one element child.
bool KWDHasElementChild(CKWDXmlNode& node);

// The direct child elements of `node` named exactly `name` (case counts):
// `count` is how many there are, the result the first (empty when none).
CKWDXmlNode KWDChildElement(CKWDXmlNode& node, std::string_view name, int& count);
