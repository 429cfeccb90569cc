// The authentication model: requirement values and elements read from an
// application's metadata, compared with what was found about a caller.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Keyward/CKWDAuthDescriptors.h"
#include "Keyward/CKWDAuthPathValue.h"
#include "Keyward/CKWDAuthRequirements.h"
#include "Keyward/KWDRequirementKind.h"
#include "Keyward/tests/AuthTestKit.h"
#include "QZCallerFacts/tests/PeerProcessKit.h"

namespace {

using authkit::Raised;

// Builds the smallest metadata the loader takes: a root, one "ZEL" below it and one "AuthReq"
// inside that. An empty `authReq` still loads, as an "AuthReq" without children, and then requires
// nothing.
std::string Metadata(std::string const& authReq) {
    return "<Metadata><ZEL><AuthMechanism Type=\"AppID\"/><AuthReq>" + authReq +
           "</AuthReq></ZEL></Metadata>";
}

// A text that does not load raises out of this helper, so a caller gets a loaded set or the test
// fails by the exception. Tests of malformed metadata therefore call LoadFromMetadata themselves.
std::unique_ptr<CKWDAuthRequirements> Load(std::string const& authReq) {
    auto requirements = std::make_unique<CKWDAuthRequirements>();
    requirements->LoadFromMetadata(Stringic(Metadata(authReq).c_str()));
    return requirements;
}

// A found element with one value per text; path values carry `inheritable`.
std::unique_ptr<CKWDAuthElement> Found(char const* type, std::vector<std::string> const& texts,
                                       int matchAll = 0, bool inheritable = false,
                                       bool scriptFirst = false) {
    auto element =
        std::make_unique<CKWDAuthElement>(Stringic(type), KWDRequirementKindOf(type), matchAll);
    for (std::string const& text : texts) {
        // Stringic compares without regard to case, so "PathAuth" gets path values as well. Path
        // elements need CKWDAuthPathValue because the folder and inheritance rules work on more
        // than the text.
        if (Stringic(type) == "pathauth") {
            auto* value = new CKWDAuthPathValue();
            value->SetValue(text.c_str());
            value->SetInheritable(inheritable);
            element->AddValue(value);
        } else {
            // IsEmpty() is read before this value is added, so the script flag can fall on the
            // first value alone: with {"w0", "H1"} and `scriptFirst`, "w0" carries it and "H1"
            // does not.
            element->AddValue(
                new CKWDAuthValue(Stringic(text.c_str()), scriptFirst && element->IsEmpty()));
        }
    }
    return element;
}

// The outcome of comparing the one requirement element of `authReq` with
// `found`: "accepted" or the exception's text.
std::string Compare(std::string const& authReq, CKWDAuthElement& found) {
    // `authReq` must hold exactly one requirement element, because the first entry of the map is
    // the one compared. The local pointer keeps the requirements alive until the comparison has
    // ended.
    std::unique_ptr<CKWDAuthRequirements> requirements = Load(authReq);
    EXPECT_EQ(1u, requirements->GetElements().size());
    // Compare is called on the element directly, not through Check, which pairs elements by type.
    // That is how a "hashauth" requirement can meet a "pathauth" element here and give diagnostic
    // 18.
    return Raised([&] { requirements->GetElements().begin()->second->Compare(&found); });
}

// The base fixture keeps the XML library running and installs `m_settings` as the authentication
// settings, so a test changes the trusted wrappers by assigning to that member.
class AuthModel : public authkit::AuthTest {};

// A folder requirement matches what lies below it, with the slash as boundary: "/opt/app" covers
// "/opt/app/bin/x" but neither "/opt/application/x" nor "/opt/app" itself, and a trailing slash in
// the requirement changes nothing. Folder mode needs "yes" in any case; "true" and "1" leave an
// exact comparison, so "true" passes only where both paths are equal. An inheritable found path
// needs IsInheritable on the requirement, while a found path that is not inheritable passes with
// or without it.
TEST_F(AuthModel, PathRequirementsCompareExactlyByFolderAndByInheritance) {
    struct Case {
        char const* requirement;  // attributes of the value node
        char const* found;
        bool inheritable;
        bool accepted;
    } const cases[] = {
        {R"(ReqVal="/opt/app" IsFolder="yes")", "/opt/app/bin/x", false, true},
        {R"(ReqVal="/opt/app" IsFolder="yes")", "/opt/app/x", false, true},
        {R"(ReqVal="/opt/app/" IsFolder="YES")", "/opt/app/bin/x", false, true},
        {R"(ReqVal="/opt/app" IsFolder="Yes")", "/opt/application/x", false, false},
        {R"(ReqVal="/opt/app" IsFolder="yes")", "/opt/app", false, false},
        {R"(ReqVal="/opt/app" IsFolder="yes")", "/OPT/app/x", false, false},
        {R"(ReqVal="/opt/app/x" IsFolder="true")", "/opt/app/x", false, true},
        {R"(ReqVal="/opt/app" IsFolder="1")", "/opt/app/x", false, false},
        {R"(ReqVal="/opt/App/x")", "/opt/app/x", false, false},
        {R"(ReqVal="/opt/x")", "/opt/x", true, false},
        {R"(ReqVal="/opt/x" IsInheritable="yes")", "/opt/x", true, true},
        {R"(ReqVal="/opt/x" IsInheritable="yes")", "/opt/x", false, true},
        {R"(ReqVal="/opt" IsFolder="yes" IsInheritable="yes")", "/opt/sub/x", true, true},
        // An empty ReqVal is no permission, not even as a folder ("/").
        {R"(ReqVal="" IsFolder="yes")", "/usr/bin/x", false, false},
        {R"(IsFolder="yes")", "/usr/bin/x", false, false},
        {R"(ReqVal="")", "", false, false},
    };
    for (Case const& c : cases) {
        auto found = Found("pathauth", {c.found}, 0, c.inheritable);
        std::string const outcome =
            Compare(std::string("<pathauth><v ") + c.requirement + "/></pathauth>", *found);
        // The expectation does not stop the loop, so one run reports each failing row with its
        // requirement, found path and refusal text.
        EXPECT_EQ(c.accepted, outcome == "accepted")
            << c.requirement << " vs " << c.found << ": " << outcome;
    }
}

// For hashes and certificate serials the text is cut at "#" together with the blanks before it:
// "A1B2C3 # build 7" is stored as "A1B2C3". Without a "#" nothing is trimmed, so " A1B2C3 " keeps
// both spaces. Other types, here "osuserauth", keep the "#" as part of the value.
TEST_F(AuthModel, HashAndSerialRequirementsDropAComment) {
    struct Case {
        char const* type;
        char const* reqVal;
        char const* stored;
    } const cases[] = {
        {"hashauth", "A1B2C3 # build 7", "A1B2C3"},
        {"certificatesnauth", "0F:22\t# old card", "0F:22"},
        {"hashauth", " A1B2C3 ", " A1B2C3 "},
        {"hashauth", "# only a comment", ""},
        {"osuserauth", "svc # not a comment here", "svc # not a comment here"},
    };
    for (Case const& c : cases) {
        std::unique_ptr<CKWDAuthRequirements> requirements =
            Load(std::string("<") + c.type + "><v ReqVal=\"" + c.reqVal + "\"/></" + c.type + ">");
        CKWDAuthElement* element = requirements->FindElement(c.type);
        // Stops the test before a missing element is dereferenced below. Each row has one value
        // node, so the last value is the one under test.
        ASSERT_NE(nullptr, element);
        EXPECT_EQ(std::string(c.stored), element->GetLastValue()->GetValue().Cstr()) << c.reqVal;
    }
}

// With `matchAll` 0 one equal pair is enough; otherwise each found value must equal some
// requirement value, in whatever order: found {x, y} passes against y, x, but {x, z} fails against
// x, y and the refusal lists both as "x;z". Address comparison depends on the mode too: "fe80::a"
// meets "fe80::A" with 0 and is refused with 1. User and host names are compared with regard to
// case. With nothing found, path and hash elements report 308E, while user elements report an
// empty name as unauthorized.
TEST_F(AuthModel, ElementsAcceptOnePermittedValueOrInMatchAllModeEveryValue) {
    struct Case {
        char const* authReq;
        char const* type;
        std::vector<std::string> found;
        int matchAll;
        char const* outcome;  // "accepted" or the end of the refusal
    } const cases[] = {
        {R"(<ipauth><v ReqVal="10.0.0.1"/></ipauth>)", "ipauth", {"10.0.0.1"}, 0, "accepted"},
        {R"(<ipauth><v ReqVal="fe80::A"/></ipauth>)", "ipauth", {"fe80::a"}, 0, "accepted"},
        {R"(<ipauth><v ReqVal="fe80::A"/></ipauth>)",
         "ipauth",
         {"fe80::a"},
         1,
         R"(133E Failed to verify application authentication data: ip "fe80::a" is unauthorized)"},
        {R"(<osuserauth><v ReqVal="Svc"/></osuserauth>)",
         "osuserauth",
         {"svc"},
         0,
         R"(osuser "svc" is unauthorized)"},
        {R"(<hostnameauth><v ReqVal="db1"/></hostnameauth>)",
         "hostnameauth",
         {"DB1"},
         0,
         R"(hostname "DB1" is unauthorized)"},
        {R"(<osuserauth><v ReqVal="y"/><v ReqVal="x"/></osuserauth>)",
         "osuserauth",
         {"x", "y"},
         1,
         "accepted"},
        {R"(<osuserauth><v ReqVal="x"/><v ReqVal="y"/></osuserauth>)",
         "osuserauth",
         {"x", "z"},
         1,
         R"(osuser "x;z" is unauthorized)"},
        // Nothing found is never accepted, in match-all mode neither.
        {R"(<osuserauth><v ReqVal="x"/></osuserauth>)",
         "osuserauth",
         {},
         1,
         R"(osuser "" is unauthorized)"},
        {R"(<osuserauth><v ReqVal="x"/></osuserauth>)",
         "osuserauth",
         {},
         0,
         R"(osuser "" is unauthorized)"},
        {R"(<hashauth><v ReqVal="AB"/></hashauth>)",
         "hashauth",
         {},
         1,
         "308E Invalid process path. Full path is required."},
        {R"(<pathauth><v ReqVal="/x"/></pathauth>)",
         "pathauth",
         {},
         0,
         "308E Invalid process path. Full path is required."},
        // Empty texts are no facts: an empty requirement or found value matches nothing.
        {R"(<osuserauth><v ReqVal=""/></osuserauth>)",
         "osuserauth",
         {""},
         0,
         R"(osuser "" is unauthorized)"},
        {R"(<osuserauth><v ReqVal=""/></osuserauth>)",
         "osuserauth",
         {"x"},
         1,
         R"(osuser "x" is unauthorized)"},
        {R"(<pathauth></pathauth>)",
         "pathauth",
         {},
         0,
         "308E Invalid process path. Full path is required."},
        {R"(<pathauth></pathauth>)", "pathauth", {"/x"}, 0, R"(path "/x" is unauthorized)"},
        {R"(<certificatesnauth><v ReqVal="01"/></certificatesnauth>)",
         "certificatesnauth",
         {"02"},
         0,
         R"(133E Failed to verify application authentication data: certificatesn "02" is)"},
        {R"(<PathAuth><v ReqVal="/x"/></PathAuth>)", "pathauth", {"/x"}, 0, "accepted"},
        {R"(<hashauth><v ReqVal="AB"/></hashauth>)",
         "pathauth",
         {"AB"},
         0,
         "001E Keyward internal error (Error: There was attempt to compare between two auth "
         "elements from different types, Diagnostic Info: 18)"},
    };
    for (Case const& c : cases) {
        auto found = Found(c.type, c.found, c.matchAll);
        std::string const outcome = Compare(c.authReq, *found);
        if (std::string(c.outcome) == "accepted") {
            EXPECT_EQ("accepted", outcome) << c.authReq;
        } else {
            // The rows hold just the telling part of a refusal, so it is searched for anywhere in
            // the text. The start of the text is checked separately below.
            EXPECT_NE(std::string::npos, outcome.find(c.outcome)) << c.authReq << ": " << outcome;
        }
        if (outcome != "accepted") {
            EXPECT_EQ(0u, outcome.find("KWDAP")) << outcome;
        }
    }
}

// The outer loop runs over the requirement values and the inner one over the found values. The one
// equal pair, b with b, is the last of the four, so the log must show all of them.
TEST_F(AuthModel, AnyModeTriesEachRequirementValueAgainstEachFoundValueInOrder) {
    peerkit::AuthLogCapture log;
    auto found = Found("hostnameauth", {"x", "b"});
    EXPECT_EQ("accepted",
              Compare(R"(<hostnameauth><v ReqVal="a"/><v ReqVal="b"/></hostnameauth>)", *found));
    std::vector<std::string> pairs;
    for (auto const& line : log.Lines())
        if (line.text.find("Comparing single auth value") == 0)
            pairs.push_back(line.text);
    // In each log line v1 is the requirement value and v2 the found value.
    EXPECT_EQ((std::vector<std::string>{"Comparing single auth value (v1 =a v2=x)",
                                        "Comparing single auth value (v1 =a v2=b)",
                                        "Comparing single auth value (v1 =b v2=x)",
                                        "Comparing single auth value (v1 =b v2=b)"}),
              pairs);
}

// When wrappers are configured and the first found hash carries the script flag, that hash must
// itself be a trusted wrapper. Found {w0, H1} passes because "w0" equals the configured "W0"
// without regard to case.
TEST_F(AuthModel, AScriptHashMustComeThroughATrustedWrapperWhenWrappersAreConfigured) {
    std::string const authReq = R"(<hashauth><v ReqVal="H1"/><v ReqVal="W0"/></hashauth>)";
    m_settings.wrappers = {"W0"};
    {
        peerkit::AuthLogCapture log;
        auto found = Found("hashauth", {"w0", "H1"}, 0, false, true);
        EXPECT_EQ("accepted", Compare(authReq, *found));
        EXPECT_TRUE(log.Has("293I Authenticating script while TrustedCliWrapper is defined"));
        EXPECT_TRUE(log.Has("295I A valid TrustedCliWrapper was found: w0"));
    }
    {
        // A first hash that is no wrapper: refused, even where a requirement
        // value equals it; one 294W per requirement value.
        peerkit::AuthLogCapture log;
        // Both hashes stand in the requirement and "W0" is a trusted wrapper, yet the refusal
        // stands: the wrapper has to be in first place, and here "H1" is.
        auto found = Found("hashauth", {"H1", "W0"}, 0, false, true);
        std::string const outcome = Compare(authReq, *found);
        EXPECT_NE(std::string::npos, outcome.find(R"(hash "H1;W0" is unauthorized)")) << outcome;
        int warnings = 0;
        for (auto const& line : log.Lines())
            warnings +=
                line.text.find("294W Failed to find required wrapper authentication: H1") == 0;
        // The requirement lists H1 and W0, and the warning is logged once for each.
        EXPECT_EQ(2, warnings);
    }
    // Without the script flag, or without wrappers, the first hash is compared like the others.
    auto plain = Found("hashauth", {"H1"}, 0, false, false);
    EXPECT_EQ("accepted", Compare(authReq, *plain));
    // The settings are asked during the comparison, so clearing the set takes effect at the next
    // Compare, without loading anything again.
    m_settings.wrappers.clear();
    auto script = Found("hashauth", {"H1"}, 0, false, true);
    EXPECT_EQ("accepted", Compare(authReq, *script));
}

// Indentation, XML comments and unrelated elements add nothing to the loaded set. Of two
// requirement elements whose type differs only in case the first one stays, the reverse of
// CKWDAuthDescriptors, where a later element replaces the earlier.
TEST_F(AuthModel, IndentedMetadataWithCommentsLoadsOnlyItsElements) {
    std::string const metadata = R"(<?xml version="1.0"?>
<Metadata>
  <Other/>
  <Wrapper>
    <ZEL>
      <AuthMechanism Type="AppID"/>
      <AuthReq>
        <!-- the client program -->
        <pathauth>
          <v ReqVal="/opt/app/bin/client"/>
          <v ReqVal="/opt/app/scripts" IsFolder="yes"/>
        </pathauth>
        <PathAuth><v ReqVal="/never/used"/></PathAuth>
        <osuserauth>
          <v ReqVal="svc"/>
        </osuserauth>
      </AuthReq>
    </ZEL>
  </Wrapper>
</Metadata>
)";
    CKWDAuthRequirements requirements;
    requirements.LoadFromMetadata(Stringic(metadata.c_str()));
    ASSERT_EQ(2u, requirements.GetElements().size());
    CKWDAuthElement* path = requirements.FindElement("PATHAUTH");
    ASSERT_NE(nullptr, path);
    // Two values, not three: "/never/used" from the second path element was not merged into the
    // first.
    EXPECT_EQ(2u, path->GetValues().size());
    EXPECT_EQ(1u, requirements.FindElement("osuserauth")->GetValues().size());

    CKWDAuthDescriptors descriptors;
    descriptors.AddElement(Found("osuserauth", {"svc"}).release());
    // This path lies below the folder "/opt/app/scripts", so it passes by the second path value
    // after the first one does not match.
    descriptors.AddElement(Found("pathauth", {"/opt/app/scripts/run.sh"}).release());
    EXPECT_EQ("accepted", Raised([&] { requirements.Check(&descriptors); }));
}

// The metadata must be well-formed and hold exactly one "ZEL" below the root, with exactly one
// "AuthReq" anywhere inside it. Duplicates count at any depth, even in different branches, and
// each violation raises the same text, so the message does not tell which rule was broken.
TEST_F(AuthModel, MalformedMetadataAlwaysFailsWithDiagnostic24) {
    char const* const documents[] = {
        "",
        "not xml",
        "<ZEL><AuthReq><pathauth/></AuthReq></ZEL>",  // the root is not its own descendant
        "<M><ZEL><AuthReq/></ZEL><ZEL/></M>",
        "<M><A><ZEL/></A><ZEL><AuthReq/></ZEL></M>",
        "<M><ZEL/></M>",
        "<M><ZEL><AuthReq/><X><AuthReq/></X></ZEL></M>",
        "<M><ZEL><AuthReq></ZEL></M>",
    };
    for (char const* document : documents) {
        // A new object for each document, so that a failed load cannot influence the next one.
        CKWDAuthRequirements requirements;
        EXPECT_EQ(
            "KWDAP001E Keyward internal error (Error: Invalid Application MetaData XML, "
            "Diagnostic Info: 24)",
            Raised([&] { requirements.LoadFromMetadata(Stringic(document)); }))
            << document;
    }
    // A "ZEL" at any depth below the root is found.
    CKWDAuthRequirements deep;
    deep.LoadFromMetadata("<M><A><B><ZEL><C><AuthReq><ipauth/></AuthReq></C></ZEL></B></A></M>");
    EXPECT_NE(nullptr, deep.FindElement("ipauth"));
}

// Check walks the required types in the order of their names, not in the order of the metadata,
// and the first failure ends it. The descriptors are filled step by step, so each call gets one
// stage further.
TEST_F(AuthModel, EveryRequiredTypeNeedsAFoundElementInTypeOrder) {
    // An "AuthReq" without children requires nothing and accepts every caller.
    std::unique_ptr<CKWDAuthRequirements> none = Load("");
    CKWDAuthDescriptors empty;
    EXPECT_EQ("accepted", Raised([&] { none->Check(&empty); }));

    // The path comes first in the text on purpose: "hashauth" sorts before "pathauth" and is still
    // checked first.
    std::unique_ptr<CKWDAuthRequirements> both =
        Load(R"(<pathauth><v ReqVal="/x"/></pathauth><hashauth><v ReqVal="AB"/></hashauth>)");
    CKWDAuthDescriptors descriptors;
    descriptors.AddElement(Found("pathauth", {"/wrong"}).release());
    // "hashauth" comes first and is missing: the path is not compared.
    EXPECT_EQ(
        "KWDAP001E Keyward internal error (Error: Missing required authentication "
        "element, Diagnostic Info: 21)",
        Raised([&] { both->Check(&descriptors); }));
    // With the hash present and matching, the check now reaches the path, and the refusal changes
    // from a missing element to the wrong path.
    descriptors.AddElement(Found("hashauth", {"AB"}).release());
    EXPECT_NE(std::string::npos,
              Raised([&] { both->Check(&descriptors); }).find(R"(path "/wrong" is unauthorized)"));
    // A second element of a type replaces the first; look-ups ignore case.
    descriptors.AddElement(Found("PathAuth", {"/x"}).release());
    EXPECT_EQ(std::string("/x"),
              descriptors.FindElement("PATHAUTH")->GetLastValue()->GetValue().Cstr());
    // The same requirements object has now been checked three times; a refusal leaves it usable,
    // and the outcome follows the descriptors alone.
    EXPECT_EQ("accepted", Raised([&] { both->Check(&descriptors); }));
}

}  // namespace
