/*
 * Decides whether a buffer is text, and in which encoding, from the values of its bytes. A table
 * built at compile time gives byte values a class, and Bytes wraps the buffer so that a closing
 * DOS end-of-file byte is classed as text. ClassifyText runs whole-buffer tests from the narrowest
 * to the widest, with the two Unicode tests placed after plain ASCII, and the first that passes
 * names the encoding. Nothing is kept between calls.
 */
#include "contentscan/TextClassification.h"

#include <array>

namespace {

// The numeric order is relied on: Bytes::All accepts a class by comparing it with the worst one
// allowed. kNever is the lowest value, so it would pass that comparison and has to be rejected by
// a test of its own.
enum ByteClass : unsigned char { kNever = 0, kText = 1, kIso = 2, kExtended = 3 };

constexpr std::array<ByteClass, 256> MakeClasses() {
    std::array<ByteClass, 256> classes{};
    for (int b = 0; b < 256; ++b) {
        ByteClass c = kNever;
        // 0x85 must be caught here, before the range from 0x80 up below would class it as
        // extended.
        if ((b >= 0x07 && b <= 0x0A) || b == 0x0C || b == 0x0D || b == 0x1B ||
            (b >= 0x20 && b <= 0x7E) || b == 0x85)
            c = kText;
        else if (b >= 0xA0)
            c = kIso;
        else if (b >= 0x80)
            c = kExtended;
        classes[static_cast<std::size_t>(b)] = c;
    }
    return classes;
}
constexpr std::array<ByteClass, 256> kClasses = MakeClasses();

// EBCDIC to ASCII: the cell of byte b is entry b.
constexpr unsigned char kEbcdicToAscii[256] = {
    0,   1,   2,   3,   156, 9,   134, 127, 151, 141, 142, 11,  12,  13,  14,  15,  16,  17,  18,
    19,  157, 133, 8,   135, 24,  25,  146, 143, 28,  29,  30,  31,  128, 129, 130, 131, 132, 10,
    23,  27,  136, 137, 138, 139, 140, 5,   6,   7,   144, 145, 22,  147, 148, 149, 150, 4,   152,
    153, 154, 155, 20,  21,  158, 26,  32,  160, 161, 162, 163, 164, 165, 166, 167, 168, 213, 46,
    60,  40,  43,  124, 38,  169, 170, 171, 172, 173, 174, 175, 176, 177, 33,  36,  42,  41,  59,
    126, 45,  47,  178, 179, 180, 181, 182, 183, 184, 185, 203, 44,  37,  95,  62,  63,  186, 187,
    188, 189, 190, 191, 192, 193, 194, 96,  58,  35,  64,  39,  61,  34,  195, 97,  98,  99,  100,
    101, 102, 103, 104, 105, 196, 197, 198, 199, 200, 201, 202, 106, 107, 108, 109, 110, 111, 112,
    113, 114, 94,  204, 205, 206, 207, 208, 209, 229, 115, 116, 117, 118, 119, 120, 121, 122, 210,
    211, 212, 91,  214, 215, 216, 217, 218, 219, 220, 221, 222, 223, 224, 225, 226, 227, 228, 93,
    230, 231, 123, 65,  66,  67,  68,  69,  70,  71,  72,  73,  232, 233, 234, 235, 236, 237, 125,
    74,  75,  76,  77,  78,  79,  80,  81,  82,  238, 239, 240, 241, 242, 243, 92,  159, 83,  84,
    85,  86,  87,  88,  89,  90,  244, 245, 246, 247, 248, 249, 48,  49,  50,  51,  52,  53,  54,
    55,  56,  57,  250, 251, 252, 253, 254, 255,
};

constexpr unsigned char kDosEndOfFile = 0x1A;

// The buffer with its classes; the last byte of a buffer at the end of its
// file counts as text when it is the DOS end-of-file byte.
class Bytes {
public:
    // The length is tested before the last byte is read, so an empty buffer, even with a null
    // pointer, is not touched.
    Bytes(const unsigned char* data, std::size_t length, bool atEndOfFile)
        : data_(data),
          length_(length),
          endOfFileLetter_(atEndOfFile && length > 0 && data[length - 1] == kDosEndOfFile) {}

    std::size_t size() const { return length_; }
    unsigned char operator[](std::size_t i) const { return data_[i]; }
    bool IsLetter(std::size_t i) const { return endOfFileLetter_ && i + 1 == length_; }
    ByteClass Class(std::size_t i) const { return IsLetter(i) ? kText : kClasses[data_[i]]; }
    ByteClass EbcdicClass(std::size_t i) const {
        // The end-of-file byte is recognised by its raw value, before the table is applied, so the
        // exception holds for EBCDIC buffers too.
        return IsLetter(i) ? kText : kClasses[kEbcdicToAscii[data_[i]]];
    }

    // Every byte's class (through the EBCDIC table when asked) is one of
    // those up to `worst` in the order text, ISO, extended.
    bool All(ByteClass worst, bool ebcdic) const {
        // An empty buffer passes for any class, which is why ClassifyText reports no bytes at all
        // as ASCII.
        for (std::size_t i = 0; i < length_; ++i) {
            const ByteClass c = ebcdic ? EbcdicClass(i) : Class(i);
            if (c == kNever || c > worst)
                return false;
        }
        return true;
    }

private:
    const unsigned char* data_;
    std::size_t length_;
    bool endOfFileLetter_;
};

bool LooksUtf8(const Bytes& b) {
    // Set once a whole multi-byte sequence has been seen. Without one the answer is false, so a
    // lone C3 at the end of a buffer is left to the later tests and comes out as ISO-8859.
    bool complete = false;
    for (std::size_t i = 0; i < b.size(); ++i) {
        const unsigned char c = b[i];
        if ((c & 0x80) == 0) {
            if (b.Class(i) != kText)
                return false;
            continue;
        }
        if ((c & 0x40) == 0)
            return false;  // a continuation byte cannot start a sequence
        // The number of leading one bits gives the sequence length: C3 is 11000011, so one byte
        // follows; E2 is 11100010, so two follow. FE and FF fit no case and are refused.
        int following = 0;
        if ((c & 0x20) == 0)
            following = 1;
        else if ((c & 0x10) == 0)
            following = 2;
        else if ((c & 0x08) == 0)
            following = 3;
        else if ((c & 0x04) == 0)
            following = 4;
        else if ((c & 0x02) == 0)
            following = 5;
        else
            return false;
        for (int n = 0; n < following; ++n) {
            // The inner loop moves the outer index, so the next round starts after the sequence.
            // With C3 A9 C3 the second sequence runs out of bytes, but the first was complete and
            // the buffer is accepted.
            if (++i >= b.size())
                return complete;  // cut off by the buffer's end
            if ((b[i] & 0xC0) != 0x80)
                return false;
        }
        complete = true;
    }
    return complete;
}

// 1 little-endian, 2 big-endian, 0 not UTF-16.
int LooksUtf16(const Bytes& b) {
    if (b.size() < 2)
        return 0;
    int order = 0;
    if (b[0] == 0xFF && b[1] == 0xFE)
        order = 1;
    else if (b[0] == 0xFE && b[1] == 0xFF)
        order = 2;
    else
        return 0;
    // Starts behind the byte-order mark and takes whole pairs; an odd last byte is left unread. A
    // buffer of just the mark counts as UTF-16.
    for (std::size_t i = 2; i + 1 < b.size(); i += 2) {
        const unsigned unit = order == 2 ? b[i] * 256u + b[i + 1] : b[i] + 256u * b[i + 1];
        if (unit == 0xFFFE)
            return 0;
        const bool letter = unit == kDosEndOfFile && (b.IsLetter(i) || b.IsLetter(i + 1));
        // The class table is consulted for units below 128 and is not applied to higher ones, so
        // FF FE 41 00 passes while FF FE 01 00 is refused.
        if (unit < 128 && !letter && kClasses[unit] != kText)
            return 0;
    }
    return order;
}

}  // namespace

TextEncoding ClassifyText(const unsigned char* buffer, std::size_t length, bool atEndOfFile,
                          std::size_t* offendingIndex, int* offendingValue) {
    const Bytes b(buffer, buffer != nullptr ? length : 0, atEndOfFile);
    if (b.All(kText, false))
        return TextEncoding::Ascii;
    // Has to come before the ISO-8859 test: C3 A9 is a valid UTF-8 sequence, but both bytes are
    // also of class ISO and would be taken for ISO-8859.
    if (LooksUtf8(b))
        return TextEncoding::Utf8;
    if (const int order = LooksUtf16(b))
        return order == 1 ? TextEncoding::Utf16LittleEndian : TextEncoding::Utf16BigEndian;
    if (b.All(kIso, false))
        return TextEncoding::Iso8859;
    if (b.All(kExtended, false))
        return TextEncoding::ExtendedAscii;
    if (b.All(kText, true))
        return TextEncoding::Ebcdic;
    if (b.All(kIso, true))
        return TextEncoding::InternationalEbcdic;
    // Getting here means the extended ASCII test failed, which takes a byte of class kNever, so
    // the loop finds one. For the bytes 41 42 00 it reports index 2 and value 0. When an encoding
    // is found, the out values are left untouched.
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (b.Class(i) == kNever) {
            if (offendingIndex != nullptr)
                *offendingIndex = i;
            if (offendingValue != nullptr)
                *offendingValue = b[i];
            break;
        }
    }
    return TextEncoding::None;
}

const char* TextEncodingDescription(TextEncoding encoding) {
    // There is no default label, so a compiler that checks enum switches can point out an encoding
    // added without a description. The strings are literals: they stay valid and must not be
    // freed.
    switch (encoding) {
        case TextEncoding::Ascii:
            return "ASCII text";
        case TextEncoding::Utf8:
            return "UTF-8 Unicode text";
        case TextEncoding::Utf16LittleEndian:
            return "Little-endian UTF-16 Unicode text";
        case TextEncoding::Utf16BigEndian:
            return "Big-endian UTF-16 Unicode text";
        case TextEncoding::Iso8859:
            return "ISO-8859 text";
        case TextEncoding::ExtendedAscii:
            return "Non-ISO extended-ASCII text";
        case TextEncoding::Ebcdic:
            return "EBCDIC text";
        case TextEncoding::InternationalEbcdic:
            return "International EBCDIC text";
        case TextEncoding::None:
            break;
    }
    return "";
}
