// The built-in section schemas as a validating parser takes them: the ids
// that have one, the pairs that only load together (h with i, o with p),
// and documents of each format that pass or are refused.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "QZProviderEngine/KWDConfSchemas.h"
#include "QZXML/CQZXMLDomParser.h"
#include "QZXML/CQZXMLException.h"
#include "QZXML/CQZXMLLib.h"

namespace {

using testing::HasSubstr;

std::string Schema(char id) {
    return GetSchema(id).Cstr();
}

// One schema document made of the first's declarations and the second's:
// both have no target namespace, so together they are one schema.
std::string Together(char first, char second) {
    std::string const a = Schema(first);
    std::string const b = Schema(second);
    size_t const end = a.rfind("</xs:schema>");
    size_t const open = b.find('>', b.find("<xs:schema"));
    size_t const close = b.rfind("</xs:schema>");
    return a.substr(0, end) + b.substr(open + 1, close - open - 1) + a.substr(end);
}

// "" when `schema` loads and `document` is valid by it; else the failure.
std::string Check(std::string const& schema, std::string const& document) {
    CQZXMLDomParser parser;
    try {
        parser.LoadSchema("", "section.xsd", schema);
    } catch (CQZXMLException const& e) {
        return "schema: " + e.GetMessage();
    }
    try {
        parser.Parse("section", document, false);
    } catch (CQZXMLException const& e) {
        return "document: " + e.GetMessage();
    }
    return "";
}

class ConfSchemas : public ::testing::Test {
protected:
    CQZXMLLib m_xml{true};
};

TEST_F(ConfSchemas, FiveIdsHaveASchemaAndNoOtherCharacter) {
    for (char id : {'h', 'i', 'j', 'o', 'p'}) {
        SCOPED_TRACE(id);
        std::string const text = Schema(id);
        EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<xs:schema ", 0), 0u);
        EXPECT_THAT(text, HasSubstr("elementFormDefault=\"qualified\""));
        EXPECT_THAT(text, testing::Not(HasSubstr("targetNamespace")));
    }
    for (char id : {'H', 'I', 'a', 'k', 'z', '0', ' ', '\0'}) {
        SCOPED_TRACE(static_cast<int>(id));
        EXPECT_EQ(GetSchema(id).Length(), 0u);
    }
}

TEST_F(ConfSchemas, TheHalvesOfAPairDoNotLoadAlone) {
    for (char id : {'h', 'i', 'p'}) {
        SCOPED_TRACE(id);
        EXPECT_THAT(Check(Schema(id), "<Policy ID=\"1\"/>"), HasSubstr("schema: "));
    }
}

TEST_F(ConfSchemas, EachFormatPassesItsDocumentsAndRefusesOthers) {
    std::string const policy = Together('h', 'i');
    std::string const connection = Together('o', 'p');
    std::string const j = Schema('j');
    std::string const su =
        "<Orvandel Enable=\"Yes\" MaxSessionDuration=\"60\" Extra=\"kept\"><Commands/>"
        "<Defaults RequireAdditionalAuthentication=\"AlwaysNo\" SecurePath=\"/bin\" Own=\"1\"/>"
        "<Authentication AdditionalAuthenticationMethod=\"LDAP\"/>";
    struct Case {
        char const* what;
        std::string const& schema;
        std::string document;
        char const* refusal;  // nullptr: valid
    } const cases[] = {
        {"su policy", policy, su + "</Orvandel>", nullptr},
        {"su policy with groups and more elements", policy,
         su + "<CommandsGroups><CommandsGroup Name=\"g1\"><Command Name=\"/bin/ls\"/>"
              "</CommandsGroup><CommandsGroup Name=\"g2\"><Command Name=\"id\"/>"
              "</CommandsGroup></CommandsGroups><ElevationRestrictions "
              "UserIsManagedAccount=\"Yes\"/><Anything/></Orvandel>",
         nullptr},
        {"su policy without Commands", policy, "<Orvandel><Defaults/><Authentication/></Orvandel>",
         "is not allowed for content model"},
        {"yes/no in lower case", policy,
         "<Orvandel Enable=\"yes\"><Commands/><Defaults/><Authentication/></Orvandel>",
         "value 'yes' not in enumeration"},
        {"AlwaysNo where only Yes or No", policy,
         "<Orvandel RecordSession=\"AlwaysNo\"><Commands/><Defaults/><Authentication/>"
         "</Orvandel>",
         "value 'AlwaysNo' not in enumeration"},
        {"unknown authentication method", policy,
         "<Orvandel><Commands/><Defaults/><Authentication "
         "AdditionalAuthenticationMethod=\"Kerberos\"/></Orvandel>",
         "value 'Kerberos' not in enumeration"},
        {"negative grace period", policy,
         "<Orvandel><Commands/><Defaults/><Authentication AuthenticationGracePeriod=\"-1\"/>"
         "</Orvandel>",
         "minInclusive"},
        {"two groups of one name", policy,
         su + "<CommandsGroups><CommandsGroup Name=\"g\"><Command Name=\"a\"/></CommandsGroup>"
              "<CommandsGroup Name=\"g\"><Command Name=\"b\"/></CommandsGroup></CommandsGroups>"
              "</Orvandel>",
         "duplicate identity constraint key values"},
        {"a group without commands", policy,
         su + "<CommandsGroups><CommandsGroup Name=\"g\"/></CommandsGroups></Orvandel>",
         "(Command+)"},
        {"an empty command name", policy,
         su + "<CommandsGroups><CommandsGroup Name=\"g\"><Command Name=\"\"/></CommandsGroup>"
              "</CommandsGroups></Orvandel>",
         "minLength"},
        {"policy", j, "<Policy ID=\"p1\" Any=\"x\"><Rule/><Other a=\"1\"/></Policy>", nullptr},
        {"policy without ID", j, "<Policy><Rule/></Policy>", "missing required attribute 'ID'"},
        {"connection component", connection,
         "<ConnectionComponent Id=\"conn-ssh\" Extra=\"x\"><Before/><TargetSettings "
         "Protocol=\"SSH\"><Pre/><ClientSpecific><Parameter Name=\"a\" Value=\"1\"/>"
         "<Multiline-Parameter Name=\"b\" Value=\"2&#10;3\"/><Parameter Name=\"c\" "
         "Value=\"4\"/></ClientSpecific><Post/></TargetSettings><After/>"
         "</ConnectionComponent>",
         nullptr},
        {"connection component without Id", connection,
         "<ConnectionComponent><TargetSettings/></ConnectionComponent>",
         "missing required attribute 'Id'"},
        {"a parameter with an empty value", connection,
         "<ConnectionComponent Id=\"c\"><TargetSettings><ClientSpecific><Parameter Name=\"a\" "
         "Value=\"\"/></ClientSpecific></TargetSettings></ConnectionComponent>",
         "minLength"},
        {"a parameter without a name", connection,
         "<ConnectionComponent Id=\"c\"><TargetSettings><ClientSpecific><Parameter "
         "Value=\"1\"/></ClientSpecific></TargetSettings></ConnectionComponent>",
         "missing required attribute 'Name'"},
        {"a parameter with content", connection,
         "<ConnectionComponent Id=\"c\"><TargetSettings><ClientSpecific><Parameter Name=\"a\" "
         "Value=\"1\"><x/></Parameter></ClientSpecific></TargetSettings></ConnectionComponent>",
         "'x'"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const result = Check(c.schema, c.document);
        if (c.refusal == nullptr) {
            EXPECT_EQ(result, "");
        } else {
            EXPECT_THAT(result, HasSubstr("document: "));
            EXPECT_THAT(result, HasSubstr(c.refusal));
        }
    }
}

}  // namespace
