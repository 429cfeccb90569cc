/*
 * Wraps a Unicode string in destructible mode, together with a separate narrow copy, so that text
 * is zeroed before its storage is freed or reused. Reads are forwarded to m_Text, while the
 * setters wipe both members first and then store the new value, which leaves the narrow copy empty
 * until SetNarrowCopy is called again. Operations whose source may be the object itself take a
 * destructible copy before that wipe. Concatenation builds its result as UTF-8 in a
 * destructablestring, and Split works on a destructible copy of its source.
 */
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"

#include <stdio.h>

#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NStringException.h"

namespace {
// Has to be exactly 1, because the container switches destructible mode on for that value and no
// other.
int const kDestructible = 1;
}

CQZGI18NDestructibleString::CQZGI18NDestructibleString() : m_Text(kDestructible) {}

CQZGI18NDestructibleString::CQZGI18NDestructibleString(enEncodingType type, char const* text)
    : m_Text(type, text, kDestructible) {}

CQZGI18NDestructibleString::CQZGI18NDestructibleString(enEncodingType type, char const* text,
                                                       int length)
    : m_Text(type, text, length, kDestructible) {}

// The mode is passed explicitly here, and the narrow copy travels along; construction from a plain
// CQZGI18NString leaves it at its default.
CQZGI18NDestructibleString::CQZGI18NDestructibleString(CQZGI18NDestructibleString const& other)
    : m_Text(other.m_Text, kDestructible), m_NarrowCopy(other.m_NarrowCopy) {}

CQZGI18NDestructibleString::CQZGI18NDestructibleString(CQZGI18NString const& other)
    : m_Text(other, kDestructible) {}

CQZGI18NDestructibleString::~CQZGI18NDestructibleString() {
    // Clear refuses to run while the layer's implementation type is wrong; a
    // destructor must not throw, and the members wipe their storage again when
    // they are destroyed.
    try {
        Wipe();
    } catch (CQZGI18NBaseException const&) {
    }
}

// Clears the text and the narrow copy together, so that a narrow copy cannot outlive the value it
// was set beside. Callers must have finished reading anything that lives in this object before
// they call it.
void CQZGI18NDestructibleString::Wipe() {
    m_Text.Clear();
    m_NarrowCopy.Clear();
}

void CQZGI18NDestructibleString::SetNarrowCopy(char const* text) {
    // Clearing comes before the null test, so passing null simply removes the copy.
    m_NarrowCopy.Clear();
    if (text != nullptr) {
        m_NarrowCopy.SetCstr(text);
    }
}

char const* CQZGI18NDestructibleString::GetNarrowCopy() const {
    // An empty copy is reported as null, so setting "" and setting nothing look the same to the
    // caller.
    return m_NarrowCopy.Length() == 0 ? nullptr : m_NarrowCopy.Cstr();
}

CQZGI18NDestructibleString& CQZGI18NDestructibleString::operator=(CQZGI18NString const& other) {
    // Assigning the object's own text would wipe the source before it is read. The early return
    // also leaves the narrow copy as it was.
    if (&other == &m_Text) {
        return *this;
    }
    // A copy first: `other` may be a piece of this very string's owner.
    CQZGI18NString copy(other, kDestructible);
    Wipe();
    // A plain string carries no narrow copy, so after the wipe this object has none either.
    m_Text = copy;
    return *this;
}

CQZGI18NDestructibleString& CQZGI18NDestructibleString::operator=(
    CQZGI18NDestructibleString const& other) {
    // Without this test, self-assignment would wipe the value and then copy the emptied members
    // back.
    if (&other == this) {
        return *this;
    }
    Wipe();
    m_Text = other.m_Text;
    m_NarrowCopy = other.m_NarrowCopy;
    return *this;
}

// The old value is wiped before the new text is read, so the text must not point into this
// object's own storage. The same holds for the other setters that take a pointer.
void CQZGI18NDestructibleString::SetUTF8(char const* text, int length) {
    Wipe();
    m_Text.SetUTF8(text, length);
}

void CQZGI18NDestructibleString::SetUTF8(enExternalBufferType kind, char const* text, int length,
                                         bool strict) {
    Wipe();
    m_Text.SetUTF8(kind, text, length, strict);
}

void CQZGI18NDestructibleString::SetAscii(char const* text, int length) {
    Wipe();
    m_Text.SetAscii(text, length);
}

void CQZGI18NDestructibleString::SetAscii(enExternalBufferType kind, char const* text, int length) {
    Wipe();
    m_Text.SetAscii(kind, text, length);
}

void CQZGI18NDestructibleString::SetUChar(unsigned short const* text) {
    Wipe();
    m_Text.SetUChar(text);
}

void CQZGI18NDestructibleString::SetUChar(enExternalBufferType kind, unsigned short const* text) {
    Wipe();
    m_Text.SetUChar(kind, text);
}

void CQZGI18NDestructibleString::SetUChar(enExternalBufferType kind, unsigned short const* text,
                                          int length, int specifiedLength) {
    Wipe();
    m_Text.SetUChar(kind, text, length, specifiedLength);
}

void CQZGI18NDestructibleString::SetNumber(unsigned long long value) {
    // The largest 64-bit value, 18446744073709551615, has 20 digits and needs 21 bytes with the
    // NUL, so 24 are enough.
    char digits[24];
    snprintf(digits, sizeof(digits), "%llu", value);
    Wipe();
    m_Text.SetAscii(digits, -2);
}

void CQZGI18NDestructibleString::SetSubString(CQZGI18NDestructibleString const& other, int start) {
    // The copy lets a string be cut down to a part of itself: when other is this object, the wipe
    // below empties other too. Being destructible, the copy is zeroed when it goes out of scope.
    CQZGI18NString source(other.m_Text, kDestructible);
    Wipe();
    m_Text.SetSubString(source, start);
}

void CQZGI18NDestructibleString::SetSubString(CQZGI18NDestructibleString const& other, int start,
                                              int length) {
    CQZGI18NString source(other.m_Text, kDestructible);
    Wipe();
    m_Text.SetSubString(source, start, length);
}

char const* CQZGI18NDestructibleString::GetAscii() const {
    return m_Text.GetAscii();
}

char const* CQZGI18NDestructibleString::GetAscii(char* buffer, int length, bool truncate) const {
    return m_Text.GetAscii(buffer, length, truncate);
}

char const* CQZGI18NDestructibleString::GetAscii(enExternalBufferType kind, char* buffer,
                                                 int length, bool truncate) const {
    return m_Text.GetAscii(kind, buffer, length, truncate);
}

char const* CQZGI18NDestructibleString::GetUTF8() const {
    return m_Text.GetUTF8();
}

char const* CQZGI18NDestructibleString::GetUTF8(char* buffer, int length) const {
    return m_Text.GetUTF8(buffer, length);
}

char const* CQZGI18NDestructibleString::GetUTF8(enExternalBufferType kind, char* buffer,
                                                int length) const {
    return m_Text.GetUTF8(kind, buffer, length);
}

unsigned short const* CQZGI18NDestructibleString::GetUChar() const {
    return m_Text.GetUChar();
}

void CQZGI18NDestructibleString::CopyUTF8To(char* destination, int size) const {
    m_Text.CopyUTF8To(destination, size);
}

int CQZGI18NDestructibleString::Compare(CQZGI18NDestructibleString const& other, bool ignoreCase,
                                        int length, int collation) const {
    return m_Text.Compare(other.m_Text, ignoreCase, length, collation);
}

bool CQZGI18NDestructibleString::operator==(CQZGI18NDestructibleString const& other) const {
    // The text alone decides; objects with different narrow copies can still be equal.
    return m_Text == other.m_Text;
}

unsigned short CQZGI18NDestructibleString::GetAt(int index) const {
    return m_Text.GetAt(index);
}

bool CQZGI18NDestructibleString::IsEmpty() const {
    // Looks at the text alone, so the answer can be true while a narrow copy is set.
    return m_Text.IsEmpty();
}

bool CQZGI18NDestructibleString::IsAscii() const {
    return m_Text.IsAscii();
}

bool CQZGI18NDestructibleString::StartsWith(CQZGI18NDestructibleString const& prefix,
                                            bool caseSensitive) const {
    return m_Text.StartsWith(prefix.m_Text, caseSensitive);
}

bool CQZGI18NDestructibleString::EndsWith(CQZGI18NDestructibleString const& suffix,
                                          bool caseSensitive) const {
    return m_Text.EndsWith(suffix.m_Text, caseSensitive);
}

int CQZGI18NDestructibleString::GetLength() const {
    return m_Text.GetLength();
}

int CQZGI18NDestructibleString::GetCodePointCount() const {
    return m_Text.GetCodePointCount();
}

int CQZGI18NDestructibleString::GetUCharByteLength() const {
    return m_Text.GetUCharByteLength();
}

bool CQZGI18NDestructibleString::IsNumeric() const {
    return m_Text.IsNumeric();
}

bool CQZGI18NDestructibleString::IsLowerCaseAt(int index) const {
    return m_Text.IsLowerCaseAt(index);
}

bool CQZGI18NDestructibleString::IsUpperCaseAt(int index) const {
    return m_Text.IsUpperCaseAt(index);
}

bool CQZGI18NDestructibleString::IsDigitAt(int index) const {
    return m_Text.IsDigitAt(index);
}

void CQZGI18NDestructibleString::FillUnusedCapacity() {
    // Reaches the spare room of the text's storage only; the narrow copy is not touched.
    m_Text.FillUnusedCapacity();
}

// Builds first followed by count copies of second: "ab" and "-" with count 3 give "ab---". A count
// of zero or less gives first alone. Both sources are left unchanged.
void CQZGI18NDestructibleString::JoinUTF8(CQZGI18NString const& first, CQZGI18NString const& second,
                                          int count, destructablestring& joined) {
    // Both texts are held in destructablestrings, which wipe their storage on destruction, so the
    // intermediate copies do not linger in memory.
    destructablestring const head(first.GetUTF8());
    destructablestring const tail(second.GetUTF8());
    joined = head;
    for (int i = 0; i < count; ++i) {
        joined += tail;
    }
}

CQZGI18NDestructibleString& CQZGI18NDestructibleString::operator+=(
    CQZGI18NDestructibleString const& other) {
    destructablestring joined;
    // The joined text is complete before SetUTF8 wipes this object, so appending a string to
    // itself works: "ab" becomes "abab". The wipe also drops the narrow copy.
    JoinUTF8(m_Text, other.m_Text, 1, joined);
    SetUTF8(joined.Cstr(), -2);
    return *this;
}

CQZGI18NDestructibleString& CQZGI18NDestructibleString::AppendRepeated(CQZGI18NString const& other,
                                                                       int count) {
    destructablestring joined;
    // Since other is read in full here, it may be this object's own text. A count of 0 stores the
    // same text again but still loses the narrow copy.
    JoinUTF8(m_Text, other, count, joined);
    SetUTF8(joined.Cstr(), -2);
    return *this;
}

CQZGI18NDestructibleString operator+(CQZGI18NDestructibleString const& a,
                                     CQZGI18NDestructibleString const& b) {
    destructablestring joined;
    CQZGI18NDestructibleString::JoinUTF8(a.m_Text, b.m_Text, 1, joined);
    // The sum is built from the two texts only, so neither operand's narrow copy reaches the
    // result.
    return CQZGI18NDestructibleString(I18N_ENCODING_UTF8, joined.Cstr());
}

void CQZGI18NDestructibleString::Split(CQZGI18NString const& source,
                                       CQZGI18NString const& separator,
                                       std::vector<CQZGI18NDestructibleString>& pieces,
                                       bool keepEmpty) {
    // Earlier results are dropped before source and separator are read, so neither may belong to
    // an element of pieces.
    pieces.clear();
    // A destructible copy is split, so every piece (and every copy the split
    // makes) is destructible and wiped when released.
    CQZGI18NString const copy(source, kDestructible);
    std::vector<CQZGI18NString> parts;
    copy.Split(separator, parts, keepEmpty);
    for (CQZGI18NString const& part : parts) {
        // Each part goes through the constructor that takes a CQZGI18NString, which sets
        // destructible mode itself and leaves the piece without a narrow copy.
        pieces.emplace_back(part);
    }
}

void CQZGI18NDestructibleString::Split(CQZGI18NString const& separator,
                                       std::vector<CQZGI18NDestructibleString>& pieces,
                                       bool keepEmpty) const {
    // This object must not be an element of pieces, because the static form clears that vector
    // before it copies m_Text.
    Split(m_Text, separator, pieces, keepEmpty);
}
