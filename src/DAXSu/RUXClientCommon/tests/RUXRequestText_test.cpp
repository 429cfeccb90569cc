// The texts of a privileged-command request as they travel: the file
// system's and the process's texts as their bytes, the Vault's texts read in
// the encoding the caller names; whatever cannot travel so refused naming it,
// never its value.

#include "DAXSu/RUXClientCommon/RUXRequestText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "DAXSu/RUXClientCommon/CRUXClientExceptions.h"

namespace {

std::string const kRefused = "RUXC077E The ";
std::string const kCannot = " cannot be sent to the privileged-command provider: ";
std::string const kAsBytes = "it travels as its bytes, and they are not UTF-8 text";

// What `call` raises from the component's code on (the product prefix is
// the process's), "" when it raises nothing.
std::string Raised(std::function<void()> const& call) {
    try {
        call();
    } catch (CRUXInternalException const& e) {
        std::string const text = e.GetMessage();
        return text.substr(std::min(text.find("RUXC"), text.size()));
    }
    return "";
}

TEST(RUXRequestText, ARequestTravelsAsItStandsOrIsRefusedNamingTheText) {
    struct Case {
        std::function<void(CKWDExecCmdRequest&)> change;
        std::string refused;  // the text after kRefused, "" when it travels
    } const cases[] = {
        {[](CKWDExecCmdRequest&) {}, ""},
        {[](CKWDExecCmdRequest& r) { r.SetCommand(MuscleString("/opt/caf\xE9")); },
         "command's path" + kCannot + kAsBytes},
        {[](CKWDExecCmdRequest& r) {
             r.SetCommandArguments({Stringic("ok"), Stringic("x\xED\xA0\x80y")});
         },
         "command's argument 2" + kCannot + kAsBytes},
        {[](CKWDExecCmdRequest& r) { r.SetCommandArguments({Stringic("x\xEF\xBF\xBFy")}); },
         "command's argument 1" + kCannot + "it holds a character that XML text cannot carry"},
        // The account the command runs as is an OS name: bytes.
        {[](CKWDExecCmdRequest& r) {
             r.SetDaxsuOptionsMap({{MuscleString("u"), destructablestring("caf\xE9")}});
         },
         "option [u]" + kCannot + kAsBytes},
        {[](CKWDExecCmdRequest& r) {
             r.SetDaxsuOptionsMap({{MuscleString("x\xC2\x85"), destructablestring("1")}});
         },
         "name of the option [x??]" + kCannot +
             "it holds a character that no XML name may hold where it stands"},
        {[](CKWDExecCmdRequest& r) {
             r.SetDaxsuInformationMap({{Stringic("DAXSU_CURRENT_DIR"), Stringic("/tmp/caf\xE9")}});
         },
         "information entry [DAXSU_CURRENT_DIR]" + kCannot + kAsBytes},
        {[](CKWDExecCmdRequest& r) {
             r.SetEnvironmentVariablesList({Stringic("A\x1B[2J=caf\xE9")});
         },
         "environment variable [A?[2J]" + kCannot + kAsBytes},
        // A value is never shown: it may be a secret.
        {[](CKWDExecCmdRequest& r) {
             r.SetEnvironmentVariablesList(
                 {Stringic("HOME=/root"), Stringic("TOKEN=S3cret\xEF\xBF\xBE")});
         },
         "environment variable [TOKEN]" + kCannot +
             "it holds a character that XML text cannot carry"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.refused);
        // Every text UTF-8, and control characters the protocol escapes.
        CKWDExecCmdRequest request(CKWDMapList{}, MuscleString("/usr/bin/caf\xC3\xA9"),
                                   {Stringic("tab\tand\nline"), Stringic("\xE2\x82\xAC")},
                                   {{MuscleString("vu"), destructablestring("caf\xC3\xA9")}},
                                   {{Stringic("DAXSU_CURRENT_DIR"), Stringic("/home/jos\xC3\xA9")}},
                                   {Stringic("LANG=de_DE.UTF-8"), Stringic("NAME=\x01x")},
                                   CKWDExecCmdRequest::RUX_REQUEST_EXEC_CMD);
        c.change(request);
        std::string const raised = Raised([&] { RUXRequireRequestTravels(request); });
        EXPECT_EQ(raised, c.refused.empty() ? "" : kRefused + c.refused);
        EXPECT_EQ(raised.find("S3cret"), std::string::npos);
    }
}

// The Vault's texts are read in the encoding given; every other option, a
// path among them, is left as its bytes for the request's check.
TEST(RUXRequestText, TheVaultsTextsAreReadInTheEncodingGiven) {
    struct Case {
        char const* encoding;
        char const* option;
        std::string given;
        std::string sent;     // or
        std::string refused;  // after kRefused
    } const cases[] = {
        {"ISO-8859-1", "vu", "caf\xE9", "caf\xC3\xA9", ""},
        {"ISO-8859-1", "p", "S\xE9t", "S\xC3\xA9t", ""},
        {"ISO-8859-1", "u", "caf\xE9", "caf\xE9", ""},
        {"ISO-8859-1", "lf", "/tmp/caf\xC3\xA9", "/tmp/caf\xC3\xA9", ""},
        {"ANSI_X3.4-1968", "vu", "caf\xC3\xA9", "caf\xC3\xA9", ""},
        {"UTF-8", "p", "S\xE9t", "", "option [p]" + kCannot + "its bytes are not UTF-8 text"},
        {"UTF-8", "vu", "x\xEF\xBF\xBEy", "",
         "option [vu]" + kCannot + "it holds a character that XML text cannot carry"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.encoding) + " " + c.option);
        destructablestring sent;
        std::string const raised = Raised([&] {
            sent = RUXOptionAsItTravels(MuscleString(c.option), MuscleString(c.given.c_str()),
                                        c.encoding);
        });
        EXPECT_EQ(raised, c.refused.empty() ? "" : kRefused + c.refused);
        EXPECT_EQ(std::string(sent.Cstr()), c.sent);
    }
    EXPECT_STREQ(RUXTypedPasswordAsItTravels(destructablestring("S\xE9t"), "ISO-8859-1").Cstr(),
                 "S\xC3\xA9t");
    EXPECT_EQ(
        Raised([] { RUXTypedPasswordAsItTravels(destructablestring("S\xE9t"), "UTF-8"); }),
        kRefused + "Vault password typed at the prompt" + kCannot + "its bytes are not UTF-8 text");
}

}  // namespace
