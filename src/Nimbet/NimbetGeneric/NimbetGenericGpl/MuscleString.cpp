/*
 * Implements a byte string that keeps a short text inside the object and a longer one in a malloc
 * block, along with searching, editing, placeholder filling, path handling and number conversion.
 * SetCstr and SetFromString both end in Assign; appending grows through EnsureBufferSize, which
 * hands a new block to AdoptBlock. The text is followed by a NUL, which the strstr and strcmp
 * calls rely on. When memory runs out, assignment, appending and Replace leave the old text in
 * place. Most path methods ask GetDirSeparator, so a derived class changes the separator by
 * overriding it.
 */
#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/QZGShortText.h"

namespace {

constexpr uint64_t kMaxBufferSize = MuscleString::kNoLimit;  // the 32-bit size field's limit

bool IsTrimChar(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// What a printf format may convert, for Arg's value kinds.
enum class ArgKind { Integer, Floating };

// True when `fmt` holds exactly one conversion that reads one value of `kind`
// (flags, a width and a precision allowed; no '*', no positional '$', no %n, and
// only the length modifiers that keep the promoted argument type), plus any "%%".
bool IsSingleConversionFormat(char const* fmt, ArgKind kind) {
    // The format reaches snprintf with exactly one argument, so a second conversion or one of
    // another type would read an argument that is not there. "%05d" and "%d%%" pass for an
    // integer; "%d %d", "%s" and "%ld" are refused.
    if (fmt == nullptr)
        return false;
    int conversions = 0;
    for (char const* p = fmt; *p != '\0'; ++p) {
        if (*p != '%')
            continue;
        ++p;
        if (*p == '%')
            continue;
        while (*p != '\0' && std::strchr("-+ #0'", *p) != nullptr)
            ++p;
        while (std::isdigit(static_cast<unsigned char>(*p)))
            ++p;
        if (*p == '.') {
            ++p;
            while (std::isdigit(static_cast<unsigned char>(*p)))
                ++p;
        }
        // The h and hh modifiers are allowed because a short or char is passed to a variadic
        // function as int anyway; l or ll would read a wider value than the one passed.
        if (kind == ArgKind::Integer && *p == 'h') {
            ++p;
            if (*p == 'h')
                ++p;
        }
        if (*p == '\0')
            return false;
        char const* allowed = kind == ArgKind::Integer ? "diuxXoc" : "fFeEgGaA";
        if (std::strchr(allowed, *p) == nullptr)
            return false;
        ++conversions;
    }
    return conversions == 1;
}

// Reads the leading decimal number of `s` as strtoll does; false for the texts
// every signed and unsigned conversion refuses (a 0 that is not exactly "0").
bool LeadingNumber(MuscleString const& s, long long& value) {
    // A sign and decimal digits alone, few enough not to overflow (every
    // number a message carries), are read here, as strtoll reads them.
    char const* const text = s.Cstr();
    unsigned const length = s.Length();
    unsigned const first = length > 1 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    // At most 18 characters are read by hand, so the value stays below 10^18 and cannot overflow a
    // long long. Longer texts, and those with other characters, go to strtoll.
    bool digits = first < length && length <= 18;
    long long read = 0;
    for (unsigned i = first; digits && i < length; ++i) {
        digits = text[i] >= '0' && text[i] <= '9';
        read = read * 10 + (text[i] - '0');
    }
    if (digits)
        value = text[0] == '-' ? -read : read;
    else
        value = std::strtoll(text, nullptr, 10);
    // strtoll returns 0 both for "0" and for a text without digits, so 0 is accepted for the exact
    // text "0" alone: "abc", "00" and "-0" are refused. Trailing characters after a nonzero number
    // are tolerated, so "12abc" gives 12.
    return !(value == 0 && std::strcmp(text, "0") != 0);
}

// A leading minus sign, after the white space that strtol would skip.
bool HasMinusSign(MuscleString const& s) {
    // The white space skipped here is what strtoul skips as well, so " -2" is recognised as
    // negative.
    char const* p = s.Cstr();
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    return *p == '-';
}

// Replaces each of the `length` bytes at `bytes` by `map` of it (a <cctype>
// case mapping, given the byte as unsigned char as it requires).
void MapBytes(char* bytes, unsigned length, int (*map)(int)) {
    for (unsigned i = 0; i < length; ++i)
        bytes[i] = static_cast<char>(map(static_cast<unsigned char>(bytes[i])));
}

// `count` copies of `s` before (`before`) or after `text`, in one buffer
// sized up front; an empty string when that size is beyond kMaxBufferSize or
// cannot be had.
MuscleString Repeated(MuscleString const& s, unsigned count, MuscleString const& text,
                      bool before) {
    MuscleString result;
    // The product is formed in 64 bits, since two 32-bit factors could wrap and pass the limit
    // check with too small a buffer.
    uint64_t total = uint64_t(s.Length()) * count + text.Length();
    if (total + 1 > kMaxBufferSize ||
        result.EnsureBufferSize(static_cast<unsigned>(total + 1), false) != 0) {
        return result;
    }
    if (!before)
        result += text;
    if (s.Length() == 1 && count > 0) {
        // One character repeated (padding): filled at once.
        std::string const fill(count, s.Cstr()[0]);
        result += MuscleString(fill.c_str(), count);
    } else {
        for (unsigned i = 0; s.Length() > 0 && i < count; ++i)
            result += s;
    }
    if (before)
        result += text;
    return result;
}

}  // namespace

// ---------------------------------------------------------------- construction

MuscleString::MuscleString() : m_buffer(nullptr), m_bufferSize(0), m_length(0) {
    // m_buffer stays null until the first text arrives and is then pointed at m_inline or at a
    // heap block. Methods that touch it directly test it first or rely on m_length being 0.
    m_inline[0] = '\0';
}

MuscleString::MuscleString(char const* text, unsigned maxLen) : MuscleString() {
    // A constructor has no result to return: if the memory cannot be had, the string is left
    // empty.
    SetCstr(text, maxLen);
}

MuscleString::MuscleString(MuscleString const& other) : MuscleString() {
    SetFromString(other, 0, kNoLimit);
}

MuscleString::MuscleString(MuscleString const& s, unsigned begin, unsigned end) : MuscleString() {
    SetFromString(s, begin, end);
}

MuscleString::~MuscleString() {
    // The inline buffer is part of the object, so just a block from malloc may be freed.
    if (HasHeapBlock())
        std::free(m_buffer);
}

MuscleString& MuscleString::operator=(MuscleString const& other) {
    // Assigning a string to itself ends in a memmove of the text onto its own place and changes
    // nothing.
    SetFromString(other, 0, kNoLimit);
    return *this;
}

MuscleString& MuscleString::operator=(char const* text) {
    SetCstr(text, kNoLimit);
    return *this;
}

// ---------------------------------------------------------------- serialisable value

bool MuscleString::IsFixedSize() const {
    return false;
}

uint32_t MuscleString::TypeCode() const {
    return kTypeCode;
}

unsigned MuscleString::FlattenedSize() const {
    return m_length + 1;
}

void MuscleString::Flatten(unsigned char* out) const {
    // The terminating NUL is written too, so `out` must have room for FlattenedSize() bytes: "abc"
    // takes 4.
    std::memcpy(out, Cstr(), m_length + 1);
}

int MuscleString::Unflatten(unsigned char const* in, unsigned size) {
    // The text ends at the first NUL or after `size` bytes, whichever comes first, so the input
    // need not be terminated.
    return SetCstr(reinterpret_cast<char const*>(in), size);
}

char MuscleString::GetDirSeparator() const {
    return '\\';
}

// ---------------------------------------------------------------- storage

void MuscleString::DiscardStorage(char*, unsigned) {}

// Takes ownership of `block`, which must come from malloc because it is later released with free.
// The old storage is shown to DiscardStorage while it still exists. m_length is not touched: the
// caller sets it afterwards.
void MuscleString::AdoptBlock(char* block, unsigned size) {
    if (m_buffer != nullptr) {
        DiscardStorage(m_buffer, m_bufferSize);
        if (HasHeapBlock())
            std::free(m_buffer);
    }
    m_buffer = block;
    m_bufferSize = size;
}

// Makes room for `requested` bytes, the NUL included; returns 0, or -1 with the string unchanged
// when malloc fails. When the buffer is already large enough, the text stays even if retainValue
// is false.
int MuscleString::EnsureBufferSize(unsigned requested, bool retainValue) {
    if (m_bufferSize >= requested)
        return 0;
    if (requested <= kInlineSize && !HasHeapBlock()) {
        // A string without a buffer starts on its inline one. A heap block smaller
        // than the inline buffer (made to measure by Replace) grows on the heap
        // below, so that its text is kept.
        m_buffer = m_inline;
        m_bufferSize = kInlineSize;
        if (!retainValue || m_length == 0)
            SetLength(0);
        return 0;
    }
    // A string that already has a buffer gets twice the request, so that repeated appends do not
    // reallocate each time: asking for 100 bytes gives 200. A first buffer is made to measure.
    uint64_t newSize = requested;
    if (m_buffer != nullptr)
        newSize = 2 * newSize;
    // The size field is 32 bits wide: past the limit the block is the request itself.
    if (newSize > kMaxBufferSize)
        newSize = requested;
    char* block = static_cast<char*>(std::malloc(newSize));
    if (block == nullptr)
        return -1;
    unsigned length = 0;
    if (retainValue && m_buffer != nullptr) {
        // The text is copied before AdoptBlock frees the old block; the extra byte is the NUL.
        std::memcpy(block, m_buffer, m_length + 1);
        length = m_length;
    }
    block[length] = '\0';
    AdoptBlock(block, static_cast<unsigned>(newSize));
    m_length = length;
    return 0;
}

int MuscleString::Assign(char const* text, unsigned length) {
    if (length == kNoLimit)
        return -1;  // length + 1 would not fit the size field
    // Emptying keeps the present buffer for later texts; a string that has no buffer needs no
    // change.
    if (length == 0) {
        if (m_buffer != nullptr)
            SetLength(0);
        return 0;
    }
    // `text` may lie inside this string; then no growth is needed (length < buffer size).
    // A text that fits the buffer, or a string's first text that fits the inline one (most
    // texts, most of them new strings), is put in place here; EnsureBufferSize takes the rest.
    if (length >= m_bufferSize) {
        if (m_buffer == nullptr && length < kInlineSize) {
            m_buffer = m_inline;
            m_bufferSize = kInlineSize;
        } else if (EnsureBufferSize(length + 1, false) != 0) {
            return -1;
        }
    }
    // memmove, because `text` may overlap the destination when a string is set to a part of
    // itself. The NUL goes in last, as writing it earlier could overwrite a source byte.
    std::memmove(m_buffer, text, length);
    m_length = length;
    m_buffer[length] = '\0';
    return 0;
}

int MuscleString::SetCstr(char const* text, unsigned maxLen) {
    if (text == nullptr || maxLen == 0)
        return Assign(kEmptyText, 0);
    // strnlen reads no further than maxLen bytes, so `text` may be a piece of a larger buffer
    // without a NUL of its own.
    size_t length = strnlen(text, maxLen);
    return Assign(text, static_cast<unsigned>(length));
}

// Takes the characters from `begin` up to but not including `end`: "hello" with 1 and 3 gives
// "el". An `end` past the text is cut to its length, and an empty or reversed range gives an empty
// string.
int MuscleString::SetFromString(MuscleString const& s, unsigned begin, unsigned end) {
    if (end > s.m_length)
        end = s.m_length;
    if (begin >= end)
        return Assign(kEmptyText, 0);
    return Assign(s.Cstr() + begin, end - begin);
}

void MuscleString::SwapContents(MuscleString& other) {
    if (&other == this)
        return;
    // Noted before anything moves: an inline buffer's address belongs to its object, so after the
    // pointers are swapped one of them would point into the other object.
    bool thisInline = m_buffer == m_inline;
    bool otherInline = other.m_buffer == other.m_inline;
    // The inline buffers are exchanged eight bytes at a time (a request's
    // text changes hands this way several times), the last bytes one by one.
    unsigned i = 0;
    for (; i + sizeof(uint64_t) <= kInlineSize; i += sizeof(uint64_t)) {
        uint64_t mine;
        uint64_t theirs;
        std::memcpy(&mine, m_inline + i, sizeof mine);
        std::memcpy(&theirs, other.m_inline + i, sizeof theirs);
        std::memcpy(m_inline + i, &theirs, sizeof theirs);
        std::memcpy(other.m_inline + i, &mine, sizeof mine);
    }
    for (; i < kInlineSize; ++i)
        muscleSwap(m_inline[i], other.m_inline[i]);
    muscleSwap(m_buffer, other.m_buffer);
    muscleSwap(m_bufferSize, other.m_bufferSize);
    muscleSwap(m_length, other.m_length);
    // If `other` held its text inline, that text now lies in this object's m_inline, and the
    // pointer must follow it. The mirrored step below does the same for `other`.
    if (otherInline)
        m_buffer = m_inline;
    if (thisInline)
        other.m_buffer = other.m_inline;
}

// ---------------------------------------------------------------- appending and removing

MuscleString& MuscleString::operator+=(char c) {
    // A NUL would end the text inside the length; it is not stored.
    if (c == '\0' || m_length >= kNoLimit - 1)
        return *this;
    // Two bytes beyond the length: the new character and the NUL. If the memory cannot be had, the
    // character is dropped without a sign to the caller.
    if (EnsureBufferSize(m_length + 2, true) != 0)
        return *this;
    m_buffer[m_length] = c;
    SetLength(m_length + 1);
    return *this;
}

MuscleString& MuscleString::operator+=(MuscleString const& s) {
    unsigned add = s.m_length;
    if (add == 0)
        return *this;
    // Summed in 64 bits, as the 32-bit sum could wrap to a small number and pass the check.
    if (uint64_t(m_length) + add + 1 > kMaxBufferSize)
        return *this;
    // `s` may be this string: its length is read before growth, its text after.
    if (EnsureBufferSize(m_length + add + 1, true) != 0)
        return *this;
    std::memmove(m_buffer + m_length, s.Cstr(), add);
    SetLength(m_length + add);
    return *this;
}

// Removes the last occurrence of the character and no other: "a.b.c" minus '.' gives "a.bc".
MuscleString& MuscleString::operator-=(char c) {
    int pos = LastIndexOf(c, 0);
    if (pos < 0)
        return *this;
    std::memmove(m_buffer + pos, m_buffer + pos + 1, m_length - pos);  // NUL included
    --m_length;
    return *this;
}

MuscleString& MuscleString::operator-=(MuscleString const& s) {
    // The equal case also covers a string subtracted from itself, so `s` is a different object
    // when the bytes below are moved.
    if (*this == s) {
        Assign(kEmptyText, 0);
        return *this;
    }
    int pos = LastIndexOf(s);
    // LastIndexOf answers length minus 1 for an empty pattern, so the empty case needs its own
    // test.
    if (pos < 0 || s.m_length == 0)
        return *this;
    unsigned cut = s.m_length;
    // Moves the tail and its NUL over the gap: cutting "bc" from "abcd" has pos 1 and cut 2 and
    // moves 4 - 1 - 2 + 1 = 2 bytes, 'd' and the NUL.
    std::memmove(m_buffer + pos, m_buffer + pos + cut, m_length - pos - cut + 1);
    m_length -= cut;
    return *this;
}

MuscleString& MuscleString::operator<<(int value) {
    QZGShortText<16> text;
    text << value;
    return *this += MuscleString(text.Cstr());
}

MuscleString& MuscleString::operator<<(unsigned int value) {
    QZGShortText<16> text;
    text << value;
    return *this += MuscleString(text.Cstr());
}

MuscleString& MuscleString::operator<<(float value) {
    // The longest finite float has 39 digits before the point; with the sign, the point and two
    // decimals that is 43 characters, which fits.
    char text[63];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
    return *this += MuscleString(text);
}

MuscleString& MuscleString::operator<<(bool value) {
    return *this += MuscleString(value ? "true" : "false");
}

int MuscleString::Replace(char from, char to) {
    if (from == to || m_buffer == nullptr)
        return 0;
    if (to == '\0')
        return -1;  // would cut the text inside its length
    int count = 0;
    for (unsigned i = 0; i < m_length; ++i) {
        if (m_buffer[i] == from) {
            m_buffer[i] = to;
            ++count;
        }
    }
    return count;
}

// Replaces the occurrences of `from` left to right without overlap and returns their number;
// inserted text is not searched again. Returns -1, with the text unchanged, for an empty `from`, a
// result that is too long or a failed allocation.
int MuscleString::Replace(MuscleString const& from, MuscleString const& to) {
    if (from.m_length == 0)
        return -1;
    // Equal patterns would leave the text as it is, so they are just counted.
    if (from == to)
        return static_cast<int>(GetNumInstancesOf(from));
    // Work on copies of the patterns when they are this string itself.
    if (&from == this || &to == this) {
        MuscleString f(from), t(to);
        return Replace(f, t);
    }
    unsigned const fl = from.m_length;
    unsigned const tl = to.m_length;
    // A replacement that is no longer than the pattern is done in place. `write` cannot overtake
    // `read`, so the part still to be searched is intact. Replacing "--" by "-" in "a--b--c" finds
    // matches at 1 and 4, copies 'b' to index 2 and 'c' to index 4, and ends with "a-b-c", length
    // 5.
    if (tl <= fl) {
        if (m_buffer == nullptr)
            return 0;
        int count = 0;
        unsigned read = 0, write = 0;
        for (int pos; (pos = IndexOf(from, read)) >= 0; read = static_cast<unsigned>(pos) + fl) {
            std::memmove(m_buffer + write, m_buffer + read, pos - read);
            write += pos - read;
            std::memcpy(m_buffer + write, to.Cstr(), tl);
            write += tl;
            ++count;
        }
        std::memmove(m_buffer + write, m_buffer + read, m_length - read);
        SetLength(write + (m_length - read));
        return count;
    }
    unsigned n = GetNumInstancesOf(from);
    if (n == 0)
        return 0;
    // Each match adds tl - fl characters: "a&b" with "&" replaced by "&amp;" grows from 3 to 3 + 4
    // * 1 = 7.
    uint64_t newLength = uint64_t(m_length) + uint64_t(tl - fl) * n;
    if (newLength + 1 > kMaxBufferSize)
        return -1;
    char* block = static_cast<char*>(std::malloc(newLength + 1));
    if (block == nullptr)
        return -1;
    unsigned read = 0;
    uint64_t write = 0;
    for (int pos; (pos = IndexOf(from, read)) >= 0; read = static_cast<unsigned>(pos) + fl) {
        std::memcpy(block + write, m_buffer + read, pos - read);
        write += pos - read;
        std::memcpy(block + write, to.Cstr(), tl);
        write += tl;
    }
    std::memcpy(block + write, m_buffer + read, m_length - read);
    block[newLength] = '\0';
    // The old text is the source of the copies above, so the buffer is exchanged after the last
    // one.
    AdoptBlock(block, static_cast<unsigned>(newLength + 1));
    m_length = static_cast<unsigned>(newLength);
    return static_cast<int>(n);
}

void MuscleString::Reverse() {
    // `j` is one past the right-hand character, so the loop stops correctly for an empty string,
    // where j - 1 would wrap around.
    for (unsigned i = 0, j = m_length; i + 1 < j; ++i, --j)
        muscleSwap(m_buffer[i], m_buffer[j - 1]);
}

int MuscleString::DeleteDup(char c) {
    if (m_buffer == nullptr)
        return 0;
    unsigned write = 0;
    for (unsigned read = 0; read < m_length; ++read) {
        // The comparison is with the last character kept, not the last one read, so a run of any
        // length shrinks to one: "a//b///c" becomes "a/b/c" and the result is 3.
        if (m_buffer[read] == c && write > 0 && m_buffer[write - 1] == c)
            continue;
        m_buffer[write++] = m_buffer[read];
    }
    int removed = static_cast<int>(m_length - write);
    SetLength(write);
    return removed;
}

int MuscleString::cutrchr(char c) {
    int pos = LastIndexOf(c, 0);
    if (pos < 0)
        return -1;
    // The found character goes too: cutting "a/b/c" at '/' leaves "a/b".
    SetLength(static_cast<unsigned>(pos));
    return 0;
}

// ---------------------------------------------------------------- searching and testing

int MuscleString::IndexOf(char c, unsigned from) const {
    if (from >= m_length)
        return -1;
    void const* hit = std::memchr(m_buffer + from, c, m_length - from);
    return hit == nullptr ? -1 : static_cast<int>(static_cast<char const*>(hit) - m_buffer);
}

int MuscleString::IndexOf(MuscleString const& s, unsigned from) const {
    if (from >= m_length)
        return -1;
    // strstr matches an empty pattern at once, so the result is then `from`; with `from` at or
    // past the end it is -1, whatever the pattern.
    char const* hit = std::strstr(m_buffer + from, s.Cstr());
    return hit == nullptr ? -1 : static_cast<int>(hit - m_buffer);
}

int MuscleString::LastIndexOf(char c, unsigned from) const {
    if (from >= m_length)
        return -1;
    // `from` is the lowest index looked at, and the scan runs down to it from the end. In the
    // overload that takes a string, `from` is the highest start instead.
    for (unsigned i = m_length; i-- > from;) {
        if (m_buffer[i] == c)
            return static_cast<int>(i);
    }
    return -1;
}

int MuscleString::LastIndexOf(MuscleString const& s) const {
    if (s.m_length > m_length)
        return -1;
    // The highest start at which the pattern still fits is passed on, so the whole text is
    // searched.
    return LastIndexOf(s, m_length - s.m_length);
}

int MuscleString::LastIndexOf(MuscleString const& s, unsigned from) const {
    if (s.m_length == 0)
        return static_cast<int>(m_length) - 1;
    if (from >= m_length || s.m_length > m_length)
        return -1;
    unsigned last = m_length - s.m_length;
    if (from > last)
        from = last;
    // Scans down from `from` to 0 and so finds the last match that starts at or before it: in
    // "abab", "ab" from 1 gives 0 and from 2 gives 2.
    for (unsigned i = from + 1; i-- > 0;) {
        if (std::memcmp(m_buffer + i, s.m_buffer, s.m_length) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

bool MuscleString::StartsWith(MuscleString const& s) const {
    return StartsWith(s, 0);
}

bool MuscleString::StartsWith(MuscleString const& s, unsigned offset) const {
    // Added in 64 bits so that a large offset cannot wrap; passing this test also keeps memcmp
    // inside the text.
    if (uint64_t(offset) + s.m_length > m_length)
        return false;
    return std::memcmp(Cstr() + offset, s.Cstr(), s.m_length) == 0;
}

bool MuscleString::EndsWith(MuscleString const& s) const {
    if (s.m_length > m_length)
        return false;
    return StartsWith(s, m_length - s.m_length);
}

unsigned MuscleString::GetNumInstancesOf(char c) const {
    unsigned count = 0;
    for (unsigned i = 0; i < m_length; ++i)
        count += m_buffer[i] == c ? 1 : 0;
    return count;
}

unsigned MuscleString::GetNumInstancesOf(MuscleString const& s) const {
    if (s.m_length == 0)
        return 0;
    unsigned count = 0;
    // Steps past each whole match, so overlapping ones are not counted: "aaaa" holds "aa" twice.
    // Replace sizes its new block from this count, so both must step in the same way.
    for (int pos = IndexOf(s, 0); pos >= 0;
         pos = IndexOf(s, static_cast<unsigned>(pos) + s.m_length))
        ++count;
    return count;
}

int MuscleString::find_first_not_of(char c, unsigned pos) const {
    for (unsigned i = pos; i < m_length; ++i) {
        if (m_buffer[i] != c)
            return static_cast<int>(i);
    }
    return -1;
}

bool MuscleString::ContainsChar(MuscleString const& chars) const {
    for (unsigned i = 0; i < chars.m_length; ++i) {
        if (IndexOf(chars.m_buffer[i], 0) >= 0)
            return true;
    }
    return false;
}

bool MuscleString::IsContainOnly(MuscleString const& chars) const {
    for (unsigned i = 0; i < m_length; ++i) {
        if (chars.IndexOf(m_buffer[i], 0) < 0)
            return false;
    }
    // An empty text has no character that could fail, so the answer is true.
    return true;
}

bool MuscleString::IsNumeric() const {
    // Digits alone are accepted, so a sign, a point or a space gives false; an empty text gives
    // true.
    for (unsigned i = 0; i < m_length; ++i) {
        if (m_buffer[i] < '0' || m_buffer[i] > '9')
            return false;
    }
    return true;
}

bool MuscleString::IsNegative() const {
    return m_length > 0 && m_buffer[0] == '-' && Substring(1).IsNumeric();
}

// ---------------------------------------------------------------- comparing

bool MuscleString::operator==(MuscleString const& other) const {
    if (&other == this)
        return true;
    // Differing lengths settle the matter without reading the text, and memcmp may then use one
    // length for both sides.
    if (other.m_length != m_length)
        return false;
    return std::memcmp(Cstr(), other.Cstr(), m_length) == 0;
}

bool MuscleString::operator<(MuscleString const& other) const {
    // The order is by unsigned byte value, as strcmp defines it: "B" comes before "a", and a
    // prefix comes before the longer text.
    return std::strcmp(Cstr(), other.Cstr()) < 0;
}
bool MuscleString::operator>(MuscleString const& other) const {
    return std::strcmp(Cstr(), other.Cstr()) > 0;
}
bool MuscleString::operator<=(MuscleString const& other) const {
    return std::strcmp(Cstr(), other.Cstr()) <= 0;
}
bool MuscleString::operator>=(MuscleString const& other) const {
    return std::strcmp(Cstr(), other.Cstr()) >= 0;
}

int MuscleString::CompareToIgnoreCase(MuscleString const& other) const {
    return std::strcmp(ToLowerCase().Cstr(), other.ToLowerCase().Cstr());
}

// ---------------------------------------------------------------- producing new strings

MuscleString MuscleString::Substring(unsigned begin) const {
    return MuscleString(*this, begin, kNoLimit);
}

MuscleString MuscleString::Substring(unsigned begin, unsigned end) const {
    return MuscleString(*this, begin, end);
}

MuscleString MuscleString::Substring(MuscleString const& marker) const {
    // Returns what follows the last marker: "a/b/c" with "/" gives "c". Without a match the whole
    // text is returned.
    int pos = LastIndexOf(marker);
    if (pos < 0)
        return *this;
    return Substring(static_cast<unsigned>(pos) + marker.m_length);
}

MuscleString MuscleString::Substring(unsigned begin, MuscleString const& marker) const {
    // Returns the text from `begin` up to the first marker found there: "a=b;c" from 2 with ";"
    // gives "b". Without a marker it runs to the end.
    int pos = IndexOf(marker, begin);
    return Substring(begin, pos < 0 ? kNoLimit : static_cast<unsigned>(pos));
}

MuscleString MuscleString::ToLowerCase() const {
    MuscleString result(*this);
    MapBytes(result.m_buffer, result.m_length, [](int c) { return std::tolower(c); });
    return result;
}

MuscleString MuscleString::ToUpperCase() const {
    MuscleString result(*this);
    MapBytes(result.m_buffer, result.m_length, [](int c) { return std::toupper(c); });
    return result;
}

MuscleString MuscleString::Trim() const {
    unsigned begin = 0, end = m_length;
    while (begin < end && IsTrimChar(m_buffer[begin]))
        ++begin;
    while (end > begin && IsTrimChar(m_buffer[end - 1]))
        --end;
    // Both loops stop when the bounds meet, so a text of nothing but white space gives an empty
    // string.
    return Substring(begin, end);
}

MuscleString MuscleString::Prepend(MuscleString const& s, unsigned count) const {
    return Repeated(s, count, *this, true);
}

MuscleString MuscleString::Append(MuscleString const& s, unsigned count) const {
    return Repeated(s, count, *this, false);
}

MuscleString MuscleString::Pad(unsigned minLength, bool padOnRight, char padChar) const {
    // A text that is already long enough is returned whole, not cut. A NUL cannot be used for
    // padding, because it would end the text.
    if (m_length >= minLength || padChar == '\0')
        return *this;
    char pad[2] = {padChar, '\0'};
    // Padding "7" to length 3 on the left with '0' adds two characters and gives "007".
    unsigned count = minLength - m_length;
    return padOnRight ? Append(MuscleString(pad), count) : Prepend(MuscleString(pad), count);
}

MuscleString MuscleString::EscapeXML() const {
    // Ampersands first, so that the entities produced are not escaped again.
    static MuscleString const kFrom[5] = {"&", "\"", "'", "<", ">"};
    static MuscleString const kTo[5] = {"&amp;", "&quot;", "&apos;", "&lt;", "&gt;"};
    MuscleString result(*this);
    for (int i = 0; i < 5; ++i)
        result.Replace(kFrom[i], kTo[i]);
    return result;
}

MuscleString MuscleString::Arg(signed char value, char const* fmt) const {
    // The value is shown as a number unless the format asks for a character: 65 with "%d" gives
    // "65", not "A".
    return Arg(static_cast<int>(value), fmt);
}

MuscleString MuscleString::Arg(unsigned char value, char const* fmt) const {
    return Arg(static_cast<unsigned int>(value), fmt);
}

MuscleString MuscleString::Arg(short value, char const* fmt) const {
    return Arg(static_cast<int>(value), fmt);
}

MuscleString MuscleString::Arg(unsigned short value, char const* fmt) const {
    return Arg(static_cast<unsigned int>(value), fmt);
}

// The format has been checked to read exactly one value of the argument's kind.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
MuscleString MuscleString::Arg(int value, char const* fmt) const {
    // With a refused format the text comes back unchanged and its placeholder stays.
    if (!IsSingleConversionFormat(fmt, ArgKind::Integer))
        return *this;
    // Room for 254 characters and the NUL; snprintf cuts a longer rendering there.
    char text[255];
    std::snprintf(text, sizeof text, fmt, value);
    return ArgAux(text);
}

MuscleString MuscleString::Arg(unsigned int value, char const* fmt) const {
    if (!IsSingleConversionFormat(fmt, ArgKind::Integer))
        return *this;
    char text[255];
    std::snprintf(text, sizeof text, fmt, value);
    return ArgAux(text);
}

MuscleString MuscleString::Arg(double value, char const* fmt) const {
    if (!IsSingleConversionFormat(fmt, ArgKind::Floating))
        return *this;
    // Large values in "%f" form can exceed this room, as a double may have more than 300 digits
    // before the point; the rendering is then cut at 254 characters.
    char text[255];
    std::snprintf(text, sizeof text, fmt, value);
    return ArgAux(text);
}
#pragma GCC diagnostic pop

MuscleString MuscleString::Arg(MuscleString const& s) const {
    return ArgAux(s.Cstr());
}

// Fills the lowest-numbered placeholder wherever it occurs, so chained Arg calls fill the numbers
// in rising order: "%2 of %1" given "x" becomes "%2 of x", and the next call fills "%2". A text
// without a placeholder is returned unchanged.
MuscleString MuscleString::ArgAux(char const* text) const {
    bool found = false;
    uint64_t smallest = 0;
    for (unsigned i = 0; i + 1 < m_length; ++i) {
        if (m_buffer[i] != '%' || !std::isdigit(static_cast<unsigned char>(m_buffer[i + 1])))
            continue;
        uint64_t n = 0;
        for (unsigned j = i + 1;
             j < m_length && std::isdigit(static_cast<unsigned char>(m_buffer[j])); ++j) {
            // No further digit is taken once the number has reached this bound, so a long run of
            // digits cannot overflow the 64-bit value.
            if (n < 0xFFFFFFFFull)
                n = n * 10 + static_cast<unsigned>(m_buffer[j] - '0');  // saturates
        }
        if (!found || n < smallest)
            smallest = n;
        found = true;
    }
    MuscleString result(*this);
    if (!found)
        return result;
    char placeholder[32];
    std::snprintf(placeholder, sizeof placeholder, "%%%llu",
                  static_cast<unsigned long long>(smallest));
    result.Replace(MuscleString(placeholder), MuscleString(text));
    return result;
}

// ---------------------------------------------------------------- paths

bool MuscleString::IsValidPath(bool separatorMayEnd, bool separatorMayStart) const {
    char const sep = GetDirSeparator();
    // The slash of the other style is refused anywhere in the path; the last line of this method
    // makes that test.
    char const other = sep == '\\' ? '/' : '\\';
    if (m_length == 0)
        return false;
    if (!separatorMayStart && m_buffer[0] == sep)
        return false;
    if (!separatorMayEnd && m_buffer[m_length - 1] == sep)
        return false;
    // Looks for doubled separators. When a leading separator is allowed, the pair at indexes 0 and
    // 1 is not examined, so a path may then begin with two separators.
    for (unsigned i = separatorMayStart ? 1 : 0; i + 1 < m_length; ++i) {
        if (m_buffer[i] == sep && m_buffer[i + 1] == sep)
            return false;
    }
    return IndexOf(other, 0) < 0;
}

bool MuscleString::IsValidFileName() const {
    return m_length > 0 && IndexOf(GetDirSeparator(), 0) < 0;
}

int MuscleString::SplitFileName(MuscleString& dir, MuscleString& name) const {
    int pos = LastIndexOf(GetDirSeparator(), 0);
    // A separator at index 0 counts as failure just like a missing one, since the directory part
    // would be empty. Both outputs are left as they were.
    if (pos < 1)
        return -1;
    // Built aside first: `dir` or `name` may be this string.
    MuscleString d(*this, 0, static_cast<unsigned>(pos));
    MuscleString n(*this, static_cast<unsigned>(pos) + 1, kNoLimit);
    dir = d;
    name = n;
    return 0;
}

MuscleString MuscleString::TrimRightSlash() const {
    // Takes off a single separator, so a text that ends in two keeps one.
    if (m_length > 0 && m_buffer[m_length - 1] == GetDirSeparator())
        return Substring(0, m_length - 1);
    return *this;
}

MuscleString MuscleString::TrimLeftRoot() const {
    static MuscleString const kRoot("root");
    MuscleString lower = ToLowerCase();
    if (lower == kRoot)
        return MuscleString();
    // The root name must be a whole path element: "Root\Safe\f" gives "Safe\f", while "Root2\f"
    // comes back unchanged. The separator tested here is the backslash, whatever GetDirSeparator
    // returns.
    if (lower.StartsWith(kRoot) && m_length > 4 && m_buffer[4] == '\\')
        return Substring(5);
    return *this;
}

void MuscleString::BuildPath(MuscleString const& dir, MuscleString const& name) {
    char const sep = GetDirSeparator();
    // Built in a copy, so `dir` or `name` may be this string. The separator is that of this
    // object's class, not of `dir`'s, and none is put before the name when `dir` is empty.
    MuscleString path(dir);
    if (path.m_length > 0 && path.m_buffer[path.m_length - 1] != sep)
        path += sep;
    path += name;
    SetFromString(path, 0, kNoLimit);
}

// ---------------------------------------------------------------- number conversions

bool MuscleString::ConvertToInt(MuscleString const& s, int& out) {
    long value = 0;
    // ConvertToLong holds the value to the 32-bit range, so the cast below loses nothing. `out` is
    // not written on failure.
    if (!ConvertToLong(s, value))
        return false;
    out = static_cast<int>(value);
    return true;
}

bool MuscleString::ConvertToLong(MuscleString const& s, long& out) {
    unsigned const n = s.Length();
    // Eleven characters are accepted just with a minus sign, as in "-2147483648"; an unsigned text
    // may have ten.
    if (n < 1 || n > 11 || (n == 11 && s[0] != '-'))
        return false;
    long long value = 0;
    if (!LeadingNumber(s, value))
        return false;
    // The limits are those of 32 bits even where long is wider, so "2147483648" is refused on
    // every platform.
    if (value < -2147483648LL || value > 2147483647LL)
        return false;
    out = static_cast<long>(value);
    return true;
}

bool MuscleString::ConvertToUnsignedInt(MuscleString const& s, unsigned int& out) {
    unsigned const n = s.Length();
    if (n < 1 || n > 10)
        return false;
    long long value = 0;
    if (!LeadingNumber(s, value))
        return false;
    // Ten digits can exceed 32 bits: "4294967295" is accepted and "4294967296" is not. The signed
    // 64-bit value also lets a negative number show up here.
    if (value < 0 || value > 4294967295LL)
        return false;
    out = static_cast<unsigned int>(value);
    return true;
}

bool MuscleString::ConvertToUnsignedLong(MuscleString const& s, unsigned long& out) {
    unsigned const n = s.Length();
    if (n < 1 || n > 10)
        return false;
    // strtoul would turn "-2" into 2^64 - 2: a negative text is no unsigned number.
    if (HasMinusSign(s))
        return false;
    unsigned long value = std::strtoul(s.Cstr(), nullptr, 10);
    if (value == 0 && std::strcmp(s.Cstr(), "0") != 0)
        return false;
    // Where long has 32 bits, strtoul returns its largest value both for "4294967295" and on
    // overflow, so the text decides which it was. With a 64-bit long, ten characters cannot reach
    // that value.
    if (value == ~0UL && std::strcmp(s.Cstr(), "4294967295") != 0)
        return false;
    out = value;
    return true;
}

// ---------------------------------------------------------------- static helpers

int MuscleString::SmartSprintf(unsigned long size, char* buf, char const* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int result = SmartvaSprintf(size, buf, fmt, args);
    va_end(args);
    return result;
}

int MuscleString::SmartvaSprintf(unsigned long size, char* buf, char const* fmt, va_list args) {
    if (size == 0 || buf == nullptr)
        return 0;
    // vsnprintf is given one byte less than the buffer has, so a size of 10 stores at most 8
    // characters. The line below ends the buffer even for size 1, when vsnprintf writes nothing.
    // The result is 0 for a cut text too.
    std::vsnprintf(buf, size - 1, fmt, args);
    buf[size - 1] = '\0';
    return 0;
}

MuscleString const& GetEmptyString() {
    // A local static is made on first use, so callers may keep the reference, and other static
    // initialisers can call this too.
    static MuscleString const empty;
    return empty;
}

uint32_t CStringHashFunc(char const* text) {
    uint32_t h = 0;
    for (unsigned char const* p = reinterpret_cast<unsigned char const*>(text); *p != 0; ++p) {
        // Shifts four bits per character: "ab" gives 0x61, then 0x610 + 0x62 = 0x672. Characters
        // are read as unsigned, so bytes above 127 hash alike on all platforms.
        h = (h << 4) + *p;
        // The top four bits are folded into bits 4 to 7 and then cleared, so the hash stays below
        // 2^28 and the next shift loses nothing.
        uint32_t g = h & 0xF0000000u;
        if (g != 0)
            h ^= g >> 24;
        h &= ~g;
    }
    return h;
}
