// The wire form of a Vault protocol text field, against bytes written out by
// hand from the field layout (header integers big-endian, UTF-16 text
// little-endian; code-page id 8859 = 00 00 22 9B).

#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Nimbet/NimbetGeneric/NimbetI18N/tests/CQZGI18NStringTestFixture.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Both passes; the returned bytes are the field.
Bytes Write(CQZGI18NString& s, BINVERSIONINFO const& version, enSerializationMethod method,
            length_t maximum = -1, bool truncate = false) {
    // A null buffer asks for the length pass, which returns the byte count. The second call must
    // pass the same version, method, maximum and truncate flag, because the string checks the data
    // pass against the length pass.
    length_t const length = s.Serialize(&version, nullptr, method, maximum, truncate);
    // The 8 spare bytes keep the vector non-empty when the length is 0, so data() is a real
    // pointer and the second call is not taken for another length pass. The 0xEE fill makes a byte
    // that the data pass skips stand out when the field is compared.
    Bytes field(static_cast<size_t>(length) + 8, 0xEE);
    // EXPECT rather than ASSERT, because a fatal gtest assertion can be used only in a function
    // returning void.
    EXPECT_EQ(
        s.Serialize(&version, reinterpret_cast<char*>(field.data()), method, maximum, truncate),
        length);
    field.resize(static_cast<size_t>(length));
    return field;
}

// The pointer is into the vector's own storage, so the vector must outlive its use and must not be
// resized meanwhile.
char const* AsChars(Bytes const& bytes) {
    return reinterpret_cast<char const*>(bytes.data());
}

// 27 header bytes and 6 text bytes give 33 (0x21). The UTF-16 text carries no terminating zero
// unit, and its string length counts units, 3, while the text length counts bytes, 6.
Bytes const kAbcUtf16 = {0xBA, 0x00, 0x00, 0x00, 0x21, 0x00, 0x1B, 0x00, 0x01, 0x00, 0x03,
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x22, 0x9B, 0x00, 0x00, 0x00,
                         0x03, 0x00, 0x00, 0x00, 0x06, 0x61, 0x00, 0x62, 0x00, 0x63, 0x00};
// The same text as UTF-8 takes 27 + 4 = 31 bytes (0x1F). Here a zero byte ends the text: it counts
// in the text bytes, 4, but not in the string length, 3.
Bytes const kAbcUtf8 = {0xBA, 0x00, 0x00, 0x00, 0x1F, 0x00, 0x1B, 0x00, 0x01, 0x00, 0x02,
                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x22, 0x9B, 0x00, 0x00, 0x00,
                        0x03, 0x00, 0x00, 0x00, 0x04, 0x61, 0x62, 0x63, 0x00};

// A header of 27 bytes with the given fields, followed by `text`.
Bytes Field(int overall, int headerLength, int method, int encoding, unsigned options,
            unsigned codepage, int stringLength, int textBytes, Bytes const& text) {
    // The most significant byte goes first, whatever the byte order of the host: 4000 becomes 00
    // 00 0F A0.
    auto put32 = [](Bytes& b, unsigned v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            b.push_back((v >> shift) & 0xFF);
    };
    auto put16 = [](Bytes& b, unsigned v) {
        b.push_back((v >> 8) & 0xFF);
        b.push_back(v & 0xFF);
    };
    // The parts add up to the fixed header size: 1 + 4 + 2 + 2 + 2 + 4 + 4 + 4 + 4 = 27. None of
    // the arguments is checked against the text, so a test can build a header that contradicts its
    // own contents.
    Bytes b = {0xBA};
    put32(b, static_cast<unsigned>(overall));
    put16(b, static_cast<unsigned>(headerLength));
    put16(b, static_cast<unsigned>(method));
    put16(b, static_cast<unsigned>(encoding));
    put32(b, options);
    put32(b, codepage);
    // The cast lets a row send a negative length: -1 goes out as FF FF FF FF and has to be
    // recognised as negative by the reader.
    put32(b, static_cast<unsigned>(stringLength));
    put32(b, static_cast<unsigned>(textBytes));
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

}  // namespace

class CQZGI18NStringWireTest : public CQZGI18NStringTestBase {};

// Empty text has no header record, even with I18N_HEADER. Its single zero byte counts as one byte
// taken, and reading it replaces the old value instead of leaving it.
TEST_F(CQZGI18NStringWireTest, EmptyTextIsOneZeroByteBothWays) {
    CQZGI18NString empty(0);
    EXPECT_EQ(Write(empty, VERSION_6_00, I18N_HEADER), Bytes({0x00}));
    EXPECT_EQ(Write(empty, VERSION_6_00, FLAT_ASCII), Bytes({0x00}));
    CQZGI18NString target(I18N_ENCODING_ASCII, "old", 0);
    char const zero = 0;
    EXPECT_EQ(target.Deserialize(&VERSION_6_00, &zero, false, 1), 1);
    EXPECT_TRUE(target.IsEmpty());
}

// SetUChar makes the UTF-16 value the current one, so the field holds that form and no conversion
// to UTF-8 takes place.
TEST_F(CQZGI18NStringWireTest, CurrentUTF16ValueIsWrittenAsUTF16) {
    CQZGI18NString s(0);
    s.SetUChar(reinterpret_cast<unsigned short const*>(u"abc"));
    EXPECT_EQ(Write(s, VERSION_6_00, I18N_HEADER), kAbcUtf16);
}

// A text set as UTF-8 and not yet read in another form goes out in the form it was given. The -2
// leaves the specified length as it was.
TEST_F(CQZGI18NStringWireTest, PendingUTF8ValueIsWrittenAsUTF8) {
    CQZGI18NString s(0);
    s.SetUTF8("abc", -2);
    EXPECT_EQ(Write(s, VERSION_6_00, I18N_HEADER), kAbcUtf8);
}

// The two forms differ in size, 31 bytes as UTF-8 and 33 as UTF-16. A data pass that picked its
// form afresh after the read would write 2 bytes more than the caller allocated, so the choice
// made in the length pass has to be remembered.
TEST_F(CQZGI18NStringWireTest, DataPassKeepsTheFormOfTheLengthPassAfterARead) {
    CQZGI18NString s(0);
    s.SetUTF8("abc", -2);
    length_t const length = s.Serialize(&VERSION_6_00, nullptr, I18N_HEADER);
    EXPECT_STREQ(s.GetAscii(), "abc");  // makes the UTF-16 value current
    Bytes field(static_cast<size_t>(length));
    EXPECT_EQ(s.Serialize(&VERSION_6_00, reinterpret_cast<char*>(field.data()), I18N_HEADER),
              length);
    EXPECT_EQ(field, kAbcUtf8);
}

// A data pass is accepted only as the partner of a length pass with the same version and method
// over an unchanged value. The steps below break one condition at a time, and each refusal that
// follows a length pass is set up with a new one.
TEST_F(CQZGI18NStringWireTest, TwoPassMisuseIsRefusedAndLeavesAnEmptyField) {
    CQZGI18NString s(I18N_ENCODING_ASCII, "abc", 0);
    // The header form needs version 6.00, so the length pass itself refuses 5.00.
    EXPECT_I18N_CODE(s.Serialize(&VERSION_5_00, nullptr, I18N_HEADER), "QZS8N053E");
    char buffer[64];
    // A mark that is not zero, so that the check after the call proves the refusal itself wrote
    // the empty field.
    buffer[0] = 'x';
    EXPECT_I18N_CODE(s.Serialize(&VERSION_6_00, buffer, I18N_HEADER), "QZS8N051E");
    EXPECT_EQ(buffer[0], 0);
    s.Serialize(&VERSION_6_00, nullptr, I18N_HEADER);
    EXPECT_I18N_CODE(s.Serialize(&VERSION_5_00, buffer, I18N_HEADER), "QZS8N062E");
    s.Serialize(&VERSION_6_00, nullptr, I18N_HEADER);
    EXPECT_I18N_CODE(s.Serialize(&VERSION_6_00, buffer, FLAT_ASCII), "QZS8N052E");
    s.Serialize(&VERSION_6_00, nullptr, I18N_HEADER);
    // The text grows from 3 to 4 characters between the passes, so the length already handed out
    // no longer fits the value.
    s.SetAscii("abcd", -2);
    buffer[0] = 'x';
    EXPECT_I18N_CODE(s.Serialize(&VERSION_6_00, buffer, I18N_HEADER), "QZS8N054E");
    EXPECT_EQ(buffer[0], 0);
    // 7 is outside the known methods and is refused in the length pass, before a buffer is
    // involved.
    EXPECT_I18N_CODE(s.Serialize(&VERSION_6_00, nullptr, static_cast<enSerializationMethod>(7)),
                     "QZS8N056E");
}

TEST_F(CQZGI18NStringWireTest, ANullVersionIsRefusedInBothPasses) {
    CQZGI18NString s(I18N_ENCODING_ASCII, "abc", 0);
    // The version is required even for methods that write no header, so the loop runs over these
    // four methods with the same maximum of 8.
    for (enSerializationMethod method :
         {I18N_HEADER, NOT_SERIALIZED, FLAT_ASCII, FLAT_ASCII_FIXED}) {
        SCOPED_TRACE(static_cast<int>(method));
        EXPECT_I18N_CODE(s.Serialize(nullptr, nullptr, method, 8), "QZS8N021E");
        // After a good length pass, a data pass without a version leaves an
        // empty field and needs a new length pass.
        s.Serialize(&VERSION_6_00, nullptr, method, 8);
        char buffer[64];
        buffer[0] = 'x';
        EXPECT_I18N_CODE(s.Serialize(nullptr, buffer, method, 8), "QZS8N021E");
        EXPECT_EQ(buffer[0], 0);
        // The version is valid again here, yet the code is the one for a missing length pass: the
        // refused data pass has used up the earlier length.
        EXPECT_I18N_CODE(s.Serialize(&VERSION_6_00, buffer, method, 8), "QZS8N051E");
    }
    // The refusals must leave the value and the two-pass state usable. Text set in the code page
    // goes out as UTF-16, unlike text set as UTF-8.
    EXPECT_EQ(Write(s, VERSION_6_00, I18N_HEADER), kAbcUtf16);
}

TEST_F(CQZGI18NStringWireTest, FlatFormsAreCutToTheirFieldLengths) {
    CQZGI18NString longText(I18N_ENCODING_ASCII, std::string(200, 'x').c_str(), 0);
    // The maximum includes the zero byte: 200 characters cut to 129 bytes leave 128 characters and
    // the terminator.
    Bytes flat = Write(longText, VERSION_5_00, FLAT_ASCII, 129, true);
    ASSERT_EQ(flat.size(), 129u);
    EXPECT_EQ(std::string(AsChars(flat)), std::string(128, 'x'));
    EXPECT_EQ(flat[128], 0);

    CQZGI18NString hebrew = U8("\xD7\x90\xD7\x91");
    // FLAT_ASCII returns the size used, not the maximum: two code-page bytes and a zero byte make
    // 3 of the 10 allowed.
    EXPECT_EQ(Write(hebrew, VERSION_5_00, FLAT_ASCII, 10, false), Bytes({0xE0, 0xE1, 0x00}));

    // A maximum of 0 yields length 0 and does not count as a length pass, which is why the data
    // pass below is refused as if none had been made.
    EXPECT_EQ(longText.Serialize(&VERSION_5_00, nullptr, FLAT_ASCII, 0, true), 0);
    char buffer[4];
    EXPECT_I18N_CODE(longText.Serialize(&VERSION_5_00, buffer, FLAT_ASCII, 0, true), "QZS8N051E");

    CQZGI18NString fifteen(I18N_ENCODING_ASCII, "abcdefghijklmno", 0);
    std::string message;
    // Caught by hand because the message text is checked as well as the code. If nothing is
    // thrown, the message stays empty and the prefix check below fails.
    try {
        fifteen.Serialize(&VERSION_5_00, nullptr, FLAT_ASCII_FIXED, 11, false);
    } catch (CQZGI18NBaseException const& e) {
        message = e.GetMessageCode() + " " + e.GetMessage();
    }
    // rfind with position 0 matches only at the start, so this is a prefix test. The message must
    // name both the limit, 11, and the need, 15 characters plus a zero byte = 16.
    EXPECT_EQ(message.rfind("QZS8N063E", 0), 0u);
    EXPECT_NE(message.find("[11]"), std::string::npos) << message;
    EXPECT_NE(message.find("[16]"), std::string::npos) << message;
    // With truncation allowed, the same text fits the 11 bytes as 10 characters and the zero byte.
    Bytes fixed = Write(fifteen, VERSION_5_00, FLAT_ASCII_FIXED, 11, true);
    ASSERT_EQ(fixed.size(), 11u);
    EXPECT_EQ(std::string(AsChars(fixed)), "abcdefghij");
}

TEST_F(CQZGI18NStringWireTest, HandWrittenFieldsReadBack) {
    CQZGI18NString s(0);
    EXPECT_EQ(s.Deserialize(&VERSION_6_00, AsChars(kAbcUtf16), false, 33), 33);
    EXPECT_STREQ(s.GetUTF8(), "abc");
    // The text bytes D0 05 are one little-endian unit, 0x05D0, so string length 1 goes with text
    // length 2 and the field is 27 + 2 = 29 bytes.
    Bytes const alef = Field(29, 27, 1, 3, 0, 8859, 1, 2, {0xD0, 0x05});
    EXPECT_EQ(s.Deserialize(&VERSION_6_00, AsChars(alef), false, 29), 29);
    EXPECT_STREQ(s.GetUTF8(), "\xD7\x90");
    // The result is the field's own length, 31, and not the 40 given as available. A reader relies
    // on this to step to the next field.
    EXPECT_EQ(s.Deserialize(&VERSION_6_00, AsChars(kAbcUtf8), false, 40), 31);
    EXPECT_STREQ(s.GetUTF8(), "abc");
    char const flat[] = "abc\0zz";
    // The third argument selects the flat form, which ends at its first zero byte: 3 characters
    // and the zero make 4, and "zz" is left for whatever follows.
    EXPECT_EQ(s.Deserialize(&VERSION_5_00, flat, true, 6), 4);
    EXPECT_STREQ(s.GetUTF8(), "abc");
}

TEST_F(CQZGI18NStringWireTest, ReceivedHeadersAreCheckedBeforeAnythingIsTaken) {
    struct Row {
        char const* what;
        Bytes field;
        // Kept apart from the field's size so that a row can offer fewer bytes than it holds, as
        // the truncated header does with 20 of 29.
        length_t available;
        char const* code;
    };
    // Most rows start from a good 29-byte field and spoil one value, so the code belongs to that
    // value. Lengths are checked against each other too: 100 units would need 200 text bytes where
    // 2 are present, and 3 UTF-8 characters in 3 text bytes leave no room for the zero byte.
    std::vector<Row> const rows = {
        {"other code page", Field(29, 27, 1, 3, 0, 0, 1, 2, {'a', 0}), 29, "QZS8N058E"},
        {"encoding 5", Field(29, 27, 1, 5, 0, 8859, 1, 2, {'a', 0}), 29, "QZS8N060E"},
        {"method 3", Field(29, 27, 3, 3, 0, 8859, 1, 2, {'a', 0}), 29, "QZS8N056E"},
        {"negative string length", Field(29, 27, 1, 3, 0, 8859, -1, 2, {'a', 0}), 29, "QZS8N055E"},
        {"overall beyond the received bytes", Field(4000, 27, 1, 3, 0, 8859, 1, 2, {'a', 0}), 29,
         "QZS8N061E"},
        {"more units than text bytes", Field(29, 27, 1, 3, 0, 8859, 100, 2, {'a', 0}), 29,
         "QZS8N061E"},
        {"UTF-8 without its zero byte", Field(30, 27, 1, 2, 0, 8859, 3, 3, {'a', 'b', 'c'}), 30,
         "QZS8N061E"},
        {"truncated header", Field(29, 27, 1, 3, 0, 8859, 1, 2, {'a', 0}), 20, "QZS8N061E"},
    };
    for (Row const& row : rows) {
        // A fresh string per row, so that one row cannot hide damage done by another. The old text
        // must survive, which means the checks come before the value is touched.
        CQZGI18NString s(I18N_ENCODING_ASCII, "kept", 0);
        EXPECT_I18N_CODE(s.Deserialize(&VERSION_6_00, AsChars(row.field), false, row.available),
                         row.code)
            << row.what;
        EXPECT_STREQ(s.GetUTF8(), "kept") << row.what;
    }
    char const unterminated[3] = {'a', 'b', 'c'};
    CQZGI18NString s(0);
    // None of the 3 available bytes is zero, so the flat text has no end and the search must stop
    // at the limit.
    EXPECT_I18N_CODE(s.Deserialize(&VERSION_5_00, unterminated, true, 3), "QZS8N061E");
    EXPECT_I18N_CODE(s.Deserialize(&VERSION_6_00, nullptr, false, 3), "QZS8N059E");
}

TEST_F(CQZGI18NStringWireTest, WrongEncodingNamesItsReason) {
    // The same field as the "encoding 5" row above; here the wording of the message is checked and
    // not its code.
    Bytes const field = Field(29, 27, 1, 5, 0, 8859, 1, 2, {'a', 0});
    CQZGI18NString s(0);
    std::string message;
    try {
        s.Deserialize(&VERSION_6_00, AsChars(field), false, 29);
    } catch (CQZGI18NBaseException const& e) {
        message = e.GetMessage();
    }
    EXPECT_NE(message.find("I18N wrong encoding during deserialization."), std::string::npos)
        << message;
}

TEST_F(CQZGI18NStringWireTest, NotSerializedFieldIsSkipped) {
    // Method 2 marks a field whose text is not to be taken. All 29 bytes are still consumed, so
    // the reader stays in step, while the old value remains.
    Bytes const field = Field(29, 27, 2, 3, 0, 8859, 1, 2, {'a', 0});
    CQZGI18NString s(I18N_ENCODING_ASCII, "kept", 0);
    EXPECT_EQ(s.Deserialize(&VERSION_6_00, AsChars(field), false, 29), 29);
    EXPECT_STREQ(s.GetUTF8(), "kept");
}

TEST_F(CQZGI18NStringWireTest, DeserializeIntoCopiesWholeFieldsThatFit) {
    // The switch is static and shared by all strings, so a test that depends on it sets it first.
    CQZGI18NString::s_bDontUseI18N = false;
    CQZGI18NString s(0);
    std::uint64_t taken = 0;
    std::uint64_t copied = 0;
    char destination[40];
    // With I18N on, the field is copied as it stands, header included, so taken and copied are
    // equal.
    EXPECT_EQ(s.DeserializeInto(&VERSION_6_00, AsChars(kAbcUtf16), 33, destination, &taken, &copied,
                                sizeof(destination), false),
              0);
    EXPECT_EQ(taken, 33u);
    EXPECT_EQ(copied, 33u);
    EXPECT_EQ(memcmp(destination, kAbcUtf16.data(), 33), 0);
    char const zero = 0;
    s.DeserializeInto(&VERSION_6_00, &zero, 1, destination, &taken, &copied, 40, false);
    EXPECT_EQ(taken, 1u);
    EXPECT_EQ(copied, 1u);
    // 8 bytes cannot hold the 33-byte field. It is refused as a whole, and no partial field may
    // reach the destination.
    char small[8] = "intact";
    EXPECT_I18N_CODE(s.DeserializeInto(&VERSION_6_00, AsChars(kAbcUtf16), 33, small, &taken,
                                       &copied, sizeof(small), false),
                     "QZS8N057E");
    EXPECT_STREQ(small, "intact");
}

TEST_F(CQZGI18NStringWireTest, DeserializeIntoWithI18NOffTakesTheTextAndItsCodePageForm) {
    CQZGI18NString::s_bDontUseI18N = true;
    Bytes const alef = Field(29, 27, 1, 3, 0, 8859, 1, 2, {0xD0, 0x05});
    CQZGI18NString s(0);
    std::uint64_t taken = 0;
    std::uint64_t copied = 0;
    char destination[8];
    // With I18N off, the destination receives plain code-page text instead of the field. 29 bytes
    // are taken but 2 copied, E0 and its zero byte, while the string itself also receives the
    // text.
    s.DeserializeInto(&VERSION_6_00, AsChars(alef), 29, destination, &taken, &copied,
                      sizeof(destination), true);
    // Set back before the checks, since the switch is shared with the tests that follow.
    CQZGI18NString::s_bDontUseI18N = false;
    EXPECT_EQ(taken, 29u);
    EXPECT_EQ(copied, 2u);
    EXPECT_STREQ(destination, "\xE0");
    EXPECT_STREQ(s.GetUTF8(), "\xD7\x90");
}

TEST_F(CQZGI18NStringWireTest, AHeaderFieldFromAnOlderPeerNeverTakesZeroBytes) {
    // Before 6.00 there is no header record: nothing can be read from the
    // field, and a result of 0 bytes would leave a reader on the same field.
    CQZGI18NString::s_bDontUseI18N = false;
    CQZGI18NString s(I18N_ENCODING_ASCII, "kept", 0);
    // 99 is a mark no successful call here would produce, so finding it unchanged shows that the
    // refusal came before the count was written.
    std::uint64_t taken = 99;
    std::uint64_t copied = 99;
    char destination[40] = "intact";
    EXPECT_I18N_CODE(s.DeserializeInto(&VERSION_5_00, AsChars(kAbcUtf16), 33, destination, &taken,
                                       &copied, sizeof(destination), false),
                     "QZS8N055E");
    EXPECT_EQ(taken, 99u);
    EXPECT_STREQ(destination, "intact");
    EXPECT_I18N_CODE(s.Deserialize(&VERSION_5_00, AsChars(kAbcUtf16), false, 33), "QZS8N055E");
    EXPECT_STREQ(s.GetUTF8(), "kept");
}

namespace {

// A UTF-8 field (header and text with its zero byte) holding `text`.
Bytes Utf8Field(std::string const& text) {
    Bytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    // The size counts the zero byte. For "abc" it is 4, giving string length 3 and overall length
    // 31, the same bytes as kAbcUtf8. The string length counts bytes, not characters, so U+05D0
    // alone has string length 2.
    int const size = static_cast<int>(bytes.size());
    return Field(27 + size, 27, 1, 2, 0, 8859, size - 1, size, bytes);
}

}  // namespace

// A UTF-8 text from the wire is checked as strictly as a strict SetUTF8 checks
// it. Bound unchecked, "ab\x9e" and "ab\x9f" both read as "ab" + U+FFFD: they
// compared equal and were sent on as "ab\xEF\xBF\xBD", not as received.
TEST_F(CQZGI18NStringWireTest, InvalidUTF8FromTheWireIsRefusedWithTheStrictCheckCode) {
    struct Row {
        char const* what;
        std::string text;
    };
    // Some literals are split because a hex escape takes in all hex digits after it: "\x80a" would
    // be one escape. The overlong NUL holds no real zero byte, so it reaches the check as two
    // bytes.
    std::vector<Row> const rows = {
        {"lone continuation byte", "ab\x9e"},
        {"continuation byte first",
         "\x80"
         "a"},
        {"overlong NUL", std::string("\xC0\x80", 2)},
        {"overlong slash (2 bytes)", "\xC1\xAF"},
        {"overlong slash (3 bytes)", "\xE0\x80\xAF"},
        {"overlong slash (4 bytes)", "\xF0\x80\x80\xAF"},
        {"high surrogate", "\xED\xA0\x80"},
        {"low surrogate", "a\xED\xBF\xBF"},
        {"truncated 2-byte form", "ab\xC3"},
        {"truncated 3-byte form",
         "\xE2\x82"
         "a"},
        {"truncated 4-byte form", "\xF0\x9F\x98"},
        {"U+110000", "\xF4\x90\x80\x80"},
        {"lead byte F5", "\xF5\x80\x80\x80"},
        {"byte FF", "a\xFF"},
    };
    for (Row const& row : rows) {
        CQZGI18NString s(I18N_ENCODING_ASCII, "kept", 0);
        Bytes const field = Utf8Field(row.text);
        std::string message;
        try {
            s.Deserialize(&VERSION_6_00, AsChars(field), false,
                          static_cast<length_t>(field.size()));
        } catch (CQZGI18NBaseException const& e) {
            message = e.GetMessageCode() + " " + e.GetMessage();
        }
        // The prefix check also fails when nothing was thrown, as the message is then empty.
        EXPECT_EQ(message.rfind("QZS8N202E", 0), 0u) << row.what << ": " << message;
        EXPECT_NE(message.find("utf-8"), std::string::npos) << row.what << ": " << message;
        // The check must run before the new text is bound to the string, or the old value would be
        // lost.
        EXPECT_STREQ(s.GetUTF8(), "kept") << row.what;
    }
}

TEST_F(CQZGI18NStringWireTest, ValidUTF8FromTheWireIsSentOnByteForByte) {
    std::string const texts[] = {
        "abc",
        "\xD7\x90\xD7\x91",  // U+05D0 U+05D1
        "\xE2\x82\xAC",      // U+20AC
        "\xEF\xBF\xBD",      // U+FFFD as sent, not as a replacement
        "\xF0\x9F\x98\x80",  // U+1F600
        "\xF4\x8F\xBF\xBF",  // U+10FFFF, the last code point
    };
    for (std::string const& text : texts) {
        Bytes const field = Utf8Field(text);
        CQZGI18NString s(0);
        // The whole field is consumed; for U+20AC that is 27 + 3 + 1 = 31 bytes.
        EXPECT_EQ(s.Deserialize(&VERSION_6_00, AsChars(field), false,
                                static_cast<length_t>(field.size())),
                  static_cast<length_t>(field.size()));
        // Written before any read in another form, so the UTF-8 text is still pending and goes out
        // in the form it arrived in. An earlier GetAscii would make the UTF-16 value current.
        EXPECT_EQ(Write(s, VERSION_6_00, I18N_HEADER), field) << text;
        EXPECT_STREQ(s.GetUTF8(), text.c_str());
    }
}
