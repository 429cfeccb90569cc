// A request parameter's value as it travels to the daemon: as it stands
// where the caller's encoding is UTF-8 (or the C locale's ASCII), converted
// from any other, a file path as its bytes; a value that is not valid in
// its encoding, or that XML text cannot carry, refused with the
// parameter's name, never changed. The expected bytes are written out by
// hand from the encodings' tables.

#include "Qorlin/QorlinCommon/QRLNParameterText.h"

#include <gtest/gtest.h>

#include <string>

#include "Qorlin/QorlinCommon/tests/QorlinTestSupport.h"

namespace {

std::string const kCannot = "QRLTC026E The value of the attribute [";

TEST(QRLNParameterText, AValueTravelsAsItsUtf8FormOrIsRefusedNamingItsParameter) {
    std::string const notUtf8 = "its bytes are not UTF-8 text";
    std::string const noXml = "it holds a character that XML text cannot carry";
    std::string const path = "a file path travels as its bytes, and they are not UTF-8 text";
    struct Case {
        char const* name;
        std::string value;
        char const* encoding;
        std::string sent;  // the UTF-8 that travels, or
        std::string why;   // why the value is refused
    } const cases[] = {
        {"Reason", "caf\xC3\xA9 \xE2\x82\xAC", "UTF-8", "caf\xC3\xA9 \xE2\x82\xAC", ""},
        {"Reason", "caf\xE9", "UTF-8", "", notUtf8},
        {"Reason",
         "a\xF5"
         "b",
         "UTF-8", "", notUtf8},
        {"Reason", "x\xC0\xAFy", "UTF-8", "", notUtf8},
        {"Reason", "x\xED\xA0\x80y", "UTF-8", "", notUtf8},
        {"Query", "Safe=S1;Folder=Root;Object=caf\xE9", "UTF-8", "", notUtf8},
        {"Reason", "x\xEF\xBF\xBEy", "UTF-8", "", noXml},
        {"Reason", "tab\tand line\nend", "UTF-8", "tab\tand line\nend", ""},
        {"Reason", "", "UTF-8", "", ""},
        // The C locale names no encoding beyond ASCII: what a program that
        // never chose a locale gives is taken as UTF-8.
        {"Reason", "caf\xC3\xA9", "ANSI_X3.4-1968", "caf\xC3\xA9", ""},
        {"Reason", "caf\xE9", "ANSI_X3.4-1968", "", notUtf8},
        {"Reason", "caf\xE9", "ISO-8859-1", "caf\xC3\xA9", ""},
        {"Query", "Safe=S1;Object=caf\xE9", "ISO-8859-1", "Safe=S1;Object=caf\xC3\xA9", ""},
        // The same bytes are other characters in another encoding.
        {"Reason", "caf\xC3\xA9", "ISO-8859-1", "caf\xC3\x83\xC2\xA9", ""},
        {"Reason", "\x80\x9F\xFF", "ISO-8859-1", "\xC2\x80\xC2\x9F\xC3\xBF", ""},
        {"Reason", "\x80", "CP1252", "\xE2\x82\xAC", ""},
        {"Reason", "x\x81", "CP1252", "",
         "it is not valid CP1252 text (the encoding of the caller's locale)"},
        {"Reason", "\x82\xA0", "SHIFT_JIS", "\xE3\x81\x82", ""},
        {"Reason", "a\\b", "SHIFT_JIS",
         "a\xC2\xA5"
         "b",
         ""},
        {"Reason", "x\x82", "SHIFT_JIS", "",
         "it is not valid SHIFT_JIS text (the encoding of the caller's locale)"},
        // A file path is the file system's bytes, whatever the locale.
        {"AppDescs.CredFilePath", "/tmp/caf\xC3\xA9.cred", "ISO-8859-1", "/tmp/caf\xC3\xA9.cred",
         ""},
        {"appdescs.credfilepath", "/tmp/caf\xE9.cred", "ISO-8859-1", "", path},
        {"AppDescs.CredFilePath", "/tmp/caf\xE9.cred", "UTF-8", "", path},
        {"Reason", "x", "NO-SUCH-ENCODING", "",
         "the encoding of the caller's locale (NO-SUCH-ENCODING) cannot be read"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.encoding + " [" + c.value + "]");
        if (c.why.empty()) {
            EXPECT_EQ(c.sent, QRLNParameterText(c.name, c.value.c_str(), c.encoding).Cstr());
        } else {
            EXPECT_EQ(
                kCannot + c.name + "] cannot be sent to the provider: " + c.why,
                QorlinRaisedText([&] { QRLNParameterText(c.name, c.value.c_str(), c.encoding); }));
        }
    }
}

}  // namespace
