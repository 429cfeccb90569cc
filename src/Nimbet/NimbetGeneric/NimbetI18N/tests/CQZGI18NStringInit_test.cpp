// The layer's start and stop and the class-wide services around them.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unicode/putil.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/CQZGenGplLogger.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDataProbe.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/tests/I18NLayerTestLog.h"

namespace {

// Starts and stops the layer under various settings and observes it through its static members,
// the codes of its log records and the codes of the exceptions thrown. The state belongs to the
// class and not to an object, so a test that needs a second real start must call Term first. Log
// records add up over the starts within a test unless they are cleared. A replaceable probe tells
// the start whether ICU has its data, which lets present data, absent data and a failing check be
// played out on one machine.
class CQZGI18NStringInitTest : public I18NLayerFixture {};

bool AllCollators() {
    return CQZGI18NContainer::s_pCollatorDefault != nullptr &&
           CQZGI18NContainer::s_pCollatorDefaultIgnoreCase != nullptr &&
           CQZGI18NContainer::s_pCollatorOperative != nullptr &&
           CQZGI18NContainer::s_pCollatorOperativeIgnoreCase != nullptr;
}

// Not the opposite of AllCollators: a partly built set makes both functions false, so anything
// left over after a stop or a failed start is noticed. The two locales are included here.
bool NoCollatorsOrLocales() {
    return CQZGI18NContainer::s_pCollatorDefault == nullptr &&
           CQZGI18NContainer::s_pCollatorDefaultIgnoreCase == nullptr &&
           CQZGI18NContainer::s_pCollatorOperative == nullptr &&
           CQZGI18NContainer::s_pCollatorOperativeIgnoreCase == nullptr &&
           CQZGI18NContainer::s_pDefaultLocale == nullptr &&
           CQZGI18NContainer::s_pOperativeLocale == nullptr;
}

}  // namespace

TEST_F(CQZGI18NStringInitTest, LifeCycleStartsOnceStopsAndStartsAgain) {
    // Stopping a layer that is not running is refused, and so is a service that needs the start.
    EXPECT_EQ(I18NCodeOf<CQZGI18NWrongUsageException>([] { CQZGI18NString::Term(); }), "QZS8N015E");
    EXPECT_EQ(I18NCodeOf<CQZGI18NWrongUsageException>([] { CQZGI18NString::GetBOM(); }),
              "QZS8N001E");

    StartLayer(0);
    EXPECT_TRUE(CQZGI18NString::s_bInitialized);
    EXPECT_TRUE(AllCollators());
    EXPECT_STREQ(CQZGI18NString::GetOperativeLocaleName(), "en_US");
    // At primary strength ICU compares base letters alone, so "a" and "A" are equal, and accents
    // make no difference either.
    EXPECT_EQ(CQZGI18NContainer::s_pCollatorOperativeIgnoreCase->getStrength(),
              icu::Collator::PRIMARY);
    auto const started = I18NLayerTestLog::WithCode("QZS8N010I");
    ASSERT_EQ(started.size(), 1u);
    // Id 0 with a configured code-page name is still the user's choice.
    EXPECT_NE(started[0].find("[the user choice] = [ISO_8859-1:1987]"), std::string::npos)
        << started[0];
    // A start that runs to its end leaves one such record. The count stays at one after the
    // ignored second start and is zero after a failed one.
    EXPECT_EQ(I18NLayerTestLog::WithCode("QZS8N013I").size(), 1u);
    EXPECT_EQ(I18NLayerTestLog::WithCode("Using generic Locale: Name[en_US] Language[en]").size(),
              1u);

    // A second start with other settings changes nothing.
    SQZGI18NGlobal other;
    other.m_iCodepageId = 8859;
    CQZGI18NString::Init(other);
    EXPECT_EQ(CQZGI18NString::s_I18NGlobal.m_iCodepageId, 0);
    EXPECT_EQ(I18NLayerTestLog::WithCode("QZS8N013I").size(), 1u);

    // Stopping releases the collators, locales and byte order mark and sets their pointers back to
    // null, so a second stop is refused just like one before the first start.
    CQZGI18NString::Term();
    EXPECT_FALSE(CQZGI18NString::s_bInitialized);
    EXPECT_TRUE(NoCollatorsOrLocales());
    EXPECT_EQ(CQZGI18NString::s_pBOM, nullptr);
    EXPECT_EQ(CQZGI18NString::GetOperativeLocaleName(), nullptr);
    EXPECT_EQ(I18NCodeOf<CQZGI18NWrongUsageException>([] { CQZGI18NString::Term(); }), "QZS8N015E");

    StartLayer(8859);
    EXPECT_TRUE(AllCollators());
    // The log still holds the first start's record, so the new one is at index 1.
    EXPECT_EQ(I18NLayerTestLog::WithCode("QZS8N010I").size(), 2u);
    EXPECT_NE(
        I18NLayerTestLog::WithCode("QZS8N010I")[1].find("[the user choice] = [ISO_8859-8:1988]"),
        std::string::npos)
        << I18NLayerTestLog::WithCode("QZS8N010I")[1];
}

TEST_F(CQZGI18NStringInitTest, WithoutIdOrNameTheMachineDefaultIsReported) {
    // Default settings have id 0 and no name. The check ends at the opening bracket because the
    // name that follows depends on the machine.
    CQZGI18NString::Init(SQZGI18NGlobal());
    auto const started = I18NLayerTestLog::WithCode("QZS8N010I");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_NE(started[0].find("The operative codepage is: [the machine default] = ["),
              std::string::npos)
        << started[0];
}

TEST_F(CQZGI18NStringInitTest, WithoutDataTheStartGoesOnWithoutLocalesOrCollators) {
    // With no ICU data the start still counts as done, but it makes no locales or collators and
    // reports the lack as abnormal.
    SetI18NDataProbe([] { return false; });
    StartLayer(0);
    EXPECT_TRUE(CQZGI18NString::s_bInitialized);
    EXPECT_TRUE(NoCollatorsOrLocales());
    EXPECT_EQ(CQZGI18NString::GetOperativeLocaleName(), nullptr);
    // No data file in the current directory or on PATH either.
    ASSERT_EQ(I18NLayerTestLog::WithCode("QZS8N025E").size(), 1u);
    EXPECT_EQ(I18NLayerTestLog::Records()[0].requestedMask, CQZGenGplLogger::LC_I18N_ABNORMAL);
    EXPECT_EQ(I18NLayerTestLog::WithCode("QZS8N013I").size(), 1u);
}

// This ICU carries its data in its library: a start that finds no data file
// (none in the current directory or on PATH, as on every installed host) but
// has that data reports nothing abnormal.
TEST_F(CQZGI18NStringInitTest, WithBuiltInDataAMissingDataFileIsNoFault) {
    SetI18NDataProbe([] { return true; });
    StartLayer(0);
    EXPECT_TRUE(AllCollators());
    EXPECT_TRUE(I18NLayerTestLog::WithCode("QZS8N025E").empty());
    for (auto const& record : I18NLayerTestLog::Records())
        EXPECT_NE(record.requestedMask, CQZGenGplLogger::LC_I18N_ABNORMAL);
}

TEST_F(CQZGI18NStringInitTest, AFailedStartDoesNotCountAsStarted) {
    // The return type is spelled out because the body has no return statement; it would otherwise
    // be deduced as void and not fit a probe that answers bool.
    SetI18NDataProbe([]() -> bool {
        RaiseI18NException<CQZGI18NIcuException>("probe", "probe", 1, "QZS8N028E");
    });
    EXPECT_EQ(I18NCodeOf<CQZGI18NIcuException>([] { StartLayer(0); }), "QZS8N028E");
    // The exception passes through to the caller, and the failed start leaves nothing behind: the
    // flag is down, the pointers are null and Term answers as if no start had been tried.
    EXPECT_FALSE(CQZGI18NString::s_bInitialized);
    EXPECT_TRUE(NoCollatorsOrLocales());
    EXPECT_EQ(I18NCodeOf<CQZGI18NWrongUsageException>([] { CQZGI18NString::Term(); }), "QZS8N015E");
    EXPECT_TRUE(I18NLayerTestLog::WithCode("QZS8N013I").empty());

    // The throwing probe has to go first, or the next start would fail in the same way.
    SetI18NDataProbe(nullptr);
    StartLayer(0);  // a later start runs in full
    EXPECT_TRUE(CQZGI18NString::s_bInitialized);
    EXPECT_TRUE(AllCollators());
}

TEST_F(CQZGI18NStringInitTest, TheConfiguredDataDirectoryIsTriedUpTo259Characters) {
    // The two lengths sit on either side of the limit. At 259 the directory is tried, at 260 it is
    // passed over and not shortened, since a shortened path would be tried and logged too.
    for (std::size_t length : {259u, 260u}) {
        SCOPED_TRACE(length);
        // Without this the first round's record would still be found in the second.
        I18NLayerTestLog::Records().clear();
        SQZGI18NGlobal settings;
        settings.m_strI18NDataDirectory = "/nonexistent";
        // Pads the 12 characters with 'd' up to the wanted length. No such folder exists, so
        // trying it fails and leaves a record to look for.
        settings.m_strI18NDataDirectory.resize(length, 'd');
        CQZGI18NString::Init(settings);
        // A try of the configured directory is recognised by Code[-1] in a QZS8N024E record.
        bool triedConfigured = false;
        for (std::string const& line : I18NLayerTestLog::WithCode("QZS8N024E"))
            triedConfigured |= line.find("Code[-1]") != std::string::npos;
        EXPECT_EQ(triedConfigured, length == 259u);
        // Needed in every round, because a start while the layer is running changes nothing.
        CQZGI18NString::Term();
    }

    char folder[] = "/tmp/i18n_data_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string const file = std::string(folder) + "/icudt42l.dat";
    // One byte is enough: the file is located by its name, and the collators are still made
    // although it holds no usable data.
    std::ofstream(file).put('x');
    I18NLayerTestLog::Records().clear();
    SQZGI18NGlobal settings;
    settings.m_strI18NDataDirectory = folder;
    CQZGI18NString::Init(settings);
    auto const located = I18NLayerTestLog::WithCode("QZS8N026I");
    ASSERT_EQ(located.size(), 1u);
    // The parentheses make this match the full path and not just a part of a longer one.
    EXPECT_NE(located[0].find("(" + file + ")"), std::string::npos) << located[0];
    // ICU is told the folder that holds the file, not the file itself.
    EXPECT_STREQ(u_getDataDirectory(), folder);
    EXPECT_TRUE(AllCollators());
    std::filesystem::remove_all(folder);
}

TEST_F(CQZGI18NStringInitTest, CodePageNamesAndTheVaultEncoding) {
    EXPECT_STREQ(CQZGI18NString::CodepageIdToName(8859), "iso-8859-8");
    EXPECT_EQ(CQZGI18NString::CodepageIdToName(0), nullptr);
    EXPECT_EQ(CQZGI18NString::CodepageIdToName(1252), nullptr);
    EXPECT_EQ(CQZGI18NString::GetCodepageName(), nullptr);  // needs no start

    // A valid value is set first, so that the loop can show that a refused call leaves it in
    // place.
    CQZGI18NString::SetVaultEncodingType(I18N_ENCODING_UTF8);
    for (enEncodingType refused : {I18N_ENCODING_VAULT_REUSABLE, I18N_ENCODING_VAULT}) {
        EXPECT_EQ(I18NCodeOf<CQZGI18NAssertionException>(
                      [&] { CQZGI18NString::SetVaultEncodingType(refused); }),
                  "QZS8N003E");
        EXPECT_EQ(CQZGI18NString::s_VaultEncodingType, I18N_ENCODING_UTF8);
    }
    EXPECT_FALSE(CQZGI18NString::GetDontUseI18N());
    CQZGI18NString::SetDontUseI18N();
    EXPECT_TRUE(CQZGI18NString::GetDontUseI18N());
}

TEST_F(CQZGI18NStringInitTest, ByteOrderMarkAndLastUTF8Character) {
    StartLayer(0);
    char const* bom = CQZGI18NString::GetBOM();
    EXPECT_STREQ(bom, "\xEF\xBB\xBF");
    EXPECT_EQ(CQZGI18NString::s_iBomSize, 3);
    // Compares addresses, not text: a repeated call hands out the same pointer.
    EXPECT_EQ(CQZGI18NString::GetBOM(), bom);

    // Both services run the start checks of every string operation.
    CQZGI18NString::s_I18NGlobal.m_iImplementationType = 0;
    EXPECT_EQ(I18NCodeOf<CQZGI18NAssertionException>([] { CQZGI18NString::GetBOM(); }),
              "QZS8N005E");
    // A type other than 0 or 1 is refused with a code of its own, and the check comes before the
    // buffer is touched, so "ab" stays whole.
    CQZGI18NString::s_I18NGlobal.m_iImplementationType = 7;
    char probe[] = "ab";
    EXPECT_EQ(I18NCodeOf<CQZGI18NAssertionException>(
                  [&] { CQZGI18NString::RemoveLastUTF8Char(probe, 2); }),
              "QZS8N002E");
    EXPECT_STREQ(probe, "ab");
    // Has to be back at 1 before the cases below, which would otherwise be refused by the same
    // check.
    CQZGI18NString::s_I18NGlobal.m_iImplementationType = 1;

    struct {
        char const* what;
        std::string text;
        bool removed;
        std::string left;
    } const cases[] = {
        {"ascii", "ab", true, "a"},
        {"two-byte character", "x\xC3\xA9", true, "x"},
        {"three-byte character", "y\xE2\x82\xAC", true, "y"},
        {"four-byte character", "z\xF0\x9F\x98\x80", true, "z"},
        {"lone lead byte", "a\xE2", false, "a\xE2"},
        {"cut four-byte sequence", "\xF0\x9F\x98", false, "\xF0\x9F\x98"},
        {"empty", "", false, ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // The buffer is all zeros and the longest text has five bytes, so the copied text is
        // always terminated.
        char buffer[16] = {};
        std::memcpy(buffer, c.text.data(), c.text.size());
        // The length is given in bytes, not characters: "y" and the euro sign make 4, and one call
        // takes off three of them. F0 announces four bytes, so with three present the sequence is
        // incomplete and nothing is removed.
        EXPECT_EQ(CQZGI18NString::RemoveLastUTF8Char(buffer, static_cast<int>(c.text.size())),
                  c.removed);
        // This reads up to the first zero byte, so a removal must have put a terminator where the
        // last character began.
        EXPECT_EQ(std::string(buffer), c.left);
    }
}
