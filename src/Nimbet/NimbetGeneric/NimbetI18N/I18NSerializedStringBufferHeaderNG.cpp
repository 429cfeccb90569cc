/*
 * Converts the header record in front of a Vault text field to and from its wire form. Both
 * directions run the same field visitor, which fixes the order of the fields, and store each
 * number big-endian at its own width. Writing needs two calls, one with a null buffer to measure
 * and one to write, and the record remembers the version in between. Reading checks the announced
 * lengths against each other and against the received bytes before the caller may use them.
 */
#include "Nimbet/NimbetGeneric/NimbetI18N/I18NSerializedStringBufferHeaderNG.h"

#include <cstdint>
#include <typeinfo>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NTypes.h"

namespace {

constexpr char kSourceFile[] = "Nimbet/NimbetGeneric/NimbetI18N/I18NSerializedStringBufferHeaderNG";

// Big-endian writing and reading of one field at its own width.
template <class T>
char* Put(char* out, I18NHeaderField<T> const& field) {
    // Goes through the unsigned type of the same width, so negative values keep their bit pattern:
    // a 32-bit -1 is written as FF FF FF FF.
    auto const value =
        static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<T>>(field.GetValue()));
    // The highest byte goes first: a 32-bit 258 becomes 00 00 01 02.
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out[i] = static_cast<char>((value >> (8 * (sizeof(T) - 1 - i))) & 0xFF);
    return out + sizeof(T);
}

// Reverses Put and returns the position behind the field, so calls can be chained. It does no
// bounds check; the caller must have made sure that the whole header is there.
template <class T>
char const* Get(char const* in, I18NHeaderField<T>& field) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value = (value << 8) | static_cast<unsigned char>(in[i]);
    T const typed = static_cast<T>(static_cast<std::make_unsigned_t<T>>(value));
    field.SetValue(&typed);
    return in + sizeof(T);
}

}  // namespace

I18NSerializedStringBufferHeaderNG::I18NSerializedStringBufferHeaderNG() = default;

I18NSerializedStringBufferHeaderNG::~I18NSerializedStringBufferHeaderNG() = default;

int I18NSerializedStringBufferHeaderNG::LengthFor(BINVERSIONINFO const* peer) {
    // Every field is present from 6.00 on; an older peer gets none of them.
    if (peer != nullptr && BinVersionIsLess(peer, &VERSION_6_00))
        return 0;
    // This constant must equal the summed widths of the visited fields, because Deserialize checks
    // the received size against it once and then reads them all.
    return kHeaderLength600;
}

// Also forgets the length pass, so a data pass needs a new one.
void I18NSerializedStringBufferHeaderNG::ClearFields() {
    VisitFields([](auto& field) { field.Clear(); });
    m_bLengthPassDone = false;
    m_iLength = 0;
}

int I18NSerializedStringBufferHeaderNG::SerializeHeader(BINVERSIONINFO const* peer, char* buffer,
                                                        bool) {
    // A missing peer version is treated as 6.00.
    BINVERSIONINFO const version = peer != nullptr ? *peer : VERSION_6_00;
    if (buffer == nullptr) {
        m_iLength = LengthFor(&version);
        m_LengthPassVersion = version;
        m_bLengthPassDone = true;
        return m_iLength;
    }
    std::string const thrower = typeid(this).name();
    if (!m_bLengthPassDone)
        RaiseI18NException<CQZGI18NSerializationException>(thrower, kSourceFile, __LINE__,
                                                           "QZS8N051E");
    if (BinVersionCompare(&version, &m_LengthPassVersion) != 0 || LengthFor(&version) != m_iLength)
        RaiseI18NException<CQZGI18NSerializationException>(thrower, kSourceFile, __LINE__,
                                                           "QZS8N062E");
    // An older peer gets no header, so the buffer stays untouched.
    if (m_iLength == 0)
        return 0;
    char* out = buffer;
    VisitFields([&out](auto const& field) { out = Put(out, field); });
    return static_cast<int>(out - buffer);
}

int I18NSerializedStringBufferHeaderNG::Deserialize(BINVERSIONINFO const* peer, char const* buffer,
                                                    std::size_t available) {
    // For an older peer nothing is read and the fields keep their values; the caller has to notice
    // that from the result or the fields.
    int const length = LengthFor(peer);
    if (length == 0)
        return 0;
    std::string const thrower = typeid(this).name();
    // The line is passed in by each check, so the exception points to the check that failed and
    // not to this lambda.
    auto refuse = [&](int line) {
        RaiseI18NException<CQZGI18NDeserializationException>(thrower, kSourceFile, line,
                                                             "QZS8N061E");
    };
    if (buffer == nullptr || available < static_cast<std::size_t>(length))
        refuse(__LINE__);
    char const* in = buffer;
    VisitFields([&in](auto& field) { in = Get(in, field); });

    // Every length below is the peer's word: checked against the others and
    // against what arrived before anyone reads the text with it.
    std::int64_t const overall = OverallBufferLength.GetValue();
    // 64-bit copies keep the sums and products below from overflowing: 2 * units with 2^30 units
    // would not fit into 32 bits.
    std::int64_t const header = usBufferHeaderLength.GetValue();
    std::int64_t const units = StringLength.GetValue();
    std::int64_t const textBytes = SerializedStringBufferLength.GetValue();
    if (ucNotNullBytePrefix.GetValue() != kNotNullBytePrefix)
        refuse(__LINE__);
    if (overall <= 0 || units < 0 || textBytes < 0)
        RaiseI18NException<CQZGI18NDeserializationException>(thrower, kSourceFile, __LINE__,
                                                             "QZS8N055E");
    // An overall length of 80 with a 40-byte header and 50 bytes of text is refused, as 90 exceeds
    // 80. Having more bytes available than the overall length is fine, since other data may
    // follow.
    if (header < length || header + textBytes > overall ||
        overall > static_cast<std::int64_t>(available))
        refuse(__LINE__);
    std::uint16_t const encoding = usSerializationEncoding.GetValue();
    // Only an upper bound, so 12 units in 20 bytes fail. CQZGI18NString::Deserialize demands the
    // exact size and refuses other encodings.
    if (encoding == I18N_ENCODING_UTF16 && 2 * units > textBytes)
        refuse(__LINE__);
    if (encoding == I18N_ENCODING_UTF8 && units > textBytes)
        refuse(__LINE__);
    // Counts the fields read, which can be less than the header length the peer announced; the
    // text is found through the latter.
    return static_cast<int>(in - buffer);
}
