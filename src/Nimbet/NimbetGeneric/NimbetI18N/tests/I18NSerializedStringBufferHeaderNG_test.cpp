// The serialized-string header record: its 27 bytes against a record written
// out by hand, the two-pass rules, and received headers with hostile lengths.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/I18NSerializedStringBufferHeaderNG.h"

namespace {

// A one-character UTF-16 text: overall 29, header 27, method 1, encoding 3,
// options 0, code page 0, string length 1, text bytes 2; then the text "A".
std::vector<unsigned char> const kOneCharField = {
    0xBA,                    // ucNotNullBytePrefix
    0x00, 0x00, 0x00, 0x1D,  // OverallBufferLength 29
    0x00, 0x1B,              // usBufferHeaderLength 27
    0x00, 0x01,              // usSerializationMethod 1
    0x00, 0x03,              // usSerializationEncoding 3
    0x00, 0x00, 0x00, 0x00,  // uiOptions
    0x00, 0x00, 0x00, 0x00,  // uiCodepageId
    0x00, 0x00, 0x00, 0x01,  // StringLength 1
    0x00, 0x00, 0x00, 0x02,  // SerializedStringBufferLength 2
    0x41, 0x00,              // "A", little-endian UTF-16
};

// SetValue takes an address, so a literal needs this named parameter. Callers spell out T, which
// must equal the field's own type: a field whose type changes stops compiling here instead of
// being converted silently.
template <class T>
void Set(I18NHeaderField<T>& field, T value) {
    field.SetValue(&value);
}

// Gives the code of the deserialization exception, or "" when the read succeeds; an exception of
// another type escapes and fails the test. `available` is separate from the vector's size so that
// a test can announce fewer bytes than it holds.
std::string CodeOfRead(std::vector<unsigned char> const& bytes, std::size_t available) {
    I18NSerializedStringBufferHeaderNG header;
    try {
        header.Deserialize(&VERSION_6_00, reinterpret_cast<char const*>(bytes.data()), available);
    } catch (CQZGI18NDeserializationException const& e) {
        return e.GetMessageCode();
    }
    return "";
}

// Writes the most significant byte first: value 26 with width 2 becomes 00 1A. Nothing checks the
// range, so offset + width must stay within the vector.
void PutBE(std::vector<unsigned char>& bytes, std::size_t offset, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i)
        bytes[offset + i] = static_cast<unsigned char>(value >> (8 * (width - 1 - i)));
}

}  // namespace

TEST(I18NSerializedStringBufferHeaderNGTest, WritesTheTwentySevenBytesInNetworkOrder) {
    I18NSerializedStringBufferHeaderNG header;
    EXPECT_EQ(header.GetOutputId(), -1025);
    EXPECT_STREQ(header.GetRecordName(), "I18NSerializedStringBufferHeaderNG");
    Set<std::uint8_t>(header.ucNotNullBytePrefix, 0xBA);
    Set<std::int32_t>(header.OverallBufferLength, 29);
    Set<std::uint16_t>(header.usBufferHeaderLength, 27);
    Set<std::uint16_t>(header.usSerializationMethod, 1);
    Set<std::uint16_t>(header.usSerializationEncoding, 3);
    Set<std::int32_t>(header.StringLength, 1);
    Set<std::int32_t>(header.SerializedStringBufferLength, 2);
    // A null buffer asks for the length alone. This pass must come before the write below, which
    // is otherwise refused.
    EXPECT_EQ(header.SerializeHeader(&VERSION_6_00, nullptr, false), 27);
    char out[27];
    EXPECT_EQ(header.SerializeHeader(&VERSION_6_00, out, false), 27);
    // uiOptions and uiCodepageId were not set above, so this also shows that a new header holds
    // zeros there.
    EXPECT_EQ(std::memcmp(out, kOneCharField.data(), 27), 0);

    // Values that use every byte of their fields.
    Set<std::uint32_t>(header.uiCodepageId, 0x01020304u);
    Set<std::int32_t>(header.OverallBufferLength, -2);
    // Written without measuring again: the earlier pass for the same version still counts after
    // field values change.
    EXPECT_EQ(header.SerializeHeader(&VERSION_6_00, out, false), 27);
    unsigned char const codepage[] = {0x01, 0x02, 0x03, 0x04};
    unsigned char const minusTwo[] = {0xFF, 0xFF, 0xFF, 0xFE};
    // The code page follows fields of 1, 4, 2, 2, 2 and 4 bytes, hence offset 15; the overall
    // length follows the one prefix byte.
    EXPECT_EQ(std::memcmp(out + 15, codepage, 4), 0);
    EXPECT_EQ(std::memcmp(out + 1, minusTwo, 4), 0);
}

TEST(I18NSerializedStringBufferHeaderNGTest, TwoPassRulesAndOlderPeers) {
    I18NSerializedStringBufferHeaderNG header;
    char out[27];
    auto codeOfWrite = [&](BINVERSIONINFO const* version) -> std::string {
        try {
            header.SerializeHeader(version, out, false);
        } catch (CQZGI18NSerializationException const& e) {
            return e.GetMessageCode();
        }
        return "";
    };
    // No length pass has been made yet. Once the length is measured for 6.00, a write for 7.00
    // fails with a different code, and after ClearFields the write is refused as it was at the
    // start.
    EXPECT_EQ(codeOfWrite(&VERSION_6_00), "QZS8N051E");
    header.SerializeHeader(&VERSION_6_00, nullptr, false);
    EXPECT_EQ(codeOfWrite(&VERSION_7_00), "QZS8N062E");
    header.ClearFields();
    EXPECT_EQ(codeOfWrite(&VERSION_6_00), "QZS8N051E");

    // For a 5.90 peer the record takes no room: both passes return 0, and reading succeeds with no
    // bytes available instead of reporting a short header.
    EXPECT_EQ(header.SerializeHeader(&VERSION_5_90, nullptr, false), 0);
    EXPECT_EQ(header.SerializeHeader(&VERSION_5_90, out, false), 0);
    EXPECT_EQ(header.Deserialize(&VERSION_5_90, out, 0), 0);
}

TEST(I18NSerializedStringBufferHeaderNGTest, ClearFieldsZeroesEveryField) {
    I18NSerializedStringBufferHeaderNG header;
    // An ASSERT, because the zeros checked at the end prove nothing unless the read first filled
    // the fields with other values.
    ASSERT_EQ(header.Deserialize(&VERSION_6_00, reinterpret_cast<char const*>(kOneCharField.data()),
                                 kOneCharField.size()),
              27);
    EXPECT_EQ(header.OverallBufferLength.GetValue(), 29);
    EXPECT_EQ(header.usSerializationEncoding.GetValue(), 3);
    EXPECT_EQ(header.SerializedStringBufferLength.GetValue(), 2);
    header.ClearFields();
    EXPECT_EQ(header.ucNotNullBytePrefix.GetValue(), 0);
    EXPECT_EQ(header.OverallBufferLength.GetValue(), 0);
    EXPECT_EQ(header.usBufferHeaderLength.GetValue(), 0);
    EXPECT_EQ(header.StringLength.GetValue(), 0);
    EXPECT_EQ(header.SerializedStringBufferLength.GetValue(), 0);
}

TEST(I18NSerializedStringBufferHeaderNGTest, HostileLengthsAreRefusedBeforeUse) {
    EXPECT_EQ(CodeOfRead(kOneCharField, kOneCharField.size()), "");
    // Each row overwrites `width` bytes at `offset` in a valid record. Offset 1 is the overall
    // length, 5 the header length, 19 the string length and 23 the text bytes. The first two rows
    // write back the prefix that is already there, so just `available` differs. A zero overall
    // length or a negative length gives QZS8N055E; lengths that contradict each other or the bytes
    // received give QZS8N061E.
    struct {
        char const* what;
        std::size_t offset;
        std::uint32_t value;
        int width;
        std::size_t available;  // 0: the whole field
        char const* code;
    } const cases[] = {
        {"fewer bytes than a header", 0, 0xBA, 1, 26, "QZS8N061E"},
        {"overall beyond the bytes received", 0, 0xBA, 1, 28, "QZS8N061E"},
        {"wrong first byte", 0, 0x7F, 1, 0, "QZS8N061E"},
        {"overall zero", 1, 0, 4, 0, "QZS8N055E"},
        {"overall negative", 1, 0x80000000u, 4, 0, "QZS8N055E"},
        {"negative string length", 19, 0xFFFFFFFFu, 4, 0, "QZS8N055E"},
        {"negative text bytes", 23, 0xFFFFFFFEu, 4, 0, "QZS8N055E"},
        {"header shorter than a header", 5, 26, 2, 0, "QZS8N061E"},
        {"header far beyond the field", 5, 0xFFFF, 2, 0, "QZS8N061E"},
        {"overall far beyond the bytes", 1, 0x7FFFFFFFu, 4, 0, "QZS8N061E"},
        {"text beyond overall", 23, 100, 4, 0, "QZS8N061E"},
        {"more UTF-16 units than text bytes hold", 19, 2, 4, 0, "QZS8N061E"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // A new copy for each row, so that one row's damage does not reach the next.
        std::vector<unsigned char> bytes = kOneCharField;
        PutBE(bytes, c.offset, c.value, c.width);
        EXPECT_EQ(CodeOfRead(bytes, c.available != 0 ? c.available : bytes.size()), c.code);
    }

    // UTF-8: the string length may not exceed the text bytes either.
    std::vector<unsigned char> utf8 = kOneCharField;
    // Encoding 2 counts one byte per unit at the least: with 2 text bytes, length 3 is refused and
    // length 2 accepted. Under encoding 3 the same length 2 was refused above, since it would need
    // 4 bytes.
    PutBE(utf8, 9, 2, 2);
    PutBE(utf8, 19, 3, 4);
    EXPECT_EQ(CodeOfRead(utf8, utf8.size()), "QZS8N061E");
    PutBE(utf8, 19, 2, 4);
    EXPECT_EQ(CodeOfRead(utf8, utf8.size()), "");

    I18NSerializedStringBufferHeaderNG header;
    EXPECT_THROW(header.Deserialize(&VERSION_6_00, nullptr, 100), CQZGI18NDeserializationException);
}
