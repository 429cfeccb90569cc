#include "KeywardProtocol/KWDXmlChars.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KWD_PLAIN_RUN_WIDE 1
#endif

#include <cstdint>
#include <cstring>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/Utf8Lead.h"

namespace {

struct Range {
    char32_t low, high;
};

constexpr Range kNameStart[] = {
    {':', ':'},       {'A', 'Z'},       {'_', '_'},       {'a', 'z'},
    {0xC0, 0xD6},     {0xD8, 0xF6},     {0xF8, 0x2FF},    {0x370, 0x37D},
    {0x37F, 0x1FFF},  {0x200C, 0x200D}, {0x2070, 0x218F}, {0x2C00, 0x2FEF},
    {0x3001, 0xD7FF}, {0xF900, 0xFDCF}, {0xFDF0, 0xFFFD}, {0x10000, 0xEFFFF}};
constexpr Range kNameLater[] = {
    {'-', '.'}, {'0', '9'}, {0xB7, 0xB7}, {0x300, 0x36F}, {0x203F, 0x2040}};

template <std::size_t N>
constexpr bool InRanges(Range const (&ranges)[N], char32_t code) {
    for (Range const& range : ranges)
        if (code >= range.low && code <= range.high)
            return true;
    return false;
}

// What each ASCII byte is in a name, from the ranges above: names are
// mostly ASCII, and each of their bytes is judged by a look-up.
struct AsciiNameBytes {
    static constexpr unsigned char kStart = 1;
    static constexpr unsigned char kLater = 2;
    // Every byte: those from 0x80 up (no ASCII character) have no bit, so a
    // byte is judged in one look.
    unsigned char of[0x100] = {};
    constexpr AsciiNameBytes() {
        for (char32_t c = 0; c < 0x80; ++c)
            of[c] = InRanges(kNameStart, c)   ? kStart | kLater
                    : InRanges(kNameLater, c) ? kLater
                                              : 0;
    }
};
constexpr AsciiNameBytes kAsciiName{};

#if defined(__SSE2__)
// The ASCII characters that go on a name (kLater: letters, digits, '_',
// '-', '.' and ':') passed over sixteen bytes at a time, where a message's
// reader finds the end of each tag's name: where the first other byte
// stands, or the first byte of the last block of fewer than sixteen, which
// the byte-wise look takes.
char const* AsciiNameRun(char const* p, char const* end) {
    // Taken as signed, every byte from 0x80 up is below each range.
    __m128i const caseBit = _mm_set1_epi8(0x20);
    __m128i const beforeA = _mm_set1_epi8('a' - 1);
    __m128i const afterZ = _mm_set1_epi8('z' + 1);
    __m128i const beforeDash = _mm_set1_epi8('-' - 1);  // '-', '.', '/', digits, ':'
    __m128i const afterColon = _mm_set1_epi8(':' + 1);
    __m128i const slash = _mm_set1_epi8('/');
    __m128i const underscore = _mm_set1_epi8('_');
    while (end - p >= 16) {
        __m128i const bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
        __m128i const lower = _mm_or_si128(bytes, caseBit);
        __m128i const letter =
            _mm_and_si128(_mm_cmpgt_epi8(lower, beforeA), _mm_cmpgt_epi8(afterZ, lower));
        __m128i const other = _mm_andnot_si128(
            _mm_cmpeq_epi8(bytes, slash),
            _mm_and_si128(_mm_cmpgt_epi8(bytes, beforeDash), _mm_cmpgt_epi8(afterColon, bytes)));
        __m128i const name =
            _mm_or_si128(_mm_or_si128(letter, other), _mm_cmpeq_epi8(bytes, underscore));
        unsigned const ends = static_cast<unsigned>(_mm_movemask_epi8(name)) ^ 0xFFFFu;
        if (ends != 0)
            return p + __builtin_ctz(ends);
        p += 16;
    }
    return p;
}
#endif

}  // namespace

bool KWDIsXmlChar(char32_t code) {
    if (code < 0x20)
        return code == '\t' || code == '\n' || code == '\r';
    if (code >= 0xD800 && code <= 0xDFFF)
        return false;
    return code != 0xFFFE && code != 0xFFFF && code <= 0x10FFFF;
}

bool KWDIsNameStartChar(char32_t code) {
    return InRanges(kNameStart, code);
}

bool KWDIsNameChar(char32_t code) {
    return InRanges(kNameStart, code) || InRanges(kNameLater, code);
}

bool KWDIsXmlName(std::string_view name) {
    return !name.empty() && KWDNameLength(name.data(), name.data() + name.size()) == name.size();
}

std::size_t KWDNameLength(char const* p, char const* end) {
    char const* q = p;
    unsigned char want = AsciiNameBytes::kStart;
    // An ASCII start and the ASCII characters after it in a tight loop (a
    // name of the protocol is all of them); a byte from 0x80 up goes on in
    // the loop below, which decodes it.
    if (q < end && (kAsciiName.of[static_cast<unsigned char>(*q)] & AsciiNameBytes::kStart)) {
        ++q;
#if defined(__SSE2__)
        q = AsciiNameRun(q, end);
#endif
        while (q < end && (kAsciiName.of[static_cast<unsigned char>(*q)] & AsciiNameBytes::kLater))
            ++q;
        if (q == end || static_cast<unsigned char>(*q) < 0x80)
            return static_cast<std::size_t>(q - p);
        want = AsciiNameBytes::kLater;
    }
    while (q < end) {
        auto const c = static_cast<unsigned char>(*q);
        if (kAsciiName.of[c] & want) {
            ++q;
        } else if (c < 0x80) {
            break;
        } else {
            char const* next = q;
            char32_t const code = KWDDecodeUtf8(next);
            if (!(want == AsciiNameBytes::kStart ? KWDIsNameStartChar(code) : KWDIsNameChar(code)))
                break;
            q = next;
        }
        want = AsciiNameBytes::kLater;
    }
    return static_cast<std::size_t>(q - p);
}

bool KWDNameGoesOn(char const* p, char const* end) {
    if (p >= end)
        return false;
    auto const c = static_cast<unsigned char>(*p);
    if (c < 0x80)
        return (kAsciiName.of[c] & AsciiNameBytes::kLater) != 0;
    char const* next = p;
    return KWDIsNameChar(KWDDecodeUtf8(next));
}

bool KWDIsAsciiXmlName(std::string_view text) {
    if (text.empty() ||
        !(kAsciiName.of[static_cast<unsigned char>(text[0])] & AsciiNameBytes::kStart))
        return false;
    for (std::size_t i = 1; i < text.size(); ++i)
        if (!(kAsciiName.of[static_cast<unsigned char>(text[i])] & AsciiNameBytes::kLater))
            return false;
    return true;
}

#if defined(KWD_PLAIN_RUN_WIDE)
namespace {

// Whether the processor runs AVX2, asked once.
bool HasWideVectors() {
    static bool const has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

// KWDPlainRun's look thirty-two bytes at a time, for the processors that
// have it (the sealed part's hexadecimal text is some kilobytes, looked at
// once on each side): where the run ends, or the first byte of the last
// block of fewer than thirty-two, which the narrower looks take.
__attribute__((target("avx2"))) unsigned char const* WidePlainRun(unsigned char const* q,
                                                                  unsigned char const* stop,
                                                                  KWDRunStops stops) {
    __m256i const low = _mm256_set1_epi8(0x1F);
    __m256i const high = _mm256_set1_epi8(0x7F);
    __m256i const a = _mm256_set1_epi8(static_cast<char>(stops.a));
    __m256i const b = _mm256_set1_epi8(static_cast<char>(stops.b));
    __m256i const c = _mm256_set1_epi8(static_cast<char>(stops.c));
    while (stop - q >= 32) {
        __m256i const bytes = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(q));
        __m256i const plain =
            _mm256_and_si256(_mm256_cmpgt_epi8(bytes, low), _mm256_cmpgt_epi8(high, bytes));
        __m256i const stopped = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(bytes, a), _mm256_cmpeq_epi8(bytes, b)),
            _mm256_cmpeq_epi8(bytes, c));
        auto const ends =
            ~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_andnot_si256(stopped, plain)));
        if (ends != 0)
            return q + __builtin_ctz(ends);
        q += 32;
    }
    return q;
}

}  // namespace
#endif

std::size_t KWDPlainRun(char const* p, char const* end, KWDRunStops stops) {
    auto const* const start = reinterpret_cast<unsigned char const*>(p);
    auto const* const stop = reinterpret_cast<unsigned char const*>(end);
    auto const* q = start;
#if defined(KWD_PLAIN_RUN_WIDE)
    if (stop - q >= 32 && HasWideVectors()) {
        q = WidePlainRun(q, stop, stops);
        // The run ended with thirty-two bytes or more left: that is its
        // end. Else the narrower looks go on from there (and stop at once
        // where the byte there ends it).
        if (stop - q >= 32)
            return static_cast<std::size_t>(q - start);
    }
#endif
#if defined(__SSE2__)
    // Sixteen bytes at a time: a byte is plain when, taken as signed, it is
    // above 0x1F and below 0x7F (every byte from 0x80 up is negative) and it
    // is none of the stops; the first byte that is not ends the run.
    __m128i const low = _mm_set1_epi8(0x1F);
    __m128i const high = _mm_set1_epi8(0x7F);
    __m128i const a = _mm_set1_epi8(static_cast<char>(stops.a));
    __m128i const b = _mm_set1_epi8(static_cast<char>(stops.b));
    __m128i const c = _mm_set1_epi8(static_cast<char>(stops.c));
    while (stop - q >= 16) {
        __m128i const bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(q));
        __m128i const plain =
            _mm_and_si128(_mm_cmpgt_epi8(bytes, low), _mm_cmplt_epi8(bytes, high));
        __m128i const stopped =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, a), _mm_cmpeq_epi8(bytes, b)),
                         _mm_cmpeq_epi8(bytes, c));
        unsigned const ends =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(stopped, plain))) ^ 0xFFFFu;
        if (ends != 0)
            return static_cast<std::size_t>(q - start) + static_cast<unsigned>(__builtin_ctz(ends));
        q += 16;
    }
#endif
    // Eight bytes at a time: the look of a processor without SSE2, and of
    // the last bytes of a run after the blocks (a key's short value is all
    // of them).
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    // Exact for whether some byte is zero (the byte it points at may be
    // wrong, which does not matter here).
    auto const hasZero = [](std::uint64_t word) { return ((word - kOnes) & ~word & kHighs) != 0; };
    while (stop - q >= 8) {
        std::uint64_t word;
        std::memcpy(&word, q, sizeof word);
        // Some byte below 0x20 (exact), some byte of 0x7F or above (a carry
        // can only add a false alarm, which the byte-wise loop settles).
        bool const outside =
            ((word - 0x20 * kOnes) & ~word & kHighs) != 0 || ((word + kOnes) | word) & kHighs;
        if (outside || hasZero(word ^ (stops.a * kOnes)) || hasZero(word ^ (stops.b * kOnes)) ||
            hasZero(word ^ (stops.c * kOnes)))
            break;
        q += 8;
    }
    while (q < stop && *q >= 0x20 && *q < 0x7F && *q != stops.a && *q != stops.b && *q != stops.c)
        ++q;
    return static_cast<std::size_t>(q - start);
}

std::size_t KWDUtf8SequenceLength(char const* p, char const* end) {
    return Utf8CharAt(p, end).length;
}

char32_t KWDDecodeUtf8(char const*& p) {
    auto const lead = static_cast<unsigned char>(*p);
    std::size_t const length = lead < 0x80 ? 1 : Utf8LeadOf(lead).length;
    char32_t const code = Utf8CodeOf(p, length);
    p += length;
    return code;
}

std::size_t KWDPutUtf8(char32_t code, char* out) {
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | code >> 6);
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = static_cast<char>(0xE0 | code >> 12);
        out[1] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | code >> 18);
    out[1] = static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out[2] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out[3] = static_cast<char>(0x80 | (code & 0x3F));
    return 4;
}

void KWDWellFormedUtf8(std::string_view text, std::string& out) {
    void const* const zero = std::memchr(text.data(), 0, text.size());
    std::size_t const n =
        zero ? static_cast<std::size_t>(static_cast<char const*>(zero) - text.data()) : text.size();
    // A replacement takes three bytes where it stands for one at the least:
    // sized once, so that no copy of a secret is left behind by growing.
    explicit_bzero(out.data(), out.size());
    out.clear();
    out.reserve(3 * n);
    // No printable stop: every ASCII byte is kept as it is.
    constexpr KWDRunStops kAscii{0x7F, 0x7F, 0x7F};
    for (std::size_t i = 0; i < n;) {
        if (std::size_t const run = KWDPlainRun(text.data() + i, text.data() + n, kAscii)) {
            out.append(text.data() + i, run);
            i += run;
            continue;
        }
        Utf8At const at = Utf8CharAt(text.data() + i, text.data() + n);
        if (at.length != 0)
            out.append(text.data() + i, at.length);
        else
            out += "\xEF\xBF\xBD";
        i += at.length != 0 ? at.length : at.start;
    }
}
