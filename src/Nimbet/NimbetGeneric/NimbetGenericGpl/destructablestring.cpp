#include "Nimbet/NimbetGeneric/NimbetGenericGpl/destructablestring.h"

#include <string.h>

// The texts are set in the bodies, not through the base constructors, so that
// any storage they abandon already passes through this class's DiscardStorage.

destructablestring::destructablestring(char const* text, unsigned maxLen) {
    SetCstr(text, maxLen);
}

destructablestring::destructablestring(destructablestring const& other) : MuscleString() {
    SetFromString(other, 0, kNoLimit);
}

destructablestring::destructablestring(MuscleString const& other) {
    SetFromString(other, 0, kNoLimit);
}

destructablestring::destructablestring(destructablestring const& s, unsigned begin, unsigned end) {
    SetFromString(s, begin, end);
}

destructablestring::~destructablestring() {
    explicit_bzero(InlineBuffer(), kInlineSize);
    if (Buffer() != nullptr)
        explicit_bzero(Buffer(), BufferSize());
}

destructablestring& destructablestring::operator=(destructablestring const& other) {
    SetFromString(other, 0, kNoLimit);
    return *this;
}

destructablestring& destructablestring::operator=(MuscleString const& other) {
    SetFromString(other, 0, kNoLimit);
    return *this;
}

destructablestring& destructablestring::operator=(char const* text) {
    SetCstr(text, kNoLimit);
    return *this;
}

void destructablestring::Clear() {
    explicit_bzero(InlineBuffer(), kInlineSize);
    if (Buffer() != nullptr)
        explicit_bzero(Buffer(), BufferSize());
    SetLength(0);
}

int destructablestring::EnsureBufferSize(unsigned requested, bool retainValue) {
    // The base rule hands every buffer it leaves to DiscardStorage, which wipes it.
    return MuscleString::EnsureBufferSize(requested, retainValue);
}

void destructablestring::DiscardStorage(char* buffer, unsigned size) {
    explicit_bzero(buffer, size);
}
