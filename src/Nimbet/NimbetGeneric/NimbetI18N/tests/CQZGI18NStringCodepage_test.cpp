// The operative code page chosen by the start settings, seen end to end
// through the string's code-page setter and getter. This ICU keeps UTF-8 as
// its default converter whatever ucnv_setDefaultName is told, so the
// configured code-page name only works because the converters open it
// themselves; these cases would read UTF-8 bytes if they did not.

#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDataProbe.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"

namespace {

class CQZGI18NStringCodepageTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("LANG", "C.UTF-8", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        if (CQZGI18NString::s_bInitialized) {
            CQZGI18NString::Term();
        }
        SetI18NDataProbe(nullptr);
    }
    void TearDown() override {
        if (CQZGI18NString::s_bInitialized) {
            CQZGI18NString::Term();
        }
        CQZGI18NString::s_I18NGlobal = SQZGI18NGlobal();
    }
    static void Start(int id, char const* name) {
        SQZGI18NGlobal settings;
        settings.m_iCodepageId = id;
        settings.m_strCodepageName = name;
        CQZGI18NString::Init(settings);
    }
    static std::string AsciiOfUTF8(char const* utf8) {
        CQZGI18NString s(I18N_ENCODING_UTF8, utf8, 0);
        return s.GetAscii();
    }
    static std::string UTF8OfAscii(char const* bytes) {
        CQZGI18NString s;
        s.SetAscii(bytes, -2);
        return s.GetUTF8();
    }
};

}  // namespace

TEST_F(CQZGI18NStringCodepageTest, ConfiguredNameSelectsTheCodePageBothWays) {
    Start(0, "ISO-8859-1");
    // e with acute accent is the single byte E9 in ISO-8859-1 (C3 A9 in UTF-8).
    EXPECT_EQ(AsciiOfUTF8("caf\xC3\xA9"), "caf\xE9");
    EXPECT_EQ(UTF8OfAscii("caf\xE9"), "caf\xC3\xA9");
    // Every byte is a character there: the top of the range reads back as U+00FF.
    EXPECT_EQ(UTF8OfAscii("\xFF"), "\xC3\xBF");
    // The euro sign and alef have no byte in it and become "?".
    EXPECT_EQ(AsciiOfUTF8("\xE2\x82\xAC\xD7\x90"), "??");

    // The same through a caller buffer and the bounded copy.
    CQZGI18NString s(I18N_ENCODING_UTF8, "\xC3\xA9t\xC3\xA9", 0);
    char out[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
    EXPECT_STREQ(s.GetAscii(out, sizeof out, false), "\xE9t\xE9");
    char copy[3];
    s.CopyAsciiTo(copy, sizeof copy);
    EXPECT_STREQ(copy, "\xE9t");
    EXPECT_TRUE(s.IsAscii());
}

TEST_F(CQZGI18NStringCodepageTest, ACodePageIdWinsOverTheName) {
    // Id 8859 is the list's iso-8859-8, where alef is E0; the name is ignored.
    Start(8859, "ISO-8859-1");
    EXPECT_EQ(AsciiOfUTF8("\xD7\x90\xC3\xA9"), "\xE0?");
    EXPECT_EQ(UTF8OfAscii("\xE0"), "\xD7\x90");
}

TEST_F(CQZGI18NStringCodepageTest, WithoutIdOrNameTheMachineDefaultApplies) {
    // ICU's default here is UTF-8, so the code-page form keeps UTF-8 bytes.
    Start(0, "");
    EXPECT_EQ(CQZGI18NString::GetCodepageName(), nullptr);
    EXPECT_EQ(AsciiOfUTF8("caf\xC3\xA9"), "caf\xC3\xA9");
}

TEST_F(CQZGI18NStringCodepageTest, AnUnknownConfiguredNameStopsTheStart) {
    // The converter cannot be opened: the start fails and does not count.
    std::string text;
    try {
        Start(0, "NO-SUCH-CODEPAGE");
    } catch (CQZGI18NBaseException const& e) {
        text = e.GetMessageCode() + " " + e.GetMessage();
    }
    EXPECT_EQ(text.rfind("QZS8N205E", 0), 0u) << text;
    EXPECT_FALSE(CQZGI18NString::s_bInitialized);
}

TEST_F(CQZGI18NStringCodepageTest, AnUnknownConfiguredNameIsNamedInTheFailure) {
    // The caller of the converter passes no name: the text still names the
    // configured code page that could not be opened.
    std::string text;
    try {
        Start(0, "NO-SUCH-CODEPAGE");
    } catch (CQZGI18NBaseException const& e) {
        text = e.GetMessage();
    }
    EXPECT_NE(text.find("Encoding [Ascii] Codepage [NO-SUCH-CODEPAGE]."), std::string::npos)
        << text;
}
