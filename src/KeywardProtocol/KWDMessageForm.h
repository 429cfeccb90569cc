#pragma once
// The fixed form of the provider protocol's message texts, read and written
// without the XML library's parser, document model or writer: a bounded
// reader into a compact document (CQZXMLCompactTree) and a writer of compact
// documents.
//
// The form the reader takes:
//   - an optional declaration `<?xml version="1.0" ...?>` that names the
//     encoding UTF-8 (or none) and standalone "yes" or "no", then white space;
//   - one root element, then white space and nothing else;
//   - elements without attributes, named with ASCII letters, digits and
//     "_.-" (CQZXMLCompactTree::IsPlainName), nested at most CQZXMLDomParser::kMaxDepth levels;
//   - character data in well-formed UTF-8: tab, line feed, carriage return
//     (a line end reads as one line feed), the characters from U+0020 to
//     U+007E and from U+00A0 up but U+FFFE and U+FFFF; the five predefined
//     entities and character references to such characters (tab and line
//     feed too). Adjacent character data is one text node, as the library
//     makes it.
// Anything else (a comment, CDATA, a processing instruction, a document
// type, an attribute, another name, encoding or character, and every
// malformed text) is not read here: the reader answers null, and the caller
// gives the text to the library's parser, which reads or refuses it exactly
// as it always has (its codes and texts). What the reader does take, the
// parser would take too and make the same tree of; a differential test and
// fuzz target hold the two side by side.
//
// The writer gives, byte for byte, the text the library's writer
// (CQZXMLDomWriter) gives for the same tree. It writes texts of the
// characters above (tab and line feed, '&', '<' and '>' escaped as "&amp;",
// "&lt;" and "&gt;") and plain names itself; a tree with anything else is
// copied into a library document and written by the thread's writer.
//
// Secrets: the reader's copy of the text, and every name and text of a
// compact document, lie in the tree's store, wiped when the tree goes. The
// writer sizes its output first and writes it into the caller's string
// without ever growing it, so that no copy is left behind; the caller wipes
// that string.
//
// Not synchronised: one thread at a time uses a tree.

#include <cstddef>
#include <memory>
#include <string>

#include "QZXML/CQZXMLCompactTree.h"
#include "QZXML/CQZXMLDomDocument.h"
#include "QZXML/CQZXMLDomNode.h"

// The compact document of the `size` bytes at `text`; null when the text is
// not in the form.
std::unique_ptr<CQZXMLCompactTree> KWDReadMessageForm(char const* text, std::size_t size);

// The text of a compact document (the declaration and the root) into `out`.
void KWDWriteMessageForm(CQZXMLDomDocument& document, std::string& out);
// The text of a compact node and everything below it, without a
// declaration, into `out`.
void KWDWriteMessageForm(CQZXMLDomNode& node, std::string& out);
