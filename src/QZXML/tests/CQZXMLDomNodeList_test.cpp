/*
 * Checks the two collection handles, CQZXMLDomNodeList and QZXMLDOMNamedNodeMap, which share one
 * contract: Length counts, and Item gives an empty node handle for an index outside the range
 * instead of raising. Both may wrap a null pointer and then behave as empty collections. Node
 * lists are views of the tree, so they follow later changes and must not outlive their document.
 */
#include "QZXML/CQZXMLDomNodeList.h"
#include "QZXML/CQZXMLDomDocument.h"
#include "QZXML/CQZXMLDomNode.h"
#include "QZXML/QZXMLDOMNamedNodeMap.h"
#include "QZXML/tests/QZXMLTestSupport.h"

namespace {

using NT = CQZXMLDomNode;

class CQZXMLDomNodeListTest : public QZXMLTest {};

TEST_F(CQZXMLDomNodeListTest, NullCollectionsAreEmpty) {
    CQZXMLDomNodeList list(nullptr);
    EXPECT_EQ(0, list.Length());
    EXPECT_TRUE(list.Item(0).IsEmpty());
    QZXMLDOMNamedNodeMap map(nullptr);
    EXPECT_EQ(0, map.Length());
    EXPECT_TRUE(map.Item(0).IsEmpty());
    // A text node has no attributes at all, yet asking for them gives an empty map rather than an
    // error, so callers need no type check first.
    QZXMLDOMNamedNodeMap textMap =
        Root("<A>t</A>").GetFirstChild(NT::NODE_TYPE_TEXT, "").GetAttributes();
    EXPECT_EQ(0, textMap.Length());
    EXPECT_TRUE(textMap.Item(0).IsEmpty());
}

TEST_F(CQZXMLDomNodeListTest, ItemsByIndex) {
    CQZXMLDomNodeList children = Root("<A><B/><C/></A>").GetChildNodes();
    ASSERT_EQ(2, children.Length());
    EXPECT_EQ("B", children.Item(0).GetName());
    EXPECT_EQ("C", children.Item(1).GetName());
    // With two children only 0 and 1 are valid; 2 is the first index past the end. The smallest
    // int is written as -2147483647 - 1 because 2147483648 does not fit an int before the minus
    // applies.
    for (int outside : {2, -1, -2147483647 - 1, 2147483647})
        EXPECT_TRUE(children.Item(outside).IsEmpty()) << outside;
}

TEST_F(CQZXMLDomNodeListTest, ListsAreLive) {
    CQZXMLDomDocument document = CQZXMLDomDocument::Create("Message");
    CQZXMLDomNode root = document.GetRootElement();
    // Both lists are taken while the root is still bare; the same two handles must later report
    // the appended "Key" without being fetched again.
    CQZXMLDomNodeList children = root.GetChildNodes();
    CQZXMLDomNodeList keys = document.GetElementsByTagName("Key");
    EXPECT_EQ(0, children.Length());
    EXPECT_EQ(0, keys.Length());
    CQZXMLDomNode key = document.CreateElement("Key");
    root.AppendChild(key);
    EXPECT_EQ(1, children.Length());
    EXPECT_EQ(1, keys.Length());
    EXPECT_EQ("Key", children.Item(0).GetName());
    // Released last, since the lists and node handles above point into this document.
    document.Release();
}

TEST_F(CQZXMLDomNodeListTest, AttributeMap) {
    QZXMLDOMNamedNodeMap map = Root("<A x=\"1\" y=\"2\"/>").GetAttributes();
    ASSERT_EQ(2, map.Length());
    EXPECT_EQ("x", map.Item(0).GetName());
    // Source order and name order both give x before y here, so this does not settle which of them
    // the map follows.
    EXPECT_EQ("y", map.Item(1).GetName());
    EXPECT_EQ("1", map.Item(0).GetValue());
    EXPECT_EQ("2", map.Item(1).GetValue());
    EXPECT_EQ(NT::NODE_TYPE_OTHER, map.Item(0).GetType());
    EXPECT_TRUE(map.Item(2).IsEmpty());
    EXPECT_TRUE(map.Item(-1).IsEmpty());
    EXPECT_EQ(0, Root("<A/>").GetAttributes().Length());
}

}  // namespace
