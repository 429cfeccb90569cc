#pragma once
// A bounded reader of the XML texts the provider protocol receives, with no
// library beneath it: it takes exactly the texts in UTF-8, US-ASCII and
// ISO-8859-1 that the XML layer's parser (CQZXMLDomParser, over the XML
// library) takes, and makes of
// each the tree that parser makes, as far as the protocol looks at it
// (CKWDXmlTree.h). A differential test and a fuzz target hold the two side
// by side.
//
// What it takes:
//   - an optional UTF-8 byte order mark, then an optional declaration
//     `<?xml version="1.0"|"1.1" [encoding="..."] [standalone=...]?>`
//     naming UTF-8 ("UTF-8", "UTF8"), US-ASCII ("US-ASCII", "ASCII" and the
//     parser's other names of it) or ISO-8859-1 ("ISO-8859-1", "LATIN1" and
//     the parser's other names of it), in any case, or ISO-8859-1 by a name
//     the XML library's transcoding service matches loosely to one of its
//     aliases of it (punctuation and leading zeros aside: "ISO8859_1",
//     "ISO-88591", "ISO-8859-01"), as the parser reads such a name (the
//     service's US-ASCII and UTF-8 read otherwise than the parser's own, so
//     their other names are refused); a text declared
//     US-ASCII holds no byte from 0x80 up anywhere; one declared ISO-8859-1
//     is read one byte a character (its tree holds their UTF-8 forms), and
//     all that follows applies to those characters;
//   - well-formed UTF-8 of the characters of the declared version (1.0 by
//     default), its line ends read as line feeds (for 1.1 also U+0085 and
//     U+2028); as the parser decodes the whole text before it reads it, a
//     sequence that is not UTF-8 anywhere refuses it, and one cut short by
//     the end of the text ends the text where it starts (after the root
//     element, such a text is taken). The parser decodes in blocks of
//     thousands of characters; the reader follows it for texts that fit in
//     one, as every message does. A byte from F5 up (which starts no
//     character) refuses the text wherever it stands: the parser's decoder
//     refuses the forms such a byte leads early in a text but drops some of
//     them later, reading what stood around them as joined, which the
//     reader does not follow;
//   - one root element and, around it, white space, comments and processing
//     instructions; a zero byte after the root element ends the text;
//     elements with attributes (checked, counted, not kept), character
//     data, the five predefined entities, character references, CDATA
//     sections, comments and processing instructions, with the names of
//     XML 1.0's fifth edition (colons included: no namespaces), nested at
//     most kXmlMaxDepth levels.
// It refuses, as the parser does: a document type declaration (the parser
// refuses every one), any other version, every malformed text. It also
// refuses what the parser would read in another encoding (any other
// declared one, UTF-16 or UCS-4 text), and a declaration with a zero
// byte in it (which the parser passes over in ways of its own): no message
// of this system is written so.
//
// Adjacent character data and references are one text node; a CDATA
// section, comment or instruction is a node of its own between texts.
//
// Cost: linear in the size of the text (attribute names are compared
// sorted); nothing recurses. Secrets: the only copy of the text is the
// tree's store, wiped when the tree goes (on refusal at once).
// Holds no state; any thread, each with its own text.

#include <cstddef>
#include <memory>
#include <string>

#include "KeywardProtocol/CKWDXmlTree.h"

// Levels of elements a document may have, the root being level 1: the XML
// layer parser's bound.
inline constexpr unsigned kXmlMaxDepth = 256;

// The tree of the `size` bytes at `text`; null when the text is refused,
// with `why` saying what was wrong and at which byte of the text read.
std::unique_ptr<CKWDXmlTree> KWDReadXml(char const* text, std::size_t size, std::string& why);
