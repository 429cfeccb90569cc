/*
 * Covers the node handle CQZXMLDomNode: moving to parents, children and siblings, reading and
 * changing values and attributes, and linking or releasing nodes. Most trees come from parsing a
 * short text through the fixture's Root; the last test builds its own documents and must release
 * them itself. A search without a match gives an empty handle, while calling an operation on an
 * empty handle or on the wrong kind of node raises code 3. Some refusals by the library come
 * through as its own DOMException, so callers meet two kinds of exception.
 */
#include "QZXML/CQZXMLDomNode.h"
#include "QZXML/CQZXMLDomDocument.h"
#include "QZXML/tests/QZXMLTestSupport.h"

#include <xercesc/dom/DOMException.hpp>
#include <xercesc/util/XMLExceptMsgs.hpp>

#include <string>

namespace {

using NT = CQZXMLDomNode;

class CQZXMLDomNodeTest : public QZXMLTest {};

TEST_F(CQZXMLDomNodeTest, TextChildOfAKey) {
    CQZXMLDomNode a = Root("<A>abc</A>");
    // An empty name matches whatever the node is called; the type alone decides here.
    CQZXMLDomNode text = a.GetFirstChild(NT::NODE_TYPE_TEXT, "");
    ASSERT_FALSE(text.IsEmpty());
    EXPECT_EQ("abc", text.GetValue());
    EXPECT_EQ("#text", text.GetName());
    EXPECT_EQ(NT::NODE_TYPE_TEXT, text.GetType());
    EXPECT_EQ("A", text.GetParentNode().GetName());
    // The document is itself a node with a handle; only the step above it gives the empty handle,
    // without raising.
    EXPECT_TRUE(a.GetParentNode().GetParentNode().IsEmpty());  // A, the document, nothing

    EXPECT_TRUE(Root("<A/>").GetFirstChild(NT::NODE_TYPE_TEXT, "").IsEmpty());

    // A comment has every type bit, so it counts as a match for a text.
    CQZXMLDomNode comment = Root("<A><!--c-->abc</A>").GetFirstChild(NT::NODE_TYPE_TEXT, "");
    // The search stops at the comment although the text "abc" follows it. A caller that needs real
    // text has to check GetType on what it gets.
    EXPECT_EQ("#comment", comment.GetName());
    EXPECT_EQ("c", comment.GetValue());
    EXPECT_EQ(NT::NODE_TYPE_OTHER, comment.GetType());
}

TEST_F(CQZXMLDomNodeTest, SearchesChildrenByTypeAndName) {
    CQZXMLDomNode a = Root("<A>x<B/><C/><B>y</B></A>");
    CQZXMLDomNode first = a.GetFirstChild(NT::NODE_TYPE_ELEMENT, "B");
    ASSERT_FALSE(first.IsEmpty());
    EXPECT_TRUE(first.GetFirstChild(NT::NODE_TYPE_TEXT, "").IsEmpty());
    // The search begins after `first` and passes over C, because both the type and the name must
    // match.
    CQZXMLDomNode second = first.GetNextSibling(NT::NODE_TYPE_ELEMENT, "B");
    ASSERT_FALSE(second.IsEmpty());
    EXPECT_EQ("y", second.GetTextContent());
    EXPECT_TRUE(second.GetNextSibling(NT::NODE_TYPE_ELEMENT, "B").IsEmpty());
    // Names are compared with case, so "b" does not find B.
    EXPECT_TRUE(a.GetFirstChild(NT::NODE_TYPE_ELEMENT, "b").IsEmpty());

    // Any name; and the element walk the protocol's readers make.
    EXPECT_EQ("#text", a.GetFirstChild(NT::NODE_TYPE_OTHER, "").GetName());
    std::string names;
    // Emptiness is tested before each step because GetNextSibling on an empty handle raises code
    // 3. The walk skips the text x and visits B, C and B.
    for (CQZXMLDomNode n = a.GetFirstChild(NT::NODE_TYPE_ELEMENT, ""); !n.IsEmpty();
         n = n.GetNextSibling(NT::NODE_TYPE_ELEMENT, ""))
        names += n.GetName();
    EXPECT_EQ("BCB", names);
    EXPECT_EQ("C", a.GetFirstChild(NT::NODE_TYPE_ELEMENT, "C").GetName());
}

TEST_F(CQZXMLDomNodeTest, ValuesAndTextContent) {
    CQZXMLDomNode a = Root("<A>ab<B>cd</B><!--no--><?pi data?></A>");
    // An element has no value of its own and refuses GetValue. Its text is gathered from the
    // descendants instead: "ab" and the "cd" inside B give "abcd", with the comment and the
    // processing instruction left out.
    EXPECT_QZXML_CODE(a.GetValue(), 3, 0);
    EXPECT_EQ("abcd", a.GetTextContent());
    EXPECT_EQ("abcd", a.GetTextContentI18N());
    // The children are the text at 0, B at 1, the comment at 2 and the processing instruction at
    // 3.
    CQZXMLDomNode pi = a.GetChildNodes().Item(3);
    EXPECT_EQ("pi", pi.GetName());
    EXPECT_EQ("data", pi.GetValue());
    // Escaped markup reads back as the characters it stands for.
    EXPECT_EQ("<&>\"'", Root("<A>&lt;&amp;&gt;&quot;&apos;</A>").GetTextContent());
    CQZXMLDomNode document = a.GetParentNode();
    EXPECT_EQ("#document", document.GetName());
    EXPECT_QZXML_CODE(document.GetValue(), 3, 0);
}

TEST_F(CQZXMLDomNodeTest, Attributes) {
    CQZXMLDomNode a = Root("<A Type=\"app\" empty=\"\">t</A>");
    EXPECT_EQ("app", a.GetAttribute("Type"));
    EXPECT_TRUE(a.HasAttribute("Type"));
    // An attribute that is empty and one that is missing both read as "", so only HasAttribute can
    // tell them apart.
    EXPECT_EQ("", a.GetAttribute("empty"));
    EXPECT_TRUE(a.HasAttribute("empty"));
    EXPECT_EQ("", a.GetAttribute("type"));
    EXPECT_FALSE(a.HasAttribute("type"));
    EXPECT_EQ("", a.GetAttributeI18N("missing"));

    // The same call replaces an existing attribute and adds one that is not there: Type changes,
    // New appears.
    a.SetAttribute("Type", "other");
    a.SetAttribute("New", "v");
    EXPECT_EQ("other", a.GetAttribute("Type"));
    EXPECT_EQ("v", a.GetAttribute("New"));

    // UTF-8 in, UTF-8 out, byte for byte.
    std::string const value = "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x94\x91 x";
    a.SetAttributeI18N("Name", value);
    EXPECT_EQ(value, a.GetAttributeI18N("Name"));
    a.SetAttributeI18N("\xC3\xA4", "u");  // a non-ASCII name is stored as given
    // Type, empty, New, Name and the non-ASCII one make five; setting Type again added none.
    EXPECT_EQ(5, a.GetAttributes().Length());

    // A value that is not UTF-8 is refused before the element changes.
    EXPECT_QZXML_CODE(a.SetAttributeI18N("Name", "\xE2\x82"), 0,
                      xercesc::XMLExcepts::UTF8_FormatError);
    EXPECT_EQ(value, a.GetAttributeI18N("Name"));
    // A four-byte form beyond U+10FFFF (U+110000, U+140000, U+1FFFFF),
    // wherever it stands in the value (as in a text element).
    for (char const* beyond : {"\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xF7\xBF\xBF\xBF"})
        for (std::size_t good : {0, 1, 32, 33, 34, 200})
            for (char const* after : {"", "z"}) {
                SCOPED_TRACE(std::to_string(good) + " characters before it");
                std::string const text = std::string(good, 'a') + beyond + after;
                auto const refused = QZXMLCatch([&] { a.SetAttributeI18N("Name", text); });
                EXPECT_TRUE(refused && refused->GetCode() == 0) << static_cast<int>(beyond[0]);
                // The old value is checked after every refused call, so a value half converted
                // when the bad bytes turn up must not reach the element either.
                EXPECT_EQ(value, a.GetAttributeI18N("Name"));
            }
    // A name that is no XML name: the library's DOM exception passes through.
    EXPECT_THROW(a.SetAttribute("1x", "v"), xercesc::DOMException);
}

TEST_F(CQZXMLDomNodeTest, ElementOnlyOperationsRefuseOtherKinds) {
    CQZXMLDomNode text = Root("<A>t</A>").GetFirstChild(NT::NODE_TYPE_TEXT, "");
    auto raised = QZXMLCatch([&] { text.GetAttribute("Type"); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(3, raised->GetCode());
    EXPECT_EQ(0, raised->GetCodeEx());
    EXPECT_EQ("Invalid node type for function", raised->GetMessage());
    // P for pointer and 13 for the length of CQZXMLDomNode, the same form as in the document's
    // exceptions.
    EXPECT_EQ("P13CQZXMLDomNode", raised->GetClassName());
    EXPECT_EQ("QZXML/QZXMLDomNode", raised->GetFileName());
    EXPECT_QZXML_CODE(text.HasAttribute("Type"), 3, 0);
    EXPECT_QZXML_CODE(text.GetAttributeI18N("Type"), 3, 0);
    EXPECT_QZXML_CODE(text.SetAttribute("Type", "x"), 3, 0);
    EXPECT_QZXML_CODE(text.SetAttributeI18N("Type", "x"), 3, 0);
    EXPECT_QZXML_CODE(text.GetElementsByName("B"), 3, 0);
    // The exception among these calls: GetAttributes on a text node is not refused but gives an
    // empty map.
    EXPECT_EQ(0, text.GetAttributes().Length());
}

TEST_F(CQZXMLDomNodeTest, EmptyHandleIsRefused) {
    CQZXMLDomNode empty;
    EXPECT_TRUE(empty.IsEmpty());
    // IsEmpty and GetInternalDomNode are the two calls here that work on an empty handle; the ones
    // below raise code 3.
    EXPECT_EQ(nullptr, empty.GetInternalDomNode());
    EXPECT_QZXML_CODE(empty.GetName(), 3, 0);
    EXPECT_QZXML_CODE(empty.GetType(), 3, 0);
    EXPECT_QZXML_CODE(empty.GetFirstChild(NT::NODE_TYPE_OTHER, ""), 3, 0);
    EXPECT_QZXML_CODE(empty.GetNextSibling(NT::NODE_TYPE_OTHER, ""), 3, 0);
    EXPECT_QZXML_CODE(empty.GetChildNodes(), 3, 0);
    EXPECT_QZXML_CODE(empty.Release(), 3, 0);
    CQZXMLDomNode a = Root("<A/>");
    // An empty handle is refused as an argument too, even when the node it is passed to is a
    // proper element.
    EXPECT_QZXML_CODE(a.AppendChild(empty), 3, 0);
}

TEST_F(CQZXMLDomNodeTest, SearchesDescendantsByName) {
    CQZXMLDomNode a = Root("<A><B/><C><B>deep</B></C></A>");
    EXPECT_EQ(2, a.GetElementsByName("B").Length());
    // Results come in document order, so item 0 is the B directly under A and item 1 the one
    // inside C.
    EXPECT_EQ("deep", a.GetElementsByName("B").Item(1).GetTextContent());
    EXPECT_EQ(2, a.GetChildNodes().Length());
    // B, C and the inner B are counted at every depth, whereas GetChildNodes above sees only the
    // two direct children.
    EXPECT_EQ(3, a.GetElementsByName("*").Length());  // not A itself
    EXPECT_EQ(0, a.GetElementsByName("A").Length());
}

TEST_F(CQZXMLDomNodeTest, AppendAndRelease) {
    CQZXMLDomDocument document = CQZXMLDomDocument::Create("Message");
    CQZXMLDomNode root = document.GetRootElement();
    CQZXMLDomNode key = document.CreateElement("Key");
    CQZXMLDomNode spare = document.CreateElement("Spare");
    CQZXMLDomNode value = document.CreateTextElement("v");
    key.AppendChild(value);
    root.AppendChild(key);
    EXPECT_EQ("Message", key.GetParentNode().GetName());

    // A linked node is refused by the library and the handle keeps its node.
    EXPECT_THROW(key.Release(), xercesc::DOMException);
    // The handle must be emptied only after the library has accepted the release; otherwise a
    // refused call would lose a node that is still in the tree.
    EXPECT_FALSE(key.IsEmpty());
    EXPECT_EQ("v", key.GetTextContent());

    // A node linked nowhere goes back to the document.
    spare.Release();
    EXPECT_TRUE(spare.IsEmpty());

    // Appending a linked child moves it.
    CQZXMLDomNode other = document.CreateElement("Other");
    root.AppendChild(other);
    other.AppendChild(key);
    EXPECT_EQ("Other", key.GetParentNode().GetName());
    // The root held Key and Other; moving Key under Other leaves it with one child, so no separate
    // removal is needed before appending.
    EXPECT_EQ(1, root.GetChildNodes().Length());

    // A child of another document is refused by the library.
    CQZXMLDomDocument foreign = CQZXMLDomDocument::Create("Foreign");
    // A node belongs to the document that created it; to put it into another tree, ImportNode
    // makes a copy there first.
    CQZXMLDomNode alien = foreign.CreateElement("Alien");
    EXPECT_THROW(root.AppendChild(alien), xercesc::DOMException);
    foreign.Release();
    // These documents are local to the test, so they are released here, after the last use of a
    // node from either.
    document.Release();
}

}  // namespace
