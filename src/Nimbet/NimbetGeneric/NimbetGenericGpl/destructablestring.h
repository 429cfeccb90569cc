#pragma once
// destructablestring: a MuscleString for secrets (passwords, keys, tokens and
// their hex forms). Every buffer it gives up is set to zero first: the old block
// on any growth (also growth through the inherited operations such as +=,
// SetCstr and Replace), the inline buffer when the text moves to the heap, and
// both buffers on Clear() and on destruction. Copies made with its constructors
// and assignment are destructablestrings too; the producing operations inherited
// from MuscleString (Substring, ToLowerCase, ...) return plain strings and must
// not be used on secrets, nor SwapContents with a plain string (the text moves
// over unwiped). Wipes use explicit_bzero so that they are not optimised away.
// Not thread-safe (as MuscleString).

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"

class destructablestring : public MuscleString {
public:
    destructablestring() = default;
    destructablestring(char const* text, unsigned maxLen = kNoLimit);
    destructablestring(destructablestring const& other);
    destructablestring(MuscleString const& other);
    destructablestring(destructablestring const& s, unsigned begin, unsigned end = kNoLimit);
    ~destructablestring() override;

    destructablestring& operator=(destructablestring const& other);
    destructablestring& operator=(MuscleString const& other);
    destructablestring& operator=(char const* text);

    // Wipes the inline buffer and the current buffer, then empties the text; the
    // heap block stays allocated for reuse.
    void Clear();
    // The growth rule of MuscleString; the buffer being left is wiped first.
    int EnsureBufferSize(unsigned requested, bool retainValue);

protected:
    void DiscardStorage(char* buffer, unsigned size) override;
};
