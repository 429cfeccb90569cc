#pragma once
// Writes a built tree of elements and texts (CKWDXmlDocument) as XML text,
// byte for byte as the XML layer's writer (CQZXMLDomWriter) has always
// written the same tree: a whole document after the declaration
//   <?xml version="1.0" encoding="UTF-8" standalone="no" ?>
// and a single node without one; no layout white space; an element without
// children as <Name/>; in texts '&', '<' and '>' as "&amp;", "&lt;" and
// "&gt;" and a carriage return as "&#xD;", every other character as it
// stands. A differential test holds the two side by side.
//
// A text holding a character that XML does not allow (a control but tab,
// line feed and carriage return; U+FFFE, U+FFFF), which the library's writer
// refused to write, raises CKWDProtocolInvalidXMLException 005E naming the
// text's element; so does a node of another kind (a read tree's). Nothing is
// written then.
//
// Secrets: the output is sized first and written into the caller's string
// without ever growing it, so that no copy is left behind; the caller wipes
// that string.
// Plain functions; any thread, each with its own tree.

#include <string>

#include "KeywardProtocol/CKWDXmlDocument.h"
#include "KeywardProtocol/CKWDXmlNode.h"
#include "KeywardProtocol/KWDXmlChars.h"

// The printable bytes the writer escapes in a text: a run of printable
// ASCII but these is written as it stands (a text built of such a run alone
// is marked so, KWDXmlNode::asItStands).
inline constexpr KWDRunStops kKWDWriterEscapes{'&', '<', '>'};

// The declaration and the root element of `document`, into `out`.
void KWDWriteXml(CKWDXmlDocument const& document, std::string& out);
// `node` and everything below it, into `out`.
void KWDWriteXml(CKWDXmlNode const& node, std::string& out);
