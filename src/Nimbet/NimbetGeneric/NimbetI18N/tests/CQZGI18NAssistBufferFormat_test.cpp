// Formatting into the UTF-16 assist buffer: one pass when the result fits,
// one regrowth when it does not, the maximum, pattern errors and 64-bit values.

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include <unicode/fmtable.h>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NContainer.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/tests/I18NLayerTestLog.h"

namespace {

// Runs format calls against one UTF-16 buffer and checks the text, the store it landed in and what
// a refusal leaves behind. SetUp runs the base set-up, starts the layer and then creates the
// buffer, so a test begins with fresh storage owned by m_container. Format packs its variadic
// arguments into a va_list for FormatMessage and returns the number of units. Result needs that
// number, because it reads by length and does not look for a terminator. Tests that pass
// icu::Formattable arrays or use a second container call FormatMessage directly.
class CQZGI18NAssistBufferFormatTest : public I18NLayerFixture {
protected:
    void SetUp() override {
        I18NLayerFixture::SetUp();
        StartLayer();
        m_container.CreateUCharBuffer();
        m_pBuffer = m_container.GetUCharBuffer();
    }

    int Format(int maximum, std::u16string const& pattern, ...) {
        va_list args;
        va_start(args, pattern);
        int n = 0;
        try {
            n = m_pBuffer->FormatMessage(maximum,
                                         reinterpret_cast<unsigned short const*>(pattern.data()),
                                         static_cast<int>(pattern.size()), args);
        } catch (...) {
            // The refusal tests leave through this path, so the argument list has to be ended here
            // before the exception goes on to them.
            va_end(args);
            throw;
        }
        va_end(args);
        return n;
    }

    std::u16string Result(int n) const {
        return std::u16string(static_cast<char16_t const*>(m_pBuffer->GetData()), n);
    }

    // The buffer pointer below is borrowed from this container and is not freed by the fixture.
    CQZGI18NContainer m_container{0};
    CQZGI18NAssistBufferUChar* m_pBuffer = nullptr;
};

}  // namespace

TEST_F(CQZGI18NAssistBufferFormatTest, AShortResultTakesOnePassInTheInlineStore) {
    int const n = Format(-1, u"Hi {0}", u"Bob");
    EXPECT_EQ(n, 6);
    EXPECT_EQ(Result(n), u"Hi Bob");
    EXPECT_EQ(m_pBuffer->GetData(), m_pBuffer->GetStaticBuffer());
    // Six units in a store for seven leave index 6 free for the terminator.
    EXPECT_EQ(m_pBuffer->GetStaticBuffer()[6], 0);
    EXPECT_EQ(m_pBuffer->GetDynamicCapacity(), 0);
}

TEST_F(CQZGI18NAssistBufferFormatTest, AResultOfExactlyTheCapacityStandsWithoutTerminator) {
    // "Hello " gives six units and "!" the seventh, which fills the inline store and leaves no
    // room for a zero.
    int const n = Format(-1, u"Hello {0}", u"!");
    EXPECT_EQ(n, 7);
    EXPECT_EQ(Result(n), u"Hello !");
    EXPECT_EQ(m_pBuffer->GetDynamicCapacity(), 0);
}

TEST_F(CQZGI18NAssistBufferFormatTest, ALongResultGrowsOnceAndFormatsTheSameValuesAgain) {
    std::u16string const thirty = u"abcdefghijklmnopqrstuvwxyz0123";
    int const n = Format(-1, u"{0}", thirty.c_str());
    EXPECT_EQ(n, 30);
    // The request is 30 units plus one for the terminator; the added tenth is cut to a whole
    // number, so 31 + 3 = 34.
    EXPECT_EQ(m_pBuffer->GetDynamicCapacity(), 34);  // 31 x 1.1
    EXPECT_EQ(Result(n), thirty);
}

TEST_F(CQZGI18NAssistBufferFormatTest, RefusalsNameTheirValues) {
    // In the first row ten digits and the two units of "ab" make 12, above the maximum of 10. The
    // second row has no maximum (-1) and fails on the pattern itself.
    struct {
        char const* what;
        int maximum;
        std::u16string pattern;
        char const* code;
        char const* text;
    } const cases[] = {
        {"over the maximum", 10, u"0123456789{0}", "QZS8N030E",
         "SmartSprintf result length [12] is greater than allocated [10]"},
        {"unbalanced brace", -1, u"abc {0", "QZS8N029E", "Pattern=\"abc {0\"."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            Format(c.maximum, c.pattern, u"ab");
            ADD_FAILURE() << "nothing thrown";
        } catch (CQZGI18NIcuException const& e) {
            EXPECT_EQ(e.GetMessageCode(), c.code);
            EXPECT_NE(e.GetMessage().find(c.text), std::string::npos) << e.GetMessage();
        }
        EXPECT_EQ(m_pBuffer->GetDynamicCapacity(), 0);  // nothing grown
        EXPECT_FALSE(m_pBuffer->IsValid());
    }
}

TEST_F(CQZGI18NAssistBufferFormatTest, ASecretPatternIsNotQuotedInTheLoggedMessage) {
    // Mode 1 makes the container destructible, so the same kind of open brace as above must now be
    // reported with an empty pattern.
    CQZGI18NContainer secret(1);
    secret.CreateUCharBuffer();
    std::u16string const pattern = u"s3cr3t {0";
    try {
        secret.GetUCharBuffer()->FormatMessage(
            -1, reinterpret_cast<unsigned short const*>(pattern.data()),
            static_cast<int>(pattern.size()), nullptr, 0);
        ADD_FAILURE() << "nothing thrown";
    } catch (CQZGI18NIcuException const& e) {
        EXPECT_EQ(e.GetMessageCode(), "QZS8N029E");
        EXPECT_NE(e.GetMessage().find("Pattern=\"\"."), std::string::npos) << e.GetMessage();
    }
    // The exception text is one place the pattern could show up; the log records are another and
    // are searched separately.
    for (I18NLoggedRecord const& record : I18NLayerTestLog::Records())
        EXPECT_EQ(record.text.find("s3cr3t"), std::string::npos) << record.text;
}

TEST_F(CQZGI18NAssistBufferFormatTest, SixtyFourBitValuesKeepTheirFullValue) {
    // 5000000000 is above 4294967295, so a value cut to 32 bits would come out as 705,032,704.
    icu::Formattable const values[] = {icu::Formattable(static_cast<int64_t>(5000000000LL)),
                                       icu::Formattable(icu::UnicodeString(u"x"))};
    std::u16string const pattern = u"{0,number,integer} {1}";
    int const n =
        m_pBuffer->FormatMessage(-1, reinterpret_cast<unsigned short const*>(pattern.data()),
                                 static_cast<int>(pattern.size()), values, 2);
    EXPECT_EQ(Result(n), u"5,000,000,000 x");
}
