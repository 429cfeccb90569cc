#pragma once
// Texts between the narrow and the Unicode member of a pair.
//
// SQZGNarrowText gives a Unicode text in the operative code page, cut to at
// most maxBytes bytes on a character boundary: a character whose code-page
// form would cross the limit is left out whole (never half of a multi-byte
// character), and a surrogate pair is never split. Characters the code page
// lacks become "?" (the Unicode layer's conversion).
//
// SQZGPairValue is the accessor Get<Field>I18N of a pair: the Unicode member
// when it holds a text, else `shadow` set from the narrow member read in the
// operative code page (an empty text when the narrow member holds none). The
// shadow is rewritten on every such call; a destructible shadow is wiped
// first. SQZGPairText gives the same value without touching a shadow.
//
// Failures are the Unicode layer's exceptions. One thread at a time per
// structure (the accessor writes the shadow).

#include <cstddef>
#include <type_traits>

#include "Nimbet/NimbetGeneric/NimbetGenericGpl/MuscleString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NDestructibleString.h"
#include "Nimbet/NimbetGeneric/NimbetI18N/CQZGI18NString.h"

MuscleString SQZGNarrowText(CQZGI18NString const& text, std::size_t maxBytes);

// `target` := the narrow member's code-page text as Unicode.
void SQZGSetFromNarrow(CQZGI18NString& target, MuscleString const& narrow);
void SQZGSetFromNarrow(CQZGI18NDestructibleString& target, MuscleString const& narrow);

template <class TI18N>
TI18N const& SQZGPairValue(MuscleString const& narrow, TI18N const& unicode, TI18N& shadow) {
    if (!unicode.IsEmpty()) {
        return unicode;
    }
    if constexpr (std::is_same_v<TI18N, CQZGI18NDestructibleString>) {
        shadow.Wipe();
    }
    SQZGSetFromNarrow(shadow, narrow);
    return shadow;
}

// The pair's value as a new string (a destructible one for secrets).
template <class TI18N>
TI18N SQZGPairText(MuscleString const& narrow, TI18N const& unicode) {
    if (!unicode.IsEmpty()) {
        return unicode;
    }
    TI18N text;
    SQZGSetFromNarrow(text, narrow);
    return text;
}
