#include "QZXML/CQZXMLDomWriter.h"
#include "QZXML/CQZXMLDomDocument.h"
#include "QZXML/CQZXMLDomNode.h"
#include "QZXML/CQZXMLDomParser.h"
#include "QZXML/tests/QZXMLTestSupport.h"

#include <fstream>
#include <sstream>
#include <string>

namespace {

using NT = CQZXMLDomNode;

std::string const kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";

class CQZXMLDomWriterTest : public QZXMLTest {
protected:
    void TearDown() override { m_document.Release(); }

    // The message the provider protocol builds: a header key and an
    // elements part.
    void BuildMessage() {
        CQZXMLDomNode root = m_document.GetRootElement();
        CQZXMLDomNode header = m_document.CreateElement("Header");
        CQZXMLDomNode version = m_document.CreateElement("Version");
        CQZXMLDomNode text = m_document.CreateTextElement("2");
        version.AppendChild(text);
        header.AppendChild(version);
        root.AppendChild(header);
        m_elements = m_document.CreateElement("Elements");
        CQZXMLDomNode body = m_document.CreateTextElement("a<b>&\"c'");
        m_elements.AppendChild(body);
        root.AppendChild(m_elements);
    }

    CQZXMLDomDocument m_document = CQZXMLDomDocument::Create("Message");
    CQZXMLDomNode m_elements;
    CQZXMLDomWriter m_writer;
    QZXMLTempFolder m_folder;
};

TEST_F(CQZXMLDomWriterTest, NewDocumentIsADeclarationAndAnEmptyRoot) {
    EXPECT_EQ(kDeclaration + "<Message/>", m_writer.Write(m_document));
}

TEST_F(CQZXMLDomWriterTest, WritesDocumentsAndNodes) {
    BuildMessage();
    std::string const expected = kDeclaration +
                                 "<Message><Header><Version>2</Version></Header>"
                                 "<Elements>a&lt;b&gt;&amp;\"c'</Elements></Message>";
    EXPECT_EQ(expected, m_writer.Write(m_document));
    EXPECT_EQ(expected, m_writer.Write(m_document));  // unchanged document, same text
    // A node alone has no declaration, and the element part keeps both tags.
    EXPECT_EQ("<Elements>a&lt;b&gt;&amp;\"c'</Elements>", m_writer.Write(m_elements));
    CQZXMLDomNode text = m_elements.GetFirstChild(NT::NODE_TYPE_TEXT, "");
    EXPECT_EQ("a&lt;b&gt;&amp;\"c'", m_writer.Write(text));
}

TEST_F(CQZXMLDomWriterTest, ElementShapes) {
    CQZXMLDomNode empty = m_document.CreateElement("Elements");
    EXPECT_EQ("<Elements/>", m_writer.Write(empty));
    CQZXMLDomNode emptyText = m_document.CreateTextElement("");
    empty.AppendChild(emptyText);
    EXPECT_EQ("<Elements></Elements>", m_writer.Write(empty));
    CQZXMLDomNode attributed = m_document.CreateElement("A");
    attributed.SetAttribute("Type", "x\"<&>");
    // ">" may stand unescaped in an attribute value.
    EXPECT_EQ("<A Type=\"x&quot;&lt;&amp;>\"/>", m_writer.Write(attributed));
    // UTF-8 text and attributes are written as UTF-8.
    CQZXMLDomNode i18n = m_document.CreateElement("U");
    i18n.SetAttributeI18N("v", "\xC3\xA4");
    CQZXMLDomNode euro = m_document.CreateTextElementI18N("\xE2\x82\xAC", true);
    i18n.AppendChild(euro);
    EXPECT_EQ("<U v=\"\xC3\xA4\">\xE2\x82\xAC</U>", m_writer.Write(i18n));
}

TEST_F(CQZXMLDomWriterTest, RoundTripThroughTheParser) {
    std::string const text = kDeclaration +
                             "<Message><Header Kind=\"req\"><Key>v&amp;w</Key><Empty/></Header>"
                             "<Elements>\xC3\xA4<!--note--></Elements></Message>";
    m_parser->Parse("", text, false);
    CQZXMLDomDocument parsed = m_parser->GetDocument();
    EXPECT_EQ(text, m_writer.Write(parsed));
    m_parser->Parse("", m_writer.Write(parsed), false);
    CQZXMLDomDocument again = m_parser->GetDocument();
    EXPECT_EQ(text, m_writer.Write(again));
    EXPECT_EQ("v&w", again.GetRootElement().GetElementsByName("Key").Item(0).GetTextContent());
}

TEST_F(CQZXMLDomWriterTest, WritesAFile) {
    BuildMessage();
    std::string const path = m_folder.Path() + "/message.xml";
    m_folder.Write("message.xml",
                   "old content that is longer than the new one will be ...........");
    m_writer.WriteToFile(m_document, path);
    std::ifstream in(path, std::ios::binary);
    std::ostringstream written;
    written << in.rdbuf();
    EXPECT_EQ(m_writer.Write(m_document), written.str());
    m_parser->ParseFile(path, false);
    EXPECT_EQ("2", m_parser->GetDocument()
                       .GetRootElement()
                       .GetElementsByName("Version")
                       .Item(0)
                       .GetTextContent());
}

TEST_F(CQZXMLDomWriterTest, FileInAMissingFolderFails) {
    auto raised = QZXMLCatch(
        [&] { m_writer.WriteToFile(m_document, m_folder.Path() + "/no/such/file.xml"); });
    ASSERT_TRUE(raised);
    EXPECT_EQ(0, raised->GetCode());
    EXPECT_EQ("PK15CQZXMLDomWriter", raised->GetClassName());
    EXPECT_EQ("QZXML/QZXMLDomWriter", raised->GetFileName());
    EXPECT_EQ(0u, raised->GetMessage().rfind("XERCES error (Reason: ", 0)) << raised->GetMessage();
    // The writer is still usable.
    EXPECT_EQ(kDeclaration + "<Message/>", m_writer.Write(m_document));
}

TEST_F(CQZXMLDomWriterTest, EmptyHandlesAreRefused) {
    CQZXMLDomNode none;
    CQZXMLDomDocument noDocument(nullptr);
    EXPECT_QZXML_CODE(m_writer.Write(none), 3, 0);
    EXPECT_QZXML_CODE(m_writer.Write(noDocument), 3, 0);
    EXPECT_QZXML_CODE(m_writer.WriteToFile(noDocument, m_folder.Path() + "/x.xml"), 3, 0);
}

TEST_F(CQZXMLDomWriterTest, DefaultAttributesOfADocumentType) {
    m_parser->Parse("", "<!DOCTYPE a [<!ATTLIST a d CDATA \"dflt\">]><a x=\"1\"/>", false);
    CQZXMLDomNode a = m_parser->GetDocument().GetRootElement();
    EXPECT_EQ("dflt", a.GetAttribute("d"));
    EXPECT_EQ("<a d=\"dflt\" x=\"1\"/>", CQZXMLDomWriter(false).Write(a));
    EXPECT_EQ("<a x=\"1\"/>", CQZXMLDomWriter(true).Write(a));
    EXPECT_EQ("<a x=\"1\"/>", m_writer.Write(a));
}

}  // namespace
