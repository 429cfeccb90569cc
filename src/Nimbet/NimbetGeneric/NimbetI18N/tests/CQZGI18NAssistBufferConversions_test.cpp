// Conversions of the assist buffers against bytes written out by hand: UTF-8
// of several scripts, the ISO-8859-1 and ISO-8859-8 code pages, substitution
// with "?", strict conversion errors, texts that end inside a sequence, the
// two-pass sizing and conversion into callers' arrays.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NContainer.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NIcuConvertersPool.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/tests/I18NLayerTestLog.h"

namespace {

class CQZGI18NAssistBufferConversionsTest : public I18NLayerFixture {};

// The 8-bit form of `text` that `which` (Ascii or UTF-8) buffer makes.
std::string FromUTF16(std::u16string const& text, bool utf8) {
    CQZGI18NContainer container(0);
    container.GetIcuString()->setTo(text.data(), static_cast<int32_t>(text.size()));
    CQZGI18NAssistInOutBuffer<char, 7u>* b;
    if (utf8) {
        container.CreateUTF8Buffer();
        b = container.GetUTF8Buffer();
    } else {
        container.CreateAsciiBuffer();
        b = container.GetAsciiBuffer();
    }
    b->ConvertTheStringIntoTheBuffer(false);
    EXPECT_EQ(b->GetSize(), b->GetLength() + 1);
    return std::string(static_cast<char const*>(b->GetData()), b->GetLength());
}

std::u16string ToUTF16(enEncodingType encoding, std::string const& bytes, bool strict) {
    CQZGI18NContainer container(0);
    container.CreateUCharBuffer();
    CQZGI18NAssistBufferUChar* b = container.GetUCharBuffer();
    auto const* units =
        b->ConvertToUChar(encoding, bytes.c_str(), static_cast<int>(bytes.size()), strict);
    return std::u16string(reinterpret_cast<char16_t const*>(units), b->GetLength());
}

struct SScript {
    char const* what;
    std::u16string utf16;
    std::string utf8;
};

SScript const kScripts[] = {
    {"latin e acute", u"\u00E9", "\xC3\xA9"},
    {"euro sign", u"\u20AC", "\xE2\x82\xAC"},
    {"hebrew alef", u"\u05D0", "\xD7\x90"},
    {"cjk", u"\u4E2D\u6587", "\xE4\xB8\xAD\xE6\x96\x87"},
    {"emoji, a surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
    {"mixed", u"a\u00E9\u20AC", "a\xC3\xA9\xE2\x82\xAC"},
};

}  // namespace

TEST_F(CQZGI18NAssistBufferConversionsTest, UTF8BothWaysForSeveralScripts) {
    for (SScript const& s : kScripts) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(FromUTF16(s.utf16, true), s.utf8);
        EXPECT_EQ(ToUTF16(I18N_ENCODING_UTF8, s.utf8, true), s.utf16);
    }
}

TEST_F(CQZGI18NAssistBufferConversionsTest, CodePageSubstitutesWhatItLacks) {
    // The default code page is ISO-8859-1 here (code-page id 0).
    struct {
        std::u16string text;
        std::string bytes;
    } const latin1[] = {
        {u"a\u00E9", "a\xE9"}, {u"\u20AC", "?"}, {u"\u05D0", "?"}, {u"x\u4E2Dy", "x?y"}};
    for (auto const& c : latin1)
        EXPECT_EQ(FromUTF16(c.text, false), c.bytes);
    EXPECT_EQ(ToUTF16(I18N_ENCODING_ASCII, "a\xE9", true), u"a\u00E9");

    // Code-page id 8859 selects ISO-8859-8, where alef is E0.
    CQZGI18NString::s_I18NGlobal.m_iCodepageId = 8859;
    EXPECT_EQ(FromUTF16(u"\u05D0", false), "\xE0");
    EXPECT_EQ(ToUTF16(I18N_ENCODING_ASCII, "\xE0", true), u"\u05D0");
}

TEST_F(CQZGI18NAssistBufferConversionsTest, StrictConversionFailsWhereSubstitutionWouldReplace) {
    struct {
        char const* what;
        std::string bytes;
        std::u16string substituted;
    } const cases[] = {
        {"invalid byte",
         "a\xFF"
         "b",
         u"a\uFFFDb"},
        {"ends inside a sequence", "ab\xE2\x82", u"ab\uFFFD"},
        {"lone lead byte at the end", "z\xF0", u"z\uFFFD"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ToUTF16(I18N_ENCODING_UTF8, c.bytes, false), c.substituted);
        std::string text;
        EXPECT_EQ(I18NCodeOf<CQZGI18NIcuException>(
                      [&] { ToUTF16(I18N_ENCODING_UTF8, c.bytes, true); }, &text),
                  "QZS8N202E");
        EXPECT_NE(text.find("ICU conversion from utf-8 to UTF16 failed."), std::string::npos)
            << text;
    }
}

TEST_F(CQZGI18NAssistBufferConversionsTest, SizesInlineGrowthAndExactCapacity) {
    CQZGI18NContainer container(0);
    container.CreateAsciiBuffer();
    CQZGI18NAssistBufferAscii* b = container.GetAsciiBuffer();
    container.GetIcuString()->setTo(u"abc");
    b->ConvertTheStringIntoTheBuffer(false);
    EXPECT_EQ(b->GetData(), b->GetStaticBuffer());
    EXPECT_EQ(b->GetSize(), 4);
    EXPECT_EQ(b->GetLength(), 3);
    EXPECT_EQ(b->GetStaticBuffer()[3], 0);

    container.GetIcuString()->setTo(u"abcdefg");  // 7 bytes leave no room for the NUL
    b->ConvertTheStringIntoTheBuffer(false);
    EXPECT_EQ(b->GetDynamicCapacity(), 8);
    EXPECT_EQ(b->GetSize(), 8);
    EXPECT_STREQ(static_cast<char const*>(b->GetData()), "abcdefg");

    container.CreateUCharBuffer();
    CQZGI18NAssistBufferUChar* u = container.GetUCharBuffer();
    u->ConvertToUChar(I18N_ENCODING_UTF8, "abcdefg", -1, false);  // exactly the capacity
    EXPECT_EQ(u->GetDynamicCapacity(), 0);
    EXPECT_EQ(u->GetLength(), 7);
    EXPECT_EQ(u->GetData(), u->GetStaticBuffer());
    // Valid content is returned as it is, whatever the source.
    EXPECT_EQ(u->ConvertToUChar(I18N_ENCODING_UTF8, "other", -1, false), u->GetStaticBuffer());
    EXPECT_EQ(u->GetLength(), 7);

    u->InvalidateKeepBinding();
    u->ConvertToUChar(I18N_ENCODING_UTF8, "abcdefgh", -1, false);
    EXPECT_EQ(u->GetDynamicCapacity(), 9);
    EXPECT_EQ(u->GetLength(), 8);
}

TEST_F(CQZGI18NAssistBufferConversionsTest, OneTimeOutputArrayTruncatesOrIsWiped) {
    CQZGI18NContainer container(0);
    container.CreateAsciiBuffer();
    CQZGI18NAssistBufferAscii* b = container.GetAsciiBuffer();
    container.GetIcuString()->setTo(u"abcdefgh");

    char five[5];
    std::memset(five, 'x', sizeof five);
    b->SetExternalBuffer(OneTimeOutputExternalBuffer, five, 5, false, -1);
    b->ConvertTheStringIntoTheBuffer(true);
    EXPECT_EQ(b->GetSize(), 5);
    EXPECT_EQ(b->GetLength(), 8);
    b->ReleaseOneTimeExternalBuffer();
    EXPECT_EQ(std::memcmp(five, "abcd", 5), 0);
    EXPECT_FALSE(b->IsValid());  // converted straight into the caller's array

    std::memset(five, 'x', sizeof five);
    b->SetExternalBuffer(OneTimeOutputExternalBuffer, five, 5, false, -1);
    EXPECT_EQ(I18NCodeOf<CQZGI18NAssistBufferOverflowException>(
                  [&] { b->ConvertTheStringIntoTheBuffer(false); }),
              "QZS8N102E");
    b->ReleaseOneTimeExternalBuffer();
    EXPECT_EQ(five[0], 0);
}

TEST_F(CQZGI18NAssistBufferConversionsTest, WrongEncodingsAndDirectionsAreRefused) {
    CQZGI18NContainer container(0);
    container.CreateUCharBuffer();
    CQZGI18NAssistBufferUChar* u = container.GetUCharBuffer();
    EXPECT_EQ(I18NCodeOf<CQZGI18NAssistBufferAssertionException>(
                  [&] { u->ConvertToUChar(I18N_ENCODING_UTF16, "ab", 2, false); }),
              "QZS8N023E");
    std::string text;
    EXPECT_EQ(I18NCodeOf<CQZGI18NAssistBufferAssertionException>(
                  [&] { u->ConvertToUChar(I18N_ENCODING_VAULT_REUSABLE, "ab", 2, false); }, &text),
              "QZS8N003E");
    EXPECT_NE(text.find("Unicode wrong encoding type (4)."), std::string::npos);
    EXPECT_EQ(I18NCodeOf<CQZGI18NAssistBufferAssertionException>(
                  [&] { u->ConvertTheStringIntoTheBuffer(false); }),
              "QZS8N104E");
    int length = 99;
    EXPECT_EQ(I18NCodeOf<CQZGI18NAssistBufferAssertionException>(
                  [&] { u->ConvertFromUTF16(&length, false); }),
              "QZS8N104E");
    EXPECT_EQ(length, 0);
}

TEST_F(CQZGI18NAssistBufferConversionsTest, ConverterNamesAndRefusals) {
    EXPECT_STREQ(EncodingTypeName(I18N_ENCODING_ASCII), "Ascii");
    EXPECT_STREQ(EncodingTypeName(I18N_ENCODING_UTF8), "utf-8");
    EXPECT_STREQ(EncodingTypeName(I18N_ENCODING_UTF16), "utf-16");
    EXPECT_STREQ(EncodingTypeName(I18N_ENCODING_VAULT_REUSABLE), "*NOT KNOWN*");

    CQZGI18NIcuConvertersPool* pool = CQZGI18NIcuConvertersPool::GetInstance();
    std::string text;
    EXPECT_EQ(I18NCodeOf<CQZGI18NIcuException>(
                  [&] { pool->GetConverter(I18N_ENCODING_ASCII, "x-no-such-page", false, false); },
                  &text),
              "QZS8N205E");
    EXPECT_NE(text.find("Encoding [Ascii] Codepage [x-no-such-page]."), std::string::npos) << text;
    try {
        pool->GetConverter(I18N_ENCODING_ASCII, "x-no-such-page", false, false);
        ADD_FAILURE() << "an unknown code page opened";
    } catch (CQZGI18NIcuException const& e) {
        EXPECT_EQ(e.GetFileName(), "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NIcuConvertersPool");
    }

    CQZGI18NIcuConverter* none = nullptr;
    pool->ReleaseConverter(none);
    EXPECT_EQ(none, nullptr);
    CQZGI18NIcuConverter* converter = pool->GetConverter(I18N_ENCODING_UTF8, nullptr, true, true);
    UErrorCode status = U_ZERO_ERROR;
    EXPECT_STREQ(ucnv_getName(converter->m_pConverter, &status), "UTF-8");
    pool->ReleaseConverter(converter);
    EXPECT_EQ(converter, nullptr);
    CQZGI18NIcuConvertersPool::DestroyInstance();
    EXPECT_EQ(CQZGI18NIcuConvertersPool::s_pIcuConvertersPool, nullptr);
}
